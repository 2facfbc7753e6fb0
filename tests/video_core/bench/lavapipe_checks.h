// The checks that the lavapipe tests share: skipping where the loader or
// lavapipe is missing, and failing on what the validation layers (or the
// code) logged at Warning or above; and their fixture through the
// interposer.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "bench_loader.h"
#include "common/dynamic_library.h"
#include "interposer.h"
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

// A test on lavapipe through the interposer: `library` is the bench's
// stand-in loader, forwarding to the interposer over the real one. Skipped
// without lavapipe; fails on any captured line at Warning or above. A test
// class that owns Vulkan objects releases them before calling TearDown.
class InterposedLavapipeTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_LAVAPIPE();
        interposer = std::make_unique<Interposer>();
        zunt_vk_bench_set_provider(&Interposer::GetInstanceProcAddr);
        library = std::make_unique<Common::DynamicLibrary>(BenchLoaderPath());
        ClearCapturedLines();
    }
    void TearDown() override {
        zunt_vk_bench_set_provider(nullptr);
        ExpectNoWarnings();
        interposer.reset();
    }

    std::unique_ptr<Interposer> interposer;
    std::unique_ptr<Common::DynamicLibrary> library;
};

} // namespace VkBench
