#pragma once
// A loaded scene seen as a rig: who drives whom, where the links break, the
// cycles, and each joint's warnings; and the driven curves of one joint's
// values, played through the plug-in. Shared by `tendrel graph`, `sweep`,
// `check` and the workbench page.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/run/run_plot.h"
#include "tools/run/run_scene.h"

namespace tendrel::rig {

// A joint that holds a role.
struct node {
    int32_t number = 0;
    std::string name;   // UTF-8, without the link marks
    std::string place;  // where the file has it: shapes[0].children[1]
    bool parent = false, child = false;
    // A child's record (when it reads whole) and its joint's limits.
    std::string formula;  // UTF-8
    int32_t flags = 0;
    float min = 0, max = 0;
    bool min_limited = false, max_limited = false;
    // The link and formula warnings whose place lies in this shape.
    std::vector<std::string> warnings;
};

// One parent slot in use, from parent to child.
struct edge {
    enum class state {
        linked,
        no_parent,     // no shape carries the slot's id as its parent tag; `parent` is 0
        not_in_list,   // the parent's child list lacks the child
    };
    int32_t parent = 0, child = 0;  // shape numbers
    int slot = 0;                   // 0..4: A..E
    int32_t parent_id = 0;          // the link id the slot names
    state link = state::linked;
};

struct rig_model {
    std::vector<node> nodes;  // tree order
    std::vector<edge> edges;  // by child, then slot
    // Each cycle of parents and children, by shape numbers, the first again
    // at its end.
    std::vector<std::vector<int32_t>> cycles;
    // Every link and formula warning, with its place, as `run` prints them.
    std::vector<std::string> warnings;

    const node* find(int32_t number) const;
    // "cycle: P (1) -> Q (2) -> P (1)" (without "cycle: ").
    std::string cycle_text(const std::vector<int32_t>& cycle) const;
};

rig_model build_rig(const run::scene_description& scene);

// A joint set to values one after the other, as the user would.
struct sweep_options {
    int32_t joint = 0;
    float from = 0, to = 0;
    int steps = 101;     // at least 2
    std::string plugin;  // empty: the one beside the program
};

// The plug-in stopped or broke a contract of the host (status 1), or the
// input does not fit (status 2).
struct sweep_error : std::runtime_error {
    sweep_error(int status, const std::string& what) : std::runtime_error(what), status(status) {}
    int status;
};

// The values, from `from` to `to` in `steps` even steps.
std::vector<float> sweep_values(float from, float to, int steps);

// Rows: the driver's value, then every other joint that changed. The
// recording's axis names the driver. Throws sweep_error.
run::plot_recording sweep_joint(const run::scene_description& scene, const sweep_options& o);

} // namespace tendrel::rig
