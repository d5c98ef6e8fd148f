// Cost per shape of the work that grows with the whole scene. Benchmarks
// (items = shapes):
//   copy/N        shapes_copied after N linked families (a parent with one
//                 child below it) are copied at once: 2N shapes;
//   copy_tree/N   the same for one nested tree of N joints, each the child
//                 of the joint above it (three children each);
//   sequence/N    one sequence_changed over N joints, listed all, as every
//                 frame of `play` sends it: a tenth of them children of a
//                 joint that follows its key points, a tenth driven by time;
//   start_up/N    start_up re-tagging a scene of N joints, a tenth of them
//                 parents.
// Each copy runs on a scene of its own, built and copied by the host with
// the timing paused.
//
// `scale_bench --count <name> <iterations>` runs one benchmark's body that
// many times with no timing, for instruction counts under callgrind; where
// the build finds valgrind's header, only the body is collected (run
// callgrind with --collect-atstart=no), so that building the scenes drops
// out.
#include "bench/bench_main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define BODY_BEGIN() CALLGRIND_TOGGLE_COLLECT
#define BODY_END() CALLGRIND_TOGGLE_COLLECT
#else
#define BODY_BEGIN() ((void)0)
#define BODY_END() ((void)0)
#endif

#include "evaluation/handlers.h"
#include "host/dialog.h"
#include "links/copies.h"
#include "links/marks.h"
#include "links/records.h"
#include "common/settings.h"
#include "plugin/preferences.h"
#include "simhost/sim.h"
#include "tests/support/scene_links.h"

namespace {

using namespace tendrel;

using scene_links::make_child;
using scene_links::make_parent;

// --------------------------------------------------------------- copies

// A scene and the copy the host has just made of it, waiting for
// shapes_copied.
struct copy_scene {
    std::unique_ptr<sim::scene> sc = std::make_unique<sim::scene>();
    std::vector<shape*> entries;
    long shapes = 0;

    void copied() { shapes_copied(*sc, static_cast<int>(entries.size()), entries.data()); }
};

// n families at the top of the scene, each copied as an entry of its own.
copy_scene families(int n) {
    copy_scene s;
    std::vector<sim::sim_shape*> originals;
    originals.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int32_t child_id = 2 * i + 2;
        sim::sim_shape& p = s.sc->add_joint(name_with_added_child("Arm" + std::to_string(i), child_id), 2 * i + 1);
        sim::sim_shape& c =
            s.sc->add_joint(name_with_child_mark("Hand" + std::to_string(i), child_id), child_id, 2, &p);
        make_parent(p, {c.num});
        make_child(c, p.num, "A*2");
        originals.push_back(&p);
    }
    for (sim::sim_shape* top : s.sc->copy(originals)) s.entries.push_back(top);
    s.shapes = 2L * n;
    return s;
}

// One tree of n joints copied from its top: joint i hangs below joint
// (i - 1) / 3 and is its child.
copy_scene tree(int n) {
    copy_scene s;
    std::vector<sim::sim_shape*> joints;
    std::vector<std::vector<int32_t>> lists(static_cast<size_t>(n));
    joints.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        sim::sim_shape* above = i == 0 ? nullptr : joints[static_cast<size_t>((i - 1) / 3)];
        std::string name = "J" + std::to_string(i);
        if (i > 0) name = name_with_child_mark(name, i + 1);
        sim::sim_shape& j = s.sc->add_joint(name, i + 1, 2, above);
        if (above) {
            make_child(j, above->num, "A+1");
            lists[static_cast<size_t>((i - 1) / 3)].push_back(j.num);
        }
        joints.push_back(&j);
    }
    for (int i = 0; i < n; ++i) {
        if (lists[static_cast<size_t>(i)].empty()) continue;
        sim::sim_shape& p = *joints[static_cast<size_t>(i)];
        for (int32_t id : lists[static_cast<size_t>(i)]) p.label = name_with_added_child(p.label, id);
        make_parent(p, lists[static_cast<size_t>(i)]);
    }
    for (sim::sim_shape* top : s.sc->copy({joints[0]})) s.entries.push_back(top);
    s.shapes = n;
    return s;
}

void copy_benchmark(benchmark::State& state, copy_scene (*build)(int)) {
    const int n = static_cast<int>(state.range(0));
    long shapes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        copy_scene s = build(n);
        shapes = s.shapes;
        state.ResumeTiming();
        s.copied();
        state.PauseTiming();
        if (!s.sc->problems().empty()) state.SkipWithError(s.sc->problems().front().c_str());
        s = copy_scene{};  // the scene goes with the timing paused
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * shapes);
}

