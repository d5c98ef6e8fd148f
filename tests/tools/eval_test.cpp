// `tendrel eval`, run as the user runs it: the tendrel program built next to
// this test program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program.h"

namespace tendrel::test {
namespace {

#if !defined(_WIN32)

program_run eval(std::vector<std::string> args) {
    args.insert(args.begin(), "eval");
    return run_program(program_beside("tendrel"), args);
}

class EvalTool : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(program_beside("tendrel").c_str(), X_OK) != 0) GTEST_SKIP() << "no tendrel program beside the tests";
    }
};

TEST_F(EvalTool, PrintsTheMessageLinesThenTheResult) {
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
        const program_run r = eval(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(EvalTool, ANotANumberResultPrintsAsCPrintsIt) {
    const program_run r = eval({"1e400*0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == "= nan\n" || r.out == "= -nan\n") << r.out;
}

TEST_F(EvalTool, BadArgumentsExit2WithUsage) {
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
        EXPECT_EQ(r.out, "");
    }
}

#endif

} // namespace
} // namespace tendrel::test
