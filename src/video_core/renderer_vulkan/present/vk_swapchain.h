// The host window's swapchain: its images, the semaphores that order
// acquire, copy and present, the choice of format, present mode, image
// count and extent, and the frame pacing of acquire. The present manager
// drives it and recreates it when it reports that it must.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <span>
#include <vector>

#include "common/common_types.h"
#include "common/settings_enums.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

class Device;
class Scheduler;
struct FramePacerState;

// The swapchain's choices, each from what the surface offers.
namespace SwapchainChoice {

// OPAQUE, else INHERIT; anything else logs the mask and takes OPAQUE.
VkCompositeAlphaFlagBitsKHR ChooseAlphaFlags(const VkSurfaceCapabilitiesKHR& capabilities);

// (B8G8R8A8_UNORM, SRGB_NONLINEAR) when listed or when the surface takes
// anything (a lone UNDEFINED), else the first listed format.
VkSurfaceFormatKHR ChooseSurfaceFormat(std::span<const VkSurfaceFormatKHR> formats);

struct PresentModeOffer {
    bool immediate = false;
    bool mailbox = false;
    bool fifo_relaxed = false;
};

// The present mode for the `use_vsync` request: FIFO and FIFO_RELAXED turn
// into the fastest mode offered when nothing limits the speed; modes the
// surface lacks fall back to MAILBOX or FIFO.
VkPresentModeKHR ChoosePresentMode(Settings::VSyncMode requested, bool speed_limited, PresentModeOffer offer);

// One more than the minimum and at least 3, within the maximum.
u32 ChooseImageCount(const VkSurfaceCapabilitiesKHR& capabilities);

// The surface's current extent, or the requested size within its limits
// when the surface leaves it to the swapchain.
VkExtent2D ChooseExtent(const VkSurfaceCapabilitiesKHR& capabilities, u32 width, u32 height);

// Advances the pacer by one frame of `mode` at `now`; returns the deadline
// to wait for, or nothing when this frame does not wait (unpaced mode,
// speed limit off, or late).
std::optional<std::chrono::steady_clock::time_point> PaceFrame(FramePacerState& pacer,
                                                               Settings::FramePacingMode mode,
                                                               bool speed_limited,
                                                               std::chrono::steady_clock::time_point now);

} // namespace SwapchainChoice

class Swapchain {
public:
    Swapchain(VkSurfaceKHR surface, const Device& device, Scheduler& scheduler, u32 width, u32 height);
    ~Swapchain();

    Swapchain(const Swapchain&) = delete;
    Swapchain& operator=(const Swapchain&) = delete;

    // Builds the swapchain for the surface and size; a minimised window
    // (zero maximum extent) keeps the old one.
    void Create(VkSurfaceKHR surface, u32 width, u32 height);

    // Acquires the next image and paces the frame. True when the caller must
    // recreate and acquire again. A lost surface throws; any other failure
    // logs and throws too: no image was acquired, nothing may be presented.
    bool AcquireNextImage();

    // Queues the acquired image once `wait_semaphore` is signalled.
    void Present(VkSemaphore wait_semaphore);

    // Whether the settings now ask for another present mode.
    bool NeedsPresentModeUpdate() const;

    // Whether acquire may flush the scheduler to wait for the image's last
    // use: only when it runs on the thread that records into the scheduler
    // (off for a present thread).
    void SetFlushOnAcquire(bool allowed) { flush_on_acquire = allowed; }

    // Forces the next present to recreate first (after a failed frame left
    // an image acquired).
    void MarkSuboptimal() { suboptimal = true; }

    bool IsSubOptimal() const { return suboptimal; }
    bool IsOutDated() const { return out_of_date; }

    // Read by the GPU thread while the present thread may recreate.
    u64 GetImageCount() const { return num_images.load(std::memory_order_acquire); }
    u32 GetImageIndex() const { return acquired_index; }
    u32 GetFrameSlot() const { return frame_slot; }
    VkImage GetImageIndex(std::size_t index) const { return images[index]; }
    VkExtent2D GetExtent() const { return image_extent; }
    u32 GetWidth() const { return requested_width; }
    u32 GetHeight() const { return requested_height; }
    VkFormat GetImageViewFormat() const { return view_format.load(std::memory_order_acquire); }
    VkSurfaceFormatKHR GetSurfaceFormat() const { return chosen_surface_format; }
    VkPresentModeKHR GetPresentMode() const { return active_present_mode; }
    VkSemaphore CurrentPresentSemaphore() const { return *acquire_semaphores[frame_slot]; }
    VkSemaphore CurrentRenderSemaphore() const { return *ready_semaphores[acquired_index]; }

private:
    void CreateSwapchain(const VkSurfaceCapabilitiesKHR& capabilities);
    void CreateSemaphores();
    void Destroy();
    void WaitForImageUse();
    void PaceAcquire();

    VkSurfaceKHR surface;
    const Device& device;
    Scheduler& scheduler;

    vk::SwapchainKHR handle;
    std::atomic<u64> num_images = 0;
    std::vector<VkImage> images;
    std::vector<u64> image_last_ticks;
    std::vector<vk::Semaphore> acquire_semaphores;
    std::vector<vk::Semaphore> ready_semaphores;

    u32 requested_width = 0;
    u32 requested_height = 0;
    u32 acquired_index = 0;
    u32 frame_slot = 0;

    std::atomic<VkFormat> view_format = VK_FORMAT_UNDEFINED;
    VkExtent2D image_extent{};
    VkPresentModeKHR active_present_mode = VK_PRESENT_MODE_FIFO_KHR;
    VkSurfaceFormatKHR chosen_surface_format{};

    bool offers_immediate = false;
    bool offers_mailbox = false;
    bool offers_fifo_relaxed = false;

    bool out_of_date = false;
    bool suboptimal = false;
    bool flush_on_acquire = true;
};

} // namespace Vulkan
