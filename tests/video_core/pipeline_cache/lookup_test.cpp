// Lookups of the pipeline cache over the 3D engine's state: the fast path
// through transitions, waiting or skipping while a build runs, failed keys,
// the worker pools and the host profile.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/settings.h"
#include "pipeline_cache_fixture.h"
#include "stage_words.h"
#include "video_core/engines/draw_manager.h"
#include "video_core/engines/kepler_compute.h"

namespace PipelineCacheTests {
namespace LookupTest {

constexpr u32 kLines = 1;

// Threads of this process whose name starts with `prefix` (names are cut
// to 15 characters).
std::size_t ThreadsNamed(const std::string& name) {
    // Linux keeps 15 characters of a thread name in comm, so "VkPipelineBuilder" is looked for as
    // "VkPipelineBuild". The three pool names still differ after the cut ("Build", "Seria",
    // "Optim"). The match is on the whole cut name, not on a prefix of what comm holds.
    const std::string prefix = name.substr(0, 15);
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        // A thread may end between the listing and this open. The read then fails, the line stays
        // empty and the thread isn't counted.
        std::ifstream comm(entry.path() / "comm");
        std::string line;
        std::getline(comm, line);
        count += line == prefix ? 1 : 0;
    }
    return count;
}

TEST_F(PipelineCacheTest, AlternatingStatesLeaveTheSlowPathAfterOneSwitchEachWay) {
    MakeRenderer();
    MakeCache();
    BindTriangleState();
    Vulkan::GraphicsPipeline* const triangles = cache->CurrentGraphicsPipeline();
    ASSERT_NE(triangles, nullptr);
    // The topology is the one piece of state that changes, so a second pipeline here shows that it
    // is part of the key.
    Maxwell().regs.draw_topology = kLines;
    Vulkan::GraphicsPipeline* const lines = cache->CurrentGraphicsPipeline();
    ASSERT_NE(lines, nullptr);
    EXPECT_NE(lines, triangles);
    Maxwell().regs.draw_topology = kTriangles;
    EXPECT_EQ(cache->CurrentGraphicsPipeline(), triangles);
    // Creation of each, then the switch back.
    EXPECT_EQ(cache->NumSlowLookups(), 3u);
    // These 20 lookups must add nothing to the count of 3. Creating the lines pipeline already
    // taught the way from triangles to lines, and the switch back taught the other way, so both
    // directions are known before the loop.
    for (int round = 0; round < 10; ++round) {
        Maxwell().regs.draw_topology = kLines;
        EXPECT_EQ(cache->CurrentGraphicsPipeline(), lines);
        Maxwell().regs.draw_topology = kTriangles;
        EXPECT_EQ(cache->CurrentGraphicsPipeline(), triangles);
    }
    EXPECT_EQ(cache->NumSlowLookups(), 3u);
    EXPECT_EQ(cache->NumGraphicsPipelines(), 2u);
}

TEST_F(PipelineCacheTest, AsynchronousShadersSkipOnlyLargeDrawsWhileBuilding) {
    Settings::values.use_asynchronous_shaders.SetValue(true);
    MakeRenderer();
    MakeCache();
    BindTriangleState();
    // The gate must close before the first lookup, since that lookup is what starts the build.
    Spy().gate = true; // the build cannot finish
    auto& draws = *Maxwell().draw_manager;
    draws.DrawIndex(kTriangles, 0, 7, 0, 0, 1);
    draws.DrawArray(kTriangles, 0, 7, 0, 1);
    EXPECT_EQ(cache->CurrentGraphicsPipeline(), nullptr);
    // Six vertices instead of seven turn the null answer into the pipeline itself, still unbuilt.
    // The two counts sit on either side of the size at which a draw is skipped.
    draws.DrawArray(kTriangles, 0, 6, 0, 1);
    Vulkan::GraphicsPipeline* const pipeline = cache->CurrentGraphicsPipeline();
    ASSERT_NE(pipeline, nullptr);
    EXPECT_FALSE(pipeline->IsBuilt());
    // Opening the gate has to come before the wait: the builder is looping inside the spy, and
    // WaitForWorkers would never return.
    Spy().gate = false;
    cache->WaitForWorkers();
    EXPECT_TRUE(pipeline->IsBuilt());
    // The same seven-vertex draw that got null above now gets the pipeline, because its build has
    // finished.
    draws.DrawArray(kTriangles, 0, 7, 0, 1);
    EXPECT_EQ(cache->CurrentGraphicsPipeline(), pipeline);
}

TEST_F(PipelineCacheTest, WithoutAsynchronousShadersEveryDrawWaits) {
    MakeRenderer();
    MakeCache();
    BindTriangleState();
    Spy().gate = true;
    auto& draws = *Maxwell().draw_manager;
    draws.DrawIndex(kTriangles, 0, 100, 0, 0, 1);
    draws.DrawArray(kTriangles, 0, 100, 0, 1);
    // The gate is still closed here, so the lookup has to return the unfinished pipeline without
    // blocking. Any waiting for the build happens outside this call, and even a draw of 100
    // vertices isn't answered with null.
    EXPECT_NE(cache->CurrentGraphicsPipeline(), nullptr);
    Spy().gate = false;
}

TEST_F(PipelineCacheTest, AFailedKeyAnswersNullWithoutAnotherLine) {
    MakeRenderer();
    MakeCache();
    BindTriangleState();
    // This replaces the good fragment program before the first lookup, so the key never had a
    // working pipeline.
    WriteProgram(0x1000, BrokenFragmentProgram());
    EXPECT_EQ(cache->CurrentGraphicsPipeline(), nullptr);
    EXPECT_EQ(VkBench::CountAtLeast(Common::Log::Level::Error), 1u);
    // Taken after the first failure, the total covers captured lines of all levels. The two
    // repeated lookups must leave it unchanged, so a warning or debug line would fail the test
    // too.
    const std::size_t lines = VkBench::CapturedLines().size();
    EXPECT_EQ(cache->CurrentGraphicsPipeline(), nullptr);
    EXPECT_EQ(cache->CurrentGraphicsPipeline(), nullptr);
    EXPECT_EQ(VkBench::CapturedLines().size(), lines);
    // The failed key keeps its entry, which is how later lookups can answer null without
    // translating again.
    EXPECT_EQ(cache->NumGraphicsPipelines(), 1u);
    // Programs that fail to translate start no build.
    EXPECT_EQ(shader_notify.BuildsStarted(), 0u);
    // The error dumped the code of both stages.
    std::size_t dumps = 0;
    ASSERT_TRUE(std::filesystem::exists(data_dir / "dump"));
    // SetUp deletes and recreates the data directory, so files left by an earlier run can't add to
    // the count.
    for (const auto& entry : std::filesystem::directory_iterator(data_dir / "dump")) {
        dumps += entry.path().extension() == ".ash" ? 1 : 0;
    }
    EXPECT_EQ(dumps, 2u);
    VkBench::ClearCapturedLines();
}

TEST_F(PipelineCacheTest, WorkerPoolsByLibrarySupport) {
    // hardware_concurrency may return 0 when the number is unknown. The maximum keeps at least one
    // builder: 0, 1 and 2 all give 1, while 8 gives 7.
    const std::size_t builders = std::max(2U, std::thread::hardware_concurrency()) - 1;
    for (const bool libraries : {true, false}) {
        SCOPED_TRACE(libraries);
        MakeRenderer(libraries);
        MakeCache();
        // Each thread names itself once it runs.
        EXPECT_TRUE(VkBench::WaitFor(
            [&] {
                // The counts are polled because a new thread carries its creator's name until it
                // sets its own, so an immediate count could come out too low.
                return ThreadsNamed("VkPipelineBuilder") == builders &&
                       ThreadsNamed("VkPipelineSerialization") == 1u &&
                       ThreadsNamed("VkPipelineOptimize") == (libraries ? 1u : 0u);
            },
            std::chrono::seconds(10)));
        // Repeating the three counts one by one makes a failure show which pool is off and by how
        // much.
        EXPECT_EQ(ThreadsNamed("VkPipelineBuilder"), builders);
        EXPECT_EQ(ThreadsNamed("VkPipelineSerialization"), 1u);
        EXPECT_EQ(ThreadsNamed("VkPipelineOptimize"), libraries ? 1u : 0u);
        // The first round's threads must be gone before the second, which expects no optimizing
        // thread and would otherwise count the old ones.
        cache.reset();
        VkBench::ClearCapturedLines();
        TearDownRenderer();
    }
}

TEST_F(PipelineCacheTest, ComputeLookupsFollowTheLaunch) {
    using Compute = Tegra::Engines::KeplerCompute;
    MakeRenderer(false);
    MakeCache();
    Compute& compute = *channel->payload->kepler_compute;
    WriteProgram(0x3000, Program({}, pipeline_programs::Instructions({pipeline_programs::Exit()})));
    // Sends one register write to the compute engine, as the guest's command stream would.
    const auto call = [&](u32 method, u32 argument) {
        compute.CallMethod(world->system, method, argument, true);
    };
    call(Compute::PROGRAM_REGION, static_cast<u32>(kRegion >> 32));
    call(Compute::PROGRAM_REGION + 1, static_cast<u32>(kRegion));
    // The address is handed over shifted right by 8 bits, so the descriptor must start on a
    // 256-byte boundary or its low bits would be lost.
    constexpr u64 kLaunch = kGpuBase + 0x40000;
    // Writes a fresh 256-byte launch descriptor over the previous one, then points the engine at
    // it and launches. Word 8 is the program's offset from the region, and the width goes in the
    // upper half of word 18: 32 becomes 0x00200000.
    const auto launch = [&](u32 width) {
        std::array<u32, 64> words{};
        words[8] = 0x3000;
        words[18] = width << 16;
        words[19] = 1 | 1 << 16;
        world->gmmu->WriteBlockUnsafe(kLaunch, words.data(), sizeof(words));
        call(Compute::LAUNCH_DESC_ADDRESS, static_cast<u32>(kLaunch >> 8));
        call(Compute::LAUNCH, 0);
    };
    launch(32);
    Vulkan::ComputePipeline* const first = cache->CurrentComputePipeline();
    ASSERT_NE(first, nullptr);
    // With no launch in between, the same pipeline must come back.
    EXPECT_EQ(cache->CurrentComputePipeline(), first);
    // Program and descriptor address stay the same and just the width differs, so the second
    // pipeline shows that the width belongs to the compute key.
    launch(64);
    Vulkan::ComputePipeline* const wider = cache->CurrentComputePipeline();
    ASSERT_NE(wider, nullptr);
    EXPECT_NE(wider, first);
    EXPECT_EQ(cache->NumComputePipelines(), 2u);
    cache->WaitForWorkers();
    EXPECT_TRUE(first->IsBuilt());
    EXPECT_TRUE(wider->IsBuilt());
}

// Values of "name = value" lines of vulkaninfo's report of the device.
std::map<std::string, std::string> VulkanInfo() {
    std::map<std::string, std::string> values;
    // The command runs through a shell, so a missing vulkaninfo still gives a valid pipe with no
    // output. The result is then an empty map, as when popen itself fails.
    FILE* const pipe = ::popen("vulkaninfo 2>/dev/null", "r");
    if (pipe == nullptr) {
        return values;
    }
    // The value ends at the first blank: "apiVersion = 1.3.255 (4206847)" yields "apiVersion" and
    // "1.3.255".
    const std::regex line_format(R"(^\s*(\w+)\s*=\s*(\S+))");
    char buffer[512];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        std::cmatch match;
        if (std::regex_search(buffer, match, line_format)) {
            // The first value of a name wins, so when several devices are listed, later ones don't
            // overwrite the first.
            values.try_emplace(match[1].str(), match[2].str());
        }
    }
    ::pclose(pipe);
    return values;
}

