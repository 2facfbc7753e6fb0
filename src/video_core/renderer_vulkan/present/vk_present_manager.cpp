/*
 * Moves frames round a loop: GetRenderFrame takes one from the free queue, the renderer draws it,
 * Present hands it over, and CopyToSwapchain copies it into an acquired swapchain image, after
 * which it is free again. With a present thread the hand-over goes through present_queue,
 * otherwise the copy runs inside Present. A frame's fence is reset when it is taken and signalled
 * by its copy's submission, or by ReleaseFailedFrame if the copy failed earlier. Queue submissions
 * take the scheduler's submit mutex, and swapchain_mutex marks a copy in progress on the present
 * thread.
 */
#include "video_core/renderer_vulkan/present/vk_present_manager.h"

#include <algorithm>
#include <array>
#include <exception>
#include <limits>

#include "common/logging/log.h"
#include "common/settings.h"
#include "common/thread.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_stall_probe.h"
#include "video_core/renderer_vulkan/present/vk_swapchain.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {
namespace {

// Upper bound on the pool: a swapchain of 3 images gives 3 frames, one of 9 gives 7.
constexpr std::size_t kMaxFrames = 7;
// A lost surface is recreated and the copy repeated this many times before
// the frame is given up.
constexpr int kSurfaceLossRetries = 3;

constexpr VkImageSubresourceRange kColorAllLayers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, VK_REMAINING_ARRAY_LAYERS};

// Both queue families are ignored, so these barriers change layout and access but transfer no
// ownership between queue families.
VkImageMemoryBarrier ImageBarrier(VkImage image, VkAccessFlags src_access, VkAccessFlags dst_access,
                                  VkImageLayout old_layout, VkImageLayout new_layout) {
    return VkImageMemoryBarrier{
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
        .pNext = nullptr,
        .srcAccessMask = src_access,
        .dstAccessMask = dst_access,
        .oldLayout = old_layout,
        .newLayout = new_layout,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = image,
        .subresourceRange = kColorAllLayers,
    };
}

// Starts signalled so that the first GetRenderFrame, and a destructor that meets a frame never
// used, do not wait for a copy that was never submitted.
vk::Fence CreateSignalledFence(const Device& device) {
    return device.GetLogical().CreateFence({
        .sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO,
        .pNext = nullptr,
        .flags = VK_FENCE_CREATE_SIGNALED_BIT,
    });
}

} // namespace

// The instance and the window are the swapchain's; the manager keeps neither.
PresentManager::PresentManager(const vk::Instance&, Core::Frontend::EmuWindow&, const Device& device_,
                               MemoryAllocator& memory_allocator_, Scheduler& scheduler_, Swapchain& swapchain_,
                               vk::SurfaceKHR& surface_)
    : device{device_}, memory_allocator{memory_allocator_}, scheduler{scheduler_}, swapchain{swapchain_},
      surface{surface_} {
    // Decides between the two paths of RecordCopy: a scaling blit if the format can be a blit
    // destination, else a plain copy.
    const VkFormatProperties properties = device.GetPhysical().GetFormatProperties(swapchain.GetImageViewFormat());
    blit_supported = (properties.optimalTilingFeatures & VK_FORMAT_FEATURE_BLIT_DST_BIT) != 0;
    // Read once: a later change of the setting does not affect this manager, whose thread is
    // started or left out here.
    use_present_thread = Settings::values.async_presentation.GetValue();
    // The present thread must not flush the scheduler the renderer records into.
    swapchain.SetFlushOnAcquire(!use_present_thread);
    // Must run before the allocation below, which takes one command buffer per frame from
    // image_count.
    SetImageCount();

    // The reset flag lets CopyToSwapchainImpl begin a frame's command buffer again for its next
    // copy without resetting the whole pool.
    cmdpool = device.GetLogical().CreateCommandPool({
        .sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
        .pNext = nullptr,
        .flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT | VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
        .queueFamilyIndex = device.GetGraphicsFamily(),
    });
    const std::optional<vk::CommandBuffers> cmdbufs = cmdpool.Allocate(image_count);
    if (!cmdbufs) {
        throw vk::Exception(VK_ERROR_OUT_OF_DEVICE_MEMORY);
    }
    // The queues hold pointers into this vector, so it must not be resized once they are filled. A
    // later SetImageCount changes image_count alone.
    frames.resize(image_count);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        Frame& frame = frames[i];
        frame.cmdbuf = vk::CommandBuffer{(*cmdbufs)[i], device.GetDispatchLoader()};
        frame.render_ready = device.GetLogical().CreateSemaphore();
        frame.present_done = CreateSignalledFence(device);
        free_queue.push_back(&frame);
    }
    // Started last, since the thread uses the frames and queues set up above.
    if (use_present_thread) {
        present_thread = std::jthread([this](std::stop_token token) { PresentThread(token); });
    }
}

