// The display: the host window's swapchain, filled on every present with
// the presented texture letterboxed (optionally through SMAA) and the
// overlay box, and lent to the start screen for its interface pass.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <vulkan/vulkan_core.h>

#include "nvn/objects/texture_layout.h"

namespace rt::nvn {

// Shows one NVN texture in the window; nothing without a window surface.
void ShowInWindow(const TextureState& texture);

// The times of one present in milliseconds: since the previous one, then
// its steps (0 for a step not run).
struct PresentTimes {
    double since = 0, lock = 0, create = 0, earlier = 0, acquire = 0, submit = 0;
};
// Logs the slow-present line when the largest of the times is above 50 ms.
void TellSlowPresent(const PresentTimes& times);

// Where a tw x th texture lands in a sw x sh swapchain image: its aspect
// kept, centred, black bars on two sides. None for a texture of no area.
struct Letterbox {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};
std::optional<Letterbox> LetterboxOf(uint32_t sw, uint32_t sh, uint32_t tw, uint32_t th);

// IMMEDIATE when vsync is off and offered; else MAILBOX when offered, else FIFO.
VkPresentModeKHR ChoosePresentMode(const std::vector<VkPresentModeKHR>& offered, bool vsync_off);

// The first wanted format (B8G8R8A8 then R8G8B8A8, in sRGB or UNORM)
// offered with the sRGB non-linear colour space, else the first offered;
// none when the surface offers nothing.
std::optional<VkSurfaceFormatKHR> ChooseSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& offered, bool srgb);

// The swapchain's image count: the surface's minimum plus one, at least 3,
// at most its maximum (when it has one).
uint32_t SwapchainImageCount(const VkSurfaceCapabilitiesKHR& caps);

// Whether a box at (x, y) of w x h lies wholly inside a sw x sh image.
bool BoxFits(int64_t x, int64_t y, uint32_t w, uint32_t h, uint32_t sw, uint32_t sh);

// The overlay's RGBA pixels as the swapchain wants them: alpha 255, red and
// blue swapped for a B8G8R8A8 swapchain.
std::vector<uint8_t> OverlayBytes(const std::vector<uint8_t>& rgba, VkFormat swapchain_format);

} // namespace rt::nvn
