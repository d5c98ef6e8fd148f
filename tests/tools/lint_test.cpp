// The formula checker: what it says about the traps of the language, with
// the value `tendrel eval` prints beside it; silence on formulas of real
// rigs; and the checker held to the evaluator over generated words and
// numbers, against readings of their own (the C++ library's decimal reader,
// the functions' mathematics).
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "simhost/sim.h"
#include "tests/support/formula_support.h"
#include "tests/support/scratch_dir.h"
#include "tools/cli.h"
#include "tools/lint.h"

namespace {

namespace fs = std::filesystem;

struct eval_result {
    int status;
    std::string out, err;
};

eval_result eval(std::vector<std::string> args) {
    args.insert(args.begin(), "eval");
    std::ostringstream out, err;
    const int status = tendrel::cli::tendrel_main(args, out, err);
    return {status, out.str(), err.str()};
}

std::string warnings_of(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

// A formula with every hint of its warnings written in: the hints from the
// last to the first, each in the text the ones after it left, one that
// overlaps a hint already written left out.
std::string with_hints(std::string formula, const std::vector<tendrel::cli::formula_warning>& warnings) {
    size_t written_from = std::string::npos;
    for (auto w = warnings.rbegin(); w != warnings.rend(); ++w) {
        if (w->fixed.empty() || w->fix_end > written_from) continue;
        formula.replace(w->fix_at, w->fix_end - w->fix_at, w->fix);
        written_from = w->fix_at;
    }
    return formula;
}

// With A = 30 and B = 10 (slots C to E empty), as `tendrel eval` shows them:
// the value the language gives, every warning, and the value a reader of
// ordinary arithmetic means, which the formula with the hints written in
// must give.
TEST(FormulaChecker, NamesEachTrapWithTheValueItGivesAndAHintThatGivesTheMeantOne) {
    const struct {
        const char* formula;
        const char* value;
        std::vector<std::string> warnings;  // every line, in order
        const char* meant;                  // with the hints written in; null: no hint
    } cases[] = {
        // Operators without operands, and text nobody writes knowingly.
        {"2+", "3", {"column 2: \"+\" has no operand after it: 1 is read in its place"}, nullptr},
        {"A*", "30", {"column 2: \"*\" has no operand after it: 1 is read in its place"}, nullptr},
        {"2*+3*", "6", {"column 5: \"*\" has no operand after it: 1 is read in its place"}, nullptr},
        {"A*2)+5", "60",
         {"column 4: \")\" has no \"(\" and ends the formula: \"+5\" is not read; remove it or add a \"(\""}, nullptr},
        {"(A*)", "0", {"column 3: \"*\" has no operand after it before \")\": the term before it is dropped"}, nullptr},
        {"(A-)", "30", {"column 3: \"-\" has no operand after it before \")\" and is ignored"}, nullptr},
        {"()", "0", {"column 1: \"()\" is empty and reads as 0"}, nullptr},
        {"A*()", "0", {"column 3: \"()\" is empty and reads as 0"}, nullptr},
        {"/B", "0.1", {"column 1: \"/\" has no operand before it: it divides 1 by what follows"}, nullptr},
        {"*B", "10", {"column 1: \"*\" has no operand before it and is ignored"}, nullptr},
        {"A+*B", "40", {"column 3: \"*\" after \"+\" with no operand between them is ignored"}, nullptr},
        {"2-*3", "-1", {"column 3: \"*\" after \"-\" with no operand between them is ignored"}, nullptr},
        {"A-/B", "29.9", {"column 3: \"/\" after \"-\" with no operand between them divides 1 by what follows"},
         nullptr},
        {"2^^3", "8", {"column 3: \"^^\" reads as \"^\""}, nullptr},
        {"2/*3", "6", {"column 3: \"*\" follows \"/\" with no operand between them: the \"/\" is ignored"}, nullptr},
        {"2**3", "6",
         {"column 3: \"*\" follows \"*\" with no operand between them: the \"*\" is ignored: write 2^3"}, "8"},
        {"A**2", "60",
         {"column 3: \"*\" follows \"*\" with no operand between them: the \"*\" is ignored: write A^2"}, "900"},
        // Powers: "^" to the left, a sign after it.
        {"2^3^2", "64", {"column 4: \"2^3^2\" reads as (2^3)^2: \"^\" applies to the power before it: write 2^(3^2)"},
         "512"},
        {"A^B^2", "3.4867846e+29",
         {"column 4: \"A^B^2\" reads as (A^B)^2: \"^\" applies to the power before it: write A^(B^2)"}, "inf"},
        {"A^-1", "29",
         {"column 2: \"^-1\" reads as \"-1^1\" (a sign after \"^\" closes the term before it): write A^(-1)"},
         "0.033333335"},
        {"2^-3", "1",
         {"column 2: \"^-3\" reads as \"-1^3\" (a sign after \"^\" closes the term before it): write 2^(-3)"},
         "0.125"},
        {"A^", "30", {"column 2: \"^\" has no operand after it: the power is dropped"}, nullptr},
        {"2^*3", "2",
         {"column 2: \"^\" is followed by \"*\" with no exponent: \"3\" becomes the power of 1, not of \"2\""}, nullptr},
        {"^3", "1", {"column 1: \"^\" has no operand before it: it raises 1 to the power 3"}, nullptr},
        // Signs: the last one wins where a reader multiplies them.
        {"A--B", "20", {"column 2: \"--\" reads as \"-\": signs do not combine, the last one wins: write A+B"}, "40"},
        {"2-+3", "5", {"column 2: \"-+\" reads as \"+\": signs do not combine, the last one wins: write 2-3"}, "-1"},
        {"A*--B", "-300",
         {"column 3: \"--\" after \"*\" gives the whole term the sign \"-\" (signs do not combine): write A*B"}, "300"},
        {"A*-+B", "300",
         {"column 3: \"-+\" after \"*\" gives the whole term the sign \"+\" (signs do not combine): write A*(-B)"},
         "-300"},
        {"A/--B", "-3",
         {"column 3: \"--\" after \"/\" gives the whole term the sign \"-\" (signs do not combine): write A/B"}, "3"},
        {"2-3*-4", "-10",
         {"column 5: \"-\" after \"*\" gives the whole term the sign \"-\" (signs do not combine): write 3*(-4)"},
         "14"},
        {"2-3*-4^2", "-46",
         {"column 5: \"-\" after \"*\" gives the whole term the sign \"-\" (signs do not combine): write 3*(-4^2)"},
         "50"},
        // Where the language's value is the ordinary one: silence.
        {"A+-B", "20", {}, nullptr},
        {"A++B", "40", {}, nullptr},
        {"A+ -B", "20", {}, nullptr},
        {"A*-B", "-300", {}, nullptr},
        {"-2^2", "-4", {}, nullptr},
        {"A\u3000+B", "40", {}, nullptr},
        // No implicit multiplication.
        {"2(3)", "3",
         {"column 2: \"(3)\" replaces the operand \"2\" before it (there is no implicit multiplication): write 2*(3)"},
         "6"},
        {"A(B+1)", "11",
         {"column 2: \"(B+1)\" replaces the operand \"A\" before it (there is no implicit multiplication): write "
          "A*(B+1)"},
         "330"},
        {"A B", "10",
         {"column 3: \"B\" replaces the operand \"A\" before it (there is no implicit multiplication): write A*B"},
         "300"},
        {"piA", "30",
         {"column 3: \"A\" replaces the operand \"pi\" before it (there is no implicit multiplication): write pi*A"},
         "94.24778"},
        {"Alog(B)", "2.3025851",
         {"column 2: \"log(B)\" replaces the operand \"A\" before it (there is no implicit multiplication): write "
          "A*log(B)"},
         "69.07755"},
        {"2A", "2", {"column 2: \"A\" after the number 2 is part of it and ignored: write 2*A"}, "60"},
        {"2pi*A", "60", {"column 2: \"pi\" after the number 2 is part of it and ignored: write 2*pi"}, "188.49556"},
        // Functions need their parentheses; angles are radians.
        {"sin A", "30", {"column 1: \"sin\" has no \"(\" after it in its level and is not applied: write sin(A)"},
         "-0.9880316"},
        {"sin", "1",
         {"column 1: \"sin\" has no \"(\" after it in its level and is not applied",
          "column 4: nothing in the formula is read as a value: its value is 1"},
         nullptr},
        {"sin 2+(0)", "2", {"column 1: \"sin\" applies to the group at column 7, not to \"2\" after it: write sin(2)"},
         "0.9092974"},
        {"sin(A)*90", "-88.922844", {"column 1: angles are radians: sin(A*pi/180)"}, "45"},
        {"cos(A+B)", "-0.66693807", {"column 1: angles are radians: cos((A+B)*pi/180)"}, "0.76604444"},
        {"E^2", "0", {"column 1: slot E has no parent: \"E\" reads as 0"}, nullptr},
        // Numbers run up to a delimiter; what the decimal reading leaves is ignored.
        {"1e", "1", {"column 2: \"e\" after the number 1 is part of it and ignored"}, nullptr},
        {".e5", "0", {"column 2: \"e5\" after the number . is part of it and ignored"}, nullptr},
        {"1.5e3", "1500", {}, nullptr},
        {"0x10", "0", {"column 2: \"x10\" after the number 0 is part of it and ignored"}, nullptr},
        {"1e-3*A", "-89",
         {"column 1: \"1e-3\" reads as \"1-3\" (a sign ends a number, so an exponent carries none): write 0.001"},
         "0.030000001"},
        {"2.5E+2", "4.5",
         {"column 1: \"2.5E+2\" reads as \"2.5+2\" (a sign ends a number, so an exponent carries none): write 250"},
         "250"},
        {"A*0,5", "0", {"column 4: \",5\" after the number 0 is part of it and ignored: decimal point: write 0.5"},
         "15"},
        // Names: the language's own way for the usual unknown ones.
        {"Sin(1)", "1", {"column 1: unknown name \"Sin\": its letters are skipped (names are case-sensitive: sin)"},
         nullptr},
        {"Cos(B)", "10",
         {"column 1: unknown name \"Cos\": \"C\" in it read, the rest skipped (names are case-sensitive: cos)"},
         nullptr},
        {"max(A,0)*0.5", "0",
         {"column 1: unknown name \"max\": \"x\" in it read, the rest skipped: write (A+abs(A))/2"}, "15"},
        {"min(A,90)", "90", {"column 1: unknown name \"min\": its letters are skipped: write (A+90-abs(A-90))/2"},
         "30"},
        {"max(A,B*4)", "40",
         {"column 1: unknown name \"max\": \"x\" in it read, the rest skipped: write (A+B*4+abs(A-(B*4)))/2"},
         "40"},
        {"pow(A,2)", "2", {"column 1: unknown name \"pow\": its letters are skipped: write A^2"}, "900"},
        {"pow(A+1,1/2)", "30.5",
         {"column 1: unknown name \"pow\": its letters are skipped: write (A+1)^(1/2)"}, "5.5677643"},
        {"clamp(A,0,90)", "0",
         {"column 1: unknown name \"clamp\": its letters are skipped: there is no clamp; give the child \"Max "
          "limited\" and \"Min limited\" with its joint's limits at 0 and 90, and the formula A"},
         nullptr},
        {"atan2(B,A)*180/pi", "88.09085",
         {"column 1: unknown name \"atan2\": \"atan\", \"2\" in it read, the rest skipped: write atan(B/A) (atan "
          "gives -pi/2 to pi/2: where A < 0, add or take pi)"},
         "18.434948"},
        {"A%360", "360", {"column 2: \"%\" skipped (there is no remainder operator): write A-round(A/360)*360"}, "30"},
        {"asqrt(4)", "2",
         {"column 1: unknown name \"asqrt\": \"sqrt\" in it read, the rest skipped (docs/formulas.md lists the names)"},
         nullptr},
        {"foo(A,B)", "10", {"column 1: unknown name \"foo\": its letters are skipped (docs/formulas.md lists the names)",
                             "column 6: \",\" skipped"},
         nullptr},
        // Japanese text: columns in characters, the text as typed, the
        // second byte of a character named with what it became.
        {"2／3", "8", {"column 2: the second byte of \"／\" reads as \"^\": write \"/\""}, "0.6666667"},
        {"A・B", "10", {"column 2: the second byte of \"・\" reads as \"E\""}, nullptr},
        {"A＋B", "10", {"column 2: \"＋\" skipped: write \"+\""}, "40"},
        {"A÷2", "2", {"column 2: \"÷\" skipped: write \"/\""}, "15"},
        {"A－B", "10", {"column 2: \"－\" skipped: write \"-\""}, "20"},
        {"sin（A）", "30",
         {"column 1: \"sin\" has no \"(\" after it in its level and is not applied: write sin(A)",
          "column 4: \"（\" skipped: write \"(\"", "column 6: \"）\" skipped: write \")\""},
         "-0.9880316"},
        {"腕+A#", "30", {"column 1: \"腕\" skipped", "column 4: \"#\" skipped"}, nullptr},
        {"ｓｉｎ（Ａ）", "1",
         {"column 1: \"ｓｉｎ（Ａ）\" skipped: write \"sin(A)\"",
          "column 7: nothing in the formula is read as a value: its value is 1"},
         "-0.9880316"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        const eval_result r = eval({"--A=30", "--B=10", "--", c.formula});
        EXPECT_EQ(r.out, std::string("= ") + c.value + "\n");
        std::string expected;
        for (const std::string& w : c.warnings) expected += "tendrel eval: warning: " + w + "\n";
        EXPECT_EQ(r.err, expected);
        // Each hint read back by the evaluator.
        const auto warnings = tendrel::cli::check_formula(tendrel::sim::to_cp932(c.formula), 0x3);
        const std::string fixed = with_hints(c.formula, warnings);
        if (!c.meant) {
            EXPECT_EQ(fixed, c.formula) << "a hint the table does not read back";
            continue;
        }
        SCOPED_TRACE("with the hints: " + fixed);
        EXPECT_EQ(eval({"--A=30", "--B=10", "--", fixed}).out, std::string("= ") + c.meant + "\n");
        for (const auto& w : warnings) {
            if (w.fixed.empty()) continue;
            EXPECT_EQ(w.fixed, with_hints(c.formula, {w}));
        }
    }
}

TEST(FormulaChecker, SaysNothingAboutFormulasOfRealRigs) {
    const char* const formulas[] = {
        "A", "A*1.5", "A*0.8", "A*0.5+B*0.25", "-A", "0-A", "A*-1", "(A+B)/2", "(A+B+C)/3", "A-B", "A+90",
        "A*0.5-45", "B*2-A", "sin(T*2*pi)*45", "T*180", "T*360*2", "cos(T*pi)*30+30", "sin(A*pi/180)*20",
        "atan(Ay/Ax)*180/pi", "atan(Azg/Axg)*180/pi", "sqrt(Axg*Axg+Ayg*Ayg)", "sqrt(Ax*Ax+Ay*Ay+Az*Az)",
        "asin(Ay/sqrt(Ax*Ax+Ay*Ay))*180/pi", "acos(Axl/10)*180/pi", "abs(A)", "abs(A-B)*0.5", "round(A/10)*10",
        "rand(T)*5", "rand(T*2)*3+A", "log10(A+1)*20", "log(B+1)", "exp(0-T)*90", "exp(-T)*A", "A^2/90",
        "(A-B)^2/100", "A*(1-T)+B*T", "A*(B/90)", "A/(1+abs(B))", "tanh(A/30)*60", "sinh(T)*10", "cosh(T)-1",
        "A*cos(B*pi/180)", "A*sin(B*pi/180)+C", "(A+B)*0.5*(1+sin(T*pi))", "Xg*10", "Yl+A", "Z*2", "x+y+z",
        "Ayl-Yl", "Axg-Xg", "rate*T", "T*rate/30*A", "2^(0-1)*A", "A^(1/3)", "-(A+B)", "A*0.5 + B*0.5",
        "A * 2", "( A + B ) / 2", "sin( T * 2 * pi ) * 45", "A+B+C+D+E", "(A+B+C+D+E)/5", "E*0.1+D*0.2",
        "D-C", "C*-0.5", "atan(Ayg/Axg)*180/pi-90", "acos(0.5)*A", "sqrt(2)*A", "1.5e2*T", ".5*A", "A/2/2",
        "((A+B)*(C-D))/2", "(((A)))",
    };
    ASSERT_GE(std::size(formulas), 60u);
    for (const char* f : formulas) EXPECT_EQ(warnings_of(tendrel::cli::lint_formula(f)), "") << f;
}

// Formulas of neither table above: the traps of the language and the
// mistakes of riggers are warned at their columns, formulas written the
// ordinary way are not, and each hint, written in and read by the
// evaluator, gives what the rigger meant (worked out here in double from
// the arithmetic, not from any reading of the text). A = 30, B = 10, C to E
// empty.
TEST(FormulaChecker, HeldOutFormulasWarnExactlyOnTrapsAndTheirHintsGiveTheMeantValue) {
    const double pi = std::acos(-1.0), A = 30, B = 10;
    const double none = std::nan("");  // no hint
    const struct {
        const char* formula;
        std::vector<int> columns;  // of the warnings, in order; empty: silent
        double meant;              // with every hint written in
    } cases[] = {
        // Traps of the language.
        {"B^-2", {2}, std::pow(B, -2)},
        {"B^2^0.5", {4}, std::pow(B, std::pow(2, 0.5))},
        {"3^2^2", {}, none},  // (3^2)^2 is 3^(2^2)
        {"A-B^-1", {4}, A - 1 / B},
        {"B--A", {2}, B + A},
        {"A*--3", {3}, A * 3},
        {"B/-+A", {3}, B / -A},
        {"4(A-B)", {2}, 4 * (A - B)},
        {"(A+B)(A-B)", {6}, (A + B) * (A - B)},
        {"3B", {2}, 3 * B},
        {"1.5pi", {4}, 1.5 * pi},
        {"cos(A)*45", {1}, std::cos(A * pi / 180) * 45},
        {"tan(B)", {1}, std::tan(B * pi / 180)},
        {"sqrt A", {1}, std::sqrt(A)},
        {"abs B-A", {1}, std::fabs(B) - A},
        {"2.5e-1*A", {1}, 0.25 * A},
        {"B**3", {3}, std::pow(B, 3)},
        // Mistakes of riggers: other languages' words and characters.
        {"pow(B,3)", {1}, std::pow(B, 3)},
        {"max(B,A)", {1}, std::max(B, A)},
        {"min(A,B)", {1}, std::min(A, B)},
        {"B*0,25", {4}, B * 0.25},
        {"A%7", {2}, std::fmod(A, 7)},
        {"A×B", {2}, A * B},
        {"（A+B）/2", {1, 5}, (A + B) / 2},
        {"Cos(A)", {1}, none},
        {"Exp(B)", {1}, none},
        {"Tan(A)*B", {1}, none},
        {"A+C", {3}, none},
        {"A;", {2}, none},
        // Written the ordinary way: silence.
        {"A*0.25+B*0.75", {}, none},
        {"(A-B)*0.5", {}, none},
        {"B/2+A/3", {}, none},
        {"-B*2", {}, none},
        {"A/-2", {}, none},
        {"A+-0.5", {}, none},
        {"0.5*(A+B)", {}, none},
        {"A*(1+0.5*sin(T*pi))", {}, none},
        {"sqrt(abs(A))", {}, none},
        {"abs(sin(A*pi/180))*B", {}, none},
        {"round(T*24)/24", {}, none},
        {"exp(-B/10)*A", {}, none},
        {"log(A)/log(10)", {}, none},
        {"atan(B/A)*180/pi", {}, none},
        {"(A)*(B)", {}, none},
        {"Axl*2", {}, none},
        {"Byg-Bxg", {}, none},
        {"cosh(0)*A", {}, none},
        {"B^0.5", {}, none},
        {"(A+B)^2", {}, none},
        {"-A^2", {}, none},
        {"2*pi*T*rate", {}, none},
        {"1e3*B", {}, none},
        {"A/B/2", {}, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        const auto warnings = tendrel::cli::check_formula(tendrel::sim::to_cp932(c.formula), 0x3);
        std::vector<int> columns;
        for (const auto& w : warnings) columns.push_back(std::stoi(w.text.substr(std::string("column ").size())));
        std::string said;
        for (const auto& w : warnings) said += w.text + "\n";
        EXPECT_EQ(columns, c.columns) << said;
        const std::string fixed = with_hints(c.formula, warnings);
        if (std::isnan(c.meant)) {
            EXPECT_EQ(fixed, c.formula) << said;
            continue;
        }
        SCOPED_TRACE("with the hints: " + fixed);
        EXPECT_TRUE(tendrel::cli::check_formula(tendrel::sim::to_cp932(fixed), 0x3).empty());
        const eval_result r = eval({"--A=30", "--B=10", "--", fixed});
        ASSERT_EQ(r.out.rfind("= ", 0), 0u) << r.out;
        const double value = std::stod(r.out.substr(2));
        EXPECT_NEAR(value, c.meant, std::fabs(c.meant) * 1e-6) << said;
    }
}

TEST(FormulaChecker, CapsWarningsOfOneKind) {
    const std::vector<std::string> w = tendrel::cli::lint_formula("#A+#B+#C+#D+#E+#1");
    ASSERT_EQ(w.size(), 4u) << warnings_of(w);
    EXPECT_EQ(w[0], "column 1: \"#\" skipped");
    EXPECT_EQ(w[2], "column 7: \"#\" skipped");
    EXPECT_EQ(w[3], "3 more warnings of the kinds above not shown");
}

// Long, deep and random text: read whole, at most three warnings of a kind,
// each placed in a column of the text.
TEST(FormulaChecker, ReadsHostileTextWhole) {
    std::string repeated;
    while (repeated.size() < 200000) repeated += "max(A)+Sin(B)*2(3)#A--B^-1 2／3";
    std::string random_bytes;
    std::mt19937 random(7);
    for (int i = 0; i < 65536; ++i) random_bytes += static_cast<char>(random() % 256);
    const std::string cases[] = {tendrel::sim::to_cp932(repeated), std::string(100000, '('),
                                 std::string(3000, '(') + "A" + std::string(3000, ')'), random_bytes,
                                 std::string("A+B") + '\0' + "#"};
    for (const std::string& text : cases) {
        const std::vector<std::string> w = tendrel::cli::lint_formula(text);
        EXPECT_LE(w.size(), 14u * 3 + 1);
        for (const std::string& line : w)
            EXPECT_TRUE(line.rfind("column ", 0) == 0 || line.find("more warning") != std::string::npos) << line;
    }
    EXPECT_TRUE(tendrel::cli::lint_formula(cases[4]).empty()) << "nothing past a zero byte";
}

class CheckerAndEvaluator : public tendrel::test::formula_test {};

// A run of number bytes: the checker is silent exactly when the whole run is
// a decimal number (with blanks after it), and then the evaluator's value is
// that number's.
TEST_F(CheckerAndEvaluator, AgreeOnGeneratedNumbers) {
    const char alphabet[] = "0123456789..eE  x,a";
    std::mt19937 random(24);
    std::set<std::string> seen;
    for (int i = 0; i < 4000; ++i) {
        std::string s(1, "0123456789."[random() % 11]);
        const size_t length = random() % 9;
        for (size_t k = 0; k < length; ++k) s += alphabet[random() % (sizeof alphabet - 1)];
        if (!seen.insert(s).second) continue;
        SCOPED_TRACE("[" + s + "]");
        double value = 0;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
        // What the decimal reading leaves: after a lone "." it is all but the ".".
        const char* rest = r.ec == std::errc::invalid_argument ? s.data() + 1 : r.ptr;
        bool clean = true;
        for (const char* p = rest; p < s.data() + s.size(); ++p) clean = clean && *p == ' ';
        const std::vector<std::string> w = tendrel::cli::lint_formula(s);
        EXPECT_EQ(w.empty(), clean) << warnings_of(w);
        const tendrel::test::evaluation e = run(s);
        if (r.ec == std::errc{}) {
            EXPECT_TRUE(tendrel::test::same_float(e.value, static_cast<float>(value))) << e.value;
        } else if (r.ec == std::errc::invalid_argument) {
            EXPECT_EQ(e.value, 0.0f);
        }
    }
}

// Words before a group: the checker is silent exactly on the names of the
// functions, and then the evaluator applies that function.
TEST_F(CheckerAndEvaluator, AgreeOnEnumeratedWords) {
    const std::map<std::string, double (*)(double)> functions = {
        {"abs", [](double x) { return std::fabs(x); }},    {"asin", [](double x) { return std::asin(x); }},
        {"acos", [](double x) { return std::acos(x); }},   {"atan", [](double x) { return std::atan(x); }},
        {"asinh", [](double x) { return std::asinh(x); }}, {"acosh", [](double x) { return std::acosh(x); }},
        {"atanh", [](double x) { return std::atanh(x); }}, {"cos", [](double x) { return std::cos(x); }},
        {"cosh", [](double x) { return std::cosh(x); }},   {"exp", [](double x) { return std::exp(x); }},
        {"log", [](double x) { return std::log(x); }},     {"log10", [](double x) { return std::log10(x); }},
        {"rand", nullptr},                                 {"round", [](double x) { return std::trunc(x); }},
        {"sin", [](double x) { return std::sin(x); }},     {"sinh", [](double x) { return std::sinh(x); }},
        {"sqrt", [](double x) { return std::sqrt(x); }},   {"tan", [](double x) { return std::tan(x); }},
        {"tanh", [](double x) { return std::tanh(x); }},
    };
    // Each name, its prefixes, and each with one letter changed, dropped,
    // added or in upper case; and "pi" and "rate", names of values.
    std::set<std::string> words = {"pi", "rate", "p", "ra", "rat", "pie"};
    const std::string letters = "abcehilnopqrstux01";
    for (const auto& [name, f] : functions) {
        for (size_t n = 1; n <= name.size(); ++n) words.insert(name.substr(0, n));
        for (size_t i = 0; i <= name.size(); ++i) {
            if (i < name.size()) {
                words.insert(name.substr(0, i) + name.substr(i + 1));
                std::string upper = name;
                upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
                if (name[i] >= 'a' && name[i] <= 'z') words.insert(upper);
            }
            for (char c : letters) {
                words.insert(name.substr(0, i) + c + name.substr(i));
                if (i < name.size()) words.insert(name.substr(0, i) + c + name.substr(i + 1));
            }
        }
    }
    for (const std::string& w : words) {
        const std::string text = w + "(0.25)";
        SCOPED_TRACE(text);
        const auto known = functions.find(w);
        const std::vector<std::string> said = tendrel::cli::lint_formula(text);
        EXPECT_EQ(said.empty(), known != functions.end()) << warnings_of(said);
        if (known == functions.end() || !known->second) continue;
        const double expected = known->second(static_cast<double>(0.25f));
        const tendrel::test::evaluation e = run(text);
        if (std::isnan(expected)) {
            EXPECT_FALSE(e.ok);
        } else {
            EXPECT_EQ(e.value, static_cast<float>(expected));
        }
    }
}

class RunChecksFormulas : public ::testing::Test {
protected:
    void SetUp() override { dir = tendrel::test::make_scratch_dir("tendrel_lint_"); }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Runs the scene; its standard error with the file's name as "S".
    std::string run(const char* scene_text) {
        const fs::path scene = dir / "s.json";
        std::ofstream(scene) << scene_text;
        std::ostringstream err;
        const int status = tendrel::cli::tendrel_main({"run", scene.string()}, out, err);
        EXPECT_EQ(status, 0) << err.str();
        std::string e = err.str();
        for (size_t at; (at = e.find(scene.string())) != std::string::npos;) e.replace(at, scene.string().size(), "S");
        return e;
    }
    fs::path dir;
    std::ostringstream out;
};

// A record's formula at load and one typed into the child dialog: each
// warned with its place; the run goes on and its status is its own.
TEST_F(RunChecksFormulas, WarnsInTheRunsFormAndKeepsTheExitStatus) {
    EXPECT_EQ(run(R"json({
      "shapes": [{"name": "P[parent] 2", "number": 1, "streams": {"0x40000010": "02000000", "0x40000011": "01000000"}},
                 {"name": "C[child] 2", "number": 2, "streams": {"0x40000012": "02000000",
                  "0x40000013": "47000000 01000000 00000000 00000000 00000000 00000000 0c000000 6d617828412c30292a302e35"}}],
      "steps": [{"set": 1, "value": 40},
                {"invoke": 2, "answers": [{"dialog": "ok", "items": {"15": "A(2)"}}]}]})json"),
              "tendrel run: S: warning: shapes[1].streams.0x40000013: formula \"max(A,0)*0.5\": column 1: "
              "unknown name \"max\": \"x\" in it read, the rest skipped: write (A+abs(A))/2\n"
              "tendrel run: S: warning: steps[1].answers[0].items.15: formula \"A(2)\": column 2: \"(2)\" "
              "replaces the operand \"A\" before it (there is no implicit multiplication): write A*(2)\n");
    // The record's formula ran all the same: max(...) is 0 whatever A is.
    EXPECT_NE(out.str().find("joint 2 \"C[child] 2\" value=0"), std::string::npos) << out.str();
}

// A formula under "link" is warned at the place the file has; one typed into
// the child dialog is read with the slots the dialog leaves: the record's,
// less the one the answer deletes.
TEST_F(RunChecksFormulas, WarnsAtTheLinkAndWithTheSlotsTheDialogLeaves) {
    EXPECT_EQ(run(R"json({
      "shapes": [{"name": "P[parent] 3", "number": 1, "link": {"parent": 1, "children": [3]}},
                 {"name": "Q[parent] 3", "number": 2, "link": {"parent": 2, "children": [3]}},
                 {"name": "C[child] 3", "number": 3,
                  "link": {"child": 3, "parents": [1, 2], "formula": "A--B", "flags": ["active"]}}],
      "steps": [{"invoke": 3, "answers": [{"dialog": "ok", "items": {"5": 2, "15": "A+B+C"}}]}]})json"),
              "tendrel run: S: warning: shapes[2].link.formula: formula \"A--B\": column 2: \"--\" reads as "
              "\"-\": signs do not combine, the last one wins: write A+B\n"
              "tendrel run: S: warning: steps[0].answers[0].items.15: formula \"A+B+C\": column 3: slot B "
              "has no parent: \"B\" reads as 0\n"
              "tendrel run: S: warning: steps[0].answers[0].items.15: formula \"A+B+C\": column 5: slot C "
              "has no parent: \"C\" reads as 0\n");
}

// The slots a dialog leaves follow the steps before it: a slot picked in
// an earlier answer to the same child's dialog is filled, one deleted there
// is empty, one a cancelled answer deleted stays, and a child the dialog
// makes starts with none.
TEST_F(RunChecksFormulas, ReadsADialogsFormulaWithTheSlotsItsEarlierStepsLeft) {
    EXPECT_EQ(run(R"json({
      "shapes": [{"name": "P[parent] 3", "number": 1, "link": {"parent": 1, "children": [3]}},
                 {"name": "Q", "number": 2},
                 {"name": "C[child] 3", "number": 3,
                  "link": {"child": 3, "parents": [1], "formula": "A", "flags": ["active"]}},
                 {"name": "R", "number": 4}],
      "steps": [{"invoke": 3, "answers": [{"dialog": "ok", "items": {"7": 1}}, "ok"]},
                {"select": 2},
                {"invoke": 3, "answers": [{"dialog": "ok", "items": {"15": "A+C"}}]},
                {"invoke": 3, "answers": [{"dialog": "cancel", "items": {"7": 2}}]},
                {"invoke": 3, "answers": [{"dialog": "ok", "items": {"3": 2}}]},
                {"invoke": 3, "answers": [{"dialog": "ok", "items": {"15": "A+C"}}]},
                {"invoke": 4, "answers": ["ok", {"dialog": "ok", "items": {"15": "A+C"}}]}]})json"),
              "tendrel run: S: warning: steps[5].answers[0].items.15: formula \"A+C\": column 1: slot A "
              "has no parent: \"A\" reads as 0\n"
              "tendrel run: S: warning: steps[6].answers[1].items.15: formula \"A+C\": column 1: slot A "
              "has no parent: \"A\" reads as 0\n"
              "tendrel run: S: warning: steps[6].answers[1].items.15: formula \"A+C\": column 3: slot C "
              "has no parent: \"C\" reads as 0\n");
    // What the checker assumed is what the run did: C is Q, A is gone.
    EXPECT_NE(out.str().find("C = \"Q[parent] 3\""), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("\"P[parent]\" lost every [child]"), std::string::npos) << out.str();
}

} // namespace
