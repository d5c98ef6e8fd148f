#include "tools/view/view_model.h"

#include <filesystem>
#include <sstream>

#include "tools/run/run.h"
#include "tools/run/run_formulas.h"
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

} // namespace

json describe_scene(const model_options& o) {
    json out;
    out["file"] = std::filesystem::path(o.scene).filename().string();
    run::scene_description scene;
    try {
        scene = run::load_scene(o.scene);
    } catch (const run::scene_error& e) {
        out["error"] = (e.place.empty() ? "" : e.place + ": ") + e.what();
        return out;
    }
    json warnings = json::array();
    for (const std::string& w : scene.warnings) warnings.push_back(w);
    for (const std::string& w : run::check_formulas(scene)) warnings.push_back(w);
    out["warnings"] = warnings;
    out["play"] = plays(scene) ? play_chart(o) : json(nullptr);
    return out;
}

} // namespace tendrel::view
