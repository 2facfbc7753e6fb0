// The shader cache and its environments over engines driven by command
// lists: program slots refreshed from the 3D engine's registers, the
// compute engine's launch, and the state queries the compiler makes
// (constant buffers, texture descriptors) with their guards.
#include <atomic>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "shader_stages_fixture.h"

namespace ShaderStagesTest {

using namespace ShaderStagesFixture;

TEST(ShaderStages, RefreshReadsTheSlotsOnceTheFlagIsSet) {
    StageWorld w;
    w.WriteGraphicsProgram(0x0, 4, 0x1000);
    w.WriteGraphicsProgram(0x1000, 6, 0x2000);
    w.SetProgram(1, false, 0x0); // slot 1 is on whatever its enable bit says
    w.SetProgram(5, true, 0x1000);
    w.SetProgram(2, false, 0x1000);
    Hashes hashes = kUntouched;
    ASSERT_TRUE(w.cache.RefreshStages(hashes));
    EXPECT_EQ(hashes[0], 0u);
    EXPECT_NE(hashes[1], 0u);
    EXPECT_EQ(hashes[2], 0u);
    EXPECT_NE(hashes[5], 0u);
    EXPECT_NE(hashes[1], hashes[5]);
    EXPECT_EQ(w.cache.NumPrograms(), 2u);
    const auto info = w.cache.TryGet(CommandFixture::kDeviceBase + (kRegion - CommandFixture::kGpuBase));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->code_hash, hashes[1]);
    EXPECT_EQ(info->code_size, 15u * 8); // up to the self-branch, plus one word

    // Flag clear: the last result, the hashes as passed.
    Hashes again = kUntouched;
    EXPECT_TRUE(w.cache.RefreshStages(again));
    EXPECT_EQ(again, kUntouched);

    // Slot 5 enabled with the rasterizer off hashes 0.
    w.Store(Words{}.Inc(0, Regs::RasterizerEnable, {0}).Inc(0, Regs::Program + 16 * 5, {1 | 5 << 4}));
    ASSERT_TRUE(w.cache.RefreshStages(again));
    EXPECT_EQ(again[5], 0u);
    EXPECT_EQ(again[1], hashes[1]);

    VideoCommon::ShaderCache::GraphicsEnvironments envs;
    w.Store(Words{}.Inc(0, Regs::ViewportScaleOffsetEnable, {3}));
    w.cache.GetGraphicsEnvironments(envs, hashes);
    ASSERT_NE(envs.environment_list[0], nullptr);
    ASSERT_NE(envs.environment_list[1], nullptr);
    EXPECT_EQ(envs.environment_list[2], nullptr);
    EXPECT_EQ(envs.environment_list[0], &envs.environments[1]);
    EXPECT_EQ(envs.environment_list[1], &envs.environments[5]);
    EXPECT_EQ(envs.environment_list[0]->ShaderStage(), Shader::Stage::VertexB);
    EXPECT_EQ(envs.environment_list[1]->ShaderStage(), Shader::Stage::Fragment);
    // The window is the program's size from the refresh (one word past the
    // self-branch) and one word more.
    EXPECT_EQ(envs.environments[5].CachedSizeBytes(), 18u * 8);
    EXPECT_EQ(envs.environments[5].LocalMemorySize(), 0x140u);
    EXPECT_EQ(envs.environments[5].ReadInstruction(0x1000 + 80), 0x2000u);
    EXPECT_TRUE(envs.environments[5].CanBeSerialized());
    EXPECT_EQ(envs.environments[5].ReadViewportTransformState(), 3u);
}

// The unmapped guard: the last mapped page is read, the first unmapped
// byte stops the refresh before slots 4 and 5.
TEST(ShaderStages, UnmappedSlotStopsTheRefresh) {
    StageWorld w;
    const u32 last_page = static_cast<u32>(kMappedEnd - CommandFixture::kPage - kRegion);
    w.WriteGraphicsProgram(0x0, 2, 0x10);
    w.WriteGraphicsProgram(last_page, 2, 0x20);
    w.SetProgram(3, true, last_page);
    w.SetProgram(4, true, 0x0);
    Hashes hashes = kUntouched;
    ASSERT_TRUE(w.cache.RefreshStages(hashes));
    EXPECT_NE(hashes[3], 0u);
    const Hashes before = hashes;
    LogCapture::Take();

    const u32 unmapped = static_cast<u32>(kMappedEnd - kRegion);
    w.SetProgram(3, true, unmapped);
    hashes = kUntouched;
    EXPECT_FALSE(w.cache.RefreshStages(hashes));
    EXPECT_EQ(hashes[1], before[1]);
    EXPECT_EQ(hashes[4], 0x77u);
    EXPECT_EQ(hashes[5], 0x77u);
    const auto lines = LogCapture::TakeWithClass();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], fmt::format("HW.GPU Error: Invalid GPU address for shader 0x{:016x}", kMappedEnd));
    EXPECT_TRUE(std::regex_search(lines[0], std::regex{"shader 0x[0-9a-f]{16}$"}));
    // No new flag: false again, and slot 4's program is still the earlier one.
    EXPECT_FALSE(w.cache.RefreshStages(hashes));
    w.SetProgram(3, false, 0);
    ASSERT_TRUE(w.cache.RefreshStages(hashes));
    EXPECT_EQ(hashes[4], before[4]);
}

