// The rasterizer's core: construction and destruction, the flush cadence,
// the wait for idle, barriers, the frame tick, uniform buffers, channels
// and the disk caches.
#pragma once

#include <mutex>

#include "common/settings.h"
#include "video_core/control/channel_state.h"
#include "video_core/engines/kepler_compute.h"
#include "video_core/engines/maxwell_3d.h"
#include "video_core/gpu.h"
#include "video_core/memory_manager.h"
#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer_of.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

namespace RasterizerDetail {

// Draw-like operations between two hand-overs of the recorded chunk to the
// worker, and the count past which the cadence submits.
constexpr u32 DISPATCH_PERIOD = 8;
// Tested only on every eighth operation. Since 4095 % 8 is 7, count 4095 still dispatches, and the
// submit falls on count 4103.
constexpr u32 SUBMIT_THRESHOLD = 4095;

// 3D engine register words the rasterizer reads itself.
constexpr std::size_t ZPASS_PIXEL_COUNT_ENABLE = 0x545;
constexpr std::size_t CLEAR_COLOR_R = 0x360; // green, blue, alpha follow
constexpr std::size_t CLEAR_DEPTH = 0x364;
constexpr std::size_t CLEAR_STENCIL = 0x368;
constexpr std::size_t CLEAR_CONTROL = 0x43E;
constexpr std::size_t STENCIL_FRONT_COMPARE_MASK = 0x4E6;
constexpr std::size_t STENCIL_FRONT_WRITE_MASK = 0x4E7;
constexpr std::size_t CLEAR_SURFACE = 0x674;
constexpr std::size_t RT_FORMAT_0 = 0x204; // + 0x10 per target

// Treats both values as bit sets and looks for a shared bit. A set of 0b0110 selects the cache
// with bit 0b0100 but not the one with 0b0001, and an empty set selects none.
constexpr bool Selects(VideoCommon::CacheType which, VideoCommon::CacheType cache) {
    return (static_cast<u32>(which) & static_cast<u32>(cache)) != 0;
}

} // namespace RasterizerDetail

// Builds the caches with this object as their rasterizer interface while it is still under
// construction, so they must not call back into it from their constructors.
template <typename P>
RasterizerVulkanOf<P>::RasterizerVulkanOf(Tegra::GPU& gpu_,
                                          Tegra::MaxwellDeviceMemoryManager& device_memory_,
                                          Core::Frontend::EmuWindow&, const Device& device_,
                                          MemoryAllocator& memory_allocator_,
                                          StateTracker& state_tracker_, Scheduler& scheduler_)
    : RasterizerDynamicState(device_, scheduler_, state_tracker_), gpu{gpu_},
      device_memory{device_memory_}, memory_allocator{memory_allocator_},
      objects(static_cast<ZirerOvod::RasterizerInterface&>(*this),
              RasterizerDeps{gpu_, device_memory_, device_, memory_allocator_, state_tracker_,
                             scheduler_}),
      wait_event{device_.GetLogical().CreateEvent()} {
    // The type arrives as a plain u32 and is cast back, so callers must pass QueryType values. The
    // lambda holds `this` and is valid only as long as the rasterizer lives.
    counter_enable = [this](u32 type, bool enable) {
        objects.query_cache.CounterEnable(static_cast<VideoCommon::QueryType>(type), enable);
    };
    // The scheduler keeps a raw pointer to a member of this object; the destructor takes it back.
    scheduler.SetQueryCache(&objects.query_cache);
}

// The order matters. Recorded lambdas and submitted commands carry the raw handle of wait_event,
// so the worker and then the scheduler are finished first. The query cache stays attached until
// that is done, and the event goes last.
template <typename P>
RasterizerVulkanOf<P>::~RasterizerVulkanOf() {
    scheduler.WaitWorker();
    scheduler.Finish();
    scheduler.SetQueryCache(nullptr);
    wait_event.reset();
}

