#pragma once
// `tendrel run`: plays a scene file through the plug-in in the simulated host.
#include <functional>
#include <ostream>
#include <cstdint>
#include <string>
#include <vector>

#include "simhost/sim.h"
#include "tools/run/run_plot.h"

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

// What breaks a run: a contract of the host the plug-in broke, a question
// the script did not answer, answers left over.
std::vector<std::string> contract_problems(sim::scene& sc);
// Every joint's value, limits and key points, as a plot records them.
std::vector<joint_sample> joint_samples(sim::scene& sc);

// An output of a command and, made once every output is known to be
// writable, its text.
struct output_request {
    std::string option, target;
    std::function<std::string()> text;
};
// Writes outputs as `run` writes its own: each checked first, plain files
// all or none, then those written directly (`-`, FIFOs, devices). One line
// on err for a failure, naming the command. Returns 0, 2 or 130 (interrupted).
int write_outputs(const std::string& command, const std::string& scene, const std::vector<output_request>& requests,
                  std::ostream& out, std::ostream& err);

} // namespace tendrel::run
