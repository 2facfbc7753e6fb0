// Pipeline-library parts on lavapipe: the flags of parts and links, which
// parts two pipelines share, a driver that returns no library, and the
// deferred link at the first draw followed by the optimised link.
#include <gtest/gtest.h>

#include "common/settings.h"
#include "pipeline_cache_fixture.h"
#include "video_core/renderer_vulkan/pipelines/vk_rescaling_push_constant.h"
#include "video_core/shader_environment.h"

namespace PipelineCacheTests {
namespace LibraryTest {

using Counts = std::array<u64, Vulkan::NUM_LIBRARY_PARTS>;

// Holds a vertex and a fragment environment so that tests can create pipelines directly from a
// key, and takes snapshots of the library cache's counters to show which parts were compiled and
// which were found.
class LibraryTest : public PipelineCacheTest {
protected:
    void SetUp() override {
        PipelineCacheTest::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the
        // setup would go on without what the base had prepared.
        if (IsSkipped()) {
            return;
        }
        MakeRenderer();
        MakeCache();
        BindTriangleState();
        // No descriptors: draws here bind without writing any.
        WriteProgram(0x1000, ConstantFragmentProgram());
        // Stage indices 1 and 5 match the slots that Key fills with hashes.
        vertex.emplace(Maxwell(), *world->gmmu, 1, kRegion, 0x0);
        fragment.emplace(Maxwell(), *world->gmmu, 5, kRegion, 0x1000);
    }
    void TearDown() override {
        // The environments were built from the engine and the world's memory manager, so they go
        // before the base tears those down. Resetting an empty optional after a skip does nothing.
        vertex.reset();
        fragment.reset();
        PipelineCacheTest::TearDown();
    }

    // The key of the engine's current state with the programs' hashes;
    // blending baked into the pipeline.
    Vulkan::GraphicsPipelineCacheKey Key() {
        Vulkan::GraphicsPipelineCacheKey key{};
        key.unique_hashes = {0, 0x1111, 0, 0, 0, 0x5555};
        key.state.Refresh(Maxwell().regs, cache->Features());
        // Has to follow Refresh, which fills the state from the registers and features and would
        // overwrite it.
        key.state.extended_dynamic_state_3_blend = 0;
        return key;
    }

    // Built inline with the link deferred, as the boot replay does.
    std::unique_ptr<Vulkan::GraphicsPipeline> Make(const Vulkan::GraphicsPipelineCacheKey& key) {
        Vulkan::ShaderPools pools;
        // The order follows the key's used slots, vertex before fragment. The pointers refer to
        // the fixture's optionals, which keep ownership.
        const std::array<Shader::Environment*, 2> envs{&*vertex, &*fragment};
        return cache->CreateGraphicsPipeline(pools, key, envs, nullptr, false);
    }

    // The counters only accumulate, so expected values cover everything since the cache was made.
    Counts Hits() const {
        Counts counts{};
        for (std::size_t part = 0; part < counts.size(); ++part) {
            counts[part] = cache->LibraryCache().hits[part].load();
        }
        return counts;
    }
    Counts Attempts() const {
        Counts counts{};
        for (std::size_t part = 0; part < counts.size(); ++part) {
            counts[part] = cache->LibraryCache().compile_attempts[part].load();
        }
        return counts;
    }

    std::optional<VideoCommon::GraphicsEnvironment> vertex;
    std::optional<VideoCommon::GraphicsEnvironment> fragment;
};

TEST_F(LibraryTest, PartsCarryLibraryFlagsAndTheOptimisedLinkAsksForLinkTimeOptimisation) {
    Vulkan::GraphicsPipeline* const pipeline = cache->CurrentGraphicsPipeline();
    ASSERT_NE(pipeline, nullptr);
    cache->WaitForWorkers();
    ASSERT_TRUE(pipeline->HasLibraryParts());
    // Four library parts and the first link.
    ASSERT_EQ(Spy().pipelines.size(), 5u);
    for (u32 part = 0; part < 4; ++part) {
        // In Vulkan's flags, 0x800 marks a library and 0x00800000 keeps the information that a
        // later optimised link needs.
        EXPECT_EQ(Spy().pipelines[part].flags, 0x00800800u);
        // One bit per part: 1, 2, 4 and 8 for vertex input, pre-rasterization, fragment shader and
        // fragment output.
        EXPECT_EQ(Spy().pipelines[part].library_kind, 1u << part);
    }
    EXPECT_EQ(Spy().pipelines[4].flags, 0u);
    EXPECT_EQ(Spy().pipelines[4].linked_libraries, 4u);
    pipeline->OptimizePipeline();
    ASSERT_EQ(Spy().pipelines.size(), 6u);
    // 0x400 is Vulkan's link-time optimisation flag, which the first link lacks.
    EXPECT_EQ(Spy().pipelines[5].flags, 0x400u);
    EXPECT_EQ(Spy().pipelines[5].linked_libraries, 4u);
    EXPECT_TRUE(pipeline->IsOptimized());
    EXPECT_EQ(cache->LibraryCache().links_completed[0].load(), 1u);
    EXPECT_EQ(cache->LibraryCache().links_completed[1].load(), 1u);
}

TEST_F(LibraryTest, PipelinesShareThePartsTheirStateAllows) {
    const Vulkan::GraphicsPipelineCacheKey base = Key();
    auto first = Make(base);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->HasLibraryParts());
    EXPECT_EQ(first->Handle(), VkPipeline{}) << "the link waits for the first draw";
    EXPECT_EQ(Attempts(), (Counts{1, 1, 1, 1}));