bool True(const std::string& value) {
    return value == "true";
}

TEST_F(PipelineCacheTest, ProfileAsVulkaninfoReportsTheDevice) {
    MakeRenderer();
    MakeCache();
    // Reading a missing name with at() throws, so the check for apiVersion comes first and ends
    // the test with a clear message when the report is empty.
    const auto info = VulkanInfo();
    ASSERT_TRUE(info.contains("apiVersion")) << "vulkaninfo is not installed";
    const Shader::Profile& profile = cache->Profile();
    // 1.3 or later emits SPIR-V 1.6.
    EXPECT_TRUE(info.at("apiVersion").starts_with("1.3"));
    // SPIR-V packs its version as major << 16 | minor << 8, so 1.6 is 0x10600.
    EXPECT_EQ(profile.spirv_version, 0x10600u);
    EXPECT_EQ(profile.has_int64, True(info.at("shaderInt64")));
    EXPECT_EQ(profile.has_int16, True(info.at("shaderInt16")));
    EXPECT_EQ(profile.has_multi_viewport, True(info.at("multiViewport")));
    EXPECT_EQ(profile.has_typeless_image_loads,
              True(info.at("shaderStorageImageReadWithoutFormat")));
    // Base 0 lets the prefix decide, so "0x10" and "16" both read as 16.
    EXPECT_EQ(profile.ssbo_offset_alignment,
              std::stoull(info.at("minStorageBufferOffsetAlignment"), nullptr, 0));
    EXPECT_EQ(profile.max_clip_distances, std::stoul(info.at("maxClipDistances")));
    EXPECT_TRUE(profile.unified_bindings);
    EXPECT_TRUE(profile.has_descriptor_aliasing);
    EXPECT_FALSE(profile.driver_unidentified);
    EXPECT_EQ(cache->HostInfo().min_ssbo_alignment, profile.ssbo_offset_alignment);
    EXPECT_EQ(cache->HostInfo().support_float64, True(info.at("shaderFloat64")));
}

} // namespace LookupTest
} // namespace PipelineCacheTests
