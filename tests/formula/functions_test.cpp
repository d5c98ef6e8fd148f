/*
 * Checks apply_function and function_failure_message directly, without going through the formula
 * scanner. apply_function reports failure by throwing the function's own enumerator, so the table
 * tests call it through failure_of, which turns the throw into an optional. One table lists
 * arguments that must yield a value and another lists arguments that must throw, and between them
 * they fix where a range or domain error starts. The errno and rand tests work on state that the C
 * library shares across calls, so the order of their statements matters.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "formula/functions.h"

namespace tendrel {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

// Plain == would reject NaN against NaN and accept -0 for 0. The tables need both told apart:
// asin(NaN) must stay NaN and sqrt(-0) must keep its sign.
bool same_float(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

// The function failure carried out of apply_function, if any.
std::optional<functions> failure_of(functions id, float x, float* result = nullptr) {
    // Only a thrown functions value counts as a failure; another exception type passes through and
    // fails the test. On a throw, *result keeps what the caller put there.
    try {
        const float r = apply_function(id, x);
        if (result) *result = r;
        return std::nullopt;
    } catch (functions f) {
        return f;
    }
}

struct value_case {
    functions id;
    float x;
    float expected;
};

TEST(FormulaFunctions, values) {
    using f = functions;
    // Library results are taken in double and then narrowed, so exceeding float alone gives inf
    // and not a failure. The round rows pin truncation toward zero (2.7 gives 2, -2.7 gives -2),
    // saturation at the int limits and 0 for NaN. Ids that name no function return x unchanged, as
    // none does.
    const value_case cases[] = {
        {f::none, -2.5f, -2.5f},
        {f::none, nan, nan},
        {f::abs, -2.5f, 2.5f},
        {f::abs, -inf, inf},
        {f::asin, 1, static_cast<float>(std::asin(1.0))},
        {f::asin, nan, nan},  // no error reported for NaN: it flows on
        {f::acos, -1, static_cast<float>(std::acos(-1.0))},
        {f::atan, 1, static_cast<float>(std::atan(1.0))},
        {f::atan, inf, static_cast<float>(std::atan(1.0) * 2)},
        {f::asinh, 1, static_cast<float>(std::asinh(1.0))},
        {f::asinh, -1e30f, static_cast<float>(std::asinh(-1e30))},
        {f::acosh, 1, 0},
        {f::acosh, 10, static_cast<float>(std::acosh(10.0))},
        {f::atanh, 0.5f, static_cast<float>(std::atanh(0.5))},
        {f::atanh, -0.5f, static_cast<float>(std::atanh(-0.5))},
        {f::cos, 0, 1},
        {f::cosh, 100, inf},  // fits in double, not in float: no failure
        {f::cosh, -1, static_cast<float>(std::cosh(-1.0))},
        {f::exp, 100, inf},
        {f::exp, 1, static_cast<float>(std::exp(1.0))},
        // Underflows are values, though the library reports them as a range error.
        {f::exp, -1000, 0},
        {f::exp, -740, 0},      // subnormal in double
        {f::exp, -100, static_cast<float>(std::exp(-100.0))},  // subnormal in float only
        {f::exp, -inf, 0},
        {f::sinh, -1e-30f, -1e-30f},
        {f::tanh, 1e-30f, 1e-30f},
        {f::log, 0, -inf},
        {f::log, -0.0f, -inf},
        {f::log, 1, 0},
        {f::log10, 0, -inf},
        {f::log10, 1000, 3},
        {f::round, 2.7f, 2},
        {f::round, -2.7f, -2},
        {f::round, 0.5f, 0},
        {f::round, -2147483648.0f, -2147483648.0f},
        {f::round, 3e9f, 2147483647.0f},     // saturates (as a float: 2^31)
        {f::round, -3e9f, -2147483648.0f},
        {f::round, inf, 2147483647.0f},
        {f::round, nan, 0},
        {f::sin, 0, 0},
        {f::sinh, 1, static_cast<float>(std::sinh(1.0))},
        {f::sinh, 100, inf},
        {f::sqrt, 0, 0},
        {f::sqrt, -0.0f, -0.0f},
        {f::sqrt, 2.25f, 1.5f},
        {f::sqrt, inf, inf},
        {f::tan, 0, 0},
        {f::tanh, 1000, 1},
        {static_cast<functions>(20), 4, 4},
        {static_cast<functions>(-1), 4, 4},
    };
    for (const value_case& c : cases) {
        SCOPED_TRACE("id " + std::to_string(static_cast<int>(c.id)) + " x " + std::to_string(c.x));
        float r = 0;
        const auto failure = failure_of(c.id, c.x, &r);
        // Must stop here: after a failure r is still 0, which would pass for the rows that expect
        // 0.
        ASSERT_FALSE(failure.has_value());
        EXPECT_TRUE(same_float(r, c.expected)) << "got " << r << ", expected " << c.expected;
    }
}

TEST(FormulaFunctions, FailuresCarryTheFunctionId) {
    using f = functions;
    // The counterpart of the values table. cosh(100) is inf there, while cosh(1000) overflows
    // double and throws. NaN flows through asin but fails in acosh, atanh, log, log10 and sqrt,
    // and atanh(1) fails although log(0) yields -inf.
    const struct {
        functions id;
        float x;
    } cases[] = {
        {f::asin, 2},     {f::asin, -1.0001f}, {f::acos, -2},  {f::acos, inf},   {f::acosh, 0.5f},
        {f::acosh, -inf}, {f::acosh, nan},     {f::atanh, 1},  {f::atanh, -1},   {f::atanh, 2},
        {f::atanh, nan},  {f::cosh, 1000},     {f::cosh, -1000}, {f::exp, 1000}, {f::log, -1},
        {f::log, nan},    {f::log, -inf},      {f::log10, -1e-30f}, {f::log10, nan}, {f::sinh, 1000},
        {f::sinh, -1000}, {f::sqrt, -4},       {f::sqrt, nan}, {f::sqrt, -inf},  {f::tan, inf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("id " + std::to_string(static_cast<int>(c.id)) + " x " + std::to_string(c.x));
        const auto failure = failure_of(c.id, c.x);
        // Guards the dereference below, since reading an empty optional is undefined.
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(*failure, c.id);
    }
}

// Library functions do not reset errno on success, so a leftover ERANGE or EDOM must not be taken
// for an error of the current call. Both arguments are well inside their domains.
TEST(FormulaFunctions, ErrnoLeftByEarlierCodeDoesNotFailAFunction) {
    errno = ERANGE;
    EXPECT_FALSE(failure_of(functions::exp, 1).has_value());
    errno = EDOM;
    EXPECT_FALSE(failure_of(functions::asin, 0.5f).has_value());
}

TEST(FormulaFunctions, FailureMessages) {
    using f = functions;
    // acosh and atanh can fail, yet they share the unidentified line with none, sin and unknown
    // ids.
    const struct {
        functions id;
        const char* line;
    } cases[] = {
        {f::asin, "\"asin()\" returned invalid value."},   {f::acos, "\"acos()\" returned invalid value."},
        {f::cosh, "\"cosh()\" returned invalid value."},   {f::exp, "\"exp()\" returned invalid value."},
        {f::log, "\"log()\" returned invalid value."},     {f::log10, "\"log10()\" returned invalid value."},
        {f::sinh, "\"sinh()\" returned invalid value."},   {f::sqrt, "\"sqrt()\" returned invalid value."},
        {f::tan, "\"tan()\" returned invalid value."},     {f::tanh, "\"tanh()\" returned invalid value."},
        {f::acosh, "Unidentified error occurred in calculation of Tendrel."},
        {f::atanh, "Unidentified error occurred in calculation of Tendrel."},
        {f::none, "Unidentified error occurred in calculation of Tendrel."},
        {f::sin, "Unidentified error occurred in calculation of Tendrel."},
        {static_cast<functions>(99), "Unidentified error occurred in calculation of Tendrel."},
    };
    for (const auto& c : cases) EXPECT_STREQ(function_failure_message(c.id), c.line) << static_cast<int>(c.id);
}

TEST(FormulaFunctions, RandFollowsTheSeededLibraryGenerator) {
    // The recipe: srand(trunc(x * 100)), one rand(), the fraction of 10 sin r.
    for (float x : {0.0f, 0.004f, 0.5f, 1.0f, -0.01f, -3.25f, 1234.5f, 3e7f}) {
        SCOPED_TRACE(x);
        // The product is formed in double and goes through long long because converting a negative
        // double straight to unsigned is undefined. For -3.25 the seed is -325 wrapped to
        // unsigned; -0.01f lies just above -0.01, so its hundredfold truncates to 0.
        std::srand(static_cast<unsigned>(static_cast<long long>(static_cast<double>(x) * 100.0)));
        const double s = std::sin(static_cast<double>(std::rand())) * 10.0;
        EXPECT_TRUE(same_float(apply_function(functions::rand, x), static_cast<float>(s - std::trunc(s))));
    }
    // The hundredfolds 0.4 and 0.9 both truncate to seed 0.
    EXPECT_TRUE(same_float(apply_function(functions::rand, 0.004f), apply_function(functions::rand, 0.009f)));
}

TEST(FormulaFunctions, RandStaysStrictlyInsideMinusOneToOne) {
    // Covers -7400 to 7400 in steps of 0.37, so neighbouring hundredfolds lie about 37 apart.
    for (int i = -20000; i <= 20000; ++i) {
        const float x = static_cast<float>(i) * 0.37f;
        const float r = apply_function(functions::rand, x);
        ASSERT_GT(r, -1.0f) << x;
        ASSERT_LT(r, 1.0f) << x;
    }
    // The hundredfold of these does not fit in long long, so the recipe cannot be repeated here
    // and only the bounds are checked. A NaN result would fail both comparisons.
    for (float x : {inf, -inf, nan, 1e30f, -1e30f}) {
        const float r = apply_function(functions::rand, x);
        EXPECT_GT(r, -1.0f) << x;
        EXPECT_LT(r, 1.0f) << x;
    }
    // With glibc's generator these seeds give a fraction within half a float
    // step of -1 or 1 (-0.9999999906, 0.9999999796, ...), which rounds to ±1
    // in float; the result is the float next to it.
    for (float x : {125.47f, 355.79f, 485.16f, 815.9f}) {
        const float r = apply_function(functions::rand, x);
        EXPECT_GT(r, -1.0f) << x;
        EXPECT_LT(r, 1.0f) << x;
        std::srand(static_cast<unsigned>(static_cast<long long>(static_cast<double>(x) * 100.0)));
        const double s = std::sin(static_cast<double>(std::rand())) * 10.0;
        // Another library's generator gives other fractions for these seeds, so the exact value is
        // required only where the plain recipe does round to 1 or -1. 0.99999994f is 1 - 2^-24,
        // the largest float below 1.
        if (std::fabs(static_cast<float>(s - std::trunc(s))) == 1.0f) {
            EXPECT_EQ(std::fabs(r), 0.99999994f) << x;
        }
    }
}

} // namespace
} // namespace tendrel
