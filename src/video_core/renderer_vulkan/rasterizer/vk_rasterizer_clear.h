// The rasterizer's clears of the 3D engine's clear-surface command.
#pragma once

#include <array>
#include <optional>

#include "video_core/engines/render_target_format.h"
#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer_core.h"
#include "video_core/surface.h"
#include "video_core/texture_cache/types.h"

namespace Vulkan {

// The clear colour as an attachment of `format` takes it: floats for
// non-integer formats, the colour scaled to the integer range otherwise.
VkClearColorValue ConvertClearColor(ZirerOvod::Surface::PixelFormat format,
                                    const std::array<f32, 4>& color);

// The part of `rect` inside the render area; none when that is empty.
std::optional<VkRect2D> ClipClearRect(VkRect2D rect, VkExtent2D render_area);

// The layers [first, first + count) the guest asks for, cut to the
// framebuffer's `layers`; none when no layer is left.
struct ClearLayers {
    // Becomes baseArrayLayer of the VkClearRect that Clear builds.
    u32 first;
    // At least 1 in a returned value, since an empty range comes back as none; Vulkan does not
    // accept a layerCount of 0.
    u32 count;
};
// For example, first 2 and count 6 on a framebuffer of 4 layers leave {2, 2}, while first 4 leaves
// nothing.
std::optional<ClearLayers> ClipClearLayers(u32 first, u32 count, u32 layers);

// The aspects a depth-stencil clear touches; 0 for none. A stencil write
// mask of 0 leaves the stencil alone.
VkImageAspectFlags ClearDepthStencilAspect(bool use_depth, bool use_stencil, bool has_depth,
                                           bool has_stencil, u32 stencil_write_mask);

namespace RasterizerDetail {

// Turns offset and extent into start and exclusive end corners, the form the blit helper takes. An
// offset of 10 with a width of 20 gives 10 to 30. The extent has already been cut to the render
// area, so the casts to s32 keep its value.
inline VideoCommon::Region2D ClearRegion(const VkClearRect& clear_rect) {
    const VkRect2D& rect = clear_rect.rect;
    return VideoCommon::Region2D{
        .start{rect.offset.x, rect.offset.y},
        .end{rect.offset.x + static_cast<s32>(rect.extent.width),
             rect.offset.y + static_cast<s32>(rect.extent.height)},
    };
}

// Takes copies of both structures into the lambda, because the scheduler runs it later, when the
// caller's locals are gone. The pointers handed to Vulkan therefore point into the lambda itself.
// vkCmdClearAttachments is valid only inside a render pass, so the caller must have requested one.
inline void RecordClearAttachment(Scheduler& scheduler, const VkClearAttachment& attachment,
                                  const VkClearRect& clear_rect) {
    scheduler.Record([attachment, clear_rect](vk::CommandBuffer cmdbuf) {
        cmdbuf.Dispatch().vkCmdClearAttachments(*cmdbuf, 1, &attachment, 1, &clear_rect);
    });
}

} // namespace RasterizerDetail

// Decodes the clear word, readies the render targets, works out one rectangle and layer range,
// then hands both to the colour and the depth-stencil helper. With a word of 0x4BC, bits 0 and 1
// are off, the colour mask is 0xF, the target is 2 and the first layer is 1.
template <typename P>
void RasterizerVulkanOf<P>::Clear(u32 layer_count) {
    using namespace RasterizerDetail;
    // A clear counts as one draw-like operation in the submit cadence, even when it returns early
    // below.
    FlushWork();
    if (gpu_memory != nullptr) {
        gpu_memory->FlushCaching();
    }
    Tegra::Engines::Maxwell3D* const engine = Engine3D();
    if (engine == nullptr) {
        return;
    }
    auto& regs = engine->regs;
    const u32 clear_surface = regs.Get(CLEAR_SURFACE);
    const bool use_depth = (clear_surface & 1) != 0;
    const bool use_stencil = (clear_surface & 2) != 0;
    // Bits 2 to 5 are the four colour channels; one set bit is enough to make this a colour clear.
    const bool use_color = (clear_surface & 0x3C) != 0;
    if (!use_color && !use_depth && !use_stencil) {
        return;
    }
    auto& texture_cache = objects.texture_cache;
    // Held to the end of the method, so the framebuffer pointer and the helpers that use it stay
    // under the same lock.
    std::scoped_lock lock{texture_cache.mutex};
    // Must come before GetFramebuffer, which returns the framebuffer for the targets as they stand
    // after the update.
    texture_cache.UpdateRenderTargets(true);
    const auto* const framebuffer = texture_cache.GetFramebuffer();
    // Both helpers record attachment clears, which Vulkan allows only within a render pass on this
    // framebuffer.
    scheduler.RequestRenderpass(framebuffer);
    objects.query_cache.NotifySegment(true);
    UpdateZPassCounter();

    // Factors of 1 and 0 leave coordinates unchanged when nothing is rescaled: (x * 1) >> 0 is x.
    u32 up_scale = 1;
    u32 down_shift = 0;
    if (texture_cache.IsRescaling()) {
        up_scale = Settings::values.resolution_info.up_scale;
        down_shift = Settings::values.resolution_info.down_shift;
    }
    UpdateViewportsState(regs);
    // Without the control bit below, the clear ignores the scissor: this rectangle is larger than
    // a real target, and the clip then cuts it to the whole render area.
    VkRect2D rect{.offset{0, 0}, .extent{0x7FFF'FFFF, 0x7FFF'FFFF}};
    if ((regs.Get(CLEAR_CONTROL) & 0x100) != 0) {
        rect = GetScissorState(regs, 0, up_scale, down_shift);
    }
    const std::optional<VkRect2D> clipped = ClipClearRect(rect, framebuffer->RenderArea());
    if (!clipped) {
        return;
    }
    // Bits 10 to 25 hold the first layer; the number of layers comes from the caller.
    const u32 first_layer = (clear_surface >> 10) & 0xFFFF;
    const std::optional<ClearLayers> layers =
        ClipClearLayers(first_layer, layer_count, framebuffer->Layers());
    if (!layers) {
        LOG_WARNING(Render_Vulkan, "Clear of layers {}+{} skipped: the framebuffer has {}",
                    first_layer, layer_count, framebuffer->Layers());
        return;
    }
    const VkClearRect clear_rect{
        .rect = *clipped,
        .baseArrayLayer = layers->first,
        .layerCount = layers->count,
    };
    if (use_color) {
        ClearColorAttachment(*framebuffer, clear_surface, clear_rect);
    }
    // Colour and depth-stencil are independent, so one command can clear both with the same
    // rectangle and layers.
    if (use_depth || use_stencil) {
        ClearDepthStencil(*framebuffer, clear_surface, clear_rect);
    }
}

// Clears one colour target. A full channel mask takes the plain attachment clear; a partial one
// goes through the blit helper. Clear calls this with the texture cache mutex held and the render
// pass requested, and has already used the engine pointer, so Engine3D() is not checked again
// here.
template <typename P>
template <typename Framebuffer>
void RasterizerVulkanOf<P>::ClearColorAttachment(const Framebuffer& framebuffer,
                                                 u32 clear_surface,
                                                 const VkClearRect& clear_rect) {
    using namespace RasterizerDetail;
    // The index comes from the guest: eight render targets.
    const u32 index = (clear_surface >> 6) & 0xF;
    // The field is four bits wide and can reach 15, while the format registers read below are
    // indexed by it.
    if (index >= 8) {
        LOG_ERROR(Render_Vulkan, "Clear of render target {} outside the eight", index);
        return;
    }
    // A target with no colour image bound has nothing to clear, so the command is dropped without
    // a message.
    if (!framebuffer.HasAspectColorBit(framebuffer.ColorSlotToImage(index))) {
        return;
    }
    const auto& regs = Engine3D()->regs;
    const std::array<f32, 4> color{regs.GetFloat(CLEAR_COLOR_R), regs.GetFloat(CLEAR_COLOR_R + 1),
                                   regs.GetFloat(CLEAR_COLOR_R + 2),
                                   regs.GetFloat(CLEAR_COLOR_R + 3)};
    const u8 mask = static_cast<u8>((clear_surface >> 2) & 0xF);
    // vkCmdClearAttachments writes all four channels and takes no write mask. Clearing red alone
    // (mask 0x1) must keep the other three, so it needs the helper.
    if (mask != 0xF) {
        objects.blit_image.ClearColor(&framebuffer, index, mask, color, ClearRegion(clear_rect));
        return;
    }
    // Format registers lie 0x10 words apart, so target 2 is read at 0x204 + 0x20 = 0x224. The
    // format decides whether the clear value is passed as floats or integers.
    const auto format = ZirerOvod::Surface::PixelFormatFromRenderTargetFormat(
        static_cast<Tegra::RenderTargetFormat>(regs.Get(RT_FORMAT_0 + 0x10 * index)));
    const VkClearAttachment attachment{
        .aspectMask = VK_IMAGE_ASPECT_COLOR_BIT,
        .colorAttachment = index,
        .clearValue{.color = ConvertClearColor(format, color)},
    };
    RecordClearAttachment(scheduler, attachment, clear_rect);
}

// Works like the colour clear: one plain attachment clear when whole values are written, the blit
// helper when the stencil mask protects some bits.
template <typename P>
template <typename Framebuffer>
void RasterizerVulkanOf<P>::ClearDepthStencil(const Framebuffer& framebuffer, u32 clear_surface,
                                              const VkClearRect& clear_rect) {
    using namespace RasterizerDetail;
    const auto& regs = Engine3D()->regs;
    const u32 write_mask = regs.Get(STENCIL_FRONT_WRITE_MASK);
    const bool use_depth = (clear_surface & 1) != 0;
    // Combines what the guest asks for with what the framebuffer has; a stencil request on a
    // depth-only target drops out here.
    const VkImageAspectFlags aspect =
        ClearDepthStencilAspect(use_depth, (clear_surface & 2) != 0, framebuffer.HasAspectDepthBit(),
                                framebuffer.HasAspectStencilBit(), write_mask);
    if (aspect == 0) {
        return;
    }
    const f32 clear_depth = regs.GetFloat(CLEAR_DEPTH);
    const u32 clear_stencil = regs.Get(CLEAR_STENCIL);
    // An attachment clear replaces all eight stencil bits. With a mask of 0x0F the upper four must
    // survive, which takes the helper and its mask. A depth-only clear skips this test, whatever
    // the mask.
    if ((aspect & VK_IMAGE_ASPECT_STENCIL_BIT) != 0 && write_mask != 0xFF) {
        objects.blit_image.ClearDepthStencil(&framebuffer, use_depth, clear_depth,
                                             static_cast<u8>(write_mask), clear_stencil,
                                             regs.Get(STENCIL_FRONT_COMPARE_MASK),
                                             ClearRegion(clear_rect));
        return;
    }
    // The aspect has no colour bit, so Vulkan ignores colorAttachment.
    const VkClearAttachment attachment{
        .aspectMask = aspect,
        .colorAttachment = 0,
        .clearValue{.depthStencil{.depth = clear_depth, .stencil = clear_stencil}},
    };
    RecordClearAttachment(scheduler, attachment, clear_rect);
}

} // namespace Vulkan
