#pragma once
// The scan of the formula language, shared by the evaluator (evaluate.cpp,
// unobserved) and the reading that the formula checker watches
// (reading.cpp). Each includes it, so that each compiles its own
// instantiation alone, the plug-in's as if the other did not exist.
#include "formula/evaluate.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "formula/bytes.h"
#include "formula/functions.h"
#include "formula/names.h"
#include "formula/numbers.h"
#include "formula/reading.h"
#include "formula/terms.h"
#include "host/host.h"
#include "host/motion.h"
#include "host/shape.h"

namespace tendrel {

namespace {

// What one evaluation shares across its levels.
struct context {
    host& h;
    shape* const* parents;
    part& child_part;
    motion& child_motion;
    uint8_t& ok;
    uint8_t quiet;
};

constexpr float pi = 3.14159265358979323846f;

// sum + product * operand (or product / operand, or minus the term), carried
// in double and rounded to float once. When the product is 1 the term is the
// operand itself, a float; and the sum of two floats in double, rounded to
// float, is the float sum (double carries more than twice float's precision
// plus two bits), so float arithmetic gives the same bits, sooner.
inline float folded(float sum, float product, float operand, bool subtract, bool divide) {
    if (product == 1.0f && !divide) return subtract ? sum - operand : sum + operand;
    const double t = divide ? static_cast<double>(product) / operand : static_cast<double>(product) * operand;
    return static_cast<float>(subtract ? sum - t : sum + t);
}

// The state of one level that an open "(" puts aside. Whether an operand was
// taken need not be kept: the nested level's value is one.
struct level_state {
    float sum, product, operand;
    unsigned mode;
};

// The bits of a level's mode: how the current term goes into the sum, how
// the operand goes into the product, a "^" waiting for its exponent; above
// them the pending function's id.
constexpr unsigned subtracting = 1, dividing = 2, raising = 4, pending_shift = 8;

// Prints a level's failure; a host that fails while printing is ignored,
// since nothing may leave the evaluator.
void report(const context& c, const char* first_line, bool with_name) noexcept {
    c.ok = 0;
    if (c.quiet) return;
    try {
        c.h.print_message(first_line);
        if (with_name) {
            const char* name = c.child_part.name();
            c.h.print_message(name ? name : "");
            c.h.print_message("");
        }
    } catch (...) {
    }
}

const char* const nested_failure_line = "Error in calculation of Tendrel.";

// The observer of a scan that nobody watches: every report to it is compiled
// out, so the plug-in's scan is the scan alone.
struct unobserved {
    static constexpr bool active = false;
};

template <class Observer>
Observer& the_observer(Observer& o) {
    return o;
}

// The whole text in one scan. A "(" puts the current level's state aside
// and starts the nested level in place; its ")" (or the end of the text)
// hands the value back to the level put aside. That is the recursion of
// the language without a call per parenthesis. A failure at depth d is
// reported by its own level and then once by each of the d enclosing ones.
//
// Each action ends by jumping on the class of the byte it stops at, so a
// byte already classified (the one after a digit or a parent letter) is not
// looked up twice.
//
// The observer hears of each decision (Observer::active); one that is
// active also reads on past a failing division or function, so that the
// checker sees the whole text.
//
// The observer comes as a pack, empty for the plug-in's scan, so that its
// call passes nothing more than the scan needs.
template <class Observer, class... Watching>
float scan(const char* text, const context& c, int& consumed, Watching&... watching) {
    level_state aside[max_formula_depth];
    int depth = 0;

    // The current level; a "(" puts it aside as a level_state.
    float sum = 0, product = 1, operand = 1;
    unsigned mode = 0;
    bool have_operand = false;
    const char* p = text;
    shape* const* const parents = c.parents;

#define TENDREL_SEE(...)                                                                                             \
    do {                                                                                                             \
        if constexpr (Observer::active) the_observer(watching...).__VA_ARGS__;                                      \
    } while (0)

#if defined(__GNUC__) && !defined(TENDREL_PORTABLE_DISPATCH)
    // The action of each class, jumped to by address (labels as values, a
    // GCC and Clang extension): one indirect jump per token, from the end of
    // the action before.
#define TENDREL_ACTION_ADDRESS(byte_class, action) &&on_##action,
    static const void* const actions[cls::count] = {TENDREL_BYTE_CLASSES(TENDREL_ACTION_ADDRESS)};
#undef TENDREL_ACTION_ADDRESS
#define TENDREL_JUMP(to) goto* actions[to]
#else
    // Standard C++: one switch on the class, reached from every action.
    byte_class next_class;
#define TENDREL_JUMP(to)                                                                                             \
    do {                                                                                                             \
        next_class = (to);                                                                                           \
        goto dispatch;                                                                                               \
    } while (0)
#endif
#define TENDREL_NEXT() TENDREL_JUMP(class_of(*p))
    // A fold in divide mode by zero (or not a number) fails.
#define TENDREL_CHECK_DIVISOR()                                                                                      \
    if ((mode & dividing) && !(std::fabs(operand) > 0)) {                                                            \
        if (!Observer::active) goto division;                                                                        \
        if constexpr (Observer::active) {                                                                            \
            the_observer(watching...).failed(p, functions::none);                                                    \
            operand = 1;                                                                                             \
        }                                                                                                            \
    }

    auto take = [&](float x) {
        if (mode & raising) {
            // pow(x, 2) is x * x, exact in double and so rounded once: the
            // float product.
            operand = x == 2.0f ? operand * operand
                                : static_cast<float>(std::pow(static_cast<double>(operand), static_cast<double>(x)));
            mode &= ~raising;
        } else {
            operand = x;
        }
        have_operand = true;
    };
    // An operand whose text is at..end (null for a parenthesised group),
    // told to the observer first.
#define TENDREL_TAKE(value, at, end)                                                                                 \
    do {                                                                                                             \
        const float taken = (value);                                                                                 \
        TENDREL_SEE(operand_taken(at, end, taken, operand, have_operand, (mode & raising) != 0));                    \
        take(taken);                                                                                                 \
    } while (0)
    // The level's value handed to the level put aside, through its pending
    // function; false when ok was found cleared on the way back.
    auto close_level = [&](float r) {
        const level_state& outer = aside[--depth];
        sum = outer.sum;
        product = outer.product;
        operand = outer.operand;
        const auto f = static_cast<functions>(outer.mode >> pending_shift);
        mode = outer.mode & (subtracting | dividing | raising);
        if (c.ok == 0) return false;
        if constexpr (Observer::active) {
            float x = r;
            if (f != functions::none) {
                try {
                    x = apply_function(f, r);
                } catch (functions id) {
                    the_observer(watching...).failed(nullptr, id);
                    x = 0;
                }
                the_observer(watching...).function_applied(f, x);
            }
            TENDREL_TAKE(x, nullptr, nullptr);
        } else {
            take(f == functions::none ? r : apply_function(f, r));
        }
        return true;
    };
    // A function name at p..end: its function waits for the next group.
    auto pend = [&](functions f, [[maybe_unused]] const char* end) {
        TENDREL_SEE(name(p, end, f, static_cast<functions>(mode >> pending_shift)));
        mode = (mode & ~(~0u << pending_shift)) | static_cast<unsigned>(f) << pending_shift;
    };
    // The pending function of a level that ends is dropped.
    auto level_ends = [&]() {
        if constexpr (Observer::active)
            if (mode >> pending_shift)
                the_observer(watching...).function_dropped(p, static_cast<functions>(mode >> pending_shift));
    };
    // A fold into the sum, then a fresh term.
    auto close_term = [&]() {
        sum = folded(sum, product, operand, mode & subtracting, mode & dividing);
        operand = 1;
        product = 1;
        mode &= ~dividing;
    };
    // The name at p, found as a constant of its match: a function waits for
    // the next group, "pi" and "rate" are operands. False for none.
    auto name_found = [&](name_match m) {
        if (m.kind == name_match::none) return false;
        if (m.kind == name_match::function) {
            pend(m.id, p + m.length);
        } else {
            TENDREL_SEE(name(p, p + m.length, functions::none, functions::none));
            TENDREL_TAKE(m.kind == name_match::pi ? pi : static_cast<float>(c.h.rate()), p, p + m.length);
        }
        p += m.length;
        return true;
    };

    try {
        TENDREL_NEXT();
#if !(defined(__GNUC__) && !defined(TENDREL_PORTABLE_DISPATCH))
    dispatch:
        switch (next_class) {
#define TENDREL_ACTION_CASE(byte_class, action)                                                                      \
    case cls::byte_class:                                                                                            \
        goto on_##action;
            TENDREL_BYTE_CLASSES(TENDREL_ACTION_CASE)
#undef TENDREL_ACTION_CASE
        case cls::count:
            goto on_skip;
        }
#endif
    on_end:
        // The end folds even without an operand.
        level_ends();
        TENDREL_SEE(ends(p, have_operand, depth, true, (mode & raising) != 0));
        TENDREL_CHECK_DIVISOR();
        sum = folded(sum, product, operand, mode & subtracting, mode & dividing);
        if (depth == 0) return sum;
        // An unclosed "(" is closed by the end: the level put aside takes the
        // value and meets the end in turn.
        if (!close_level(sum)) goto nested;
        goto on_end;
    on_close:
        level_ends();
        TENDREL_SEE(ends(p, have_operand, depth, false, (mode & raising) != 0));
        if (have_operand) {
            TENDREL_CHECK_DIVISOR();
            sum = folded(sum, product, operand, mode & subtracting, mode & dividing);
        }
        if (depth == 0) {
            consumed = static_cast<int>(p - text + 1);
            return sum;
        }
        if (!close_level(sum)) goto nested;
        ++p;
        TENDREL_NEXT();
    on_open:
        TENDREL_SEE(opened(p, have_operand));
        if (depth >= max_formula_depth) goto nested;
        aside[depth++] = level_state{sum, product, operand, mode};
        sum = 0;
        product = 1;
        operand = 1;
        mode = 0;
        have_operand = false;
        ++p;
        TENDREL_NEXT();
    // The twins of a sign and of a factor: one action each, with the bit
    // that tells them apart a constant of its label.
#define TENDREL_SIGN(minus_bit)                                                                                      \
    do {                                                                                                             \
        TENDREL_SEE(sign(p, (minus_bit) != 0, have_operand, (mode & raising) != 0));                                 \
        if (have_operand) {                                                                                          \
            TENDREL_CHECK_DIVISOR();                                                                                 \
            close_term();                                                                                            \
            have_operand = false;                                                                                    \
        }                                                                                                            \
        mode = (mode & ~subtracting) | (minus_bit);                                                                  \
        ++p;                                                                                                         \
        TENDREL_NEXT();                                                                                              \
    } while (0)
    // The exact product or quotient rounded once from double is the float
    // one: plain float arithmetic.
#define TENDREL_FACTOR(divide_bit)                                                                                   \
    do {                                                                                                             \
        TENDREL_SEE(factor(p, have_operand));                                                                        \
        if (have_operand) {                                                                                          \
            if (mode & dividing) {                                                                                   \
                TENDREL_CHECK_DIVISOR();                                                                             \
                product = product / operand;                                                                         \
            } else {                                                                                                 \
                product = product * operand;                                                                         \
            }                                                                                                        \
            operand = 1;                                                                                             \
            have_operand = false;                                                                                    \
        }                                                                                                            \
        mode = (mode & ~dividing) | (divide_bit);                                                                    \
        ++p;                                                                                                         \
        TENDREL_NEXT();                                                                                              \
    } while (0)
    on_plus:
        TENDREL_SIGN(0u);
    on_minus:
        TENDREL_SIGN(subtracting);
    on_times:
        TENDREL_FACTOR(0u);
    on_over:
        TENDREL_FACTOR(dividing);
#undef TENDREL_SIGN
#undef TENDREL_FACTOR
    on_raise:
        TENDREL_SEE(factor(p, have_operand));
        mode |= raising;
        ++p;
        TENDREL_NEXT();
    on_digit: {
        // Most numbers are a digit or a few right before a delimiter: an
        // integer below 2^53 converts to float in one rounding, as through
        // the exact double.
        const byte_class after = class_of(p[1]);
        if (ends_number(after)) {
            TENDREL_SEE(number(p, p + 1, p + 1, static_cast<float>(*p - '0')));
            TENDREL_TAKE(static_cast<float>(*p - '0'), p, p + 1);
            ++p;
            TENDREL_JUMP(after);
        }
        const char* q = p + 1;
        int64_t m = *p - '0';
        unsigned d;
        while ((d = static_cast<unsigned char>(*q) - unsigned{'0'}) < 10 && q - p < 15) {
            m = m * 10 + d;
            ++q;
        }
        const byte_class stop = class_of(*q);
        if (ends_number(stop)) {
            TENDREL_SEE(number(p, q, q, static_cast<float>(m)));
            TENDREL_TAKE(static_cast<float>(m), p, q);
            p = q;
            TENDREL_JUMP(stop);
        }
    }
    on_number: {
        const char* end;
        double v;
        if constexpr (Observer::active) {
            const char* digits_end;
            if (!read_plain_number<true>(p, end, v, &digits_end)) v = read_number<true>(p, end, &digits_end);
            the_observer(watching...).number(p, digits_end, end, static_cast<float>(v));
        } else {
            if (!read_plain_number<false>(p, end, v)) v = read_number<false>(p, end);
        }
        TENDREL_TAKE(static_cast<float>(v), p, end);
        p = end;
        TENDREL_NEXT();
    }
    on_parent: {
        shape* slot = parents[*p - 'A'];
        const byte_class after = class_of(p[1]);
        if (after != cls::axis) {
            TENDREL_SEE(parent_read(p, p + 1, *p - 'A', slot == nullptr));
            TENDREL_TAKE(slot ? parent_value(*slot) : 0.0f, p, p + 1);
            ++p;
            TENDREL_JUMP(after);
        }
        unsigned last = 0;
        const float x = parent_position_term(slot, c.child_part, p, last);
        TENDREL_SEE(parent_read(p, p + last + 1, *p - 'A', slot == nullptr));
        TENDREL_TAKE(x, p, p + last + 1);
        p += last + 1;
        TENDREL_NEXT();
    }
    on_time:
        TENDREL_TAKE(time_term(c.h, c.child_motion), p, p + 1);
        ++p;
        TENDREL_NEXT();
    on_position: {
        const char frame = p[1];
        const unsigned length = (frame == 'g' || frame == 'l') ? 2 : 1;
        TENDREL_TAKE(position_term((*p | 0x20) - 'x', frame, c.child_part, c.child_motion), p, p + length);
        p += length;
        TENDREL_NEXT();
    }
    // Each first byte of a name tests the rest of its names and takes what
    // it found; a name completed by none has the one action below.
#define TENDREL_NAME_AFTER(letter)                                                                                   \
    on_name_##letter:                                                                                                \
        if (!match_name_after<#letter[0]>(p, name_found)) goto on_unknown_name;                                      \
        TENDREL_NEXT();
        TENDREL_NAME_AFTER(a)
        TENDREL_NAME_AFTER(c)
        TENDREL_NAME_AFTER(e)
        TENDREL_NAME_AFTER(l)
        TENDREL_NAME_AFTER(p)
        TENDREL_NAME_AFTER(r)
        TENDREL_NAME_AFTER(s)
        TENDREL_NAME_AFTER(t)
#undef TENDREL_NAME_AFTER
    on_unknown_name:
        // Only the first byte is skipped: a name may start at the next one.
        TENDREL_SEE(unknown_name(p));
        ++p;
        TENDREL_NEXT();
    on_skip:
        TENDREL_SEE(skipped(p));
        ++p;
        TENDREL_NEXT();
#undef TENDREL_NEXT
#undef TENDREL_JUMP
#undef TENDREL_CHECK_DIVISOR
#undef TENDREL_SEE
#undef TENDREL_TAKE
    } catch (functions id) {
        report(c, function_failure_message(id), true);
        goto enclosing;
    } catch (...) {
        goto nested;
    }
division:
    report(c, "Division by 0 in calculation of Tendrel.", true);
    goto enclosing;
nested:
    report(c, nested_failure_line, false);
enclosing:
    for (; depth > 0; --depth) report(c, nested_failure_line, false);
    return 0;
}

} // namespace

} // namespace tendrel
