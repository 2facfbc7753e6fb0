// Checks inside a forked child (InChild): a failing check prints its line,
// and the parent fails the test on any such line.
#pragma once

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "bench.h"

#define NVN_CHILD_CHECK(condition)                                                                                 \
    do {                                                                                                           \
        if (!(condition)) std::fprintf(stderr, "CHECK FAILED line %d: %s\n", __LINE__, #condition);               \
    } while (0)

namespace nvn_test {

// The child ended normally, every check held and it reached its last line.
// RT_TEST_SHOW_CHILD=1 prints what the child wrote.
inline void ExpectChildPassed(const ChildRun& run) {
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_EQ(run.CountStartingWith("CHECK FAILED"), 0u) << run.Text();
    EXPECT_TRUE(run.Has("child done")) << run.Text();
    if (std::getenv("RT_TEST_SHOW_CHILD") != nullptr) std::fprintf(stderr, "%s\n", run.Text().c_str());
}

} // namespace nvn_test