// --------------------------------------------------------------- sequence

// n joints: joint 10k + 1 follows key points and is the parent of joint
// 10k, joint 10k + 5 computes sin(T*6)*45, the others stand still.
struct sequence_scene {
    sim::scene sc;
    std::vector<part*> parts;
    long shapes;
    int frame = 0;

    explicit sequence_scene(int n) : shapes(n) {
        use_beta_functions = false;
        optimize_calculation = false;
        sc.frames = 30;
        std::vector<sim::sim_shape*> joints;
        joints.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) joints.push_back(&sc.add_joint("J" + std::to_string(i), i + 1));
        for (int i = 0; i < n; ++i) {
            sim::sim_shape& j = *joints[static_cast<size_t>(i)];
            if (i % 10 == 0 && i + 1 < n) {
                sim::sim_shape& p = *joints[static_cast<size_t>(i + 1)];
                make_child(j, p.num, "A*0.5");
                make_parent(p, {j.num});
                p.joint->keys = {{0.0f, 0.0f}, {30.0f, 90.0f}};
            } else if (i % 10 == 5) {
                make_child(j, 0, "sin(T*6)*45");
            }
        }
        for (sim::sim_shape* j : joints) parts.push_back(j);
        // Once at the start: every parent's state stream is created by its
        // first change, and the host builds its tag index at the first search.
        once();
    }
    void once() {
        frame = (frame + 1) % 30;
        sequence_changed(static_cast<float>(frame), sc, static_cast<int>(parts.size()), parts.data());
    }
};

// --------------------------------------------------------------- start_up

struct start_up_scene {
    sim::scene sc;
    ref<dialog> held;
    long shapes;

    explicit start_up_scene(int n) : shapes(n) {
        for (int i = 0; i < n; ++i) {
            sim::sim_shape& j = sc.add_joint("J" + std::to_string(i), i + 1);
            if (i % 10 == 0) make_parent(j, {i + 2});
        }
    }
    void once() {
        start_up(sc, held);
        held.reset();
    }
};

template <class Scenario>
void repeated(benchmark::State& state) {
    Scenario s(static_cast<int>(state.range(0)));
    for (auto _ : state) s.once();
    state.SetItemsProcessed(state.iterations() * s.shapes);
    if (!s.sc.problems().empty()) state.SkipWithError(s.sc.problems().front().c_str());
}

constexpr int sizes[] = {1000, 10000, 100000};

// Runs the body of benchmark `name` `iterations` times; false for an unknown name.
bool count(const std::string& name, long iterations) {
    for (int n : sizes) {
        const std::string size = "/" + std::to_string(n);
        if (name == "copy" + size || name == "copy_tree" + size) {
            long shapes = 0;
            for (long i = 0; i < iterations; ++i) {
                copy_scene s = name[4] == '/' ? families(n) : tree(n);
                shapes = s.shapes;
                BODY_BEGIN();
                s.copied();
                BODY_END();
                if (!s.sc->problems().empty()) std::fprintf(stderr, "%s\n", s.sc->problems().front().c_str());
            }
            std::printf("%s: %ld shapes per run\n", name.c_str(), shapes);
            return true;
        }
        auto run = [&](auto& s) {
            BODY_BEGIN();
            for (long i = 0; i < iterations; ++i) s.once();
            BODY_END();
            if (!s.sc.problems().empty()) std::fprintf(stderr, "%s\n", s.sc.problems().front().c_str());
            std::printf("%s: %ld shapes per run\n", name.c_str(), s.shapes);
            return true;
        };
        if (name == "sequence" + size) {
            sequence_scene s(n);
            return run(s);
        }
        if (name == "start_up" + size) {
            start_up_scene s(n);
            return run(s);
        }
    }
    std::fprintf(stderr, "no benchmark named %s\n", name.c_str());
    return false;
}

void register_all() {
    for (int n : sizes)
        benchmark::RegisterBenchmark("copy", copy_benchmark, families)->Arg(n)->Unit(benchmark::kMillisecond);
    for (int n : sizes)
        benchmark::RegisterBenchmark("copy_tree", copy_benchmark, tree)->Arg(n)->Unit(benchmark::kMillisecond);
    for (int n : sizes)
        benchmark::RegisterBenchmark("sequence", repeated<sequence_scene>)->Arg(n)->Unit(benchmark::kMillisecond);
    for (int n : sizes)
        benchmark::RegisterBenchmark("start_up", repeated<start_up_scene>)->Arg(n)->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) { return bench_main(argc, argv, count, register_all); }
