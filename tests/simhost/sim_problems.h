#pragma once
// The simulated host's problem list, as the tests of the simulated host ask it.
#include <string>

#include "simhost/sim.h"

namespace tendrel::test {

// True when some problem contains `part`.
inline bool has_problem(const sim::scene& sc, const std::string& part) {
    for (const auto& p : sc.problems())
        if (p.find(part) != std::string::npos) return true;
    return false;
}

// The problems, one a line, for a failure's message.
inline std::string listed(const sim::scene& sc) {
    std::string out;
    for (const auto& p : sc.problems()) out += "\n  " + p;
    return out.empty() ? " (none)" : out;
}

} // namespace tendrel::test
