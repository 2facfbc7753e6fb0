// The values the rasterizer computes from the engines' state: draw
// arguments, wait stages, clear colours and rectangles.
#include <algorithm>
#include <cmath>

#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer_clear.h"
#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer_of.h"

namespace Vulkan {

namespace {

constexpr u32 TOPOLOGY_QUADS = 7;
constexpr u32 TOPOLOGY_QUAD_STRIP = 8;

// Division comes first, so an odd last vertex is dropped: every two vertices after the first pair
// add one quad of six indices. Seven vertices give (7 - 2) / 2 = 2 quads, or 12 indices.
u32 QuadStripIndices(u32 count) {
    // Fewer than two vertices draw nothing (count - 2 would wrap).
    return count < 2 ? 0 : (count - 2) / 2 * 6;
}

} // namespace

DrawParams MakeDrawParams(u32 topology, bool is_indexed, u32 instance_count, u32 base_instance,
                          u32 base_index, u32 vertex_first, u32 vertex_count, u32 index_first,
                          u32 index_count) {
    // For an indexed draw num_vertices holds the index count, and the quad branches below scale
    // whichever count was put there.
    DrawParams params{
        .base_instance = base_instance,
        .num_instances = instance_count,
        .base_vertex = is_indexed ? base_index : vertex_first,
        .num_vertices = is_indexed ? index_count : vertex_count,
        .first_index = is_indexed ? index_first : 0,
        .is_indexed = is_indexed,
    };
    // Each quad becomes two triangles, so a quad draw leaves here indexed even if it came in
    // without indices. Ten vertices make 10 / 4 = 2 whole quads and 12 indices; the two left over
    // draw nothing.
    if (topology == TOPOLOGY_QUADS) {
        params.num_vertices = params.num_vertices / 4 * 6;
        params.base_vertex = 0;
        params.is_indexed = true;
    } else if (topology == TOPOLOGY_QUAD_STRIP) {
        params.num_vertices = QuadStripIndices(params.num_vertices);
        params.base_vertex = 0;
        params.is_indexed = true;
    }
    return params;
}

VkPipelineStageFlags WaitForIdleStages(bool has_transform_feedback) {
    VkPipelineStageFlags stages =
        VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT |
        VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_TESSELLATION_CONTROL_SHADER_BIT |
        VK_PIPELINE_STAGE_TESSELLATION_EVALUATION_SHADER_BIT |
        VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
        VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
    // Vulkan accepts this stage bit only on a device with the transform feedback feature enabled,
    // so it can't be part of the fixed mask.
    if (has_transform_feedback) {
        stages |= VK_PIPELINE_STAGE_TRANSFORM_FEEDBACK_BIT_EXT;
    }
    return stages;
}

VkClearColorValue ConvertClearColor(ZirerOvod::Surface::PixelFormat format,
                                    const std::array<f32, 4>& color) {
    using namespace ZirerOvod::Surface;
    VkClearColorValue value{};
    // Zero bits stands for a format that isn't integer, whose colour is passed on as floats
    // untouched.
    const u32 bits = IsPixelFormatInteger(format) ? PixelComponentSizeBitsInteger(format) : 0;
    if (bits == 0) {
        std::copy(color.begin(), color.end(), value.float32);
        return value;
    }
    // Stretches 0..1 to -1..1 before scaling. With 8 bits max is 127, so 0.0 gives -127, 0.5 gives
    // 0 and 1.0 gives 127; the clamp's lower end of -128 is reached only by inputs below 0.
    if (IsPixelFormatSignedInteger(format)) {
        const double max = static_cast<double>((u64{1} << (bits - 1)) - 1);
        for (std::size_t i = 0; i < 4; ++i) {
            const f32 signed_color = 2.0f * color[i] - 1.0f;
            value.int32[i] = static_cast<s32>(
                std::clamp(static_cast<double>(signed_color) * max, -max - 1.0, max));
        }
        return value;
    }
    // Computed in double because a float can't hold 2^32 - 1 and would round it up past the u32
    // range. The cast truncates: with 8 bits, 0.5 becomes 127.5 and then 127.
    const double max = static_cast<double>((u64{1} << bits) - 1);
    for (std::size_t i = 0; i < 4; ++i) {
        value.uint32[i] =
            static_cast<u32>(std::clamp(static_cast<double>(color[i]) * max, 0.0, max));
    }
    return value;
}

std::optional<ClearLayers> ClipClearLayers(u32 first, u32 count, u32 layers) {
    if (first >= layers || count == 0) {
        return std::nullopt;
    }
    // The check above keeps layers - first from wrapping, and first + count, which could overflow,
    // is never formed. First 2, count 8 of 6 layers gives 4 layers.
    return ClearLayers{first, std::min(count, layers - first)};
}

// Works in 64 bits so that negating the lowest offset or adding offset and extent can't overflow.
// An x of -10 with width 50 in an area 30 wide first becomes 0 and 40, then is cut to 30.
std::optional<VkRect2D> ClipClearRect(VkRect2D rect, VkExtent2D render_area) {
    s64 x = rect.offset.x;
    s64 y = rect.offset.y;
    s64 width = rect.extent.width;
    s64 height = rect.extent.height;
    if (x < 0) {
        // Taking at most the width itself leaves 0, not a negative number, for a rectangle wholly
        // left of the area.
        width -= std::min(-x, width);
        x = 0;
    }
    if (render_area.width == 0 || x >= render_area.width) {
        width = 0;
    } else if (x + width > render_area.width) {
        width = render_area.width - x;
    }
    if (height == 0) {
        return std::nullopt;
    }
    if (y < 0) {
        height -= std::min(-y, height);
        y = 0;
    }
    if (render_area.height == 0 || y >= render_area.height) {
        return std::nullopt;
    }
    if (y + height > render_area.height) {
        height = render_area.height - y;
    }
    if (width == 0 || height == 0) {
        return std::nullopt;
    }
    return VkRect2D{
        .offset{static_cast<s32>(x), static_cast<s32>(y)},
        .extent{static_cast<u32>(width), static_cast<u32>(height)},
    };
}

// An aspect is included only if the clear asks for it and the target has it; 0 means there is
// nothing to clear.
VkImageAspectFlags ClearDepthStencilAspect(bool use_depth, bool use_stencil, bool has_depth,
                                           bool has_stencil, u32 stencil_write_mask) {
    // A write mask of 0 protects every stencil bit.
    const bool clears_stencil = use_stencil && has_stencil && stencil_write_mask != 0;
    VkImageAspectFlags aspect = 0;
    if (use_depth && has_depth) {
        aspect |= VK_IMAGE_ASPECT_DEPTH_BIT;
    }
    if (clears_stencil) {
        aspect |= VK_IMAGE_ASPECT_STENCIL_BIT;
    }
    return aspect;
}

} // namespace Vulkan
