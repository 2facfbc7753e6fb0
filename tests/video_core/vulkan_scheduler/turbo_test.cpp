// Turbo mode on lavapipe: its compute shader checked by spirv-val and
// spirv-dis, the passes after construction and after a reported
// submission, an idle object's destruction, and a worker that fails.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/settings.h"
#include "host_shaders/vulkan_turbo_mode_comp_spv.h"
#include "renderer_fixture.h"
#include "video_core/renderer_vulkan/vk_turbo_mode.h"

namespace {

using namespace Vulkan;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using VkBench::WaitFor;
using Common::Log::Level;

// Checks the embedded shader with external tools and the TurboMode worker by watching its pass
// counter from outside. CommandOutput runs a shell command and returns what it prints, or an empty
// string if the pipe can't be opened. The worker tests wait with a time limit for a first pass or
// a failure, and where idleness matters they call SettledPasses until the counter stands still.
// The interposer counts the Vulkan calls made or replaces one with a failing function.
std::string CommandOutput(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe{popen(command.c_str(), "r"), pclose};
    std::string output;
    char buffer[4096];
    std::size_t n;
    while (pipe && (n = fread(buffer, 1, sizeof(buffer), pipe.get())) > 0) {
        output.append(buffer, n);
    }
    return output;
}

TEST(TurboShader, ValidSpirv13WithItsWorkgroupSize) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "zunt_turbo_mode_test.spv";
    {
        // The stream lives in its own block so that the file is written out and closed before the
        // tools read it.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(VULKAN_TURBO_MODE_COMP_SPV),
                   sizeof(VULKAN_TURBO_MODE_COMP_SPV));
    }
    EXPECT_EQ(sizeof(VULKAN_TURBO_MODE_COMP_SPV) / sizeof(u32), 506u);
    // Word 1 of a SPIR-V module is its version, with major and minor in the two middle bytes:
    // 0x00010300 is 1.3.
    EXPECT_EQ(VULKAN_TURBO_MODE_COMP_SPV[1], 0x00010300u) << "SPIR-V 1.3";
    // Error output is merged in and the exit status is printed last, so a result of exactly "rc=0"
    // means both success and no diagnostics.
    EXPECT_EQ(CommandOutput(std::string(SPIRV_VAL) + " --target-env vulkan1.1 " + path.string() +
                  " 2>&1; echo rc=$?"),
              "rc=0\n");
    const std::string text = CommandOutput(std::string(SPIRV_DIS) + " " + path.string());
    EXPECT_NE(text.find("OpExecutionMode %main LocalSize 16 8 1"), std::string::npos) << text;
    EXPECT_NE(text.find("BuiltIn WorkgroupSize"), std::string::npos);
    EXPECT_NE(text.find("OpAtomicIAdd"), std::string::npos);
    std::filesystem::remove(path);
}

// Passes complete while they keep coming within `quiet`; the count then.
u64 SettledPasses(const TurboMode& turbo, std::chrono::milliseconds quiet) {
    u64 passes = turbo.NumPasses();
    // Returns once two readings, one quiet period apart, are equal. Readings of 12, 15 and 15 take
    // two sleeps and give 15. There is no time limit, so it relies on the passes coming to an end.
    while (true) {
        std::this_thread::sleep_for(quiet);
        const u64 now = turbo.NumPasses();
        if (now == passes) {
            return now;
        }
        passes = now;
    }
}

using Turbo = VkBench::RendererTest;

TEST_F(Turbo, RunsAfterConstructionAndAfterSubmissionsThenIdles) {
    MakeDevice();
    // Calls made during device creation must not enter the counts compared with the passes below.
    interposer->ResetCounts();
    TurboMode turbo(instance, dld);
    ASSERT_TRUE(WaitFor([&] { return turbo.NumPasses() > 0; }, 10s));
    // Idle once 100 ms have passed without a submission: no pass starts
    // any more.
    const u64 settled = SettledPasses(turbo, 500ms);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(turbo.NumPasses(), settled);
    // Each pass records one dispatch and one fill, so both totals must equal the pass count
    // exactly.
    EXPECT_EQ(interposer->Count("vkCmdDispatch"), settled);
    EXPECT_EQ(interposer->Count("vkCmdFillBuffer"), settled);

    turbo.QueueSubmitted();
    ASSERT_TRUE(WaitFor([&] { return turbo.NumPasses() > settled; }, 10s));
    const u64 after_submission = SettledPasses(turbo, 500ms);
    EXPECT_GT(after_submission, settled);
    EXPECT_FALSE(turbo.HasFailed());

}

// AddressSanitizer clears the stacks of the driver's many threads when
// the device goes, which alone takes about a second.
#if defined(__SANITIZE_ADDRESS__)
constexpr auto kPromptDestruction = 5s;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in a nested #if because a compiler without __has_feature could not parse
// it in the outer condition.
constexpr auto kPromptDestruction = 5s;
#else
constexpr auto kPromptDestruction = 100ms;
#endif
#else
constexpr auto kPromptDestruction = 100ms;
#endif

TEST_F(Turbo, IdleObjectIsDestroyedPromptly) {
    // Without validation: its teardown is not what is timed here.
    MakeDevice(false);
    auto turbo = std::make_unique<TurboMode>(instance, dld);
    ASSERT_TRUE(WaitFor([&] { return turbo->NumPasses() > 0; }, 10s));
    (void)SettledPasses(*turbo, 500ms);
    // The passes have settled by now, so the time measured is that of destroying an idle object.
    const auto start = Clock::now();
    turbo.reset();
    const auto elapsed = Clock::now() - start;
    EXPECT_LT(elapsed, kPromptDestruction)
        << std::chrono::duration<double, std::milli>(elapsed).count() << " ms";
}

// Takes the place of vkCreateComputePipelines. It sets every output handle to null before it
// returns the error, as callers of a failed creation expect.
VKAPI_ATTR VkResult VKAPI_CALL RefusedPipelines(VkDevice, VkPipelineCache, uint32_t count,
                                                const VkComputePipelineCreateInfo*,
                                                const VkAllocationCallbacks*,
                                                VkPipeline* pipelines) {
    for (uint32_t i = 0; i < count; ++i) {
        pipelines[i] = VK_NULL_HANDLE;
    }
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

TEST_F(Turbo, WorkerErrorIsLoggedAndEndsOnlyTheWorker) {
    // Installed before the TurboMode exists, so the worker's pipeline creation already meets the
    // error.
    interposer->Override("vkCreateComputePipelines", &RefusedPipelines);
    MakeDevice();
    {
        TurboMode turbo(instance, dld);
        ASSERT_TRUE(WaitFor([&] { return turbo.HasFailed(); }, 10s));
        // A submission reported after the worker has ended must neither throw nor start a pass.
        turbo.QueueSubmitted();
        EXPECT_EQ(turbo.NumPasses(), 0u);
    }
    // Looked up after the object is destroyed, so a second line logged during its teardown would
    // show in the count.
    const auto lines = VkBench::LinesContaining("Turbo mode stopped: VK_ERROR_OUT_OF_DEVICE_MEMORY");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front().level, Level::Critical);
    // The critical line was expected, so it is removed from the capture.
    VkBench::ClearCapturedLines();
}

} // namespace
