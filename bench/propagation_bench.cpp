// Cost of one current_joint_value_changed on a parent, per child evaluated,
// in scenes of growing size: a wide fan (every joint a child of the root
// parent) and a deep chain (each joint the parent of the next).
#include <benchmark/benchmark.h>

#include <string>

#include "evaluation/handlers.h"
#include "links/records.h"
#include "plugin/preferences.h"
#include "simhost/sim.h"

namespace {

using namespace tendrel;

constexpr int32_t root_id = 1;

void make_parent(sim::sim_shape& p, std::vector<int32_t> children) {
    p.put_stream(parent_tag_id, sim::ints_bytes({p.num}), tag_owner);
    std::vector<uint8_t> list;
    for (int32_t id : children) {
        auto b = sim::ints_bytes({id});
        list.insert(list.end(), b.begin(), b.end());
    }
    p.put_stream(child_list_id, std::move(list));
}

void make_child(sim::sim_shape& c, int32_t parent_id) {
    const int32_t parents[5] = {parent_id, 0, 0, 0, 0};
    c.put_stream(child_tag_id, sim::ints_bytes({c.num}), tag_owner);
    c.put_stream(child_record_id, sim::record_bytes(flag_active, parents, "A"));
}

// The root parent is joint 1; children are 2 .. n + 1.
sim::sim_shape& build_fan(sim::scene& sc, int n) {
    sim::sim_shape& root = sc.add_joint("root", root_id);
    std::vector<int32_t> ids;
    ids.reserve(n);
    for (int i = 0; i < n; ++i) {
        sim::sim_shape& c = sc.add_joint("c" + std::to_string(i), root_id + 1 + i);
        make_child(c, root_id);
        ids.push_back(c.num);
    }
    make_parent(root, std::move(ids));
    return root;
}

sim::sim_shape& build_chain(sim::scene& sc, int n) {
    sim::sim_shape& root = sc.add_joint("root", root_id);
    sim::sim_shape* above = &root;
    for (int i = 0; i < n; ++i) {
        sim::sim_shape& c = sc.add_joint("c" + std::to_string(i), root_id + 1 + i);
        make_child(c, above->num);
        make_parent(*above, {c.num});
        above = &c;
    }
    return root;
}

template <sim::sim_shape& (*build)(sim::scene&, int)>
void move_root(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    use_beta_functions = false;
    optimize_calculation = true;
    sim::scene sc;
    sim::sim_shape& root = build(sc, n);
    part* parts[1] = {&root};
    float value = 0;
    for (auto _ : state) {
        // A new value each time, so that every child is computed and written.
        value = value >= 90 ? -90 : value + 1;
        root.joint->value = value;
        current_joint_value_changed(sc, 1, parts);
    }
    state.SetItemsProcessed(state.iterations() * n);
    optimize_calculation = false;
    if (!sc.problems().empty()) state.SkipWithError(sc.problems().front().c_str());
}

void fan(benchmark::State& state) { move_root<build_fan>(state); }
void chain(benchmark::State& state) { move_root<build_chain>(state); }

BENCHMARK(fan)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(chain)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
