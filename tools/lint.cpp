#include "tools/lint.h"

#include <algorithm>
#include <cstdint>

#include "formula/reading.h"
#include "host/ref.h"
#include "simhost/sim.h"

namespace tendrel::cli {

namespace {

using step = reading_step;

// The steps of the evaluator's scan over text, in a scene where every term
// has a value of its own and no divisor is zero: parents with distinct
// values and positions for the given slots, a child away from the origin,
// a time past frame 0.
std::vector<step> read_in_scene(const std::string& text, unsigned given_slots) {
    sim::scene sc;
    sc.now = 7;
    sim::sim_shape& child = sc.add_joint("child", 1);
    for (int axis = 0; axis < 3; ++axis) child.joint->first_point[axis] = child.joint->second_point[axis] = 1.5f + axis;
    shape* parents[5] = {};
    for (int slot = 0; slot < 5; ++slot) {
        if (!(given_slots >> slot & 1)) continue;
        sim::sim_shape& p = sc.add_joint(std::string(1, static_cast<char>('A' + slot)), 2 + slot);
        p.joint->value = 3.25f + slot;
        for (int axis = 0; axis < 3; ++axis)
            p.joint->first_point[axis] = p.joint->second_point[axis] = 5.5f + 2 * slot + axis;
        parents[slot] = &p;
    }
    ref<motion> m(child.motion());
    return read_formula(text.c_str(), sc, parents, child, *m);
}

bool lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool blank(char c) { return c == ' ' || c == '\t'; }
bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool word_byte(char c) { return ascii_letter(c) || (c >= '0' && c <= '9') || c == '_'; }

// The text in the characters the user typed: code page 932, where a lead
// byte and the byte after it are one character.
struct typed_text {
    const std::string& bytes;
    std::vector<unsigned> column;  // per byte, counted from 1 in characters
    std::vector<bool> trail;       // the second byte of a double-byte character

    explicit typed_text(const std::string& t) : bytes(t), column(t.size() + 1), trail(t.size() + 1, false) {
        unsigned c = 0;
        for (size_t i = 0; i < t.size(); ++i) {
            if (trail[i]) {
                column[i] = c;
                continue;
            }
            column[i] = ++c;
            const auto next = i + 1 < t.size() ? static_cast<unsigned char>(t[i + 1]) : 0;
            if (lead_byte(static_cast<unsigned char>(t[i])) && next >= 0x40 && next != 0x7f && next <= 0xfc)
                trail[i + 1] = true;
        }
        column[t.size()] = c + 1;
    }

