#include "tools/view/view_model.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>

#include "tools/files.h"
#include "tools/rig/graph.h"
#include "tools/rig/rig.h"
#include "tools/run/run.h"
#include "tools/run/run_scene.h"

namespace tendrel::view {

using json = nlohmann::json;

namespace {

bool plays(const run::scene_description& scene) {
    for (const run::step_description& s : scene.steps)
        if (s.kind == run::action::play) return true;
    return false;
}

// The scene played as `tendrel run` plays it, its chart kept in memory:
// {"svg"} or, when the run stopped, {"error"} with the run's complaint.
json play_chart(const model_options& o) {
    run::run_options r;
    r.scene = o.scene;
    r.plugin = o.plugin;
    r.svg = "-";
    std::ostringstream chart, transcript;
    if (run::run_scene_file(r, chart, transcript) == 0) return json{{"svg", chart.str()}};
    // The transcript and the warnings come first; the complaint is the last
    // line of the run's own that is no warning.
    std::istringstream lines(transcript.str());
    std::string line, complaint = "the run stopped";
    const std::string own = "tendrel run: ";
    while (std::getline(lines, line))
        if (line.rfind(own, 0) == 0 && line.find(": warning: ") == std::string::npos) complaint = line.substr(own.size());
    return json{{"error", complaint}};
}

const char* state_name(rig::edge::state s) {
    switch (s) {
    case rig::edge::state::linked: return "linked";
    case rig::edge::state::no_parent: return "no_parent";
    case rig::edge::state::not_in_list: return "not_in_list";
    }
    return "";
}

json joint_of(const rig::node& n) {
    return {{"number", n.number},   {"name", n.name},       {"place", n.place},
            {"parent", n.parent},   {"child", n.child},     {"formula", n.formula},
            {"min", n.min},         {"max", n.max},         {"min_limited", n.min_limited},
            {"max_limited", n.max_limited}, {"warnings", n.warnings}};
}

// The warnings that lie in no joint with a role (a torn stream of a shape
// that lost its roles, a name's mark).
json other_warnings(const rig::rig_model& m) {
    json out = json::array();
    for (const std::string& w : m.warnings) {
        bool placed = false;
        for (const rig::node& n : m.nodes)
            placed = placed || std::find(n.warnings.begin(), n.warnings.end(), w) != n.warnings.end();
        if (!placed) out.push_back(w);
    }
    return out;
}

// One sweep per parent over its limits: every child it drives, directly or
// through others, is recorded at once; each edge takes its child's column.
// Null when a newer file came first.
json driven_curves(const run::scene_description& scene, const rig::rig_model& m, const model_options& o,
                   const std::function<bool()>& newer) {
    json out = json::array();
    std::map<int32_t, run::plot_recording> sweeps;
    for (const rig::edge& e : m.edges) {
        const rig::node* parent = e.parent ? m.find(e.parent) : nullptr;
        if (!parent) continue;
        auto sweep = sweeps.find(e.parent);
        if (sweep == sweeps.end()) {
            if (newer()) return nullptr;
            sweep = sweeps.emplace(e.parent, rig::sweep_joint(scene, {e.parent, parent->min, parent->max,
                                                                       o.curve_steps, o.plugin})).first;
        }
        json points = json::array();
        const run::plot_recording& rec = sweep->second;
        const std::vector<run::plot_recording::column> column = rec.changed({e.child});
        rec.replay(column, [&](const run::plot_recording::row& r) {
            const bool known = !column.empty() && r.present[0];
            points.push_back({r.frame, known ? json(r.values[0]) : json(nullptr)});
            return true;
        });
        out.push_back({{"child", e.child}, {"parent", e.parent}, {"slot", std::string(1, static_cast<char>('A' + e.slot))},
                       {"points", points}});
    }
    return out;
}

// The rig's joints, links and warnings by joint.
void describe_links(const rig::rig_model& m, json& out) {
    out["warnings"] = m.warnings;
    out["other_warnings"] = other_warnings(m);
    json joints = json::array(), edges = json::array(), cycles = json::array();
    for (const rig::node& n : m.nodes) joints.push_back(joint_of(n));
    for (const rig::edge& e : m.edges)
        edges.push_back({{"parent", e.parent}, {"child", e.child}, {"slot", std::string(1, static_cast<char>('A' + e.slot))},
                         {"parent_id", e.parent_id}, {"state", state_name(e.link)}});
    for (const auto& c : m.cycles) cycles.push_back(m.cycle_text(c));
    out["joints"] = joints;
    out["edges"] = edges;
    out["cycles"] = cycles;
}

// What a step still waits for is named until it is there.
void done(json& out, const char* step) {
    json& pending = out["pending"];
    pending.erase(std::remove(pending.begin(), pending.end(), step), pending.end());
}

} // namespace

void describe_scene(const model_options& o, const std::function<void(const json&)>& publish,
                    const std::function<bool()>& newer) {
    json out;
    out["file"] = files::file_name(o.scene);
    const std::string& file = out["file"].get_ref<const std::string&>();
    const std::optional<std::string> text = files::read_file(o.scene);
    if (!text) {
        out["error"] = file + " cannot be read (" + std::strerror(errno) + ")";
        return publish(out);
    }
    run::scene_description scene;
    try {
        scene = run::parse_scene(*text);
    } catch (const run::scene_error& e) {
        out["error"] = file + " does not parse: " + (e.place.empty() ? "" : e.place + ": ") + e.what();
        return publish(out);
    }
    const rig::rig_model m = rig::build_rig(scene);
    describe_links(m, out);
    out["pending"] = {"graph", "curves", "play"};
    publish(out);

    if (newer()) return;
    try {
        out["graph_svg"] = rig::rig_svg(m, file);
    } catch (const std::exception& e) {
        out["graph_error"] = e.what();
    }
    done(out, "graph");
    publish(out);

    try {
        json curves = driven_curves(scene, m, o, newer);
        if (curves.is_null()) return;
        out["curves"] = curves;
    } catch (const rig::sweep_error& e) {
        out["curves_error"] = e.what();
    }
    done(out, "curves");
    publish(out);

    if (newer()) return;
    out["play"] = plays(scene) ? play_chart(o) : json(nullptr);
    done(out, "play");
    publish(out);
}

json describe_scene(const model_options& o) {
    json last;
    describe_scene(o, [&](const json& j) { last = j; }, [] { return false; });
    return last;
}

} // namespace tendrel::view
