#pragma once
// The two readers of a number's run, the fast one for short plain numbers
// and the general one. Templates so that each scan has its own copy,
// inlined at its one call like a static function.
#include <charconv>
#include <cstdint>
#include <limits>

#include "formula/bytes.h"

namespace tendrel {

namespace {

// Exact powers of ten in double.
constexpr double exact_tens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The number whose run starts at s (a digit or '.'): the leading decimal
// number of the run (digits, optional '.' and fraction, optional 'e'/'E' with
// digits), correctly rounded to double. Only the decimal form counts; no
// hexadecimal, infinity or nan, whatever the C library would also accept.
// end is set to the delimiter that ends the run, or to the terminator;
// *digits_end (when asked for) past the part read.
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

} // namespace

} // namespace tendrel
