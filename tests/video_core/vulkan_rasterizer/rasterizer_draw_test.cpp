// Draws and dispatches issued by the real 3D and compute engines through
// the rasterizer: the recorded commands' arguments, the GPU log lines, the
// caches' calls and what happens without a pipeline.
#include <chrono>

#include <gtest/gtest.h>

#include "data_home.h"
#include "rasterizer_fixture.h"
#include "video_core/gpu_logging/gpu_logging.h"

namespace VkBench {
namespace RasterizerDrawTests {

using namespace RasterizerFixture;

// Topology numbers as the engine's DrawArray and MakeDrawParams take them. The two quad kinds are
// turned into indexed triangles, while triangles pass through unchanged.
constexpr u32 QUADS = 7;
constexpr u32 QUAD_STRIP = 8;
constexpr u32 TRIANGLES = 4;

// One row of the table below. The count serves as both the vertex count and the index count of the
// call, so a row means the same for plain and indexed draws.
struct ParamsCase {
    u32 topology;
    bool indexed;
    u32 count;
    u32 expected_count;
    bool expected_indexed;
};

// Each whole quad becomes two triangles, that is six indices, and leftover vertices are dropped.
// Quads: 8 vertices give 2 * 6 = 12, and 7 give one quad, so 6. A strip of n vertices holds (n -
// 2) / 2 quads: 4 and 5 give 6, 6 give 12. The strips of 3, 1 and 0 must come out as 0, since an
// unsigned n - 2 would wrap for the last two.
TEST(DrawParams, QuadsAndQuadStripsBecomeIndexedTriangles) {
    const std::vector<ParamsCase> cases{
        {QUADS, false, 8, 12, true},       {QUADS, false, 7, 6, true},
        {QUAD_STRIP, false, 4, 6, true},   {QUAD_STRIP, false, 5, 6, true},
        {QUAD_STRIP, false, 3, 0, true},   {QUAD_STRIP, false, 1, 0, true},
        {QUAD_STRIP, false, 0, 0, true},   {QUAD_STRIP, true, 6, 12, true},
        {TRIANGLES, false, 9, 9, false},   {TRIANGLES, true, 9, 9, true},
    };
    for (const ParamsCase& c : cases) {
        // The base vertex 40, the first vertex 100 and the first index 20 all differ, so a result
        // taken from the wrong argument shows up.
        const Vulkan::DrawParams params = Vulkan::MakeDrawParams(
            c.topology, c.indexed, 1, 0, 40, 100, c.count, 20, c.count);
        SCOPED_TRACE(testing::Message() << "topology " << c.topology << " count " << c.count);
        EXPECT_EQ(params.num_vertices, c.expected_count);
        EXPECT_EQ(params.is_indexed, c.expected_indexed);
        const bool generated = c.topology == QUADS || c.topology == QUAD_STRIP;
        // Both quad kinds expect a base vertex of 0, even the strip that was indexed already. The
        // first index does not follow that rule: the indexed strip keeps its 20.
        EXPECT_EQ(params.base_vertex, generated ? 0u : (c.indexed ? 40u : 100u));
        EXPECT_EQ(params.first_index, c.indexed ? 20u : 0u);
    }
}

// One call of IndirectRecordsHeld: a buffer, where the records start and how they are spaced, how
// many draws are wanted, and the number that may be issued. With strided set, the stride has to be
// valid even for a single draw.
struct RecordsCase {
    const char* what;
    u64 buffer_size;
    u64 offset;
    u32 record_size;
    u64 stride;
    u64 wanted;
    u32 device_max;
    bool strided;
    u32 expected;
};

// The result is the largest draw count whose records all lie inside the buffer, capped by the
// device. The last record needs only its own size, not a full stride. An unusable offset or stride
// gives 0, which callers can treat as nothing to draw.
TEST(IndirectRecordsHeld, TheBufferAndTheDeviceBoundTheDrawCount) {
    // Five records of 20 bytes from offset 16 end at 16 + 5 * 20 = 116, so 115 bytes hold four.
    // The offset past the end is 2^64 - 4: it is 4-aligned, and adding the 16-byte record wraps to
    // 12, which a naive comparison with 64 would accept. In the last row stride times count would
    // be 2^80, beyond 64 bits, yet the first record still fits.
    const std::vector<RecordsCase> cases{
        {"five fit exactly", 116, 16, 20, 20, 5, ~0u, false, 5},
        {"one byte short of the fifth", 115, 16, 20, 20, 5, ~0u, false, 4},
        {"the first just fits", 36, 16, 20, 0, 1, ~0u, false, 1},
        {"the first one byte short", 35, 16, 20, 0, 1, ~0u, false, 0},
        {"the null buffer", 0, 0, 16, 16, 1, ~0u, false, 0},
        {"an offset past the end", 64, ~u64{0} - 3, 16, 16, 1, ~0u, false, 0},
        {"an unaligned offset", 1024, 18, 16, 16, 1, ~0u, false, 0},
        {"the device's limit", 1 << 20, 0, 16, 16, 100, 7, false, 7},
        {"no draws wanted", 1024, 0, 16, 16, 0, ~0u, false, 0},
        {"two draws, stride below the record", 1024, 0, 20, 16, 2, ~0u, false, 0},
        {"two draws, stride not 4-aligned", 1024, 0, 16, 18, 2, ~0u, false, 0},
        {"a counted draw with a zero stride", 1024, 0, 20, 0, 1, ~0u, true, 0},
        {"a huge count, a huge stride", 1 << 20, 0, 16, u64{1} << 40, u64{1} << 40, ~0u, false,
         1},
    };
    for (const RecordsCase& c : cases) {
        EXPECT_EQ(Vulkan::RasterizerDetail::IndirectRecordsHeld(c.buffer_size, c.offset,
                                                                 c.record_size, c.stride,
                                                                 c.wanted, c.device_max,
                                                                 c.strided),
                  c.expected)
            << c.what;
    }
}

// Fixture for the tests that draw or dispatch. A test makes the rasterizer, hands one of the fake
// pipelines to the pipeline cache (or leaves the cache without one), issues work, finishes the
// scheduler and compares the recorded commands with the calls the caches logged. Tests that also
// check the GPU log call StartGpuLog before drawing, and TearDown then undoes it.
class RasterizerDrawTest : public RasterizerTest {
protected:
    void TearDown() override {
        // The logger is a process-wide singleton, so it is shut down and its level set back to Off
        // here, or later tests would go on logging. The scoped data home is a member and outlives
        // this function, so it is still in place during the shutdown.
        if (logging) {
            GPU::Logging::GPULogger::GetInstance().Shutdown();
            Settings::values.gpu_log_level.SetValue(Settings::GpuLogLevel::Off);
        }
        RasterizerTest::TearDown();
    }
    void StartGpuLog() {
        // Taken before the logger starts, so entries made by this test have a timestamp no smaller
        // than this one. LoggedCalls relies on both being microseconds of the same clock.
        start = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count();
        logging.emplace();
        Settings::values.gpu_log_level.SetValue(Settings::GpuLogLevel::Verbose);
        GPU::Logging::GPULogger::GetInstance().Initialize(GPU::Logging::LogLevel::Verbose,
                                                          GPU::Logging::DriverType::Unknown);
    }
    // Returns name and parameters of the calls logged since StartGpuLog. The prefix "vkCmdDraw"
    // also matches longer names such as vkCmdDrawIndexed, so comparing the whole list also shows
    // that no second draw was logged under another name.
    std::vector<std::pair<std::string, std::string>> LoggedCalls(const std::string& prefix) {
        std::vector<std::pair<std::string, std::string>> calls;
        for (const auto& entry :
             GPU::Logging::GPULogger::GetInstance().GetCurrentSnapshot().recent_calls) {
            if (entry.timestamp >= start && entry.call_name.starts_with(prefix)) {
                calls.emplace_back(entry.call_name, entry.params);
            }
        }
        return calls;
    }
    // The one warning logged since the last call, or none.
    static void ExpectLogged(const char* warning) {
        if (warning != nullptr) {
            // Exactly one captured line must contain the text: a warning given twice fails as well
            // as a missing one.
            EXPECT_EQ(VkBench::LinesContaining(warning).size(), 1u) << warning;
        } else {
            VkBench::ExpectNoWarnings();
        }
        // Emptied after each check, so in a loop over cases one case's warning is not counted for
        // the next.
        VkBench::ClearCapturedLines();
    }
    // Counts the GPU's sync requests that ran: TickWork runs them.
    u64 SyncRequestsRun() { return world->gpu->CurrentSyncRequestFence(); }

