#include "tools/float_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tendrel {

std::string float_text(float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // The fewest significant digits that read back, in exponent form
    // (d.ddde+XX); at most 9 are ever needed.
    char buffer[32];
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, static_cast<double>(value));
        if (digits == 9 || std::strtof(buffer, nullptr) == value) break;
    }
    const std::string scientific = buffer;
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
