// The one interface through which the emulated GPU's engines, its memory
// managers and the device memory manager reach a renderer: draws, queries,
// fences, cache flushes and invalidations, accelerated copies and channel
// changes. The order of the virtual functions is fixed. A rasterizer that
// does not override a function with a body here gets that default.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <utility>

#include "common/common_types.h"
#include "video_core/cache_types.h"
#include "video_core/engines/fermi_2d.h"
#include "video_core/query_cache/types.h"

namespace Tegra {
class MemoryManager;
namespace Engines {
class AccelerateDMAInterface;
}
namespace Control {
struct ChannelState;
}
} // namespace Tegra

namespace ZirerOvod {

using DAddr = u64;
using GPUVAddr = u64;

enum class LoadCallbackStage {
    Prepare,
    Build,
    Complete,
};
using DiskResourceLoadCallback = std::function<void(LoadCallbackStage, std::size_t, std::size_t)>;

// The range a flush of a CPU access covers; preemptive means the rasterizer
// has already made it valid for the CPU.
struct FlushArea {
    DAddr start_address;
    DAddr end_address;
    bool preemtive;
};

class RasterizerInterface {
public:
    virtual ~RasterizerInterface() = default;

    virtual void Draw(bool is_indexed, u32 instance_count) = 0;
    virtual void DrawIndirect() {}
    virtual void DrawTexture() = 0;
    virtual void Clear(u32 layer_count) = 0;
    virtual void DispatchCompute() = 0;
    virtual void ResetCounter(VideoCommon::QueryType type) = 0;
    virtual void Query(GPUVAddr gpu_addr, VideoCommon::QueryType type,
                       VideoCommon::QueryPropertiesFlags flags, u32 payload, u32 subreport) = 0;
    virtual void BindGraphicsUniformBuffer(std::size_t stage, u32 index, GPUVAddr gpu_addr,
                                           u32 size) = 0;
    virtual void DisableGraphicsUniformBuffer(std::size_t stage, u32 index) = 0;
    virtual void SignalFence(std::function<void()>&& func) = 0;
    virtual void SyncOperation(std::function<void()>&& func) = 0;
    virtual void SignalSyncPoint(u32 value) = 0;
    virtual void SignalReference() = 0;
    virtual void ReleaseFences(bool force = true) = 0;
    virtual void FlushAll() = 0;
    virtual void FlushRegion(DAddr addr, u64 size,
                             VideoCommon::CacheType which = VideoCommon::CacheType::All) = 0;
    [[nodiscard]] virtual bool MustFlushRegion(
        DAddr addr, u64 size, VideoCommon::CacheType which = VideoCommon::CacheType::All) = 0;
    [[nodiscard]] virtual FlushArea GetFlushArea(DAddr addr, u64 size) = 0;
    virtual void InvalidateRegion(DAddr addr, u64 size,
                                  VideoCommon::CacheType which = VideoCommon::CacheType::All) = 0;
    // Each range with every cache, unless the setting
    // skip_cpu_inner_invalidation is on.
    virtual void InnerInvalidation(std::span<const std::pair<DAddr, std::size_t>> sequences);
    virtual void OnCacheInvalidation(DAddr addr, u64 size) = 0;
    virtual bool OnCPUWrite(DAddr addr, u64 size) = 0;
    virtual void InvalidateGPUCache() = 0;
    virtual void UnmapMemory(DAddr addr, u64 size) = 0;
    virtual void ModifyGPUMemory(std::size_t as_id, GPUVAddr addr, u64 size) = 0;
    virtual void FlushAndInvalidateRegion(
        DAddr addr, u64 size, VideoCommon::CacheType which = VideoCommon::CacheType::All) = 0;
    virtual void WaitForIdle() = 0;
    virtual void FragmentBarrier() = 0;
    virtual void TiledCacheBarrier() = 0;
    virtual void FlushCommands() = 0;
    virtual void TickFrame() = 0;
    [[nodiscard]] virtual bool AccelerateConditionalRendering() { return false; }
    [[nodiscard]] virtual bool AccelerateSurfaceCopy(const Tegra::Engines::Fermi2D::Surface&,
                                                     const Tegra::Engines::Fermi2D::Surface&,
                                                     const Tegra::Engines::Fermi2D::Config&) {
        return false;
    }
    [[nodiscard]] virtual Tegra::Engines::AccelerateDMAInterface& AccessAccelerateDMA() = 0;
    virtual void AccelerateInlineToMemory(GPUVAddr address, std::size_t copy_size,
                                          std::span<const u8> memory) = 0;
    virtual void LoadDiskResources(u64, std::stop_token, const DiskResourceLoadCallback&) {}
    virtual void InitializeChannel(Tegra::Control::ChannelState&) {}
    virtual void BindChannel(Tegra::Control::ChannelState&) {}
    virtual void ReleaseChannel(s32) {}
    virtual void RegisterTransformFeedback(GPUVAddr) {}
    [[nodiscard]] virtual bool HasDrawTransformFeedback() { return false; }
};

} // namespace ZirerOvod
