/*
 * Checks that both halves of rt::Uptime agree to within 1 ns and that its nanoseconds never
 * decrease over 1000 consecutive calls.
 */
#include <gtest/gtest.h>

#include "rt.h"

TEST(Uptime, HalvesComeFromOneReading) {
    for (int i = 0; i < 1000; ++i) {
        const auto [ns, seconds] = rt::Uptime();
        ASSERT_GE(ns, 0);
        ASSERT_NEAR(seconds * 1e9, static_cast<double>(ns), 1.0);
    }
}

TEST(Uptime, NeverGoesBack) {
    int64_t last = rt::Uptime().first;
    for (int i = 0; i < 1000; ++i) {
        const int64_t now = rt::Uptime().first;
        ASSERT_GE(now, last);
        last = now;
    }
}
