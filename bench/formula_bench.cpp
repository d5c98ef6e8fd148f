// Cost of one evaluation of five formulas (A = 1.5, B = 2, C = 0.5, D = 3,
// E = -1.25), ours beside the formula libraries that read text and beside
// compiled code. Benchmarks are named "<system>/<formula>", formula f1 to f5
// (f4 reads positions and the time, f5 is 200 bytes over all five slots):
//   tendrel/fN              evaluate_formula from the text, parents read
//                           through the simulated host (every call counted
//                           and checked, every handle tracked);
//   tendrel_light/fN        the same through a minimal host whose calls do
//                           nearly nothing: the evaluator's own cost;
//   fparser_parse_eval/fN   fparser: Parse + Eval every time;
//   fparser_eval/fN         fparser: Eval alone after one Parse;
//   muparser_parse_eval/fN  muparser: SetExpr + Eval every time;
//   muparser_eval/fN        muparser: Eval alone after one SetExpr + Eval;
//   native/fN               the formula compiled as C++, the parents read
//                           through a pointer the compiler cannot see
//                           through (f1 has no parents: it folds to 5);
//                           the positions and the time of f4 are values;
//   floor/fN, floor_light/fN  the formula compiled as C++ with every cost
//                           the evaluation rules impose (host calls per
//                           parent letter, float rounding at each fold,
//                           checked functions; for f4 the terms' own host
//                           calls and matrix arithmetic), through the
//                           simulated and the minimal host: the least any
//                           evaluator of the text could cost.
// The peers are given the terms of f4 as variables Axg, T, By with the values
// the minimal host yields (2, 0.4, 3).
// The peers are built in when the build found them.
//
// `formula_bench --count <name> <iterations>` runs one benchmark's body that
// many times with no timing, for instruction counts under callgrind
// (scripts/bench.sh subtracts two such runs to drop the setup).
#include "bench/bench_main.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "formula/evaluate.h"
#include "formula/functions.h"
#include "formula/terms.h"
#include "host/ref.h"
#include "simhost/sim.h"
#include "simhost/minimal_host.h"

#ifdef TENDREL_HAVE_FPARSER
#include <fparser.hh>
#endif
#ifdef TENDREL_HAVE_MUPARSER
#include <muParser.h>
#endif

namespace {

using namespace tendrel;

constexpr int formula_count = 5;
constexpr const char* formula_names[formula_count] = {"f1", "f2", "f3", "f4", "f5"};
constexpr const char* formula_texts[formula_count] = {
    "1+2*3-4/2",
    "sin(A*2)+B^2-A/3",
    "sqrt(A*A+B*B)*cos(pi/4)+(A-B)*(A+B)/2",
    "Axg*0.5+sin(T*2*pi)*10-abs(By)",
    "(A*2+B/3-C^2)*(D-E)/(1+abs(A-B))+sqrt(abs(C*D+E*0.25))-(A+B*(C-D*(E+1.5)))^2/100+cos(A*pi/180)*"
    "sin(B*pi/180)*(C+D+E)-log(1+abs(E))*exp(A/10)+tanh(D/4)+(B-A)*(E-C)/(D+2)-atan(C/D)*round(B*3.75)+E/(A*B)",
};
constexpr double slot_values[5] = {1.5, 2.0, 0.5, 3.0, -1.25};
constexpr double pi = 3.14159265358979323846;

// The variables the peers are given, and their values.
constexpr const char* peer_variables[formula_count] = {"", "A,B", "A,B", "Axg,T,By", "A,B,C,D,E"};
constexpr double peer_values[formula_count][5] = {
    {}, {1.5, 2.0}, {1.5, 2.0}, {2.0, 0.4, 3.0}, {1.5, 2.0, 0.5, 3.0, -1.25}};

// --- ours, through the simulated host ---

struct tendrel_sim {
    sim::scene sc;
    sim::sim_shape& child = sc.add_joint("child", 1);
    shape* parents[5] = {};
    ref<motion> m;
    const char* text;

