// The Vulkan rasterizer of the emulated GPU over the caches of P: what the
// engines call to draw, clear, dispatch, query, fence, flush and invalidate.
// The renderer's instance is Vulkan::RasterizerVulkan (vk_rasterizer.h);
// tests instantiate it over caches that log their calls.
//
// P::Objects owns what the rasterizer works with. It is built from
// (ZirerOvod::RasterizerInterface&, const RasterizerDeps&) before anything
// else of the rasterizer and destroyed after it, and has the members
// staging_pool, guest_descriptor_queue, compute_pass_descriptor_queue,
// blit_image, texture_cache, buffer_cache, query_cache, pipeline_cache,
// accelerate_dma and fence_manager. P::ConfigureGraphics and
// P::ConfigureCompute bind a pipeline for one draw or dispatch.
//
// The member functions are defined in vk_rasterizer_core.h (construction,
// flush cadence, wait for idle, channels, frame tick), vk_rasterizer_draw.h,
// vk_rasterizer_clear.h, vk_rasterizer_coherence.h and
// vk_rasterizer_accelerate.h; include vk_rasterizer_impl.h to instantiate.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <utility>

#include "common/common_types.h"
#include "video_core/control/channel_state_cache.h"
#include "video_core/engines/maxwell_dma.h"
#include "video_core/framebuffer_config.h"
#include "video_core/host1x/gpu_device_memory_manager.h"
#include "video_core/rasterizer_interface.h"
#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer_dynamic_state.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Core::Frontend {
class EmuWindow;
}
namespace Tegra {
class GPU;
class MemoryManager;
namespace Engines {
class KeplerCompute;
class Maxwell3D;
} // namespace Engines
} // namespace Tegra

