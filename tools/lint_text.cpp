/*
 * Text helpers for pointing at places in a code page 932 formula and for rewriting parts of it.
 * Building a typed_text makes one pass that marks second bytes and numbers characters; its
 * quoting, trimming and wide-blank tests then read those tables by byte offset. The remaining
 * functions keep no state: they split UTF-8, map wide characters to ASCII, move decimal points,
 * classify words and find the arguments of a call.
 */
#include "tools/lint_text.h"

#include <algorithm>
#include <stdexcept>

#include "formula/names.h"
#include "simhost/sim.h"

namespace tendrel::cli::lint_text {

// Bytes 0xA0 to 0xDF are left out because the half-width katakana there are single-byte
// characters.
bool lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Both tables have one entry more than the text, so the end offset is a valid index. Both bytes of
// a pair share a column: 81 40 41 gives columns 1, 1, 2, and 3 for the end.
typed_text::typed_text(const std::string& t) : bytes(t), column(t.size() + 1), trail(t.size() + 1, false) {
    unsigned c = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (trail[i]) {
            column[i] = c;
            continue;
        }
        column[i] = ++c;
        const auto next = i + 1 < t.size() ? static_cast<unsigned char>(t[i + 1]) : 0;
        // A lead byte without a valid second byte, or at the very end, counts as a character of
        // its own.
        if (lead_byte(static_cast<unsigned char>(t[i])) && next >= 0x40 && next != 0x7f && next <= 0xfc)
            trail[i + 1] = true;
    }
    column[t.size()] = c + 1;
}

bool typed_text::wide_blank(size_t i) const {
    // An offset on either half of a pair is accepted.
    if (i < bytes.size() && trail[i]) --i;
    return i + 1 < bytes.size() && bytes[i] == '\x81' && bytes[i + 1] == '\x40';
}

// Widens [a, b) to whole characters first, since half a pair would not convert.
std::string typed_text::quote(size_t a, size_t b) const {
    if (a < bytes.size() && trail[a]) --a;
    if (b < bytes.size() && trail[b]) ++b;
    b = std::min(b, bytes.size());
    const std::string part = bytes.substr(a, b > a ? b - a : 0);
    try {
        std::string utf8 = sim::to_utf8(part);
        // U+FFFD in the result marks bytes that did not convert; these fall through to the escaped
        // form, as an exception does.
        if (utf8.find("\xEF\xBF\xBD") == std::string::npos) return utf8;
    } catch (const std::exception&) {
    }
    std::string out;
    for (unsigned char c : part) {
        // The backslash is escaped too, so a "\x" in the output is always an escape.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
        }
    }
    return out;
}

std::string typed_text::trimmed(size_t a, size_t b) const {
    while (a < b && blank(bytes[a])) ++a;
    while (b > a && blank(bytes[b - 1])) --b;
    return quote(a, b);
}

std::vector<std::string> characters(const std::string& utf8) {
    std::vector<std::string> out;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // The first byte alone gives the length, so the input must be well-formed UTF-8.
        const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        out.push_back(utf8.substr(i, n));
        i += n;
    }
    return out;
}

// Returns 0 when there is no ASCII counterpart.
char ascii_of(const std::string& utf8) {
    if (utf8 == "\xE3\x80\x80") return ' ';
    if (utf8 == "\xC3\xB7") return '/';
    if (utf8 == "\xC3\x97") return '*';
    if (utf8 == "\xE2\x88\x92") return '-';
    if (utf8.size() != 3 || static_cast<unsigned char>(utf8[0]) != 0xEF) return 0;
    const unsigned cp = (static_cast<unsigned>(utf8[0] & 0x0F) << 12) | (static_cast<unsigned>(utf8[1] & 0x3F) << 6) |
                        static_cast<unsigned>(utf8[2] & 0x3F);
    // The full-width forms lie 0xFEE0 above ASCII: U+FF11 gives 0x31, '1'.
    return cp >= 0xFF01 && cp <= 0xFF5E ? static_cast<char>(cp - 0xFEE0) : 0;
}

