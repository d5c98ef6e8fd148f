// `tendrel components`, run as the user runs it: the tendrel program built
// next to this test program, loading the plug-in built beside both.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/program.h"

#if !defined(_WIN32)

namespace tendrel::test {
namespace {

// prefix: environment assignments.
program_run components(const std::string& prefix, const std::vector<std::string>& args = {}) {
    // The command name goes first and the caller's arguments follow, as they would in a shell.
    std::vector<std::string> all{"components"};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(program_beside("tendrel"), all, prefix);
}

class ComponentsTool : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running at all.
        if (access(program_beside("tendrel").c_str(), X_OK) != 0) GTEST_SKIP() << "no tendrel program";
    }
};

TEST_F(ComponentsTool, ListsBothComponentsAndTheInterfaceVersion) {
    // Unsetting the variable keeps a developer's own setting from choosing another plug-in.
    const program_run r = components("env -u TENDREL_PLUGIN");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0x40000010 Tendrel...\n0x40000011 about Tendrel...\ninterface version 25\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(ComponentsTool, LoadFailureIsOneLineAndExitTwo) {
    const program_run r = components("TENDREL_PLUGIN=/nonexistent/Tendrel.so");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    // The first newline must also be the last character, which means exactly one line. The ASSERT
    // above matters: on empty text both sides would be npos and this would pass.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find("/nonexistent/Tendrel.so"), std::string::npos) << r.err;
}

TEST_F(ComponentsTool, RefusesArguments) {
    const program_run r = components("", {"extra"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage"), std::string::npos) << r.err;
}

} // namespace
} // namespace tendrel::test
#endif
