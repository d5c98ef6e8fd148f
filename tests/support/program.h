#pragma once
// A program built beside the test program (the `tendrel` command), run as a
// user runs it from a shell: standard output and standard error apart, and
// the exit status. POSIX only (popen); the tests that use it are too.
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace tendrel::test {

// The path of `name` in the test program's folder.
inline std::string program_beside(const std::string& name) {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    const std::string self(buf, static_cast<size_t>(n));
    return self.substr(0, self.rfind('/') + 1) + name;
}

// One word for the shell, whatever it holds.
inline std::string shell_quoted(const std::string& arg) {
    std::string out = "'";
    for (char c : arg) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

struct program_run {
    std::string out, err;
    int status = -1;  // the exit status; -1 when it did not exit
};

// Runs `prefix program args...` through the shell: prefix is given as it
// stands (environment assignments, `env -u NAME`), every argument quoted.
inline program_run run_program(const std::string& program, const std::vector<std::string>& args,
                               const std::string& prefix = "") {
    const std::string err_file = ::testing::TempDir() + "program_stderr_" + std::to_string(getpid()) + ".txt";
    std::string command = prefix + " " + shell_quoted(program);
    for (const std::string& a : args) command += " " + shell_quoted(a);
    command += " 2>" + shell_quoted(err_file);
    program_run r;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (FILE* e = std::fopen(err_file.c_str(), "r")) {
        while ((n = fread(buf, 1, sizeof buf, e)) > 0) r.err.append(buf, n);
        std::fclose(e);
    }
    std::remove(err_file.c_str());
    return r;
}

} // namespace tendrel::test
#endif
