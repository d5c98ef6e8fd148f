#pragma once
// A fresh folder per test and per process: test runs of several builds on one
// machine must not empty each other's folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#ifdef _WIN32
#include <process.h>
#define TENDREL_PID _getpid()
#else
#include <unistd.h>
#define TENDREL_PID getpid()
#endif

namespace tendrel::test {

inline std::filesystem::path make_scratch_dir(const std::string& prefix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto dir = std::filesystem::temp_directory_path() /
               (prefix + info->name() + "_" + std::to_string(TENDREL_PID));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace tendrel::test

#undef TENDREL_PID