std::string ascii_form(const std::string& utf8) {
    std::string ascii;
    for (const std::string& c : characters(utf8)) {
        // One plain ASCII character or one without a counterpart empties the whole result, so
        // mixed text is never half converted.
        const char a = c.size() == 1 ? 0 : ascii_of(c);
        if (!a) return "";
        ascii += a;
    }
    return ascii;
}

// Multiplies by 10^k on the digits as text, so nothing is rounded. "1.5" with k = 3 gives "1500";
// "2.5" with k = -3 becomes digits "00025" with the point after the first, hence "0.0025". The
// mantissa must carry no sign or exponent.
std::string shift_point(const std::string& mantissa, long k) {
    std::string digits;
    long point = static_cast<long>(mantissa.size());
    for (size_t i = 0; i < mantissa.size(); ++i) {
        if (mantissa[i] == '.')
            point = static_cast<long>(i);
        else
            digits += mantissa[i];
    }
    point += k;
    // Keeps at least one digit before the point, so ".5" comes out as "0.5".
    for (; point < 1; ++point) digits.insert(digits.begin(), '0');
    while (point > static_cast<long>(digits.size())) digits += '0';
    std::string whole = digits.substr(0, static_cast<size_t>(point));
    std::string fraction = digits.substr(static_cast<size_t>(point));
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    while (whole.size() > 1 && whole[0] == '0') whole.erase(whole.begin());
    return fraction.empty() ? whole : whole + "." + fraction;
}

bool single_operand(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!word_byte(c) && c != '.') return false;
    return true;
}

// Parentheses keep a compound text together when it is put beside another operator.
std::string wrapped(const std::string& s) { return single_operand(s) ? s : "(" + s + ")"; }

// The whole word must fit: "Axg" and "Xg" pass, "Ag" and "Xgl" do not.
bool swallowed_operand(const std::string& s) {
    if (s == "T" || s == "pi" || s == "rate") return true;
    if (s.empty() || s.size() > 3) return false;
    const char c = s[0];
    const bool parent = c >= 'A' && c <= 'E', position = c == 'X' || c == 'Y' || c == 'Z';
    if (!parent && !position) return false;
    if (s.size() == 1) return true;
    const bool axis = parent ? (s[1] == 'x' || s[1] == 'y' || s[1] == 'z') : (s[1] == 'g' || s[1] == 'l');
    return axis && (s.size() == 2 || (parent && (s[2] == 'g' || s[2] == 'l')));
}

// The arguments of a call written after a name: the group's bytes
// [open, close] and its parts at the commas of its own level.
bool capitalised_name(const std::string& word) {
    // Single capitals are excluded; swallowed_operand takes some of those as operands.
    if (word.size() < 2 || word[0] < 'A' || word[0] > 'Z') return false;
    std::string lower = word;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The match must cover the whole word, not just its beginning.
    return match_name(lower.c_str()).length == lower.size();
}

// Pairs are appended to arguments as [from, to) offsets, so the caller passes it empty. For
// "(1,(2,3))" at 0 they are [1, 2) and [3, 8): the inner comma is at depth 2. "()" yields one
// empty pair.
bool call_after(const std::string& text, const std::vector<bool>& trail, size_t at, size_t& open, size_t& close,
                std::vector<std::pair<size_t, size_t>>& arguments) {
    while (at < text.size() && blank(text[at])) ++at;
    if (at >= text.size() || text[at] != '(') return false;
    open = at;
    size_t from = at + 1;
    int depth = 0;
    for (size_t b = at; b < text.size(); ++b) {
        if (trail[b]) continue;
        if (text[b] == '(') ++depth;
        if (text[b] == ')' && --depth == 0) {
            arguments.emplace_back(from, b);
            close = b;
            return true;
        }
        if (text[b] == ',' && depth == 1) {
            arguments.emplace_back(from, b);
            from = b + 1;
        }
    }
    // Without a closing parenthesis, open and some arguments may already be written; use them only
    // after true.
    return false;
}

} // namespace tendrel::cli::lint_text
