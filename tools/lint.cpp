/*
 * Finds the places where the evaluator reads a formula differently from what a person would
 * expect, and suggests a rewrite where it can. check_formula lets the evaluator's own reader scan
 * the text in a made-up scene and hands the recorded steps to a checker. The checker walks them
 * with one set of notes per open parenthesis, collects warnings and flags bytes as skipped,
 * ignored or reported. Passes over the text then use and extend those flags, so their order
 * matters. Last, repeats are dropped, the rest sorted by position, and each kind cut to a few.
 */
#include "tools/lint.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "formula/reading.h"
#include "host/ref.h"
#include "simhost/sim.h"
#include "tools/lint_text.h"

namespace tendrel::cli {

namespace {

using namespace lint_text;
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
        // Bit 0 is slot A and bit 4 slot E: given_slots of 5 makes parents for A and C, and the
        // other slots stay null.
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

// kind_count must stay last: it sizes the array in which run() counts the warnings of each kind.
enum warning_kind {
    skipped_bytes, unknown_word, ignored_by_number, second_byte, replaced_operand, power_sign, combined_signs,
    doubled_operator, missing_operand, stray_close, dropped_function, distant_function, empty_slot, no_operand,
    chained_power, empty_group, degrees, kind_count
};
// How many warnings of one kind run() shows before it merely counts them. unknown_words uses the
// same limit to save needless scans.
constexpr int per_kind = 3;

// One finding, in byte offsets into the formula; shown() turns them into columns and text.
// SIZE_MAX stands for "none" because 0 is a valid offset.
struct warning {
    size_t at;
    warning_kind kind;
    std::string head;            // what is read
    size_t about = SIZE_MAX;     // the byte of another operand the warning names
    // The hint: bytes [fix_at, fix_end) written as fix; none when fix_at is SIZE_MAX.
    size_t fix_at = SIZE_MAX, fix_end = 0;
    // The tail follows the hint and may stand without one. An empty fix suppresses the hint even
    // when fix_at is set.
    std::string fix, tail;
    bool say_write = true;       // "write X"; else the hint is a note ending in X
    bool quoted = false;         // write "X"
    size_t gap_at = 0, gap_end = 0;  // replaced_operand: the bytes between the two operands
};

// A half-open range of bytes [at, end). `set` tells a real range from the default one, since a
// range may begin at 0.
struct extent {
    unsigned at = 0, end = 0;
    bool set = false;
};

// A hint whose operand may still take exponents: the fix grows with them.
struct growing_fix {
    // An index into `found`, not a pointer: the vector may move its elements when a later warning
    // is added. -1 means no hint is growing.
    int warning = -1;
    // The fix is prefix, then the formula's text from operand_at to the end of the newest operand,
    // then suffix.
    std::string prefix, suffix;
    unsigned operand_at = 0;
    bool awaiting = false;  // the operand is still to come ("A**" before its "2")
};

// What the walk remembers of each open level.
struct level_notes {
    // The notes are updated as the steps come, and the rules at an operand compare it with what
    // they held before. A group's notes start empty, so nothing outside a "(" affects the rules
    // inside it.
    unsigned open_at = 0;           // its "("
    bool any = false;               // an operand or operator read in it
    extent last;                    // the operand taken last, with its exponents
    int last_operator = -1;         // step of the last sign or "*" "/" "^"
    bool operand_since = false;     // an operand since then
    std::vector<int> signs;         // signs since the last operand or operator
    int signs_after = -1;           // the "*" "/" "^" step they follow, or -1
    bool term_minus = false;        // the sign the language gives the current term
    // The term's sign when the last "*", "/" or "^" was met; sign_run needs it because a sign
    // after the operator overwrites term_minus.
    bool minus_before_factor = false;
    unsigned caret = 0;             // the "^" waiting
    extent base;                    // the operand before it
    bool last_raised = false;       // the operand taken last was an exponent
    bool chain = false, chain_warned = false;  // a "^" after an exponent
    // Values of the first power in a chain: for 2^3^2 they are 2 and 3, kept so that 2^(3^2) can
    // be worked out when the last 2 arrives.
    float power_base = 0, power_exponent = 0;
    extent base_of_power, exponent_of_power;
    growing_fix growing;
    extent name, after_name;        // the pending function's name, the first operand after it
    bool bare_parent = false, has_pi = false;  // for the functions of angles
};

bool angle_function(functions f) { return f == functions::sin || f == functions::cos || f == functions::tan; }

// One pass over the steps of the scan, one function per kind of step; then
// the passes over the text for what the scan skipped.
class checker {
public:
    // The flag arrays have one entry more than the text has bytes, so that a step standing at the
    // very end can be used as an index.
    checker(const std::string& text, const std::vector<step>& steps, unsigned given_slots)
        : text(text), steps(steps), t(text), n(text.size()), given_slots(given_slots), skipped(n + 1, false),
          ignored(n + 1, false), reported(n + 1, false), word_of(n + 1, -1), hidden(n + 1, false),
          in_arguments(n + 1, false) {}

    std::vector<formula_warning> run();

private:
    // Both are references: the text and the steps must outlive the checker, as the locals of
    // check_formula do.
    const std::string& text;
    const std::vector<step>& steps;
    const typed_text t;
    // Must stay declared before the arrays below, because members are initialised in this order
    // and the arrays take their size from n.
    const size_t n;
    const unsigned given_slots;
    // skipped: bytes the scan passed over. ignored: the unused tail of a number. reported: bytes a
    // warning already covers, which the later passes leave alone.
    std::vector<bool> skipped, ignored, reported;
    std::vector<int> word_of;   // the unknown word a byte is in
    std::vector<bool> hidden;   // inside the arguments of a name the checker explains
    std::vector<bool> in_arguments;  // inside the arguments of an unknown name
    std::vector<warning> found;
    // The first entry is the formula outside all parentheses. on_closed keeps it, so levels.back()
    // is valid throughout the walk.
    std::vector<level_notes> levels{1};
    level_notes closed_level;   // the level closed last
    std::vector<extent> operands;
    bool any_operand = false;
    extent applied_name;        // the name of the function applied to the group closed last
    bool angle_note = false;    // that function takes a parent's angle as it is

