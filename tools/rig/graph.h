#pragma once
// The rig drawn: who drives whom, the broken links, the cycles apart.
#include <string>

#include "tools/rig/rig.h"

namespace tendrel::rig {

// The graph in Graphviz's language.
std::string rig_dot(const rig_model& m, const std::string& title);

// Whether this build lays graphs out (Graphviz's library was found).
bool can_draw_svg();
// The graph laid out by Graphviz as a standalone SVG; throws
// std::runtime_error when the library fails or is missing.
std::string rig_svg(const rig_model& m, const std::string& title);

} // namespace tendrel::rig
