#pragma once
#include <cstdint>

namespace tendrel {

// Ids of the formula's functions; also the type thrown as a function failure.
enum class functions : int32_t {
    none = 0,
    abs = 1,
    asin = 2,
    acos = 3,
    atan = 4,
    asinh = 5,
    acosh = 6,
    atanh = 7,
    cos = 8,
    cosh = 9,
    exp = 10,
    log = 11,
    log10 = 12,
    rand = 13,
    round = 14,
    sin = 15,
    sinh = 16,
    sqrt = 17,
    tan = 18,
    tanh = 19,
};

// Applies function id to x. Throws the id (a `functions` value) when the
// function fails. An id outside 0..19 returns x.
float apply_function(functions id, float x);

// The line printed for a failure of id: "\"sqrt()\" returned invalid value."
// and the like, or "Unidentified error occurred in calculation of Tendrel.".
const char* function_failure_message(functions id);

} // namespace tendrel
