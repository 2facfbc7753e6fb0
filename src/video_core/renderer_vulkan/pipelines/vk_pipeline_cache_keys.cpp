/*
 * Condenses a device's driver identity, extensions and features into one set of flags, and hashes
 * and compares the two pipeline keys as raw memory. The overload taking a Device only collects
 * inputs; the other one combines them and also reads a global setting. For each key, Hash and the
 * equality operator have to cover the same bytes, because a hash table needs equal keys to hash
 * alike.
 */
#include <cstring>

#include "common/cityhash.h"
#include "common/settings.h"
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_cache_keys.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

DynamicFeatures MakeDynamicFeatures(const Device& device) {
    return MakeDynamicFeatures(device.Properties(), device.Extensions(), device.Features(),
                               {
                                   .blend = device.IsExtExtendedDynamicState3BlendingSupported(),
                                   .enables = device.IsExtExtendedDynamicState3EnablesSupported(),
                                   .depth_clamp_enable =
                                       device.SupportsDynamicState3DepthClampEnable(),
                                   .logic_op_enable = device.SupportsDynamicState3LogicOpEnable(),
                                   .line_stipple_enable =
                                       device.SupportsDynamicState3LineStippleEnable(),
                               });
}

DynamicFeatures MakeDynamicFeatures(const DeviceProperties& properties,
                                    const DeviceExtensions& extensions,
                                    const DeviceFeatures& features,
                                    const DynamicState3Support& eds3) {
    const bool provoking_vertex = extensions.provoking_vertex;
    // A capability is reported only when everything it rests on is present. With enables false and
    // depth_clamp_enable true, for example, has_dynamic_depth_clamp_enable comes out false.
    // Dynamic vertex input also needs the user setting, so the result can differ between runs on
    // the same device.
    return {
        .driver_id = static_cast<u32>(properties.driver.driverID),
        .driver_version = properties.properties.driverVersion,
        .has_extended_dynamic_state = extensions.extended_dynamic_state,
        .has_extended_dynamic_state_2 = extensions.extended_dynamic_state2,
        // The dynamic logic op belongs to extended dynamic state 2: without
        // the extension in use the logic op and the Refresh2 fields must be
        // baked into the pipeline.
        .has_extended_dynamic_state_2_extra =
            extensions.extended_dynamic_state2 &&
            features.extended_dynamic_state2.extendedDynamicState2LogicOp != VK_FALSE,
        .has_extended_dynamic_state_3_blend = eds3.blend,
        .has_extended_dynamic_state_3_enables = eds3.enables,
        .has_dynamic_depth_clamp_enable = eds3.enables && eds3.depth_clamp_enable,
        .has_dynamic_logic_op_enable = eds3.enables && eds3.logic_op_enable,
        .has_dynamic_line_stipple_enable = eds3.enables && eds3.line_stipple_enable,
        .has_dynamic_vertex_input = extensions.vertex_input_dynamic_state &&
                                    Settings::values.vertex_input_dynamic_state.GetValue(),
        .has_color_write_enable = extensions.color_write_enable,
        .has_provoking_vertex = provoking_vertex,
        .has_provoking_vertex_first = provoking_vertex,
        .has_provoking_vertex_last =
            provoking_vertex && features.provoking_vertex.provokingVertexLast != VK_FALSE,
        .has_xfb_preserves_provoking_vertex =
            provoking_vertex &&
            features.provoking_vertex.transformFeedbackPreservesProvokingVertex != VK_FALSE,
    };
}

// Hashes the object whole: 8 + 4 + 12 bytes fill the asserted 24 exactly, so no padding with
// undefined content gets in.
u64 ComputePipelineCacheKey::Hash() const noexcept {
    return Common::CityHash64(reinterpret_cast<const char*>(this), sizeof *this);
}

bool ComputePipelineCacheKey::operator==(const ComputePipelineCacheKey& rhs) const noexcept {
    return std::memcmp(this, &rhs, sizeof *this) == 0;
}

// Only the first Size() bytes are hashed, which varies with the state; the state then mixes its
// stipple into that result. Bytes past Size() that matter must go through HashStipple here and
// StippleEqual below.
u64 GraphicsPipelineCacheKey::Hash() const noexcept {
    return state.HashStipple(Common::CityHash64(reinterpret_cast<const char*>(this), Size()));
}

// The length comes from the left key. The stipple is compared separately, matching the way Hash
// adds it.
bool GraphicsPipelineCacheKey::operator==(const GraphicsPipelineCacheKey& rhs) const noexcept {
    return std::memcmp(this, &rhs, Size()) == 0 && state.StippleEqual(rhs.state);
}

} // namespace Vulkan