    // Bytes [a, b), widened to whole characters, in UTF-8.
    std::string quote(size_t a, size_t b) const {
        if (a < bytes.size() && trail[a]) --a;
        if (b < bytes.size() && trail[b]) ++b;
        b = std::min(b, bytes.size());
        const std::string part = bytes.substr(a, b > a ? b - a : 0);
        try {
            std::string utf8 = sim::to_utf8(part);
            if (utf8.find("\xEF\xBF\xBD") == std::string::npos) return utf8;
        } catch (const std::exception&) {
        }
        std::string out;
        for (unsigned char c : part) {
            if (c >= 0x20 && c < 0x7f && c != '\\') {
                out += static_cast<char>(c);
            } else {
                static const char hex[] = "0123456789ABCDEF";
                out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
            }
        }
        return out;
    }
    // The same without the blanks around it.
    std::string trimmed(size_t a, size_t b) const {
        while (a < b && blank(bytes[a])) ++a;
        while (b > a && blank(bytes[b - 1])) --b;
        return quote(a, b);
    }
};

// The ASCII character whose full-width form a character is (U+FF01 to
// U+FF5E, and the ideographic space), or 0.
char ascii_of(const std::string& utf8) {
    if (utf8 == "\xE3\x80\x80") return ' ';
    if (utf8.size() != 3 || static_cast<unsigned char>(utf8[0]) != 0xEF) return 0;
    const unsigned cp = (static_cast<unsigned>(utf8[0] & 0x0F) << 12) | (static_cast<unsigned>(utf8[1] & 0x3F) << 6) |
                        static_cast<unsigned>(utf8[2] & 0x3F);
    return cp >= 0xFF01 && cp <= 0xFF5E ? static_cast<char>(cp - 0xFEE0) : 0;
}

// ": write "..."" when every character of the text has an ASCII form.
std::string ascii_hint(const std::string& utf8) {
    std::string ascii;
    for (size_t i = 0; i + 3 <= utf8.size(); i += 3) {
        const char c = ascii_of(utf8.substr(i, 3));
        if (!c) return "";
        ascii += c;
    }
    return utf8.size() % 3 || ascii.empty() ? "" : ": write \"" + ascii + "\"";
}

// The kinds of warning; each shows at most `per_kind` times.
enum warning_kind {
    skipped_bytes, unknown_word, ignored_by_number, second_byte, replaced_operand, power_sign, combined_signs,
    doubled_operator, missing_operand, stray_close, dropped_function, distant_function, empty_slot, no_operand,
};
constexpr int per_kind = 3;

struct warning {
    size_t at;
    warning_kind kind;
    std::string text;
    size_t about = SIZE_MAX;  // the byte of another operand the warning names
};

struct extent {
    unsigned at = 0, end = 0;
    bool set = false;
};

// What the walk remembers of each open level.
struct level_notes {
    extent last;                 // the operand taken last
    int last_operator = -1;      // step of the last sign or "*" "/" "^"
    bool operand_since = false;  // an operand since then
    int first_sign = -1;         // the first of signs with nothing between them
    int raised_sign = -1;        // a sign read while a "^" waited for its exponent
    unsigned caret = 0;          // the "^" waiting
    extent base;                 // the operand before it
    bool term_minus = false;     // the current term is subtracted
    int sign_in_term = -1;       // a sign after "*" or "/" that replaced the term's "-"
    int factor_before_sign = -1;
    extent name;                 // the pending function's name
    extent after_name;           // the first operand after that name
};

} // namespace

std::vector<std::string> lint_formula(const std::string& bytes, unsigned given_slots) {
    // The plug-in reads up to the first zero byte.
    const std::string text = bytes.substr(0, bytes.find('\0'));
    if (text.find_first_not_of(" \t") == std::string::npos) return {"the formula is empty; its value is 1"};
    const std::vector<step> steps = read_in_scene(text, given_slots);
    const typed_text t(text);
    const size_t n = text.size();
    std::vector<bool> skipped(n + 1, false), ignored(n + 1, false), reported(n + 1, false);
    std::vector<warning> found;
    auto warn = [&](size_t at, warning_kind kind, std::string what, size_t about = SIZE_MAX) {
        found.push_back({at, kind, std::move(what), about});
    };
    auto q = [&](const extent& e) { return t.trimmed(e.at, e.end); };
    auto sign_of = [](const step& s) { return s.minus ? std::string("-") : std::string("+"); };

    std::vector<level_notes> levels(1);
    bool any_operand = false;
    for (size_t i = 0; i < steps.size(); ++i) {
        const step& s = steps[i];
        level_notes& l = levels.back();
        const extent here{s.at, s.end, true};
        switch (s.kind) {
        case step::skipped:
        case step::unknown_name:
            skipped[s.at] = true;
            break;
        case step::number: {
            for (unsigned b = s.digits; b < s.end; ++b) ignored[b] = true;
            size_t a = s.digits, b = s.end;
            while (a < b && blank(text[a])) ++a;
            while (b > a && blank(text[b - 1])) --b;
            // A lead byte whose second byte ended the number: named below.
            const bool cut_character = b == a + 1 && b < n && t.trail[b];
            if (a < b && !cut_character)
                warn(a, ignored_by_number,
                     "\"" + t.quote(a, b) + "\" after the number " + t.quote(s.at, s.digits) +
                         " is part of it and ignored");
            break;
        }
        case step::operand:
            any_operand = true;
            if (s.replaced && l.last.set)
                warn(s.at, replaced_operand,
                     "\"" + q(here) + "\" replaces the operand \"" + q(l.last) +
                         "\" before it (there is no implicit multiplication): write " + q(l.last) + "*" + q(here),
                     l.last.at);
            if (s.raised && l.raised_sign >= 0) {
                const std::string sign = sign_of(steps[l.raised_sign]);
                warn(l.caret, power_sign,
                     "\"^" + sign + q(here) + "\" reads as \"^" + q(here) + "\" then \"" + sign + q(here) +
                         "\": write " + (l.base.set ? q(l.base) : "") + "^(" + sign + q(here) + ")");
            } else if (s.missing && l.base.set) {
                warn(l.caret, power_sign,
                     "\"^\" is followed by \"" + std::string(1, steps[l.last_operator].byte) +
                         "\" with no exponent: \"" + q(here) + "\" becomes the power of 1, not of \"" + q(l.base) + "\"");
            } else if (s.missing) {
                warn(l.caret, power_sign, "\"^\" has no operand before it: it raises 1 to the power " + q(here));
            }
            if (l.sign_in_term >= 0) {
                // A sign after "*" or "/" takes the place of the term's "-".
                const step& sign = steps[l.sign_in_term];
                const step& op = steps[l.factor_before_sign];
                warn(sign.at, combined_signs,
                     "\"" + sign_of(sign) + "\" after \"" + std::string(1, op.byte) +
                         "\" replaces the sign \"-\" of its term (signs do not combine): write " +
                         (l.last.set ? q(l.last) : "") + op.byte + "(" + sign_of(sign) + q(here) + ")",
                     l.last.set ? l.last.at : SIZE_MAX);
                l.sign_in_term = -1;
            }
            if (l.first_sign >= 0 && l.last_operator != l.first_sign && steps[l.last_operator].kind == step::sign) {
                // Signs with nothing between them: the last one wins.
                const step& first = steps[l.first_sign];
                const step& last = steps[l.last_operator];
                {
                    const std::string signs = t.trimmed(first.at, last.at + 1);
                    std::string before = l.last.set && l.last.end <= first.at ? q(l.last) : "";
                    warn(first.at, combined_signs,
                         "\"" + signs + "\" reads as \"" + sign_of(last) +
                             "\": signs do not combine, the last one wins: write " + before + sign_of(first) + "(" +
                             sign_of(last) + q(here) + ")");
                }
            }
            if (l.name.set && !l.after_name.set) l.after_name = here;
            l.last = here;
            l.operand_since = true;
            l.first_sign = l.raised_sign = -1;
            break;
        case step::sign:
            if (s.raised) {
                l.raised_sign = static_cast<int>(i);
                l.first_sign = -1;
            } else if (l.last_operator >= 0 && !l.operand_since && steps[l.last_operator].kind == step::factor) {
                if (l.term_minus && steps[l.last_operator].byte != '^') {
                    l.sign_in_term = static_cast<int>(i);
                    l.factor_before_sign = l.last_operator;
                }
                l.term_minus = s.minus;
            } else if (l.first_sign < 0 || l.operand_since) {
                l.first_sign = static_cast<int>(i);
            }
            if (!s.raised && (s.folded || l.last_operator < 0 || steps[l.last_operator].kind == step::sign))
                l.term_minus = s.minus;
            l.last_operator = static_cast<int>(i);
            l.operand_since = false;
            break;
        case step::factor:
            if (!s.folded && l.last_operator >= 0 && !l.operand_since && steps[l.last_operator].kind == step::factor)
                warn(s.at, doubled_operator,
                     std::string("\"") + s.byte + "\" follows \"" + steps[l.last_operator].byte +
                         "\" with no operand between them; it only changes how the next operand is used" +
                         (s.byte == '*' && steps[l.last_operator].byte == '*' ? " (the power is \"^\")" : ""));
            if (s.byte == '^') {
                l.caret = s.at;
                l.base = s.folded || l.operand_since ? l.last : extent{};
            }
            l.first_sign = -1;
            l.last_operator = static_cast<int>(i);
            l.operand_since = false;
            break;
        case step::opened:
            levels.emplace_back();
            break;
        case step::closed:
            if (levels.size() > 1) levels.pop_back();
            break;
        case step::missing_operand: {
            const bool at_end = s.minus;
            if (s.raised) {
                warn(l.caret, power_sign, "\"^\" has no operand after it: the power is dropped");
                if (!s.missing) break;
            }
            if (l.last_operator >= 0) {
                const step& op = steps[l.last_operator];
                const std::string shown = op.kind == step::sign ? sign_of(op) : std::string(1, op.byte);
                if (at_end)
                    warn(op.at, missing_operand, "\"" + shown + "\" has no operand after it: 1 is read in its place");
                else if (op.kind == step::factor && op.byte != '^')
                    warn(op.at, missing_operand,
                         "\"" + shown + "\" has no operand after it before \")\": the term before it is dropped");
            } else if (at_end && levels.size() == 1 && !any_operand) {
                warn(s.at, no_operand, "nothing in the formula is read as a value: its value is 1");
            }
            break;
        }
        case step::stray_close: {
            const std::string rest = t.trimmed(s.at + 1, n);
            warn(s.at, stray_close,
                 "\")\" has no \"(\" and ends the formula" + (rest.empty() ? "" : ": \"" + rest + "\" is not read") +
                     "; remove it or add a \"(\"");
            break;
        }
        case step::name:
            if (s.function != functions::none) {
                l.name = here;
                l.after_name = {};
            }
            break;
        case step::function_dropped:
            if (l.name.set)
                warn(l.name.at, dropped_function,
                     "\"" + q(l.name) + "\" has no \"(\" after it in its level and is not applied" +
                         (l.after_name.set ? ": write " + q(l.name) + "(" + q(l.after_name) + ")" : ""));
            l.name = {};
            break;
        case step::function_applied:
            if (l.name.set && l.after_name.set && l.after_name.at < s.at)
                warn(l.name.at, distant_function,
                     "\"" + q(l.name) + "\" applies to the group at column " + std::to_string(t.column[s.at]) +
                         ", not to \"" + q(l.after_name) + "\" after it: write " + q(l.name) + "(" +
                         q(l.after_name) + ")");
            l.name = {};
            break;
        case step::parent:
            if (s.empty)
                warn(s.at, empty_slot,
                     std::string("slot ") + static_cast<char>('A' + s.slot) + " has no parent: \"" + q(here) +
                         "\" reads as 0");
            break;
        case step::failed:
            break;
        }
    }

    // Words whose first letter the scan skipped are names it does not know.
    std::vector<extent> words;
    std::vector<int> word_of(n + 1, -1);  // the unknown word a byte is in
    for (size_t i = 0; i < n;) {
        if (!ascii_letter(text[i]) || t.trail[i] || (i > 0 && word_byte(text[i - 1]) && !t.trail[i - 1])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < n && word_byte(text[end]) && !t.trail[end]) ++end;
        if (skipped[i]) {
            for (size_t b = i; b < end; ++b) word_of[b] = static_cast<int>(words.size());
            words.push_back({static_cast<unsigned>(i), static_cast<unsigned>(end), true});
        }
        i = end;
    }
    // What in each of them the scan read after all.
    std::vector<std::string> read_in(words.size());
    for (const step& s : steps) {
        if (!((s.kind == step::name && s.function != functions::none) || s.kind == step::operand) || s.at >= n)
            continue;
        const int w = word_of[s.at];
        if (w < 0 || s.end > words[static_cast<size_t>(w)].end) continue;
        std::string& read = read_in[static_cast<size_t>(w)];
        read += (read.empty() ? "\"" : ", \"") + text.substr(s.at, s.end - s.at) + "\"";
    }
    for (size_t k = 0; k < words.size(); ++k) {
        const std::string word = text.substr(words[k].at, words[k].end - words[k].at);
        std::string hint = " (docs/formulas.md lists the names)";
        std::string lower = word;
        for (char& ch : lower)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        // Read again in lower case only for the warnings shown.
        if (lower != word && k < per_kind) {
            const std::vector<step> as_lower = read_in_scene(lower, given_slots);
            if (!as_lower.empty() && as_lower[0].kind == step::name && as_lower[0].end == lower.size())
                hint = " (names are case-sensitive: " + lower + ")";
        }
        warn(words[k].at, unknown_word,
             "unknown name \"" + word + "\": " +
                 (read_in[k].empty() ? std::string("its letters are skipped")
                                     : read_in[k] + " in it read, the rest skipped") +
                 hint);
        for (size_t b = words[k].at; b < words[k].end; ++b) reported[b] = true;
    }

    // The second byte of a double-byte character that the scan read.
    for (size_t i = 0; i < n; ++i) {
        if (!t.trail[i] || skipped[i] || ignored[i]) continue;
        const std::string c = t.quote(i - 1, i + 1);
        warn(i, second_byte,
             "the second byte of \"" + c + "\" reads as \"" + std::string(1, text[i]) + "\"" + ascii_hint(c));
        reported[i - 1] = reported[i] = true;
    }

    // Runs of other skipped bytes.
    for (size_t i = 0; i < n;) {
        auto skip_here = [&](size_t b) {
            if (reported[b] || !skipped[b]) return false;
            // A lead byte counts with its second byte only.
            return !(b + 1 < n && t.trail[b + 1] && !skipped[b + 1]);
        };
        if (!skip_here(i) || blank(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < n && skip_here(end)) ++end;
        while (end > i && blank(text[end - 1])) --end;
        const std::string shown = t.quote(i, end);
        warn(i, skipped_bytes, "\"" + shown + "\" skipped" + ascii_hint(shown));
        i = end;
    }

    // What a double-byte character or an unknown name says already is not
    // said again.
    auto in_word = [&](size_t b) { return b < n && word_of[b] >= 0; };
    std::vector<warning> kept;
    for (warning& w : found) {
        const bool inside_character =
            w.kind != second_byte && w.at < n &&
            (t.trail[w.at] || (w.kind != skipped_bytes && w.at + 1 < n && t.trail[w.at + 1] && reported[w.at]));
        const bool inside_word =
            w.kind != unknown_word && (in_word(w.at) || (w.about != SIZE_MAX && in_word(w.about)));
        const bool about_character = w.about != SIZE_MAX && w.about < n && t.trail[w.about];
        if (!inside_character && !inside_word && !about_character) kept.push_back(std::move(w));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const warning& a, const warning& b) { return a.at < b.at; });

    std::vector<std::string> out;
    int shown_of[no_operand + 1] = {};
    int held_back = 0;
    for (const warning& w : kept) {
        if (shown_of[w.kind]++ >= per_kind) {
            ++held_back;
            continue;
        }
        out.push_back("column " + std::to_string(t.column[std::min(w.at, n)]) + ": " + w.text);
    }
    if (held_back)
        out.push_back(std::to_string(held_back) + " more warning" + (held_back == 1 ? "" : "s") +
                      " of the kinds above not shown");
    return out;
}

} // namespace tendrel::cli
