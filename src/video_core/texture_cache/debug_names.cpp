/*
 * Builds short one-line texts from the type, address and size of images, views and framebuffers.
 * The three overloads share no state and only read their arguments. Suffixes for samples, layers
 * and levels appear where they tell something, so a plain single-level 2D image yields just its
 * kind, address and size.
 */
#include "video_core/texture_cache/debug_names.h"

#include <algorithm>

#include <fmt/format.h>

#include "video_core/texture_cache/samples_helper.h"

namespace VideoCommon {

std::string Name(const ImageBase& image) {
    const GPUVAddr gpu_addr = image.gpu_addr;
    const ImageInfo& info = image.info;
    u32 width = info.size.width;
    u32 height = info.size.height;
    const u32 depth = info.size.depth;
    const s32 num_layers = info.resources.layers;
    const s32 num_levels = info.resources.levels;
    std::string resource;
    // The stored size counts samples, so it is shifted down to pixels. With shifts of 1 and 1 for
    // 4 samples, 2560x1440 is printed as 1280x720 followed by ":4xMSAA".
    if (info.samples > 1) {
        const auto [samples_x, samples_y] = SamplesLog2(static_cast<int>(info.samples));
        width >>= samples_x;
        height >>= samples_y;
        resource += fmt::format(":{}xMSAA", info.samples);
    }
    if (num_layers > 1) {
        resource += fmt::format(":L{}", num_layers);
    }
    if (num_levels > 1) {
        resource += fmt::format(":M{}", num_levels);
    }
    switch (info.type) {
    case ImageType::e1D:
        return fmt::format("Image 1D 0x{:x} {}{}", gpu_addr, width, resource);
    case ImageType::e2D:
        return fmt::format("Image 2D 0x{:x} {}x{}{}", gpu_addr, width, height, resource);
    case ImageType::e3D:
        return fmt::format("Image 3D 0x{:x} {}x{}x{}{}", gpu_addr, width, height, depth, resource);
    // Linear images and buffers leave out the resource suffix, so layers, levels and samples do
    // not show in their names.
    case ImageType::Linear:
        return fmt::format("Image Linear 0x{:x} {}x{}", gpu_addr, width, height);
    case ImageType::Buffer:
        return fmt::format("Buffer 0x{:x} {}", gpu_addr, width);
    }
    // Reached only by a type value that matches no case above; the name is then still a valid
    // string.
    return "Invalid";
}

// The address comes from the caller instead of the view. "{:#X}" prints it in capitals, prefix
// included, as in 0X1F000, while image names use a lower-case 0x.
std::string Name(const ImageViewBase& image_view, GPUVAddr addr) {
    const u32 width = image_view.size.width;
    const u32 height = image_view.size.height;
    const u32 depth = image_view.size.depth;
    const s32 num_levels = image_view.range.extent.levels;
    const s32 num_layers = image_view.range.extent.layers;
    // Empty for a single level, so the arguments below can be the same in either case; five levels
    // give ":5".
    const std::string level = num_levels > 1 ? fmt::format(":{}", num_levels) : "";
    switch (image_view.type) {
    case ImageViewType::e1D:
        return fmt::format("ImageView 1D {:#X} {}{}", addr, width, level);
    case ImageViewType::e2D:
        return fmt::format("ImageView 2D {:#X} {}x{}{}", addr, width, height, level);
    case ImageViewType::Cube:
        return fmt::format("ImageView Cube {:#X} {}x{}{}", addr, width, height, level);
    case ImageViewType::e3D:
        return fmt::format("ImageView 3D {:#X} {}x{}x{}{}", addr, width, height, depth, level);
    case ImageViewType::e1DArray:
        // Array views end in "|" and the layer count, which keeps it apart from the level suffix:
        // width 256 with 5 levels and 6 layers ends in "256:5|6". The plain cube case prints no
        // layer count.
        return fmt::format("ImageView 1DArray {:#X} {}{}|{}", addr, width, level, num_layers);
    case ImageViewType::e2DArray:
        return fmt::format("ImageView 2DArray {:#X} {}x{}{}|{}", addr, width, height, level, num_layers);
    case ImageViewType::CubeArray:
        return fmt::format("ImageView CubeArray {:#X} {}x{}{}|{}", addr, width, height, level, num_layers);
    case ImageViewType::Rect:
        return fmt::format("ImageView Rect {:#X} {}x{}{}", addr, width, height, level);
    case ImageViewType::Buffer:
        return fmt::format("BufferView {:#X} {}", addr, width);
    }
    return "Invalid";
}

std::string Name(const RenderTargets& render_targets) {
    // Counts the ids that are set, not the highest slot in use: colour buffers in slots 0 and 3
    // give 2.
    const auto num_color = std::ranges::count_if(render_targets.color_buffer_ids,
                                                 [](ImageViewId id) { return static_cast<bool>(id); });
    const bool has_depth = static_cast<bool>(render_targets.depth_buffer_id);
    const u32 width = render_targets.size.width;
    const u32 height = render_targets.size.height;
    // The letter tells which attachments exist: R for colour with depth, C for colour alone, Z for
    // depth alone and X for neither. Two colour buffers with depth at 1280x720 give "Framebuffer
    // R2 1280x720"; Z and X carry no count.
    if (num_color > 0) {
        return fmt::format("Framebuffer {}{} {}x{}", has_depth ? 'R' : 'C', num_color, width, height);
    }
    return fmt::format("Framebuffer {} {}x{}", has_depth ? 'Z' : 'X', width, height);
}

} // namespace VideoCommon
