#include <iostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#define tendrel_isatty _isatty
#else
#include <unistd.h>
#define tendrel_isatty isatty
#endif

#include "tools/cli.h"

#if defined(_WIN32)
// The arguments as typed, in UTF-8: the narrow vector holds them in the
// active code page, which loses what it cannot hold ("／" under a Western
// one) and under code page 932 gives bytes that are not UTF-8.
std::vector<std::string> utf8_arguments() {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    if (!wide) return out;
    for (int i = 1; i < count; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string s(n > 0 ? static_cast<size_t>(n) : 1, '\0');
        if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, s.data(), n, nullptr, nullptr);
        s.resize(s.size() - 1);
        out.push_back(std::move(s));
    }
    LocalFree(wide);
    return out;
}
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
    (void)argc;
    (void)argv;
    const std::vector<std::string> args = utf8_arguments();
#else
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
#endif
    return tendrel::cli::tendrel_main(args, std::cout, std::cerr, tendrel_isatty(2) != 0);
}