    std::string q(const extent& e) const { return t.trimmed(e.at, e.end); }
    static std::string sign_of(const step& s) { return s.minus ? "-" : "+"; }
    // The reference points into `found` and holds until the next call of warn(); code that needs
    // the warning later keeps its index.
    warning& warn(size_t at, warning_kind kind, std::string head, size_t about = SIZE_MAX) {
        warning w;
        w.at = at;
        w.kind = kind;
        w.head = std::move(head);
        w.about = about;
        found.push_back(std::move(w));
        return found.back();
    }
    // Also overwrites the tail, with nothing by default, so a caller that sets a tail itself must
    // do so after this call.
    static void hint(warning& w, size_t at, size_t end, std::string fix, std::string tail = "") {
        w.fix_at = at;
        w.fix_end = end;
        w.fix = std::move(fix);
        w.tail = std::move(tail);
    }

    void walk();
    void on_number(size_t i);
    void on_operand(size_t i);
    void on_sign(size_t i);
    void on_factor(size_t i);
    void doubled_rules(size_t i);
    void on_missing(const step& s);
    void on_stray_close(const step& s);
    void on_name(const step& s);
    void on_dropped();
    void on_applied(const step& s);
    void on_parent(const step& s);
    void on_opened(const step& s);
    void on_closed(const step& s);
    // The rules met at an operand.
    extent operand_extent(const step& s);
    void replaced(const step& s, const extent& here);
    void power_rules(const step& s, const extent& here);
    void sign_run(const extent& here);
    void grow(const extent& here);
    void angle(const extent& name, const step& group);