    explicit tendrel_sim(int f) : text(formula_texts[f]) {
        for (int slot = 0; slot < 5; ++slot) {
            sim::sim_shape& s = sc.add_joint(std::string(1, static_cast<char>('A' + slot)), 2 + slot);
            s.joint->value = static_cast<float>(slot_values[slot]);
            // The minimal host's points and time: the same values of f4.
            for (int i = 0; i < 3; ++i) {
                s.joint->first_point[i] = static_cast<float>(1 + i);
                s.joint->second_point[i] = static_cast<float>(3 + i);
            }
            parents[slot] = &s;
        }
        sc.now = 12;
        sc.frame_rate = 30;
        m.reset(child.motion());
    }
    host& the_host() { return sc; }
    motion& child_motion() { return *m; }
    double once() {
        int consumed = 0;
        uint8_t ok = 1;
        return evaluate_formula(text, sc, consumed, parents, child, *m, ok, 0);
    }
    // Contract problems of the host, if any, once the handle is back.
    std::string problems() {
        m.reset();
        return sc.problems().empty() ? std::string() : sc.problems().front();
    }
};

// --- ours, through a host that answers the terms' calls and nothing else ---

struct tendrel_light {
    test::minimal_host h;
    test::minimal_part child{0};
    test::minimal_part slots[5] = {
        test::minimal_part{static_cast<float>(slot_values[0])}, test::minimal_part{static_cast<float>(slot_values[1])},
        test::minimal_part{static_cast<float>(slot_values[2])}, test::minimal_part{static_cast<float>(slot_values[3])},
        test::minimal_part{static_cast<float>(slot_values[4])}};
    shape* parents[5] = {&slots[0], &slots[1], &slots[2], &slots[3], &slots[4]};
    const char* text;

    explicit tendrel_light(int f) : text(formula_texts[f]) {}
    host& the_host() { return h; }
    motion& child_motion() { return child.motion_; }
    double once() {
        int consumed = 0;
        uint8_t ok = 1;
        return evaluate_formula(text, h, consumed, parents, child, child.motion_, ok, 0);
    }
    std::string problems() { return {}; }
};

// --- the peers ---

// Our "round" truncates: fparser's name for that is "trunc".
const char* peer_text(int f) {
    static std::string texts[formula_count];
    if (texts[f].empty()) {
        texts[f] = formula_texts[f];
        for (size_t at; (at = texts[f].find("round(")) != std::string::npos;) texts[f].replace(at, 5, "trunc");
    }
    return texts[f].c_str();
}

#ifdef TENDREL_HAVE_FPARSER
struct fparser_parse_eval {
    FunctionParser p;
    const char* text;
    const char* variables;
    const double* vars;

    explicit fparser_parse_eval(int f)
        : text(peer_text(f)), variables(peer_variables[f]), vars(peer_values[f]) {
        p.AddConstant("pi", pi);
    }
    double once() {
        if (p.Parse(text, variables) >= 0) throw std::runtime_error(p.ErrorMsg());
        return p.Eval(vars);
    }
    std::string problems() { return p.EvalError() ? "fparser: evaluation error" : ""; }
};

struct fparser_eval {
    FunctionParser p;
    const double* vars;

    explicit fparser_eval(int f) : vars(peer_values[f]) {
        p.AddConstant("pi", pi);
        if (p.Parse(peer_text(f), peer_variables[f]) >= 0) throw std::runtime_error(p.ErrorMsg());
    }
    double once() { return p.Eval(vars); }
    std::string problems() { return p.EvalError() ? "fparser: evaluation error" : ""; }
};
#endif

#ifdef TENDREL_HAVE_MUPARSER
struct muparser_base {
    mu::Parser p;
    double values[5];

