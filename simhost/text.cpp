// Code page 932 conversions and byte helpers for building stream contents.
#include <cstring>
#include <stdexcept>
#include <utility>

#include "simhost/hex.h"
#include "simhost/sim.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <iconv.h>
#endif

namespace tendrel::sim {

namespace {

#if defined(_WIN32)
// Converts texts between code page 932 and UTF-8, and turns integers and hex text into stream
// bytes and back. Windows converts by way of UTF-16 with its own functions; elsewhere iconv does
// it, with a visible mark for each byte it cannot use. Hex text is read by read_hex(), which
// reports errors in its result, and parse_hex() turns those into exceptions.
std::string convert(const std::string& in, UINT from, UINT to) {
    if (in.empty()) return {};
    // The first call of each pair measures and the second fills. Lengths are passed explicitly, so
    // a zero byte inside the text does not end it.
    int wide = MultiByteToWideChar(from, 0, in.data(), int(in.size()), nullptr, 0);
    std::wstring w(size_t(wide), L'\0');
    MultiByteToWideChar(from, 0, in.data(), int(in.size()), w.data(), wide);
    int n = WideCharToMultiByte(to, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(to, 0, w.data(), wide, out.data(), n, nullptr, nullptr);
    return out;
}
#else
// Bytes that do not convert become `bad` so that a broken text still shows.
std::string convert(const std::string& in, const char* from, const char* to, const char* bad) {
    if (in.empty()) return {};
    // Pure ASCII is the same in both.
    bool ascii = true;
    for (unsigned char c : in) ascii = ascii && c < 0x80;
    if (ascii) return in;
    // iconv_open takes the target first, the reverse of this function's order.
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) throw std::runtime_error(std::string("no conversion from ") + from + " to " + to);
    std::string out;
    char buf[256];
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        // Taken before the error is looked at, because iconv may have converted a good part before
        // it stopped.
        out.append(buf, size_t(dst - buf));
        if (r == size_t(-1)) {
            // The buffer is full but src and left have advanced, so the next round goes on from
            // there; a 400-byte result takes two rounds.
            if (errno == E2BIG) continue;
            // EILSEQ or a truncated sequence at the end: skip one byte.
            out += bad;
            ++src;
            --left;
        }
    }
    iconv_close(cd);
    return out;
}
#endif

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Not 0, which is a digit's value.
    return -1;
}

void push_int(std::vector<uint8_t>& out, int32_t v) {
    // Shifting the unsigned value gives the low byte first on every machine: 258 becomes 02 01 00
    // 00, and -1 becomes four FF bytes.
    uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(u >> (8 * i)));
}

} // namespace

#if defined(_WIN32)
std::string to_utf8(const std::string& cp932) { return convert(cp932, 932, CP_UTF8); }
std::string to_cp932(const std::string& utf8) { return convert(utf8, CP_UTF8, 932); }
#else
std::string to_utf8(const std::string& cp932) { return convert(cp932, "CP932", "UTF-8", "\xEF\xBF\xBD"); }
std::string to_cp932(const std::string& utf8) { return convert(utf8, "UTF-8", "CP932", "?"); }
#endif

std::vector<uint8_t> ints_bytes(std::initializer_list<int32_t> values) {
    std::vector<uint8_t> out;
    for (int32_t v : values) push_int(out, v);
    return out;
}

hex_reading read_hex(const std::string& text) {
    hex_reading r;
    // The first digit of a pair waiting for its second, or -1. Blanks do not reset it, so "4 1"
    // reads as the one byte 41.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        int v = hex_digit(c);
        if (v < 0) {
            r.bad_digit = c;
            // Stops at the first bad character, keeping the bytes read so far and leaving the
            // odd-digit check undone.
            return r;
        }
        if (high < 0) {
            high = v;
        } else {
            r.bytes.push_back(uint8_t(high * 16 + v));
            high = -1;
        }
    }
    r.odd = high >= 0;
    return r;
}

std::vector<uint8_t> parse_hex(const std::string& text) {
    hex_reading r = read_hex(text);
    if (r.bad_digit) throw std::invalid_argument("not a hex digit in \"" + text + "\"");
    if (r.odd) throw std::invalid_argument("odd number of hex digits in \"" + text + "\"");
    // A member of a local is not moved on return by itself; without std::move the bytes would be
    // copied.
    return std::move(r.bytes);
}

// Gives the form "0A FF", which parse_hex() reads back to the same bytes; no bytes give an empty
// text.
std::string to_hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

} // namespace tendrel::sim
