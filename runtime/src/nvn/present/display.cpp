// The display's swapchain and the present of an NVN texture: letterboxed
// by a linear blit into a cleared swapchain image, optionally through the
// SMAA pass, with the overlay box copied over it.
#include "nvn/present/display.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "diag/thread_stats.h"
#include "frontend/overlay.h"
#include "nvn/commands/census.h"
#include "nvn/present/display_state.h"
#include "nvn/commands/queue.h"
#include "nvn/objects/render.h"
#include "nvn/present/smaa.h"
#include "nvn/vk_core.h"
#include "options.h"
#include "rt.h"

namespace rt::nvn {

namespace {

int64_t SteadyNow() { return static_cast<int64_t>(NowNs()); }

const Vulkan::vk::DeviceDispatch& Dld() { return Vk().device->GetDispatchLoader(); }
VkDevice Dev() { return *Vk().device->GetLogical(); }

// The answer selects an sRGB or a UNORM swapchain. PresentLocked compares it with the format
// family of the current swapchain and builds a new one when it changes.
bool IsSrgb(uint32_t nvn_format) {
    return nvn_format == 55 || nvn_format == 56 || nvn_format == 155 || nvn_format == 156;
}

void ImageBarrier(const Vulkan::vk::CommandBuffer& cmd, VkImage image, VkImageLayout from, VkImageLayout to,
                  VkAccessFlags src_access, VkAccessFlags dst_access, VkPipelineStageFlags src_stage) {
    const VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                                       nullptr,
                                       src_access,
                                       dst_access,
                                       from,
                                       to,
                                       VK_QUEUE_FAMILY_IGNORED,
                                       VK_QUEUE_FAMILY_IGNORED,
                                       image,
                                       {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
    // Covers the first mip level and layer of a colour image and makes all later commands wait. No
    // queue family changes hands.
    cmd.PipelineBarrier(src_stage, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, {}, {}, barrier);
}

// After a transfer into the swapchain image: the next transfer sees it.
void AfterTransfer(const Vulkan::vk::CommandBuffer& cmd, VkImage image) {
    ImageBarrier(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                 VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
}

bool VsyncOff() {
    // The option is read once, at the first call; changing it later has no effect on the running
    // process.
    static const bool off = [] {
        const char* value = options::Get("RT_VSYNC");
        return value != nullptr && std::strcmp(value, "off") == 0;
    }();
    return off;
}

void TellNoArea(const TextureState& texture, const Display& display) {
    static std::atomic<bool> told{false};
    // exchange returns the old value, so just one caller logs even when several arrive together.
    if (told.exchange(true)) return;
    Log("nvn: window: a %ux%u texture has no area in the %ux%u window: not shown (logged once)",
        texture.builder.width, texture.builder.height, display.width, display.height);
}

void CopyOverlay(Display& display, DisplayFrame& frame, const Vulkan::vk::CommandBuffer& cmd, VkImage target,
                 const Letterbox& box_origin) {
    const std::optional<overlay::Box> box = overlay::CurrentBox();
    if (!box) return;
    // The overlay's position is relative to the letterboxed picture, not to the window. Sums are
    // made in 64 bits: an origin of 160 and a box at 20 give 180.
    const int64_t x = int64_t{box_origin.x} + box->x;
    const int64_t y = int64_t{box_origin.y} + box->y;
    // A box that sticks out of the window is left out whole, not clipped, because a buffer copy
    // may not reach outside the image.
    if (!BoxFits(x, y, box->width, box->height, display.width, display.height)) return;
    const uint64_t size = uint64_t{box->width} * box->height * 4;
    // Four bytes per pixel are needed; a box whose pixel data is shorter is not drawn.
    if (box->pixels.size() < size) return;
    if (!frame.overlay) {
        frame.overlay = Vk().allocator->CreateBuffer({VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO, nullptr, 0, size,
                                                      VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VK_SHARING_MODE_EXCLUSIVE, 0,
                                                      nullptr},
                                                     Vulkan::MemoryUsage::Upload);
    }
    // The buffer belongs to this frame slot, and NextFrame has waited for the slot's fence, so the
    // GPU no longer reads the previous overlay while it is overwritten here.
    const std::vector<uint8_t> bytes = OverlayBytes(box->pixels, display.format);
    std::memcpy(frame.overlay.Mapped().data(), bytes.data(), std::min<size_t>(size, frame.overlay.Mapped().size()));
    frame.overlay.Flush();
    // The zero row length and image height mean tightly packed rows.
    const VkBufferImageCopy region{0,
                                   0,
                                   0,
                                   {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                   {static_cast<int32_t>(x), static_cast<int32_t>(y), 0},
                                   {box->width, box->height, 1}};
    cmd.CopyBufferToImage(*frame.overlay, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, region);
    AfterTransfer(cmd, target);
}

// Records the letterboxed texture (and overlay) into swapchain image S.
void RecordPresent(Display& display, DisplayFrame& frame, uint32_t slot, const TextureState& texture,
                   const TextureImage& image, VkImage target) {
    const Vulkan::vk::CommandBuffer cmd(frame.commands, Dld());
    // Starting from UNDEFINED discards the old contents, which is fine as the whole image is
    // cleared below. The source stage includes the transfer stage at which the submit waits for
    // the acquire semaphore, so the transition cannot run before the image is available.
    ImageBarrier(cmd, target, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                 VK_ACCESS_MEMORY_WRITE_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    FullBarrier(cmd);
    const uint32_t tw = texture.builder.width, th = texture.builder.height;
    // The image may be rendered larger or smaller than the texture's nominal size, with the scale
    // counted in quarters: a width of 1280 at scale 6 gives 1920, and scale 4 leaves it at 1280.
    // The lower limit of 1 keeps a tiny texture from becoming an empty blit.
    const VkExtent2D drawn{std::max(1u, static_cast<uint32_t>(uint64_t{tw} * image.scale / 4)),
                           std::max(1u, static_cast<uint32_t>(uint64_t{th} * image.scale / 4))};
    const VkImage source = SmaaOn() ? SmaaApply(cmd, slot, image, drawn) : *image.image;
    const VkClearColorValue black{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // Gives the bars around the picture their black, and the whole window when the picture has no
    // area. The barrier after it orders this write before the blit.
    Dld().vkCmdClearColorImage(frame.commands, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
    AfterTransfer(cmd, target);
    // Uses the nominal texture size, not the scaled one, so the picture keeps its place when the
    // render scale changes.
    const std::optional<Letterbox> box = LetterboxOf(display.width, display.height, tw, th);
    if (box) {
        VkImageBlit blit{};
        blit.srcSubresource = {image.aspect, 0, 0, 1};
        // The source rectangle is the scaled extent, starting at the zero corner left by the
        // initialiser. The linear filter then resizes it to the letterbox.
        blit.srcOffsets[1] = {static_cast<int32_t>(drawn.width), static_cast<int32_t>(drawn.height), 1};
        blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        blit.dstOffsets[0] = {static_cast<int32_t>(box->x), static_cast<int32_t>(box->y), 0};
        blit.dstOffsets[1] = {static_cast<int32_t>(box->x + box->width), static_cast<int32_t>(box->y + box->height),
                              1};
        cmd.BlitImage(source, VK_IMAGE_LAYOUT_GENERAL, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, blit,
                      VK_FILTER_LINEAR);
        AfterTransfer(cmd, target);
        // Follows the blit and its barrier, or the picture could overwrite the overlay.
        CopyOverlay(display, frame, cmd, target, *box);
    } else {
        TellNoArea(texture, display);
    }
    // No destination access is needed, since the present waits on a semaphore that makes the
    // writes visible.
    ImageBarrier(cmd, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                 VK_ACCESS_TRANSFER_WRITE_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT);
    cmd.End();
}

std::atomic<int64_t> g_last{0}; // start of the previous ShowInWindow

// Returns the milliseconds since `mark` and moves the mark to now, so successive calls measure
// adjoining phases without overlap: marks at 0, 2 and 5 ms yield 2 and then 3.
double MsSince(int64_t& mark) {
    const int64_t now = SteadyNow();
    const double ms = static_cast<double>(now - mark) / 1e6;
    mark = now;
    return ms;
}

// Steps 3 to 13 of a present under the display mutex.
void PresentLocked(Display& display, const TextureState& texture, PresentTimes& times, int64_t& mark) {
    const bool srgb = IsSrgb(texture.builder.format);
    InitFrames(display);
    // A swapchain is made on the first present, after the window changed, and when the texture
    // switches between sRGB and other formats. If Create fails nothing is shown, and the next
    // present tries again.
    if (!display.swapchain || display.out_of_date || srgb != display.srgb) {
        const bool made = Create(display, srgb);
        times.create = MsSince(mark);
        if (!made) return;
    }
    // Read before NextFrame, which flips display.next_frame; SmaaApply later needs the slot that
    // this frame really uses.
    const uint32_t slot = display.next_frame;
    DisplayFrame& frame = NextFrame(display);
    times.earlier = MsSince(mark);
    uint32_t index = 0;
    const VkResult acquired = AcquireImage(display, frame, &index);
    times.acquire = MsSince(mark);
    // No image was acquired, so nothing may be submitted. The frame's fence is still signalled at
    // this point, so a later wait on the slot returns at once.
    if (acquired == VK_ERROR_OUT_OF_DATE_KHR) {
        display.out_of_date = true;
        return;
    }
    // The image was acquired all the same and has to be presented; the swapchain is replaced at
    // the next present.
    if (acquired == VK_SUBOPTIMAL_KHR) {
        display.out_of_date = true;
    } else if (acquired != VK_SUCCESS) {
        Log("nvn: window: vkAcquireNextImageKHR failed (VkResult %d); the window stays as it is",
            static_cast<int>(acquired));
        // ShowInWindow skips the present while this is set, so the failure is not repeated for
        // each frame.
        display.broken = true;
        return;
    }
    const VkFence fence = *frame.fence;
    // Reset only now that a submit will follow. Done before the early returns, it would leave an
    // unsignalled fence that NextFrame waits on forever.
    Vulkan::vk::Check(Dld().vkResetFences(Dev(), 1, &fence));
    const Vulkan::vk::CommandBuffer cmd(frame.commands, Dld());
    cmd.Begin({VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr, VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT,
               nullptr});
    // Needs a command buffer that has begun, as it is handed `cmd`. The image stays held by the
    // frame until NextFrame has seen the fence, so it outlives the GPU's use of it.
    frame.held = ImageFor(texture, cmd);
    NoteImageUse(texture, ImageUse::present, 0);
    RecordPresent(display, frame, slot, texture, *frame.held, display.images[index]);
    const VkResult shown = SubmitAndPresent(display, frame, index, VK_PIPELINE_STAGE_TRANSFER_BIT);
    times.submit = MsSince(mark);
    if (shown == VK_SUBOPTIMAL_KHR || shown == VK_ERROR_OUT_OF_DATE_KHR) {
        display.out_of_date = true;
    } else if (shown != VK_SUCCESS) {
        Log("nvn: window: vkQueuePresentKHR: VkResult %d", static_cast<int>(shown));
    }
}

} // namespace

void TellSlowPresent(const PresentTimes& t) {
    // One phase above 50 ms is enough to log all of them, which shows where the time went. The gap
    // since the last present counts too, so a stall outside this code is reported as well.
    const double largest = std::max({t.since, t.lock, t.create, t.earlier, t.acquire, t.submit});
    if (largest <= 50.0) return;
    Log("nvn: window: slow present (t=%.3f s): %.1f ms since the last one; lock %.1f, new swapchain %.1f, earlier "
        "copy %.1f, acquire %.1f, submit + present %.1f ms",
        Uptime().second, t.since, t.lock, t.create, t.earlier, t.acquire, t.submit);
}

Display& D() {
    // Created at the first call and never destroyed, so no static destructor touches Vulkan
    // objects while the process exits.
    static Display& display = *new Display;
    return display;
}

void InitFrames(Display& display) {
    // The first frame's pool marks the whole set as made, so later calls return at once.
    if (display.frames[0].pool) return;
    const Vulkan::vk::Device& device = Vk().device->GetLogical();
    for (DisplayFrame& frame : display.frames) {
        // The reset flag lets Begin reuse the slot's one command buffer without resetting the
        // pool.
        frame.pool = device.CreateCommandPool({VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr,
                                               VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
                                               Vk().device->GetGraphicsFamily()});
        auto buffers = frame.pool.Allocate(1);
        if (!buffers) Fatal("nvn: window: no command buffer for the display");
        frame.commands = (*buffers)[0];
        frame.acquired_semaphore = device.CreateSemaphore();
        // Starts signalled because NextFrame waits before the slot's first submit, which would
        // otherwise block forever.
        frame.fence = device.CreateFence({VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, VK_FENCE_CREATE_SIGNALED_BIT});
    }
}

bool Create(Display& display, bool srgb) {
    VkCore& core = Vk();
    const auto physical = core.device->GetPhysical();
    const VkSurfaceCapabilitiesKHR caps = physical.GetSurfaceCapabilitiesKHR(*core.surface);
    VkExtent2D extent = caps.currentExtent;
    // This special width means that the swapchain decides the size of the surface, so a fixed size
    // is used.
    if (extent.width == 0xFFFFFFFFu) extent = {1280, 720};
    // A window without area, such as a minimised one, cannot have a swapchain. Returning before
    // any change leaves the old one and its flags as they were.
    if (extent.width == 0 || extent.height == 0) return false;
    {
        // Waiting for the device needs exclusive access to its queues, hence the lock. Afterwards
        // no submitted work uses the framebuffers, views and semaphores that are replaced below.
        std::lock_guard queue(QueueLock());
        Dld().vkDeviceWaitIdle(Dev());
    }
    const std::optional<VkSurfaceFormatKHR> format =
        ChooseSurfaceFormat(physical.GetSurfaceFormatsKHR(*core.surface), srgb);
    if (!format) {
        static std::atomic<bool> told{false};
        if (!told.exchange(true)) Log("nvn: window: the surface offers no format: no swapchain (logged once)");
        return false;
    }
    VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    if ((caps.supportedCompositeAlpha & alpha) == 0 && caps.supportedCompositeAlpha != 0) {
        // Keeps the lowest supported bit when opaque is not offered: 0110 AND its two's complement
        // 1010 gives 0010.
        alpha = static_cast<VkCompositeAlphaFlagBitsKHR>(caps.supportedCompositeAlpha &
                                                         (~caps.supportedCompositeAlpha + 1));
    }
    // Framebuffers go before the views they refer to, and both before the swapchain images behind
    // the views.
    display.ui_framebuffers.clear();
    display.ui_views.clear();
    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = *core.surface;
    info.minImageCount = SwapchainImageCount(caps);
    info.imageFormat = format->format;
    info.imageColorSpace = format->colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = alpha;
    info.presentMode = ChoosePresentMode(physical.GetSurfacePresentModesKHR(*core.surface), VsyncOff());
    info.clipped = VK_TRUE;
    info.oldSwapchain = *display.swapchain;
    Vulkan::vk::SwapchainKHR made = core.device->GetLogical().CreateSwapchainKHR(info);
    display.swapchain = std::move(made); // the old one goes after the new one exists
    display.images = display.swapchain.GetImages();
    // One semaphore per image, not per frame slot: it may be signalled again only once the present
    // that waited on it is done, and acquiring the same image again shows that.
    display.rendered.clear();
    for (size_t i = 0; i < display.images.size(); ++i) {
        display.rendered.push_back(core.device->GetLogical().CreateSemaphore());
    }
    display.out_of_date = false;
    display.width = extent.width;
    display.height = extent.height;
    display.format = format->format;
    // Stores the request, not what the chosen format is. With a fallback format the comparison in
    // PresentLocked still matches, so the swapchain is not rebuilt for each present.
    display.srgb = srgb;
    Log("nvn: window swapchain %ux%u, format %d, colour space %d, %zu images", extent.width, extent.height,
        static_cast<int>(format->format), static_cast<int>(format->colorSpace), display.images.size());
    return true;
}

// Hands out the two frame slots in turn and waits until the GPU has finished the slot's earlier
// submit. Only then may its held image be released and its command buffer recorded again. The
// fence is left signalled for the caller to reset.
DisplayFrame& NextFrame(Display& display) {
    DisplayFrame& frame = display.frames[display.next_frame];
    display.next_frame = 1 - display.next_frame;
    const VkFence fence = *frame.fence;
    RunHostWait(HostWaitKind::kPresent, [&] { Dld().vkWaitForFences(Dev(), 1, &fence, VK_TRUE, UINT64_MAX); });
    frame.held.reset();
    return frame;
}

VkResult AcquireImage(Display& display, DisplayFrame& frame, uint32_t* index) {
    return Dld().vkAcquireNextImageKHR(Dev(), *display.swapchain, UINT64_MAX, *frame.acquired_semaphore,
                                       VK_NULL_HANDLE, index);
}

// The submit waits for the acquired image at `wait_stage`, which has to cover the first use of
// that image, and signals the semaphore that the present waits on.
VkResult SubmitAndPresent(Display& display, DisplayFrame& frame, uint32_t index, VkPipelineStageFlags wait_stage) {
    const VkSemaphore wait = *frame.acquired_semaphore;
    const VkSemaphore rendered = *display.rendered[index];
    const VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO, nullptr, 1, &wait, &wait_stage, 1, &frame.commands, 1,
                              &rendered};
    const VkSwapchainKHR swapchain = *display.swapchain;
    const VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR, nullptr, 1, &rendered, 1, &swapchain, &index,
                                   nullptr};
    // One lock covers the submit and the present, as Vulkan requires that a queue is not used by
    // two threads at once.
    std::lock_guard queue(QueueLock());
    if (Dld().vkQueueSubmit(*Vk().device->GetGraphicsQueue(), 1, &submit, *frame.fence) != VK_SUCCESS) {
        Fatal("nvn: window: vkQueueSubmit failed");
    }
    return Dld().vkQueuePresentKHR(*Vk().device->GetPresentQueue(), &present);
}

void ShowInWindow(const TextureState& texture) {
    if (!Vk().surface) return;
    int64_t mark = SteadyNow();
    PresentTimes times;
    const int64_t last = g_last.exchange(mark);
    // The first call has no predecessor and reports 0, which keeps the time since start-up out of
    // the slow-present test.
    times.since = last == 0 ? 0.0 : static_cast<double>(mark - last) / 1e6;
    Display& display = D();
    {
        // Serialises presents from several threads; the time spent waiting here becomes
        // times.lock. The report is written after the lock is released.
        std::lock_guard lock(display.mutex);
        times.lock = MsSince(mark);
        if (!display.broken) PresentLocked(display, texture, times, mark);
    }
    TellSlowPresent(times);
}

// Fits a tw by th picture into sw by sh with its aspect ratio kept, first at full width. A
// 1280x720 picture in a 1280x800 window gets height 720 and y = (800 - 720) / 2 = 40.
std::optional<Letterbox> LetterboxOf(uint32_t sw, uint32_t sh, uint32_t tw, uint32_t th) {
    if (tw == 0 || th == 0) return std::nullopt;
    const uint64_t h = uint64_t{sw} * th / tw;
    // Limiting h to sh keeps the unsigned subtraction from wrapping when the picture is too tall;
    // that box is replaced below.
    Letterbox box{0, static_cast<uint32_t>((sh - std::min<uint64_t>(h, sh)) / 2), sw, static_cast<uint32_t>(h)};
    // Too tall at full width, so the height is filled instead: 1280x720 in 1000x500 would need 562
    // rows, so the width becomes 888 and x = 56.
    if (sh < h) {
        const uint32_t width = static_cast<uint32_t>(uint64_t{tw} * sh / th);
        box = Letterbox{(sw - width) / 2, 0, width, sh};
    }
    // Rounding down can leave nothing of a very thin picture, and a window without area ends here
    // too.
    if (box.width == 0 || box.height == 0) return std::nullopt;
    return box;
}

VkPresentModeKHR ChoosePresentMode(const std::vector<VkPresentModeKHR>& offered, bool vsync_off) {
    const auto has = [&](VkPresentModeKHR mode) { return std::find(offered.begin(), offered.end(), mode) != offered.end(); };
    if (vsync_off && has(VK_PRESENT_MODE_IMMEDIATE_KHR)) return VK_PRESENT_MODE_IMMEDIATE_KHR;
    // FIFO needs no check because Vulkan requires each surface that can be presented to to support
    // it.
    return has(VK_PRESENT_MODE_MAILBOX_KHR) ? VK_PRESENT_MODE_MAILBOX_KHR : VK_PRESENT_MODE_FIFO_KHR;
}

std::optional<VkSurfaceFormatKHR> ChooseSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& offered, bool srgb) {
    if (offered.empty()) return std::nullopt;
    const VkFormat wanted[2] = {srgb ? VK_FORMAT_B8G8R8A8_SRGB : VK_FORMAT_B8G8R8A8_UNORM,
                                srgb ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM};
    // The order of `wanted` decides, not the order of the surface's list: BGRA is taken over RGBA
    // even when it is listed later.
    for (const VkFormat format : wanted) {
        for (const VkSurfaceFormatKHR& f : offered) {
            if (f.format == format && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) return f;
        }
    }
    // The fallback may differ in channel order and in sRGB encoding from the request.
    return offered.front();
}

uint32_t SwapchainImageCount(const VkSurfaceCapabilitiesKHR& caps) {
    // One image more than the minimum, and at least three. A maximum of 0 means no upper limit: a
    // minimum of 2 gives 3, while a minimum and maximum of 2 give 2.
    uint32_t count = std::max(caps.minImageCount + 1, 3u);
    if (caps.maxImageCount != 0 && caps.maxImageCount < count) count = caps.maxImageCount;
    return count;
}

bool BoxFits(int64_t x, int64_t y, uint32_t w, uint32_t h, uint32_t sw, uint32_t sh) {
    // The additions are made in 64 bits, so a large width cannot wrap around. A box that ends
    // exactly at the edge fits: 1180 + 100 is allowed in a width of 1280.
    return x >= 0 && y >= 0 && x + w <= sw && y + h <= sh;
}

std::vector<uint8_t> OverlayBytes(const std::vector<uint8_t>& rgba, VkFormat swapchain_format) {
    const bool swap = swapchain_format == VK_FORMAT_B8G8R8A8_SRGB || swapchain_format == VK_FORMAT_B8G8R8A8_UNORM;
    std::vector<uint8_t> out(rgba);
    for (size_t i = 0; i + 3 < out.size(); i += 4) {
        // Swaps red and blue for a BGRA swapchain, as a buffer copy converts nothing. Pixel 10,
        // 20, 30, 40 becomes 30, 20, 10, 255; for other formats only the alpha changes.
        if (swap) std::swap(out[i], out[i + 2]);
        out[i + 3] = 255;
    }
    return out;
}

} // namespace rt::nvn