    explicit muparser_base(int f) {
        const std::string names = peer_variables[f];
        size_t at = 0;
        for (int i = 0; at < names.size(); ++i) {
            const size_t comma = std::min(names.find(',', at), names.size());
            values[i] = peer_values[f][i];
            p.DefineVar(names.substr(at, comma - at), &values[i]);
            at = comma + 1;
        }
        p.DefineConst("pi", pi);
        p.DefineFun("round", [](double x) { return std::trunc(x); });
    }
    std::string problems() { return {}; }
};

struct muparser_parse_eval : muparser_base {
    const char* text;
    explicit muparser_parse_eval(int f) : muparser_base(f), text(formula_texts[f]) {}
    // SetExpr only stores the text; the first Eval after it parses.
    double once() {
        p.SetExpr(text);
        return p.Eval();
    }
};

struct muparser_eval : muparser_base {
    explicit muparser_eval(int f) : muparser_base(f) {
        p.SetExpr(formula_texts[f]);
        p.Eval();
    }
    double once() { return p.Eval(); }
};
#endif

// --- compiled ---

struct native {
    const double* parents = slot_values;
    int f;

    explicit native(int which) : f(which) {}
    double once() {
        // The compiler must assume that the values behind the pointer change.
        benchmark::DoNotOptimize(parents);
        const double a = parents[0], b = parents[1], c = parents[2], d = parents[3], e = parents[4];
        switch (f) {
        case 0: return 1 + 2 * 3 - 4.0 / 2;
        case 1: return std::sin(a * 2) + b * b - a / 3;
        case 2: return std::sqrt(a * a + b * b) * std::cos(pi / 4) + (a - b) * (a + b) / 2;
        case 3: {
            // Axg, T, By as values.
            const double axg = a + 0.5, t = b * 0.2, by = d;
            return axg * 0.5 + std::sin(t * 2 * pi) * 10 - std::fabs(by);
        }
        default: {
            const double g = a + b * (c - d * (e + 1.5));
            return (a * 2 + b / 3 - c * c) * (d - e) / (1 + std::fabs(a - b)) + std::sqrt(std::fabs(c * d + e * 0.25)) -
                   g * g / 100 + std::cos(a * pi / 180) * std::sin(b * pi / 180) * (c + d + e) -
                   std::log(1 + std::fabs(e)) * std::exp(a / 10) + std::tanh(d / 4) + (b - a) * (e - c) / (d + 2) -
                   std::atan(c / d) * std::trunc(b * 3.75) + e / (a * b);
        }
        }
    }
    std::string problems() { return {}; }
};

// --- the least that the evaluation rules allow ---

// The formula compiled as C++ that keeps every cost the rules impose on any
// evaluator of the text: the host calls of each parent letter (part, motion,
// value, release), the rounding to float at every fold, the checks and
// double-precision library calls of the functions. What is left between
// this and tendrel/fN is the cost of reading the text.
inline float rounded(double v) { return static_cast<float>(v); }

inline float read_parent(shape& s) {
    motion* m = s.part()->motion();
    if (!m) return 0.0f;
    const ref<motion> held(m);
    return m->value();
}

constexpr float constants[] = {3.14159265358979323846f, 1, 2, 3, 4};

template <class Base>
struct floor_of : Base {
    using Base::Base;
    double once() {
        shape* const* parents = this->parents;
        benchmark::DoNotOptimize(parents);
        switch (this->f) {
        case 0: {
            // Constants only, read where the compiler cannot fold them: each
            // fold still rounds.
            const float* k = constants;
            benchmark::DoNotOptimize(k);
            const float sum = rounded(k[1] + static_cast<double>(k[2]) * k[3]);
            return rounded(sum - static_cast<double>(k[4]) / k[2]);
        }
        case 1: {
            const float a = read_parent(*parents[0]);
            const float inner = rounded(static_cast<double>(a) * 2.0f);
            const float s = apply_function(functions::sin, inner);
            const float b = read_parent(*parents[1]);
            float sum = rounded(static_cast<double>(s) + rounded(static_cast<double>(b) * b));
            const float a2 = read_parent(*parents[0]);
            return rounded(sum - static_cast<double>(a2) / 3.0f);
        }
        case 2: {
            const float a1 = read_parent(*parents[0]);
            const float a2 = read_parent(*parents[0]);
            float sum = rounded(static_cast<double>(a1) * a2);
            const float b1 = read_parent(*parents[1]);
            const float b2 = read_parent(*parents[1]);
            sum = rounded(sum + static_cast<double>(b1) * b2);
            const float root = apply_function(functions::sqrt, sum);
            const float* k = constants;
            benchmark::DoNotOptimize(k);
            const float c = apply_function(functions::cos, rounded(static_cast<double>(k[0]) / k[4]));
            const float first = rounded(static_cast<double>(root) * c);
            const float a3 = read_parent(*parents[0]);
            const float b3 = read_parent(*parents[1]);
            const float difference = rounded(a3 - static_cast<double>(b3));
            const float a4 = read_parent(*parents[0]);
            const float b4 = read_parent(*parents[1]);
            const float total = rounded(a4 + static_cast<double>(b4));
            const float product = rounded(static_cast<double>(difference) * total);
            return rounded(first + static_cast<double>(product) / 2.0f);
        }
        case 3: {
            // The terms themselves: their host calls and matrix arithmetic
            // are the rules' (the suffix letters they read are all they see
            // of the text).
            unsigned at = 0;
            const float axg = parent_term(parents[0], this->child, "Axg", at);
            float sum = rounded(static_cast<double>(axg) * 0.5f);
            const float t = time_term(this->the_host(), this->child_motion());
            const float angle = rounded(static_cast<double>(rounded(static_cast<double>(t) * 2.0f)) * constants[0]);
            sum = rounded(sum + static_cast<double>(apply_function(functions::sin, angle)) * 10.0f);
            at = 0;
            const float by = parent_term(parents[1], this->child, "By", at);
            return rounded(sum - static_cast<double>(apply_function(functions::abs, by)));
        }
        default: {
            auto P = [&](int slot) { return read_parent(*parents[slot]); };
            auto F = [](functions id, float x) { return apply_function(id, x); };
            auto mul = [](float x, float y) { return rounded(static_cast<double>(x) * y); };
            auto div = [](float x, float y) { return rounded(static_cast<double>(x) / y); };
            auto add = [](float x, float y) { return rounded(static_cast<double>(x) + y); };
            auto sub = [](float x, float y) { return rounded(static_cast<double>(x) - y); };
            // (A*2+B/3-C^2)*(D-E)/(1+abs(A-B))
            float g = mul(P(0), 2.0f);
            g = rounded(g + static_cast<double>(P(1)) / 3.0f);
            const float c = P(2);
            g = sub(g, c * c);
            float product = mul(g, sub(P(3), P(4)));
            const float a_b = F(functions::abs, sub(P(0), P(1)));
            float sum = div(product, add(1.0f, a_b));
            // +sqrt(abs(C*D+E*0.25))
            float in = mul(P(2), P(3));
            in = rounded(in + static_cast<double>(P(4)) * 0.25f);
            sum = add(sum, F(functions::sqrt, F(functions::abs, in)));
            // -(A+B*(C-D*(E+1.5)))^2/100
            const float a = P(0), b = P(1), c2 = P(2), d = P(3);
            const float e15 = add(P(4), 1.5f);
            const float inner = rounded(c2 - static_cast<double>(d) * e15);
            g = rounded(a + static_cast<double>(b) * inner);
            sum = rounded(sum - static_cast<double>(g * g) / 100.0f);
            // +cos(A*pi/180)*sin(B*pi/180)*(C+D+E)
            const float co = F(functions::cos, div(mul(P(0), constants[0]), 180.0f));
            const float si = F(functions::sin, div(mul(P(1), constants[0]), 180.0f));
            product = mul(co, si);
            sum = rounded(sum + static_cast<double>(product) * add(add(P(2), P(3)), P(4)));
            // -log(1+abs(E))*exp(A/10)
            const float lg = F(functions::log, add(1.0f, F(functions::abs, P(4))));
            sum = rounded(sum - static_cast<double>(lg) * F(functions::exp, div(P(0), 10.0f)));
            // +tanh(D/4)
            sum = add(sum, F(functions::tanh, div(P(3), 4.0f)));
            // +(B-A)*(E-C)/(D+2)
            const float b_a = sub(P(1), P(0));
            product = mul(b_a, sub(P(4), P(2)));
            sum = rounded(sum + static_cast<double>(product) / add(P(3), 2.0f));
            // -atan(C/D)*round(B*3.75)
            const float at = F(functions::atan, div(P(2), P(3)));
            sum = rounded(sum - static_cast<double>(at) * F(functions::round, mul(P(1), 3.75f)));
            // +E/(A*B)
            const float e = P(4);
            return rounded(sum + static_cast<double>(e) / mul(P(0), P(1)));
        }
        }
    }
};

// The same hosts as tendrel/fN and tendrel_light/fN, with the formula's index.
struct sim_parents : tendrel_sim {
    int f;
    explicit sim_parents(int which) : tendrel_sim(which), f(which) {}
};
struct light_parents : tendrel_light {
    int f;
    explicit light_parents(int which) : tendrel_light(which), f(which) {}
};

// --- running ---

template <class System>
void measure(benchmark::State& state, int f) {
    try {
        System s(f);
        double result = 0;
        for (auto _ : state) {
            result = s.once();
            benchmark::DoNotOptimize(result);
        }
        state.counters["result"] = result;
        state.SetLabel(formula_texts[f]);
        const std::string trouble = s.problems();
        if (!trouble.empty()) state.SkipWithError(trouble.c_str());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

template <class System>
int count(int f, long iterations) {
    System s(f);
    double sum = 0;
    for (long i = 0; i < iterations; ++i) {
        double r = s.once();
        benchmark::DoNotOptimize(r);
        sum += r;
    }
    const std::string trouble = s.problems();
    if (!trouble.empty()) {
        std::fprintf(stderr, "%s\n", trouble.c_str());
        return 1;
    }
    std::printf("%.9g\n", sum / static_cast<double>(iterations ? iterations : 1));
    return 0;
}

struct system_entry {
    const char* name;
    void (*measure)(benchmark::State&, int);
    int (*count)(int, long);
};

template <class System>
constexpr system_entry entry(const char* name) {
    return {name, measure<System>, count<System>};
}

constexpr system_entry systems[] = {
    entry<tendrel_sim>("tendrel"),
    entry<tendrel_light>("tendrel_light"),
#ifdef TENDREL_HAVE_FPARSER
    entry<fparser_parse_eval>("fparser_parse_eval"),
    entry<fparser_eval>("fparser_eval"),
#endif
#ifdef TENDREL_HAVE_MUPARSER
    entry<muparser_parse_eval>("muparser_parse_eval"),
    entry<muparser_eval>("muparser_eval"),
#endif
    entry<native>("native"),
    entry<floor_of<sim_parents>>("floor"),
    entry<floor_of<light_parents>>("floor_light"),
};

// Runs "<system>/<formula>" `iterations` times; false for an unknown name.
bool count(const std::string& name, long iterations) {
    for (const system_entry& s : systems)
        for (int f = 0; f < formula_count; ++f)
            if (name == std::string(s.name) + "/" + formula_names[f]) return s.count(f, iterations) == 0;
    std::fprintf(stderr, "no benchmark named %s\n", name.c_str());
    return false;
}

void register_all() {
    // Formula by formula, every system side by side.
    for (int f = 0; f < formula_count; ++f)
        for (const system_entry& s : systems) {
            const std::string name = std::string(s.name) + "/" + formula_names[f];
            benchmark::RegisterBenchmark(name.c_str(), s.measure, f);
        }
}

} // namespace

int main(int argc, char** argv) { return bench_main(argc, argv, count, register_all); }
