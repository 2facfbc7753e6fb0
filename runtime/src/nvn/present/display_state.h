// The display's one record and the steps its present and its host-UI
// frames share (display.cpp, display_ui.cpp).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "nvn/objects/images.h"
#include "video_core/vulkan_common/vulkan_resources.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace rt::nvn {

struct DisplayFrame {
    Vulkan::vk::CommandPool pool;
    VkCommandBuffer commands = VK_NULL_HANDLE; // freed with the pool
    Vulkan::vk::Semaphore acquired_semaphore;
    Vulkan::vk::Fence fence; // made signalled
    Vulkan::vk::Buffer overlay;
    std::shared_ptr<TextureImage> held; // the image the frame's last submission read
};

struct Display {
    std::mutex mutex; // guards every member below; taken before QueueLock()
    bool broken = false;
    Vulkan::vk::SwapchainKHR swapchain;
    std::vector<VkImage> images;
    std::vector<Vulkan::vk::Semaphore> rendered;
    VkFormat format = VK_FORMAT_UNDEFINED;
    uint32_t width = 0;
    uint32_t height = 0;
    bool srgb = false;
    bool out_of_date = false;
    DisplayFrame frames[2];
    uint32_t next_frame = 0;
    Vulkan::vk::RenderPass ui_pass;
    std::vector<Vulkan::vk::ImageView> ui_views;
    std::vector<Vulkan::vk::Framebuffer> ui_framebuffers;
};

// The process's display, made on first use and never destroyed (the
// Vulkan device it uses outlives every caller).
Display& D();

// Makes the two frame records on first use.
void InitFrames(Display& display);

// (Re)makes the swapchain for the surface's current size; false when the
// window has no area or the surface offers no format. Under the display mutex.
bool Create(Display& display, bool srgb);

// Takes frame f (alternating) and waits for its previous submission.
DisplayFrame& NextFrame(Display& display);

// Acquires the next swapchain image into the frame's semaphore.
VkResult AcquireImage(Display& display, DisplayFrame& frame, uint32_t* index);

// Submits the frame's commands (waiting on its acquire at `wait_stage`) and
// presents image `index`, under QueueLock(); the present's result.
VkResult SubmitAndPresent(Display& display, DisplayFrame& frame, uint32_t index, VkPipelineStageFlags wait_stage);

} // namespace rt::nvn
