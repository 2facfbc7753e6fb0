// Cases for test_case_processes.py: what a case sees and how it ends when
// its batch runs each case in a child of its own.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

int g_cases_run = 0;

TEST(Fresh, First) { EXPECT_EQ(++g_cases_run, 1); }

TEST(Fresh, Second) { EXPECT_EQ(++g_cases_run, 1); }

TEST(Fresh, NoBatchVariable) { EXPECT_EQ(std::getenv("ZUNT_GTEST_CASE_PROCESSES"), nullptr); }

TEST(Ends, Killed) { std::raise(SIGKILL); }

TEST(Ends, PassesThenExitsWith3) {
    std::atexit([] { _exit(3); });
}

TEST(Ends, FailsItsCheck) { EXPECT_EQ(1 + 1, 3); }

} // namespace
