// The host-UI target on the window's surface: one render pass in the
// surface's format, a swapchain with a framebuffer per image, and the
// per-frame command buffer, semaphores and fence.
#include <algorithm>
#include <vector>

#include "nvn/ui_target.h"
#include "nvn/vk_core.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// The device functions the target uses, resolved once.
struct Fns {
// One list of names, expanded twice with a different RT_UI_FN: here it declares a typed pointer
// per function, in LoadFns it fills the pointer of the same name. A function added to RT_UI_FNS
// gets both.
#define RT_UI_FN(name) PFN_##name name = nullptr;
#define RT_UI_FNS                                                                                                      \
    RT_UI_FN(vkCreateSwapchainKHR) RT_UI_FN(vkDestroySwapchainKHR) RT_UI_FN(vkGetSwapchainImagesKHR)                 \
    RT_UI_FN(vkAcquireNextImageKHR) RT_UI_FN(vkQueuePresentKHR) RT_UI_FN(vkCreateRenderPass)                         \
    RT_UI_FN(vkDestroyRenderPass) RT_UI_FN(vkCreateImageView) RT_UI_FN(vkDestroyImageView)                           \
    RT_UI_FN(vkCreateFramebuffer) RT_UI_FN(vkDestroyFramebuffer) RT_UI_FN(vkCreateCommandPool)                       \
    RT_UI_FN(vkDestroyCommandPool) RT_UI_FN(vkAllocateCommandBuffers) RT_UI_FN(vkBeginCommandBuffer)                 \
    RT_UI_FN(vkEndCommandBuffer) RT_UI_FN(vkResetCommandBuffer) RT_UI_FN(vkCmdBeginRenderPass)                       \
    RT_UI_FN(vkCmdEndRenderPass) RT_UI_FN(vkCreateSemaphore) RT_UI_FN(vkDestroySemaphore) RT_UI_FN(vkCreateFence)    \
    RT_UI_FN(vkDestroyFence) RT_UI_FN(vkWaitForFences) RT_UI_FN(vkResetFences) RT_UI_FN(vkQueueSubmit)               \
    RT_UI_FN(vkDeviceWaitIdle)
    RT_UI_FNS
#undef RT_UI_FN
};

// What the UI owns on the window, guarded by g_display_mu. The pass, pool, command buffer and
// fence last from the first Ensure to EndUi, while views, framebuffers and rendered belong to the
// current swapchain and are replaced with it. With one command buffer and one fence, one
// submission is in flight at a time.
struct Target {
    Fns fn;
    VkDevice device = VK_NULL_HANDLE;
    VkRenderPass pass = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkColorSpaceKHR color_space = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkExtent2D extent{};
    std::vector<VkImageView> views;
    std::vector<VkFramebuffer> framebuffers;
    // The fence covers the submission but not the presentation, so a single shared semaphore could
    // be signalled again while an earlier present still waits on it. Indexing by image ties its
    // reuse to acquiring that image again.
    std::vector<VkSemaphore> rendered; // one per image: presentation waits on it
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer command = VK_NULL_HANDLE;
    VkSemaphore acquired = VK_NULL_HANDLE;
    VkFence done = VK_NULL_HANDLE;
    bool stale = false; // the swapchain no longer fits the window
    // Set by EndUi and kept from then on, so that Ensure refuses to build the target again.
    bool ended = false;
};

Target g_target;

std::mutex g_display_mu;

void LoadFns(Target& t) {
    VkCore& core = Vk();
    t.device = *core.device->GetLogical();
#define RT_UI_FN(name) t.fn.name = reinterpret_cast<PFN_##name>(core.dld.vkGetDeviceProcAddr(t.device, #name));
    RT_UI_FNS
#undef RT_UI_FN
}

// B8G8R8A8 or R8G8B8A8 in UNORM when the surface offers it, else its first.
VkSurfaceFormatKHR ChooseFormat() {
    VkCore& core = Vk();
    const auto formats = core.device->GetPhysical().GetSurfaceFormatsKHR(*core.surface);
    // The surface's own order decides between the two formats: a list of B8G8R8A8_SRGB,
    // R8G8B8A8_UNORM, B8G8R8A8_UNORM gives R8G8B8A8_UNORM. The whole entry is returned because the
    // swapchain needs a format and colour space that the surface lists as a pair.
    for (const auto& f : formats) {
        if (f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) {
            return f;
        }
    }
    if (formats.empty()) {
        Fatal("nvn: window: the surface offers no format");
    }
    return formats[0];
}

