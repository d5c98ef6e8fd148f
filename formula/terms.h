#pragma once
#include "formula/geometry.h"
#include "host/motion.h"
#include "host/ref.h"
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

static inline void release_quietly(motion* m) noexcept {
    try {
        m->release();
    } catch (...) {
    }
}

// A parent's joint value, 0 without a motion. Inline: the bare letter is
// the evaluator's most frequent term. The motion is released by hand on
// both paths: a ref would cost two stores on the path that does not throw.
static inline float parent_value(shape& parent) {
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

// Coordinate of the position of the parent letter at text[position]
// (parent may be null), whose next byte is x, y or z. On return position
// indexes the last byte of the term. A function of its own so that the
// scan, which knows the suffix by its class, does not test it again.
inline float parent_position_term(shape* parent, part& child_part, const char* text, unsigned& position) {
    ref<motion> m;
    part* p = nullptr;
    if (parent) {
        p = parent->part();
        m.reset(p->motion());
    }
    if (!m) {
        position += (text[position + 2] == 'g' || text[position + 2] == 'l') ? 2 : 1;
        return 0.0f;
    }
    return parent_position(*p, *m, child_part, text[position + 1] - 'x', text, position);
}

// Value of the parent letter at text[position] (parent may be null): its
// joint value, or with an x/y/z after it a coordinate of its position. On
// return position indexes the last byte of the term.
inline float parent_term(shape* parent, part& child_part, const char* text, unsigned& position) {
    // Each byte is looked at only after the one before it was found nonzero,
    // so a term at the very end of the text reads nothing past its end.
    const char c = text[position + 1];
    if (c == 'x' || c == 'y' || c == 'z') return parent_position_term(parent, child_part, text, position);
    return parent ? parent_value(*parent) : 0.0f;
}

// Coordinate `axis` (0..2) of the child's own position; coordinates is the
// byte after the letter ('g', 'l' or anything else).
float position_term(int axis, char coordinates, part& child_part, motion& child_motion);
// The time T.
float time_term(host& h, motion& child_motion);

} // namespace tendrel
