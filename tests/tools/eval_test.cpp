// `tendrel eval`, run as the user runs it: the tendrel program built next to
// this test program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program.h"

namespace tendrel::test {
namespace {

#if !defined(_WIN32)

// Runs the built `tendrel eval` as a separate process and compares its exit status, standard
// output and standard error with tables of expected text. Each case goes through one helper that
// puts the subcommand before the case's arguments, and the fixture skips a test when the program
// is not there to run. The tables cover plain values, positions and scene context, and refused
// arguments. The cases share no state, so they can be added or reordered freely. Windows builds
// leave all of this out.
program_run eval(std::vector<std::string> args) {
    // The list was taken by value, so this insertion leaves the caller's case untouched for its
    // later checks.
    args.insert(args.begin(), "eval");
    return run_program(program_beside("tendrel"), args);
}

class EvalTool : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip raised in SetUp keeps the test body from running, so a build without the program
        // reports skipped tests instead of a failure for each case.
        if (access(program_beside("tendrel").c_str(), X_OK) != 0) GTEST_SKIP() << "no tendrel program beside the tests";
    }
};

TEST_F(EvalTool, PrintsTheMessageLinesThenTheResult) {
    // Values are single precision: 16777217 is 2^24 + 1, which a float cannot hold, so 16777216 is
    // printed. T is the time over rate times scale: 45 / (30 * 1.5) = 1. A formula that starts
    // with a minus sign needs "--" before it, or it is refused as an option.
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
        // A slot not given is empty: formula_checker's "E^2".
        {{"--A=2", "--E=3", "A+E"}, "= 5\n"},
        {{"--C=3", "--D=-4", "C*D"}, "= -12\n"},
        {{"rate"}, "= 30\n"},
        {{"--rate=24", "rate"}, "= 24\n"},
        {{"--time=45", "--rate=30", "--scale=1.5", "T"}, "= 1\n"},
        {{"--time=15", "T"}, "= 0.5\n"},
        {{"X+Yg+Zl"}, "= 0\n"},
        {{"--B=2", "B^10", "--A=7"}, "= 1024\n"},
    };
    for (const auto& c : cases) {
        // Brackets around each argument keep its bounds visible in a failure, even when it is
        // empty or holds spaces.
        std::string shown;
        for (const auto& a : c.args) shown += " [" + a + "]";
        SCOPED_TRACE("tendrel eval" + shown);
        const program_run r = eval(c.args);
        EXPECT_EQ(r.status, 0);
        // Warnings on standard error, then the value.
        EXPECT_EQ(r.err + r.out, c.out);
    }
}

TEST_F(EvalTool, ANotANumberResultPrintsNanWhateverItsSign) {
    // Infinity times 0 and a fractional power of a negative number both give NaN, whose sign bit
    // can differ between platforms; the printed text must not.
    for (const char* formula : {"1e400*0", "0-1e400*0", "(0-8)^0.5"}) {
        const program_run r = eval({formula});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "= nan\n") << formula;
    }
}

// Positions, matrices and a scene's context; the name as given, even empty;
// what the plug-in could not be given; settings that break T.
TEST_F(EvalTool, IsAWorkbenchForPositionFormulas) {
    const std::string arm = std::string(TENDREL_EXAMPLES_DIR) + "/arm.json";
    // The weights in X+Y*10+Z*100 give each coordinate its own digit, 1 + 20 + 300 = 321, so
    // swapped axes would show. The point -2,2 gives -45 and not 135 because the ratio Ay/Ax loses
    // the quadrant.
    const struct {
        std::vector<std::string> args;
        // Division by zero exits with 1 though a value is still printed; a warning about the
        // settings alone leaves 0; refused input gives 2.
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
        // The forearm of the demo scene: its own formula A*1.5, its parent's
        // value; then the value its limits (0 to 120) leave.
        {{"--scene", arm, "--child", "102"}, 0, "= 0\nafter the limits = 0\n"},
        {{"--scene", arm, "--child", "102", "--A=40"}, 0, "= 60\nafter the limits = 60\n"},
        {{"--scene", arm, "--child", "102", "--A=100"}, 0, "= 150\nafter the limits = 120\n"},
        {{"--scene", arm, "--child", "102", "--", "A+Ax"}, 0, "= 0\nafter the limits = 0\n"},
        {{"--scene", arm, "--child", "101"}, 2,
         "tendrel eval: " + arm + ": joint 101 has no formula of its own; give one\n"},
        {{"--scene", arm, "--child", "7", "1"}, 2, "tendrel eval: " + arm + ": no joint numbered 7\n"},
        // An empty name is a name; the option after it is an option.
        {{"--name=", "--quiet", "--", "1/0"}, 1, "= 0\n"},
        {{"--name=", "1/0"}, 1, "Division by 0 in calculation of Tendrel.\n\n\n= 0\n"},
        {{"2\u2603" "3"}, 2,
         "tendrel eval: \"2\u2603" "3\" cannot be written in code page 932: column 2: \"\u2603\"\n"},
        // The minus sign of typesetting, which a user means as "-".
        {{"A\u2212" "B"}, 2,
         "tendrel eval: \"A\u2212" "B\" cannot be written in code page 932: column 2: \"\u2212\": write \"-\"\n"},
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
        const program_run r = eval(c.args);
        EXPECT_EQ(r.status, c.status);
        // Standard error goes first, so expected text lists messages and warnings before the "= "
        // line.
        const std::string shown_out = r.err + r.out;
        if (c.status == 2) {
            // Only the message before the usage text is compared, so rewording the usage does not
            // break these cases. Without "usage:" in the output, find gives npos and substr keeps
            // the whole text.
            EXPECT_EQ(shown_out.substr(0, shown_out.find("usage:")), c.out);
        } else {
            EXPECT_EQ(shown_out, c.out);
        }
    }
}

TEST_F(EvalTool, BadArgumentsExit2WithUsage) {
    // The first entry runs the subcommand with no arguments at all, and the last has "--" with no
    // formula after it. "-(1+2)" is refused here but accepted after "--" in the first table.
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
        const program_run r = eval(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("usage: tendrel eval"), std::string::npos) << r.err;
        // Nothing may reach standard output on refusal, so a script that captures it cannot take
        // an error for a value.
        EXPECT_EQ(r.out, "");
    }
}

#endif

} // namespace
} // namespace tendrel::test
