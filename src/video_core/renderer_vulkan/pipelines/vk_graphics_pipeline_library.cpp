/*
 * Reduces a graphics pipeline key to what one library part depends on, and keeps finished parts in
 * a mutex-guarded map beside atomic statistics. Keys are normalised first, so pipelines that
 * differ only in state a part ignores meet at one entry. Find releases the lock before returning a
 * miss, so two threads can build the same part; Insert then keeps the first and hands it to both.
 */
#include "video_core/renderer_vulkan/pipelines/vk_graphics_pipeline_library.h"

namespace Vulkan {
namespace LibraryKeyDetail {

// Which state words each part keeps (masks applied with AND).
struct PartMasks {
    u32 flags;
    u32 misc;
    u32 raster;
    u32 depth_stencil;
};
// Rows are indexed by part, 0 to 3. A cleared bit makes keys differing in it equal, so a part must
// keep each bit it bakes in. In the last column parts 1 and 2 are complements: 0x10000000 keeps
// bit 28, 0xEFFFFFFF the rest.
constexpr std::array<PartMasks, NUM_LIBRARY_PARTS> PART_MASKS{{
    {0x0F00002B, 0, 0x8, 0},
    {0xFFFFFFFF, 0x7FE0, 0xFFFFFFFF, 0x10000000},
    {0xF0F0007F, 0x187E0, 0, 0xEFFFFFFF},
    {0xF030003D, 0x187E0, 0x7C0, 0},
}};

void NormalizeVertexInput(FixedPipelineState& state, u32 part) {
    if (part == 0 && state.dynamic_vertex_input == 0) {
        return;
    }
    state.attributes = {};
    state.binding_divisors = {};
    state.vertex_strides = {};
}

} // namespace LibraryKeyDetail

GraphicsPipelineCacheKey NormalizeLibraryKey(const GraphicsPipelineCacheKey& key, u32 part,
                                             const std::array<u64, 5>& module_hashes) {
    using LibraryKeyDetail::PART_MASKS;
    GraphicsPipelineCacheKey result = key;
    FixedPipelineState& state = result.state;
    // Part 3 keeps these zeros, so it is shared whatever the shaders are.
    result.unique_hashes = {};
    if (part == 0) {
        result.unique_hashes[0] = module_hashes[0];
    } else if (part != 3) {
        std::copy(module_hashes.begin(), module_hashes.end(), result.unique_hashes.begin());
    }
    const LibraryKeyDetail::PartMasks& masks = PART_MASKS[part];
    state.raw1 &= masks.flags;
    state.raw2 &= masks.misc;
    state.dynamic_state.raw1 &= masks.raster;
    state.dynamic_state.raw2 &= masks.depth_stencil;
    if (part == 0) {
        state.color_formats = {};
    }
    state.alpha_test_ref = 0;
    state.point_size = 0;
    if (part != 1) {
        state.viewport_swizzles = {};
    }
    state.attribute_types = 0;
    if (part != 3) {
        state.attachments = {};
    }
    LibraryKeyDetail::NormalizeVertexInput(state, part);
    if (part == 1) {
        state.depth_bounds_min = 0;
        state.depth_bounds_max = 0;
    }
    if (part == 2) {
        state.line_stipple_factor = 0;
        state.line_stipple_pattern = 0;
    }
    return result;
}

u64 GraphicsPipelineLibraryCache::Hash(const GraphicsPipelineLibraryKey& key) noexcept {
    // Parts 0 to 3 land in bits 1 and 2, the variant from bit 9 up; colliding keys are still told
    // apart by operator==.
    return key.base.Hash() ^ (u64{key.part} << 1) ^ (u64{key.variant} << 9) ^ key.layout_hash;
}

GraphicsPipelineLibraryCache::Library
GraphicsPipelineLibraryCache::Find(const GraphicsPipelineLibraryKey& key) {
    {
        std::scoped_lock lock{mutex};
        const auto it = parts.find(key);
        if (it != parts.end()) {
            hits[key.part].fetch_add(1);
            return it->second;
        }
    }
    compile_attempts[key.part].fetch_add(1);
    return nullptr;
}

std::pair<GraphicsPipelineLibraryCache::Library, bool>
GraphicsPipelineLibraryCache::Insert(const GraphicsPipelineLibraryKey& key, Library library) {
    std::scoped_lock lock{mutex};
    const auto [it, inserted] = parts.try_emplace(key, std::move(library));
    return {it->second, inserted};
}

void GraphicsPipelineLibraryCache::RecordLink(std::size_t index, u64 nanoseconds) noexcept {
    links_completed[index].fetch_add(1);
    link_total_ns[index].fetch_add(nanoseconds);
    u64 longest = link_max_ns[index].load();
    // A failed exchange reloads `longest`: recording 7 over 5 while another thread stores 9
    // retries with 9 and stops, so the maximum never drops.
    while (nanoseconds > longest && !link_max_ns[index].compare_exchange_weak(longest, nanoseconds)) {
    }
}

std::array<u64, NUM_LIBRARY_PARTS> GraphicsPipelineLibraryCache::UniqueParts() const {
    std::array<u64, NUM_LIBRARY_PARTS> unique{};
    std::scoped_lock lock{mutex};
    for (const auto& [key, library] : parts) {
        ++unique[key.part];
    }
    return unique;
}

} // namespace Vulkan
