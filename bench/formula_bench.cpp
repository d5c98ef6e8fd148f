// Cost of one evaluate_formula call on typical formulas, parents read
// through the simulated host (A = 1.5, B = 2). Benchmarks are named
// "<evaluator>/<formula>", so that other evaluators can sit beside
// "tendrel/f1" .. "tendrel/f3" on the same formulas.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "formula/evaluate.h"
#include "host/ref.h"
#include "simhost/sim.h"

namespace {

using namespace tendrel;

struct formula_case {
    const char* name;
    const char* text;
};

constexpr formula_case formulas[] = {
    {"f1", "1+2*3-4/2"},
    {"f2", "sin(A*2)+B^2-A/3"},
    {"f3", "sqrt(A*A+B*B)*cos(pi/4)+(A-B)*(A+B)/2"},
};

void evaluate(benchmark::State& state, const char* text) {
    sim::scene sc;
    sim::sim_shape& child = sc.add_joint("child", 1);
    sim::sim_shape& a = sc.add_joint("A", 2);
    sim::sim_shape& b = sc.add_joint("B", 3);
    a.joint->value = 1.5f;
    b.joint->value = 2.0f;
    shape* parents[5] = {&a, &b, nullptr, nullptr, nullptr};
    {
        ref<motion> m(child.motion());
        float result = 0;
        for (auto _ : state) {
            int consumed = 0;
            uint8_t ok = 1;
            result = evaluate_formula(text, sc, consumed, parents, child, *m, ok, 0);
            benchmark::DoNotOptimize(result);
        }
        state.counters["result"] = result;
    }
    state.SetLabel(text);
    if (!sc.problems().empty()) state.SkipWithError(sc.problems().front().c_str());
}

const bool registered = [] {
    for (const formula_case& f : formulas)
        benchmark::RegisterBenchmark((std::string("tendrel/") + f.name).c_str(), evaluate, f.text);
    return true;
}();

} // namespace

BENCHMARK_MAIN();
