// `tendrel components`, run as the user runs it: the tendrel program built
// next to this test program, loading the plug-in built beside both.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

namespace {

std::string program_dir() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string self(buf, static_cast<size_t>(n));
    return self.substr(0, self.rfind('/') + 1);
}

struct tool_run {
    std::string out, err;
    int status = -1;
};

// prefix: environment assignments; args: already quoted.
tool_run components(const std::string& prefix, const std::string& args = "") {
    const std::string err_file = testing::TempDir() + "components_stderr_" + std::to_string(getpid()) + ".txt";
    std::string command = prefix + " '" + program_dir() + "tendrel' components" + args + " 2>'" + err_file + "'";
    tool_run r;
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

class ComponentsTool : public ::testing::Test {
protected:
    void SetUp() override {
        if (access((program_dir() + "tendrel").c_str(), X_OK) != 0) GTEST_SKIP() << "no tendrel program";
    }
};

TEST_F(ComponentsTool, ListsBothComponentsAndTheInterfaceVersion) {
    const tool_run r = components("env -u TENDREL_PLUGIN");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0x40000010 Tendrel...\n0x40000011 about Tendrel...\ninterface version 25\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(ComponentsTool, LoadFailureIsOneLineAndExitTwo) {
    const tool_run r = components("TENDREL_PLUGIN=/nonexistent/Tendrel.so");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find("/nonexistent/Tendrel.so"), std::string::npos) << r.err;
}

TEST_F(ComponentsTool, RefusesArguments) {
    const tool_run r = components("", " extra");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage"), std::string::npos) << r.err;
}

} // namespace
#endif
