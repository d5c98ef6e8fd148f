// `tendrel eval`, run as the user runs it: the tendrel program built next to
// this test program.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#endif

namespace {

#if !defined(_WIN32)

std::string tool_path() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string self(buf, static_cast<size_t>(n));
    return self.substr(0, self.rfind('/') + 1) + "tendrel";
}

std::string quoted(const std::string& arg) {
    std::string out = "'";
    for (char c : arg) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

struct tool_run {
    std::string out;  // standard output (and standard error when asked)
    int status = -1;
};

tool_run eval(const std::vector<std::string>& args, bool with_stderr = false) {
    std::string command = quoted(tool_path()) + " eval";
    for (const std::string& a : args) command += " " + quoted(a);
    command += with_stderr ? " 2>&1" : " 2>/dev/null";
    tool_run r;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class eval_tool : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(tool_path().c_str(), X_OK) != 0) GTEST_SKIP() << "no tendrel program at " << tool_path();
    }
};

TEST_F(eval_tool, prints_the_message_lines_then_the_result) {
    const struct {
        std::vector<std::string> args;
        const char* out;
    } cases[] = {
        {{"--A=1.5", "--B=2", "A+B*2"}, "= 5.5\n"},
        {{"--", "-(1+2)"}, "= -3\n"},
        {{"0.1"}, "= 0.100000001\n"},
        {{"1e400"}, "= inf\n"},
        {{"0-1e400"}, "= -inf\n"},
        {{"A+E"}, "= 0\n"},  // slots not given are empty
        {{"--C=3", "--D=-4", "C*D"}, "= -12\n"},
        {{"rate"}, "= 30\n"},
        {{"--rate=24", "rate"}, "= 24\n"},
        {{"--time=45", "--rate=30", "--scale=1.5", "T"}, "= 1\n"},
        {{"--time=15", "T"}, "= 0.5\n"},
        {{"--scale=0", "--time=1", "T"}, "= inf\n"},
        {{"X+Yg+Zl"}, "= 0\n"},
        {{"--B=2", "B^10", "--A=7"}, "= 1024\n"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += " [" + a + "]";
        SCOPED_TRACE("tendrel eval" + shown);
        const tool_run r = eval(c.args, true);  // nothing on standard error either
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(eval_tool, a_not_a_number_result_prints_as_c_prints_it) {
    const tool_run r = eval({"1e400*0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == "= nan\n" || r.out == "= -nan\n") << r.out;
}

TEST_F(eval_tool, bad_arguments_exit_2_with_usage) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--A=1"},
        {"--A=x", "A"},
        {"--A=", "A"},
        {"--F=1", "A"},
        {"--bogus", "1"},
        {"--rate=1.5", "rate"},
        {"--time=1s", "T"},
        {"-(1+2)"},
        {"1", "2"},
        {"--quiet=1", "1"},
        {"--"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += " [" + a + "]";
        SCOPED_TRACE("tendrel eval" + shown);
        const tool_run r = eval(args, true);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.out.find("usage: tendrel eval"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("= "), std::string::npos) << r.out;
    }
}

#endif

} // namespace
