#include "tools/lint.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "simhost/sim.h"

namespace tendrel::cli {

namespace {

// In the order the evaluator tries them: a longer name before its prefix.
const char* const names[] = {"abs",  "acosh", "acos", "asinh", "asin", "atanh", "atan", "cosh", "cos",  "exp",
                             "log10", "log",  "pi",   "rand",  "round", "rate", "sinh", "sin",  "sqrt", "tanh",
                             "tan"};

bool delimiter(char c) { return std::strchr("+-*/()^", c) != nullptr && c != '\0'; }
bool letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool blank(char c) { return c == ' ' || c == '\t'; }

// The bytes as the user wrote them, back in UTF-8 where they form whole
// characters.
std::string shown(const std::string& cp932) {
    // A character cut in two (its second byte has a meaning of its own)
    // has no UTF-8 form: its bytes are shown instead.
    try {
        std::string utf8 = sim::to_utf8(cp932);
        if (utf8.find("\xEF\xBF\xBD") == std::string::npos && sim::to_cp932(utf8) == cp932) return utf8;
    } catch (const std::exception&) {
    }
    std::string out;
    for (unsigned char c : cp932) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
        }
    }
    return out;
}

std::string column(size_t at) { return "column " + std::to_string(at + 1) + ": "; }

} // namespace

std::vector<std::string> lint_formula(const std::string& text) {
    if (text.find_first_not_of(" \t") == std::string::npos) return {"the formula is empty; its value is 1"};
    std::vector<std::pair<size_t, std::string>> found;
    auto add = [&](size_t at, const std::string& what) { found.emplace_back(at, column(at) + what); };
    const size_t n = text.size();
    std::vector<bool> skipped(n, false);
    char last_operator = '(';  // nothing taken yet
    for (size_t i = 0; i < n;) {
        const char c = text[i];
        if (c == '*' || c == '/' || c == '^') {
            if (last_operator == '*' || last_operator == '/' || last_operator == '^')
                add(i, std::string("\"") + c + "\" follows \"" + last_operator +
                              "\" with no operand between them; it only changes how the next operand is used" +
                              (c == '*' && last_operator == '*' ? " (the power is \"^\")" : ""));
            last_operator = c;
            ++i;
            continue;
        }
        if (c == '+' || c == '-' || c == '(' || c == ')') {
            last_operator = c == ')' ? '\0' : c;
            ++i;
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            size_t end = i;
            while (end < n && !delimiter(text[end])) ++end;
            // What atof reads: digits, one ".", digits, an exponent with digits.
            size_t j = i;
            while (j < end && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            if (j < end && text[j] == '.') {
                ++j;
                while (j < end && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            }
            if (j + 1 < end && (text[j] == 'e' || text[j] == 'E') && std::isdigit(static_cast<unsigned char>(text[j + 1]))) {
                j += 2;
                while (j < end && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            }
            size_t rest = j;
            while (rest < end && blank(text[rest])) ++rest;
            if (rest < end) {
                size_t last = end;
                while (last > rest && blank(text[last - 1])) --last;
                add(rest, "\"" + shown(text.substr(rest, last - rest)) + "\" after the number " +
                              shown(text.substr(i, j - i)) + " is part of it and ignored");
            }
            last_operator = '\0';
            i = end;
            continue;
        }
        if (c >= 'A' && c <= 'E') {
            size_t j = i + 1;
            if (j < n && (text[j] == 'x' || text[j] == 'y' || text[j] == 'z')) {
                ++j;
                if (j < n && (text[j] == 'g' || text[j] == 'l')) ++j;
            }
            last_operator = '\0';
            i = j;
            continue;
        }
        if (c == 'T') {
            last_operator = '\0';
            ++i;
            continue;
        }
        if (c == 'X' || c == 'x' || c == 'Y' || c == 'y' || c == 'Z' || c == 'z') {
            i += (i + 1 < n && (text[i + 1] == 'g' || text[i + 1] == 'l')) ? 2 : 1;
            last_operator = '\0';
            continue;
        }
        if (std::strchr("acelprst", c) && c != '\0') {
            bool matched = false;
            for (const char* name : names) {
                const size_t len = std::strlen(name);
                if (text.compare(i, len, name) == 0) {
                    i += len;
                    matched = true;
                    if (std::strcmp(name, "pi") == 0 || std::strcmp(name, "rate") == 0) last_operator = '\0';
                    break;
                }
            }
            if (matched) continue;
        }
        if (!blank(c)) skipped[i] = true;
        ++i;
    }

    // Words with a skipped letter are names the evaluator does not know;
    // other skipped bytes are reported as runs.
    for (size_t i = 0; i < n;) {
        if (letter(text[i]) && (i == 0 || !letter(text[i - 1]))) {
            size_t end = i;
            bool unknown = false;
            while (end < n && (letter(text[end]) || std::isdigit(static_cast<unsigned char>(text[end])))) {
                unknown = unknown || skipped[end];
                ++end;
            }
            if (unknown) {
                std::string word = text.substr(i, end - i);
                std::string lower = word;
                for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                std::string hint;
                for (const char* name : names)
                    if (lower == name && word != name) hint = " (names are case-sensitive: " + std::string(name) + ")";
                if (hint.empty() && (lower == "min" || lower == "max" || lower == "pow" || lower == "mod" ||
                                     lower == "floor" || lower == "ceil" || lower == "if"))
                    hint = " (docs/formulas.md lists the functions)";
                add(i, "unknown name \"" + word + "\": its unknown letters are skipped" + hint);
                for (size_t k = i; k < end; ++k) skipped[k] = false;
            }
            i = end;
            continue;
        }
        if (!skipped[i]) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < n && skipped[end] && !letter(text[end])) ++end;
        if (end == i) end = i + 1;
        add(i, "\"" + shown(text.substr(i, end - i)) + "\" skipped");
        i = end;
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

} // namespace tendrel::cli
