// The host's capabilities that steer the front end and the IR passes. A
// zero limit or alignment means the host gave none; WithDefaults fills those.
#pragma once

#include "common/common_types.h"

namespace Shader {

struct HostTranslateInfo {
    u64 min_ssbo_alignment{};
    u32 max_per_stage_sampled_images{};
    u32 max_per_stage_resources{};
    u32 max_set_samplers{};
    u32 max_set_uniform_buffers{};
    u32 max_set_uniform_buffers_dynamic{};
    u32 max_set_storage_buffers{};
    u32 max_set_storage_buffers_dynamic{};
    u32 max_set_sampled_images{};
    u32 max_set_storage_images{};
    u32 max_set_input_attachments{};
    bool support_float64{};
    bool support_float16{};
    bool support_int64{};
    // Combine conditional demotes into one before the return (some drivers
    // mishandle a demote inside an if).
    bool needs_demote_reorder{};
    bool support_snorm_texel_buffers{};
    bool support_viewport_index_layer{};
    bool support_geometry_shader_passthrough{};
    bool support_conditional_barrier{};
};

// A copy with an alignment of 1 and limits of 1024 where the host gave 0.
[[nodiscard]] constexpr HostTranslateInfo WithDefaults(HostTranslateInfo info) noexcept {
    constexpr u32 DEFAULT_LIMIT{1024};
    if (info.min_ssbo_alignment == 0) {
        info.min_ssbo_alignment = 1;
    }
    for (u32* const limit :
         {&info.max_per_stage_sampled_images, &info.max_per_stage_resources,
          &info.max_set_samplers, &info.max_set_uniform_buffers,
          &info.max_set_uniform_buffers_dynamic, &info.max_set_storage_buffers,
          &info.max_set_storage_buffers_dynamic, &info.max_set_sampled_images,
          &info.max_set_storage_images, &info.max_set_input_attachments}) {
        if (*limit == 0) {
            *limit = DEFAULT_LIMIT;
        }
    }
    return info;
}

} // namespace Shader
