#include "formula/evaluate.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "formula/functions.h"
#include "formula/terms.h"
#include "host/host.h"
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

// How a level's scan ended, apart from what it throws.
enum class outcome { value, division, nested_failed, too_deep };

constexpr float pi = 3.14159265358979323846f;

bool is_delimiter(char b) {
    switch (b) {
    case '+': case '-': case '*': case '/': case '(': case ')': case '^': case '\0':
        return true;
    default:
        return false;
    }
}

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

struct name_entry {
    const char* name;
    unsigned length;
    int id;  // a function id, or one of the two below
};
constexpr int name_pi = -1;
constexpr int name_rate = -2;

// Longer names first where they share a beginning.
constexpr name_entry names_a[] = {{"abs", 3, 1},   {"acosh", 5, 6}, {"acos", 4, 3}, {"asinh", 5, 5},
                                  {"asin", 4, 2},  {"atanh", 5, 7}, {"atan", 4, 4}, {nullptr, 0, 0}};
constexpr name_entry names_c[] = {{"cosh", 4, 9}, {"cos", 3, 8}, {nullptr, 0, 0}};
constexpr name_entry names_e[] = {{"exp", 3, 10}, {nullptr, 0, 0}};
constexpr name_entry names_l[] = {{"log10", 5, 12}, {"log", 3, 11}, {nullptr, 0, 0}};
constexpr name_entry names_p[] = {{"pi", 2, name_pi}, {nullptr, 0, 0}};
constexpr name_entry names_r[] = {{"rand", 4, 13}, {"round", 5, 14}, {"rate", 4, name_rate}, {nullptr, 0, 0}};
constexpr name_entry names_s[] = {{"sinh", 4, 16}, {"sin", 3, 15}, {"sqrt", 4, 17}, {nullptr, 0, 0}};
constexpr name_entry names_t[] = {{"tanh", 4, 19}, {"tan", 3, 18}, {nullptr, 0, 0}};

// The name spelt at s, whose first byte is known to match; comparison stops
// at the first differing byte, so the terminator is never passed.
const name_entry* match_name(const char* s, const name_entry* candidates) {
    for (; candidates->name; ++candidates) {
        unsigned i = 1;
        while (i < candidates->length && s[i] == candidates->name[i]) ++i;
        if (i == candidates->length) return candidates;
    }
    return nullptr;
}

float level(const char* text, const context& c, int& consumed, int depth);

