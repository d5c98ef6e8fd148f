#pragma once
#include <cstdint>

#include "formula/functions.h"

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

// The function names of the language with their ids, in the order the scan
// tries them after their first byte (a longer name before a name that begins
// it). "pi" and "rate" are names of values, not functions.
struct function_name {
    const char* text;
    functions id;
};
inline constexpr function_name function_names[] = {
    {"abs", functions::abs},     {"acosh", functions::acosh}, {"acos", functions::acos},
    {"asinh", functions::asinh}, {"asin", functions::asin},   {"atanh", functions::atanh},
    {"atan", functions::atan},   {"cosh", functions::cosh},   {"cos", functions::cos},
    {"exp", functions::exp},     {"log10", functions::log10}, {"log", functions::log},
    {"rand", functions::rand},   {"round", functions::round}, {"sinh", functions::sinh},
    {"sin", functions::sin},     {"sqrt", functions::sqrt},   {"tanh", functions::tanh},
    {"tan", functions::tan},
};

// Deepest nesting of parentheses evaluated; deeper text fails.
constexpr int max_formula_depth = 256;

} // namespace tendrel