PresentManager::~PresentManager() {
    // The thread is joined first so that no new copy can be submitted while the fences below are
    // waited for.
    if (present_thread.joinable()) {
        present_thread.request_stop();
        present_thread.join();
    }
    // Copies still executing use the frames' buffers, images and semaphores.
    for (const Frame& frame : frames) {
        const VkFence fence = *frame.present_done;
        (void)device.GetDispatchLoader().vkWaitForFences(*device.GetLogical(), 1, &fence, VK_TRUE,
                                                         std::numeric_limits<u64>::max());
    }
}

Frame* PresentManager::GetRenderFrame() {
    std::unique_lock lock{free_mutex};
    free_cv.wait(lock, [this] { return !free_queue.empty(); });
    // The frame freed longest ago comes first, as its copy is the likeliest to have finished.
    Frame* frame = free_queue.front();
    free_queue.pop_front();
    // A frame is freed once its copy is submitted, not when the GPU has finished it. The fence
    // closes that gap: after it, the image, command buffer and render_ready can be used again.
    const VkFence fence = *frame->present_done;
    {
        const StallProbe::Accum probe(&StallProbe::frame_wait_ns);
        (void)device.GetDispatchLoader().vkWaitForFences(*device.GetLogical(), 1, &fence, VK_TRUE,
                                                         std::numeric_limits<u64>::max());
    }
    // From here the fence is unsignalled until the frame has gone through Present. A frame taken
    // but never presented would block the destructor's wait for good.
    vk::Check(device.GetDispatchLoader().vkResetFences(*device.GetLogical(), 1, &fence));
    return frame;
}

void PresentManager::Present(Frame* frame) {
    if (!use_present_thread) {
        // The copy's submission waits on render_ready, so the scheduler's worker must first have
        // dealt with the drawing that signals it.
        scheduler.WaitWorker();
        CopyToSwapchain(frame);
        free_queue.push_back(frame);
        return;
    }
    // Queued as a recorded command so that the frame reaches the present thread in order, after
    // the drawing commands recorded before it, and not while these are still pending in the
    // scheduler.
    scheduler.Record([this, frame](vk::CommandBuffer) {
        std::unique_lock lock{queue_mutex};
        present_queue.push_back(frame);
        frame_cv.notify_one();
    });
}

