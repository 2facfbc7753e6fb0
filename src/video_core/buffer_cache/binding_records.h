// The per-channel record of the buffer cache: the guest-side description of
// every buffer a draw or dispatch reads or writes, with the statistics of
// the uniform-buffer fast path. Filled by the binding updates, read by host
// binding, reset by the cache when it deletes a buffer a binding names.
#pragma once

#include <array>

#include "common/common_types.h"
#include "video_core/buffer_cache/buffer_base.h"
#include "video_core/control/channel_state_cache.h"
#include "video_core/surface.h"

namespace VideoCommon {

constexpr u32 NUM_GRAPHICS_STAGES = 5;
constexpr u32 NUM_VERTEX_BUFFERS = 32;
constexpr u32 NUM_GRAPHICS_UNIFORM_BUFFERS = 18;
constexpr u32 NUM_COMPUTE_UNIFORM_BUFFERS = 8;
constexpr u32 NUM_STORAGE_BUFFERS = 16;
constexpr u32 NUM_TEXTURE_BUFFERS = 32;
constexpr u32 NUM_TRANSFORM_FEEDBACK_BUFFERS = 4;
constexpr u32 DEFAULT_SKIP_CACHE_SIZE = 4096;

struct Binding {
    u64 address = 0; // 0: nothing bound
    u32 size = 0;
    BufferId buffer_id; // the invalid id: not resolved yet
};
constexpr Binding NULL_BINDING{.address = 0, .size = 0, .buffer_id = NULL_BUFFER_ID};

struct TextureBufferBinding : Binding {
    ZirerOvod::Surface::PixelFormat format{};
};

template <typename T, u32 stages, u32 count>
using PerStage = std::array<std::array<T, count>, stages>;

// Bytes of each uniform buffer the bound pipeline's shaders read.
using UniformBufferSizes = PerStage<u32, NUM_GRAPHICS_STAGES, NUM_GRAPHICS_UNIFORM_BUFFERS>;
using ComputeUniformBufferSizes = std::array<u32, NUM_COMPUTE_UNIFORM_BUFFERS>;

struct BufferCacheChannelInfo : ChannelInfo {
    explicit BufferCacheChannelInfo(Tegra::Control::ChannelState& state) : ChannelInfo{state} {}

    Binding index_binding;
    std::array<Binding, NUM_VERTEX_BUFFERS> vertex_bindings{};
    PerStage<Binding, NUM_GRAPHICS_STAGES, NUM_GRAPHICS_UNIFORM_BUFFERS> uniform_bindings{};
    PerStage<Binding, NUM_GRAPHICS_STAGES, NUM_STORAGE_BUFFERS> storage_bindings{};
    PerStage<TextureBufferBinding, NUM_GRAPHICS_STAGES, NUM_TEXTURE_BUFFERS> texture_bindings{};
    std::array<Binding, NUM_TRANSFORM_FEEDBACK_BUFFERS> feedback_bindings{};
    Binding indirect_count_binding;
    Binding indirect_args_binding;
    std::array<Binding, NUM_COMPUTE_UNIFORM_BUFFERS> compute_uniform_bindings{};
    std::array<Binding, NUM_STORAGE_BUFFERS> compute_storage_bindings{};
    std::array<TextureBufferBinding, NUM_TEXTURE_BUFFERS> compute_texture_bindings{};

    std::array<u32, NUM_GRAPHICS_STAGES> uniform_enabled_masks{};
    u32 compute_uniform_enabled_mask = 0;
    // Owned by the bound pipelines.
    const UniformBufferSizes* uniform_size_table = nullptr;
    const ComputeUniformBufferSizes* compute_uniform_size_table = nullptr;

    std::array<u32, NUM_GRAPHICS_STAGES> storage_enabled_masks{};
    std::array<u32, NUM_GRAPHICS_STAGES> storage_written_masks{};
    u32 compute_storage_enabled_mask = 0;
    u32 compute_storage_written_mask = 0;
    u32 graphics_storage_bound_count = 0;
    u32 compute_storage_bound_count = 0;

    std::array<u32, NUM_GRAPHICS_STAGES> texture_enabled_masks{};
    std::array<u32, NUM_GRAPHICS_STAGES> texture_written_masks{};
    u32 compute_texture_enabled_mask = 0;
    u32 compute_texture_written_mask = 0;

    // Entry 0 is the current frame.
    std::array<u32, 18> uniform_hit_history{};
    std::array<u32, 18> uniform_shot_history{};
    u32 uniform_skip_size = DEFAULT_SKIP_CACHE_SIZE;

    // Set whenever the cache deletes a buffer: resolution loops start over.
    bool buffers_deleted = false;

    std::array<u32, NUM_GRAPHICS_STAGES> stream_bound_uniform_masks{};
    PerStage<u32, NUM_GRAPHICS_STAGES, NUM_GRAPHICS_UNIFORM_BUFFERS> stream_uniform_sizes{};
};

} // namespace VideoCommon
