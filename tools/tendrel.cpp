#include <cstdio>
#include <cstring>

#include "tools/commands.h"

namespace {

int usage() {
    std::fputs("usage: tendrel components\n"
               "       tendrel eval [--A=V ... --E=V] [--time=M] [--rate=R] [--scale=S] [--name=N] [--quiet]"
               " [--japanese] [--] FORMULA\n"
               "       tendrel run SCENE.json [--save OUT.json] [--csv OUT.csv] [--svg OUT.svg] [--plugin PATH]\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const char* command = argv[1];
    if (std::strcmp(command, "components") == 0) return command_components(argc - 1, argv + 1);
    if (std::strcmp(command, "eval") == 0) return command_eval(argc - 1, argv + 1);
    if (std::strcmp(command, "run") == 0) return command_run(argc - 1, argv + 1);
    return usage();
}