// One level's scan. Failures of its own come back as the outcome; what a
// term, a function or the host throws passes through to level().
float scan(const char* text, const context& c, int& consumed, int depth, outcome& how) {
    float sum = 0, product = 1, operand = 1;
    bool subtract = false, divide = false, have_operand = false, power = false;
    functions pending = functions::none;
    unsigned pos = 0;

    auto take = [&](float x) {
        if (power) {
            // x * x is exact in double for every float, and so is pow(x, 2).
            const double base = operand;
            operand = static_cast<float>(x == 2.0f ? base * base : std::pow(base, static_cast<double>(x)));
        } else {
            operand = x;
        }
        have_operand = true;
        power = false;
    };
    // product x operand, or product / operand; false for a failing divisor.
    auto fold = [&](double& t) {
        if (divide) {
            if (operand == 0 || std::isnan(operand)) return false;
            t = static_cast<double>(product) / operand;
        } else {
            t = static_cast<double>(product) * operand;
        }
        return true;
    };
    auto finish = [&]() -> float {
        double t;
        if (!fold(t)) {
            how = outcome::division;
            return 0;
        }
        return static_cast<float>(subtract ? sum - t : sum + t);
    };

    for (;;) {
        const char b = text[pos];
        const name_entry* names = nullptr;
        switch (b) {
        case '\0':
            return finish();
        case '+':
        case '-':
            if (have_operand) {
                double t;
                if (!fold(t)) {
                    how = outcome::division;
                    return 0;
                }
                sum = static_cast<float>(subtract ? sum - t : sum + t);
                operand = 1;
                product = 1;
                divide = false;
            }
            subtract = b == '-';
            have_operand = false;
            ++pos;
            continue;
        case '*':
        case '/':
            if (have_operand) {
                double t;
                if (!fold(t)) {
                    how = outcome::division;
                    return 0;
                }
                product = static_cast<float>(t);
                operand = 1;
            }
            divide = b == '/';
            have_operand = false;
            ++pos;
            continue;
        case '^':
            power = true;
            ++pos;
            continue;
        case '(': {
            if (depth >= max_formula_depth) {
                how = outcome::too_deep;
                return 0;
            }
            int inner = -1;  // stays negative when the nested text runs to the end
            const float r = level(text + pos + 1, c, inner, depth + 1);
            if (c.ok == 0) {
                how = outcome::nested_failed;
                return 0;
            }
            const float x = apply_function(pending, r);
            pending = functions::none;
            take(x);
            if (inner < 0) return finish();
            pos += static_cast<unsigned>(inner) + 1;
            continue;
        }
        case ')':
            if (have_operand) {
                double t;
                if (!fold(t)) {
                    how = outcome::division;
                    return 0;
                }
                sum = static_cast<float>(subtract ? sum - t : sum + t);
            }
            consumed = static_cast<int>(pos + 1);
            return sum;
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9': case '.': {
            const char* end;
            const double v = read_number(text + pos, end);
            take(static_cast<float>(v));
            pos = static_cast<unsigned>(end - text);
            continue;
        }
        case 'A': case 'B': case 'C': case 'D': case 'E': {
            shape* parent = c.parents ? c.parents[b - 'A'] : nullptr;
            take(parent_term(parent, c.child_part, text, pos));
            ++pos;
            continue;
        }
        case 'T':
            take(time_term(c.h, c.child_motion));
            ++pos;
            continue;
        case 'X': case 'x': case 'Y': case 'y': case 'Z': case 'z': {
            const int axis = (b | 0x20) - 'x';
            const char frame = text[pos + 1];
            take(position_term(axis, frame, c.child_part, c.child_motion));
            pos += (frame == 'g' || frame == 'l') ? 2 : 1;
            continue;
        }
        case 'a': names = names_a; break;
        case 'c': names = names_c; break;
        case 'e': names = names_e; break;
        case 'l': names = names_l; break;
        case 'p': names = names_p; break;
        case 'r': names = names_r; break;
        case 's': names = names_s; break;
        case 't': names = names_t; break;
        default:
            ++pos;
            continue;
        }
        const name_entry* n = match_name(text + pos, names);
        if (!n) {
            ++pos;
            continue;
        }
        if (n->id == name_pi)
            take(pi);
        else if (n->id == name_rate)
            take(static_cast<float>(c.h.rate()));
        else
            pending = static_cast<functions>(n->id);
        pos += n->length;
    }
}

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

float level(const char* text, const context& c, int& consumed, int depth) {
    outcome how = outcome::value;
    try {
        const float r = scan(text, c, consumed, depth, how);
        switch (how) {
        case outcome::value:
            return r;
        case outcome::division:
            report(c, "Division by 0 in calculation of Tendrel.", true);
            return 0;
        case outcome::nested_failed:
        case outcome::too_deep:
            break;
        }
    } catch (functions id) {
        report(c, function_failure_message(id), true);
        return 0;
    } catch (...) {
    }
    report(c, "Error in calculation of Tendrel.", false);
    return 0;
}

} // namespace

float evaluate_formula(const char* text, host& h, int& consumed, shape* const parents[5], part& child_part,
                       motion& child_motion, uint8_t& ok, uint8_t quiet) {
    const context c{h, parents, child_part, child_motion, ok, quiet};
    return level(text ? text : "", c, consumed, 0);
}

} // namespace tendrel
