#pragma once
// The commands behind the tendrel command line, with their parsed options.
#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/rig/rig.h"

namespace tendrel::cli {

int components_command(std::ostream& out, std::ostream& err);

using point3 = std::array<float, 3>;
using matrix16 = std::array<float, 16>;

struct eval_options {
    std::optional<float> parents[5];
    // Positions: the point of the child's joint and of each parent's (both
    // of its points), and the matrices the position terms read.
    std::optional<point3> at, parent_at[5];
    std::optional<matrix16> global, local, transformation, parent_global[5];
    std::optional<float> time, scale;
    std::optional<int> rate;
    std::optional<std::string> name;  // the child's name; default "child"
    bool quiet = false, japanese = false;
    std::optional<std::string> formula;
    // A scene file and the number of the child evaluated in it.
    std::string scene;
    std::optional<int> child;
};
// 1 when the evaluator reported a failure (its value, 0, is still printed),
// 2 for bad input.
int eval_command(const eval_options& o, std::ostream& out, std::ostream& err);

// An evaluation over one slot's values: "A=0:10:0.5" (FROM:TO[:STEP]).
struct slot_sweep {
    int slot = 0;
    float from = 0, to = 0;
    std::optional<float> step;  // none: 101 values
};
// The table "A,value" of the formula over the slot's values; the message
// lines go to standard error.
// The slot's values: FROM, FROM+STEP, ... up to TO; the step's sign must
// lead from FROM to TO (checked by the parser).
std::vector<float> slot_sweep_values(const slot_sweep& s);
int eval_sweep_command(const eval_options& o, const slot_sweep& sweep, std::ostream& out, std::ostream& err);

struct check_options {
    std::vector<std::string> scenes;
    bool quiet = false;
};
// 0 clean, 1 a warning, 2 a scene that does not load.
int check_command(const check_options& o, std::ostream& err);

struct graph_options {
    std::string scene, dot, svg;
};
int graph_command(const graph_options& o, std::ostream& out, std::ostream& err);

struct sweep_options {
    std::string scene, csv, svg;
    rig::sweep_options sweep;
};
// 1 when the plug-in stopped or broke a contract of the host, 2 bad input.
int sweep_command(const sweep_options& o, std::ostream& out, std::ostream& err);

// The shortest text that reads back as the same float; "nan" for every NaN.
std::string shortest_float_text(float value);

} // namespace tendrel::cli
