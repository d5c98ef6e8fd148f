// Numbers in formulas against the C library: the value of a number's run is
// what strtod makes of it, rounded to float. The evaluator reads short
// numbers on a fast path of its own; these tables hold it to the same
// value as the general reading, bit for bit.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/formula_support.h"

namespace tendrel::test {
namespace {

std::string digits(std::mt19937_64& rng, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
    return s;
}

int between(std::mt19937_64& rng, int low, int high) { return low + static_cast<int>(rng() % (high - low + 1)); }

// Runs that start with a digit or "." and hold no delimiter, no sign, no
// "x" (strtod would read hexadecimal where the formula reads 0).
std::vector<std::string> generated_numbers() {
    std::mt19937_64 rng(20261215);
    std::vector<std::string> out;
    // Integers, leading zeros included, across the 15-digit edge of the fast path.
    for (int i = 0; i < 20000; ++i) out.push_back(std::string(rng() % 4 == 0 ? between(rng, 1, 3) : 0, '0') +
                                                  std::to_string(1 + rng() % 9) + digits(rng, between(rng, 0, 24)));
    // Decimals with every split of up to 30 digits around the point.
    for (int i = 0; i < 30000; ++i) {
        const int whole = between(rng, 0, 18), fraction = between(rng, 0, 25);
        std::string s = digits(rng, whole) + "." + digits(rng, fraction);
        out.push_back(s);
    }
    // Exponents, some beyond the range of double, some with leading zeros.
    for (int i = 0; i < 10000; ++i) {
        std::string s = digits(rng, between(rng, 1, 20));
        if (rng() % 2) s.insert(static_cast<size_t>(between(rng, 0, static_cast<int>(s.size()))), ".");
        if (s == ".") s = "1.";
        s += rng() % 2 ? "e" : "E";
        s += std::to_string(rng() % (rng() % 3 == 0 ? 1000 : 40));
        out.push_back(s);
    }
    // Halfway between two floats, exactly and just off: double rounding
    // decides these, and it must be strtod's then float's.
    for (int i = 0; i < 10000; ++i) {
        float f;
        do {
            const uint32_t bits = static_cast<uint32_t>(rng()) & 0x7fffffff;
            std::memcpy(&f, &bits, 4);
        } while (!std::isfinite(f) || f == 0 || std::isinf(std::nextafter(f, INFINITY)));
        const double mid = (static_cast<double>(f) + std::nextafter(f, INFINITY)) / 2;  // exact
        char buf[256];
        std::snprintf(buf, sizeof buf, "%.150f", mid);
        std::string exact = buf;
        while (exact.back() == '0') exact.pop_back();
        out.push_back(exact);
        // Cut after a few significant digits, then nudged up.
        std::snprintf(buf, sizeof buf, "%.*e", between(rng, 6, 20), mid);
        std::string cut = buf;
        const size_t e = cut.find('e');
        out.push_back(cut.substr(0, e));  // the mantissa alone
        std::snprintf(buf, sizeof buf, "%.17g", mid);
        std::string g = buf;
        if (g.find_first_of("+-") == std::string::npos) out.push_back(g);
    }
    // Short numbers followed by bytes that belong to the run.
    const char* tails[] = {" ", "A", ".", "..5", "e", "E", "ez", "e 5", "abc", "\x82\xa0"};
    for (int i = 0; i < 5000; ++i) {
        std::string s = digits(rng, between(rng, 1, 16));
        if (rng() % 2) s.insert(static_cast<size_t>(between(rng, 0, static_cast<int>(s.size()))), ".");
        out.push_back(s + tails[rng() % (sizeof tails / sizeof *tails)]);
    }
    return out;
}

class FormulaNumbers : public formula_test {};

TEST_F(FormulaNumbers, ANumberIsStrtodOfItsRunRoundedToFloat) {
    std::vector<std::string> texts = {
        // Fast-path edges: 15 and 16 digits, 2^53 and one past it, fractions
        // of 15 and 16 digits, the largest float and beyond it.
        "999999999999999", "9999999999999999", "9007199254740992", "9007199254740993", "0.123456789012345",
        "0.1234567890123456", "123456789.012345", "16777217", "16777216.5", "340282346638528859811704183484516925440",
        "3.4028235e38", "3.40282357e38", "1e39", "1e309", "0.",
        ".", ".5", "0000000000000000000000000000001", "0.0000000000000000000000000000001", "1e", "1e0", "1.5e3",
        "2.3.4", "1 2", "3A", "0.1", "0.2", "0.3", "1.1", "2.675"};
    // Around the smallest float (1.4e-45) and half of it (7.006e-46); a run
    // has no sign, so these are written out.
    for (const char* tail : {"1", "14", "7", "70064923216240861", "70064923216240862", "71", "21"})
        texts.push_back("0." + std::string(45, '0') + tail);
    const std::vector<std::string> generated = generated_numbers();
    texts.insert(texts.end(), generated.begin(), generated.end());

    int wrong = 0;
    for (const std::string& text : texts) {
        const float expected = static_cast<float>(std::strtod(text.c_str(), nullptr));
        const evaluation e = run(text);
        if (!same_float(e.value, expected) || !e.ok || !e.lines.empty()) {
            ADD_FAILURE() << "\"" << text << "\": " << e.value << " (bits " << std::hex << float_bits(e.value)
                          << "), strtod gives " << expected << " (bits " << float_bits(expected) << ")" << std::dec;
            if (++wrong == 20) break;
        }
    }
}

TEST_F(FormulaNumbers, ANumberEndsAtADelimiterAndTheFormulaGoesOn) {
    // The fast path must stop where the general reading stops.
    const struct {
        const char* text;
        float value;
    } cases[] = {
        {"12+3", 15},     {"12-3", 9},       {"12*3", 36},        {"12/3", 4},         {"12^2", 144},
        {"(12)", 12},     {"2(3)", 3},       {"1.5e3+1", 1501},   {"1.5e-3", -1.5f},   {"0x10+1", 1},
        {"7 8+1", 8},     {"3A*2", 6},       {"2.5*2", 5},        {".5+.25", 0.75f},   {"1.+1", 2},
        {"123456789012345+0", 123456789012345.0f},                {"1234567890123456+0", 1234567890123456.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(same_float(run(c.text).value, c.value)) << run(c.text).value;
    }
}

} // namespace
} // namespace tendrel::test

namespace tendrel::test {
namespace {

// A float from any bit pattern that is a number: subnormals, zeros of both
// signs, values whose products overflow or underflow float.
float any_float(std::mt19937_64& rng) {
    for (;;) {
        const uint32_t bits = static_cast<uint32_t>(rng());
        float f;
        std::memcpy(&f, &bits, 4);
        if (!std::isnan(f)) return f;
    }
}

// Plain values now and then, so that products of 1 and exact sums come up.
float some_float(std::mt19937_64& rng) {
    static const float plain[] = {1, -1, 0, -0.0f, 2, 0.5f, 3, 1e-30f, 3e38f};
    return rng() % 4 == 0 ? plain[rng() % (sizeof plain / sizeof *plain)] : any_float(rng);
}

double d(float f) { return static_cast<double>(f); }
float f(double v) { return static_cast<float>(v); }

TEST_F(FormulaNumbers, FoldsAreDoubleArithmeticRoundedOnceToFloat) {
    // Each fold carried in double and rounded when stored: a product of two
    // floats is exact in double, a quotient is rounded to double first, a
    // term is added to the sum in double and the sum rounded once.
    const struct {
        const char* text;
        float (*expected)(float a, float b, float c);
    } cases[] = {
        {"A*B", [](float a, float b, float) { return f(0.0 + d(a) * d(b)); }},
        {"A/B", [](float a, float b, float) { return f(0.0 + d(a) / d(b)); }},
        {"A+B", [](float a, float b, float) { return f(d(f(0.0 + d(a))) + d(b)); }},
        {"A-B", [](float a, float b, float) { return f(d(f(0.0 + d(a))) - d(b)); }},
        {"C+A*B", [](float a, float b, float c) { return f(d(f(0.0 + d(c))) + d(a) * d(b)); }},
        {"C-A/B", [](float a, float b, float c) { return f(d(f(0.0 + d(c))) - d(a) / d(b)); }},
        {"A*B*C", [](float a, float b, float c) { return f(0.0 + d(f(d(a) * d(b))) * d(c)); }},
        {"A/B*C", [](float a, float b, float c) { return f(0.0 + d(f(d(a) / d(b))) * d(c)); }},
        {"A*B/C", [](float a, float b, float c) { return f(0.0 + d(f(d(a) * d(b))) / d(c)); }},
        {"C-A+B", [](float a, float b, float c) { return f(d(f(d(f(0.0 + d(c))) - d(a))) + d(b)); }},
        {"A^2+C", [](float a, float, float c) { return f(d(f(0.0 + d(f(d(a) * d(a))))) + d(c)); }},
        {"(A*B)+C", [](float a, float b, float c) { return f(d(f(0.0 + d(f(0.0 + d(a) * d(b))))) + d(c)); }},
    };
    sim_shape* slots[3] = {&set_parent(0, 0), &set_parent(1, 0), &set_parent(2, 0)};
    auto joint = [&](int slot) -> float& { return slots[slot]->joint->value; };
    std::mt19937_64 rng(1215);
    int wrong = 0;
    for (int i = 0; i < 4000 && wrong < 20; ++i) {
        const float a = some_float(rng), b = some_float(rng), c = some_float(rng);
        joint(0) = a;
        joint(1) = b;
        joint(2) = c;
        for (const auto& k : cases) {
            // A zero or NaN divisor is the division failure, tested elsewhere.
            const bool divides = std::strchr(k.text, '/') != nullptr;
            const float divisor = std::strstr(k.text, "/C") ? c : b;
            const float middle = f(d(a) * d(b));
            if (divides && (divisor == 0 || (std::strstr(k.text, "A*B/") && std::isnan(middle)))) continue;
            const float expected = k.expected(a, b, c);
            const evaluation e = run(k.text);
            if (!same_float(e.value, expected) || !e.ok) {
                ADD_FAILURE() << k.text << " with A = " << a << " (bits " << std::hex << float_bits(a) << "), B = "
                              << b << " (" << float_bits(b) << "), C = " << c << " (" << float_bits(c)
                              << "): " << e.value << " (" << float_bits(e.value) << "), expected " << expected
                              << " (" << float_bits(expected) << ")" << std::dec;
                ++wrong;
            }
        }
    }
}

} // namespace
} // namespace tendrel::test
