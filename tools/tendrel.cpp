#include <iostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#define tendrel_isatty _isatty
#else
#include <unistd.h>
#define tendrel_isatty isatty
#endif

#include "tools/cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return tendrel::cli::tendrel_main(args, std::cout, std::cerr, tendrel_isatty(2) != 0);
}
