// The views bound as a framebuffer: eight colour attachments, a depth
// attachment, the map of fragment outputs and the render area.
#pragma once

#include <algorithm>
#include <array>

#include "video_core/texture_cache/types.h"

namespace VideoCommon {

struct RenderTargets {
    bool operator==(const RenderTargets&) const noexcept = default;

    std::array<ImageViewId, 8> color_buffer_ids{};
    ImageViewId depth_buffer_id{};
    // The colour target each fragment output writes (the render-target
    // control register's eight maps).
    std::array<u8, 8> draw_buffers{};
    Extent2D size{};
    // The targets are rendered at the scaled resolution.
    bool is_rescaled = false;
};

} // namespace VideoCommon