    // Filled only by StartGpuLog. TearDown uses its presence as the sign that the logger has to be
    // shut down.
    std::optional<ScopedDataHome> logging;
    s64 start = 0;
    FakeGraphicsPipeline pipeline;
    FakeComputePipeline compute_pipeline;
};

// The 8 vertices are two quads, so 12 indices. The first vertex of 100 does not reach the command:
// index, vertex offset and instance all start at 0. The log line carries the converted numbers
// too, though under the name of the unindexed draw.
TEST_F(RasterizerDrawTest, QuadsFromVertex100DrawTwelveIndicesFromZero) {
    Make();
    StartGpuLog();
    Owned().pipeline_cache.graphics = &pipeline;
    Engine().draw_manager->DrawArray(QUADS, 100, 8, 0, 1);
    // Commands run on the scheduler's worker, so what was recorded is complete only after Finish.
    scheduler->Finish();
    const std::vector<std::string> expected{"vkCmdDrawIndexed(12, 1, 0, 0, 0)"};
    EXPECT_EQ(TakeRecorded().commands, expected);
    const std::vector<std::pair<std::string, std::string>> logged{
        {"vkCmdDraw", "vertices=12, instances=1, firstVertex=0, firstInstance=0"}};
    EXPECT_EQ(LoggedCalls("vkCmdDraw"), logged) << "named after the engine's draw";

    const std::vector<std::string> calls = TakeCalls();
    // Both cache mutexes are held before the pipeline is configured, the buffer cache's first. The
    // argument is false for a direct draw and true for an indirect one.
    const std::vector<std::string> prefix{"buffer.lock", "texture.lock", "ConfigureGraphics(false)"};
    ASSERT_GE(calls.size(), prefix.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3), prefix);
    EXPECT_NE(std::ranges::find(calls, "query.NotifySegment(true)"), calls.end());
    EXPECT_NE(std::ranges::find(calls, "query.CounterEnable(21, false)"), calls.end());
}

// The strips too short for a quad still record a draw, with an index count of 0, instead of being
// dropped.
TEST_F(RasterizerDrawTest, QuadStripsOfFourFiveThreeAndOne) {
    Make();
    Owned().pipeline_cache.graphics = &pipeline;
    for (const u32 count : {4u, 5u, 3u, 1u}) {
        Engine().draw_manager->DrawArray(QUAD_STRIP, 0, count, 0, 1);
    }
    scheduler->Finish();
    const std::vector<std::string> expected{
        "vkCmdDrawIndexed(6, 1, 0, 0, 0)", "vkCmdDrawIndexed(6, 1, 0, 0, 0)",
        "vkCmdDrawIndexed(0, 1, 0, 0, 0)", "vkCmdDrawIndexed(0, 1, 0, 0, 0)"};
    EXPECT_EQ(TakeRecorded().commands, expected);
}

TEST_F(RasterizerDrawTest, PlainDrawKeepsItsArguments) {
    Make();
    StartGpuLog();
    Owned().pipeline_cache.graphics = &pipeline;
    // Four different values make a swap visible: first vertex 3, 9 vertices, base instance 2 and 4
    // instances become vkCmdDraw's order of vertices, instances, first vertex, first instance.
    Engine().draw_manager->DrawArray(TRIANGLES, 3, 9, 2, 4);
    scheduler->Finish();
    const std::vector<std::string> expected{"vkCmdDraw(9, 4, 3, 2)"};
    EXPECT_EQ(TakeRecorded().commands, expected);
    const std::vector<std::pair<std::string, std::string>> logged{
        {"vkCmdDraw", "vertices=9, instances=4, firstVertex=3, firstInstance=2"}};
    EXPECT_EQ(LoggedCalls("vkCmdDraw"), logged);
}

TEST_F(RasterizerDrawTest, WithoutAPipelineNothingIsRecordedOrLockedAndWorkStillRuns) {
    Make();
    const u64 before = SyncRequestsRun();
    // A sync request queued for the GPU thread: only TickWork runs it.
    const u64 fence = world->gpu->RequestFlush(0x1000, 0x10);
    Engine().draw_manager->DrawArray(TRIANGLES, 0, 3, 0, 1);
    const std::vector<std::string> calls = TakeCalls();
    // The message is evaluated only when the expectation fails, that is when the list has an
    // element, so front() is not reached on an empty list.
    EXPECT_TRUE(calls.empty()) << "no cache touched, no mutex taken: " << calls.front();
    scheduler->Finish();
    EXPECT_TRUE(TakeRecorded().commands.empty());
    // The counter reaching the returned fence shows that this very request ran, and the next check
    // that it moved during the test.
    EXPECT_GE(SyncRequestsRun(), fence);
    EXPECT_GT(SyncRequestsRun(), before);
}

TEST_F(RasterizerDrawTest, AFailedConfigurationRecordsNothingAndUnlocks) {
    Make();
    pipeline.configures = false;
    Owned().pipeline_cache.graphics = &pipeline;
    Engine().draw_manager->DrawArray(TRIANGLES, 0, 3, 0, 1);
    // Taken before Finish, because the submission makes query cache calls of its own that would
    // spoil the count of five.
    const std::vector<std::string> calls = TakeCalls();
    scheduler->Finish();
    EXPECT_TRUE(TakeRecorded().commands.empty());
    // Two locks, the configuration in the middle and two unlocks: a failed configuration must
    // leave neither mutex held and notify no other cache.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[2], "ConfigureGraphics(false)");
    EXPECT_EQ(Owned().held.held, 0);
}

TEST_F(RasterizerDrawTest, IndirectDrawClearsTheIndirectPointerOnEveryPath) {
    Make();
    auto& params = Engine().draw_manager->GetIndirectParams();
    params = {.byte_count = false, .indexed = true, .has_count = true, .max_draws = 5,
              .stride = 20};
    rasterizer->DrawIndirect();
    std::vector<std::string> calls = TakeCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[1], "buffer.SetDrawIndirect(params)");
    // The clearing is the last call but one, also when the draw ends early for lack of a pipeline.
    // An early return added to DrawIndirect has to keep this.
    EXPECT_EQ(calls[calls.size() - 2], "buffer.SetDrawIndirect(none)") << "without a pipeline";

