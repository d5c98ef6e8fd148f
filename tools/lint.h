#pragma once
// The formula checker of `tendrel eval` and `tendrel run`: the evaluator
// never rejects a text, so a typo gives another number silently ("2(3)" is
// 3, "A^-1" is A-1). The checker watches the evaluator's own scan
// (read_formula) and says where the value it takes differs from the one a
// reader of ordinary arithmetic expects (standard precedence, "^" to the
// right, signs combining, juxtaposition multiplying, functions with
// parentheses), and where the text is one nobody writes knowingly. It keeps
// no rules of the language of its own.
#include <string>
#include <vector>

namespace tendrel::cli {

struct formula_warning {
    std::string text;   // "column N: ..."
    std::string fixed;  // the whole formula (UTF-8) as its hint writes it; empty without a hint
    // The hint: the formula's UTF-8 bytes [fix_at, fix_end) written as fix.
    size_t fix_at = 0, fix_end = 0;
    std::string fix;
};

// text: the formula as the plug-in sees it (code page 932). given_slots:
// bit i set when slot i (A..E) has a parent. Each warning starts with
// "column N: ", N counted in the characters the user typed, and quotes the
// text in UTF-8.
std::vector<formula_warning> check_formula(const std::string& text, unsigned given_slots = 0x1f);

// The lines of check_formula.
std::vector<std::string> lint_formula(const std::string& text, unsigned given_slots = 0x1f);

// The first character of a formula typed in UTF-8 that code page 932 cannot
// hold ("column N: \"c\"", with the character to write instead where
// there is one), or empty.
std::string unwritable_formula(const std::string& utf8);

} // namespace tendrel::cli