// Called at the start of draws, clears and dispatches. Counts 7, 15, 23 and so on hand the
// recorded chunk to the worker, and the rest return at once. Past the threshold, the same slot
// submits to the device instead and starts the count again.
template <typename P>
void RasterizerVulkanOf<P>::FlushWork() {
    ++draw_counter;
    if (draw_counter % RasterizerDetail::DISPATCH_PERIOD != RasterizerDetail::DISPATCH_PERIOD - 1) {
        return;
    }
    if (draw_counter <= RasterizerDetail::SUBMIT_THRESHOLD) {
        scheduler.DispatchWork();
        return;
    }
    scheduler.Flush();
    draw_counter = 0;
}

// Submits at once, unless no operation has been counted since the last submit or frame tick.
template <typename P>
void RasterizerVulkanOf<P>::FlushCommands() {
    if (draw_counter == 0) {
        return;
    }
    draw_counter = 0;
    scheduler.Flush();
}

// Leaves the current render pass; no barrier is recorded by this method itself.
template <typename P>
void RasterizerVulkanOf<P>::FragmentBarrier() {
    scheduler.RequestOutsideRenderPassOperationContext();
}

// Orders all earlier GPU work before all later work within the command stream. The calling thread
// does not wait for the GPU.
template <typename P>
void RasterizerVulkanOf<P>::WaitForIdle() {
    objects.query_cache.NotifyWFI();
    // vkCmdSetEvent is not allowed inside a render pass, so the pass must be left before the
    // lambda is recorded.
    scheduler.RequestOutsideRenderPassOperationContext();
    // Everything recorded before must have finished and its writes be
    // visible to everything recorded after: the wait ends at all commands
    // and carries a memory barrier (a wait into the top of the pipe without
    // one would order nothing).
    const VkPipelineStageFlags stages = WaitForIdleStages(device.Extensions().transform_feedback);
    // The raw event handle and the stages are copied, as the lambda runs later on the worker.
    scheduler.Record([event = *wait_event, stages](vk::CommandBuffer cmdbuf) {
        const VkMemoryBarrier barrier{
            .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
            .pNext = nullptr,
            .srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT,
            .dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
        };
        const auto& dld = cmdbuf.Dispatch();
        dld.vkCmdSetEvent(*cmdbuf, event, stages);
        // Vulkan requires the source stages of the wait to equal those the event was set with,
        // hence the same variable in both calls.
        dld.vkCmdWaitEvents(*cmdbuf, 1, &event, stages, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 1,
                            &barrier, 0, nullptr, 0, nullptr);
    });
    std::scoped_lock lock{objects.buffer_cache.access_mutex};
    objects.buffer_cache.AccumulateFlushes();
}

template <typename P>
void RasterizerVulkanOf<P>::TickFrame() {
    // The count starts afresh with each frame, so FlushCommands right after a tick does nothing
    // until another operation is counted.
    draw_counter = 0;
    objects.guest_descriptor_queue.TickFrame();
    objects.compute_pass_descriptor_queue.TickFrame();
    objects.fence_manager.TickFrame();
    objects.staging_pool.TickFrame();
    {
        std::scoped_lock lock{objects.texture_cache.mutex};
        objects.texture_cache.TickFrame();
    }
    {
        std::scoped_lock lock{objects.buffer_cache.access_mutex};
        objects.buffer_cache.TickFrame();
    }
}

template <typename P>
void RasterizerVulkanOf<P>::BindGraphicsUniformBuffer(std::size_t stage, u32 index,
                                                      GPUVAddr gpu_addr, u32 size) {
    std::scoped_lock lock{objects.buffer_cache.access_mutex};
    objects.buffer_cache.BindGraphicsUniformBuffer(stage, index, gpu_addr, size);
}

template <typename P>
void RasterizerVulkanOf<P>::DisableGraphicsUniformBuffer(std::size_t stage, u32 index) {
    std::scoped_lock lock{objects.buffer_cache.access_mutex};
    objects.buffer_cache.DisableGraphicsUniformBuffer(stage, index);
}

// The property has meaning only with the extension present, so the extension is tested first.
// vkCmdDrawIndirectByteCountEXT needs both.
template <typename P>
bool RasterizerVulkanOf<P>::HasDrawTransformFeedback() {
    return device.Extensions().transform_feedback &&
           device.Properties().transform_feedback.transformFeedbackDraw != VK_FALSE;
}