    Owned().pipeline_cache.graphics = &pipeline;
    rasterizer->DrawIndirect();
    calls = TakeCalls();
    scheduler->Finish();
    EXPECT_EQ(calls[calls.size() - 2], "buffer.SetDrawIndirect(none)");
    EXPECT_NE(std::ranges::find(calls, "ConfigureGraphics(true)"), calls.end());
    const std::vector<std::string> expected{
        "vkCmdDrawIndexedIndirectCount(0x200, 16, 0x300, 4, 5, 20)"};
    EXPECT_EQ(TakeRecorded().commands, expected);
}

// Indirect draws whose buffers the cache gave do not hold what the command
// reads are skipped; draw counts are cut to what the buffer holds.
TEST_F(RasterizerDrawTest, IndirectDrawsAreBoundedByTheirBuffers) {
    struct Case {
        const char* what;
        bool indexed;
        bool has_count;
        u64 indirect_size;
        u64 count_size;
        std::vector<std::string> expected;
        const char* logged; // the warning, if any
    };
    // Commands start at offset 16 and the count at offset 4. Indexed records take 20 bytes, so
    // five end at 116 and 115 bytes hold four. Unindexed ones take 16, so the first ends at 32 and
    // 31 bytes hold none. The count needs 4 + 4 = 8 bytes; with 7 the whole draw is skipped, not
    // shortened.
    const std::vector<Case> cases{
        {"counted, five fit", true, true, 116, 8,
         {"vkCmdDrawIndexedIndirectCount(0x200, 16, 0x300, 4, 5, 20)"}, nullptr},
        {"counted, four fit", true, true, 115, 8,
         {"vkCmdDrawIndexedIndirectCount(0x200, 16, 0x300, 4, 4, 20)"}, "cut to the 4"},
        {"counted, the count just fits", false, true, 116, 8,
         {"vkCmdDrawIndirectCount(0x200, 16, 0x300, 4, 5, 20)"}, nullptr},
        {"counted, the count one byte short", false, true, 116, 7, {},
         "count at offset 4 of a 7-byte buffer"},
        {"counted, the null indirect buffer", true, true, 0, 8, {}, "of a 0-byte buffer"},
        {"counted, the null count buffer", true, true, 116, 0, {},
         "count at offset 4 of a 0-byte buffer"},
        {"plain, five fit", true, false, 116, 0, {"vkCmdDrawIndexedIndirect(0x200, 16, 5, 20)"},
         nullptr},
        {"plain, the first one byte short", false, false, 31, 0, {}, "of a 31-byte buffer"},
        {"plain, the null buffer", false, false, 0, 0, {}, "of a 0-byte buffer"},
    };
    Make();
    Owned().pipeline_cache.graphics = &pipeline;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Owned().buffer_cache.indirect.size = c.indirect_size;
        Owned().buffer_cache.count.size = c.count_size;
        Engine().draw_manager->GetIndirectParams() = {
            .byte_count = false, .indexed = c.indexed, .has_count = c.has_count, .max_draws = 5,
            .stride = 20};
        rasterizer->DrawIndirect();
        const std::vector<std::string> calls = TakeCalls();
        scheduler->Finish();
        EXPECT_EQ(TakeRecorded().commands, c.expected);
        EXPECT_EQ(calls[calls.size() - 2], "buffer.SetDrawIndirect(none)");
        ExpectLogged(c.logged);
    }
}

