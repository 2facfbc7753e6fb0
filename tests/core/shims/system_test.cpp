// The system shim's objects and the GPU frame log.
#include <gtest/gtest.h>
#include <string>

#include "core/core.h"
#include "core/perf_stats.h"
#include "core_shims/gpu_state.h"

namespace {

TEST(SystemShim, OneInstanceHandsOutTheStatesMembers) {
    Core::System& system = Core::System::GetInstance();
    EXPECT_EQ(&system, &Core::System::GetInstance());
    EXPECT_TRUE(system.IsPoweredOn());
    // Addresses are compared, not contents: the system must hand out the state's own objects, and
    // the same kernel and audio core on every call.
    EXPECT_EQ(&system.ApplicationMemory(), &rt::gpu::State().memory);
    EXPECT_EQ(&system.CoreTiming(), &rt::gpu::State().timing);
    EXPECT_EQ(&system.Kernel(), &system.Kernel());
    EXPECT_EQ(&system.AudioCore(), &system.AudioCore());
}

TEST(SystemShim, TheGpuIsAStopWhileItDoesNotRun) {
    // The call runs in a child process, and the expectation holds only while nothing in this
    // process has brought the GPU up.
    EXPECT_EXIT(Core::System::GetInstance().GPU(), ::testing::ExitedWithCode(70),
                "gpu: the GPU asked for while the emulated GPU is not running");
}

TEST(SystemShim, EndGameFrameLogsTheFirstFiveAndEverySixtieth) {
    testing::internal::CaptureStderr();
    // Frames 1 to 5 and the multiples of 60 give seven lines for 120 frames. The expected text
    // begins at frame 1, so no frame may have been ended earlier in the process.
    for (int i = 0; i < 120; ++i) {
        Core::System::GetInstance().GetPerfStats().EndGameFrame();
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log,
              "[rt] gpu  frame 1\n[rt] gpu  frame 2\n[rt] gpu  frame 3\n[rt] gpu  frame 4\n[rt] gpu  frame 5\n"
              "[rt] gpu  frame 60\n[rt] gpu  frame 120\n");
}

} // namespace
