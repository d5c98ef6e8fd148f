#pragma once
#include <cstdint>

namespace tendrel {

class host;
class shape;
class part;
class motion;

// Evaluates one level of a formula in a single scan of text and returns its
// value. Never throws: a failure prints its lines (unless quiet), clears ok
// and yields 0. consumed is written only when the level ends at a ")".
// parents: the five slot shapes A..E, null for empty or lost slots.
float evaluate_formula(const char* text, host& h, int& consumed, shape* const parents[5],
                       part& child_part, motion& child_motion, uint8_t& ok, uint8_t quiet);

// Deepest nesting of parentheses evaluated; deeper text fails.
constexpr int max_formula_depth = 256;

} // namespace tendrel
