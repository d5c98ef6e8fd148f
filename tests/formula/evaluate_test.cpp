#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "formula/functions.h"
#include "tests/support/formula_support.h"

namespace tendrel::test {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float pi_f = 3.14159265358979323846f;

struct value_case {
    const char* text;
    float value;
};

// Parents A = 1.5 and B = 2; nothing fails.
class formula_values : public formula_test {
protected:
    void SetUp() override {
        set_parent(0, 1.5f);
        set_parent(1, 2.0f);
    }
    void check(const std::vector<value_case>& cases) {
        for (const value_case& c : cases) {
            SCOPED_TRACE(std::string("formula \"") + c.text + "\"");
            const evaluation e = run(c.text);
            EXPECT_TRUE(same_float(e.value, c.value)) << "got " << e.value << ", expected " << c.value;
            EXPECT_TRUE(e.ok);
            EXPECT_TRUE(e.lines.empty());
        }
    }
};

TEST_F(formula_values, worked_examples) {
    check({
        {"1+2*3", 7},        {"1+2*3-4/2", 5},  {"8/2/2", 2},      {"4/2*3", 6},        {"2^3^2", 64},
        {"2*3^2", 18},       {"3*-2^2", -12},   {"10-2-3", 5},     {"(1+2)*3", 9},      {"-(1+2)", -3},
        {"2*(3+4)", 14},     {"A+B*2", 5.5f},   {"sin(pi/2)", 1},  {"cos(0)*2", 2},     {"abs(0-2.5)", 2.5f},
        {"2^(-1)*4", 2},     {"2(3)", 3},       {"A B", 2},        {"^3", 1},           {"2^", 2},
    });
}

TEST_F(formula_values, operators_signs_and_unfinished_terms) {
    check({
        {"", 1},         {"()", 0},        {"2+", 3},        {"2-", 1},       {"2*", 2},      {"2/", 2},
        {"(2*)", 0},     {"(2+)", 2},      {"2--3", -1},     {"2-+3", 5},     {"2-3*-4", -10}, {"2^-1", 1},
        {"2^(-1)", 0.5f}, {"-2^2", -4},    {"2*-3*4", -24},  {"*4", 4},       {"/4", 0.25f},  {"2*+3", 6},
        {"2/-4", -0.5f}, {"2^(3)*4", 32},  {"2^3*4", 32},    {"0/1", 0},      {"1/0^0", 1},   {"(5)", 5},
        {"1+2)+5", 3},   {"(1+2", 3},      {"((1+2", 3},     {"2*(3", 6},     {"sin(0", 0},   {"2^(2)^3", 64},
        {"8/(2)/2", 2},  {"2 * 3", 6},     {"1e400*0", std::nanf("")},       {"2^(0-1)", 0.5f},
    });
}

TEST_F(formula_values, numbers_end_only_at_delimiters) {
    check({
        {"1.5e3", 1500},  {"1.5e-3", -1.5f}, {"2.3.4", 2.3f},   {"3A", 3},       {"1 2", 1},       {"0x10", 0},
        {"1E2", 100},     {"1e", 1},         {"1e+5", 6},       {".5", 0.5f},    {"5.", 5},        {".", 0},
        {".e5", 0},       {"..5", 0},        {"1e400", inf},    {"1e-400", -399},   {"0e999999", 0},  {"1inf", 1},
        {"0.1", 0.1f},    {"007", 7},        {"1e39", inf},     {"3.4028235e38", 3.4028235e38f},
        {"0.0000000000000000000000000000000000000000000000001", 0},     {"0.000000000000000000000000000000000000000000001e45", 1},
        // The double nearest to this is 1 + 2^-24, which rounds to 1 in float;
        // rounding the decimal straight to float would give 1 + 2^-23.
        {"1.00000005960464477550", 1.0f},
        {"123456789012345678901234567890", 1.2345679e29f},
        {"1000000000000000000000000000000000000000", inf},
    });
}

TEST_F(formula_values, names_and_functions) {
    check({
        {"asqrt(4)", 2},     {"SIN(0)", 0},      {"sin 2+(0)", 2},    {"sin 2", 2},       {"abc", 1},
        {"log10(100)", 2},   {"log(0)", -inf},   {"asin(1)", static_cast<float>(std::asin(1.0))},
        {"round(2.7)", 2},   {"round(0-2.7)", -2}, {"atan(1)*4", pi_f}, {"cosh(100)", inf}, {"exp(100)", inf},
        {"sqrt(0)", 0},      {"sqrt(A*A+B*B)", 2.5f}, {"cos sin(0)", 0}, {"sin(0)cos", 0},  {"acosh(1)", 0},
        {"atanh(0)", 0},     {"asinh(0)", 0},    {"exp(0)+log10(1)", 1}, {"cosh cos(0)", 1},
        {"sqrt(4)sqrt", 2},  {"2^sqrt(9)", 8},   {"(pi)", pi_f},     {"rate", 30},       {"rate/2", 15},
    });
}

// What "name(x)" yields: the value's bits, or the first line of its failure.
std::string outcome(const evaluation& e) {
    if (!e.ok) return e.lines.empty() ? "failed" : e.lines.front();
    return std::to_string(float_bits(e.value));
}
std::string outcome(functions id, float x) {
    try {
        return std::to_string(float_bits(apply_function(id, x)));
    } catch (functions f) {
        return function_failure_message(f);
    }
}

// The names of the language are written once, in function_names; the matcher
// of the scan, the enumeration and the failure lines must agree with it.
TEST_F(formula_values, every_function_name_reaches_its_function_and_no_other) {
    const int count = static_cast<int>(std::size(function_names));
    std::set<int> ids;
    for (const function_name& n : function_names) ids.insert(static_cast<int>(n.id));
    EXPECT_EQ(ids.size(), std::size(function_names)) << "an id named twice";
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), count);
    // An id past the table is no function: one added to the enumeration and
    // apply_function but not named here fails this.
    EXPECT_TRUE(same_float(apply_function(static_cast<functions>(count + 1), 0.25f), 0.25f));
    EXPECT_STREQ(function_failure_message(static_cast<functions>(count + 1)), unidentified_line.c_str());

    // At these arguments no two functions (nor plain parentheses) agree, so
    // "name(x)" matching the function of its id shows that the scan matched
    // this name and no other.
    const std::pair<const char*, float> arguments[] = {{"0.5", 0.5f}, {"1.5", 1.5f}, {"0-0.5", -0.5f}};
    std::map<std::string, std::string> seen;
    for (const function_name& n : function_names) {
        SCOPED_TRACE(n.text);
        const std::string message = function_failure_message(n.id);
        if (message != unidentified_line) {
            EXPECT_EQ(message, "\"" + std::string(n.text) + "()\" returned invalid value.");
        }
        std::string all;
        for (const auto& [text, x] : arguments) {
            const std::string expected = outcome(n.id, x);
            EXPECT_EQ(outcome(run(std::string(n.text) + "(" + text + ")")), expected) << text;
            all += expected + " ";
        }
        const auto [at, fresh] = seen.emplace(all, n.text);
        EXPECT_TRUE(fresh) << n.text << " and " << at->second << " agree";
    }

    // The other way round: every word of up to four bytes drawn from the
    // names' letters, before a "(", is read as the names of the table
    // would have it (in their order, longest first, "pi" and "rate" taken
    // and then replaced, "x" a position with its frame letter, any other
    // byte skipped, a digit starting a number that runs to the "("). A name
    // that the scan knows and the table does not shows here.
    std::string letters;
    for (const function_name& n : function_names)
        for (const char* t = n.text; *t; ++t)
            if (letters.find(*t) == std::string::npos) letters += *t;
    for (char b : std::string("pirate"))
        if (letters.find(b) == std::string::npos) letters += b;
    auto expected_for = [&](const std::string& word) {
        functions pending = functions::none;
        for (size_t i = 0; i < word.size();) {
            if (std::isdigit(static_cast<unsigned char>(word[i]))) break;
            if (word[i] == 'x') {  // the position term, with its frame letter
                i += i + 1 < word.size() && (word[i + 1] == 'g' || word[i + 1] == 'l') ? 2 : 1;
                continue;
            }
            size_t matched = 0;
            for (const function_name& n : function_names)
                if (word.compare(i, std::strlen(n.text), n.text) == 0) {
                    pending = n.id;
                    matched = std::strlen(n.text);
                    break;
                }
            if (!matched && word.compare(i, 2, "pi") == 0) matched = 2;
            if (!matched && word.compare(i, 4, "rate") == 0) matched = 4;
            i += matched ? matched : 1;
        }
        const std::string expected = outcome(pending, -0.5f);
        return std::isdigit(static_cast<unsigned char>(expected[0])) ? expected : "failed";
    };
    std::string word;
    std::function<void(size_t)> words = [&](size_t length) {
        if (!word.empty()) {
            // Straight to the evaluator, quiet: no lines are gathered for
            // the 168,000 words.
            const std::string text = word + "(0-0.5)";
            uint8_t ok = 1;
            int consumed = 0;
            ref<motion> m(child.motion());
            const float v = evaluate_formula(text.c_str(), sc, consumed, parents, child, *m, ok, 1);
            const std::string got = ok ? std::to_string(float_bits(v)) : "failed";
            if (got != expected_for(word)) ADD_FAILURE() << "\"" << text << "\": got " << got;
        }
        if (length == 0) return;
        for (char b : letters) {
            word.push_back(b);
            words(length - 1);
            word.pop_back();
        }
    };
    words(4);
}

