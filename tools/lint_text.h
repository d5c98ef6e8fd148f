#pragma once
// The formula checker's view of the text: code page 932 as the user typed
// it, and the pieces of text its hints are made of.
#include <string>
#include <utility>
#include <vector>

namespace tendrel::cli::lint_text {

bool lead_byte(unsigned char b);
inline bool blank(char c) { return c == ' ' || c == '\t'; }
inline bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool digit(char c) { return c >= '0' && c <= '9'; }
inline bool word_byte(char c) { return ascii_letter(c) || digit(c) || c == '_'; }

// The text in the characters the user typed: code page 932, where a lead
// byte and the byte after it are one character.
struct typed_text {
    const std::string& bytes;
    std::vector<unsigned> column;  // per byte, counted from 1 in characters
    std::vector<bool> trail;       // the second byte of a double-byte character

    explicit typed_text(const std::string& t);
    // The ideographic space: skipped as a blank is.
    bool wide_blank(size_t i) const;
    bool any_blank(size_t i) const { return blank(bytes[i]) || wide_blank(i); }
    // Bytes [a, b), widened to whole characters, in UTF-8.
    std::string quote(size_t a, size_t b) const;
    // The same without the blanks around it.
    std::string trimmed(size_t a, size_t b) const;
};

// The code points of a UTF-8 text, each with its bytes.
std::vector<std::string> characters(const std::string& utf8);
// The ASCII character a character stands for where a user means that one:
// the full-width forms (U+FF01 to U+FF5E), the ideographic space, the
// division and multiplication signs, the minus sign; or 0.
char ascii_of(const std::string& utf8);
// The ASCII text of a run of such characters, or empty.
std::string ascii_form(const std::string& utf8);
// A number's text with its point moved k places (k < 0: to the left), in
// plain notation: "1" and -3 give "0.001".
std::string shift_point(const std::string& mantissa, long k);
// Text that stands as one operand wherever it is put, and any text made one.
bool single_operand(const std::string& s);
std::string wrapped(const std::string& s);
// An operand a number's run swallowed: a parent letter, the time, a
// position, "pi" or "rate".
bool swallowed_operand(const std::string& s);

// A word with a capital first letter that is a name of the language in
// lower case ("Cos", "Exp"): a name mistyped, whatever the scan made of its
// first letter.
bool capitalised_name(const std::string& word);

// The arguments of a call written after a name at `at`: the group's bytes
// [open, close] and its parts at the commas of its own level.
bool call_after(const std::string& text, const std::vector<bool>& trail, size_t at, size_t& open, size_t& close,
                std::vector<std::pair<size_t, size_t>>& arguments);

} // namespace tendrel::cli::lint_text