    // Another blend word: only the fragment output part is new.
    Vulkan::GraphicsPipelineCacheKey blended = base;
    blended.state.attachments[0].raw ^= 1;
    ASSERT_FALSE(blended == base);
    auto second = Make(blended);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Hits(), (Counts{1, 1, 1, 0}));
    // The fourth part was compiled again, 1 + 1 = 2, while the other three were found.
    EXPECT_EQ(Attempts(), (Counts{1, 1, 1, 2}));

    // Another sample shading fraction: only the vertex input part is kept.
    Settings::values.sample_shading_fraction.SetValue(50);
    // The key is the same as the first one, so the new parts come from the setting alone. Hits on
    // vertex input go from 1 to 2, and the other three are compiled once more.
    auto third = Make(base);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(Hits(), (Counts{2, 1, 1, 0}));
    EXPECT_EQ(Attempts(), (Counts{1, 2, 2, 3}));
    EXPECT_EQ(cache->LibraryCache().UniqueParts(), (Counts{1, 2, 2, 3}));
}

TEST_F(LibraryTest, ANullLibraryFallsBackToTheMonolithicPipeline) {
    // Set before the pipeline is made, since the parts are requested during creation.
    Spy().null_libraries = true;
    const Vulkan::GraphicsPipelineCacheKey key = Key();
    auto pipeline = Make(key);
    ASSERT_NE(pipeline, nullptr);
    EXPECT_TRUE(pipeline->IsBuilt());
    EXPECT_FALSE(pipeline->HasLibraryParts());
    // The monolithic pipeline has its handle at once, unlike a library pipeline waiting for its
    // first draw.
    EXPECT_NE(pipeline->Handle(), VkPipeline{});
    const std::string warning =
        fmt::format("Pipeline {:016x} GPL creation failed: driver returned a null pipeline "
                    "library; using monolithic path",
                    key.Hash());
    EXPECT_EQ(VkBench::LinesContaining(warning).size(), 1u);
    // The null results are not kept as parts.
    EXPECT_EQ(cache->LibraryCache().UniqueParts(), (Counts{}));
    VkBench::ClearCapturedLines();
}

TEST_F(LibraryTest, TheFirstDrawLinksADeferredPipelineAndQueuesOneOptimisedLink) {
    auto pipeline = Make(Key());
    ASSERT_NE(pipeline, nullptr);
    const Vulkan::RescalingPushConstant rescaling;
    const Vulkan::RenderAreaPushConstant render_area;
    ASSERT_TRUE(descriptor_queue->Acquire(*scheduler));
    ASSERT_TRUE(pipeline->ConfigureDraw(rescaling, render_area, nullptr, false));
    EXPECT_NE(pipeline->Handle(), VkPipeline{});
    // The draw finds the four parts that creation stored, one hit each, and compiles none.
    EXPECT_EQ(Hits(), (Counts{1, 1, 1, 1}));
    EXPECT_EQ(cache->LibraryCache().links_completed[0].load(), 1u);
    cache->WaitForWorkers();
    EXPECT_TRUE(pipeline->IsOptimized());
    ASSERT_TRUE(descriptor_queue->Acquire(*scheduler));
    ASSERT_TRUE(pipeline->ConfigureDraw(rescaling, render_area, nullptr, false));
    // Still one after the second draw, as the optimised link was already in place.
    EXPECT_EQ(cache->LibraryCache().links_completed[1].load(), 1u);
    // The recorded work is finished before the pipeline it uses is destroyed at the end of the
    // scope.
    scheduler->Finish();
}

} // namespace LibraryTest
} // namespace PipelineCacheTests