// Constant-buffer words of a stage: the last slot and the last word are
// read, the slot and offset past them give 0 without touching anything.
TEST(ShaderStages, GraphicsConstBufferGuards) {
    StageWorld w;
    w.WriteGraphicsProgram(0x0, 2, 0x10);
    const std::array<u32, 4> data{11, 22, 33, 44};
    w.world.gmmu->WriteBlockUnsafe(kConstBuffer, data.data(), sizeof(data));
    w.BindConstBuffer(4, 17, 16); // pixel stage, last slot
    LogCapture::Take();
    VideoCommon::GraphicsEnvironment env{w.world.M(), *w.world.gmmu, 5, kRegion, 0};
    EXPECT_EQ(env.ReadCbufValue(17, 12), 44u);
    EXPECT_EQ(env.ReadCbufValue(17, 16), 0u);
    EXPECT_EQ(env.ReadCbufValue(18, 0), 0u);
    EXPECT_EQ(LogCapture::Take(),
              (Strings{"Error: Constant buffer index 18 out of range (the 3D engine binds 18)"}));
    // The first value is kept, the fresh one returned.
    const u32 changed = 99;
    w.world.gmmu->WriteBlockUnsafe(kConstBuffer + 12, &changed, sizeof(changed));
    EXPECT_EQ(env.ReadCbufValue(17, 12), 99u);
    VideoCommon::GraphicsEnvironment vertex{w.world.M(), *w.world.gmmu, 1, kRegion, 0};
    EXPECT_EQ(vertex.ReadCbufValue(17, 0), 0u); // another stage's slot is unbound
    EXPECT_EQ(LogCapture::SoftAssertCount(), 1); // "cbuf.enabled"
}

// Descriptors through the texture header pool registers: the last index
// within the limit is silent, the one past it is reported.
TEST(ShaderStages, TextureDescriptorsFromThePool) {
    StageWorld w;
    w.WriteGraphicsProgram(0x0, 2, 0x10);
    const auto descriptor = [](u32 type, bool normalized) {
        std::array<u32, 8> words{};
        words[0] = 0x8;  // a non-zero format word
        words[4] = type << 23;
        words[5] = normalized ? 1U << 31 : 0;
        return words;
    };
    const std::array<std::array<u32, 8>, 3> pool{descriptor(5, true), descriptor(1, false), descriptor(9, true)};
    w.world.gmmu->WriteBlockUnsafe(kTexturePool, pool.data(), sizeof(pool));
    w.Store(Words{}.Inc(0, Regs::TexturePool, {High(kTexturePool), Low(kTexturePool), 2}));
    LogCapture::Take();
    VideoCommon::GraphicsEnvironment env{w.world.M(), *w.world.gmmu, 5, kRegion, 0};
    EXPECT_EQ(env.ReadTextureType(0), Shader::TextureType::Tex2DArray);
    EXPECT_EQ(env.ReadTextureType(1 | 7U << 20), Shader::TextureType::Tex2DRect); // sampler bits ignored
    EXPECT_EQ(LogCapture::SoftAssertCount(), 0);
    EXPECT_EQ(env.ReadTextureType(2), Shader::TextureType::Tex2D);
    EXPECT_EQ(LogCapture::Take(), (Strings{"Error: Invalid texture_type=9. Falling back to texture_type=2"}));
    EXPECT_EQ(env.ReadTextureType(3), Shader::TextureType::Tex1D); // past the limit: reported, zeros read
    EXPECT_EQ(LogCapture::SoftAssertCount(), 1);
    LogCapture::Take();
    // With header-index binding the whole handle is the index.
    w.Store(Words{}.Inc(0, Regs::SamplerBinding, {1}));
    VideoCommon::GraphicsEnvironment linked{w.world.M(), *w.world.gmmu, 5, kRegion, 0};
    EXPECT_EQ(linked.ReadTextureType(1 | 7U << 20), Shader::TextureType::Tex1D);
    EXPECT_EQ(LogCapture::SoftAssertCount(), 1);
}

