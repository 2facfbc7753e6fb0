// The host's capabilities as the SPIR-V back end sees them. Filled by the
// NVN layer's profile builder and by the emulated GPU's Vulkan pipeline
// cache, in this declared order; read only by the back end.
#pragma once

#include "common/common_types.h"

namespace Shader {

struct Profile {
    // Version word of the emitted module: 0x10300, 0x10400 or 0x10600.
    u32 spirv_version{0x00010000};
    // Every resource takes its binding from one counter; per-program data
    // goes into push constants.
    bool unified_bindings{};
    // Several typed views of one buffer may share a binding.
    bool has_descriptor_aliasing{};
    bool has_int8{};
    bool has_8bit_buffer_access{};
    bool has_int16{};
    bool has_16bit_buffer_access{};
    bool has_int64{};

    bool has_float_controls{};
    bool has_separate_denorm_behavior{};
    bool has_separate_rounding_mode{};
    bool has_fp16_denorm_preserve{};
    bool has_fp32_denorm_preserve{};
    bool has_fp16_denorm_flush{};
    bool has_fp32_denorm_flush{};
    bool has_fp16_signed_zero_nan_preserve{};
    bool has_fp32_signed_zero_nan_preserve{};
    bool has_fp64_signed_zero_nan_preserve{};

    bool has_explicit_workgroup_layout{};
    bool has_subgroup_vote{};
    // Bit s is set when stage number s has subgroup operations.
    u32 subgroup_stage_mask{};
    bool has_viewport_index_layer{};
    bool has_viewport_mask{};
    bool has_typeless_image_loads{};
    bool has_demote_to_helper{};
    bool has_int64_atomics{};
    // Set by both profile builders; no translation step reads it.
    bool has_unread_feature{};
    bool has_geometry_passthrough{};
    // Depth arrives in the -1 to 1 convention natively (depth clip control).
    bool has_native_ndc{};
    // Scaled vertex attributes arrive as floats.
    bool has_scaled_attributes{};
    bool has_multi_viewport{};
    bool has_geometry_streams{};
    bool has_descriptor_indexing{};
    // The host subgroup may hold more than the guest's 32 invocations.
    bool subgroup_wider_than_warp{};
    // The host's smallest subgroup size; 0 when unknown. A host subgroup
    // narrower than the guest's 32-lane warp cannot stand for a warp.
    u32 min_subgroup_size{};

    // Driver workarounds.
    bool needs_gather_nudge{};
    bool clamp_as_min_max{};
    bool driver_unidentified{};
    bool skip_fp16_float_controls{};
    bool needs_cbuf_bounds_select{};

    // Never set by the profile builders.
    bool has_vertex_instance_id{};
    bool position_input_as_block{};
    bool lower_left_origin{};

    // The device's texel offset ranges of sampling and fetches, and of
    // gathers (Vulkan's guaranteed minimum by default).
    s32 min_texel_offset{-8};
    s32 max_texel_offset{7};
    s32 min_texel_gather_offset{-8};
    s32 max_texel_gather_offset{7};

    // A power of two.
    u64 ssbo_offset_alignment{1};
    u32 max_clip_distances{};
};

}  // namespace Shader