// The format is settled here, before any swapchain exists, and MakeSwapchain reuses it, so this
// one pass stays compatible with the framebuffers of later swapchains.
void MakePass(Target& t) {
    const VkSurfaceFormatKHR chosen = ChooseFormat();
    t.format = chosen.format;
    t.color_space = chosen.colorSpace;
    // Starting from UNDEFINED drops the image's old contents, which is fine because the pass
    // clears it; ending in PRESENT_SRC_KHR leaves the image ready to present without a separate
    // barrier.
    const VkAttachmentDescription colour{0, t.format, VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_LOAD_OP_CLEAR,
                                         VK_ATTACHMENT_STORE_OP_STORE, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                                         VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED,
                                         VK_IMAGE_LAYOUT_PRESENT_SRC_KHR};
    const VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &ref;
    // ShowUi's submission waits for the acquired image at the colour output stage. This dependency
    // starts at the same stage, so the layout change out of UNDEFINED comes after that wait;
    // without it the change could begin while the image is still being displayed.
    const VkSubpassDependency dependency{VK_SUBPASS_EXTERNAL, 0, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                                         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0,
                                         VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, 0};
    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = 1;
    info.pAttachments = &colour;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 1;
    info.pDependencies = &dependency;
    if (t.fn.vkCreateRenderPass(t.device, &info, nullptr, &t.pass) != VK_SUCCESS) {
        Fatal("nvn: window: the UI render pass could not be made");
    }
}

void MakeFrameObjects(Target& t) {
    VkCommandPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Record resets the command buffer by itself, which the pool must permit with this flag.
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = Vk().device->GetGraphicsFamily();
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandBufferCount = 1;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    VkSemaphoreCreateInfo semaphore{};
    semaphore.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkFenceCreateInfo fence{};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // ShowUi waits on the fence before its first submission; created unsignalled, it would block
    // that frame forever.
    fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    // The chain stops at the first failure, and the comma expression puts the new pool into alloc
    // just before the allocation that needs it.
    const bool made = t.fn.vkCreateCommandPool(t.device, &pool, nullptr, &t.pool) == VK_SUCCESS &&
                      (alloc.commandPool = t.pool, t.fn.vkAllocateCommandBuffers(t.device, &alloc, &t.command)) ==
                          VK_SUCCESS &&
                      t.fn.vkCreateSemaphore(t.device, &semaphore, nullptr, &t.acquired) == VK_SUCCESS &&
                      t.fn.vkCreateFence(t.device, &fence, nullptr, &t.done) == VK_SUCCESS;
    if (!made) {
        Fatal("nvn: window: the UI's command buffer could not be made");
    }
}

// The device must have finished with these objects, so Ensure and EndUi wait for it to be idle
// first. Clearing the vectors lets MakeSwapchain fill them again from index 0.
void DropSwapchainImages(Target& t) {
    for (VkFramebuffer f : t.framebuffers) t.fn.vkDestroyFramebuffer(t.device, f, nullptr);
    for (VkImageView v : t.views) t.fn.vkDestroyImageView(t.device, v, nullptr);
    for (VkSemaphore s : t.rendered) t.fn.vkDestroySemaphore(t.device, s, nullptr);
    t.framebuffers.clear();
    t.views.clear();
    t.rendered.clear();
}

