#pragma once
#include "formula/geometry.h"
#include "host/motion.h"
#include "host/shape.h"

namespace tendrel {

class host;

// The point standing for a joint in its own shape's coordinates.
point joint_position(part& p, motion& m);

// Coordinate `axis` (0..2) of parent part p's position, whose motion is m,
// in the coordinates named by text[position + 2] ('g' global, 'l' the
// child's local ones, else the default); moves position to the last byte
// of the term.
float parent_position(part& p, motion& m, part& child_part, int axis, const char* text, unsigned& position);

inline void release_quietly(motion* m) noexcept {
    try {
        m->release();
    } catch (...) {
    }
}

// A parent's joint value, 0 without a motion. Inline: the bare letter is
// the evaluator's most frequent term. The motion is released by hand on
// both paths: a ref would cost two stores on the path that does not throw.
inline float parent_value(shape& parent) {
    motion* m = parent.part()->motion();
    if (!m) return 0.0f;
    float v;
    try {
        v = m->value();
    } catch (...) {
        release_quietly(m);
        throw;
    }
    release_quietly(m);
    return v;
}

// Value of the parent letter at text[position] (parent may be null): its
// joint value, or with an x/y/z after it a coordinate of its position. On
// return position indexes the last byte of the term.
float parent_term(shape* parent, part& child_part, const char* text, unsigned& position);
// Coordinate `axis` (0..2) of the child's own position; coordinates is the
// byte after the letter ('g', 'l' or anything else).
float position_term(int axis, char coordinates, part& child_part, motion& child_motion);
// The time T.
float time_term(host& h, motion& child_motion);

} // namespace tendrel
