// The window's host-UI target: a render pass on the display's swapchain,
// into which the start screen draws before the game runs (display_ui.cpp).
#pragma once

#include <functional>
#include <mutex>

#include "video_core/vulkan_common/vulkan.h"

namespace rt::nvn {

// False while the window has no Vulkan presentation target (always without
// a window); otherwise makes sure the UI render pass and a UNORM swapchain exist
// and gives the render pass, the swapchain's image count and its format.
bool UiTarget(VkRenderPass* render_pass, uint32_t* image_count, VkFormat* format);

// Shows one UI frame: acquires an image, records a pass of the UI render
// pass (cleared to black) calling record inside it, submits and presents
// under the Vulkan queue lock. False when no frame was shown.
bool ShowUi(const std::function<void(VkCommandBuffer)>& record, VkExtent2D* extent);

// Ends the UI's use of the window: waits for the device to be idle and
// destroys the UI's framebuffers, image views and render pass; the game's
// first present makes a new swapchain in the format its texture asks for.
void EndUi();

// Keeps the pipeline-cache file as it is for the rest of the run (the run
// that follows builds it): no further writes, none at exit.
void KeepPipelineCacheFile();
bool PipelineCacheFileKept();

} // namespace rt::nvn
