#pragma once
// The language, byte by byte: every byte of a formula is of one class, and
// the scan jumps on the class. Comparisons are exact and case-sensitive.
//
//   byte             class       action
//   terminator       end         fold (with or without an operand) and end the
//                                level; an unclosed "(" ends with it
//   + -              plus minus  close the term: fold it into the sum; the
//                                next term is added / subtracted
//   * /              times over  close the factor: fold it into the product;
//                                the next factor multiplies / divides
//   ^                raise       the next operand is the exponent of this one
//   (                open        a nested level; its value, through the
//                                pending function, is the operand
//   )                close       fold if an operand was taken; end the level
//   0-9 .            digit point a number: the run up to the next delimiter
//                                (end to close above), read as a decimal
//   A B C D E        parent      a parent's value, or with x/y/z (and g/l)
//                                its position
//   T                time        the time
//   X Y Z            position    the child's position, in frame g, l or none
//   x y z            axis        the same; after a parent letter, the axis of
//                                the parent's position
//   a c e l p r s t  name_*      a name of `function_names`, "pi" or "rate"
//                                when the next bytes complete one; otherwise
//                                the byte is skipped
//   any other        skip        skipped
//
// A sign is no operator of its own and there is no syntax error: every byte
// is used or skipped.
#include <array>
#include <cstdint>

namespace tendrel {

// Each class with the action that handles it, once: the list makes the enum,
// the scan's table of jumps and its portable switch. The delimiters that end
// a number come first.
#define TENDREL_BYTE_CLASSES(X)                                                                                      \
    X(end, end)                                                                                                      \
    X(plus, plus)                                                                                                    \
    X(minus, minus)                                                                                                  \
    X(times, times)                                                                                                  \
    X(over, over)                                                                                                    \
    X(raise, raise)                                                                                                  \
    X(open, open)                                                                                                    \
    X(close, close)                                                                                                  \
    X(digit, digit)                                                                                                  \
    X(point, number)                                                                                                 \
    X(parent, parent)                                                                                                \
    X(time, time)                                                                                                    \
    X(position, position)                                                                                            \
    X(axis, position)                                                                                                \
    X(name_a, name_a)                                                                                                \
    X(name_c, name_c)                                                                                                \
    X(name_e, name_e)                                                                                                \
    X(name_l, name_l)                                                                                                \
    X(name_p, name_p)                                                                                                \
    X(name_r, name_r)                                                                                                \
    X(name_s, name_s)                                                                                                \
    X(name_t, name_t)                                                                                                \
    X(skip, skip)

// In a namespace of their own: "point", "parent" and "time" name other
// things of the plug-in.
namespace cls {
enum byte_class : uint8_t {
#define TENDREL_CLASS_ENUM(c, action) c,
    TENDREL_BYTE_CLASSES(TENDREL_CLASS_ENUM)
#undef TENDREL_CLASS_ENUM
    count
};
} // namespace cls
using cls::byte_class;

// Internal to each file that reads it: code built position-independent reaches
// it directly, not through a table of addresses.
constexpr std::array<byte_class, 256> byte_classes = [] {
    using namespace cls;
    std::array<byte_class, 256> t{};
    for (auto& c : t) c = skip;
    t['\0'] = end;
    t['+'] = plus, t['-'] = minus, t['*'] = times, t['/'] = over, t['^'] = raise;
    t['('] = open, t[')'] = close;
    for (unsigned char b = '0'; b <= '9'; ++b) t[b] = digit;
    t['.'] = point;
    for (unsigned char b : {'A', 'B', 'C', 'D', 'E'}) t[b] = parent;
    t['T'] = time;
    for (unsigned char b : {'X', 'Y', 'Z'}) t[b] = position;
    for (unsigned char b : {'x', 'y', 'z'}) t[b] = axis;
    // A name's class is its first byte's: the scan then tests only the rest.
    t['a'] = name_a, t['c'] = name_c, t['e'] = name_e, t['l'] = name_l;
    t['p'] = name_p, t['r'] = name_r, t['s'] = name_s, t['t'] = name_t;
    return t;
}();

inline byte_class class_of(char b) { return byte_classes[static_cast<unsigned char>(b)]; }
// The delimiters and the terminator end a number's run.
inline bool ends_number(byte_class c) { return c <= cls::close; }
inline bool is_delimiter(char b) { return ends_number(class_of(b)); }
inline bool is_digit(char b) { return b >= '0' && b <= '9'; }
inline bool starts_name(byte_class c) { return c >= cls::name_a && c <= cls::name_t; }

} // namespace tendrel
