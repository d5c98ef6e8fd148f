#pragma once
// The commands behind the tendrel command line, with their parsed options.
#include <optional>
#include <ostream>
#include <string>

namespace tendrel::cli {

int components_command(std::ostream& out, std::ostream& err);

struct eval_options {
    std::optional<float> parents[5];
    float time = 0, scale = 1;
    int rate = 30;
    std::string name = "child";
    bool quiet = false, japanese = false;
    std::string formula;
};
// 1 when the evaluator reported a failure (its value, 0, is still printed).
int eval_command(const eval_options& o, std::ostream& out, std::ostream& err);

} // namespace tendrel::cli
