#include "formula/evaluate.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "formula/functions.h"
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
// end is set to the delimiter that ends the run, or to the terminator.
double read_number(const char* s, const char*& end) {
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
inline bool read_plain_number(const char* s, const char*& end, double& value) {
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

// The whole text in one scan. A "(" puts the current level's state aside
// and starts the nested level in place; its ")" (or the end of the text)
// hands the value back to the level put aside. That is the recursion of
// the language without a call per parenthesis. A failure at depth d is
// reported by its own level and then once by each of the d enclosing ones.
//
// Each action ends by jumping on the class of the byte it stops at, so a
// byte already classified (the one after a digit or a parent letter) is not
// looked up twice.
float scan(const char* text, const context& c, int& consumed) {
    level_state aside[max_formula_depth];
    int depth = 0;

    // The current level; a "(" puts it aside as a level_state.
    float sum = 0, product = 1, operand = 1;
    unsigned mode = 0;
    bool have_operand = false;
    const char* p = text;
    shape* const* const parents = c.parents;

    // The action of each class. (Labels as values: a GCC and Clang extension,
    // and every build of the plug-in is made by one of them.)
    static const void* const actions[class_count] = {
        &&on_end,    &&on_plus,   &&on_minus,    &&on_times,  &&on_over,   &&on_raise,  &&on_open,
        &&on_close,  &&on_digit,  &&on_point,    &&on_parent, &&on_time,   &&on_position, &&on_position,
        &&on_name_a, &&on_name_c, &&on_name_e,   &&on_name_l, &&on_name_p, &&on_name_r, &&on_name_s,
        &&on_name_t, &&on_skip,
    };
#define TENDREL_NEXT() goto* actions[class_of(*p)]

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
    // The level's value handed to the level put aside, through its pending
    // function; false when ok was found cleared on the way back.
    auto close_level = [&](float r) {
        const level_state& o = aside[--depth];
        sum = o.sum;
        product = o.product;
        operand = o.operand;
        const auto f = static_cast<functions>(o.mode >> pending_shift);
        mode = o.mode & (subtracting | dividing | raising);
        if (c.ok == 0) return false;
        take(f == functions::none ? r : apply_function(f, r));
        return true;
    };
    auto pend = [&](functions f) { mode = (mode & ~(~0u << pending_shift)) | static_cast<unsigned>(f) << pending_shift; };
    // A fold into the sum, then a fresh term.
    auto close_term = [&]() {
        sum = folded(sum, product, operand, mode & subtracting, mode & dividing);
        operand = 1;
        product = 1;
        mode &= ~dividing;
    };

    try {
        TENDREL_NEXT();
    on_end:
        // The end folds even without an operand.
        if ((mode & dividing) && !(std::fabs(operand) > 0)) goto division;
        sum = folded(sum, product, operand, mode & subtracting, mode & dividing);
        if (depth == 0) return sum;
        // An unclosed "(" is closed by the end: the level put aside takes the
        // value and meets the end in turn.
        if (!close_level(sum)) goto nested;
        goto on_end;
    on_close:
        if (have_operand) {
            if ((mode & dividing) && !(std::fabs(operand) > 0)) goto division;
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
        if (have_operand) {
            if ((mode & dividing) && !(std::fabs(operand) > 0)) goto division;
            close_term();
            have_operand = false;
        }
        mode &= ~subtracting;
        ++p;
        TENDREL_NEXT();
    on_minus:
        if (have_operand) {
            if ((mode & dividing) && !(std::fabs(operand) > 0)) goto division;
            close_term();
            have_operand = false;
        }
        mode |= subtracting;
        ++p;
        TENDREL_NEXT();
    on_times:
        if (have_operand) {
            // The exact product or quotient rounded once from double is the
            // float one: plain float arithmetic.
            if (mode & dividing) {
                if (!(std::fabs(operand) > 0)) goto division;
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
        if (have_operand) {
            if (mode & dividing) {
                if (!(std::fabs(operand) > 0)) goto division;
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
        mode |= raising;
        ++p;
        TENDREL_NEXT();
    on_digit: {
        // Most numbers are a digit or a few right before a delimiter: an
        // integer below 2^53 converts to float in one rounding, as through
        // the exact double.
        const byte_class after = class_of(p[1]);
        if (ends_number(after)) {
            take(static_cast<float>(*p - '0'));
            ++p;
            goto* actions[after];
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
            take(static_cast<float>(m));
            p = q;
            goto* actions[stop];
        }
    }
    on_point: {
        const char* end;
        double v;
        if (!read_plain_number(p, end, v)) v = read_number(p, end);
        take(static_cast<float>(v));
        p = end;
        TENDREL_NEXT();
    }
    on_parent: {
        shape* slot = parents[*p - 'A'];
        const byte_class after = class_of(p[1]);
        if (after != axis) {
            take(slot ? parent_value(*slot) : 0.0f);
            ++p;
            goto* actions[after];
        }
        unsigned last = 0;
        take(parent_term(slot, c.child_part, p, last));
        p += last + 1;
        TENDREL_NEXT();
    }
    on_time:
        take(time_term(c.h, c.child_motion));
        ++p;
        TENDREL_NEXT();
    on_position: {
        const char frame = p[1];
        take(position_term((*p | 0x20) - 'x', frame, c.child_part, c.child_motion));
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
            ++p;
        }
        TENDREL_NEXT();
    on_name_e:
        if (p[1] == 'x' && p[2] == 'p') {
            pend(functions::exp);
            p += 3;
        } else {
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
            ++p;
        }
        TENDREL_NEXT();
    on_name_p:
        if (p[1] == 'i') {
            take(pi);
            p += 2;
        } else {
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
            take(static_cast<float>(c.h.rate()));
            p += 4;
        } else {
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
            ++p;
        }
        TENDREL_NEXT();
    on_skip:
        ++p;
        TENDREL_NEXT();
#undef TENDREL_NEXT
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

float evaluate_formula(const char* text, host& h, int& consumed, shape* const parents[5], part& child_part,
                       motion& child_motion, uint8_t& ok, uint8_t quiet) {
    static shape* const no_parents[5] = {};
    const context c{h, parents ? parents : no_parents, child_part, child_motion, ok, quiet};
    return scan(text ? text : "", c, consumed);
}

} // namespace tendrel