void PresentManager::RecreateFrame(Frame* frame, u32 width, u32 height, VkFormat image_view_format,
                                   VkRenderPass render_pass) {
    // The assignments below release the old image, view and framebuffer, so no GPU work or queued
    // copy may still use the frame. BlitScreen::DrawToFrame calls WaitIdle before it comes here.
    frame->width = width;
    frame->height = height;
    // The image has the surface's format while the view below may have another, hence the mutable
    // format flag. It is drawn to as a colour attachment and read as a transfer source by
    // RecordCopy.
    frame->image = memory_allocator.CreateImage({
        .sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
        .pNext = nullptr,
        .flags = VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT | VK_IMAGE_CREATE_EXTENDED_USAGE_BIT,
        .imageType = VK_IMAGE_TYPE_2D,
        .format = swapchain.GetSurfaceFormat().format,
        .extent = {width, height, 1},
        .mipLevels = 1,
        .arrayLayers = 1,
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .tiling = VK_IMAGE_TILING_OPTIMAL,
        .usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
        .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .queueFamilyIndexCount = 0,
        .pQueueFamilyIndices = nullptr,
        .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED,
    });
    frame->image_view = device.GetLogical().CreateImageView({
        .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .image = *frame->image,
        .viewType = VK_IMAGE_VIEW_TYPE_2D,
        .format = image_view_format,
        .components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                       VK_COMPONENT_SWIZZLE_IDENTITY},
        .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1},
    });
    const VkImageView attachment = *frame->image_view;
    frame->framebuffer = device.GetLogical().CreateFramebuffer({
        .sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .renderPass = render_pass,
        .attachmentCount = 1,
        .pAttachments = &attachment,
        .width = width,
        .height = height,
        .layers = 1,
    });
}

void PresentManager::WaitPresent() {
    // Without the thread, Present returns after its copy was submitted, so there is no queue to
    // drain.
    if (!use_present_thread) {
        return;
    }
    {
        std::unique_lock lock{queue_mutex};
        frame_cv.wait(lock, [this] { return present_queue.empty(); });
    }
    // An empty queue does not mean that the last copy is done. The present thread locks this mutex
    // before it lets go of queue_mutex, so taking it here waits for a copy under way.
    std::scoped_lock lock{swapchain_mutex};
}

void PresentManager::SetImageCount() {
    image_count = std::min<std::size_t>(swapchain.GetImageCount(), kMaxFrames);
}

void PresentManager::PresentThread(std::stop_token token) {
    Common::SetCurrentThreadName("VulkanPresent");
    for (;;) {
        std::unique_lock lock{queue_mutex};
        // A stop still shows the frames already queued: their fences were
        // reset when they were taken, and only their copy signals them again.
        frame_cv.wait(lock, token, [this] { return !present_queue.empty(); });
        if (present_queue.empty()) {
            return;
        }
        Frame* frame = present_queue.front();
        present_queue.pop_front();
        frame_cv.notify_one();

        // Taken while queue_mutex is still held: otherwise WaitPresent could find the queue empty
        // and this mutex free between the pop and the copy, and return too early.
        std::scoped_lock swapchain_lock{swapchain_mutex};
        // Released before the copy, which can block in the acquire, so that further frames can be
        // queued meanwhile.
        lock.unlock();
        // Handles its own vk and standard exceptions, so a failed copy still reaches the code
        // below and its frame goes back to the free queue.
        CopyToSwapchain(frame);
        {
            std::scoped_lock free_lock{free_mutex};
            free_queue.push_back(frame);
            free_cv.notify_one();
        }
    }
}

void PresentManager::CopyToSwapchain(Frame* frame) {
    CopyProgress progress;
    try {
        // Attempts count from 0, so with 3 retries a frame is tried at most 4 times; a surface
        // lost on attempt 3 is thrown on to the outer handler.
        for (int attempt = 0;; ++attempt) {
            try {
                // Cleared for each attempt, or a failure would be judged by how far the attempt
                // before it got.
                progress = {};
                CopyToSwapchainImpl(frame, progress);
                return;
            } catch (const vk::Exception& exception) {
                if (exception.GetResult() != VK_ERROR_SURFACE_LOST_KHR || attempt == kSurfaceLossRetries) {
                    throw;
                }
                LOG_WARNING(Render_Vulkan, "Surface lost while presenting; recreating the swapchain");
                // An exception thrown by the recreation itself also lands in the outer handler,
                // with progress still describing the failed attempt.
                RecreateSwapchain(frame);
                // The surface was lost in the present, after the submission. A second attempt
                // would wait on render_ready, which the first has consumed, and submit a fence
                // that is already in use.
                if (progress.submitted) {
                    // Copied but not shown; its fence is already on its way.
                    return;
                }
            }
        }
    } catch (const std::exception& exception) {
        LOG_ERROR(Render_Vulkan, "Dropping a frame after a presentation error: {}", exception.what());
        ReleaseFailedFrame(frame, progress);
    }
}

