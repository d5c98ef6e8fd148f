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
} // namespace names_detail

// The name at p, whose first byte is `first`, tried in the order of
// function_names (a longer name before a name that begins it). Each test
// reads a byte only after the one before it matched (&& stops at the
// first that differs, so the terminator ends it). A template on the
// first byte, so that a scan that already knows it tests only the rest.
template <char first>
inline name_match match_name_after(const char* p) {
    using names_detail::fn;
    if constexpr (first == 'a') {
        if (p[1] == 'b' && p[2] == 's') return fn(functions::abs, 3);
        if (p[1] == 'c' && p[2] == 'o' && p[3] == 's')
            return p[4] == 'h' ? fn(functions::acosh, 5) : fn(functions::acos, 4);
        if (p[1] == 's' && p[2] == 'i' && p[3] == 'n')
            return p[4] == 'h' ? fn(functions::asinh, 5) : fn(functions::asin, 4);
        if (p[1] == 't' && p[2] == 'a' && p[3] == 'n')
            return p[4] == 'h' ? fn(functions::atanh, 5) : fn(functions::atan, 4);
    } else if constexpr (first == 'c') {
        if (p[1] == 'o' && p[2] == 's') return p[3] == 'h' ? fn(functions::cosh, 4) : fn(functions::cos, 3);
    } else if constexpr (first == 'e') {
        if (p[1] == 'x' && p[2] == 'p') return fn(functions::exp, 3);
    } else if constexpr (first == 'l') {
        if (p[1] == 'o' && p[2] == 'g')
            return (p[3] == '1' && p[4] == '0') ? fn(functions::log10, 5) : fn(functions::log, 3);
    } else if constexpr (first == 'p') {
        if (p[1] == 'i') return {name_match::pi, 2};
    } else if constexpr (first == 'r') {
        if (p[1] == 'a' && p[2] == 'n' && p[3] == 'd') return fn(functions::rand, 4);
        if (p[1] == 'o' && p[2] == 'u' && p[3] == 'n' && p[4] == 'd') return fn(functions::round, 5);
        if (p[1] == 'a' && p[2] == 't' && p[3] == 'e') return {name_match::rate, 4};
    } else if constexpr (first == 's') {
        if (p[1] == 'i' && p[2] == 'n') return p[3] == 'h' ? fn(functions::sinh, 4) : fn(functions::sin, 3);
        if (p[1] == 'q' && p[2] == 'r' && p[3] == 't') return fn(functions::sqrt, 4);
    } else if constexpr (first == 't') {
        if (p[1] == 'a' && p[2] == 'n') return p[3] == 'h' ? fn(functions::tanh, 4) : fn(functions::tan, 3);
    }
    return {};
}

// The name at p, whatever its first byte.
inline name_match match_name(const char* p) {
    switch (p[0]) {
    case 'a': return match_name_after<'a'>(p);
    case 'c': return match_name_after<'c'>(p);
    case 'e': return match_name_after<'e'>(p);
    case 'l': return match_name_after<'l'>(p);
    case 'p': return match_name_after<'p'>(p);
    case 'r': return match_name_after<'r'>(p);
    case 's': return match_name_after<'s'>(p);
    case 't': return match_name_after<'t'>(p);
    default: return {};
    }
}

} // namespace tendrel
