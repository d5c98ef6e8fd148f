#include <cstdio>
#include "tools/commands.h"
// Placeholder until the command lands.
int command_eval(int, char**) { std::fputs("tendrel eval: not built yet\n", stderr); return 2; }
