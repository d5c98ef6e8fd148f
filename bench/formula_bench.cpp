// Cost of one evaluation of three typical formulas (A = 1.5, B = 2), ours
// beside the formula libraries that read text and beside compiled code.
// Benchmarks are named "<system>/<formula>", formula f1, f2, f3:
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
//   floor/fN, floor_light/fN  the formula compiled as C++ with every cost
//                           the evaluation rules impose (host calls per
//                           parent letter, float rounding at each fold,
//                           checked functions), through the simulated and
//                           the minimal host: the least any evaluator of
//                           the text could cost.
// The peers are built in when the build found them.
//
// `formula_bench --count <name> <iterations>` runs one benchmark's body that
// many times with no timing, for instruction counts under callgrind
// (scripts/bench.sh subtracts two such runs to drop the setup).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "formula/evaluate.h"
#include "formula/functions.h"
#include "host/ref.h"
#include "simhost/sim.h"
#include "tests/minimal_host.h"

#ifdef TENDREL_HAVE_FPARSER
#include <fparser.hh>
#endif
#ifdef TENDREL_HAVE_MUPARSER
#include <muParser.h>
#endif

namespace {

using namespace tendrel;

constexpr int formula_count = 3;
constexpr const char* formula_names[formula_count] = {"f1", "f2", "f3"};
constexpr const char* formula_texts[formula_count] = {
    "1+2*3-4/2",
    "sin(A*2)+B^2-A/3",
    "sqrt(A*A+B*B)*cos(pi/4)+(A-B)*(A+B)/2",
};
constexpr double value_a = 1.5, value_b = 2.0;
constexpr double pi = 3.14159265358979323846;

// --- ours, through the simulated host ---

struct tendrel_sim {
    sim::scene sc;
    sim::sim_shape& child = sc.add_joint("child", 1);
    sim::sim_shape& a = sc.add_joint("A", 2);
    sim::sim_shape& b = sc.add_joint("B", 3);
    shape* parents[5] = {&a, &b, nullptr, nullptr, nullptr};
    ref<motion> m;
    const char* text;

    explicit tendrel_sim(int f) : text(formula_texts[f]) {
        a.joint->value = static_cast<float>(value_a);
        b.joint->value = static_cast<float>(value_b);
        m.reset(child.motion());
    }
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
    test::minimal_part child{0}, a{static_cast<float>(value_a)}, b{static_cast<float>(value_b)};
    shape* parents[5] = {&a, &b, nullptr, nullptr, nullptr};
    const char* text;

    explicit tendrel_light(int f) : text(formula_texts[f]) {}
    double once() {
        int consumed = 0;
        uint8_t ok = 1;
        return evaluate_formula(text, h, consumed, parents, child, child.motion_, ok, 0);
    }
    std::string problems() { return {}; }
};

// --- the peers ---

#ifdef TENDREL_HAVE_FPARSER
struct fparser_parse_eval {
    FunctionParser p;
    const char* text;
    double vars[2] = {value_a, value_b};

    explicit fparser_parse_eval(int f) : text(formula_texts[f]) { p.AddConstant("pi", pi); }
    double once() {
        if (p.Parse(text, "A,B") >= 0) throw std::runtime_error(p.ErrorMsg());
        return p.Eval(vars);
    }
    std::string problems() { return p.EvalError() ? "fparser: evaluation error" : ""; }
};

struct fparser_eval {
    FunctionParser p;
    double vars[2] = {value_a, value_b};

    explicit fparser_eval(int f) {
        p.AddConstant("pi", pi);
        if (p.Parse(formula_texts[f], "A,B") >= 0) throw std::runtime_error(p.ErrorMsg());
    }
    double once() { return p.Eval(vars); }
    std::string problems() { return p.EvalError() ? "fparser: evaluation error" : ""; }
};
#endif

#ifdef TENDREL_HAVE_MUPARSER
struct muparser_base {
    mu::Parser p;
    double a = value_a, b = value_b;

    muparser_base() {
        p.DefineVar("A", &a);
        p.DefineVar("B", &b);
        p.DefineConst("pi", pi);
    }
    std::string problems() { return {}; }
};

struct muparser_parse_eval : muparser_base {
    const char* text;
    explicit muparser_parse_eval(int f) : text(formula_texts[f]) {}
    // SetExpr only stores the text; the first Eval after it parses.
    double once() {
        p.SetExpr(text);
        return p.Eval();
    }
};

struct muparser_eval : muparser_base {
    explicit muparser_eval(int f) {
        p.SetExpr(formula_texts[f]);
        p.Eval();
    }
    double once() { return p.Eval(); }
};
#endif

// --- compiled ---

struct native {
    double values[2] = {value_a, value_b};
    const double* parents = values;
    int f;

    explicit native(int which) : f(which) {}
    double once() {
        // The compiler must assume that the values behind the pointer change.
        benchmark::DoNotOptimize(parents);
        const double a = parents[0], b = parents[1];
        switch (f) {
        case 0: return 1 + 2 * 3 - 4.0 / 2;
        case 1: return std::sin(a * 2) + b * b - a / 3;
        default: return std::sqrt(a * a + b * b) * std::cos(pi / 4) + (a - b) * (a + b) / 2;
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
        default: {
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

// Runs "<system>/<formula>" `iterations` times; -1 for an unknown name.
int count_by_name(const std::string& name, long iterations) {
    for (const system_entry& s : systems)
        for (int f = 0; f < formula_count; ++f)
            if (name == std::string(s.name) + "/" + formula_names[f]) return s.count(f, iterations);
    std::fprintf(stderr, "no benchmark named %s\n", name.c_str());
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--count") == 0)
        return count_by_name(argv[2], std::strtol(argv[3], nullptr, 10)) == 0 ? 0 : 1;

    // Formula by formula, every system side by side.
    for (int f = 0; f < formula_count; ++f)
        for (const system_entry& s : systems) {
            const std::string name = std::string(s.name) + "/" + formula_names[f];
            benchmark::RegisterBenchmark(name.c_str(), s.measure, f);
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
