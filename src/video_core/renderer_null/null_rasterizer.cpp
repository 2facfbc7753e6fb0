/*
 * Answers the guest's queries, syncpoints and flush questions without any rendering. Results go
 * straight to guest memory through the bound channel, and the channel calls forward to the
 * inherited channel cache. A query made while no channel memory is bound is dropped.
 */
#include "video_core/renderer_null/null_rasterizer.h"

#include "common/logging/log.h"
#include "video_core/gpu.h"
#include "video_core/host1x/host1x.h"
#include "video_core/memory_manager.h"

namespace Null {
namespace {

constexpr u64 kFlushPage = 4096;

} // namespace

RasterizerNull::RasterizerNull(Tegra::GPU& gpu_) : gpu{gpu_} {}

RasterizerNull::~RasterizerNull() = default;

void RasterizerNull::Query(u64 gpu_addr, VideoCommon::QueryType, VideoCommon::QueryPropertiesFlags flags,
                           u32 payload, u32) {
    if (gpu_memory == nullptr) {
        return;
    }
    if ((static_cast<u32>(flags) & static_cast<u32>(VideoCommon::QueryPropertiesFlags::HasTimestamp)) != 0) {
        // The timestamp goes in before the payload, so a guest polling the payload finds the time
        // already there.
        gpu_memory->Write<u64>(gpu_addr + 8, gpu.GetTicks());
        gpu_memory->Write<u64>(gpu_addr, payload);
    } else {
        gpu_memory->Write<u32>(gpu_addr, payload);
    }
}

void RasterizerNull::SignalSyncPoint(u32 value) {
    if (value >= Tegra::Host1x::SyncpointManager::num_syncpoints) {
        LOG_ERROR(HW_GPU, "Syncpoint {} is out of range (the GPU has {})", value,
                  Tegra::Host1x::SyncpointManager::num_syncpoints);
        return;
    }
    auto& syncpoint_manager = gpu.Host1x().GetSyncpointManager();
    // No host work is outstanding, so both counters advance together.
    syncpoint_manager.IncrementGuest(value);
    syncpoint_manager.IncrementHost(value);
}

ZirerOvod::FlushArea RasterizerNull::GetFlushArea(u64 addr, u64 size) {
    // Rounds outwards to whole pages: address 0x1800 with size 0x1000 gives 0x1000 to 0x3000.
    const u64 start = addr & ~(kFlushPage - 1);
    const u64 end = (addr + size + kFlushPage - 1) & ~(kFlushPage - 1);
    return {start, end, true};
}

void RasterizerNull::InitializeChannel(Tegra::Control::ChannelState& channel) { CreateChannel(channel); }

void RasterizerNull::BindChannel(Tegra::Control::ChannelState& channel) { BindToChannel(channel.bind_id); }

void RasterizerNull::ReleaseChannel(s32 channel_id) { EraseChannel(channel_id); }

} // namespace Null
