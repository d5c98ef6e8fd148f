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
        {{"0.1"}, "= 0.1\n"},
        {{"2.3"}, "= 2.3\n"},
        {{"1/3"}, "= 0.33333334\n"},
        {{"16777217"}, "= 16777216\n"},
        {{"1e30"}, "= 1e+30\n"},
        {{"1e400"}, "= inf\n"},
        {{"0-1e400"}, "= -inf\n"},
        // Slots not given are empty.
        {{"A+E"},
         "tendrel eval: warning: column 1: slot A has no parent: \"A\" reads as 0\n"
         "tendrel eval: warning: column 3: slot E has no parent: \"E\" reads as 0\n= 0\n"},
        {{"--C=3", "--D=-4", "C*D"}, "= -12\n"},
        {{"rate"}, "= 30\n"},
        {{"--rate=24", "rate"}, "= 24\n"},
        {{"--time=45", "--rate=30", "--scale=1.5", "T"}, "= 1\n"},
        {{"--time=15", "T"}, "= 0.5\n"},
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

TEST_F(eval_tool, a_not_a_number_result_prints_nan_whatever_its_sign) {
    for (const char* formula : {"1e400*0", "0-1e400*0", "(0-8)^0.5"}) {
        const tool_run r = eval({formula});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "= nan\n") << formula;
    }
}

// Positions, matrices and a scene's context; the name as given, even empty;
// what the plug-in could not be given; settings that break T.
TEST_F(eval_tool, is_a_workbench_for_position_formulas) {
    const std::string arm = std::string(TENDREL_EXAMPLES_DIR) + "/arm.json";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;  // standard output, then standard error
    } cases[] = {
        {{"--A-at=3,3,0", "atan(Ay/Ax)*180/pi"}, 0, "= 45\n"},
        {{"--A-at=-2,2,0", "atan(Ay/Ax)*180/pi"}, 0, "= -45\n"},
        {{"--at=1,2,3", "X+Y*10+Z*100"}, 0, "= 321\n"},
        // The translation stands in the last row.
        {{"--A-at=2,0,0", "--A-global=1,0,0,0,0,1,0,0,0,0,1,0,5,0,0,1", "Axg"}, 0, "= 7\n"},
        {{"--A-at=2,0,0", "--A-global=1,0,0,0,0,1,0,0,0,0,1,0,5,0,0,1", "--local=1,0,0,0,0,1,0,0,0,0,1,0,-1,0,0,1",
          "Axl*10+Ax"},
         0, "= 66\n"},
        {{"--at=1,0,0", "--transformation=2,0,0,0,0,2,0,0,0,0,2,0,0,0,0,1", "X*10+Xl"}, 0, "= 6\n"},
        {{"--global=1,0,0,0,0,1,0,0,0,0,1,0,0,0,4,1", "Zg"}, 0, "= 4\n"},
        // The forearm of the demo scene: its own formula A*1.5, its parent's value.
        {{"--scene", arm, "--child", "102"}, 0, "= 0\n"},
        {{"--scene", arm, "--child", "102", "--A=40"}, 0, "= 60\n"},
        {{"--scene", arm, "--child", "102", "--", "A+Ax"}, 0, "= 0\n"},
        {{"--scene", arm, "--child", "101"}, 2,
         "tendrel eval: " + arm + ": joint 101 has no formula of its own; give one\n"},
        {{"--scene", arm, "--child", "7", "1"}, 2, "tendrel eval: " + arm + ": no joint numbered 7\n"},
        // An empty name is a name; the option after it is an option.
        {{"--name=", "--quiet", "--", "1/0"}, 1, "= 0\n"},
        {{"--name=", "1/0"}, 1, "Division by 0 in calculation of Tendrel.\n\n\n= 0\n"},
        {{"2\u2603" "3"}, 2, "tendrel eval: \"2\u2603" "3\" cannot be written in code page 932\n"},
        {{"--rate=0", "T"}, 0, "tendrel eval: warning: a rate of 0 makes T infinite (not a number at frame 0)\n= nan\n"},
        {{"--rate=-24", "--time=24", "T"}, 0, "tendrel eval: warning: a rate of -24 makes T run backwards\n= -1\n"},
        {{"--scale=0", "--time=1", "T"}, 0,
         "tendrel eval: warning: a scale of 0 makes T infinite (not a number at frame 0)\n= inf\n"},
        {{"--at=1,2", "X"}, 2, "tendrel eval: --at needs 3 numbers separated by commas, not 1,2\n"},
        {{"--A-global=1,0,0,1", "Axg"}, 2, "tendrel eval: --A-global needs 16 numbers separated by commas, not 1,0,0,1\n"},
        {{"--scene", arm, "A"}, 2, "tendrel eval: --scene and --child go together\n"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += " [" + a + "]";
        SCOPED_TRACE("tendrel eval" + shown);
        const tool_run r = eval(c.args, true);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 2) {
            EXPECT_EQ(r.out.substr(0, r.out.find("usage:")), c.out);
        } else {
            EXPECT_EQ(r.out, c.out);
        }
    }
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