TEST_F(RasterizerDrawTest, ByteCountDrawsNeedTheirCounterAndAStrideTheDeviceTakes) {
    Make();
    const u32 max_stride =
        device->Properties().transform_feedback.maxTransformFeedbackBufferDataStride;
    Owned().pipeline_cache.graphics = &pipeline;
    struct Case {
        u64 size;
        u64 stride;
        bool drawn;
    };
    // The counter is 4 bytes at offset 16, so 20 bytes are enough and 19 are not. A stride of 0 is
    // refused, the device's limit itself is accepted, and one more is refused. That last value is
    // computed in 64 bits, so a limit of the largest u32 does not wrap to 0.
    const std::vector<Case> cases{
        {20, 16, true}, {19, 16, false}, {0, 16, false}, {20, 0, false},
        {20, max_stride, max_stride != 0}, {20, u64{max_stride} + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " stride " << c.stride);
        Owned().buffer_cache.indirect.size = c.size;
        Engine().draw_manager->GetIndirectParams() = {
            .byte_count = true, .commands_size = 4, .max_draws = 1, .stride = c.stride};
        rasterizer->DrawIndirect();
        scheduler->Finish();
        ExpectLogged(c.drawn ? nullptr : "Byte-count draw skipped");
        const std::vector<std::string> drawn{
            fmt::format("vkCmdDrawIndirectByteCountEXT(1, 0, 0x200, 16, 0, {})", c.stride)};
        EXPECT_EQ(TakeRecorded().commands, c.drawn ? drawn : std::vector<std::string>{});
    }
}

