#pragma once
// What the workbench page shows of a scene file, as JSON: the file's
// warnings, the rig (joints, links, cycles, the graph drawn), each child's
// driven curve against each of its parents, and the time plot of its plays.
// The page draws what it is given; every number comes from the plug-in.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace tendrel::view {

struct model_options {
    std::string scene;   // the scene file
    std::string plugin;  // empty: the one beside the program
    int curve_steps = 51;
};

// A file that cannot be read or does not parse gives {"file", "error"}
// alone; the page then keeps what it showed and says why.
nlohmann::json describe_scene(const model_options& o);

// The same in steps, each model handed to `publish` as it stands, its
// "pending" naming what is still to come: the joints, links and warnings
// first, which a large rig has at once, then the graph, the curves and the
// play, which take seconds there. Ends early, between steps and sweeps,
// once `newer` says that the file changed again.
void describe_scene(const model_options& o, const std::function<void(const nlohmann::json&)>& publish,
                    const std::function<bool()>& newer);

} // namespace tendrel::view
