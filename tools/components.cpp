#include <cstdio>
#include "tools/commands.h"
// Placeholder until the command lands.
int command_components(int, char**) { std::fputs("tendrel components: not built yet\n", stderr); return 2; }
