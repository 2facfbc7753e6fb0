// The query cache's Vulkan runtime on lavapipe with validation, over a
// buffer cache on fake guest memory: a 64x64 colour and depth target with
// a depth-tested pipeline that draws pixel rectangles, a point pipeline
// that captures its vertices by transform feedback, a 3D engine whose
// registers the streamers read, the rasterizer's queued operations, and a
// spy of the memory barriers recorded.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "../vulkan_buffer_cache/buffer_runtime_fixture.h"
#include "gpu_memory_fixture.h"
#include "video_core/buffer_cache/buffer_cache.h"
#include "video_core/control/channel_state.h"
#include "video_core/engines/draw_manager.h"
#include "video_core/engines/maxwell_3d.h"
#include "video_core/renderer_vulkan/query_cache/vk_query_cache.h"
#include "video_core/renderer_vulkan/query_cache/vk_query_streamers.h"

namespace QueryRuntimeBench {

constexpr u32 kSize = 64;

struct SeenBarrier {
    VkPipelineStageFlags2 src_stages;
    VkPipelineStageFlags2 dst_stages;
    VkAccessFlags2 src_access;
    VkAccessFlags2 dst_access;
    bool operator==(const SeenBarrier&) const = default;
};

struct Rect {
    u32 x0, y0, x1, y1;
};

// The rasterizer's deferred operations, run when the test says so.
struct OperationQueue : RecordingRasterizer {
    void SyncOperation(std::function<void()>&& func) override {
        operations.push_back(std::move(func));
    }
    void RunAll() {
        while (!operations.empty()) {
            auto operation = std::move(operations.front());
            operations.pop_front();
            operation();
        }
    }
    std::deque<std::function<void()>> operations;
};

class QueryRuntimeTest : public BufferRuntimeBench::BufferRuntimeTest {
protected:
    using Cache = VideoCommon::BufferCache<Vulkan::BufferCacheParams>;

    // The buffer runtime, the buffer cache, the query runtime and the 3D
    // engine; the draw target and pipelines when `draws`.
    void MakeQueryRuntime(const BufferRuntimeBench::RuntimeOptions& options = {}, bool draws = true);
    void TearDown() override;

    Vulkan::SamplesStreamer& Samples();
    Vulkan::TFBCounterStreamer& Bytes();
    Vulkan::PrimitivesSucceededStreamer& Primitives();

    // Records the target's render pass, cleared, with the rectangles' vertices
    // bound and, when `draw`, drawn with depth testing.
    void DrawRects(std::span<const Rect> rects, bool draw = true);
    // A render pass that draws `count` points capturing 16 bytes each into
    // the capture buffer, between the transform-feedback streamer's start
    // and close.
    void CapturePoints(u32 count);
    // Number of pixels of the colour target that were written.
    u32 WrittenPixels();
    // Submits and waits.
    void FinishAll() {
        scheduler->Finish();
    }
    // The wait-for-idle of the query cache over one streamer.
    void SyncOnGpu(VideoCommon::StreamerInterface& streamer);
    // The bytes at a device address in the buffer-cache buffer backing it.
    u64 GuestVisible64(u64 device_address);
    u32 GuestVisible32(u64 device_address);

    static std::vector<SeenBarrier>& Barriers();

    GpuMemoryFixture::World world;
    std::unique_ptr<Cache> cache;
    OperationQueue operations;
    std::optional<Vulkan::QueryCacheRuntime> query_runtime;
    Tegra::Control::ChannelState channel_state;
    std::unique_ptr<Tegra::Engines::Maxwell3D> maxwell3d;

    Vulkan::vk::Buffer vertex_buffer;
    u64 vertex_cursor = 0;
    Vulkan::vk::Buffer capture_buffer;
    Vulkan::vk::Image color_image;
    Vulkan::vk::ImageView color_view;
    Vulkan::vk::Image depth_image;
    Vulkan::vk::ImageView depth_view;
    Vulkan::vk::RenderPass render_pass;
    Vulkan::vk::Framebuffer framebuffer;
    Vulkan::vk::ShaderModule rect_vertex;
    Vulkan::vk::ShaderModule capture_vertex;
    Vulkan::vk::ShaderModule white_fragment;
    Vulkan::vk::PipelineLayout layout;
    Vulkan::vk::Pipeline rect_pipeline;
    Vulkan::vk::Pipeline point_pipeline;
};

} // namespace QueryRuntimeBench
