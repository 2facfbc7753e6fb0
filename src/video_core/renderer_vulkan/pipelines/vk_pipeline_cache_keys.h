// The keys the emulated GPU's pipelines are cached under. Both are written
// byte for byte into the pipeline cache file, so their layouts are fixed.
#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>

#include "common/common_types.h"
#include "video_core/renderer_vulkan/pipelines/fixed_pipeline_state.h"

namespace Vulkan {

class Device;
struct DeviceExtensions;
struct DeviceFeatures;
struct DeviceProperties;

// What the device offers of extended dynamic state 3, as its summary flags
// say.
struct DynamicState3Support {
    bool blend;
    bool enables;
    bool depth_clamp_enable;
    bool logic_op_enable;
    bool line_stipple_enable;
};

// The dynamic-state capabilities the fixed pipeline state is refreshed
// with, from the device's enabled extensions and features.
DynamicFeatures MakeDynamicFeatures(const Device& device);
DynamicFeatures MakeDynamicFeatures(const DeviceProperties& properties,
                                    const DeviceExtensions& extensions,
                                    const DeviceFeatures& features,
                                    const DynamicState3Support& eds3);

struct ComputePipelineCacheKey {
    u64 unique_hash;
    u32 shared_memory_size;
    std::array<u32, 3> workgroup_size;

    u64 Hash() const noexcept;
    bool operator==(const ComputePipelineCacheKey& rhs) const noexcept;
};
static_assert(sizeof(ComputePipelineCacheKey) == 24);
static_assert(std::is_trivially_copyable_v<ComputePipelineCacheKey>);

struct GraphicsPipelineCacheKey {
    // Program slots: vertex A, vertex B, tessellation control and
    // evaluation, geometry, fragment; 0 for an empty slot.
    std::array<u64, 6> unique_hashes;
    FixedPipelineState state;

    // Bytes that take part in hashing and comparison.
    std::size_t Size() const noexcept {
        return sizeof(unique_hashes) + state.Size();
    }

    u64 Hash() const noexcept;
    bool operator==(const GraphicsPipelineCacheKey& rhs) const noexcept;
};
static_assert(sizeof(GraphicsPipelineCacheKey) == 1056);
static_assert(offsetof(GraphicsPipelineCacheKey, state) == 48);
static_assert(std::is_trivially_copyable_v<GraphicsPipelineCacheKey>);

} // namespace Vulkan

template <>
struct std::hash<Vulkan::ComputePipelineCacheKey> {
    std::size_t operator()(const Vulkan::ComputePipelineCacheKey& key) const noexcept {
        return static_cast<std::size_t>(key.Hash());
    }
};

template <>
struct std::hash<Vulkan::GraphicsPipelineCacheKey> {
    std::size_t operator()(const Vulkan::GraphicsPipelineCacheKey& key) const noexcept {
        return static_cast<std::size_t>(key.Hash());
    }
};
