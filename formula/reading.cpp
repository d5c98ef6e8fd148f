#include "formula/reading.h"

#include <utility>
#include <vector>

#include "formula/scan.h"

namespace tendrel {

namespace {

// Lists the decisions of a scan as reading_steps. The positions of the
// levels opened are kept here: the scan itself keeps none.
struct recorder {
    static constexpr bool active = true;
    const char* text;
    std::vector<reading_step> steps;
    std::vector<std::pair<unsigned, bool>> opens;  // each open "(" and whether its level had an operand

    unsigned at(const char* p) const { return static_cast<unsigned>(p - text); }
    reading_step& add(reading_step::kind_t k, const char* p) {
        reading_step s{};
        s.kind = k;
        s.at = at(p);
        s.end = s.at + 1;
        steps.push_back(s);
        return steps.back();
    }
    void skipped(const char* p) { add(reading_step::skipped, p); }
    void unknown_name(const char* p) { add(reading_step::unknown_name, p); }
    // A name of a function, "pi" or "rate" (function none) at [p, end); dropped:
    // the function pending before it.
    void name(const char* p, const char* end, functions f, functions dropped) {
        if (dropped != functions::none) add(reading_step::function_dropped, p).function = dropped;
        reading_step& s = add(reading_step::name, p);
        s.end = at(end);
        s.function = f;
    }
    void number(const char* p, const char* digits, const char* end, float value) {
        reading_step& s = add(reading_step::number, p);
        s.digits = at(digits);
        s.end = at(end);
        s.value = value;
    }
    void operand_taken(const char* p, const char* end, float x, float before, bool had, bool raising) {
        // A group's operand: from its "(" to past its ")" (or the end); the
        // scan does not keep whether its level had an operand before it.
        if (!p) had = had_before_open;
        reading_step& s = add(reading_step::operand, p ? p : text + last_open);
        s.end = p ? at(end) : last_close;
        s.value = x;
        s.previous = before;
        s.replaced = had && !raising;
        s.raised = raising;
        s.missing = raising && !had;
    }
    // The group closed last: its "(" and past its ")" (or the end), and
    // whether its level had an operand before it.
    unsigned last_open = 0, last_close = 0;
    bool had_before_open = false;
    void ends(const char* p, bool had, int depth, bool at_end, bool raising) {
        if (!had || raising) {
            reading_step& s = add(reading_step::missing_operand, p);
            s.at_end = at_end;
            s.raised = raising;
            s.missing = !had;
        }
        if (depth == 0) {
            if (!at_end) add(reading_step::stray_close, p);
            return;
        }
        add(reading_step::closed, p).at_end = at_end;
        last_close = at(p) + (at_end ? 0 : 1);
        last_open = opens.back().first;
        had_before_open = opens.back().second;
        opens.pop_back();
    }
    void opened(const char* p, bool had) {
        add(reading_step::opened, p);
        opens.emplace_back(at(p), had);
    }
    void sign(const char* p, bool minus, bool had, bool raising) {
        reading_step& s = add(reading_step::sign, p);
        s.minus = minus;
        s.folded = had;
        s.raised = raising;
    }
    void factor(const char* p, bool had) {
        reading_step& s = add(reading_step::factor, p);
        s.byte = *p;
        s.folded = had;
    }
    void function_applied(functions f, float x) {
        reading_step& s = add(reading_step::function_applied, text + last_open);
        s.function = f;
        s.value = x;
    }
    void function_dropped(const char* p, functions f) { add(reading_step::function_dropped, p).function = f; }
    void parent_read(const char* p, const char* end, int slot, bool empty) {
        reading_step& s = add(reading_step::parent, p);
        s.end = at(end);
        s.slot = static_cast<uint8_t>(slot);
        s.empty = empty;
    }
    // p: null for the function of the group closed last.
    void failed(const char* p, functions f) { add(reading_step::failed, p ? p : text + last_open).function = f; }
};

} // namespace

std::vector<reading_step> read_formula(const char* text, host& h, shape* const parents[5], part& child_part,
                                       motion& child_motion) {
    static shape* const no_parents[5] = {};
    uint8_t ok = 1;
    const context c{h, parents ? parents : no_parents, child_part, child_motion, ok, 1};
    recorder r;
    r.text = text ? text : "";
    int consumed = 0;
    scan<recorder>(r.text, c, consumed, r);
    return std::move(r.steps);
}

} // namespace tendrel
