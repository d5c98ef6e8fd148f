// A joint set to one value after another, each a change of its value that
// the plug-in handles as in the host, so that limits, chains and key points
// behave as they do there.
#include <algorithm>
#include <memory>

#include "simhost/plugin_loader.h"
#include "tools/float_text.h"
#include "tools/rig/rig.h"
#include "tools/run/run.h"

namespace tendrel::rig {

namespace {

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "; ") + p;
    return out;
}

void check(sim::scene& sc, const std::string& when) {
    const std::vector<std::string> found = run::contract_problems(sc);
    if (!found.empty()) throw sweep_error(1, when + ": " + joined(found));
}

// The others' values; key points are over frames, which a sweep has not.
std::vector<run::joint_sample> others(sim::scene& sc, int32_t driver) {
    std::vector<run::joint_sample> out = run::joint_samples(sc);
    out.erase(std::remove_if(out.begin(), out.end(), [driver](const auto& j) { return j.number == driver; }),
              out.end());
    for (run::joint_sample& j : out) j.keys.clear();
    return out;
}

std::unique_ptr<sim::plugin_library> load(const std::string& plugin) {
    try {
        return std::make_unique<sim::plugin_library>(plugin.empty() ? sim::default_plugin_path() : plugin);
    } catch (const std::exception& e) {
        throw sweep_error(2, e.what());
    }
}

} // namespace

std::vector<float> sweep_values(float from, float to, int steps) {
    std::vector<float> out;
    for (int i = 0; i < steps; ++i) {
        // The ends exactly as given, the values between from the same sum.
        const double t = steps == 1 ? 0 : static_cast<double>(i) / (steps - 1);
        out.push_back(i == steps - 1 ? to : static_cast<float>(from + (static_cast<double>(to) - from) * t));
    }
    return out;
}

run::plot_recording sweep_joint(const run::scene_description& scene, const sweep_options& o) {
    sim::scene sc;
    run::build_scene(scene, sc);
    sim::sim_shape* driver = sc.by_number(o.joint);
    if (!driver || !driver->joint) throw sweep_error(2, "no joint numbered " + std::to_string(o.joint));
    const std::unique_ptr<sim::plugin_library> library = load(o.plugin);
    run::plot_recording recording;
    recording.open();
    recording.x_name = driver->name_utf8();
    recording.x_in_frames = false;
    {
        sim::session session(library->create_interface, sc);
        session.start_up();
        check(sc, "start_up");
        recording.begin_play(others(sc, o.joint));
        for (float v : sweep_values(o.from, o.to, o.steps)) {
            driver->joint->value = v;
            session.value_changed({driver});
            check(sc, "joint " + std::to_string(o.joint) + " at " + float_text(v));
            recording.add_frame(v, others(sc, o.joint));
        }
    }
    check(sc, "at the end");
    return recording;
}

} // namespace tendrel::rig
