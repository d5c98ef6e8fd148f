// Numbers written for reading back: whole numbers below 2^24 written out,
// else the fewest digits that give the same float, in plain notation unless
// the exponent form is shorter.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "tools/float_text.h"

namespace tendrel::test {
namespace {

TEST(FloatText, ShortestAndPlainWhereNotLonger) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.0f, "0"},
        {-0.0f, "-0"},
        {10.0f, "10"},
        {140.0f, "140"},
        {-45.0f, "-45"},
        {120.0f, "120"},
        {10000.0f, "10000"},         // as long as 1e+04: plain
        {100000.0f, "100000"},       // whole below 2^24: written out, as scripts count
        {-16777215.0f, "-16777215"},
        {1e8f, "1e+08"},             // past 2^24: the shorter form
        {1.5e6f, "1500000"},
        {0.1f, "0.1"},
        {-0.25f, "-0.25"},
        {0.001f, "0.001"},          // as long as 1e-03
        {0.0001f, "1e-04"},         // shorter than 0.0001
        {1e-7f, "1e-07"},
        {1.25e-5f, "1.25e-05"},
        {16777216.0f, "16777216"},  // 2^24: every digit needed
        {123456789.0f, "123456790"},  // the float 123456792: eight digits suffice
        {3e10f, "3e+10"},
        {1.0f / 3.0f, "0.33333334"},
        {FLT_MAX, "3.4028235e+38"},
        {FLT_MIN, "1.1754944e-38"},
        {FLT_TRUE_MIN, "1e-45"},
        // Powers of two, whose gap below is half the gap above: the rounded
        // eight digits do not read back, the next ones up do.
        {std::ldexp(1.0f, 87), "1.5474251e+26"},
        {std::ldexp(1.0f, 90), "1.2379401e+27"},
        {std::ldexp(1.0f, -96), "1.2621775e-29"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = float_text(c.value);
        EXPECT_EQ(text, c.text);
        if (std::isfinite(c.value)) {
            EXPECT_EQ(std::strtof(text.c_str(), nullptr), c.value);
            EXPECT_EQ(std::signbit(std::strtof(text.c_str(), nullptr)), std::signbit(c.value));
        }
    }
    EXPECT_EQ(float_text(NAN), "nan");
}

} // namespace
} // namespace tendrel::test