// (Re)makes the swapchain for the surface's current size; false when the
// window has no area now (minimised).
bool MakeSwapchain(Target& t) {
    VkCore& core = Vk();
    const VkSurfaceCapabilitiesKHR caps = core.device->GetPhysical().GetSurfaceCapabilitiesKHR(*core.surface);
    VkExtent2D extent = caps.currentExtent;
    // This value means that the surface takes its size from the swapchain, so 1280 by 720 is used.
    if (extent.width == 0xFFFFFFFFu) {
        int w = 1280, h = 720;
        extent = {static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    }
    // Nothing has been changed yet: the old swapchain and the stale mark stay as they were, so the
    // next Ensure tries again.
    if (extent.width == 0 || extent.height == 0) {
        return false;
    }
    // One image beyond the minimum, capped by the maximum, where 0 means no limit: minimum 2 with
    // maximum 0 gives 3, minimum 2 with maximum 2 gives 2.
    uint32_t count = std::max(caps.minImageCount + 1, 2u);
    if (caps.maxImageCount != 0) count = std::min(count, caps.maxImageCount);
    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = *core.surface;
    info.minImageCount = count;
    info.imageFormat = t.format;
    info.imageColorSpace = t.color_space;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    info.presentMode = VK_PRESENT_MODE_FIFO_KHR;
    info.clipped = VK_TRUE;
    // Handing over the old swapchain lets the surface accept a new one while the old still exists;
    // the old one must still be destroyed, which happens below after its views are gone.
    info.oldSwapchain = t.swapchain;
    VkSwapchainKHR made = VK_NULL_HANDLE;
    if (t.fn.vkCreateSwapchainKHR(t.device, &info, nullptr, &made) != VK_SUCCESS) {
        Fatal("nvn: window: the swapchain could not be made");
    }
    DropSwapchainImages(t);
    if (t.swapchain) t.fn.vkDestroySwapchainKHR(t.device, t.swapchain, nullptr);
    t.swapchain = made;
    t.extent = extent;
    // The driver may make more images than asked for, so the number is read back. The three
    // vectors are filled in step, and an acquired image index selects the matching entry in each.
    uint32_t images = 0;
    t.fn.vkGetSwapchainImagesKHR(t.device, made, &images, nullptr);
    std::vector<VkImage> list(images);
    t.fn.vkGetSwapchainImagesKHR(t.device, made, &images, list.data());
    for (VkImage image : list) {
        VkImageViewCreateInfo view{};
        view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        view.image = image;
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = t.format;
        view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageView v = VK_NULL_HANDLE;
        t.fn.vkCreateImageView(t.device, &view, nullptr, &v);
        t.views.push_back(v);
        VkFramebufferCreateInfo fb{};
        fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
        fb.renderPass = t.pass;
        fb.attachmentCount = 1;
        fb.pAttachments = &v;
        fb.width = extent.width;
        fb.height = extent.height;
        fb.layers = 1;
        VkFramebuffer f = VK_NULL_HANDLE;
        t.fn.vkCreateFramebuffer(t.device, &fb, nullptr, &f);
        t.framebuffers.push_back(f);
        VkSemaphoreCreateInfo semaphore{};
        semaphore.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
        VkSemaphore s = VK_NULL_HANDLE;
        t.fn.vkCreateSemaphore(t.device, &semaphore, nullptr, &s);
        t.rendered.push_back(s);
    }
    t.stale = false;
    return true;
}

// Called with g_display_mu held. A null pass marks the first use: the function pointers must be
// loaded before anything is made, and the pass must exist before MakeSwapchain builds framebuffers
// for it. A usable swapchain is left alone.
bool Ensure(Target& t) {
    if (t.ended || !Vk().surface) {
        return false;
    }
    if (!t.pass) {
        LoadFns(t);
        MakePass(t);
        MakeFrameObjects(t);
    }
    if (!t.swapchain || t.stale) {
        // Waiting for the device to be idle requires that no other thread submits meanwhile, hence
        // the queue lock. The wait lets MakeSwapchain destroy what the previous frame used.
        std::lock_guard queue(QueueLock());
        t.fn.vkDeviceWaitIdle(t.device);
        return MakeSwapchain(t);
    }
    return true;
}

// The fence wait in ShowUi must come first, since a command buffer that is still executing may not
// be reset.
void Record(Target& t, uint32_t image, const std::function<void(VkCommandBuffer)>& record) {
    t.fn.vkResetCommandBuffer(t.command, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    t.fn.vkBeginCommandBuffer(t.command, &begin);
    const VkClearValue black{{{0.0f, 0.0f, 0.0f, 1.0f}}};
    VkRenderPassBeginInfo pass{};
    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    pass.renderPass = t.pass;
    pass.framebuffer = t.framebuffers[image];
    pass.renderArea = {{0, 0}, t.extent};
    pass.clearValueCount = 1;
    pass.pClearValues = &black;
    t.fn.vkCmdBeginRenderPass(t.command, &pass, VK_SUBPASS_CONTENTS_INLINE);
    record(t.command);
    t.fn.vkCmdEndRenderPass(t.command);
    t.fn.vkEndCommandBuffer(t.command);
}

} // namespace

std::mutex& DisplayMutex() { return g_display_mu; }

// The image count holds for the current swapchain; a later call that rebuilds it may change the
// number.
bool UiTarget(VkRenderPass* render_pass, uint32_t* image_count, VkFormat* format) {
    if (!Vk().surface) {
        return false;
    }
    std::lock_guard lock(g_display_mu);
    if (!Ensure(g_target)) {
        return false;
    }
    *render_pass = g_target.pass;
    *image_count = static_cast<uint32_t>(g_target.views.size());
    *format = g_target.format;
    return true;
}

bool ShowUi(const std::function<void(VkCommandBuffer)>& record, VkExtent2D* extent) {
    std::lock_guard lock(g_display_mu);
    Target& t = g_target;
    if (!Ensure(t)) {
        return false;
    }
    t.fn.vkWaitForFences(t.device, 1, &t.done, VK_TRUE, UINT64_MAX);
    uint32_t image = 0;
    const VkResult acquired =
        t.fn.vkAcquireNextImageKHR(t.device, t.swapchain, 1'000'000'000ull, t.acquired, VK_NULL_HANDLE, &image);
    // No image was acquired, so the semaphore is still unsignalled and can serve the next call,
    // which rebuilds the swapchain.
    if (acquired == VK_ERROR_OUT_OF_DATE_KHR) {
        t.stale = true;
        return false;
    }
    if (acquired != VK_SUCCESS && acquired != VK_SUBOPTIMAL_KHR) {
        Log("nvn: window: vkAcquireNextImageKHR failed (VkResult %d) on the start screen", static_cast<int>(acquired));
        return false;
    }
    // Reset only now that a submission will follow: after the early returns above the fence stays
    // signalled, and the next frame's wait passes.
    t.fn.vkResetFences(t.device, 1, &t.done);
    *extent = t.extent;
    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &t.acquired;
    submit.pWaitDstStageMask = &wait_stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &t.command;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &t.rendered[image];
    VkPresentInfoKHR present{};
    present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &t.rendered[image];
    present.swapchainCount = 1;
    present.pSwapchains = &t.swapchain;
    present.pImageIndices = &image;
    VkResult shown;
    {
        // The callback runs with both g_display_mu and the queue lock held. Neither is recursive,
        // so it must not call UiTarget, ShowUi or EndUi, or take QueueLock().
        std::lock_guard queue(QueueLock());
        Record(t, image, record);
        const VkQueue q = *Vk().device->GetGraphicsQueue();
        if (t.fn.vkQueueSubmit(q, 1, &submit, t.done) != VK_SUCCESS) {
            Fatal("nvn: window: the UI frame could not be submitted");
        }
        shown = t.fn.vkQueuePresentKHR(*Vk().device->GetPresentQueue(), &present);
    }
    // A suboptimal frame was still shown and returns true, an out-of-date one returns false; both
    // have the next Ensure rebuild the swapchain.
    if (shown == VK_ERROR_OUT_OF_DATE_KHR || shown == VK_SUBOPTIMAL_KHR) {
        t.stale = true;
    }
    return shown == VK_SUCCESS || shown == VK_SUBOPTIMAL_KHR;
}

void EndUi() {
    std::lock_guard lock(g_display_mu);
    Target& t = g_target;
    // Covers a UI that was never built as well as a second call: there is nothing to destroy, but
    // later use is still refused.
    if (!t.pass) {
        t.ended = true;
        return;
    }
    std::lock_guard queue(QueueLock());
    t.fn.vkDeviceWaitIdle(t.device);
    DropSwapchainImages(t);
    if (t.swapchain) t.fn.vkDestroySwapchainKHR(t.device, t.swapchain, nullptr);
    t.fn.vkDestroyRenderPass(t.device, t.pass, nullptr);
    t.fn.vkDestroyFence(t.device, t.done, nullptr);
    t.fn.vkDestroySemaphore(t.device, t.acquired, nullptr);
    // Destroying the pool also frees the command buffer allocated from it.
    t.fn.vkDestroyCommandPool(t.device, t.pool, nullptr);
    // Clears the handles and function pointers. A fresh Target has ended false, so the mark has to
    // be set after this.
    t = Target{};
    t.ended = true;
}

} // namespace rt::nvn
