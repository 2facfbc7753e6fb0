// The checks that the lavapipe tests share: skipping where the loader or
// lavapipe is missing, and failing on what the validation layers (or the
// code) logged at Warning or above.
#pragma once

#include <gtest/gtest.h>

#include "lavapipe_device.h"
#include "log_capture.h"

// Skips the running test (from its body or SetUp) without lavapipe.
#define SKIP_WITHOUT_LAVAPIPE()                                                                  \
    do {                                                                                         \
        if (!VkBench::HaveLavapipe()) {                                                          \
            GTEST_SKIP() << "the Vulkan loader or lavapipe is not installed";                    \
        }                                                                                        \
    } while (0)

namespace VkBench {

// Every captured line is below Warning.
inline void ExpectNoWarnings() {
    for (const LogLine& line : CapturedLines()) {
        EXPECT_LT(line.level, Common::Log::Level::Warning) << line.function << ": " << line.message;
    }
}

} // namespace VkBench