TEST_F(formula_values, powers_are_the_library_pow_and_never_fail) {
    const float nan = std::nanf("");
    check({
        {"2^0.5", static_cast<float>(std::pow(2.0, 0.5))},
        {"A^2", 2.25f},
        {"(0-3)^2", 9},
        {"(0-2)^3", -8},
        {"1e20^2", inf},  // 1e40 fits in double only
        {"0.1^2", static_cast<float>(static_cast<double>(0.1f) * 0.1f)},
        {"(0-8)^0.5", nan},
        {"0^(0-1)", inf},
        {"2^1000", inf},
        {"(1e400*0)^0", 1},
        {"(1e400*0)^2", nan},
        {"B^(1/2)", static_cast<float>(std::pow(2.0, 0.5))},
    });
}

// A result too small for a normal number is a value: only overflow and
// domain errors fail.
TEST_F(formula_values, underflows_are_values) {
    check({
        {"exp(0-1000)+1", 1},
        {"exp(0-1000)", 0},
        {"exp(0-740)*2", 0},
        {"exp(0-100)", static_cast<float>(std::exp(-100.0))},
        {"1/(exp(B-1000)+1)", 1},
    });
}

TEST_F(formula_values, pi_is_the_float_nearest_pi) {
    const evaluation e = run("pi");
    EXPECT_EQ(float_bits(e.value), 0x40490FDBu);
}

