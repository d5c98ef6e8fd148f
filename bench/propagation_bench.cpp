// Cost of the walks over links, per child evaluated, in scenes of growing
// size. Benchmarks (items = children evaluated):
//   fan/N          one current_joint_value_changed on a parent of N children;
//   chain/N        the same on the first of N joints, each the parent of the
//                  next;
//   bake/FxC       Bake of F frames on the last child of a chain of C
//                  children (items = F x C).
// Every child's formula is "A", and the parent moves by one step each time,
// so that every child is computed and written.
//
// `propagation_bench --count <name> <iterations>` runs one benchmark's body
// that many times with no timing, for instruction counts under callgrind.
#include "bench/bench_main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "evaluation/bake.h"
#include "evaluation/handlers.h"
#include "links/records.h"
#include "common/settings.h"
#include "simhost/sim.h"
#include "tests/support/scene_links.h"

namespace {

using namespace tendrel;

constexpr int32_t root_id = 1;

using scene_links::make_child;
using scene_links::make_parent;

// The root parent is joint 1; children are 2 .. n + 1. Returns the last child.
sim::sim_shape& build_fan(sim::scene& sc, int n) {
    sim::sim_shape& root = sc.add_joint("root", root_id);
    std::vector<int32_t> ids;
    ids.reserve(static_cast<size_t>(n));
    sim::sim_shape* last = &root;
    for (int i = 0; i < n; ++i) {
        last = &sc.add_joint("c" + std::to_string(i), root_id + 1 + i);
        make_child(*last, root_id, "A", flag_active);
        ids.push_back(last->num);
    }
    make_parent(root, ids);
    return *last;
}

sim::sim_shape& build_chain(sim::scene& sc, int n) {
    sim::sim_shape& root = sc.add_joint("root", root_id);
    sim::sim_shape* above = &root;
    for (int i = 0; i < n; ++i) {
        sim::sim_shape& c = sc.add_joint("c" + std::to_string(i), root_id + 1 + i);
        make_child(c, above->num, "A", flag_active);
        make_parent(*above, {c.num});
        above = &c;
    }
    return *above;
}

// One change of the root joint, walked through its children.
struct move_root {
    sim::scene sc;
    sim::sim_shape* root;
    part* parts[1];
    float value = 0;
    long children;

    move_root(sim::sim_shape& (*build)(sim::scene&, int), int n) : children(n) {
        use_beta_functions = false;
        optimize_calculation = true;
        build(sc, n);
        root = sc.by_number(root_id);
        parts[0] = root;
    }
    ~move_root() { optimize_calculation = false; }
    void once() {
        // A new value each time, so that every child is computed and written.
        value = value >= 90 ? -90 : value + 1;
        root->joint->value = value;
        current_joint_value_changed(sc, 1, parts);
    }
};

// Bake of every frame on the last child of a chain.
struct bake_chain {
    sim::scene sc;
    sim::sim_shape* child;
    long children;

    bake_chain(int frames, int chain) : children(static_cast<long>(frames) * chain) {
        child = &build_chain(sc, chain);
        sc.frames = frames;
        // The root's value runs through a range of its own over the frames.
        sim::sim_shape& root = *sc.by_number(root_id);
        root.joint->keys = {{0.0f, -90.0f}, {static_cast<float>(frames), 90.0f}};
    }
    void once() {
        // Bake keeps what it made; each run starts from the same motion.
        child->joint->keys.clear();
        Bake(sc, *child, false);
    }
};

template <class Scenario>
void measure(benchmark::State& state, Scenario& s) {
    // Once untimed: the first change of a scene also creates every parent's
    // state stream, and the simulated host builds its tag index at the
    // first search; neither happens again.
    s.once();
    for (auto _ : state) s.once();
    state.SetItemsProcessed(state.iterations() * s.children);
    if (!s.sc.problems().empty()) state.SkipWithError(s.sc.problems().front().c_str());
}

void fan(benchmark::State& state) {
    move_root s(build_fan, static_cast<int>(state.range(0)));
    measure(state, s);
}
void chain(benchmark::State& state) {
    move_root s(build_chain, static_cast<int>(state.range(0)));
    measure(state, s);
}
void bake(benchmark::State& state, int frames, int chain) {
    bake_chain s(frames, chain);
    measure(state, s);
}

constexpr int sizes[] = {1000, 10000, 100000};
constexpr int bakes[][2] = {{100, 10}, {1000, 10}, {1000, 1}, {1000, 100}};

// Runs the body of benchmark `name` `iterations` times; false for an unknown name.
bool count(const std::string& name, long iterations) {
    auto run = [&](auto& s) {
        for (long i = 0; i < iterations; ++i) s.once();
        if (!s.sc.problems().empty()) std::fprintf(stderr, "%s\n", s.sc.problems().front().c_str());
        std::printf("%s: %ld children per run\n", name.c_str(), s.children);
        return true;
    };
    for (int n : sizes) {
        if (name == "fan/" + std::to_string(n)) {
            move_root s(build_fan, n);
            return run(s);
        }
        if (name == "chain/" + std::to_string(n)) {
            move_root s(build_chain, n);
            return run(s);
        }
    }
    for (const auto& b : bakes) {
        if (name == "bake/" + std::to_string(b[0]) + "x" + std::to_string(b[1])) {
            bake_chain s(b[0], b[1]);
            return run(s);
        }
    }
    std::fprintf(stderr, "no benchmark named %s\n", name.c_str());
    return false;
}

void register_all() {
    for (int n : sizes) benchmark::RegisterBenchmark("fan", fan)->Arg(n)->Unit(benchmark::kMillisecond);
    for (int n : sizes) benchmark::RegisterBenchmark("chain", chain)->Arg(n)->Unit(benchmark::kMillisecond);
    for (const auto& b : bakes) {
        const std::string name = "bake/" + std::to_string(b[0]) + "x" + std::to_string(b[1]);
        benchmark::RegisterBenchmark(name.c_str(), bake, b[0], b[1])->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char** argv) { return bench_main(argc, argv, count, register_all); }
