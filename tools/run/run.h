#pragma once
// `tendrel run`: plays a scene file through the plug-in in the simulated host.
#include <ostream>
#include <cstdint>
#include <string>
#include <vector>

namespace tendrel::run {

struct run_options {
    std::string scene, save, csv, svg, plugin;
    std::vector<int32_t> plot_joints;  // the joints --csv and --svg show; none: those that changed
    bool progress = false;  // show how far a long play is on standard error
};

// The longest play a scene may ask for: longer ones are a typo.
inline constexpr long long max_play_frames = 1000000;

// The transcript goes to out, complaints to err. Returns the exit status:
// 0 done, 1 the run stopped (the plug-in broke a contract or the script did
// not fit), 2 bad input.
int run_scene_file(const run_options& o, std::ostream& out, std::ostream& err);

} // namespace tendrel::run
