/*
 * Serves the SPIR-V of the SMAA passes by pass number. Two parallel tables of non-owning spans,
 * one per shader stage, are read with the same number, so an entry moved in one must move in the
 * other.
 */
#include "video_core/renderer_vulkan/present/smaa_tables.h"

#include <cstdint>

#include "host_shaders/smaa_blending_weight_calculation_frag_spv.h"
#include "host_shaders/smaa_blending_weight_calculation_vert_spv.h"
#include "host_shaders/smaa_edge_detection_frag_spv.h"
#include "host_shaders/smaa_edge_detection_vert_spv.h"
#include "host_shaders/smaa_neighborhood_blending_frag_spv.h"
#include "host_shaders/smaa_neighborhood_blending_vert_spv.h"

namespace Vulkan {
namespace {

const std::array<std::span<const u32>, kSmaaPasses> vert_shader_sources{
    SMAA_EDGE_DETECTION_VERT_SPV,
    SMAA_BLENDING_WEIGHT_CALCULATION_VERT_SPV,
    SMAA_NEIGHBORHOOD_BLENDING_VERT_SPV,
};
const std::array<std::span<const u32>, kSmaaPasses> frag_shader_sources{
    SMAA_EDGE_DETECTION_FRAG_SPV,
    SMAA_BLENDING_WEIGHT_CALCULATION_FRAG_SPV,
    SMAA_NEIGHBORHOOD_BLENDING_FRAG_SPV,
};

} // namespace

// The at() lookup throws std::out_of_range for a pass of 3 or more instead of reading past the
// table.
std::span<const u32> SmaaVertexShader(size_t pass) {
    return vert_shader_sources.at(pass);
}

std::span<const u32> SmaaFragmentShader(size_t pass) {
    return frag_shader_sources.at(pass);
}

} // namespace Vulkan
