#pragma once
// The formulas a scene runs, checked before the run: the child records'
// and those typed into the child info dialog by the steps' answers.
#include <string>
#include <vector>

#include "tools/run/run_scene.h"

namespace tendrel::run {

// One warning per line, each with its place ("shapes[1].link.formula:
// formula \"max(A,0)\": column 1: unknown name ...").
std::vector<std::string> check_formulas(const scene_description& scene);

// Every warning a loaded scene gives, links first, then formulas.
std::vector<std::string> load_warnings(const scene_description& scene);

} // namespace tendrel::run