template <typename P>
void RasterizerVulkanOf<P>::LoadDiskResources(u64 title_id, std::stop_token stop_loading,
                                              const ZirerOvod::DiskResourceLoadCallback& callback) {
    objects.pipeline_cache.LoadDiskResources(title_id, stop_loading, callback);
}

// Registers the channel with each per-channel cache and sets up its state tables. BindChannel
// later selects it by id.
template <typename P>
void RasterizerVulkanOf<P>::InitializeChannel(Tegra::Control::ChannelState& channel) {
    CreateChannel(channel);
    {
        // Both mutexes are taken in one scoped_lock, which acquires several without deadlock
        // whatever order other threads use. Two separate nested locks would lose that.
        std::scoped_lock lock{objects.buffer_cache.access_mutex, objects.texture_cache.mutex};
        objects.texture_cache.CreateChannel(channel);
        objects.buffer_cache.CreateChannel(channel);
    }
    objects.pipeline_cache.CreateChannel(channel);
    objects.query_cache.CreateChannel(channel);
    state_tracker.SetupTables(channel);
}

// Switches the rasterizer and its caches to one channel. All of them must move together, or a draw
// would mix the state of two channels.
template <typename P>
void RasterizerVulkanOf<P>::BindChannel(Tegra::Control::ChannelState& channel) {
    const s32 channel_id = channel.bind_id;
    BindToChannel(channel_id);
    {
        std::scoped_lock lock{objects.buffer_cache.access_mutex, objects.texture_cache.mutex};
        objects.texture_cache.BindToChannel(channel_id);
        objects.buffer_cache.BindToChannel(channel_id);
    }
    objects.pipeline_cache.BindToChannel(channel_id);
    objects.query_cache.BindToChannel(channel_id);
    state_tracker.ChangeChannel(channel);
    // Tracked state describes the previous channel's registers. Invalidating it after the change
    // makes the next draw set its dynamic state again.
    state_tracker.InvalidateState();
    // Asked after BindToChannel, so that it sees the new channel. A channel without a 3D engine
    // has no registers to bind.
    if (Tegra::Engines::Maxwell3D* const engine = Engine3D(); engine != nullptr) {
        BindRegisters(engine->regs);
    }
}

// Removes the channel from the same caches that InitializeChannel registered it with, again with
// both mutexes taken together.
template <typename P>
void RasterizerVulkanOf<P>::ReleaseChannel(s32 channel_id) {
    EraseChannel(channel_id);
    {
        std::scoped_lock lock{objects.buffer_cache.access_mutex, objects.texture_cache.mutex};
        objects.texture_cache.EraseChannel(channel_id);
        objects.buffer_cache.EraseChannel(channel_id);
    }
    objects.pipeline_cache.EraseChannel(channel_id);
    objects.query_cache.EraseChannel(channel_id);
}

// Gives null when no channel is bound, when its payload is empty, or when the payload has no 3D
// engine. Callers have to handle null: Clear returns, for instance.
template <typename P>
Tegra::Engines::Maxwell3D* RasterizerVulkanOf<P>::Engine3D() const {
    if (channel_state == nullptr || !channel_state->channel.payload) {
        return nullptr;
    }
    return channel_state->channel.payload->maxwell_3d;
}

template <typename P>
Tegra::Engines::KeplerCompute* RasterizerVulkanOf<P>::EngineCompute() const {
    if (channel_state == nullptr || !channel_state->channel.payload) {
        return nullptr;
    }
    return channel_state->channel.payload->kepler_compute;
}

// Makes the pixel counter follow the guest's enable register. Clears, draws and texture draws call
// it before recording, so a change takes effect with the next of them. No engine counts as
// disabled.
template <typename P>
void RasterizerVulkanOf<P>::UpdateZPassCounter() {
    const Tegra::Engines::Maxwell3D* const engine = Engine3D();
    const bool enabled = engine != nullptr && engine->regs.Get(RasterizerDetail::ZPASS_PIXEL_COUNT_ENABLE) != 0;
    objects.query_cache.CounterEnable(VideoCommon::QueryType::ZPassPixelCount64, enabled);
}

} // namespace Vulkan
