// Pipeline-library parts shared between graphics pipelines: each pipeline
// is split into the four parts of VK_EXT_graphics_pipeline_library, every
// part is looked up by a key reduced to the state that part bakes in, and
// only parts not seen before are created.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

#include <absl/container/flat_hash_map.h>

#include "common/common_types.h"
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_cache_keys.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

// Vertex input interface, pre-rasterisation shaders, fragment shader,
// fragment output interface.
inline constexpr std::size_t NUM_LIBRARY_PARTS = 4;

struct GraphicsPipelineLibraryKey {
    GraphicsPipelineCacheKey base;
    u32 part;
    u32 variant;
    u64 layout_hash;

    bool operator==(const GraphicsPipelineLibraryKey& rhs) const noexcept {
        return part == rhs.part && variant == rhs.variant && layout_hash == rhs.layout_hash &&
               base == rhs.base;
    }
};

// `key` reduced to what library part `part` depends on; the program hashes
// become the SPIR-V module hashes of the stages.
GraphicsPipelineCacheKey NormalizeLibraryKey(const GraphicsPipelineCacheKey& key, u32 part,
                                             const std::array<u64, 5>& module_hashes);

class GraphicsPipelineLibraryCache {
public:
    static u64 Hash(const GraphicsPipelineLibraryKey& key) noexcept;

    struct Hasher {
        std::size_t operator()(const GraphicsPipelineLibraryKey& key) const noexcept {
            return static_cast<std::size_t>(Hash(key));
        }
    };

    using Library = std::shared_ptr<vk::Pipeline>;

    // The library stored under `key`, or null; counts a hit when found and a
    // compile attempt otherwise.
    Library Find(const GraphicsPipelineLibraryKey& key);
    // Stores `library` unless another thread stored one first; returns the
    // one stored and whether it was `library`.
    std::pair<Library, bool> Insert(const GraphicsPipelineLibraryKey& key, Library library);

    // Counts a finished link: index 0 fast, 1 optimised.
    void RecordLink(std::size_t index, u64 nanoseconds) noexcept;

    // Entries per part, under the mutex.
    std::array<u64, NUM_LIBRARY_PARTS> UniqueParts() const;

    mutable std::mutex mutex;
    absl::flat_hash_map<GraphicsPipelineLibraryKey, Library, Hasher> parts;
    std::array<std::atomic<u64>, NUM_LIBRARY_PARTS> hits{};
    std::array<std::atomic<u64>, NUM_LIBRARY_PARTS> compile_attempts{};
    std::array<std::atomic<u64>, 2> links_completed{};
    std::array<std::atomic<u64>, 2> link_total_ns{};
    std::array<std::atomic<u64>, 2> link_max_ns{};
};

} // namespace Vulkan