void PresentManager::ReleaseFailedFrame(Frame* frame, const CopyProgress& progress) {
    if (progress.submitted) {
        // The copy's submission signals the fence and consumed the semaphores.
        return;
    }
    // Consume what the frame's drawing (and an acquire that succeeded)
    // signalled and signal the fence, so that the frame can be taken and
    // drawn again.
    std::array<VkSemaphore, 2> waits{*frame->render_ready, VK_NULL_HANDLE};
    // Counts the used entries of waits: 1 if the failure came before an image was acquired, 2
    // after it, when the acquire semaphore has a signal pending as well.
    u32 num_waits = 1;
    if (progress.acquired) {
        waits[num_waits++] = swapchain.CurrentPresentSemaphore();
        // The acquired image is never presented: a new swapchain frees it.
        swapchain.MarkSuboptimal();
    }
    const std::array<VkPipelineStageFlags, 2> stages{VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                                                     VK_PIPELINE_STAGE_ALL_COMMANDS_BIT};
    // A submission without command buffers is enough here: it waits on the semaphores, which
    // unsignals them, and then signals the fence passed along with it.
    const VkSubmitInfo submit{
        .sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
        .pNext = nullptr,
        .waitSemaphoreCount = num_waits,
        .pWaitSemaphores = waits.data(),
        .pWaitDstStageMask = stages.data(),
        .commandBufferCount = 0,
        .pCommandBuffers = nullptr,
        .signalSemaphoreCount = 0,
        .pSignalSemaphores = nullptr,
    };
    VkResult result;
    {
        std::scoped_lock lock{scheduler.SubmitMutex()};
        result = device.GetDispatchLoader().vkQueueSubmit(*device.GetGraphicsQueue(), 1, &submit,
                                                          *frame->present_done);
    }
    if (result == VK_SUCCESS) {
        return;
    }
    // Nothing can be submitted (a lost device): start the frame afresh.
    LOG_ERROR(Render_Vulkan, "Could not release a failed frame: {}", vk::ToString(result));
    try {
        // The new fence is created signalled, so the next GetRenderFrame does not block on this
        // frame, and the new semaphore carries no leftover signal.
        frame->present_done = CreateSignalledFence(device);
        frame->render_ready = device.GetLogical().CreateSemaphore();
    } catch (const vk::Exception& exception) {
        LOG_CRITICAL(Render_Vulkan, "Could not rebuild a present frame: {}", exception.what());
    }
}

void PresentManager::RecreateSwapchain(Frame* frame) {
    // The surface is held by reference and read at each call, so a handle replaced since the last
    // creation is picked up here.
    swapchain.Create(*surface, frame->width, frame->height);
    SetImageCount();
}

