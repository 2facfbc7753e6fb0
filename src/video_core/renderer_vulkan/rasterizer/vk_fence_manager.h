// The Vulkan side of the fence manager: fences are ticks of the scheduler's
// timeline, released when the master semaphore reaches them.
#pragma once

#include <memory>

#include "common/common_types.h"
#include "video_core/fence_manager.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"

namespace VideoCommon {
template <typename P>
class BufferCache;
template <typename P>
class TextureCache;
template <typename P>
class QueryCacheBase;
} // namespace VideoCommon

namespace Vulkan {

class Device;
struct BufferCacheParams;
struct QueryCacheParams;
struct TextureCacheParams;

class InnerFence {
public:
    explicit InnerFence(Scheduler& scheduler_, bool is_stubbed_)
        : is_stubbed{is_stubbed_}, scheduler{scheduler_} {}

    // Takes the scheduler's current tick and submits the work recorded up
    // to it; a stubbed fence does neither.
    void Queue();
    // A stubbed fence always counts as signalled.
    [[nodiscard]] bool IsSignaled() const;
    // Returns once the GPU has reached the fence's tick (at once for a
    // stubbed fence or one never queued).
    void Wait();

    [[nodiscard]] bool IsStubbed() const noexcept { return is_stubbed; }
    [[nodiscard]] u64 WaitTick() const noexcept { return wait_tick; }

private:
    bool is_stubbed;
    Scheduler& scheduler;
    u64 wait_tick = 0;
};

using Fence = std::shared_ptr<InnerFence>;

// The fence manager over the caches of P (P::TypeFence is Fence).
template <typename P>
class FenceManagerOf : public VideoCommon::FenceManager<P> {
    using Base = VideoCommon::FenceManager<P>;

public:
    explicit FenceManagerOf(ZirerOvod::RasterizerInterface& rasterizer, Tegra::GPU& gpu,
                            typename P::TypeTextureCache& texture_cache,
                            typename P::TypeBufferCache& buffer_cache,
                            typename P::TypeQueryCache& query_cache, const Device&,
                            Scheduler& scheduler_)
        : Base(rasterizer, gpu, texture_cache, buffer_cache, query_cache), scheduler{scheduler_} {
        this->StartReleaseThread();
    }
    ~FenceManagerOf() override {
        this->StopReleaseThread();
    }

protected:
    Fence CreateFence(bool is_stubbed) override {
        return std::make_shared<InnerFence>(scheduler, is_stubbed);
    }
    void QueueFence(Fence& fence) override { fence->Queue(); }
    bool IsFenceSignaled(Fence& fence) const override { return fence->IsSignaled(); }
    void WaitFence(Fence& fence) override { fence->Wait(); }

private:
    Scheduler& scheduler;
};

// The caches of the renderer.
struct FenceManagerParams {
    using TypeFence = Fence;
    using TypeTextureCache = VideoCommon::TextureCache<TextureCacheParams>;
    using TypeBufferCache = VideoCommon::BufferCache<BufferCacheParams>;
    using TypeQueryCache = VideoCommon::QueryCacheBase<QueryCacheParams>;
};

using FenceManager = FenceManagerOf<FenceManagerParams>;

} // namespace Vulkan
