// What the presentation layer asks of an anti-aliasing pass: run over the
// frame image of one presentation slot and hand back its own output.
#pragma once

#include <cstddef>

#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

class Device;
class Scheduler;

class AntiAliasPass {
public:
    virtual ~AntiAliasPass() = default;

    // On entry `inout_image` and `inout_image_view` hold the frame (GENERAL
    // layout); on return the pass's output for `image_index`, also in
    // GENERAL, valid until the next Draw with that index.
    virtual void Draw(const Device& device, Scheduler& scheduler, size_t image_index, VkImage* inout_image,
                      VkImageView* inout_image_view) = 0;
};

} // namespace Vulkan