TEST_F(formula_values, rand_depends_only_on_the_hundredfold) {
    const float a = run("rand(0.004)").value;
    EXPECT_TRUE(same_float(a, run("rand(0.009)").value));
    EXPECT_TRUE(same_float(run("rand(T)").value, run("rand(T)").value));
    EXPECT_GT(a, -1.0f);
    EXPECT_LT(a, 1.0f);
}

TEST_F(formula_values, rate_follows_the_host) {
    sc.frame_rate = 24;
    check({{"rate", 24}, {"T", 0}});
}

TEST_F(formula_test, parent_letters_and_empty_slots) {
    set_parent(0, 30.0f);
    child.joint->first_point[0] = 4.0f;  // X of the child in the default frame: (4 + 0) / 2
    struct row {
        const char* text;
        float value;
    } rows[] = {
        {"A", 30}, {"A*2", 60}, {"AX", 2}, {"Ag", 30}, {"Ax", 0}, {"Axg+1", 1}, {"Ax+A", 30},
        {"B", 0},  {"Bx", 0},   {"Bxg+1", 1}, {"Bxl*5", 0}, {"B+7", 7}, {"E", 0}, {"a", 1}, {"ABCDE", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        const evaluation e = run(r.text);
        EXPECT_TRUE(same_float(e.value, r.value)) << "got " << e.value;
        EXPECT_TRUE(e.ok);
        EXPECT_TRUE(e.lines.empty());
    }
}

TEST_F(formula_test, consumed_is_written_only_at_a_closing_parenthesis) {
    EXPECT_EQ(run("1+2)+5").consumed, 4);
    EXPECT_EQ(run(")").consumed, 1);
    EXPECT_EQ(run("(1)").consumed, -7);
    EXPECT_EQ(run("(1").consumed, -7);
    EXPECT_EQ(run("1+2").consumed, -7);
}

struct failure_case {
    const char* text;
    std::vector<std::string> lines;
};

TEST_F(formula_test, failures_print_their_lines_and_yield_0) {
    set_parent(0, 1.5f);
    set_parent(2, -0.0f);
    const std::vector<failure_case> cases = {
        {"1/0", division_lines()},
        {"1/(1-1)", division_lines()},
        {"1/(0-8)^0.5", division_lines()},
        {"2/C", division_lines()},  // C is -0, which divides no better than 0
        {"1/(0/1)", division_lines()},
        {"(1/0)", division_lines() + errors(1)},
        {"1+(2*(3/0))", division_lines() + errors(2)},
        {"((((1/0))))", division_lines() + errors(4)},
        {"(1/0)+sqrt(0-1)", division_lines() + errors(1)},
        {"2+(1/0", division_lines() + errors(1)},
        {"sqrt(0-4)", function_lines("sqrt")},
        {"(sqrt(0-4))", function_lines("sqrt") + errors(1)},
        {"log(0-1)", function_lines("log")},
        {"log10(0-1)", function_lines("log10")},
        {"log(1/(1e400*0))", division_lines() + errors(1)},
        {"asin(2)", function_lines("asin")},
        {"acos(0-2)", function_lines("acos")},
        {"cosh(1000)", function_lines("cosh")},
        {"sinh(1000)", function_lines("sinh")},
        {"exp(1000)", function_lines("exp")},
        {"sqrt(1e400*0)", function_lines("sqrt")},
        {"acosh(0)", {unidentified_line, "child", ""}},
        {"atanh(1)", {unidentified_line, "child", ""}},
        {"atanh(0-2)", {unidentified_line, "child", ""}},
        {"sin(1)+A/(A-A)", division_lines()},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(std::string("formula \"") + c.text + "\"");
        const evaluation loud = run(c.text);
        EXPECT_TRUE(same_float(loud.value, 0.0f)) << loud.value;
        EXPECT_FALSE(loud.ok);
        EXPECT_EQ(loud.lines, c.lines);

        const evaluation quiet = run(c.text, true);
        EXPECT_TRUE(same_float(quiet.value, 0.0f)) << quiet.value;
        EXPECT_FALSE(quiet.ok);
        EXPECT_TRUE(quiet.lines.empty());
    }
}

TEST_F(formula_test, the_name_line_is_the_name_itself) {
    child.label = "arm %s %n %d";
    EXPECT_EQ(run("1/0").lines, division_lines("arm %s %n %d"));
    child.label = sim::to_cp932("腕");
    EXPECT_EQ(run("sqrt(0-1)").lines, function_lines("sqrt", "腕"));
}

TEST_F(formula_test, host_failures_are_other_failures_and_release_what_they_took) {
    // Every host call of an evaluation that reads the time, a parent's value
    // and positions in all frames, failing in turn.
    auto setup = [](scene& s) {
        s.add_joint("child", 1);
        sim_shape& a = s.add_joint("A", 2);
        a.joint->value = 3;
    };
    const char* text = "T+A+(Ax*Ayg-Azl)+X+Yg+Zl+rate";
    long runs = for_each_host_failure(setup, [&](scene& s) {
        sim_shape& c = *s.by_number(1);
        shape* ps[5] = {s.by_number(2), nullptr, nullptr, nullptr, nullptr};
        uint8_t ok = 1;
        int consumed = 0;
        float v;
        {
            ref<motion> m;
            try {
                m.reset(c.motion());
            } catch (...) {
                return;  // the caller's own call failed: nothing to evaluate
            }
            v = evaluate_formula(text, s, consumed, ps, c, *m, ok, 0);
        }
        if (s.injected) {
            EXPECT_EQ(v, 0.0f);
            EXPECT_EQ(ok, 0);
            const auto lines = s.messages();
            // Failing inside the parenthesis adds the enclosing level's line.
            EXPECT_TRUE(lines == errors(1) || lines == errors(2)) << lines.size() << " lines";
        } else {
            EXPECT_EQ(ok, 1);
        }
    });
    EXPECT_GT(runs, 20);
}

TEST_F(formula_test, a_failing_message_window_is_ignored) {
    // The first failure line makes the host fail; nothing escapes.
    sc.host_calls = 0;
    ref<motion> m(child.motion());
    const long before = sc.host_calls;
    uint8_t ok = 1;
    int consumed = 0;
    sc.fail_at = before + 1;  // evaluating "1/0" calls the host first to print
    EXPECT_EQ(evaluate_formula("1/0", sc, consumed, parents, child, *m, ok, 0), 0.0f);
    EXPECT_TRUE(sc.injected);
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(sc.messages().empty());
}

// --- depth, size, and the end of the text ---

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST_F(formula_test, nesting_up_to_the_cap_evaluates) {
    const size_t cap = static_cast<size_t>(max_formula_depth);
    EXPECT_EQ(run(repeat("(", cap) + "7" + repeat(")", cap)).value, 7.0f);
    EXPECT_EQ(run(repeat("(", cap) + "7").value, 7.0f);
    EXPECT_EQ(run(repeat("sqrt(", cap) + "1").value, 1.0f);
}

TEST_F(formula_test, nesting_beyond_the_cap_fails_like_any_other_failure) {
    const size_t cap = static_cast<size_t>(max_formula_depth);
    const evaluation e = run(repeat("(", cap + 1) + "7" + repeat(")", cap + 1));
    EXPECT_EQ(e.value, 0.0f);
    EXPECT_FALSE(e.ok);
    // The deepest level refuses the "(", and every enclosing level adds its line.
    EXPECT_EQ(e.lines, errors(max_formula_depth + 1));

    const evaluation quiet = run(repeat("(", cap + 1) + "7", true);
    EXPECT_EQ(quiet.value, 0.0f);
    EXPECT_FALSE(quiet.ok);
    EXPECT_TRUE(quiet.lines.empty());
}

TEST_F(formula_test, a_hundred_thousand_open_parentheses_do_not_crash) {
    const evaluation e = run(repeat("(", 100000));
    EXPECT_EQ(e.value, 0.0f);
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.lines.size(), static_cast<size_t>(max_formula_depth) + 1);
    const evaluation quiet = run(repeat("(", 100000) + repeat(")", 100000), true);
    EXPECT_FALSE(quiet.ok);
    EXPECT_TRUE(quiet.lines.empty());
}

