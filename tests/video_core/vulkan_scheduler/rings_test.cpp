// The per-frame rings on lavapipe: stream-buffer offsets and the cached
// staging buffers by size level, the descriptor payload ring with its
// overflow, and the descriptor layout builder whose set layout and update
// template go through the validation layers.
#include <array>

#include "renderer_fixture.h"
#include "video_core/renderer_vulkan/vk_descriptor_layout_builder.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_staging_buffer_pool.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"
#include "video_core/renderer_vulkan/vk_update_descriptor.h"

namespace {

using namespace Vulkan;
using Common::Log::Level;

constexpr std::size_t MiB = 1024 * 1024;

class Rings : public VkBench::RendererTest {
protected:
    void MakeScheduler() {
        MakeDevice();
        scheduler.emplace(*device, state_tracker);
    }
    // The scheduler works on the device, which the base class destroys, so it has to go first.
    // Pools and queues are locals of the tests and are gone by then.
    void TearDown() override {
        scheduler.reset();
        RendererTest::TearDown();
    }

    StateTracker state_tracker;
    std::optional<Scheduler> scheduler;
};

TEST_F(Rings, StreamOffsetsAndCacheLevels) {
    MakeScheduler();
    StagingBufferPool pool(*device, Allocator(), *scheduler);
    // These two sizes give sixteen regions, the number the wrap tests below count with.
    ASSERT_EQ(pool.StreamBufferSize(), 128 * MiB);
    ASSERT_EQ(pool.RegionSize(), 8 * MiB);

    const StagingBufferRef first = pool.Request(1, MemoryUsage::Upload);
    const StagingBufferRef second = pool.Request(1, MemoryUsage::Upload);
    EXPECT_EQ(first.offset, 0u);
    // Offsets advance in steps of 256, while the mapped span keeps the requested size of one byte.
    EXPECT_EQ(second.offset, 256u);
    EXPECT_EQ(first.buffer, second.buffer);
    // A reference into the stream buffer reports DeviceLocal although Upload was asked for; a
    // cached staging buffer reports the requested usage, as `larger` does below.
    EXPECT_EQ(first.usage, MemoryUsage::DeviceLocal);
    EXPECT_EQ(second.mapped_span.data(), first.mapped_span.data() + 256);
    EXPECT_EQ(second.mapped_span.size(), 1u);

    // Exactly one region is the largest upload the stream buffer takes. One byte more goes to a
    // cached buffer, whose size is rounded up to a power of two: 8 MiB + 1 becomes 2^24 bytes, 16
    // MiB.
    const StagingBufferRef region = pool.Request(8 * MiB, MemoryUsage::Upload);
    EXPECT_EQ(region.buffer, first.buffer);
    EXPECT_EQ(region.offset, 512u);
    const StagingBufferRef larger = pool.Request(8 * MiB + 1, MemoryUsage::Upload);
    EXPECT_NE(larger.buffer, first.buffer);
    EXPECT_EQ(larger.log2_level, 24u);
    EXPECT_EQ(larger.mapped_span.size(), 16 * MiB);
    EXPECT_EQ(larger.usage, MemoryUsage::Upload);

    // Downloads bypass the stream buffer even when small. 4096 is already 2^12 and is not rounded,
    // while 4097 below moves up to level 13.
    const StagingBufferRef download = pool.Request(4096, MemoryUsage::Download);
    EXPECT_EQ(download.log2_level, 12u);
    EXPECT_EQ(download.mapped_span.size(), 4096u);
    EXPECT_EQ(download.offset, 0u);
    EXPECT_EQ(pool.Request(1, MemoryUsage::DeviceLocal).log2_level, 0u);
    EXPECT_EQ(pool.Request(4097, MemoryUsage::DeviceLocal).log2_level, 13u);
}

TEST_F(Rings, RingWrapsOnlyOverRegionsTheGpuIsDoneWith) {
    MakeScheduler();
    StagingBufferPool pool(*device, Allocator(), *scheduler);
    // The request is made for the handle, which tells stream uploads from cached ones in the
    // checks below.
    const VkBuffer stream = pool.Request(0, MemoryUsage::Upload).buffer;
    // Fifteen whole regions after the first request, then one that reaches
    // the end: its regions from the start are still in flight.
    std::size_t offset = 0;
    for (int i = 0; i < 15; ++i) {
        const StagingBufferRef ref = pool.Request(8 * MiB, MemoryUsage::Upload);
        EXPECT_EQ(ref.buffer, stream);
        EXPECT_GE(ref.offset, offset);
        offset = ref.offset;
    }
    // The fifteen uploads took 15 * 8 = 120 MiB, so this one has to start over at region 0. That
    // region is in flight, and the pool hands out a separate buffer instead of waiting.
    const StagingBufferRef wrapped = pool.Request(8 * MiB, MemoryUsage::Upload);
    EXPECT_NE(wrapped.buffer, stream);
    EXPECT_EQ(wrapped.usage, MemoryUsage::Upload);

    // Finish waits for the GPU, after which the same request can wrap to offset 0.
    ASSERT_TRUE(scheduler->Finish());
    const StagingBufferRef restarted = pool.Request(8 * MiB, MemoryUsage::Upload);
    EXPECT_EQ(restarted.buffer, stream);
    EXPECT_EQ(restarted.offset, 0u);
}

// Region 0 finished, region 1 still in flight: a wrap takes the start of
// the stream buffer only for an upload that ends inside region 0, and the
// upload after it does not run on into region 1 until the GPU is done.
TEST_F(Rings, AWrapTakesTheStartOnlyWhileTheRegionsItReachesAreDone) {
    struct Case {
        std::size_t wrap_size;
        bool from_stream;
    };
    MakeScheduler();
    // Both sizes get a pool of their own, so the ring starts at offset 0 each time.
    for (const Case& c : {Case{8 * MiB - 256, true}, Case{8 * MiB, false}}) {
        SCOPED_TRACE(c.wrap_size);
        StagingBufferPool pool(*device, Allocator(), *scheduler);
        const VkBuffer stream = pool.Request(8 * MiB, MemoryUsage::Upload).buffer;
        pool.Request(8 * MiB, MemoryUsage::Upload); // region 0 takes the current tick
        // Region 1 is filled by now too, but a region takes its tick when the ring moves on past
        // it. That happens in the loop below, after this Finish, so region 0 counts as done and
        // region 1 as in flight.
        ASSERT_TRUE(scheduler->Finish());
        // Regions 1 to 14 in the next tick, then up to 256 bytes before the end.
        for (int i = 0; i < 13; ++i) {
            // Thirteen uploads on top of the first two fill regions 2 to 14 and bring the ring to
            // 15 * 8 = 120 MiB.
            ASSERT_EQ(pool.Request(8 * MiB, MemoryUsage::Upload).buffer, stream);
        }
        // 256 bytes short of a region, because an upload ending exactly at the end of the buffer
        // would already wrap.
        const StagingBufferRef last = pool.Request(8 * MiB - 256, MemoryUsage::Upload);
        ASSERT_EQ(last.buffer, stream);
        ASSERT_EQ(last.offset, 120 * MiB);

        const StagingBufferRef wrapped = pool.Request(c.wrap_size, MemoryUsage::Upload);
        // 8 MiB - 256 ends inside region 0. A full 8 MiB ends at the first byte of region 1, which
        // already counts as reaching it.
        EXPECT_EQ(wrapped.buffer == stream, c.from_stream);
        if (!c.from_stream) continue;
        EXPECT_EQ(wrapped.offset, 0u);
        EXPECT_NE(pool.Request(256, MemoryUsage::Upload).buffer, stream); // would reach region 1
        ASSERT_TRUE(scheduler->Finish());
        // The request turned away above did not move the ring, so this one continues right after
        // the wrapped upload.
        const StagingBufferRef next = pool.Request(256, MemoryUsage::Upload);
        EXPECT_EQ(next.buffer, stream);
        EXPECT_EQ(next.offset, 8 * MiB - 256);
    }
}

TEST_F(Rings, DeferredBuffersWaitForFreeAndTheNextSubmission) {
    MakeScheduler();
    StagingBufferPool pool(*device, Allocator(), *scheduler);
    StagingBufferRef held = pool.Request(4096, MemoryUsage::Upload, true);
    EXPECT_EQ(held.usage, MemoryUsage::Upload);
    // Even with the GPU idle, a deferred buffer stays with its holder until FreeDeferred.
    ASSERT_TRUE(scheduler->Finish());
    // Deferred: never from the stream buffer, never handed out again.
    const StagingBufferRef other = pool.Request(4096, MemoryUsage::Upload, true);
    EXPECT_NE(other.buffer, held.buffer);
    pool.FreeDeferred(held);
    const StagingBufferRef before_submission = pool.Request(4000, MemoryUsage::Download);
    EXPECT_NE(before_submission.buffer, held.buffer);
    // Freed but not yet reusable: commands recorded so far may still use the buffer, so a
    // submission has to complete first.
    StagingBufferRef too_early = pool.Request(4096, MemoryUsage::Upload, true);
    EXPECT_NE(too_early.index, held.index);
    ASSERT_TRUE(scheduler->Finish());
    // `other` and `too_early` were not freed, which leaves `held` as the one deferred buffer to
    // hand out.
    const StagingBufferRef reused = pool.Request(4096, MemoryUsage::Upload, true);
    EXPECT_EQ(reused.index, held.index);
    EXPECT_EQ(reused.buffer, held.buffer);

    // Freeing an unknown reference changes nothing and is reported.
    StagingBufferRef unknown = held;
    unknown.index = 9999;
    pool.FreeDeferred(unknown);
    // The text is that of the pool's failed assertion, which is logged and lets the test go on.
    // The line has to be cleared, or the fixture would fail the test for it.
    EXPECT_EQ(VkBench::LinesContaining("it != entries.end()").size(), 1u);
    VkBench::ClearCapturedLines();
}

TEST_F(Rings, ReleasePassFreesCompletedBuffersOfItsLevel) {
    MakeScheduler();
    StagingBufferPool pool(*device, Allocator(), *scheduler);
    const StagingBufferRef first = pool.Request(4096, MemoryUsage::Download);
    ASSERT_TRUE(scheduler->Finish());
    // Level 12 is visited by the twelfth frame tick.
    for (int i = 0; i < 11; ++i) {
        // Each tick visits one level, so eleven of them stop just short of level 12 and the buffer
        // is still cached.
        pool.TickFrame();
    }
    EXPECT_EQ(pool.Request(4096, MemoryUsage::Download).index, first.index);
    // The request above put the buffer in use again; without this Finish the release pass would
    // have to keep it.
    ASSERT_TRUE(scheduler->Finish());
    pool.TickFrame();
    // Compares the index, not the handle, because the driver may give a new buffer the handle of a
    // destroyed one.
    EXPECT_NE(pool.Request(4096, MemoryUsage::Download).index, first.index);
}

TEST(StreamBufferSize, FromTheDebuggingToolAndTheHeaps) {
    // Heap 0 is device-local but not host-visible, so the result depends on the second heap and
    // the flags of its memory type.
    const auto properties = [](VkDeviceSize heap_size, VkMemoryPropertyFlags flags) {
        VkPhysicalDeviceMemoryProperties result{};
        result.memoryTypeCount = 2;
        result.memoryTypes[0] = {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0};
        result.memoryTypes[1] = {flags, 1};
        result.memoryHeapCount = 2;
        result.memoryHeaps[0] = {VkDeviceSize{8} << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
        result.memoryHeaps[1] = {heap_size, 0};
        return result;
    };
    constexpr VkMemoryPropertyFlags rebar =
        VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    struct Case {
        bool tool;
        VkPhysicalDeviceMemoryProperties memory;
        VkDeviceSize expected;
    };
    // With the tool attached, a small heap that is both device-local and host-visible limits the
    // stream buffer to 40 percent of it: 100 MiB gives 41,943,040 bytes. Seven bytes more give a
    // little above that, rounded up to the next multiple of 256, 41,943,296. A heap of 256 MiB is
    // not cut, though 40 percent of it would be below 128 MiB. Without the tool, or without the
    // device-local flag, the full size stays.
    const std::array cases{
        Case{false, properties(100 * MiB, rebar), 128 * MiB},
        Case{true, properties(256 * MiB, rebar), 128 * MiB},
        Case{true, properties(100 * MiB, rebar), 41'943'040},
        Case{true, properties(100 * MiB + 7, rebar), 41'943'296},
        Case{true, properties(100 * MiB, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT), 128 * MiB},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StagingBufferPool::ComputeStreamBufferSize(c.tool, c.memory), c.expected);
    }
}

TEST_F(Rings, DescriptorQueueOverflowsExactlyAtTheFrameCapacity) {
    MakeScheduler();
    auto queue = std::make_unique<UpdateDescriptorQueue>(*device);
    const auto fill = [&](std::size_t entries) {
        ASSERT_TRUE(queue->Acquire(*scheduler, entries));
        for (std::size_t i = 0; i < entries; ++i) {
            queue->AddBuffer(VK_NULL_HANDLE, i, 4);
        }
    };
    // 130,047 used + 1,024 stays inside the frame.
    fill(130'047);
    // 130,047 + 1,024 = 131,071, one below the capacity. Reserving does not use entries up, so the
    // write position stays where the last AddBuffer left it.
    ASSERT_TRUE(queue->Acquire(*scheduler));
    EXPECT_EQ(queue->UpdateData(), queue->FrameStart() + 130'047);
    EXPECT_TRUE(VkBench::LinesContaining("Payload overflow").empty());

    // One more entry used: the same request overflows.
    queue->AddBuffer(VK_NULL_HANDLE, 0, 4);
    bool ran = false;
    // Recorded commands may still read payload from this frame, so the queue must let the worker
    // run them before it starts over at the beginning. This command shows whether it did.
    scheduler->Record([&ran](vk::CommandBuffer) { ran = true; });
    // A request for 0 entries still reserves 1,024, as the logged line confirms.
    ASSERT_TRUE(queue->Acquire(*scheduler, 0));
    EXPECT_TRUE(ran) << "the worker ran every recorded command first";
    EXPECT_EQ(queue->UpdateData(), queue->FrameStart());
    const auto lines = VkBench::LinesContaining("Payload overflow");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front().message, "Payload overflow (used=130048, reserve=1024, capacity=131072)");
    EXPECT_EQ(lines.front().level, Level::Warning);
    VkBench::ClearCapturedLines();
}

TEST_F(Rings, DescriptorQueueRefusesAWholeFrameAndCyclesFrames) {
    MakeScheduler();
    auto queue = std::make_unique<UpdateDescriptorQueue>(*device);
    // The largest reservation a frame accepts, one entry below its capacity. A refused one must
    // leave the write position alone.
    ASSERT_TRUE(queue->Acquire(*scheduler, 131'071));
    const DescriptorUpdateEntry* const start = queue->UpdateData();
    EXPECT_FALSE(queue->Acquire(*scheduler, 131'072));
    EXPECT_EQ(queue->UpdateData(), start);
    const auto lines = VkBench::LinesContaining("Descriptor reservation 131072 >= frame capacity");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front().level, Level::Critical);
    VkBench::ClearCapturedLines();

    for (int i = 0; i < 9; ++i) {
        queue->TickFrame();
    }
    // Nine ticks end on frame 1, so the index has started over on the way instead of counting up
    // to 9.
    EXPECT_EQ(queue->FrameIndex(), 1u);
    EXPECT_EQ(queue->FrameStart(),
              queue->PayloadBegin() + UpdateDescriptorQueue::FRAME_PAYLOAD_SIZE);
    EXPECT_EQ(queue->UsedInFrame(), 0u);
}

// One uniform buffer, an array of four textures and one storage image: three bindings but six
// descriptors.
Shader::Info StageInfo() {
    Shader::Info info{};
    Shader::CbufDescriptor cbuf{};
    cbuf.count = 1;
    info.cbuf_descriptors.push_back(cbuf);
    Shader::TextureDescriptor textures{};
    textures.count = 4;
    info.texture_descriptors.push_back(textures);
    Shader::ImageDescriptor image{};
    image.count = 1;
    info.image_descriptors.push_back(image);
    return info;
}

TEST_F(Rings, LayoutBuilderBindingsOffsetsAndTemplate) {
    MakeDevice();
    DescriptorLayoutBuilder builder(*device);
    builder.Add(StageInfo(), VK_SHADER_STAGE_FRAGMENT_BIT);
    EXPECT_FALSE(builder.IsCompute());
    EXPECT_EQ(builder.NumDescriptors(), 6u);
    struct Expected {
        u32 binding;
        VkDescriptorType type;
        u32 count;
        std::size_t offset;
    };
    // A descriptor takes 24 bytes of payload, and an array advances the offset by its whole
    // length: textures start at 24, the image at 24 + 4 * 24 = 120, and the stage ends at 144.
    const std::array expected{
        Expected{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, 0},
        Expected{1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 4, 24},
        Expected{2, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, 120},
    };
    ASSERT_EQ(builder.Bindings().size(), expected.size());
    ASSERT_EQ(builder.Entries().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const VkDescriptorSetLayoutBinding& binding = builder.Bindings()[i];
        EXPECT_EQ(binding.binding, expected[i].binding);
        EXPECT_EQ(binding.descriptorType, expected[i].type);
        EXPECT_EQ(binding.descriptorCount, expected[i].count);
        EXPECT_EQ(binding.stageFlags, VkShaderStageFlags{VK_SHADER_STAGE_FRAGMENT_BIT});
        const VkDescriptorUpdateTemplateEntry& entry = builder.Entries()[i];
        EXPECT_EQ(entry.dstBinding, expected[i].binding);
        EXPECT_EQ(entry.offset, expected[i].offset);
        EXPECT_EQ(entry.stride, 24u);
        EXPECT_EQ(entry.descriptorCount, expected[i].count);
    }

    // A second stage continues the numbering and the offsets.
    builder.Add(StageInfo(), VK_SHADER_STAGE_VERTEX_BIT);
    // The second stage gets bindings 3 to 5 and starts at byte 144, so its image lies at 144 + 120
    // = 264.
    EXPECT_EQ(builder.Bindings().back().binding, 5u);
    EXPECT_EQ(builder.Entries().back().offset, 144u + 120u);
    EXPECT_EQ(builder.NumDescriptors(), 12u);

    // The order is fixed: the pipeline layout is made from the set layout, and the template from
    // both.
    const vk::DescriptorSetLayout set_layout = builder.CreateDescriptorSetLayout(false);
    const vk::PipelineLayout pipeline_layout = builder.CreatePipelineLayout(*set_layout);
    const vk::DescriptorUpdateTemplate update_template =
        builder.CreateTemplate(*set_layout, *pipeline_layout, false);
    EXPECT_TRUE(set_layout);
    EXPECT_TRUE(update_template);

    // Needs a fresh builder, as the first already holds graphics stages.
    DescriptorLayoutBuilder compute(*device);
    compute.Add(StageInfo(), VK_SHADER_STAGE_COMPUTE_BIT);
    EXPECT_TRUE(compute.IsCompute());
}

} // namespace
