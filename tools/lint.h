#pragma once
// The formula checker of `tendrel eval` and `tendrel run`: the evaluator
// never rejects a text, so a typo gives another number silently ("2(3)" is
// 3, "A^-1" is A-1). The checker watches the evaluator's own scan
// (read_formula) and says where the reading differs from what the text
// seems to say; it keeps no rules of the language of its own.
#include <string>
#include <vector>

namespace tendrel::cli {

// text: the formula as the plug-in sees it (code page 932). given_slots:
// bit i set when slot i (A..E) has a parent. Each warning starts with
// "column N: ", N counted in the characters the user typed, and quotes the
// text in UTF-8.
std::vector<std::string> lint_formula(const std::string& text, unsigned given_slots = 0x1f);

} // namespace tendrel::cli
