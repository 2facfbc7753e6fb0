// What the command scheduler reads of a framebuffer when it opens a render
// pass: the handles, the render area and the attached images.
#pragma once

#include <algorithm>
#include <array>
#include <span>

#include "common/common_types.h"
#include "video_core/vulkan_common/vulkan.h"

namespace Vulkan {

// Holds plain handles and destroys none of them, so their owner must keep them alive while a copy
// of this object is in use. Entry i of the image array belongs to entry i of the range array, and
// just the first NumImages() entries carry data.
class Framebuffer {
public:
    static constexpr std::size_t MAX_IMAGES = 9;

    Framebuffer() = default;
    Framebuffer(VkFramebuffer framebuffer_, VkRenderPass renderpass_, VkExtent2D render_area_,
                std::span<const VkImage> images_,
                std::span<const VkImageSubresourceRange> ranges_)
        : framebuffer{framebuffer_}, renderpass{renderpass_}, render_area{render_area_},
          num_images{static_cast<u32>(std::min(images_.size(), MAX_IMAGES))} {
        // The count comes from images_ alone, so ranges_ needs at least as many entries as are
        // copied. Ten images are cut to MAX_IMAGES, 9.
        for (u32 i = 0; i < num_images; ++i) {
            images[i] = images_[i];
            image_ranges[i] = ranges_[i];
        }
    }

    VkFramebuffer Handle() const noexcept { return framebuffer; }
    VkRenderPass RenderPass() const noexcept { return renderpass; }
    VkExtent2D RenderArea() const noexcept { return render_area; }
    u32 NumImages() const noexcept { return num_images; }
    const std::array<VkImage, MAX_IMAGES>& Images() const noexcept { return images; }
    const std::array<VkImageSubresourceRange, MAX_IMAGES>& ImageRanges() const noexcept {
        return image_ranges;
    }

private:
    // A default-constructed object has null handles and no images.
    VkFramebuffer framebuffer = nullptr;
    VkRenderPass renderpass = nullptr;
    VkExtent2D render_area{};
    u32 num_images = 0;
    std::array<VkImage, MAX_IMAGES> images{};
    std::array<VkImageSubresourceRange, MAX_IMAGES> image_ranges{};
};

} // namespace Vulkan