// No launch description was filled in, so the group counts are 0, and the dispatch is still
// recorded and logged with them. The barrier has to come before it in the command buffer.
TEST_F(RasterizerDrawTest, DirectDispatchBarriersFirstAndLogs) {
    Make();
    StartGpuLog();
    Owned().pipeline_cache.compute = &compute_pipeline;
    rasterizer->DispatchCompute();
    scheduler->Finish();
    const std::vector<std::string> expected{"barrier(0x9800, 0x800, 0x10000, 0x8000)",
                                            "vkCmdDispatch(0, 0, 0)"};
    EXPECT_EQ(TakeRecorded().commands, expected);
    const std::vector<std::pair<std::string, std::string>> logged{
        {"vkCmdDispatch", "groupCountX=0, groupCountY=0, groupCountZ=0"}};
    EXPECT_EQ(LoggedCalls("vkCmdDispatch"), logged);
    const std::vector<std::string> calls = TakeCalls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "texture.lock");
    EXPECT_EQ(calls[2], "ConfigureCompute");
}

// The compute engine makes a launch indirect when an upload into the
// launch description's grid comes from command memory the caches hold
// GPU-written: the dispatch reads its group counts from a buffer, so no
// barrier goes before it.
TEST_F(RasterizerDrawTest, IndirectDispatchRecordsNoBarrier) {
    Make();
    MapGuestMemory();
    auto& compute = Compute();
    compute.BindRasterizer(rasterizer.get());
    world->host1x.GMMU().BindRasterizer(rasterizer.get());
    Owned().pipeline_cache.compute = &compute_pipeline;
    // Makes the fake buffer cache report guest memory as GPU-written, the condition under which
    // the upload below turns the launch indirect.
    Owned().buffer_cache.gpu_modified = true;
    const u64 descriptor = kGpuBase + 0x1000;
    // The group counts lie 48 bytes into the launch description, and the upload is aimed at this
    // address.
    const u64 grid_x = descriptor + 48;
    compute.current_dma_segment = kGpuBase + 0x2000;
    const auto call = [&](u32 method, u32 argument) {
        compute.CallMethod(world->system, method, argument, true);
    };
    // The buffer holding the twelve bytes of group counts, one byte short,
    // and the null buffer (unmapped arguments).
    const std::vector<std::pair<u64, std::vector<std::string>>> cases{
        {12, {"vkCmdDispatchIndirect(0x100, 0)"}}, {11, {}}, {0, {}}};
    for (const auto& [size, expected] : cases) {
        SCOPED_TRACE(testing::Message() << "buffer of " << size << " bytes");
        Owned().buffer_cache.buffer.size = size;
        // The upload into the grid comes first, its target address split into an upper and a lower
        // half. Then the description's address is set, shifted right by 8 bits, and the last call
        // launches. An upload after the launch could not affect it.
        call(0x60, 4);
        call(0x61, 1);
        call(0x62, static_cast<u32>(grid_x >> 32));
        call(0x63, static_cast<u32>(grid_x));
        call(0x6C, 1);
        call(0x6D, 16);
        call(0xAD, static_cast<u32>(descriptor >> 8));
        // Empties the list so that the comparison covers the launch alone.
        TakeRecorded();
        call(0xAF, 0);
        scheduler->Finish();
        EXPECT_EQ(TakeRecorded().commands, expected);
        ExpectLogged(expected.empty() ? "Indirect dispatch skipped" : nullptr);
    }
    // Back to the GPU's own rasterizer, which outlives the test's.
    compute.BindRasterizer(&world->renderer->rasterizer);
    world->host1x.GMMU().BindRasterizer(&world->renderer->rasterizer);
}

