// The scenarios of the fault sweeps: the example scenes of `tendrel run`
// played step by step, and programmatic ones that reach every callback and
// every dialog path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "simhost/plugin_loader.h"
#include "tests/support/fixture.h"

namespace tendrel::test::faults {


// One callback as the host sends it, with the answers scripted for it.
// Shapes are named by number: every run builds its scene anew.
struct action {
    std::string what;
    std::function<void(scene&, sim::session&)> run;
    bool silent = false;  // start_up, show_preferences: no failure line exists
    // What the user or the host does before the callback (a value set, the
    // shapes copied): the scene "before" the callback includes it.
    std::function<void(scene&)> by_host = {};
};

struct scenario {
    std::string name;
    std::function<void(scene&)> build;
    std::vector<action> actions;
};

sim_shape& shape_no(scene& sc, int32_t n);
void script(scene& sc, const std::vector<sim::answer>& answers);
sim::answer ask(bool ok);
sim::answer dialog_ok(std::map<int, item_value> items = {});
sim::answer dialog_cancel();
// What the host does by itself (moving its time) is no call of the plug-in's
// and must neither count nor fail.
void as_host(scene& sc, const std::function<void()>& f);

action set_value(int32_t n, float v);
action drag(int32_t n, float v);
action frame(float t);
action invoke(int32_t n, std::vector<sim::answer> answers);
action pick(std::vector<int32_t> ns, std::vector<sim::answer> answers = {});
action copy(std::vector<int32_t> ns);
action start_up();
action preferences(sim::answer a);

scenario example(const std::filesystem::path& file);
std::vector<scenario> programmatic();

}  // namespace tendrel::test::faults
