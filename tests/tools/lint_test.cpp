// The formula checker: what it says about the traps of the language, with
// the value `tendrel eval` prints beside it; silence on formulas of real
// rigs; and the checker held to the evaluator over generated words and
// numbers, against readings of their own (the C++ library's decimal reader,
// the functions' mathematics).
#include <gtest/gtest.h>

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

// With A = 30 and B = 10 (slots C to E empty), as `tendrel eval` shows them.
TEST(FormulaChecker, NamesEachTrapWithTheValueItGives) {
    const struct {
        const char* formula;
        const char* value;
        std::vector<std::string> warnings;  // every line, in order
    } cases[] = {
        {"2+", "3", {"column 2: \"+\" has no operand after it: 1 is read in its place"}},
        {"A*", "30", {"column 2: \"*\" has no operand after it: 1 is read in its place"}},
        {"A*2)+5", "60", {"column 4: \")\" has no \"(\" and ends the formula: \"+5\" is not read; remove it or add a \"(\""}},
        {"A^-1", "29", {"column 2: \"^-1\" reads as \"^1\" then \"-1\": write A^(-1)"}},
        {"A--B", "20", {"column 2: \"--\" reads as \"-\": signs do not combine, the last one wins: write A-(-B)"}},
        {"2-+3", "5", {"column 2: \"-+\" reads as \"+\": signs do not combine, the last one wins: write 2-(+3)"}},
        {"2(3)", "3",
         {"column 2: \"(3)\" replaces the operand \"2\" before it (there is no implicit multiplication): write 2*(3)"}},
        {"A(B+1)", "11",
         {"column 2: \"(B+1)\" replaces the operand \"A\" before it (there is no implicit multiplication): write "
          "A*(B+1)"}},
        {"A B", "10",
         {"column 3: \"B\" replaces the operand \"A\" before it (there is no implicit multiplication): write A*B"}},
        {"piA", "30",
         {"column 3: \"A\" replaces the operand \"pi\" before it (there is no implicit multiplication): write pi*A"}},
        {"sin A", "30", {"column 1: \"sin\" has no \"(\" after it in its level and is not applied: write sin(A)"}},
        {"sin", "1",
         {"column 1: \"sin\" has no \"(\" after it in its level and is not applied",
          "column 4: nothing in the formula is read as a value: its value is 1"}},
        {"sin 2+(0)", "2",
         {"column 1: \"sin\" applies to the group at column 7, not to \"2\" after it: write sin(2)"}},
        {"E^2", "0", {"column 1: slot E has no parent: \"E\" reads as 0"}},
        {"A^", "30", {"column 2: \"^\" has no operand after it: the power is dropped"}},
        {"2^*3", "2",
         {"column 2: \"^\" is followed by \"*\" with no exponent: \"3\" becomes the power of 1, not of \"2\""}},
        {"^3", "1", {"column 1: \"^\" has no operand before it: it raises 1 to the power 3"}},
        {"2-3*-4", "-10",
         {"column 5: \"-\" after \"*\" replaces the sign \"-\" of its term (signs do not combine): write 3*(-4)"}},
        {"(A*)", "0",
         {"column 3: \"*\" has no operand after it before \")\": the term before it is dropped"}},
        {"2**3", "6",
         {"column 3: \"*\" follows \"*\" with no operand between them; it only changes how the next operand is used "
          "(the power is \"^\")"}},
        // Numbers run up to a delimiter; what the decimal reading leaves is ignored.
        {"1e", "1", {"column 2: \"e\" after the number 1 is part of it and ignored"}},
        {".e5", "0", {"column 2: \"e5\" after the number . is part of it and ignored"}},
        {"1.5e3", "1500", {}},
        {"0x10", "0", {"column 2: \"x10\" after the number 0 is part of it and ignored"}},
        // Names.
        {"Sin(1)", "1", {"column 1: unknown name \"Sin\": its letters are skipped (names are case-sensitive: sin)"}},
        {"max(A,0)*0.5", "0",
         {"column 1: unknown name \"max\": \"x\" in it read, the rest skipped (docs/formulas.md lists the names)",
          "column 6: \",\" skipped",
          "column 7: \"0\" replaces the operand \"A\" before it (there is no implicit multiplication): write A*0"}},
        {"asqrt(4)", "2",
         {"column 1: unknown name \"asqrt\": \"sqrt\" in it read, the rest skipped (docs/formulas.md lists the names)"}},
        // Japanese text: columns in characters, the text as typed, the
        // second byte of a character named with what it became.
        {"2／3", "8", {"column 2: the second byte of \"／\" reads as \"^\": write \"/\""}},
        {"A・B", "10", {"column 2: the second byte of \"・\" reads as \"E\""}},
        {"sin（A）", "30",
         {"column 1: \"sin\" has no \"(\" after it in its level and is not applied: write sin(A)",
          "column 4: \"（\" skipped: write \"(\"", "column 6: \"）\" skipped: write \")\""}},
        {"腕+A#", "30", {"column 1: \"腕\" skipped", "column 4: \"#\" skipped"}},
        {"ｓｉｎ（Ａ）", "1",
         {"column 1: \"ｓｉｎ（Ａ）\" skipped: write \"sin(A)\"",
          "column 7: nothing in the formula is read as a value: its value is 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        const eval_result r = eval({"--A=30", "--B=10", "--", c.formula});
        EXPECT_EQ(r.out, std::string("= ") + c.value + "\n");
        std::string expected;
        for (const std::string& w : c.warnings) expected += "tendrel eval: warning: " + w + "\n";
        EXPECT_EQ(r.err, expected);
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
    fs::path dir;
};

// A record's formula at load and one typed into the child dialog: each
// warned with its place; the run goes on and its status is its own.
TEST_F(RunChecksFormulas, WarnsInTheRunsFormAndKeepsTheExitStatus) {
    const fs::path scene = dir / "s.json";
    std::ofstream(scene) << R"json({
      "shapes": [{"name": "P[parent] 2", "number": 1, "streams": {"0x40000010": "02000000", "0x40000011": "01000000"}},
                 {"name": "C[child] 2", "number": 2, "streams": {"0x40000012": "02000000",
                  "0x40000013": "47000000 01000000 00000000 00000000 00000000 00000000 0c000000 6d617828412c30292a302e35"}}],
      "steps": [{"set": 1, "value": 40},
                {"invoke": 2, "answers": [{"dialog": "ok", "items": {"15": "A(2)"}}]}]})json";
    std::ostringstream out, err;
    const int status = tendrel::cli::tendrel_main({"run", scene.string()}, out, err);
    EXPECT_EQ(status, 0) << err.str();
    const std::string s = scene.string();
    EXPECT_EQ(err.str(),
              "tendrel run: " + s + ": warning: shapes[1].streams.0x40000013: formula \"max(A,0)*0.5\": column 1: "
              "unknown name \"max\": \"x\" in it read, the rest skipped (docs/formulas.md lists the names)\n"
              "tendrel run: " + s + ": warning: shapes[1].streams.0x40000013: formula \"max(A,0)*0.5\": column 6: "
              "\",\" skipped\n"
              "tendrel run: " + s + ": warning: shapes[1].streams.0x40000013: formula \"max(A,0)*0.5\": column 7: "
              "\"0\" replaces the operand \"A\" before it (there is no implicit multiplication): write A*0\n"
              "tendrel run: " + s + ": warning: steps[1].answers[0].items.15: formula \"A(2)\": column 2: \"(2)\" "
              "replaces the operand \"A\" before it (there is no implicit multiplication): write A*(2)\n");
    // The record's formula ran all the same: max(...) is 0 whatever A is.
    EXPECT_NE(out.str().find("joint 2 \"C[child] 2\" value=0"), std::string::npos) << out.str();
}

} // namespace
