#include "formula/functions.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace tendrel {

namespace {

// A failure is whatever the library reports through errno, except an
// underflow: a result too small for a normal double (0 or subnormal) is a
// value, though libraries report it with the same ERANGE as an overflow.
// The result tests repeat what glibc reports (domain error for a finite
// argument, overflow of a finite argument) for C libraries that leave errno
// alone.
template <class F>
float checked(functions id, F f, float x, bool domain_error) {
    errno = 0;
    const double r = f(static_cast<double>(x));
    const int reported = errno;
    const bool underflow = reported == ERANGE && std::fabs(r) < DBL_MIN;
    if ((reported != 0 && !underflow) || domain_error || (std::isinf(r) && std::isfinite(x))) throw id;
    return static_cast<float>(r);
}

// Truncation toward zero into int32; out of range saturates, NaN gives 0, so
// no argument reaches an undefined conversion.
int32_t truncate_int32(float x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483648.0f) return INT32_MAX;
    if (x < -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// Low 32 bits of trunc(v) as two's complement, exact for every double;
// infinities and NaN give 0.
uint32_t low_bits(double v) {
    if (!std::isfinite(v)) return 0;
    double m = std::fmod(std::trunc(v), 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return static_cast<uint32_t>(m);
}

float seeded_random(float x) {
    std::srand(low_bits(static_cast<double>(x) * 100.0));
    double s = std::sin(static_cast<double>(std::rand())) * 10.0;
    float f = static_cast<float>(s - std::trunc(s));
    // A fraction just below 1 may round up to 1 in float; the result must stay
    // inside the open interval.
    if (f >= 1.0f) f = 0.99999994f;
    if (f <= -1.0f) f = -0.99999994f;
    return f;
}

} // namespace

float apply_function(functions id, float x) {
    switch (id) {
    case functions::none:
        return x;
    case functions::abs:
        return std::fabs(x);
    case functions::asin:
        return checked(id, [](double v) { return std::asin(v); }, x, std::fabs(x) > 1.0f);
    case functions::acos:
        return checked(id, [](double v) { return std::acos(v); }, x, std::fabs(x) > 1.0f);
    case functions::atan:
        return static_cast<float>(std::atan(static_cast<double>(x)));
    case functions::asinh:
        return static_cast<float>(std::asinh(static_cast<double>(x)));
    case functions::acosh:
        return checked(id, [](double v) { return std::acosh(v); }, x, !(x >= 1.0f));
    case functions::atanh:
        return checked(id, [](double v) { return std::atanh(v); }, x, !(std::fabs(x) < 1.0f));
    case functions::cos:
        return static_cast<float>(std::cos(static_cast<double>(x)));
    case functions::cosh:
        return checked(id, [](double v) { return std::cosh(v); }, x, false);
    case functions::exp:
        return checked(id, [](double v) { return std::exp(v); }, x, false);
    case functions::log:
        if (std::isnan(x) || x < 0) throw id;
        return static_cast<float>(std::log(static_cast<double>(x)));
    case functions::log10:
        if (std::isnan(x) || x < 0) throw id;
        return static_cast<float>(std::log10(static_cast<double>(x)));
    case functions::rand:
        return seeded_random(x);
    case functions::round:
        return static_cast<float>(truncate_int32(x));
    case functions::sin:
        return static_cast<float>(std::sin(static_cast<double>(x)));
    case functions::sinh:
        return checked(id, [](double v) { return std::sinh(v); }, x, false);
    case functions::sqrt:
        if (std::isnan(x) || x < 0) throw id;
        return static_cast<float>(std::sqrt(static_cast<double>(x)));
    case functions::tan:
        return checked(id, [](double v) { return std::tan(v); }, x, std::isinf(x));
    case functions::tanh:
        return checked(id, [](double v) { return std::tanh(v); }, x, false);
    }
    return x;
}

const char* function_failure_message(functions id) {
    switch (id) {
    case functions::asin: return "\"asin()\" returned invalid value.";
    case functions::acos: return "\"acos()\" returned invalid value.";
    case functions::cosh: return "\"cosh()\" returned invalid value.";
    case functions::exp: return "\"exp()\" returned invalid value.";
    case functions::log: return "\"log()\" returned invalid value.";
    case functions::log10: return "\"log10()\" returned invalid value.";
    case functions::sinh: return "\"sinh()\" returned invalid value.";
    case functions::sqrt: return "\"sqrt()\" returned invalid value.";
    case functions::tan: return "\"tan()\" returned invalid value.";
    case functions::tanh: return "\"tanh()\" returned invalid value.";
    default: return "Unidentified error occurred in calculation of Tendrel.";
    }
}

} // namespace tendrel
