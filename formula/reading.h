#pragma once
// What the evaluator's scan does at each decision, for the formula checker
// of the command line: the same scan as evaluate_formula, told to an
// observer, so that the checker keeps no rules of the language of its own.
#include <cstdint>
#include <vector>

#include "formula/functions.h"

namespace tendrel {

class host;
class shape;
class part;
class motion;

// Offsets are byte offsets into the text of the whole formula.
struct reading_step {
    enum kind_t : uint8_t {
        skipped,          // [at]: a byte with no meaning
        unknown_name,     // [at]: a byte that starts a name but completes none: skipped
        name,             // [at, end): a function name (function), "pi" or "rate" (function none)
        number,           // [at, end) is the number's run, [at, digits) the part read; value
        operand,          // [at, end) taken as operand, value; replaced: it replaces the one
                          // taken before (previous); raised: it is the exponent of a "^"
                          // and missing: the base was no operand but the 1 of a fresh term
        missing_operand,  // at: an end of the level (at_end: the end of the text) without an
                          // operand since the last operator (missing): at the end of the text
                          // 1 is folded, at a ")" the term is dropped; or with a "^" that
                          // waits for its exponent (raised): the power is dropped
        sign,             // [at]: "+" or "-" (minus); folded: it closed a term; raised: a "^"
                          // was waiting for its exponent
        factor,           // [at]: "*", "/" or "^" (the byte); folded: an operand before it
        opened,           // [at]: "(" opens a level
        closed,           // [at]: ")" or the end of the text (at_end) closes the level opened last
        stray_close,      // [at]: ")" with no "(" ends the formula; nothing after it is read
        function_applied, // at the "(" of the group: function, value = its result
        function_dropped, // at: where the pending function was given up (a level's end, or
                          // the next name); function
        parent,           // [at, end): a parent letter with its suffix; slot; empty: no parent
        failed,           // at: a division by zero or a failing function (function); the
                          // reading goes on with 1 (division) or 0 (function)
    };
    kind_t kind;
    bool replaced = false, raised = false, missing = false, folded = false, minus = false, at_end = false,
         empty = false;
    uint8_t slot = 0;
    char byte = 0;
    functions function = functions::none;
    unsigned at = 0, end = 0, digits = 0;
    float value = 0, previous = 0;
};

// Reads text as evaluate_formula does, with the same scene, and lists each
// decision in order. A failure does not end the reading (the checker reads
// the whole text); a failure of the host or nesting past the cap does.
std::vector<reading_step> read_formula(const char* text, host& h, shape* const parents[5], part& child_part,
                                       motion& child_motion);

} // namespace tendrel
