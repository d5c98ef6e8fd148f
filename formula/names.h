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
// function_names (a longer name before a name that begins it) and handed
// to found (kind none when no name starts here), whose result it returns.
// Each test reads a byte only after the one before it matched (&& stops at
// the first that differs, so the terminator ends it). A template on the
// first byte, so that a scan that already knows it tests only the rest.
// found is called with a constant at each match, so that the scan's action
// is compiled per name with its id and length known: a returned match came
// back as one value computed without branches.
template <char first, class Found>
inline auto match_name_after(const char* p, Found&& found) {
    using names_detail::fn;
    if constexpr (first == 'a') {
        if (p[1] == 'b' && p[2] == 's') return found(fn(functions::abs, 3));
        if (p[1] == 'c' && p[2] == 'o' && p[3] == 's')
            return p[4] == 'h' ? found(fn(functions::acosh, 5)) : found(fn(functions::acos, 4));
        if (p[1] == 's' && p[2] == 'i' && p[3] == 'n')
            return p[4] == 'h' ? found(fn(functions::asinh, 5)) : found(fn(functions::asin, 4));
        if (p[1] == 't' && p[2] == 'a' && p[3] == 'n')
            return p[4] == 'h' ? found(fn(functions::atanh, 5)) : found(fn(functions::atan, 4));
    } else if constexpr (first == 'c') {
        if (p[1] == 'o' && p[2] == 's')
            return p[3] == 'h' ? found(fn(functions::cosh, 4)) : found(fn(functions::cos, 3));
    } else if constexpr (first == 'e') {
        if (p[1] == 'x' && p[2] == 'p') return found(fn(functions::exp, 3));
    } else if constexpr (first == 'l') {
        if (p[1] == 'o' && p[2] == 'g')
            return (p[3] == '1' && p[4] == '0') ? found(fn(functions::log10, 5)) : found(fn(functions::log, 3));
    } else if constexpr (first == 'p') {
        if (p[1] == 'i') return found(name_match{name_match::pi, 2});
    } else if constexpr (first == 'r') {
        if (p[1] == 'a' && p[2] == 'n' && p[3] == 'd') return found(fn(functions::rand, 4));
        if (p[1] == 'o' && p[2] == 'u' && p[3] == 'n' && p[4] == 'd') return found(fn(functions::round, 5));
        if (p[1] == 'a' && p[2] == 't' && p[3] == 'e') return found(name_match{name_match::rate, 4});
    } else if constexpr (first == 's') {
        if (p[1] == 'i' && p[2] == 'n')
            return p[3] == 'h' ? found(fn(functions::sinh, 4)) : found(fn(functions::sin, 3));
        if (p[1] == 'q' && p[2] == 'r' && p[3] == 't') return found(fn(functions::sqrt, 4));
    } else if constexpr (first == 't') {
        if (p[1] == 'a' && p[2] == 'n')
            return p[3] == 'h' ? found(fn(functions::tanh, 4)) : found(fn(functions::tan, 3));
    }
    return found(name_match{});
}

// The name at p, whatever its first byte.
inline name_match match_name(const char* p) {
    const auto same = [](name_match m) { return m; };
    switch (p[0]) {
    case 'a': return match_name_after<'a'>(p, same);
    case 'c': return match_name_after<'c'>(p, same);
    case 'e': return match_name_after<'e'>(p, same);
    case 'l': return match_name_after<'l'>(p, same);
    case 'p': return match_name_after<'p'>(p, same);
    case 'r': return match_name_after<'r'>(p, same);
    case 's': return match_name_after<'s'>(p, same);
    case 't': return match_name_after<'t'>(p, same);
    default: return {};
    }
}

} // namespace tendrel
