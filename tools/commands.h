#pragma once
// The commands behind the tendrel command line, with their parsed options.
#include <array>
#include <optional>
#include <ostream>
#include <string>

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

// The shortest text that reads back as the same float; "nan" for every NaN.
std::string shortest_float_text(float value);

} // namespace tendrel::cli