void PresentManager::CopyToSwapchainImpl(Frame* frame, CopyProgress& progress) {
    // Checked before the acquire, so that a resize or a changed vsync or speed setting takes
    // effect without spending an image of the outdated swapchain.
    if (swapchain.IsSubOptimal() || swapchain.NeedsPresentModeUpdate() ||
        frame->width != swapchain.GetWidth() || frame->height != swapchain.GetHeight()) {
        RecreateSwapchain(frame);
    }
    // True means that the swapchain must be replaced, even if an image was acquired from it; that
    // image goes with the old swapchain.
    while (swapchain.AcquireNextImage()) {
        RecreateSwapchain(frame);
    }
    // From here the acquire semaphore has a signal pending that something must consume;
    // ReleaseFailedFrame relies on this flag for that.
    progress.acquired = true;

    const vk::CommandBuffer cmdbuf = frame->cmdbuf;
    cmdbuf.Begin({
        .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
        .pNext = nullptr,
        .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT,
        .pInheritanceInfo = nullptr,
    });
    RecordCopy(frame, swapchain.GetImageIndex(swapchain.GetImageIndex()), swapchain.GetExtent());
    cmdbuf.End();

    // The copy needs both the acquired image and the finished drawing. Waiting at the transfer
    // stage suffices, as it is the first to touch either image.
    const std::array<VkSemaphore, 2> waits{swapchain.CurrentPresentSemaphore(), *frame->render_ready};
    const std::array<VkPipelineStageFlags, 2> wait_stages{VK_PIPELINE_STAGE_TRANSFER_BIT,
                                                          VK_PIPELINE_STAGE_TRANSFER_BIT};
    const VkSemaphore present_semaphore = swapchain.CurrentRenderSemaphore();
    const VkCommandBuffer handle = *cmdbuf;
    const VkSubmitInfo submit{
        .sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
        .pNext = nullptr,
        .waitSemaphoreCount = static_cast<u32>(waits.size()),
        .pWaitSemaphores = waits.data(),
        .pWaitDstStageMask = wait_stages.data(),
        .commandBufferCount = 1,
        .pCommandBuffers = &handle,
        .signalSemaphoreCount = 1,
        .pSignalSemaphores = &present_semaphore,
    };
    {
        // The lock ends with this block because Swapchain::Present takes the same mutex itself.
        std::scoped_lock lock{scheduler.SubmitMutex()};
        const VkResult result = device.GetDispatchLoader().vkQueueSubmit(*device.GetGraphicsQueue(), 1, &submit,
                                                                          *frame->present_done);
        if (result == VK_ERROR_DEVICE_LOST) {
            device.ReportLoss();
        }
        vk::Check(result);
    }
    // Set after the submission is known to have succeeded and before the present: if the present
    // throws, the fence and semaphores are already taken care of and must not be submitted again.
    progress.submitted = true;
    swapchain.Present(present_semaphore);
}

void PresentManager::RecordCopy(Frame* frame, VkImage target, VkExtent2D extent) {
    const vk::CommandBuffer cmdbuf = frame->cmdbuf;
    const VkImage source = *frame->image;
    // The target comes from UNDEFINED, which discards its old content. The source must be in
    // GENERAL, the layout its drawing leaves it in.
    const std::array before{
        ImageBarrier(target, 0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL),
        ImageBarrier(source, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                     VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL),
    };
    // The source stages include TRANSFER, the stage at which the submission waits on its
    // semaphores, so the layout changes cannot start before the image is acquired and the drawing
    // is done.
    cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT |
                               VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                           VK_PIPELINE_STAGE_TRANSFER_BIT, 0, {}, {}, before);
    constexpr VkImageSubresourceLayers layer0{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    // The blit scales the whole frame to the target's size, for instance when the surface dictated
    // an extent other than the frame's.
    if (blit_supported) {
        const VkImageBlit region{
            .srcSubresource = layer0,
            .srcOffsets = {{0, 0, 0}, {static_cast<s32>(frame->width), static_cast<s32>(frame->height), 1}},
            .dstSubresource = layer0,
            .dstOffsets = {{0, 0, 0}, {static_cast<s32>(extent.width), static_cast<s32>(extent.height), 1}},
        };
        cmdbuf.BlitImage(source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                         region, VK_FILTER_LINEAR);
    } else {
        // A copy cannot scale, so it takes the area common to both from the top left corner: a
        // 1920x1080 frame and a 1280x720 target copy 1280x720.
        const VkImageCopy region{
            .srcSubresource = layer0,
            .srcOffset = {0, 0, 0},
            .dstSubresource = layer0,
            .dstOffset = {0, 0, 0},
            .extent = {std::min(frame->width, extent.width), std::min(frame->height, extent.height), 1},
        };
        cmdbuf.CopyImage(source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                         region);
    }
    // The target must be in PRESENT_SRC before it is presented. The source goes back to GENERAL,
    // the old layout that the barrier of its next copy names.
    const std::array after{
        ImageBarrier(target, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_MEMORY_READ_BIT,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR),
        ImageBarrier(source, VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_MEMORY_WRITE_BIT,
                     VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL),
    };
    cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, 0, {}, {}, after);
}

} // namespace Vulkan
