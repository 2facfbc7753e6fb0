// The texture cache's construction, channels, frame tick and garbage
// collector. Registration, lookup and aliasing live in the headers
// included at the end.
#pragma once

#include <algorithm>
#include <array>
#include <stop_token>

#include "common/settings.h"
#include "video_core/dirty_flags.h"
#include "video_core/texture_cache/image_swizzle.h"
#include "video_core/texture_cache/texture_cache_base.h"
#include "video_core/textures/texture.h"

namespace VideoCommon {

// Sets up the scratch buffers, the null resources and the memory limits that the garbage collector
// works with. The decode worker has a single thread.
template <typename P>
TextureCache<P>::TextureCache(Runtime& runtime_, DeviceMemory& device_memory_)
    : runtime{runtime_}, device_memory{device_memory_}, decode_worker{1, "TextureDecoder"} {
    render_targets.depth_buffer_id = ImageViewId{};
    bound_target_images.fill(ImageId{});
    swizzle_scratch.resize_destructive(0x800000);
    unswizzle_scratch.resize_destructive(0x100000);

    // The null image, view and sampler are inserted while the pools are still empty, ahead of any
    // guest resource.
    void(image_slots.Insert(NullImageParams{}));
    void(view_slots.Insert(runtime, NullImageViewParams{}));
    Tegra::Texture::TSCEntry null_sampler{};
    null_sampler.raw[1] = 0x1E2; // linear filters, linear mipmaps, cube-map anisotropy
    void(sampler_slots.Insert(runtime, null_sampler));

    // The arithmetic is signed because subtracting the fixed reserves can go below zero on small
    // devices; the maximum with the defaults then applies before the cast to u64. With 8 GiB of
    // device memory and a target of 4 GiB, the critical candidate is 7.2 GiB, the expected one 5.6
    // GiB, and collection starts above 2 GiB.
    const s64 device_local = static_cast<s64>(runtime.GetDeviceLocalMemory());
    const s64 target = std::min<s64>(device_local, static_cast<s64>(TARGET_THRESHOLD));
    constexpr s64 MiB = 1LL << 20;
    critical_memory_limit = static_cast<u64>(
        std::max(std::min(device_local - (2 * target) / 10, device_local - 512 * MiB), DEFAULT_CRITICAL_MEMORY));
    expected_memory_limit = static_cast<u64>(
        std::max(std::min(device_local - (6 * target) / 10, device_local - 1024 * MiB), DEFAULT_EXPECTED_MEMORY));
    gc_threshold = static_cast<u64>((device_local - target) / 2);
    ReadUnswizzleSettings();
}

// With the feature disabled, the three tuning members keep the values they already had.
template <typename P>
void TextureCache<P>::ReadUnswizzleSettings() {
    if (!Settings::values.gpu_unswizzle_enabled.GetValue()) {
        return;
    }
    constexpr u64 MiB = 1ULL << 20;
    constexpr std::array<u64, 5> min_sizes{16 * MiB, 32 * MiB, 128 * MiB, 256 * MiB, 512 * MiB};
    constexpr std::array<u64, 5> stream_sizes{4 * MiB, 8 * MiB, 16 * MiB, 32 * MiB, 64 * MiB};
    constexpr std::array<u32, 5> chunk_slices{32, 64, 128, 256, 512};
    // Out-of-range values fall back to the Normal entries.
    const auto pick = [](const auto& table, auto setting) {
        // Casting to size_t turns a negative setting into a huge index, so the single upper-bound
        // check covers both ends.
        const size_t index = static_cast<size_t>(setting);
        return index < table.size() ? table[index] : table[2];
    };
    unswizzle_min_size = pick(min_sizes, Settings::values.gpu_unswizzle_texture_size.GetValue());
    unswizzle_stream_bytes = pick(stream_sizes, Settings::values.gpu_unswizzle_stream_size.GetValue());
    unswizzle_chunk_slices = pick(chunk_slices, Settings::values.gpu_unswizzle_chunk_size.GetValue());
}

template <typename P>
TextureCache<P>::~TextureCache() {
    // The worker stops before the decode contexts it writes are released:
    // a running decode completes, queued ones are dropped.
    std::stop_source stop;
    stop.request_stop();
    decode_worker.WaitForRequests(stop.get_token());
}

template <typename P>
void TextureCache<P>::CreateChannel(Tegra::Control::ChannelState& channel) {
    // The base goes first because the lookups below search its channel and address space maps for
    // this channel.
    ChannelSetupCaches<TextureCacheChannelInfo>::CreateChannel(channel);
    if (channel.memory_manager == nullptr) {
        return; // reported by the base
    }
    std::scoped_lock lock{config_mutex};
    const auto it = channel_map.find(channel.bind_id);
    const auto space = address_spaces.find(channel.memory_manager->GetID());
    if (it == channel_map.end() || space == address_spaces.end()) {
        return;
    }
    TextureCacheChannelInfo& info = channel_storage[it->second];
    const u64 storage = space->second.storage_id;
    // Each address space has two neighbouring tables: storage id 3 uses table 6 for GPU pages and
    // table 7 for sparse ones. The channel keeps raw pointers, so the tables must not move when
    // more are added.
    info.gpu_page_table = &gpu_page_tables[2 * storage];
    info.sparse_page_table = &gpu_page_tables[2 * storage + 1];
}

// Appends the pair that CreateChannel finds at twice the storage id, so registrations must follow
// storage id order.
template <typename P>
void TextureCache<P>::OnGPUASRegister([[maybe_unused]] u64 address_space_id) {
    gpu_page_tables.emplace_back();
    gpu_page_tables.emplace_back();
}

template <typename P>
void TextureCache<P>::TickFrame() {
    // Without a usage report from the runtime, the cache's own running count in used_memory is
    // used.
    if (runtime.CanReportMemoryUsage()) {
        used_memory = runtime.GetDeviceMemoryUsage();
    }
    // Collection runs before the frame counter advances, so ages are measured against the frame
    // that is ending.
    if (used_memory > gc_threshold) {
        RunGarbageCollector();
    }
    retired_images.Tick();
    retired_framebuffers.Tick();
    retired_views.Tick();
    retired_samplers.Tick();
    TickAsyncDecode();
    TickAsyncUnswizzle();
    runtime.TickFrame();
    ++current_frame;
    for (StagingBufferRef& staging : staging_to_free) {
        runtime.FreeDeferredStagingBuffer(staging);
    }
    // Clearing the list keeps a buffer from being freed again on the next tick.
    staging_to_free.clear();
}

// Runs a normal pass and, if memory is still at or above the critical limit, an aggressive one.
// The lambdas share the budget and both priority flags, which clean_up relaxes as soon as memory
// falls below a limit.
template <typename P>
void TextureCache<P>::RunGarbageCollector() {
    bool high_priority = false;
    bool aggressive = false;
    u64 budget = 0;
    const auto clean_up = [&](ImageId image_id) {
        if (budget == 0) {
            return true;
        }
        // The budget is spent even on images that are then skipped, so it bounds the images
        // examined, not the ones freed.
        --budget;
        Image& image = image_slots[image_id];
        if (image.HasFlag(ImageFlagBits::Decoding)) {
            return false;
        }
        const bool must_download = image.IsSafeDownload() && !image.HasFlag(ImageFlagBits::OverlapConflict);
        if (!aggressive && image.HasFlag(ImageFlagBits::CostlyReload)) {
            return false;
        }
        // Writing back waits for the GPU to finish, so images that need it are kept until memory
        // pressure is high.
        if (!high_priority && must_download) {
            return false;
        }
        if (high_priority && must_download) {
            WriteBackImage(image);
        }
        if (image.HasFlag(ImageFlagBits::Tracked)) {
            UntrackImage(image, image_id);
        }
        UnregisterImage(image_id);
        DeleteImage(image_id, image.rescale_tick > current_frame + 5);
        // Once below the critical limit, the rest of the pass is cut to a quarter and spares
        // costly images again: 32 remaining visits become 8.
        if (aggressive && used_memory < critical_memory_limit) {
            budget >>= 2;
            aggressive = false;
            return false;
        }
        if (high_priority && used_memory < expected_memory_limit) {
            budget >>= 1;
            high_priority = false;
        }
        return false;
    };
    const auto run_pass = [&](bool aggressive_pass) {
        high_priority = used_memory >= expected_memory_limit;
        aggressive = aggressive_pass;
        // Pressure raises the budget and lowers the required age: 10 images idle for 50 frames, 20
        // for 25, or 40 for 10 in the aggressive pass.
        budget = aggressive_pass ? 40 : (high_priority ? 20 : 10);
        const u64 age = aggressive_pass ? 10 : (high_priority ? 25 : 50);
        lru.VisitOlderThan(current_frame - age, clean_up);
    };
    run_pass(false);
    if (used_memory < critical_memory_limit) {
        return;
    }
    run_pass(true);
}

template <typename P>
void TextureCache<P>::WriteBackImage(Image& image) {
    auto staging = runtime.DownloadStagingBuffer(image.unswizzled_size_bytes, false);
    const BufferImageCopies copies = FullDownloadCopies(image.info);
    const std::span<const BufferImageCopy> copy_span{copies.data(), copies.size()};
    image.DownloadMemory(staging, copy_span);
    // The mapped staging memory holds the image only after the GPU has executed the download, so
    // this wait must come before SwizzleImage reads it.
    runtime.Finish();
    Tegra::MemoryManager* const memory = AddressSpaceMemory(image.address_space);
    // Without an address space there is nowhere to write, and the downloaded data is dropped.
    if (memory == nullptr) {
        return;
    }
    SwizzleImage(*memory, image.gpu_addr, image.info, copy_span, std::span<const u8>{staging.mapped_span},
                 swizzle_scratch);
}

template <typename P>
void TextureCache<P>::SetRenderTargetsDirty() {
    if (dirty == nullptr) {
        return;
    }
    dirty->flags.set(Dirty::RenderTargets);
    // The loop relies on the colour buffer flags and the depth flag being numbered consecutively.
    for (u8 flag = Dirty::ColorBuffer0; flag <= Dirty::ZetaBuffer; ++flag) {
        dirty->flags.set(flag);
    }
}

} // namespace VideoCommon

#include "video_core/texture_cache/texture_cache_alias.h"
#include "video_core/texture_cache/texture_cache_coherence.h"
#include "video_core/texture_cache/texture_cache_descriptors.h"
#include "video_core/texture_cache/texture_cache_lookup.h"
#include "video_core/texture_cache/texture_cache_registry.h"
#include "video_core/texture_cache/texture_cache_targets.h"
#include "video_core/texture_cache/texture_cache_upload.h"
