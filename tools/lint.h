#pragma once
// What `tendrel eval` warns about in a formula: the evaluator never rejects
// a text, so a typo gives a number silently ("Sin(1)" is 1, "2**3" is 6).
// The scan follows the evaluator's rules without evaluating anything.
#include <string>
#include <vector>

namespace tendrel::cli {

// text: the formula as the plug-in sees it (code page 932). Each warning
// names its column (a byte position from 1) and what was wrong.
std::vector<std::string> lint_formula(const std::string& text);

} // namespace tendrel::cli
