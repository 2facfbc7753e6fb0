// The start screen's frames on the display's swapchain: a render pass in
// the swapchain's format with a framebuffer per image, always on a UNORM
// swapchain; ended before the game's first present.
#include "nvn/present/display_state.h"
#include "nvn/ui_target.h"
#include "nvn/vk_core.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// Draws start-screen frames straight into the swapchain images, through one render pass and a
// framebuffer per image. UiTarget and ShowUi both go through PrepareUi, which makes whatever is
// missing of the swapchain, pass and framebuffers, so either may be called first. ShowUi then
// acquires an image, wraps the caller's drawing in the pass and presents. EndUi waits for the GPU
// and drops the pass and framebuffers. The state lives in the shared Display record, used under
// its mutex with the queue lock taken second.
void MakeUiPass(Display& display) {
    // The UNDEFINED initial layout discards what the image held, which suits a load that clears;
    // the final layout leaves the image ready to present without a separate barrier.
    const VkAttachmentDescription colour{0,
                                         display.format,
                                         VK_SAMPLE_COUNT_1_BIT,
                                         VK_ATTACHMENT_LOAD_OP_CLEAR,
                                         VK_ATTACHMENT_STORE_OP_STORE,
                                         VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                                         VK_ATTACHMENT_STORE_OP_DONT_CARE,
                                         VK_IMAGE_LAYOUT_UNDEFINED,
                                         VK_IMAGE_LAYOUT_PRESENT_SRC_KHR};
    const VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &ref;
    // The source stage equals the wait stage ShowUi submits with, so the layout change out of
    // UNDEFINED cannot run before the acquire semaphore is signalled.
    const VkSubpassDependency dependency{VK_SUBPASS_EXTERNAL,
                                         0,
                                         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                                         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                                         0,
                                         VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                                         0};
    display.ui_pass = Vk().device->GetLogical().CreateRenderPass(
        {VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO, nullptr, 0, 1, &colour, 1, &subpass, 1, &dependency});
}

// Entry i of both lists belongs to swapchain image i, so ShowUi can index them by the acquired
// image. ui_pass must exist first. Framebuffers are cleared ahead of the views they refer to.
void MakeUiFramebuffers(Display& display) {
    display.ui_framebuffers.clear();
    display.ui_views.clear();
    const Vulkan::vk::Device& device = Vk().device->GetLogical();
    for (const VkImage image : display.images) {
        display.ui_views.push_back(device.CreateImageView({VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
                                                           nullptr,
                                                           0,
                                                           image,
                                                           VK_IMAGE_VIEW_TYPE_2D,
                                                           display.format,
                                                           {},
                                                           {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}}));
        const VkImageView view = *display.ui_views.back();
        display.ui_framebuffers.push_back(device.CreateFramebuffer({VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO, nullptr,
                                                                    0, *display.ui_pass, 1, &view, display.width,
                                                                    display.height, 1}));
    }
}

bool PrepareUi(Display& display) {
    InitFrames(display);
    // An sRGB swapchain is remade like a missing or outdated one. When Create fails, as for a
    // window of no area, the callers return false and a later call tries again.
    if (!display.swapchain || display.out_of_date || display.srgb) {
        if (!Create(display, false)) return false;
    }
    if (!display.ui_pass) MakeUiPass(display);
    if (display.ui_framebuffers.size() != display.images.size()) MakeUiFramebuffers(display);
    return true;
}

} // namespace

// The outputs are written only when the result is true. The render pass stays owned by the
// display, and EndUi destroys it.
bool UiTarget(VkRenderPass* render_pass, uint32_t* image_count, VkFormat* format) {
    if (!Vk().surface) return false;
    Display& display = D();
    std::lock_guard lock(display.mutex);
    if (!PrepareUi(display)) return false;
    *render_pass = *display.ui_pass;
    *image_count = static_cast<uint32_t>(display.images.size());
    *format = display.format;
    return true;
}

bool ShowUi(const std::function<void(VkCommandBuffer)>& record, VkExtent2D* extent) {
    if (!Vk().surface) return false;
    Display& display = D();
    std::lock_guard lock(display.mutex);
    if (display.broken || !PrepareUi(display)) return false;
    *extent = {display.width, display.height};
    DisplayFrame& frame = NextFrame(display);
    uint32_t index = 0;
    const VkResult acquired = AcquireImage(display, frame, &index);
    // No image was acquired, so this leaves before the fence is reset: it stays signalled, and the
    // next wait on this frame does not block.
    if (acquired == VK_ERROR_OUT_OF_DATE_KHR) {
        display.out_of_date = true;
        return false;
    }
    // A suboptimal acquire still delivers an image and signals the semaphore, so this frame goes
    // on and the next PrepareUi remakes the swapchain.
    if (acquired == VK_SUBOPTIMAL_KHR) {
        display.out_of_date = true;
    } else if (acquired != VK_SUCCESS) {
        Log("nvn: window: vkAcquireNextImageKHR failed (VkResult %d) on the start screen",
            static_cast<int>(acquired));
        display.broken = true;
        return false;
    }
    const auto& dld = Vk().device->GetDispatchLoader();
    const VkFence fence = *frame.fence;
    Vulkan::vk::Check(dld.vkResetFences(*Vk().device->GetLogical(), 1, &fence));
    const Vulkan::vk::CommandBuffer cmd(frame.commands, dld);
    cmd.Begin({VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr, VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT,
               nullptr});
    const VkClearValue black{{{0.0f, 0.0f, 0.0f, 1.0f}}};
    const VkRenderPassBeginInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
                                     nullptr,
                                     *display.ui_pass,
                                     *display.ui_framebuffers[index],
                                     {{0, 0}, {display.width, display.height}},
                                     1,
                                     &black};
    cmd.BeginRenderPass(pass, VK_SUBPASS_CONTENTS_INLINE);
    {
        // The callback runs under both locks, so it must not call UiTarget, ShowUi or EndUi. The
        // block ends the queue lock before SubmitAndPresent takes it again.
        std::lock_guard queue(QueueLock());
        record(frame.commands);
    }
    cmd.EndRenderPass();
    cmd.End();
    const VkResult shown =
        SubmitAndPresent(display, frame, index, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    if (shown == VK_ERROR_OUT_OF_DATE_KHR || shown == VK_SUBOPTIMAL_KHR) display.out_of_date = true;
    return true;
}

void EndUi() {
    if (!Vk().surface) return;
    Display& display = D();
    std::lock_guard lock(display.mutex);
    // Waiting for the device to go idle requires that no other thread uses its queues meanwhile,
    // hence the queue lock.
    std::lock_guard queue(QueueLock());
    Vk().device->GetDispatchLoader().vkDeviceWaitIdle(*Vk().device->GetLogical());
    display.ui_framebuffers.clear();
    display.ui_views.clear();
    display.ui_pass.reset();
    display.out_of_date = true;
}

} // namespace rt::nvn