    void unknown_words();
    void unknown_name_hint(size_t word, const std::string& name, warning& w);
    void second_bytes();
    void skipped_runs();
    void skipped_run_hint(size_t a, size_t b, const std::string& shown, warning& w);
    const extent* operand_ending_at(size_t b) const;
    const extent* operand_starting_at(size_t a) const;
    bool gap_warned(size_t a, size_t b) const;
    std::vector<warning> kept();
    formula_warning shown(const warning& w) const;
};

void checker::walk() {
    for (size_t i = 0; i < steps.size(); ++i) {
        const step& s = steps[i];
        switch (s.kind) {
        case step::skipped:
        // Marks the one byte at the step's start. unknown_words later takes a word for unknown
        // when its first letter is marked here.
        case step::unknown_name: skipped[s.at] = true; break;
        case step::number: on_number(i); break;
        case step::operand: on_operand(i); break;
        case step::sign: on_sign(i); break;
        case step::factor: on_factor(i); break;
        case step::opened: on_opened(s); break;
        case step::closed: on_closed(s); break;
        case step::missing_operand: on_missing(s); break;
        case step::stray_close: on_stray_close(s); break;
        case step::name: on_name(s); break;
        case step::function_dropped: on_dropped(); break;
        case step::function_applied: on_applied(s); break;
        case step::parent: on_parent(s); break;
        case step::failed: break;
        }
    }
}

// What the decimal reading leaves of a number's run; and the exponent a sign
// cut off ("1e-3" is 1, then -3).
void checker::on_number(size_t i) {
    const step& s = steps[i];
    // The run [digits, end) was consumed without adding to the value; the mark keeps second_bytes
    // from saying that a byte in it was read.
    for (unsigned b = s.digits; b < s.end; ++b) ignored[b] = true;
    size_t a = s.digits, b = s.end;
    while (a < b && blank(text[a])) ++a;
    while (b > a && blank(text[b - 1])) --b;
    const std::string rest = text.substr(a, b - a);
    // A sign after "e" ends the run: the exponent is read as a term of its own.
    if ((rest == "e" || rest == "E") && b == s.end && i + 3 < steps.size() && steps[i + 2].kind == step::sign &&
        steps[i + 2].at == s.end && steps[i + 3].kind == step::number && steps[i + 3].at == s.end + 1 &&
        steps[i + 3].digits == steps[i + 3].end && text.find('.', s.end + 1) >= steps[i + 3].end) {
        // Reached when the sign stands right at the end of the run and a number of digits alone,
        // without a point, follows it directly. One step lies between the number and the sign.
        const step& exponent = steps[i + 3];
        const std::string mantissa = text.substr(s.at, s.digits - s.at);
        const std::string digits = text.substr(exponent.at, exponent.end - exponent.at);
        const long k = std::strtol(digits.c_str(), nullptr, 10) * (steps[i + 2].minus ? -1 : 1);
        warning& w = warn(s.at, ignored_by_number,
                          "\"" + t.quote(s.at, exponent.end) + "\" reads as \"" + mantissa + sign_of(steps[i + 2]) +
                              digits + "\" (a sign ends a number, so an exponent carries none)");
        // For "1e-3" the mantissa is "1" and k is -3. No rewrite is offered for an exponent of
        // more than three digits, or for a lone point, which has no digit to shift.
        if (digits.size() <= 3 && mantissa != ".") hint(w, s.at, exponent.end, shift_point(mantissa, k));
        return;
    }
    // A lead byte whose second byte ended the number: named below.
    const bool cut_character = b == a + 1 && b < n && t.trail[b];
    // Nothing but blanks was left over, or the rest is half of a double-byte character, which
    // second_bytes reports as a whole.
    if (a >= b || cut_character) return;
    warning& w = warn(a, ignored_by_number,
                      "\"" + t.quote(a, b) + "\" after the number " + t.quote(s.at, s.digits) +
                          " is part of it and ignored");
    const std::string number = t.quote(s.at, s.digits);
    // True for "1,5": digits, a comma, then nothing but digits. The fix is "1.5". With "1.5,2" the
    // number has its point already, so no fix is offered.
    const bool decimal_comma = rest.size() > 1 && rest[0] == ',' &&
                               rest.find_first_not_of("0123456789", 1) == std::string::npos &&
                               number.find_first_not_of("0123456789") == std::string::npos;
    // s.digits == a means that no blank separates the number from the rest; the two are then
    // joined with "*".
    if (s.digits == a && swallowed_operand(rest)) {
        hint(w, s.at, b, number + "*" + rest);
    } else if (s.digits == a && decimal_comma) {
        w.head += ": decimal point";
        hint(w, s.at, b, number + "." + rest.substr(1));
    }
}

// A group's operand starts at the function applied to it when only blanks
// stand between them.
extent checker::operand_extent(const step& s) {
    // For "sin(A)" the group alone is bytes 3 to 6; with the name it becomes 0 to 6, so hints
    // quote and replace the whole call.
    extent here{s.at, s.end, true};
    if (text[s.at] == '(' && applied_name.set) {
        bool close = true;
        for (unsigned b = applied_name.end; b < s.at; ++b) close = close && blank(text[b]);
        if (close) here.at = applied_name.at;
    }
    // The name serves one operand; left in place, it would be tied to a later group as well.
    applied_name = {};
    return here;
}

void checker::on_operand(size_t i) {
    const step& s = steps[i];
    level_notes& l = levels.back();
    const bool group = text[s.at] == '(';
    // Both copies must be taken before operand_extent, which clears applied_name.
    const bool applied = applied_name.set;
    const extent name = applied_name;
    const extent here = operand_extent(s);
    any_operand = l.any = true;
    operands.push_back(here);
    // Plain parentheses pass their notes outward, so that ((A)) still counts as a bare parent. A
    // function's result is no longer the parent's angle, so an applied group passes nothing on.
    if (group && !applied) {
        l.bare_parent = l.bare_parent || closed_level.bare_parent;
        l.has_pi = l.has_pi || closed_level.has_pi;
    }
    // A hint waiting for this operand, or wrapping the power it continues.
    if (l.growing.awaiting || (s.raised && !s.missing && l.base.set)) {
        l.growing.awaiting = false;
        grow(here);
    } else {
        // An operand that does not continue the power ends the hint's growth; its fix stays as it
        // was last built.
        l.growing = {};
    }
    if (angle_note) angle(name, s);
    // These rules compare the new operand with l.last and l.signs as they stood before it, so the
    // updates below must follow them. power_rules runs before sign_run because it clears the signs
    // it has explained.
    replaced(s, here);
    power_rules(s, here);
    if (!l.signs.empty()) sign_run(here);
    if (l.name.set && !l.after_name.set) l.after_name = here;
    // A power counts as one operand from its base to its exponent: after "A^2" a later hint quotes
    // "A^2", not just "2".
    l.last = s.raised && !s.missing && l.base.set ? extent{l.base.at, here.end, true} : here;
    l.last_raised = s.raised && !s.missing;
    l.operand_since = true;
    l.signs.clear();
    l.signs_after = -1;
}

// A parent's angle fed straight to sin, cos or tan: degrees read as radians.
void checker::angle(const extent& name, const step& group) {
    angle_note = false;
    // A group left open at the end of the text has no ")" to leave out.
    const unsigned inner_end = text[group.end - 1] == ')' ? group.end - 1 : group.end;
    warning& w = warn(name.at, degrees, "angles are radians: ");
    w.say_write = false;
    hint(w, name.at, group.end, q(name) + "(" + wrapped(t.trimmed(group.at + 1, inner_end)) + "*pi/180)");
}

// For "A B" the warning stands at B, names A through `about`, and offers "A*B". Without a recorded
// operand before it there is nothing to join, so nothing is said.
void checker::replaced(const step& s, const extent& here) {
    const level_notes& l = levels.back();
    if (!s.replaced || !l.last.set) return;
    warning& w = warn(here.at, replaced_operand,
                      "\"" + q(here) + "\" replaces the operand \"" + q(l.last) +
                          "\" before it (there is no implicit multiplication)",
                      l.last.at);
    // kept() looks at these bytes: if something skipped between the operands has a warning of its
    // own, this one is dropped.
    w.gap_at = l.last.end;
    w.gap_end = here.at;
    hint(w, l.last.at, here.end, q(l.last) + "*" + q(here));
}

// Exponents: a sign after "^", a "^" with no base, a chain of powers.
void checker::power_rules(const step& s, const extent& here) {
    level_notes& l = levels.back();
    // Handles "A^-2", read as "-1^2": the fix is "A^(-2)". An odd number of minus signs gives a
    // minus, so "A^--2" becomes "A^(2)".
    if (s.raised && !l.signs.empty() && l.signs_after >= 0 && steps[l.signs_after].byte == '^') {
        const step& last = steps[l.signs.back()];
        bool minus = false;
        for (int k : l.signs) minus = minus != steps[k].minus;
        const unsigned exponent_at = last.at + 1;
        const std::string exponent = t.trimmed(exponent_at, here.end);
        warning& w = warn(l.caret, power_sign,
                          "\"" + t.trimmed(l.caret, here.end) + "\" reads as \"" + sign_of(last) + "1^" + exponent +
                              "\" (a sign after \"^\" closes the term before it)");
        if (l.base.set) {
            hint(w, l.base.at, here.end, q(l.base) + "^(" + (minus ? "-" : "") + exponent + ")");
            // A further "^" may follow the exponent; the hint then grows inside its closing
            // parenthesis, from the byte after the last sign.
            l.growing = {static_cast<int>(found.size() - 1), q(l.base) + "^(" + (minus ? "-" : ""), ")",
                         exponent_at};
        }
        // Explained here; left in place, the same signs would get a second warning from sign_run.
        l.signs.clear();
    } else if (s.missing && l.base.set && l.last_operator >= 0) {
        warn(l.caret, power_sign,
             "\"^\" is followed by \"" + std::string(1, steps[l.last_operator].byte) + "\" with no exponent: \"" +
                 q(here) + "\" becomes the power of 1, not of \"" + q(l.base) + "\"");
    } else if (s.missing && !(l.signs_after >= 0 && steps[l.signs_after].byte == '^' && !l.signs.empty())) {
        warn(l.caret, power_sign, "\"^\" has no operand before it: it raises 1 to the power " + q(here));
    }
    // An operand that is no exponent, or one whose base was missing, ends the chain of powers.
    if (!s.raised || s.missing) {
        l.chain = false;
        return;
    }
    if (!l.chain) {
        // The first power is remembered and nothing is said yet: a single "^" means the same to
        // the language and to a reader.
        l.power_base = s.previous;
        l.power_exponent = s.value;
        l.base_of_power = l.base;
        l.exponent_of_power = here;
        l.chain_warned = false;
        return;
    }
    // The language raises the power before; a reader raises the exponent.
    const double left = std::pow(static_cast<double>(s.previous), static_cast<double>(s.value));
    // Compares the two readings by value. For 2^3^2 the language has 8^2 = 64 and a reader 2^9 =
    // 512, so a warning follows; for 2^2^2 both are 16 and it stays silent. Both sides are rounded
    // to float, and two NaN results count as equal.
    const auto right = static_cast<float>(std::pow(
        static_cast<double>(l.power_base),
        static_cast<double>(static_cast<float>(std::pow(double{l.power_exponent}, double{s.value})))));
    const auto language = static_cast<float>(left);
    const bool same = language == right || (std::isnan(language) && std::isnan(right));
    // One warning is enough for a chain, however many "^" follow.
    if (same || l.chain_warned || !l.base_of_power.set) return;
    l.chain_warned = true;
    warning& w = warn(l.caret, chained_power,
                      "\"" + t.trimmed(l.base_of_power.at, here.end) + "\" reads as (" + q(l.base_of_power) + "^" +
                          q(l.exponent_of_power) + ")^" + q(here) + ": \"^\" applies to the power before it");
    hint(w, l.base_of_power.at, here.end,
         q(l.base_of_power) + "^(" + q(l.exponent_of_power) + "^" + q(here) + ")");
}

// Signs with nothing between them: the language takes the last one, a
// reader multiplies them.
void checker::sign_run(const extent& here) {
    level_notes& l = levels.back();
    const step& first = steps[l.signs.front()];
    const step& last = steps[l.signs.back()];
    // Flips at each minus: true for an odd number of them, which is the sign a reader would
    // multiply out.
    bool product = false;
    for (int k : l.signs) product = product != steps[k].minus;
    // Signs that do not follow "*", "/" or "^". "A--2" reads as minus where a reader has plus, and
    // the fix is "A+2"; "A+-2" is minus both ways and passes.
    if (l.signs_after < 0) {
        if (product != last.minus) {
            const std::string signs = t.trimmed(first.at, last.at + 1);
            // With an operand before the signs the fix starts there and needs a sign to join the
            // two. Without one a plus is left out, so "--2" becomes "2".
            const bool before = l.last.set && l.last.end <= first.at;
            const size_t from = before ? l.last.at : first.at;
            warning& w = warn(first.at, combined_signs,
                              "\"" + signs + "\" reads as \"" + sign_of(last) +
                                  "\": signs do not combine, the last one wins");
            hint(w, from, here.end,
                 (before ? q(l.last) : "") + (product ? "-" : before ? "+" : "") + t.trimmed(last.at + 1, here.end));
        }
        return;
    }
    const step& op = steps[l.signs_after];
    // The left side is the term's sign as a reader multiplies it, last.minus the sign the language
    // gives. "2*-3" is minus both ways and returns; "-2*-3" is plus to a reader but minus here, so
    // it goes on.
    if ((l.minus_before_factor != product) == last.minus) return;
    // After "*" or "/" a sign sets the sign of the whole term.
    const std::string signs = t.trimmed(first.at, last.at + 1);
    warning& w = warn(first.at, combined_signs,
                      "\"" + signs + "\" after \"" + std::string(1, op.byte) + "\" gives the whole term the sign \"" +
                          sign_of(last) + "\" (signs do not combine)",
                      l.last.set ? l.last.at : SIZE_MAX);
    // The hint needs the operand before the operator to start from; without it the warning stands
    // alone.
    if (!l.last.set || l.last.end > op.at) return;
    // For "-2*-3" the last operand is "2", its sign not included, so the replaced part becomes
    // "2*(-3)" and the formula "-2*(-3)". For "-2*+3" the signs give a plus and the part is simply
    // "2*3".
    const std::string prefix = q(l.last) + op.byte + (product ? "(-" : "");
    hint(w, l.last.at, here.end, prefix + t.trimmed(last.at + 1, here.end) + (product ? ")" : ""));
    if (product) l.growing = {static_cast<int>(found.size() - 1), prefix, ")", last.at + 1};
}

// An exponent taken by the operand of a hint that wraps it: the hint takes
// the exponent in.
void checker::grow(const extent& here) {
    level_notes& l = levels.back();
    if (l.growing.warning < 0) return;
    warning& w = found[static_cast<size_t>(l.growing.warning)];
    // Rebuilt from the formula's text each time instead of appended to: "A**2" gives "A^2", and a
    // following "^3" turns it into "A^2^3".
    w.fix = l.growing.prefix + t.trimmed(l.growing.operand_at, here.end) + l.growing.suffix;
    w.fix_end = here.end;
}

void checker::on_sign(size_t i) {
    const step& s = steps[i];
    level_notes& l = levels.back();
    l.any = true;
    // After an operand a sign begins a new run; without one it joins the run before it, which also
    // keeps the operator that run follows.
    if (l.operand_since) {
        l.signs.clear();
        l.signs_after = -1;
    }
    // A sign outside an exponent ends the hint. If it was still waiting for its operand the fix
    // stays empty, and shown() then prints the warning without a suggestion.
    if (!s.raised) l.growing = {};
    l.signs.push_back(static_cast<int>(i));
    l.term_minus = s.minus;
    l.last_operator = static_cast<int>(i);
    l.operand_since = false;
    l.chain = l.chain && s.raised;
}

// Operators with no operand before them.
void checker::doubled_rules(size_t i) {
    const step& s = steps[i];
    level_notes& l = levels.back();
    // Both tests ask whether the last operator still lacks its operand; they differ in whether it
    // was a sign or one of "*", "/" and "^".
    const bool after_factor = l.last_operator >= 0 && steps[l.last_operator].kind == step::factor && !l.operand_since;
    const bool after_sign = l.last_operator >= 0 && steps[l.last_operator].kind == step::sign && !l.operand_since;
    // The first thing in its level: "*A" loses the star, while "/A" is 1 divided by A.
    if (s.byte != '^' && !s.folded && !l.any) {
        warn(s.at, doubled_operator,
             std::string("\"") + s.byte + "\" has no operand before it" +
                 (s.byte == '*' ? " and is ignored" : ": it divides 1 by what follows"));
    } else if (s.byte != '^' && after_sign) {
        warn(s.at, doubled_operator,
             std::string("\"") + s.byte + "\" after \"" + sign_of(steps[l.last_operator]) +
                 "\" with no operand between them " + (s.byte == '*' ? "is ignored" : "divides 1 by what follows"));
    } else if (after_factor && s.byte == '^' && steps[l.last_operator].byte == '^') {
        // Reported without a rewrite, as the doubled caret changes nothing in the value.
        warn(s.at, doubled_operator, "\"^^\" reads as \"^\"");
    } else if (after_factor && s.byte != '^' && !s.folded) {
        const char before = steps[l.last_operator].byte;
        warning& w = warn(s.at, doubled_operator,
                          std::string("\"") + s.byte + "\" follows \"" + before +
                              "\" with no operand between them: the \"" + before + "\" is ignored");
        // "**", the power of other languages: the hint waits for the exponent.
        if (s.byte == '*' && before == '*' && l.last.set && l.last.end <= steps[l.last_operator].at) {
            // Only the start is known now. on_operand calls grow() when the exponent arrives,
            // which fills in the fix and its end.
            w.fix_at = l.last.at;
            l.growing = {static_cast<int>(found.size() - 1), q(l.last) + "^", "", s.at + 1, true};
        }
    }
}

void checker::on_factor(size_t i) {
    const step& s = steps[i];
    level_notes& l = levels.back();
    // Must run before the fields below are overwritten: it looks at the operator before this one
    // and at whether an operand has come since.
    doubled_rules(i);
    l.any = true;
    if (s.byte == '^') {
        // True for the second "^" in "A^B^C", where the operand just before it was itself an
        // exponent.
        l.chain = l.operand_since && l.last_raised;
        l.caret = s.at;
        // Without an operand to raise the base stays unset, and power_rules then offers no rewrite
        // around it.
        l.base = s.folded || l.operand_since ? l.last : extent{};
    } else {
        l.chain = false;
        // A hint that doubled_rules has just set up for "**" is still waiting for its operand and
        // must survive; others end at a "*" or "/".
        if (!l.growing.awaiting) l.growing = {};
    }
    l.signs.clear();
    l.signs_after = static_cast<int>(i);
    // Saved before a sign after the operator can change term_minus.
    l.minus_before_factor = l.term_minus;
    l.last_operator = static_cast<int>(i);
    l.operand_since = false;
}

void checker::on_opened(const step& s) {
    levels.emplace_back();
    levels.back().open_at = s.at;
}

void checker::on_closed(const step& s) {
    // The outermost level has no "(" of its own and must not be removed.
    if (levels.size() == 1) return;
    // Kept as a copy because the steps that follow, a function applied to the group and the
    // group's own operand, still ask what was in it.
    closed_level = levels.back();
    levels.pop_back();
    if (!s.at_end && !closed_level.any)
        warn(closed_level.open_at, empty_group, "\"()\" is empty and reads as 0");
}

void checker::on_missing(const step& s) {
    const level_notes& l = levels.back();
    if (s.raised) {
        warn(l.caret, power_sign, "\"^\" has no operand after it: the power is dropped");
        // The power is dealt with, but if its base was missing too, the operator rules below still
        // apply.
        if (!s.missing) return;
    }
    // What the gap does depends on what ends the level: at the end of the text 1 is read for the
    // operand, while before ")" a sign is ignored and a "*" or "/" loses the term before it.
    if (l.last_operator >= 0) {
        const step& op = steps[l.last_operator];
        const std::string shown = op.kind == step::sign ? sign_of(op) : std::string(1, op.byte);
        if (s.at_end)
            warn(op.at, missing_operand, "\"" + shown + "\" has no operand after it: 1 is read in its place");
        else if (op.kind == step::sign)
            warn(op.at, missing_operand, "\"" + shown + "\" has no operand after it before \")\" and is ignored");
        else if (op.byte != '^')
            warn(op.at, missing_operand,
                 "\"" + shown + "\" has no operand after it before \")\": the term before it is dropped");
    } else if (s.at_end && levels.size() == 1 && !any_operand) {
        // Given only when the outermost level holds no operator and no operand was met anywhere,
        // groups included; otherwise another warning or a value already accounts for the text.
        warn(s.at, no_operand, "nothing in the formula is read as a value: its value is 1");
    }
}

void checker::on_stray_close(const step& s) {
    const std::string rest = t.trimmed(s.at + 1, n);
    warn(s.at, stray_close,
         "\")\" has no \"(\" and ends the formula" + (rest.empty() ? "" : ": \"" + rest + "\" is not read") +
             "; remove it or add a \"(\"");
}

void checker::on_name(const step& s) {
    level_notes& l = levels.back();
    if (s.function == functions::none) {
        // Among names that are not functions only pi matters here: sin(A*pi/180) shows that the
        // angle was converted, so no note about degrees is due.
        l.has_pi = l.has_pi || text.compare(s.at, 2, "pi") == 0;
        return;
    }
    // The name is pending until a step says that it was applied or dropped; after_name then
    // collects the first operand met in between.
    l.name = {s.at, s.end, true};
    l.after_name = {};
}

void checker::on_dropped() {
    level_notes& l = levels.back();
    if (l.name.set) {
        warning& w = warn(l.name.at, dropped_function,
                          "\"" + q(l.name) + "\" has no \"(\" after it in its level and is not applied");
        // "sin A" becomes "sin(A)": the first operand after the name is taken for its argument.
        if (l.after_name.set && l.after_name.at >= l.name.end)
            hint(w, l.name.at, l.after_name.end, q(l.name) + "(" + q(l.after_name) + ")");
    }
    l.name = {};
}

void checker::on_applied(const step& s) {
    level_notes& l = levels.back();
    // In "sin A*(B)" the function waits past A and takes the group (B). The fix "sin(A)" covers
    // the name and A and leaves the rest of the formula as it is.
    if (l.name.set && l.after_name.set && l.after_name.at < s.at) {
        warning& w = warn(l.name.at, distant_function,
                          "\"" + q(l.name) + "\" applies to the group at column " + std::to_string(t.column[s.at]) +
                              ", not to \"" + q(l.after_name) + "\" after it");
        hint(w, l.name.at, l.after_name.end, q(l.name) + "(" + q(l.after_name) + ")");
    } else if (l.name.set) {
        // closed_level is the group the function was applied to. The note and the name are both
        // picked up by the next operand, which is the group itself.
        angle_note = angle_function(s.function) && closed_level.bare_parent && !closed_level.has_pi;
        applied_name = l.name;
    }
    l.name = {};
}

void checker::on_parent(const step& s) {
    // A term of one byte is the slot's letter alone; longer parent terms do not count as a bare
    // angle.
    if (s.end == s.at + 1) levels.back().bare_parent = true;
    if (s.empty)
        warn(s.at, empty_slot,
             std::string("slot ") + static_cast<char>('A' + s.slot) + " has no parent: \"" +
                 t.trimmed(s.at, s.end) + "\" reads as 0");
}

// Words whose first letter the scan skipped are names it does not know.
void checker::unknown_words() {
    std::vector<extent> words;
    for (size_t i = 0; i < n;) {
        // A word starts at an ASCII letter that is not half of a double-byte character and does
        // not continue a word. A word byte before it that is a second byte does not count as part
        // of the word.
        if (!ascii_letter(text[i]) || t.trail[i] || (i > 0 && word_byte(text[i - 1]) && !t.trail[i - 1])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < n && word_byte(text[end]) && !t.trail[end]) ++end;
        // "atan2" starts with a name the scan reads, "Cos" with a parent
        // letter: unknown all the same.
        if (skipped[i] || text.compare(i, end - i, "atan2") == 0 || capitalised_name(text.substr(i, end - i))) {
            for (size_t b = i; b < end; ++b) word_of[b] = static_cast<int>(words.size());
            words.push_back({static_cast<unsigned>(i), static_cast<unsigned>(end), true});
        }
        i = end;
    }
    // What in each of them the scan read after all.
    std::vector<std::string> read_in(words.size());
    // Collects functions and operands read inside an unknown word: for "Cos" the warning can then
    // say that "C" was read and the rest skipped. Operands that run past the word are left out.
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
        warning& w = warn(words[k].at, unknown_word,
                          "unknown name \"" + word + "\": " +
                              (read_in[k].empty() ? std::string("its letters are skipped")
                                                  : read_in[k] + " in it read, the rest skipped"));
        unknown_name_hint(words[k].end, word, w);
        // No rewrite or explanation was found for this name, so the tail falls back to the list of
        // names or to the lower-case spelling.
        if (w.fix_at == SIZE_MAX && w.tail.empty()) {
            w.tail = " (docs/formulas.md lists the names)";
            std::string lower = word;
            for (char& ch : lower)
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
            // Read again in lower case only for the warnings shown.
            if (lower != word && k < per_kind) {
                const std::vector<step> as_lower = read_in_scene(lower, given_slots);
                // The lower-case form counts when the scan reads it as one name from its first
                // byte to its last, not merely as a name at its start.
                if (!as_lower.empty() && as_lower[0].kind == step::name && as_lower[0].end == lower.size())
                    w.tail = " (names are case-sensitive: " + lower + ")";
            }
        }
        // Keeps skipped_runs from reporting the same letters again.
        for (size_t b = words[k].at; b < words[k].end; ++b) reported[b] = true;
    }
}

// The language's own way for the names other languages have.
void checker::unknown_name_hint(size_t word_end, const std::string& name, warning& w) {
    size_t open = 0, close = 0;
    std::vector<std::pair<size_t, size_t>> parts;
    // Without a call in parentheses after the word there are no arguments to rewrite.
    if (!call_after(text, t.trail, word_end, open, close, parts)) return;
    // Marked for each unknown name with a call, even one without a rewrite: kept() then drops
    // replaced_operand warnings inside it, since the arguments stand side by side.
    for (size_t b = open; b <= close; ++b) in_arguments[b] = true;
    std::vector<std::string> a;
    for (auto [from, to] : parts) a.push_back(t.trimmed(from, to));
    const size_t at = w.at, end = close + 1;
    // Hides the warnings inside the parentheses, since the advice covers the whole call. The tail
    // is set after hint(), which would clear it.
    auto explained = [&](std::string fix, std::string tail) {
        for (size_t b = open; b <= close; ++b) hidden[b] = true;
        if (!fix.empty()) hint(w, at, end, std::move(fix));
        w.tail = std::move(tail);
    };
    if (name == "pow" && a.size() == 2) {
        explained(wrapped(a[0]) + "^" + wrapped(a[1]), "");
    } else if ((name == "max" || name == "min") && a.size() == 2) {
        // With 3 and 5, max is (3+5+abs(3-5))/2 = 5 and min is (3+5-abs(3-5))/2 = 3. A second
        // argument of 0 drops out, leaving (a+abs(a))/2 for max.
        const std::string pm = name == "max" ? "+" : "-";
        explained(a[1] == "0" ? "(" + a[0] + pm + "abs(" + a[0] + "))/2"
                              : "(" + a[0] + "+" + a[1] + pm + "abs(" + a[0] + "-" + wrapped(a[1]) + "))/2",
                  "");
    } else if (name == "clamp" && a.size() == 3) {
        // No fix is passed, so the advice goes into the tail alone and no rewritten formula is
        // offered.
        explained("", ": there is no clamp; give the child \"Max limited\" and \"Min limited\" with its joint's "
                      "limits at " + a[1] + " and " + a[2] + ", and the formula " + a[0]);
    } else if (name == "atan2" && a.size() == 2) {
        // The quotient loses the quadrant: atan2(1,-1) is 3*pi/4 but atan(1/-1) is -pi/4, a
        // difference of pi, hence the remark in the tail.
        explained("atan(" + wrapped(a[0]) + "/" + wrapped(a[1]) + ")",
                  " (atan gives -pi/2 to pi/2: where " + a[1] + " < 0, add or take pi)");
    }
}

// The second byte of a double-byte character that the scan read.
void checker::second_bytes() {
    for (size_t i = 0; i < n; ++i) {
        // In code page 932 a second byte may have the value of an ASCII letter: the bytes of "ア"
        // are 0x83 0x41, and 0x41 is "A". If the scan neither skipped nor ignored such a byte, it
        // took it as part of the formula.
        if (!t.trail[i] || skipped[i] || ignored[i] || hidden[i]) continue;
        const std::string c = t.quote(i - 1, i + 1);
        warning& w = warn(i, second_byte,
                          "the second byte of \"" + c + "\" reads as \"" + std::string(1, text[i]) + "\"");
        const std::string ascii = ascii_form(c);
        if (!ascii.empty()) {
            hint(w, i - 1, i + 1, ascii);
            w.quoted = true;
        }
        // Both halves are marked, so that the lead byte does not turn up again as a skipped run.
        reported[i - 1] = reported[i] = true;
    }
}

// Runs of other skipped bytes.
void checker::skipped_runs() {
    auto skip_here = [&](size_t b) {
        if (reported[b] || !skipped[b] || hidden[b] || t.wide_blank(b)) return false;
        // A lead byte counts with its second byte only.
        return !(b + 1 < n && t.trail[b + 1] && !skipped[b + 1]);
    };
    for (size_t i = 0; i < n;) {
        // A run does not begin with a blank, so trimming blanks from its end leaves at least one
        // byte and the loop moves on.
        if (!skip_here(i) || blank(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < n && skip_here(end)) ++end;
        while (end > i && blank(text[end - 1])) --end;
        const std::string shown = t.quote(i, end);
        warning& w = warn(i, skipped_bytes, "\"" + shown + "\" skipped");
        skipped_run_hint(i, end, shown, w);
        for (size_t b = i; b < end; ++b) reported[b] = true;
        i = end;
    }
}

const extent* checker::operand_ending_at(size_t b) const {
    while (b > 0 && blank(text[b - 1])) --b;
    // The pointer goes into `operands`, which grows during walk() alone, so it stays valid in the
    // passes after it.
    for (const extent& e : operands)
        if (e.end == b) return &e;
    return nullptr;
}

const extent* checker::operand_starting_at(size_t a) const {
    while (a < n && blank(text[a])) ++a;
    for (const extent& e : operands)
        if (e.at == a) return &e;
    return nullptr;
}

void checker::skipped_run_hint(size_t a, size_t b, const std::string& shown, warning& w) {
    const extent* before = operand_ending_at(a);
    const extent* after = operand_starting_at(b);
    if (shown == "%") {
        // For "7 % 3" the fix is "7-round(7/3)*3", which is 1. It needs an operand on each side,
        // with nothing but blanks between; otherwise the remark stands alone.
        w.head += " (there is no remainder operator)";
        if (before && after)
            hint(w, before->at, after->end,
                 q(*before) + "-round(" + q(*before) + "/" + wrapped(q(*after)) + ")*" + wrapped(q(*after)));
    } else if (const std::string ascii = ascii_form(shown); !ascii.empty()) {
        hint(w, a, b, ascii);
        w.quoted = true;
    }
}

// Bytes between two operands that have a warning of their own.
bool checker::gap_warned(size_t a, size_t b) const {
    // Blanks are no reason of their own for a gap; another skipped byte is, and has its own
    // report.
    for (size_t i = a; i < b && i < n; ++i)
        if (skipped[i] && !t.any_blank(i)) return true;
    return false;
}

// What a double-byte character or an unknown name says already is not
// said again.
std::vector<warning> checker::kept() {
    auto in_word = [&](size_t b) { return b < n && word_of[b] >= 0; };
    std::vector<warning> out;
    // Moves the warnings out of `found`, so this can run once for each checker.
    for (warning& w : found) {
        // A warning on half of a character gives way to the one on the whole character. The second
        // test catches a warning placed at the lead byte once second_bytes has reported it.
        const bool inside_character =
            w.kind != second_byte && w.at < n &&
            (t.trail[w.at] || (w.kind != skipped_bytes && w.at + 1 < n && t.trail[w.at + 1] && reported[w.at]));
        // A warning also goes when the operand it names through `about` lies in an unknown word: a
        // rewrite that quotes part of that word would mislead.
        const bool inside_word =
            w.kind != unknown_word && (in_word(w.at) || (w.about != SIZE_MAX && in_word(w.about)));
        const bool about_character = w.about != SIZE_MAX && w.about < n && t.trail[w.about];
        const bool across = w.kind == replaced_operand && (gap_warned(w.gap_at, w.gap_end) || in_arguments[w.at]);
        // Inside an explained call, unknown names and empty slots are still reported, since
        // rewriting the call does not cure them.
        const bool explained = w.kind != unknown_word && w.kind != empty_slot && w.at < n && hidden[w.at];
        if (!inside_character && !inside_word && !about_character && !across && !explained)
            out.push_back(std::move(w));
    }
    // Stable, so that warnings at the same byte keep the order in which they were found.
    std::stable_sort(out.begin(), out.end(), [](const warning& a, const warning& b) { return a.at < b.at; });
    return out;
}

formula_warning checker::shown(const warning& w) const {
    formula_warning out;
    out.text = "column " + std::to_string(t.column[std::min(w.at, n)]) + ": " + w.head;
    if (w.fix_at != SIZE_MAX && !w.fix.empty()) {
        // Three forms: write "X" for a quoted fix, write X for a plain one, and X straight after
        // the head for a note.
        out.text += w.say_write ? (w.quoted ? ": write \"" + w.fix + "\"" : ": write " + w.fix) : w.fix;
        const std::string before = t.quote(0, w.fix_at);
        out.fixed = before + w.fix + t.quote(w.fix_end, n);
        // Measured in the text t.quote() returns, not in the formula's bytes. [fix_at, fix_end) is
        // the replaced part of the quoted original; fix_at is also where the fix begins in
        // `fixed`.
        out.fix_at = before.size();
        out.fix_end = t.quote(0, w.fix_end).size();
        out.fix = w.fix;
    }
    out.text += w.tail;
    return out;
}

std::vector<formula_warning> checker::run() {
    // Each pass leaves alone what an earlier one has marked: unknown words first, then double-byte
    // characters, and last the skipped bytes nobody has explained.
    walk();
    unknown_words();
    second_bytes();
    skipped_runs();
    std::vector<formula_warning> out;
    int shown_of[kind_count] = {};
    int held_back = 0;
    for (const warning& w : kept()) {
        // With five skipped runs three are shown and two counted; since the warnings are sorted,
        // the ones shown come first in the text.
        if (shown_of[w.kind]++ >= per_kind) {
            ++held_back;
            continue;
        }
        out.push_back(shown(w));
    }
    if (held_back)
        out.push_back(formula_warning{std::to_string(held_back) + " more warning" + (held_back == 1 ? "" : "s") +
                                          " of the kinds above not shown",
                                      "", 0, 0, ""});
    return out;
}

} // namespace

std::vector<formula_warning> check_formula(const std::string& bytes, unsigned given_slots) {
    // The plug-in reads up to the first zero byte.
    const std::string text = bytes.substr(0, bytes.find('\0'));
    // A formula of spaces and tabs alone is answered here, before a scene is built for it.
    if (text.find_first_not_of(" \t") == std::string::npos)
        return {formula_warning{"the formula is empty; its value is 1", "", 0, 0, ""}};
    const std::vector<step> steps = read_in_scene(text, given_slots);
    return checker(text, steps, given_slots).run();
}

std::vector<std::string> lint_formula(const std::string& text, unsigned given_slots) {
    std::vector<std::string> out;
    for (formula_warning& w : check_formula(text, given_slots)) out.push_back(std::move(w.text));
    return out;
}

// Converts each character to code page 932 and back, and names the first that does not return
// unchanged. Columns count characters from 1; the result is empty when each character survives.
std::string unwritable_formula(const std::string& utf8) {
    unsigned column = 0;
    for (const std::string& c : characters(utf8)) {
        ++column;
        if (c.size() == 1 || sim::to_utf8(sim::to_cp932(c)) == c) continue;
        const char ascii = ascii_of(c);
        return "column " + std::to_string(column) + ": \"" + c + "\"" +
               (ascii ? std::string(": write \"") + ascii + "\"" : "");
    }
    return "";
}

} // namespace tendrel::cli
