#include <cstdio>
#include "tools/commands.h"
// Placeholder until the command lands.
int command_run(int, char**) { std::fputs("tendrel run: not built yet\n", stderr); return 2; }
