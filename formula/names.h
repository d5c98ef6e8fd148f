#pragma once
// The names of the language: which one, if any, starts at a byte.
#include <cstdint>

#include "formula/functions.h"

namespace tendrel {

struct name_match {
    enum kind_t : uint8_t { none, function, pi, rate } kind = none;
    uint8_t length = 0;  // bytes of the name; 0 when none starts here
    functions id = functions::none;
};

namespace names_detail {
constexpr name_match fn(functions id, uint8_t length) { return {name_match::function, length, id}; }
// Whether text starts with word; stops at the first byte that differs, so
// the terminator ends the comparison and nothing past it is read.
constexpr bool starts(const char* text, const char* word) {
    for (; *word; ++text, ++word)
        if (*text != *word) return false;
    return true;
}
} // namespace names_detail

// The name at p, tried in the order of function_names (a longer name before
// a name that begins it). Each test reads a byte only after the one before
// it matched.
inline name_match match_name(const char* p) {
    using names_detail::fn;
    using names_detail::starts;
    switch (p[0]) {
    case 'a':
        if (starts(p + 1, "bs")) return fn(functions::abs, 3);
        if (starts(p + 1, "cos")) return p[4] == 'h' ? fn(functions::acosh, 5) : fn(functions::acos, 4);
        if (starts(p + 1, "sin")) return p[4] == 'h' ? fn(functions::asinh, 5) : fn(functions::asin, 4);
        if (starts(p + 1, "tan")) return p[4] == 'h' ? fn(functions::atanh, 5) : fn(functions::atan, 4);
        break;
    case 'c':
        if (starts(p + 1, "os")) return p[3] == 'h' ? fn(functions::cosh, 4) : fn(functions::cos, 3);
        break;
    case 'e':
        if (starts(p + 1, "xp")) return fn(functions::exp, 3);
        break;
    case 'l':
        if (starts(p + 1, "og")) return starts(p + 3, "10") ? fn(functions::log10, 5) : fn(functions::log, 3);
        break;
    case 'p':
        if (p[1] == 'i') return {name_match::pi, 2};
        break;
    case 'r':
        if (starts(p + 1, "and")) return fn(functions::rand, 4);
        if (starts(p + 1, "ound")) return fn(functions::round, 5);
        if (starts(p + 1, "ate")) return {name_match::rate, 4};
        break;
    case 's':
        if (starts(p + 1, "in")) return p[3] == 'h' ? fn(functions::sinh, 4) : fn(functions::sin, 3);
        if (starts(p + 1, "qrt")) return fn(functions::sqrt, 4);
        break;
    case 't':
        if (starts(p + 1, "an")) return p[3] == 'h' ? fn(functions::tanh, 4) : fn(functions::tan, 3);
        break;
    default:
        break;
    }
    return {};
}

} // namespace tendrel
