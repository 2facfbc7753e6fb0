// The null renderer's rasterizer: it accepts every request and draws
// nothing, keeping just what the guest's driver code needs to run: query
// results written at once, syncpoints and fences signalled at once, and the
// per-channel state of the bound channel.
#pragma once

#include "common/common_types.h"
#include "video_core/control/channel_state_cache.h"
#include "video_core/engines/maxwell_dma.h"
#include "video_core/rasterizer_interface.h"

namespace Tegra {
class GPU;
}

namespace Null {

// Buffer copies and clears are taken as done; image transfers are left to
// the copy engine.
class AccelerateDMA final : public Tegra::Engines::AccelerateDMAInterface {
public:
    bool BufferCopy(u64, u64, u64) override { return true; }
    bool BufferClear(u64, u64, u32) override { return true; }
    bool ImageToBuffer(const Tegra::DMA::ImageCopy&, const Tegra::DMA::ImageOperand&,
                       const Tegra::DMA::BufferOperand&) override {
        return false;
    }
    bool BufferToImage(const Tegra::DMA::ImageCopy&, const Tegra::DMA::BufferOperand&,
                       const Tegra::DMA::ImageOperand&) override {
        return false;
    }
};

class RasterizerNull final : public ZirerOvod::RasterizerInterface,
                             protected VideoCommon::ChannelSetupCaches<VideoCommon::ChannelInfo> {
public:
    explicit RasterizerNull(Tegra::GPU& gpu);
    ~RasterizerNull() override;

    void Draw(bool, u32) override {}
    void DrawTexture() override {}
    void Clear(u32) override {}
    void DispatchCompute() override {}
    void ResetCounter(VideoCommon::QueryType) override {}
    // The payload is the result of every query, written at once through the
    // bound channel's memory.
    void Query(u64 gpu_addr, VideoCommon::QueryType type, VideoCommon::QueryPropertiesFlags flags, u32 payload,
               u32 subreport) override;
    void BindGraphicsUniformBuffer(std::size_t, u32, u64, u32) override {}
    void DisableGraphicsUniformBuffer(std::size_t, u32) override {}
    void SignalFence(std::function<void()>&& func) override { func(); }
    void SyncOperation(std::function<void()>&& func) override { func(); }
    void SignalSyncPoint(u32 value) override;
    void SignalReference() override {}
    void ReleaseFences(bool) override {}
    void FlushAll() override {}
    void FlushRegion(u64, u64, VideoCommon::CacheType) override {}
    bool MustFlushRegion(u64, u64, VideoCommon::CacheType) override { return false; }
    ZirerOvod::FlushArea GetFlushArea(u64 addr, u64 size) override;
    void InvalidateRegion(u64, u64, VideoCommon::CacheType) override {}
    void OnCacheInvalidation(u64, u64) override {}
    bool OnCPUWrite(u64, u64) override { return false; }
    void InvalidateGPUCache() override {}
    void UnmapMemory(u64, u64) override {}
    void ModifyGPUMemory(std::size_t, u64, u64) override {}
    void FlushAndInvalidateRegion(u64, u64, VideoCommon::CacheType) override {}
    void WaitForIdle() override {}
    void FragmentBarrier() override {}
    void TiledCacheBarrier() override {}
    void FlushCommands() override {}
    void TickFrame() override {}
    bool AccelerateSurfaceCopy(const Tegra::Engines::Fermi2D::Surface&, const Tegra::Engines::Fermi2D::Surface&,
                               const Tegra::Engines::Fermi2D::Config&) override {
        return true;
    }
    Tegra::Engines::AccelerateDMAInterface& AccessAccelerateDMA() override { return accelerate_dma; }
    void AccelerateInlineToMemory(u64, std::size_t, std::span<const u8>) override {}
    void LoadDiskResources(u64, std::stop_token, const ZirerOvod::DiskResourceLoadCallback&) override {}
    void InitializeChannel(Tegra::Control::ChannelState& channel) override;
    void BindChannel(Tegra::Control::ChannelState& channel) override;
    void ReleaseChannel(s32 channel_id) override;

private:
    Tegra::GPU& gpu;
    AccelerateDMA accelerate_dma;
};

} // namespace Null
