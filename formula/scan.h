#pragma once
// The scan of the formula language, shared by the evaluator (evaluate.cpp,
// unobserved) and the reading that the formula checker watches
// (reading.cpp). Each includes it, so that each compiles its own
// instantiation alone, the plug-in's as if the other did not exist.
#include "formula/evaluate.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "formula/functions.h"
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

// The bytes that end a number's run: the seven delimiters and the terminator.
constexpr std::array<bool, 256> delimiters = [] {
    std::array<bool, 256> t{};
    for (unsigned char b : {'+', '-', '*', '/', '(', ')', '^', '\0'}) t[b] = true;
    return t;
}();

bool is_delimiter(char b) { return delimiters[static_cast<unsigned char>(b)]; }

bool is_digit(char b) { return b >= '0' && b <= '9'; }

// Exact powers of ten in double.
constexpr double exact_tens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The number whose run starts at s (a digit or '.'): the leading decimal
// number of the run (digits, optional '.' and fraction, optional 'e'/'E' with
// digits), correctly rounded to double. Only the decimal form counts; no
// hexadecimal, infinity or nan, whatever the C library would also accept.
// end is set to the delimiter that ends the run, or to the terminator;
// *digits_end (when asked for) past the part read. A template so that each
// scan has its own copy, inlined at its one call like a static function.
template <bool digits_asked>
double read_number(const char* s, const char*& end, [[maybe_unused]] const char** digits_end = nullptr) {
    const char* p = s;
    uint64_t mantissa = 0;  // up to 19 significant digits
    int significant = 0;
    bool dropped = false;   // significant digits beyond the 19
    int64_t scale = 0;      // value = mantissa * 10^(scale + exponent)

    for (; is_digit(*p); ++p) {
        const unsigned d = static_cast<unsigned>(*p - '0');
        if (significant < 19) {
            if (mantissa != 0 || d != 0) {
                mantissa = mantissa * 10 + d;
                ++significant;
            }
        } else {
            dropped = dropped || d != 0;
            ++scale;
        }
    }
    if (*p == '.') {
        for (++p; is_digit(*p); ++p) {
            const unsigned d = static_cast<unsigned>(*p - '0');
            if (significant < 19) {
                if (mantissa != 0 || d != 0) {
                    mantissa = mantissa * 10 + d;
                    ++significant;
                }
                --scale;
            } else {
                dropped = dropped || d != 0;
            }
        }
    }
    const bool has_digits = p != s && !(p == s + 1 && *s == '.');
    int64_t exponent = 0;
    if (has_digits && (*p == 'e' || *p == 'E') && is_digit(p[1])) {
        for (++p; is_digit(*p); ++p)
            if (exponent < 1000000000) exponent = exponent * 10 + (*p - '0');
    }
    const char* prefix_end = p;
    if constexpr (digits_asked) *digits_end = p;
    while (!is_delimiter(*p)) ++p;
    end = p;

    if (mantissa == 0 && !dropped) return 0.0;
    const int64_t e = scale + exponent;
    if (!dropped && mantissa <= (uint64_t{1} << 53) && e >= -22 && e <= 22) {
        // Both factors exact: one correctly rounded operation.
        const double m = static_cast<double>(mantissa);
        return e >= 0 ? m * exact_tens[e] : m / exact_tens[-e];
    }
    double value = 0;
    const auto result = std::from_chars(s, prefix_end, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond the double range: overflow when the leading digit stands at
        // or above the units, underflow otherwise.
        const int64_t order = significant - 1 + e;
        return order >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return value;
}

// The number at s when it is short and plain: at most 15 digits with an
// optional "." and fraction, no exponent. Its digits then make an integer m
// below 2^53 and at most 15 of them are a fraction, so both m and
// 10^fraction are exact doubles and one division rounds correctly
// (Clinger's fast path): the value is the one read_number gives. False for
// any other number.
template <bool digits_asked>
inline bool read_plain_number(const char* s, const char*& end, double& value,
                              [[maybe_unused]] const char** digits_end = nullptr) {
    const char* p = s;
    uint64_t m = 0;
    unsigned d;
    while ((d = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10) {
        m = m * 10 + d;
        ++p;
    }
    const char* point = p;
    if (*p == '.') {
        ++p;
        while ((d = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10) {
            m = m * 10 + d;
            ++p;
        }
    }
    const unsigned fraction = *point == '.' ? static_cast<unsigned>(p - point - 1) : 0;
    const unsigned digits = static_cast<unsigned>(point - s) + fraction;
    // More digits may overflow m; an exponent needs the general reading.
    if (digits > 15 || ((*p | 0x20) == 'e' && digits > 0 && is_digit(p[1]))) return false;
    if constexpr (digits_asked) *digits_end = p;
    while (!is_delimiter(*p)) ++p;
    end = p;
    const double v = static_cast<double>(m);
    value = fraction ? v / exact_tens[fraction] : v;
    return true;
}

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

inline void release_quietly(motion* m) noexcept {
    try {
        m->release();
    } catch (...) {
    }
}

// A bare parent letter, the most frequent term: the calls parent_term makes
// for it, inline. The motion is released by hand on both paths: a ref would
// cost two stores on the path that does not throw.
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

// The language, byte by byte: every byte of the text is of one class, and the
// scan jumps on the class. Comparisons are exact and case-sensitive.
//
//   byte             class       action
//   terminator       end         fold (with or without an operand) and end the
//                                level; an unclosed "(" ends with it
//   + -              plus minus  close the term: fold it into the sum; the
//                                next term is added / subtracted
//   * /              times over  close the factor: fold it into the product;
//                                the next factor multiplies / divides
//   ^                raise       the next operand is the exponent of this one
//   (                open        a nested level; its value, through the
//                                pending function, is the operand
//   )                close       fold if an operand was taken; end the level
//   0-9 .            digit point a number: the run up to the next delimiter
//                                (end to close above), read as a decimal
//   A B C D E        parent      a parent's value, or with x/y/z (and g/l)
//                                its position
//   T                time        the time
//   X Y Z            position    the child's position, in frame g, l or none
//   x y z            axis        the same; after a parent letter, the axis of
//                                the parent's position
//   a c e l p r s t  name_*      a name of `function_names`, "pi" or "rate"
//                                when the next bytes complete one; otherwise
//                                the byte is skipped
//   any other        skip        skipped
//
// A sign is no operator of its own and there is no syntax error: every byte
// is used or skipped.
enum byte_class : uint8_t {
    // The delimiters that end a number, first.
    end, plus, minus, times, over, raise, open, close,
    digit, point, parent, time, position, axis,
    name_a, name_c, name_e, name_l, name_p, name_r, name_s, name_t,
    skip,
    class_count
};

constexpr std::array<byte_class, 256> byte_classes = [] {
    std::array<byte_class, 256> t{};
    for (auto& c : t) c = skip;
    t['\0'] = end;
    t['+'] = plus, t['-'] = minus, t['*'] = times, t['/'] = over, t['^'] = raise;
    t['('] = open, t[')'] = close;
    for (unsigned char b = '0'; b <= '9'; ++b) t[b] = digit;
    t['.'] = point;
    for (unsigned char b : {'A', 'B', 'C', 'D', 'E'}) t[b] = parent;
    t['T'] = time;
    for (unsigned char b : {'X', 'Y', 'Z'}) t[b] = position;
    for (unsigned char b : {'x', 'y', 'z'}) t[b] = axis;
    t['a'] = name_a, t['c'] = name_c, t['e'] = name_e, t['l'] = name_l;
    t['p'] = name_p, t['r'] = name_r, t['s'] = name_s, t['t'] = name_t;
    return t;
}();

inline byte_class class_of(char b) { return byte_classes[static_cast<unsigned char>(b)]; }
inline bool ends_number(byte_class c) { return c <= close; }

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
    static const void* const actions[class_count] = {
        &&on_end,    &&on_plus,   &&on_minus,    &&on_times,  &&on_over,   &&on_raise,  &&on_open,
        &&on_close,  &&on_digit,  &&on_point,    &&on_parent, &&on_time,   &&on_position, &&on_position,
        &&on_name_a, &&on_name_c, &&on_name_e,   &&on_name_l, &&on_name_p, &&on_name_r, &&on_name_s,
        &&on_name_t, &&on_skip,
    };
#define TENDREL_JUMP(cls) goto* actions[cls]
#else
    // Standard C++: one switch on the class, reached from every action.
    byte_class next_class;
#define TENDREL_JUMP(cls)                                                                                            \
    do {                                                                                                             \
        next_class = (cls);                                                                                          \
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
    auto pend = [&](functions f) {
        TENDREL_SEE(name(p, nullptr, f, static_cast<functions>(mode >> pending_shift)));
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

    try {
        TENDREL_NEXT();
#if !(defined(__GNUC__) && !defined(TENDREL_PORTABLE_DISPATCH))
    dispatch:
        switch (next_class) {
        case end: goto on_end;
        case plus: goto on_plus;
        case minus: goto on_minus;
        case times: goto on_times;
        case over: goto on_over;
        case raise: goto on_raise;
        case open: goto on_open;
        case close: goto on_close;
        case digit: goto on_digit;
        case point: goto on_point;
        case parent: goto on_parent;
        case time: goto on_time;
        case position:
        case axis: goto on_position;
        case name_a: goto on_name_a;
        case name_c: goto on_name_c;
        case name_e: goto on_name_e;
        case name_l: goto on_name_l;
        case name_p: goto on_name_p;
        case name_r: goto on_name_r;
        case name_s: goto on_name_s;
        case name_t: goto on_name_t;
        case skip:
        case class_count: goto on_skip;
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
    on_plus:
        TENDREL_SEE(sign(p, false, have_operand, (mode & raising) != 0));
        if (have_operand) {
            TENDREL_CHECK_DIVISOR();
            close_term();
            have_operand = false;
        }
        mode &= ~subtracting;
        ++p;
        TENDREL_NEXT();
    on_minus:
        TENDREL_SEE(sign(p, true, have_operand, (mode & raising) != 0));
        if (have_operand) {
            TENDREL_CHECK_DIVISOR();
            close_term();
            have_operand = false;
        }
        mode |= subtracting;
        ++p;
        TENDREL_NEXT();
    on_times:
        TENDREL_SEE(factor(p, have_operand));
        if (have_operand) {
            // The exact product or quotient rounded once from double is the
            // float one: plain float arithmetic.
            if (mode & dividing) {
                TENDREL_CHECK_DIVISOR();
                product = product / operand;
            } else {
                product = product * operand;
            }
            operand = 1;
            have_operand = false;
        }
        mode &= ~dividing;
        ++p;
        TENDREL_NEXT();
    on_over:
        TENDREL_SEE(factor(p, have_operand));
        if (have_operand) {
            if (mode & dividing) {
                TENDREL_CHECK_DIVISOR();
                product = product / operand;
            } else {
                product = product * operand;
            }
            operand = 1;
            have_operand = false;
        }
        mode |= dividing;
        ++p;
        TENDREL_NEXT();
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
    on_point: {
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
        if (after != axis) {
            TENDREL_SEE(parent_read(p, p + 1, *p - 'A', slot == nullptr));
            TENDREL_TAKE(slot ? parent_value(*slot) : 0.0f, p, p + 1);
            ++p;
            TENDREL_JUMP(after);
        }
        unsigned last = 0;
        TENDREL_TAKE(parent_term(slot, c.child_part, p, last), p, p + last + 1);
        TENDREL_SEE(parent_read(p, p + last + 1, *p - 'A', slot == nullptr));
        p += last + 1;
        TENDREL_NEXT();
    }
    on_time:
        TENDREL_TAKE(time_term(c.h, c.child_motion), p, p + 1);
        ++p;
        TENDREL_NEXT();
    on_position: {
        const char frame = p[1];
        TENDREL_TAKE(position_term((*p | 0x20) - 'x', frame, c.child_part, c.child_motion), p,
                     p + ((frame == 'g' || frame == 'l') ? 2 : 1));
        p += (frame == 'g' || frame == 'l') ? 2 : 1;
        TENDREL_NEXT();
    }
    // Names, in the order of function_names. Each test reads a byte only
    // after the one before it matched, so the terminator stops it.
    on_name_a:
        if (p[1] == 'b' && p[2] == 's') {
            pend(functions::abs);
            p += 3;
        } else if (p[1] == 'c' && p[2] == 'o' && p[3] == 's') {
            if (p[4] == 'h') {
                pend(functions::acosh);
                p += 5;
            } else {
                pend(functions::acos);
                p += 4;
            }
        } else if (p[1] == 's' && p[2] == 'i' && p[3] == 'n') {
            if (p[4] == 'h') {
                pend(functions::asinh);
                p += 5;
            } else {
                pend(functions::asin);
                p += 4;
            }
        } else if (p[1] == 't' && p[2] == 'a' && p[3] == 'n') {
            if (p[4] == 'h') {
                pend(functions::atanh);
                p += 5;
            } else {
                pend(functions::atan);
                p += 4;
            }
        } else {
            // Only the first byte is skipped: a name may start at the next one.
            TENDREL_SEE(unknown_name(p));
            ++p;
        }
        TENDREL_NEXT();
    on_name_c:
        if (p[1] == 'o' && p[2] == 's') {
            if (p[3] == 'h') {
                pend(functions::cosh);
                p += 4;
            } else {
                pend(functions::cos);
                p += 3;
            }
        } else {
            // Only the first byte is skipped: a name may start at the next one.
            TENDREL_SEE(unknown_name(p));
            ++p;
        }
        TENDREL_NEXT();
    on_name_e:
        if (p[1] == 'x' && p[2] == 'p') {
            pend(functions::exp);
            p += 3;
        } else {
            // Only the first byte is skipped: a name may start at the next one.
            TENDREL_SEE(unknown_name(p));
            ++p;
        }
        TENDREL_NEXT();
    on_name_l:
        if (p[1] == 'o' && p[2] == 'g') {
            if (p[3] == '1' && p[4] == '0') {
                pend(functions::log10);
                p += 5;
            } else {
                pend(functions::log);
                p += 3;
            }
        } else {
            // Only the first byte is skipped: a name may start at the next one.
            TENDREL_SEE(unknown_name(p));
            ++p;
        }
        TENDREL_NEXT();
    on_name_p:
        if (p[1] == 'i') {
            TENDREL_SEE(name(p, p + 2, functions::none, functions::none));
            TENDREL_TAKE(pi, p, p + 2);
            p += 2;
        } else {
            // Only the first byte is skipped: a name may start at the next one.
            TENDREL_SEE(unknown_name(p));
            ++p;
        }
        TENDREL_NEXT();
    on_name_r:
        if (p[1] == 'a' && p[2] == 'n' && p[3] == 'd') {
            pend(functions::rand);
            p += 4;
        } else if (p[1] == 'o' && p[2] == 'u' && p[3] == 'n' && p[4] == 'd') {
            pend(functions::round);
            p += 5;
        } else if (p[1] == 'a' && p[2] == 't' && p[3] == 'e') {
            TENDREL_SEE(name(p, p + 4, functions::none, functions::none));
            TENDREL_TAKE(static_cast<float>(c.h.rate()), p, p + 4);
            p += 4;
        } else {
            // Only the first byte is skipped: a name may start at the next one.
            TENDREL_SEE(unknown_name(p));
            ++p;
        }
        TENDREL_NEXT();
    on_name_s:
        if (p[1] == 'i' && p[2] == 'n') {
            if (p[3] == 'h') {
                pend(functions::sinh);
                p += 4;
            } else {
                pend(functions::sin);
                p += 3;
            }
        } else if (p[1] == 'q' && p[2] == 'r' && p[3] == 't') {
            pend(functions::sqrt);
            p += 4;
        } else {
            // Only the first byte is skipped: a name may start at the next one.
            TENDREL_SEE(unknown_name(p));
            ++p;
        }
        TENDREL_NEXT();
    on_name_t:
        if (p[1] == 'a' && p[2] == 'n') {
            if (p[3] == 'h') {
                pend(functions::tanh);
                p += 4;
            } else {
                pend(functions::tan);
                p += 3;
            }
        } else {
            // Only the first byte is skipped: a name may start at the next one.
            TENDREL_SEE(unknown_name(p));
            ++p;
        }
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
