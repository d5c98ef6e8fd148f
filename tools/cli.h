#pragma once
// The tendrel command line: one parser for every command.
#include <ostream>
#include <string>
#include <vector>

namespace tendrel::cli {

// args: what follows the program's name. Returns the exit status: 0 done
// (help and --version included), 1 the command ran and reported a failure,
// 2 bad arguments or input. `progress`: standard error is a terminal, so
// long runs may show how far they are.
int tendrel_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress = false);

} // namespace tendrel::cli