namespace Vulkan {

class Device;
class MemoryAllocator;
class Scheduler;
class StateTracker;

// What the rasterizer's owned objects are built from.
struct RasterizerDeps {
    Tegra::GPU& gpu;
    Tegra::MaxwellDeviceMemoryManager& device_memory;
    const Device& device;
    MemoryAllocator& memory_allocator;
    StateTracker& state_tracker;
    Scheduler& scheduler;
};

// A display framebuffer found in the texture cache.
struct AcceleratedDisplayInfo {
    VkImage image;
    VkImageView image_view;
    u32 width;
    u32 height;
    u32 scaled_width;
    u32 scaled_height;
};

// The arguments of one recorded draw.
struct DrawParams {
    u32 base_instance;
    u32 num_instances;
    u32 base_vertex;
    u32 num_vertices;
    u32 first_index;
    bool is_indexed;
};

// The draw of the engine's draw state: quads (7) and quad strips (8)
// become indexed triangle lists over the generated quad index buffer,
// which already starts at the first vertex.
DrawParams MakeDrawParams(u32 topology, bool is_indexed, u32 instance_count, u32 base_instance,
                          u32 base_index, u32 vertex_first, u32 vertex_count, u32 index_first,
                          u32 index_count);

// The stages a wait for idle waits for: every stage that reads or writes
// memory, with transform feedback where the device has it.
VkPipelineStageFlags WaitForIdleStages(bool has_transform_feedback);

template <typename P>
class RasterizerVulkanOf : public ZirerOvod::RasterizerInterface,
                           protected VideoCommon::ChannelSetupCaches<VideoCommon::ChannelInfo>,
                           public RasterizerDynamicState {
public:
    using Objects = typename P::Objects;
    using DAddr = ZirerOvod::DAddr;
    using GPUVAddr = ZirerOvod::GPUVAddr;

    explicit RasterizerVulkanOf(Tegra::GPU& gpu, Tegra::MaxwellDeviceMemoryManager& device_memory,
                                Core::Frontend::EmuWindow& emu_window, const Device& device,
                                MemoryAllocator& memory_allocator, StateTracker& state_tracker,
                                Scheduler& scheduler);
    ~RasterizerVulkanOf() override;

    RasterizerVulkanOf(const RasterizerVulkanOf&) = delete;
    RasterizerVulkanOf& operator=(const RasterizerVulkanOf&) = delete;

    void Draw(bool is_indexed, u32 instance_count) override;
    void DrawIndirect() override;
    void DrawTexture() override;
    void Clear(u32 layer_count) override;
    void DispatchCompute() override;
    void ResetCounter(VideoCommon::QueryType type) override;
    void Query(GPUVAddr gpu_addr, VideoCommon::QueryType type,
               VideoCommon::QueryPropertiesFlags flags, u32 payload, u32 subreport) override;
    void BindGraphicsUniformBuffer(std::size_t stage, u32 index, GPUVAddr gpu_addr,
                                   u32 size) override;
    void DisableGraphicsUniformBuffer(std::size_t stage, u32 index) override;
    void SignalFence(std::function<void()>&& func) override;
    void SyncOperation(std::function<void()>&& func) override;
    void SignalSyncPoint(u32 value) override;
    void SignalReference() override;
    void ReleaseFences(bool force = true) override;
    void FlushAll() override {}
    void FlushRegion(DAddr addr, u64 size,
                     VideoCommon::CacheType which = VideoCommon::CacheType::All) override;
    bool MustFlushRegion(DAddr addr, u64 size,
                         VideoCommon::CacheType which = VideoCommon::CacheType::All) override;
    ZirerOvod::FlushArea GetFlushArea(DAddr addr, u64 size) override;
    void InvalidateRegion(DAddr addr, u64 size,
                          VideoCommon::CacheType which = VideoCommon::CacheType::All) override;
    void InnerInvalidation(std::span<const std::pair<DAddr, std::size_t>> sequences) override;
    void OnCacheInvalidation(DAddr addr, u64 size) override;
    bool OnCPUWrite(DAddr addr, u64 size) override;
    void InvalidateGPUCache() override;
    void UnmapMemory(DAddr addr, u64 size) override;
    void ModifyGPUMemory(std::size_t as_id, GPUVAddr addr, u64 size) override;
    void FlushAndInvalidateRegion(
        DAddr addr, u64 size, VideoCommon::CacheType which = VideoCommon::CacheType::All) override;
    void WaitForIdle() override;
    void FragmentBarrier() override;
    void TiledCacheBarrier() override {}
    void FlushCommands() override;
    void TickFrame() override;
    bool AccelerateConditionalRendering() override;
    bool AccelerateSurfaceCopy(const Tegra::Engines::Fermi2D::Surface& src,
                               const Tegra::Engines::Fermi2D::Surface& dst,
                               const Tegra::Engines::Fermi2D::Config& copy_config) override;
    Tegra::Engines::AccelerateDMAInterface& AccessAccelerateDMA() override;
    void AccelerateInlineToMemory(GPUVAddr address, std::size_t copy_size,
                                  std::span<const u8> memory) override;
    void LoadDiskResources(u64 title_id, std::stop_token stop_loading,
                           const ZirerOvod::DiskResourceLoadCallback& callback) override;
    void InitializeChannel(Tegra::Control::ChannelState& channel) override;
    void BindChannel(Tegra::Control::ChannelState& channel) override;
    void ReleaseChannel(s32 channel_id) override;
    bool HasDrawTransformFeedback() override;

    // One step of the flush cadence; every draw, clear and dispatch runs it.
    void FlushWork();

    // The cached image holding a display framebuffer, if any.
    std::optional<AcceleratedDisplayInfo> AccelerateDisplay(const Tegra::FramebufferConfig& config,
                                                            DAddr framebuffer_addr,
                                                            u32 pixel_stride);

    // What the rasterizer owns (the renderer's presentation and tests).
    Objects& Owned() noexcept { return objects; }

private:
    Tegra::Engines::Maxwell3D* Engine3D() const;
    Tegra::Engines::KeplerCompute* EngineCompute() const;
    // The z-pass counter follows the engine's pixel-count enable (0x545).
    void UpdateZPassCounter();
    template <typename Record>
    void DrawWithPipeline(bool is_indexed, Record&& record_draw);
    void LogDraw(const DrawParams& params, bool is_indexed) const;
    // The indirect draws' commands, skipped with a log line when the
    // buffers the cache gave do not hold what the command reads.
    // (IndirectParams is the draw manager's.)
    template <typename IndirectParams>
    void RecordDrawByteCount(const IndirectParams& params);
    template <typename IndirectParams>
    void RecordDrawIndirect(const IndirectParams& params);
    // Draws one indirect command may make on this device.
    u32 MaxIndirectDraws() const;
    template <typename Framebuffer>
    void ClearColorAttachment(const Framebuffer& framebuffer, u32 clear_surface,
                              const VkClearRect& clear_rect);
    template <typename Framebuffer>
    void ClearDepthStencil(const Framebuffer& framebuffer, u32 clear_surface,
                           const VkClearRect& clear_rect);

    Tegra::GPU& gpu;
    Tegra::MaxwellDeviceMemoryManager& device_memory;
    MemoryAllocator& memory_allocator;
    Objects objects;
    vk::Event wait_event;
    u32 draw_counter = 0;
};

} // namespace Vulkan
