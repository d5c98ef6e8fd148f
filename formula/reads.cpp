/*
 * Walks a formula by the scan's byte classes and name matching but computes nothing, stopping
 * early once the answer is settled.
 */
#include "formula/reads.h"

#include "formula/bytes.h"
#include "formula/evaluate.h"
#include "formula/names.h"

namespace tendrel {

bool reads_time_alone(const char* text) {
    bool time = false;
    int depth = 0;
    for (const char* p = text;;) {
        const byte_class c = class_of(*p);
        if (starts_name(c)) {
            const unsigned length = match_name(p).length;
            p += length ? length : 1;
            continue;
        }
        switch (c) {
        case cls::end:
            return time;
        case cls::close:
            // With no level open this ends the reading: "T)+A" gives true, its A never reached.
            if (depth-- == 0) return time;
            ++p;
            break;
        case cls::open:
            // Past the deepest level the evaluation fails there.
            if (depth++ >= max_formula_depth) return time;
            ++p;
            break;
        case cls::digit:
        case cls::point:
            // Letters within the number's run are passed over here, so none counts as a parent or
            // the time.
            for (++p; !is_delimiter(*p);) ++p;
            break;
        case cls::parent:
            return false;
        case cls::time:
            time = true;
            ++p;
            break;
        case cls::position:
        case cls::axis:
            // The suffix goes with its letter; left behind, an "l" would be tried as the start of
            // a name.
            p += (p[1] == 'g' || p[1] == 'l') ? 2 : 1;
            break;
        default:
            ++p;
            break;
        }
    }
}

} // namespace tendrel