TEST_F(formula_test, a_megabyte_of_formula_is_read_once) {
    // A scan that measured the rest of the text at every "(" would take
    // hours over these.
    EXPECT_EQ(run(repeat("1+", 500000) + "1").value, 500001.0f);
    EXPECT_EQ(run(repeat("()", 500000) + "+3").value, 3.0f);
    EXPECT_EQ(run(repeat("+(1)", 250000)).value, 250000.0f);
    EXPECT_EQ(run("1" + repeat("0", 1000000)).value, inf);
    EXPECT_EQ(run("0." + repeat("0", 1000000) + "1e999999").value, 0.01f);
}

#if defined(_WIN32)
class guarded_page {
public:
    guarded_page() {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        size_ = info.dwPageSize;
        base_ = static_cast<char*>(VirtualAlloc(nullptr, 2 * size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        if (base_) VirtualProtect(base_ + size_, size_, PAGE_NOACCESS, &old);
    }
    ~guarded_page() {
        if (base_) VirtualFree(base_, 0, MEM_RELEASE);
    }
    char* base_ = nullptr;
    size_t size_ = 0;
};
#else
class guarded_page {
public:
    guarded_page() {
        size_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* p = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        base_ = static_cast<char*>(p);
        mprotect(base_ + size_, size_, PROT_NONE);
    }
    ~guarded_page() {
        if (base_) munmap(base_, 2 * size_);
    }
    char* base_ = nullptr;
    size_t size_ = 0;
};
#endif

TEST_F(formula_test, nothing_past_the_terminator_is_read) {
    // Each text ends right before an inaccessible page: a read past its
    // terminating zero faults.
    set_parent(0, 1.5f);
    guarded_page page;
    ASSERT_NE(page.base_, nullptr);
    const char* endings[] = {
        "1",     "1.",   "1.5",   "1e",   "1E5",   "1.5e", ".",     "1 x", "a",    "ab",   "aco",   "acos",
        "acosh", "asi",  "atanh", "s",    "sq",    "sqr",  "sinh",  "l",   "log1", "log10", "r",    "ra",
        "rat",   "rate", "rou",   "p",    "pi",    "e",    "ex",    "t",   "ta",   "tanh",  "c",    "co",
        "cosh",  "X",    "x",     "Xg",   "Yl",    "zq",   "T",     "A",   "Ax",   "Axg",   "Ayl",  "Azq",
        "C",     "Cx",   "Cxg",   "Cyl",  "(",     "((",   "(1",    "^",   "2^",   "-",     "*",    "/",
        ")",     "sin(", "sin",   "1/(",  "(A",    "(Ax",  "(Cx",   "(X",  "(1e",
    };
    for (const char* ending : endings) {
        SCOPED_TRACE(ending);
        const size_t n = std::strlen(ending) + 1;
        char* text = page.base_ + page.size_ - n;
        std::memcpy(text, ending, n);
        run(text);
        run(text, true);
    }
}

// --- numbers against the C library's decimal conversion ---

#if !defined(_WIN32)
TEST_F(formula_test, numbers_round_like_the_decimal_conversion_then_float) {
    // glibc's strtod rounds decimal strings correctly; the run's decimal
    // prefix converted by it and rounded to float is the expected value.
    std::mt19937 gen(12345);
    auto digits = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>('0' + gen() % 10);
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string prefix = digits(static_cast<int>(gen() % 25));
        if (gen() % 2) prefix += "." + digits(static_cast<int>(gen() % 25));
        if (prefix.empty() || prefix == ".") prefix = "0" + prefix;
        if (gen() % 3 == 0) prefix += "e" + std::to_string(gen() % 80);
        if (gen() % 50 == 0) prefix += "e" + std::to_string(300 + gen() % 40);
        std::string text = prefix;
        if (gen() % 4 == 0) text += " e1x";  // the rest of the run is ignored
        const float expected = static_cast<float>(std::strtod(prefix.c_str(), nullptr));
        const evaluation e = run(text);
        ASSERT_TRUE(same_float(e.value, expected)) << "text \"" << text << "\": got " << e.value << ", expected "
                                                    << expected;
    }
}
#endif

} // namespace
} // namespace tendrel::test
