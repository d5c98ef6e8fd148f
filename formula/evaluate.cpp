/*
 * Packs the arguments into one context and hands the text to the unobserved scan.
 */
#include "formula/evaluate.h"

#include "formula/scan.h"

namespace tendrel {

float evaluate_formula(const char* text, host& h, int& consumed, shape* const parents[5], part& child_part,
                       motion& child_motion, uint8_t& ok, uint8_t quiet) {
    // Null parents become five empty slots, so the scan can index them.
    static shape* const no_parents[5] = {};
    const context c{h, parents ? parents : no_parents, child_part, child_motion, ok, quiet};
    return scan<unobserved>(text ? text : "", c, consumed);
}

} // namespace tendrel