// A guest thread invalidating the programs' code while the GPU thread
// refreshes the slots and builds their environments: every info in use
// stays alive (ASan), and the last refresh sees the programs again.
TEST(ShaderStages, InvalidationAgainstRefreshOnAnotherThread) {
    StageWorld w;
    w.WriteGraphicsProgram(0x0, 4, 0x1000);
    w.WriteGraphicsProgram(0x1000, 6, 0x2000);
    w.SetProgram(5, true, 0x1000);
    const u64 device = CommandFixture::kDeviceBase + (kRegion - CommandFixture::kGpuBase);
    std::atomic<bool> done{false};
    std::thread guest{[&] {
        while (!done.load()) {
            w.cache.InvalidateRegion(device, 0x2000);
        }
    }};
    for (int i = 0; i < 200; ++i) {
        w.world.channel->maxwell_3d_dirty.flags.set(VideoCommon::Dirty::Shaders);
        Hashes hashes{};
        ASSERT_TRUE(w.cache.RefreshStages(hashes));
        VideoCommon::ShaderCache::GraphicsEnvironments envs;
        w.cache.GetGraphicsEnvironments(envs, hashes);
        ASSERT_NE(envs.environment_list[1], nullptr);
        EXPECT_EQ(envs.environments[5].ReadInstruction(0x1000 + 80), 0x2000u);
    }
    done = true;
    guest.join();
    w.cache.InvalidateRegion(device, 0x2000);
    EXPECT_EQ(w.cache.NumPrograms(), 0u);
}

struct Launch {
    std::array<u32, 64> words{};
};

// Writes a launch description and launches it.
void RunLaunch(StageWorld& w, const Launch& launch) {
    w.world.gmmu->WriteBlockUnsafe(kDescriptor, launch.words.data(), sizeof(launch.words));
    w.Store(Words{}.Inc(1, Compute::LAUNCH_DESC_ADDRESS, {static_cast<u32>(kDescriptor >> 8)}).Inc(1, Compute::LAUNCH, {0}));
}

TEST(ShaderStages, ComputeShaderOfTheLaunch) {
    StageWorld w;
    // An exit before the self-branch: it ends the program unless the
    // bindless slot is 2.
    const std::array<u64, 4> code{0x1111, kExit, 0x2222, kSelfBranch};
    w.world.gmmu->WriteBlockUnsafe(kRegion + 0x3000, code.data(), sizeof(code));
    w.world.gmmu->WriteBlockUnsafe(kRegion + 0x4000, code.data(), sizeof(code));
    w.Store(Words{}.Inc(1, Compute::PROGRAM_REGION, {High(kRegion), Low(kRegion)}));
    Launch launch;
    launch.words[8] = 0x3000;
    launch.words[17] = 0x400;
    launch.words[18] = 64 << 16;
    launch.words[19] = 2 | 3 << 16;
    launch.words[20] = 0x80; // constant buffer 7 only
    launch.words[29 + 14] = Low(kConstBuffer);
    launch.words[30 + 14] = High(kConstBuffer) | 8 << 15;
    launch.words[45] = 0x30;
    launch.words[47] = 0x10;
    RunLaunch(w, launch);
    const auto info = w.cache.ComputeShader();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->code_size, 2u * 8 + 8);
    EXPECT_EQ(w.cache.ComputeShader(), info);

    w.Store(Words{}.Inc(1, Compute::TEX_CB_INDEX, {2}));
    launch.words[8] = 0x4000;
    RunLaunch(w, launch);
    const auto proprietary = w.cache.ComputeShader();
    ASSERT_NE(proprietary, nullptr);
    EXPECT_EQ(proprietary->code_size, 3u * 8 + 8);

    VideoCommon::ComputeEnvironment env{w.world.Compute(), *w.world.gmmu, kRegion, 0x4000};
    EXPECT_EQ(env.ShaderStage(), Shader::Stage::Compute);
    EXPECT_EQ(env.WorkgroupSize(), (std::array<u32, 3>{64, 2, 3}));
    EXPECT_EQ(env.SharedMemorySize(), 0x400u);
    EXPECT_EQ(env.LocalMemorySize(), 0x40u);
    EXPECT_EQ(env.TextureBoundBuffer(), 2u);
    EXPECT_EQ(env.ReadViewportTransformState(), 1u);
    EXPECT_FALSE(env.GetReplaceConstBuffer(0, 0x640).has_value());
    const std::array<u32, 2> data{5, 6};
    w.world.gmmu->WriteBlockUnsafe(kConstBuffer, data.data(), sizeof(data));
    LogCapture::Take();
    EXPECT_EQ(env.ReadCbufValue(7, 4), 6u);
    EXPECT_EQ(env.ReadCbufValue(7, 8), 0u);
    EXPECT_EQ(LogCapture::SoftAssertCount(), 0);
    EXPECT_EQ(env.ReadCbufValue(8, 0), 0u);
    EXPECT_EQ(LogCapture::Take(),
              (Strings{"Error: Constant buffer index 8 out of range (a compute launch describes 8)"}));

    // The code base moved past the mapping: reported, nothing registered.
    w.Store(Words{}.Inc(1, Compute::PROGRAM_REGION, {High(kMappedEnd), Low(kMappedEnd) - 0x4000}));
    const std::size_t programs = w.cache.NumPrograms();
    EXPECT_EQ(w.cache.ComputeShader(), nullptr);
    EXPECT_EQ(LogCapture::Take(),
              (Strings{fmt::format("Error: Invalid GPU address for shader 0x{:016x}", kMappedEnd)}));
    EXPECT_EQ(w.cache.NumPrograms(), programs);
}

} // namespace ShaderStagesTest