// A configuration that bound nothing, and a build that was still running
// at the configuration and then failed: either way no dispatch runs on the
// pipeline bound before.
TEST_F(RasterizerDrawTest, DispatchOfAnUnboundPipelineIsSkipped) {
    Make();
    Owned().pipeline_cache.compute = &compute_pipeline;
    // The pipeline is found and asked to configure, as the logged call shows, but its refusal must
    // stop both the barrier and the dispatch.
    compute_pipeline.configures = false;
    rasterizer->DispatchCompute();
    scheduler->Finish();
    EXPECT_TRUE(TakeRecorded().commands.empty());
    const std::vector<std::string> calls = TakeCalls();
    EXPECT_NE(std::ranges::find(calls, "ConfigureCompute"), calls.end());

    // Now the configuration succeeds, so only the pipeline's failed state can stop the dispatch.
    // Checking the configuration's result alone would not be enough.
    compute_pipeline.configures = true;
    compute_pipeline.failed = true;
    rasterizer->DispatchCompute();
    scheduler->Finish();
    EXPECT_TRUE(TakeRecorded().commands.empty());
}

TEST_F(RasterizerDrawTest, DispatchWithoutAPipelineRecordsNothing) {
    Make();
    rasterizer->DispatchCompute();
    // Without a pipeline the rasterizer returns before locking either cache, since a lock would
    // appear in this list.
    EXPECT_TRUE(TakeCalls().empty());
    scheduler->Finish();
    EXPECT_TRUE(TakeRecorded().commands.empty());
}

TEST_F(RasterizerDrawTest, TextureDrawBlitsTheSourcesTwoDimensionalView) {
    Make();
    MakeFramebuffer(ZirerOvod::Surface::PixelFormat::A8B8G8R8_UNORM, 64, 64);
    rasterizer->DrawTexture();
    scheduler->Finish();
    const std::vector<std::string> calls = TakeCalls();
    // The test sets no texture draw state, so both rectangles are zero. The size 64x32x1 is the
    // source's and differs from the 64x64 framebuffer, so mixing the two up would show.
    const std::string blit = "blit.BlitColor(0x20, 0x40, 0x50, dst 0 0 0 0, src 0 0 0 0, size 64x32x1)";
    EXPECT_NE(std::ranges::find(calls, blit), calls.end());
    EXPECT_NE(std::ranges::find(calls, "texture.UpdateRenderTargets(false)"), calls.end());
}

} // namespace RasterizerDrawTests
} // namespace VkBench
