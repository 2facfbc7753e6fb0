// The rasterizer's flushes and invalidations of guest memory, its fences
// and syncpoints, and its queries. Each cache is reached under its own
// mutex, one at a time; the query and shader caches lock for themselves.
#pragma once

#include "common/logging/log.h"
#include "common/settings.h"
#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer_core.h"

namespace Vulkan {

// Keeps the host caches and guest memory in step. Flushes download what the GPU wrote, while
// invalidations tell the caches that guest memory has changed; fences, syncpoints and query
// reports are passed on to the fence manager and the query cache. Where a CacheType argument is
// taken, it picks the caches to visit. The texture and buffer locks are taken in separate scopes,
// so neither is held while the other is waited for. FlushAndInvalidateRegion joins both halves,
// and there the download has to come first.
template <typename P>
void RasterizerVulkanOf<P>::FlushRegion(DAddr addr, u64 size, VideoCommon::CacheType which) {
    using RasterizerDetail::Selects;
    using VideoCommon::CacheType;
    // Address 0 or an empty range is treated as nothing to do, so no lock is taken.
    if (addr == 0 || size == 0) {
        return;
    }
    if (Selects(which, CacheType::TextureCache)) {
        std::scoped_lock lock{objects.texture_cache.mutex};
        objects.texture_cache.DownloadMemory(addr, size);
    }
    if (Selects(which, CacheType::BufferCache)) {
        std::scoped_lock lock{objects.buffer_cache.access_mutex};
        objects.buffer_cache.DownloadMemory(addr, size);
    }
    if (Selects(which, CacheType::QueryCache)) {
        objects.query_cache.FlushRegion(addr, size);
    }
}

// Tells whether the GPU holds newer data for the range than guest memory. The buffer cache is
// asked first and can settle the answer alone. Query and shader caches are not consulted, so
// selecting just those gives false.
template <typename P>
bool RasterizerVulkanOf<P>::MustFlushRegion(DAddr addr, u64 size, VideoCommon::CacheType which) {
    using RasterizerDetail::Selects;
    using VideoCommon::CacheType;
    if (Selects(which, CacheType::BufferCache)) {
        std::scoped_lock lock{objects.buffer_cache.access_mutex};
        if (objects.buffer_cache.IsRegionGpuModified(addr, size)) {
            return true;
        }
    }
    // Below the high GPU accuracy level, texture changes are not reported: a range modified only
    // by textures then yields false.
    if (Selects(which, CacheType::TextureCache) && Settings::IsGPULevelHigh()) {
        std::scoped_lock lock{objects.texture_cache.mutex};
        return objects.texture_cache.IsRegionGpuModified(addr, size);
    }
    return false;
}

// Returns the range to flush around an address. The texture cache's own area wins if it has one;
// otherwise the request is widened to whole pages.
template <typename P>
ZirerOvod::FlushArea RasterizerVulkanOf<P>::GetFlushArea(DAddr addr, u64 size) {
    {
        // The inner scope releases the lock before the page fallback, which needs no cache.
        std::scoped_lock lock{objects.texture_cache.mutex};
        if (const auto area = objects.texture_cache.GetFlushArea(addr, size); area) {
            return {area->start_address, area->end_address, area->preemptive};
        }
    }
    constexpr u64 PAGE = 4096;
    // Start is rounded down and end up to 4096. Address 0x1234 with size 0x100 ends at 0x1334 and
    // gives 0x1000 to 0x2000. An end already on a page boundary stays there.
    return {addr & ~(PAGE - 1), (addr + size + PAGE - 1) & ~(PAGE - 1), true};
}

// Tells the selected caches that the range was written outside them. Unlike FlushRegion, this also
// covers the shader cache, whose pipelines are built from code in guest memory.
template <typename P>
void RasterizerVulkanOf<P>::InvalidateRegion(DAddr addr, u64 size, VideoCommon::CacheType which) {
    using RasterizerDetail::Selects;
    using VideoCommon::CacheType;
    if (addr == 0 || size == 0) {
        return;
    }
    if (Selects(which, CacheType::TextureCache)) {
        std::scoped_lock lock{objects.texture_cache.mutex};
        objects.texture_cache.WriteMemory(addr, size);
    }
    if (Selects(which, CacheType::BufferCache)) {
        std::scoped_lock lock{objects.buffer_cache.access_mutex};
        objects.buffer_cache.WriteMemory(addr, size);
    }
    if (Selects(which, CacheType::QueryCache)) {
        objects.query_cache.InvalidateRegion(addr, size);
    }
    if (Selects(which, CacheType::ShaderCache)) {
        objects.pipeline_cache.InvalidateRegion(addr, size);
    }
}

// Does the work of InvalidateRegion for a list of ranges and for all four caches. Each mutex is
// taken once for the whole list instead of once per range. Entries are not tested for address 0 or
// size 0 here.
template <typename P>
void RasterizerVulkanOf<P>::InnerInvalidation(
    std::span<const std::pair<DAddr, std::size_t>> sequences) {
    {
        std::scoped_lock lock{objects.texture_cache.mutex};
        for (const auto& [addr, size] : sequences) {
            objects.texture_cache.WriteMemory(addr, size);
        }
    }
    {
        std::scoped_lock lock{objects.buffer_cache.access_mutex};
        for (const auto& [addr, size] : sequences) {
            objects.buffer_cache.WriteMemory(addr, size);
        }
    }
    for (const auto& [addr, size] : sequences) {
        objects.query_cache.InvalidateRegion(addr, size);
        objects.pipeline_cache.InvalidateRegion(addr, size);
    }
}

// Reaches the texture, buffer and shader caches, but leaves the query cache alone, unlike
// InvalidateRegion with all caches selected.
template <typename P>
void RasterizerVulkanOf<P>::OnCacheInvalidation(DAddr addr, u64 size) {
    if (addr == 0 || size == 0) {
        return;
    }
    {
        std::scoped_lock lock{objects.texture_cache.mutex};
        objects.texture_cache.WriteMemory(addr, size);
    }
    {
        std::scoped_lock lock{objects.buffer_cache.access_mutex};
        objects.buffer_cache.WriteMemory(addr, size);
    }
    objects.pipeline_cache.InvalidateRegion(addr, size);
}

// Returns true when the buffer cache has taken charge of the write; the texture and shader caches
// are then not told. On false, both have been informed. The buffer cache must be asked first,
// since its answer decides whether the rest runs.
template <typename P>
bool RasterizerVulkanOf<P>::OnCPUWrite(DAddr addr, u64 size) {
    {
        std::scoped_lock lock{objects.buffer_cache.access_mutex};
        if (objects.buffer_cache.OnCPUWrite(addr, size)) {
            return true;
        }
    }
    {
        std::scoped_lock lock{objects.texture_cache.mutex};
        objects.texture_cache.WriteMemory(addr, size);
    }
    objects.pipeline_cache.InvalidateRegion(addr, size);
    return false;
}

template <typename P>
void RasterizerVulkanOf<P>::InvalidateGPUCache() {
    gpu.InvalidateGPUCache();
}

// The texture cache is told of the unmapping itself, whereas the buffer cache handles it as a
// write to the range.
template <typename P>
void RasterizerVulkanOf<P>::UnmapMemory(DAddr addr, u64 size) {
    {
        std::scoped_lock lock{objects.texture_cache.mutex};
        objects.texture_cache.UnmapMemory(addr, size);
    }
    {
        std::scoped_lock lock{objects.buffer_cache.access_mutex};
        objects.buffer_cache.WriteMemory(addr, size);
    }
    objects.pipeline_cache.OnCacheInvalidation(addr, size);
}

// Works on GPU virtual addresses, so the address space id is needed to tell equal addresses in
// different spaces apart. Just the texture cache is informed.
template <typename P>
void RasterizerVulkanOf<P>::ModifyGPUMemory(std::size_t as_id, GPUVAddr addr, u64 size) {
    std::scoped_lock lock{objects.texture_cache.mutex};
    objects.texture_cache.UnmapGPUMemory(as_id, addr, size);
}

template <typename P>
void RasterizerVulkanOf<P>::FlushAndInvalidateRegion(DAddr addr, u64 size,
                                                     VideoCommon::CacheType which) {
    // The download must precede the invalidation, which tells the caches that guest memory is now
    // the newer copy. Below the high level the download is skipped and the range is only
    // invalidated.
    if (Settings::IsGPULevelHigh()) {
        FlushRegion(addr, size, which);
    }
    InvalidateRegion(addr, size, which);
}

template <typename P>
void RasterizerVulkanOf<P>::SignalFence(std::function<void()>&& func) {
    // A named rvalue reference is an lvalue, so without std::move the callback would be copied.
    objects.fence_manager.SignalFence(std::move(func));
}

template <typename P>
void RasterizerVulkanOf<P>::SyncOperation(std::function<void()>&& func) {
    objects.fence_manager.SyncOperation(std::move(func));
}

template <typename P>
void RasterizerVulkanOf<P>::SignalSyncPoint(u32 value) {
    objects.fence_manager.SignalSyncPoint(value);
}

template <typename P>
void RasterizerVulkanOf<P>::SignalReference() {
    objects.fence_manager.SignalReference();
}

template <typename P>
void RasterizerVulkanOf<P>::ReleaseFences(bool force) {
    objects.fence_manager.WaitPendingFences(force);
}

template <typename P>
void RasterizerVulkanOf<P>::Query(GPUVAddr gpu_addr, VideoCommon::QueryType type,
                                  VideoCommon::QueryPropertiesFlags flags, u32 payload,
                                  u32 subreport) {
    objects.query_cache.CounterReport(gpu_addr, type, flags, payload, subreport);
}

// Passes four counter types on to the query cache; a reset of another type has no effect beyond a
// debug message.
template <typename P>
void RasterizerVulkanOf<P>::ResetCounter(VideoCommon::QueryType type) {
    using VideoCommon::QueryType;
    switch (type) {
    case QueryType::StreamingPrimitivesSucceeded:
    case QueryType::VtgPrimitivesOut:
    case QueryType::ZPassPixelCount64:
    case QueryType::StreamingByteCount:
        objects.query_cache.CounterReset(type);
        return;
    default:
        LOG_DEBUG(Render_Vulkan, "Unimplemented counter reset={}", static_cast<u32>(type));
        return;
    }
}

template <typename P>
bool RasterizerVulkanOf<P>::AccelerateConditionalRendering() {
    // Done before the query cache is asked, in the same order as in the draw and compute paths.
    // Without GPU memory this step is skipped.
    if (gpu_memory != nullptr) {
        gpu_memory->FlushCaching();
    }
    return objects.query_cache.AccelerateHostConditionalRendering();
}

} // namespace Vulkan
