#include "tools/float_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tendrel {

namespace {

// The fewest significant digits that read back, in exponent form
// (d.ddde+XX); at most 9 are ever needed. Rounding to a digit count is not
// always enough: at a power of two the gap below is half the gap above, and
// the next decimal up may read back where the rounded one does not.
std::string shortest_scientific(float value) {
    char buffer[32];
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, static_cast<double>(value));
        if (digits == 9 || std::strtof(buffer, nullptr) == value) return buffer;
        // Elsewhere the gaps are even, and the nearest decimal is the only
        // candidate of its length.
        int power = 0;
        if (std::fabs(std::frexp(value, &power)) != 0.5f) continue;
        const std::string text = buffer;
        std::string mantissa;
        for (char c : text.substr(0, text.find('e')))
            if (c >= '0' && c <= '9') mantissa += c;
        const long long m = std::atoll(mantissa.c_str());
        const int exponent = std::atoi(text.c_str() + text.find('e') + 1) - (digits - 1);
        double best = 0;
        for (long long near : {m - 1, m + 1}) {
            char candidate[48];
            std::snprintf(candidate, sizeof candidate, "%s%llde%d", value < 0 ? "-" : "", near, exponent);
            const double d = std::strtod(candidate, nullptr);
            if (std::strtof(candidate, nullptr) == value &&
                (best == 0 || std::fabs(d - static_cast<double>(value)) < std::fabs(best - static_cast<double>(value))))
                best = d;
        }
        if (best != 0) {
            std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, best);
            return buffer;
        }
    }
    return buffer;
}

} // namespace

std::string float_text(float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Whole numbers a float holds exactly are written out, as scripts count.
    if (value == std::trunc(value) && std::fabs(value) < 16777216.0f) {
        char whole[16];
        std::snprintf(whole, sizeof whole, "%.0f", static_cast<double>(value));
        return whole;
    }
    const std::string scientific = shortest_scientific(value);
    const size_t e = scientific.find('e');
    const bool negative = scientific[0] == '-';
    std::string mantissa;
    for (size_t i = negative ? 1 : 0; i < e; ++i)
        if (scientific[i] != '.') mantissa += scientific[i];
    const int exponent = std::atoi(scientific.c_str() + e + 1);

    // The same digits written out: zeros fill up to the point.
    std::string plain = negative ? "-" : "";
    if (exponent < 0) {
        plain += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + mantissa;
    } else if (static_cast<size_t>(exponent) + 1 >= mantissa.size()) {
        plain += mantissa + std::string(static_cast<size_t>(exponent) + 1 - mantissa.size(), '0');
    } else {
        plain += mantissa.substr(0, static_cast<size_t>(exponent) + 1) + "." +
                 mantissa.substr(static_cast<size_t>(exponent) + 1);
    }
    return plain.size() <= scientific.size() ? plain : scientific;
}

} // namespace tendrel
