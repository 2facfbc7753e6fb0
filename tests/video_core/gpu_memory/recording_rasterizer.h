// A rasterizer that records the calls the memory managers make of it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "video_core/control/channel_state.h"
#include "video_core/rasterizer_interface.h"

// Turns selected rasterizer callbacks into lines of text that a test can compare in order. Those
// overrides format their arguments through one helper, which appends to a shared list under the
// mutex, and the test drains that list between steps. Batched invalidations are kept as address
// and size pairs in a list of their own, so their order relative to the text lines is not
// recorded. Callbacks that carry work run it at once.
struct RecordingRasterizer : ZirerOvod::RasterizerInterface {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::vector<std::pair<u64, std::size_t>>> inner_invalidations;

    template <typename... Args>
    void Record(fmt::format_string<Args...> format, Args&&... args) {
        std::scoped_lock lock{mutex};
        calls.push_back(fmt::format(format, std::forward<Args>(args)...));
    }
    // Leaves the list empty, so the next call returns only what was recorded after this one. The
    // batches in inner_invalidations stay where they are.
    std::vector<std::string> Take() {
        std::scoped_lock lock{mutex};
        return std::exchange(calls, {});
    }

    void Draw(bool, u32) override {}
    void DrawTexture() override {}
    void Clear(u32) override {}
    void DispatchCompute() override {}
    void ResetCounter(VideoCommon::QueryType) override {}
    void Query(u64, VideoCommon::QueryType, VideoCommon::QueryPropertiesFlags, u32, u32) override {}
    void BindGraphicsUniformBuffer(std::size_t, u32, u64, u32) override {}
    void DisableGraphicsUniformBuffer(std::size_t, u32) override {}
    // The callback runs on the calling thread before this returns and without the mutex held, so
    // it may itself call methods that record.
    void SignalFence(std::function<void()>&& func) override { func(); }
    void SyncOperation(std::function<void()>&& func) override { func(); }
    void SignalSyncPoint(u32) override {}
    void SignalReference() override {}
    void ReleaseFences(bool force) override { Record("ReleaseFences {}", force); }
    void FlushAll() override {}
    void FlushRegion(u64 addr, u64 size, VideoCommon::CacheType which) override {
        Record("FlushRegion {:#x} {:#x} {}", addr, size, static_cast<u32>(which));
    }
    bool MustFlushRegion(u64, u64, VideoCommon::CacheType) override { return false; }
    // The area is exactly the range asked for, with no rounding to pages: 0x1000 and 0x20 give
    // 0x1000 to 0x1020.
    ZirerOvod::FlushArea GetFlushArea(u64 addr, u64 size) override { return {addr, addr + size, false}; }
    void InvalidateRegion(u64 addr, u64 size, VideoCommon::CacheType which) override {
        Record("InvalidateRegion {:#x} {:#x} {}", addr, size, static_cast<u32>(which));
    }
    // Copies the pairs, since a span only borrows them. One call makes one entry, an empty one
    // included, so batch boundaries stay visible.
    void InnerInvalidation(std::span<const std::pair<u64, std::size_t>> sequences) override {
        std::scoped_lock lock{mutex};
        inner_invalidations.emplace_back(sequences.begin(), sequences.end());
    }
    void OnCacheInvalidation(u64 addr, u64 size) override { Record("OnCacheInvalidation {:#x} {:#x}", addr, size); }
    bool OnCPUWrite(u64, u64) override { return false; }
    void InvalidateGPUCache() override {}
    void UnmapMemory(u64 addr, u64 size) override { Record("UnmapMemory {:#x} {:#x}", addr, size); }
    void ModifyGPUMemory(std::size_t, u64 addr, u64 size) override {
        Record("ModifyGPUMemory {:#x} {:#x}", addr, size);
    }
    void FlushAndInvalidateRegion(u64, u64, VideoCommon::CacheType) override {}
    void WaitForIdle() override {}
    void FragmentBarrier() override {}
    void TiledCacheBarrier() override {}
    void FlushCommands() override { Record("FlushCommands"); }
    void TickFrame() override {}
    // There is no object to return a reference to, so a call ends the process.
    Tegra::Engines::AccelerateDMAInterface& AccessAccelerateDMA() override { std::abort(); }
    void AccelerateInlineToMemory(u64, std::size_t, std::span<const u8>) override {}
    void BindChannel(Tegra::Control::ChannelState& channel) override { Record("BindChannel {}", channel.bind_id); }
    void InitializeChannel(Tegra::Control::ChannelState& channel) override {
        Record("InitializeChannel {}", channel.bind_id);
    }
};
