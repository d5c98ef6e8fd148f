#pragma once
// `tendrel run`: plays a scene file through the plug-in in the simulated host.
#include <ostream>
#include <string>
#include <vector>

namespace tendrel::run {

// args: what follows "run" on the command line. The transcript goes to out,
// complaints to err. Returns the exit status: 0 done, 1 the run stopped (the
// plug-in broke a contract or the script did not fit), 2 bad input.
int run_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace tendrel::run
