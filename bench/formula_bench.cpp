// Cost of one evaluate_formula call on typical formulas (A = 1.5, B = 2).
// Benchmarks are named "<evaluator>/<formula>", so that other evaluators can
// sit beside them on the same formulas:
//   tendrel/fN        parents read through the simulated host, which checks
//                     every call and hands out tracked handles;
//   tendrel_light/fN  parents read through a minimal host whose calls do
//                     nearly nothing: the evaluator's own cost.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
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

// --- a host that answers the terms' calls and nothing else ---

[[noreturn]] void unused() { throw std::logic_error("not used by the formula benchmark"); }

class light_motion final : public motion {
public:
    explicit light_motion(float v) : value_(v) {}
    int32_t add_ref() override { return 1; }
    int32_t release() override { return 1; }
    float value() override { return value_; }
    void set_value(float) override { unused(); }
    float min() override { unused(); }
    float max() override { unused(); }
    void set_min(float) override { unused(); }
    void set_max(float) override { unused(); }
    int key_point_count() override { unused(); }
    float key_point_value(int) override { unused(); }
    void set_key_point_value(int, float) override { unused(); }
    float key_point_time(int) override { unused(); }
    void delete_key_point(int) override { unused(); }
    void create_key_point(float) override { unused(); }
    float current_time() override { return 0; }
    void first_point(float out[3]) override { out[0] = out[1] = out[2] = 0; }
    void second_point(float out[3]) override { out[0] = out[1] = out[2] = 0; }
    void begin_edit() override { unused(); }
    void end_edit() override { unused(); }
    void prepare_a() override { unused(); }
    void prepare_b() override { unused(); }

private:
    float value_;
};

class light_part final : public part {
public:
    explicit light_part(float v) : motion_(v) {}
    tendrel::host* host() override { unused(); }
    int type() override { return 2; }
    tendrel::part* part() override { return this; }
    int32_t number() override { return 1; }
    const char* name() override { return "child"; }
    void set_name(const char*) override { unused(); }
    shape* first_child() override { unused(); }
    shape* children_end() override { unused(); }
    shape* next_sibling() override { unused(); }
    stream* open_stream(uint32_t) override { unused(); }
    stream* create_stream(uint32_t, int32_t) override { unused(); }
    void delete_stream(uint32_t) override { unused(); }
    tendrel::motion* motion() override { return &motion_; }
    void global_matrix(float out[16]) override { identity(out); }
    void local_matrix(float out[16]) override { identity(out); }
    int kind() override { return 2; }
    void transformation(float out[16]) override { identity(out); }
    light_motion motion_;

private:
    static void identity(float out[16]) {
        for (int i = 0; i < 16; ++i) out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
};

class light_host final : public host {
public:
    int32_t add_ref() override { return 1; }
    int32_t release() override { return 1; }
    bool is_japanese() override { return false; }
    void print_message(const char*) override {}
    bool message_box(const char*, bool) override { unused(); }
    shape* find_shape_by_stream(uint32_t, int, const void*) override { unused(); }
    void to_stream_order(int, void*) override { unused(); }
    shape* root_shape() override { unused(); }
    float current_time() override { return 0; }
    void set_current_time(float) override { unused(); }
    int frame_count() override { return 30; }
    int rate() override { return 30; }
    tendrel::time_settings* time_settings() override { unused(); }
    void begin_update() override { unused(); }
    void end_update() override { unused(); }
    void redraw() override { unused(); }
    bool get_bake_switch() override { unused(); }
    void set_bake_switch(bool) override { unused(); }
    tendrel::updater* updater() override { unused(); }
    int version() override { return 40000; }
    void activate_shape(int32_t) override { unused(); }
    dialog* create_dialog(int32_t) override { unused(); }
};

void evaluate_light(benchmark::State& state, const char* text) {
    light_host h;
    light_part child(0), a(1.5f), b(2.0f);
    shape* parents[5] = {&a, &b, nullptr, nullptr, nullptr};
    float result = 0;
    for (auto _ : state) {
        int consumed = 0;
        uint8_t ok = 1;
        result = evaluate_formula(text, h, consumed, parents, child, child.motion_, ok, 0);
        benchmark::DoNotOptimize(result);
    }
    state.counters["result"] = result;
    state.SetLabel(text);
}

const bool registered = [] {
    for (const formula_case& f : formulas) {
        std::string name = "tendrel/";
        name += f.name;
        benchmark::RegisterBenchmark(name.c_str(), evaluate, f.text);
        name = "tendrel_light/";
        name += f.name;
        benchmark::RegisterBenchmark(name.c_str(), evaluate_light, f.text);
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
