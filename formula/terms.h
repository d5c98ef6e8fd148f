#pragma once
#include "formula/geometry.h"

namespace tendrel {

class host;
class shape;
class part;
class motion;

// The point standing for a joint in its own shape's coordinates.
point joint_position(part& p, motion& m);

// Value of the parent letter at text[position] (parent may be null). On
// return position indexes the last byte of the term.
float parent_term(shape* parent, part& child_part, const char* text, unsigned& position);
// Coordinate `axis` (0..2) of the child's own position; frame is the byte
// after the letter ('g', 'l' or anything else).
float position_term(int axis, char frame, part& child_part, motion& child_motion);
// The time T.
float time_term(host& h, motion& child_motion);

} // namespace tendrel
