/*
 * Checks on each draw whether the window pass, the layers and the target frame still fit what the
 * caller passes, rebuilds what does not, then records the drawing through the pass. The cached
 * view format, scaling filter and slot count are the state compared. Replacing the pass empties
 * the layer list, which DrawToFrame refills before it records. CreateFramebuffer makes a similar
 * check of format and filter, so that its framebuffer matches the pass in use.
 */
#include "video_core/renderer_vulkan/present/vk_blit_screen.h"

#include <mutex>
#include <stdexcept>

#include "video_core/renderer_vulkan/present/filters.h"
#include "video_core/renderer_vulkan/present/vk_present_manager.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

BlitScreen::BlitScreen(Tegra::MaxwellDeviceMemoryManager& device_memory_, const Device&,
                       MemoryAllocator& memory_allocator_, PresentManager* present_manager_, Scheduler& scheduler_,
                       const PresentFilters& filters_)
    : device_memory{device_memory_}, memory_allocator{memory_allocator_}, present_manager{present_manager_},
      scheduler{scheduler_}, filters{filters_} {}

BlitScreen::~BlitScreen() {
    // The layers were built against the pass's descriptor set layout, so they go before the pass.
    layers.clear();
    window_adapt.reset();
}

void BlitScreen::WaitIdle(const Device& device) {
    // The present thread submits copies of its own, so its queue is drained before the scheduler
    // is finished and the device waited for.
    if (present_manager != nullptr) {
        present_manager->WaitPresent();
    }
    scheduler.Finish();
    // Waiting for the device uses every queue, which the submitting threads
    // hold only under the submit mutex.
    std::scoped_lock lock{scheduler.SubmitMutex()};
    vk::Check(device.GetDispatchLoader().vkDeviceWaitIdle(*device.GetLogical()));
}

// Callers store the new swapchain_view_format and call WaitIdle first: the pass is built for that
// format, and the GPU may still be using the objects destroyed here.
void BlitScreen::SetWindowAdaptPass(const Device& device) {
    // The layers' descriptor sets use the old pass's set layout.
    layers.clear();
    scaling_filter = filters.get_scaling_filter();
    window_adapt = MakeWindowAdaptPass(device, swapchain_view_format, scaling_filter);
}

void BlitScreen::DrawToFrame(const Device& device, const DisplayLookup& lookup, Frame* frame,
                             std::span<const Tegra::FramebufferConfig> framebuffers,
                             const Layout::FramebufferLayout& layout, u64 image_count_, VkFormat view_format) {
    // A missing pass counts as stale, which makes the first draw build it.
    bool resources_stale = !window_adapt || filters.get_scaling_filter() != scaling_filter;
    if (image_count != image_count_) {
        image_count = image_count_;
        resources_stale = true;
    }
    // A default Frame is 0 by 0, so its first use with a real layout lands here. This branch also
    // settles resources_stale, because the layers built for the old slot count or filter go with
    // the old pass.
    if (swapchain_view_format != view_format || frame->width != layout.width || frame->height != layout.height) {
        swapchain_view_format = view_format;
        WaitIdle(device);
        SetWindowAdaptPass(device);
        if (present_manager == nullptr) {
            throw std::logic_error("a frame of another size without a present manager to rebuild it");
        }
        present_manager->RecreateFrame(frame, layout.width, layout.height, view_format,
                                      window_adapt->GetRenderPass());
        image_index = 0;
    } else if (resources_stale) {
        WaitIdle(device);
        SetWindowAdaptPass(device);
        image_index = 0;
    }
    // After a pass change the list is empty, so it is refilled here unless there is nothing to
    // draw.
    if (layers.size() != framebuffers.size()) {
        layers.clear();
        // Takes the distance between the edges whichever is larger: left 1280 and right 0 give a
        // width of 1280, not a negative one.
        const VkExtent2D extent{
            layout.screen.right > layout.screen.left ? layout.screen.right - layout.screen.left
                                                     : layout.screen.left - layout.screen.right,
            layout.screen.bottom > layout.screen.top ? layout.screen.bottom - layout.screen.top
                                                     : layout.screen.top - layout.screen.bottom,
        };
        for (std::size_t i = 0; i < framebuffers.size(); ++i) {
            layers.emplace_back(device, memory_allocator, scheduler, device_memory, image_count, extent,
                                window_adapt->GetDescriptorSetLayout(), filters);
        }
    }
    window_adapt->Draw(device, lookup, scheduler, image_index, layers, framebuffers, layout, *frame->framebuffer,
                       VkExtent2D{frame->width, frame->height});
    // Slots run in a ring: with an image_count of 3 the draws use 0, 1, 2, 0.
    if (++image_index >= image_count) {
        image_index = 0;
    }
}

vk::Framebuffer BlitScreen::CreateFramebuffer(const Device& device, const Layout::FramebufferLayout& layout,
                                              VkImageView image_view, VkFormat format) {
    // The new format is stored before the check because SetWindowAdaptPass reads the member; the
    // old value is kept just for the comparison.
    const VkFormat previous_format = swapchain_view_format;
    swapchain_view_format = format;
    if (!window_adapt || filters.get_scaling_filter() != scaling_filter || previous_format != format) {
        WaitIdle(device);
        SetWindowAdaptPass(device);
        image_index = 0;
    }
    return CreateFramebuffer(device, image_view, VkExtent2D{layout.width, layout.height},
                             window_adapt->GetRenderPass());
}

vk::Framebuffer BlitScreen::CreateFramebuffer(const Device& device, const VkImageView& image_view, VkExtent2D extent,
                                              VkRenderPass render_pass) {
    return device.GetLogical().CreateFramebuffer({
        .sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .renderPass = render_pass,
        .attachmentCount = 1,
        .pAttachments = &image_view,
        .width = extent.width,
        .height = extent.height,
        .layers = 1,
    });
}

} // namespace Vulkan
