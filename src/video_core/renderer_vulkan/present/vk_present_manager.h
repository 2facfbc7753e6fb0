// The present frames the renderer draws the composed output into, and their
// way to the window: each drawn frame is copied (or blitted) into the next
// swapchain image and presented, on the "VulkanPresent" thread when
// presentation is asynchronous, else inside Present. A frame whose copy
// fails is logged and returned to the pool with its fence signalled.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "common/common_types.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"
#include "video_core/vulkan_common/vulkan_resources.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Core::Frontend {
class EmuWindow;
}

namespace Vulkan {

class Device;
class Scheduler;
class Swapchain;

struct Frame {
    u32 width = 0;
    u32 height = 0;
    vk::Image image;
    vk::ImageView image_view;
    vk::Framebuffer framebuffer;
    vk::CommandBuffer cmdbuf;
    vk::Semaphore render_ready;
    vk::Fence present_done;
};

class PresentManager {
public:
    PresentManager(const vk::Instance& instance, Core::Frontend::EmuWindow& render_window, const Device& device,
                   MemoryAllocator& memory_allocator, Scheduler& scheduler, Swapchain& swapchain,
                   vk::SurfaceKHR& surface);
    ~PresentManager();

    PresentManager(const PresentManager&) = delete;
    PresentManager& operator=(const PresentManager&) = delete;

    // A free frame whose previous copy has completed; blocks until one is.
    Frame* GetRenderFrame();

    // Hands a drawn frame (its image in GENERAL, its drawing submitted with
    // render_ready signalled, or recorded before this call) over for
    // presentation.
    void Present(Frame* frame);

    // Rebuilds the frame's image, view and framebuffer.
    void RecreateFrame(Frame* frame, u32 width, u32 height, VkFormat image_view_format,
                       VkRenderPass render_pass);

    // Returns when no frame waits for or undergoes presentation.
    void WaitPresent();

    void SetImageCount();

    std::size_t NumFrames() const { return frames.size(); }
    bool UsesPresentThread() const { return use_present_thread; }

private:
    // How far one copy got, for returning a frame that failed on the way.
    struct CopyProgress {
        bool acquired = false;
        bool submitted = false;
    };

    void PresentThread(std::stop_token token);
    void CopyToSwapchain(Frame* frame);
    void CopyToSwapchainImpl(Frame* frame, CopyProgress& progress);
    void RecreateSwapchain(Frame* frame);
    void RecordCopy(Frame* frame, VkImage target, VkExtent2D extent);
    void ReleaseFailedFrame(Frame* frame, const CopyProgress& progress);

    const Device& device;
    MemoryAllocator& memory_allocator;
    Scheduler& scheduler;
    Swapchain& swapchain;
    vk::SurfaceKHR& surface;

    vk::CommandPool cmdpool;
    std::vector<Frame> frames;
    std::deque<Frame*> present_queue;
    std::deque<Frame*> free_queue;
    std::condition_variable_any frame_cv;
    std::condition_variable free_cv;
    std::mutex swapchain_mutex;
    std::mutex queue_mutex;
    std::mutex free_mutex;
    std::jthread present_thread;
    bool blit_supported = false;
    bool use_present_thread = false;
    std::size_t image_count = 0;
};

} // namespace Vulkan
