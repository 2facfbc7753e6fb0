/*
 * Picks swapchain parameters from what the surface offers and runs the cycle of acquire and
 * present around the copy made by PresentManager. Create replaces the swapchain, its semaphores
 * and the per-image ticks together. AcquireNextImage signals the current slot's semaphore, delays
 * the frame in a paced mode and returns true if the swapchain has to be recreated; Present shows
 * the acquired image and moves to the next slot. The suboptimal and out_of_date flags stay set
 * until Create clears them. Waiting for the device and presenting take the scheduler's submit
 * mutex, as the queues are shared with other threads.
 */
#include "video_core/renderer_vulkan/present/vk_swapchain.h"

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <thread>

#include "common/logging/log.h"
#include "common/settings.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_stall_probe.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {
namespace SwapchainChoice {

// Opaque comes first because it makes the window system ignore the image's alpha; inherit leaves
// the blending to the window's own settings.
VkCompositeAlphaFlagBitsKHR ChooseAlphaFlags(const VkSurfaceCapabilitiesKHR& capabilities) {
    const VkCompositeAlphaFlagsKHR supported = capabilities.supportedCompositeAlpha;
    if (supported & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) {
        return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    }
    if (supported & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR) {
        return VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    }
    LOG_ERROR(Render_Vulkan, "Unknown composite alpha flags value {:#x}", supported);
    return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
}

VkSurfaceFormatKHR ChooseSurfaceFormat(std::span<const VkSurfaceFormatKHR> formats) {
    constexpr VkSurfaceFormatKHR preferred{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    // A single entry of UNDEFINED is how a surface says that it has no preference, so the
    // preferred pair may be used.
    if (formats.size() == 1 && formats[0].format == VK_FORMAT_UNDEFINED) {
        return preferred;
    }
    // Format and colour space must match in the same entry, since the surface supports them as
    // pairs. Without a match its first pair is used.
    const auto found = std::ranges::find_if(formats, [&](const VkSurfaceFormatKHR& format) {
        return format.format == preferred.format && format.colorSpace == preferred.colorSpace;
    });
    if (found != formats.end()) {
        return *found;
    }
    return formats.empty() ? preferred : formats.front();
}

VkPresentModeKHR ChoosePresentMode(Settings::VSyncMode requested, bool speed_limited, PresentModeOffer offer) {
    // The cast relies on the setting using Vulkan's numbers: immediate 0, mailbox 1, FIFO 2 and
    // relaxed FIFO 3.
    auto mode = static_cast<VkPresentModeKHR>(requested);
    const bool fifo_like = mode == VK_PRESENT_MODE_FIFO_KHR || mode == VK_PRESENT_MODE_FIFO_RELAXED_KHR;
    // FIFO holds the rate down to the display's refresh, which would defeat running without a
    // speed limit. A requested FIFO thus becomes mailbox if offered, else immediate, and stays
    // FIFO if neither is.
    if (!speed_limited && fifo_like) {
        if (offer.mailbox) {
            mode = VK_PRESENT_MODE_MAILBOX_KHR;
        } else if (offer.immediate) {
            mode = VK_PRESENT_MODE_IMMEDIATE_KHR;
        }
    }
    // Mailbox is the nearest substitute for immediate, as it does not hold back the renderer to
    // the refresh either.
    if (mode == VK_PRESENT_MODE_IMMEDIATE_KHR && !offer.immediate) {
        mode = offer.mailbox ? VK_PRESENT_MODE_MAILBOX_KHR : VK_PRESENT_MODE_FIFO_KHR;
    }
    // Catches requests that are not offered and values above 3. FIFO is the one mode that Vulkan
    // requires a surface to support, so it needs no check.
    if ((mode == VK_PRESENT_MODE_MAILBOX_KHR && !offer.mailbox) ||
        (mode == VK_PRESENT_MODE_FIFO_RELAXED_KHR && !offer.fifo_relaxed) ||
        static_cast<u32>(mode) > VK_PRESENT_MODE_FIFO_RELAXED_KHR) {
        mode = VK_PRESENT_MODE_FIFO_KHR;
    }
    return mode;
}

u32 ChooseImageCount(const VkSurfaceCapabilitiesKHR& capabilities) {
    const u32 min = capabilities.minImageCount;
    const u32 max = capabilities.maxImageCount;
    // A maximum of 0 means no limit. A minimum of 2 then gives 3 images, a minimum of 3 gives 4.
    if (max == 0) {
        return std::max(min + 1, 3u);
    }
    // No room for a spare image: with minimum and maximum both 2 the result is 2.
    if (min + 1 > max) {
        return max;
    }
    // Asks for 3 images, or one above the minimum if that is more: 2 to 8 gives 3, 4 to 8 gives 5.
    // The check above keeps min + 1 within the maximum.
    return std::max(std::min(max, 3u), min + 1);
}

VkExtent2D ChooseExtent(const VkSurfaceCapabilitiesKHR& capabilities, u32 width, u32 height) {
    // The largest u32 is Vulkan's mark for a surface whose size follows the swapchain. With other
    // values the surface dictates the extent, and the requested size is not used.
    if (capabilities.currentExtent.width != std::numeric_limits<u32>::max()) {
        return capabilities.currentExtent;
    }
    return VkExtent2D{
        .width = std::max(std::min(width, capabilities.maxImageExtent.width), capabilities.minImageExtent.width),
        .height =
            std::max(std::min(height, capabilities.maxImageExtent.height), capabilities.minImageExtent.height),
    };
}

namespace {

struct PacingTarget {
    double rate;
    u64 period_ns;
    u64 catch_up_limit;
};

// The periods are whole nanoseconds, rounded down. The limits come to about 100 ms of frames at
// each rate: 3 of 33.3 ms, 6 of 16.7 ms, 9 of 11.1 ms or 12 of 8.3 ms.
std::optional<PacingTarget> TargetOf(Settings::FramePacingMode mode) {
    switch (mode) {
    case Settings::FramePacingMode::Target_30:
        return PacingTarget{30.0, 33'333'333, 3};
    case Settings::FramePacingMode::Target_60:
        return PacingTarget{60.0, 16'666'666, 6};
    case Settings::FramePacingMode::Target_90:
        return PacingTarget{90.0, 11'111'111, 9};
    case Settings::FramePacingMode::Target_120:
        return PacingTarget{120.0, 8'333'333, 12};
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<std::chrono::steady_clock::time_point> PaceFrame(FramePacerState& pacer,
                                                               Settings::FramePacingMode mode,
                                                               bool speed_limited,
                                                               std::chrono::steady_clock::time_point now) {
    const std::optional<PacingTarget> target = TargetOf(mode);
    // Leaves the pacer untouched, so pacing resumed at the same rate goes on from the old epoch
    // and counter.
    if (!target || !speed_limited) {
        return std::nullopt;
    }
    // A new rate starts its schedule now. The counter is raised to 1 below, so even the first
    // frame gets a deadline, one period away.
    if (pacer.target_rate != target->rate) {
        pacer.target_rate = target->rate;
        pacer.period_ns = target->period_ns;
        pacer.catch_up_limit = target->catch_up_limit;
        pacer.epoch = now;
        pacer.counter = 0;
    }
    ++pacer.counter;
    // Computed from the epoch instead of the last deadline, so that a late wake-up does not push
    // back the frames after it. At Target_60 the third frame is due 49,999,998 ns after the epoch.
    const auto deadline = pacer.epoch + std::chrono::nanoseconds(pacer.period_ns * pacer.counter);
    if (deadline <= now) {
        // Frames late by a few periods catch up back to back; a stream
        // further behind starts a new schedule.
        if (pacer.counter > pacer.catch_up_limit) {
            // The counter holds the frames since the epoch. At Target_60 a late frame among the
            // first 6 keeps the schedule, while one from the 7th on restarts it, making the next
            // frame due one period from now.
            pacer.counter = 0;
            pacer.epoch = now;
        }
        return std::nullopt;
    }
    return deadline;
}

} // namespace SwapchainChoice

namespace {

bool IsPacedMode(Settings::FramePacingMode mode) {
    // Compares the numeric values of the enum. A mode that passes without having a target rate
    // gets no deadline from PaceFrame, but AcquireNextImage still waits for the image's last use.
    return static_cast<u32>(mode) <= static_cast<u32>(Settings::FramePacingMode::Target_120);
}

// Turbo counts as unlimited even while the speed limit setting is on; this switches off pacing and
// lets ChoosePresentMode leave FIFO.
bool IsSpeedLimited() {
    return Settings::values.use_speed_limit.GetValue() &&
           Settings::values.current_speed_mode.GetValue() != Settings::SpeedMode::Turbo;
}

// Sleeps coarsely to a millisecond before the deadline, then yields until it.
void WaitUntil(std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono_literals;
    const auto remaining = deadline - std::chrono::steady_clock::now();
    // A sleep may overrun, so short waits are spent yielding altogether. A full Target_60 period
    // of 16.7 ms sleeps first, a Target_120 period of 8.3 ms does not.
    if (remaining > 15ms) {
        std::this_thread::sleep_until(deadline - 1ms);
    }
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
}

} // namespace

Swapchain::Swapchain(VkSurfaceKHR surface_, const Device& device_, Scheduler& scheduler_, u32 width, u32 height)
    : surface{surface_}, device{device_}, scheduler{scheduler_} {
    requested_width = width;
    requested_height = height;
    // Without a surface there is no swapchain handle, but the formats and an image count of 1 are
    // still set for code that sizes its resources by them.
    if (surface == VK_NULL_HANDLE) {
        view_format = VK_FORMAT_B8G8R8A8_UNORM;
        chosen_surface_format.format = VK_FORMAT_B8G8R8A8_UNORM;
        num_images = 1;
        return;
    }
    const VkSurfaceCapabilitiesKHR capabilities = device.GetPhysical().GetSurfaceCapabilitiesKHR(surface);
    // A surface without area, such as a minimised window on some platforms, cannot have a
    // swapchain; a later Create can build one.
    if (capabilities.maxImageExtent.width == 0 || capabilities.maxImageExtent.height == 0) {
        return;
    }
    // This order is required: CreateSwapchain sets num_images, which sizes the semaphores and the
    // ticks.
    CreateSwapchain(capabilities);
    CreateSemaphores();
    image_last_ticks.assign(num_images, 0);
}

Swapchain::~Swapchain() {
    Destroy();
}

void Swapchain::Create(VkSurfaceKHR surface_, u32 width, u32 height) {
    out_of_date = false;
    suboptimal = false;
    surface = surface_;
    // Kept for ChooseExtent, which needs them if the surface leaves the size to the swapchain.
    requested_width = width;
    requested_height = height;
    if (surface == VK_NULL_HANDLE) {
        return;
    }
    const VkSurfaceCapabilitiesKHR capabilities = device.GetPhysical().GetSurfaceCapabilitiesKHR(surface);
    if (capabilities.maxImageExtent.width == 0 || capabilities.maxImageExtent.height == 0) {
        return;
    }
    // The old swapchain is destroyed first because the new one names no oldSwapchain, and a
    // surface cannot serve two active swapchains at once.
    Destroy();
    CreateSwapchain(capabilities);
    CreateSemaphores();
    image_last_ticks.assign(num_images, 0);
}

void Swapchain::CreateSwapchain(const VkSurfaceCapabilitiesKHR& capabilities) {
    const vk::PhysicalDevice physical = device.GetPhysical();
    const std::vector<VkSurfaceFormatKHR> formats = physical.GetSurfaceFormatsKHR(surface);
    const std::vector<VkPresentModeKHR> modes = physical.GetSurfacePresentModesKHR(surface);
    // The answers are stored in members so that NeedsPresentModeUpdate can repeat the choice
    // before a copy without querying the surface.
    const auto offers = [&](VkPresentModeKHR mode) { return std::ranges::find(modes, mode) != modes.end(); };
    offers_immediate = offers(VK_PRESENT_MODE_IMMEDIATE_KHR);
    offers_mailbox = offers(VK_PRESENT_MODE_MAILBOX_KHR);
    offers_fifo_relaxed = offers(VK_PRESENT_MODE_FIFO_RELAXED_KHR);

    const VkCompositeAlphaFlagBitsKHR alpha = SwapchainChoice::ChooseAlphaFlags(capabilities);
    chosen_surface_format = SwapchainChoice::ChooseSurfaceFormat(formats);
    active_present_mode = SwapchainChoice::ChoosePresentMode(
        Settings::values.use_vsync.GetValue(), IsSpeedLimited(),
        {offers_immediate, offers_mailbox, offers_fifo_relaxed});
    const u32 image_count = SwapchainChoice::ChooseImageCount(capabilities);
    // The extent may have changed since the caller asked.
    const VkExtent2D extent = SwapchainChoice::ChooseExtent(physical.GetSurfaceCapabilitiesKHR(surface),
                                                            requested_width, requested_height);

    // If graphics and present use different families, concurrent sharing lets both access the
    // images without ownership transfers, which the copy's barriers do not make.
    const std::array<u32, 2> families{device.GetGraphicsFamily(), device.GetPresentFamily()};
    const bool shared_family = families[0] == families[1];
    const std::array<VkFormat, 3> view_formats{chosen_surface_format.format, VK_FORMAT_B8G8R8A8_UNORM,
                                               VK_FORMAT_B8G8R8A8_SRGB};
    // Names the formats that views of the images may have, which a swapchain with the mutable
    // format flag must declare. It is chained in just when the extension is present.
    const VkImageFormatListCreateInfo format_list{
        .sType = VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO,
        .pNext = nullptr,
        .viewFormatCount = static_cast<u32>(view_formats.size()),
        .pViewFormats = view_formats.data(),
    };
    const bool mutable_format = device.Extensions().swapchain_mutable_format;
    const VkSwapchainCreateFlagsKHR flags_mutable = VK_SWAPCHAIN_CREATE_MUTABLE_FORMAT_BIT_KHR;
    const VkSwapchainCreateInfoKHR ci{
        .sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR,
        .pNext = mutable_format ? &format_list : nullptr,
        .flags = mutable_format ? flags_mutable : VkSwapchainCreateFlagsKHR{0},
        .surface = surface,
        .minImageCount = image_count,
        .imageFormat = chosen_surface_format.format,
        .imageColorSpace = chosen_surface_format.colorSpace,
        .imageExtent = extent,
        .imageArrayLayers = 1,
        .imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
        .imageSharingMode = shared_family ? VK_SHARING_MODE_EXCLUSIVE : VK_SHARING_MODE_CONCURRENT,
        .queueFamilyIndexCount = shared_family ? 0u : static_cast<u32>(families.size()),
        .pQueueFamilyIndices = shared_family ? nullptr : families.data(),
        .preTransform = capabilities.currentTransform,
        .compositeAlpha = alpha,
        .presentMode = active_present_mode,
        .clipped = VK_FALSE,
        .oldSwapchain = VK_NULL_HANDLE,
    };
    vk::SwapchainKHR created = device.GetLogical().CreateSwapchainKHR(ci);
    handle = std::move(created);
    image_extent = extent;
    images = handle.GetImages();
    view_format = VK_FORMAT_B8G8R8A8_UNORM;
    // The driver may create more images than minImageCount, so the count is taken from the images
    // themselves.
    num_images = images.size();
}

void Swapchain::CreateSemaphores() {
    acquire_semaphores.resize(num_images);
    ready_semaphores.resize(num_images);
    for (vk::Semaphore& semaphore : acquire_semaphores) {
        semaphore = device.GetLogical().CreateSemaphore();
    }
    for (vk::Semaphore& semaphore : ready_semaphores) {
        semaphore = device.GetLogical().CreateSemaphore();
    }
}

void Swapchain::Destroy() {
    // The wait's result is dropped since the destructor also comes here and teardown has to go on
    // after a device loss. Without a handle nothing can be pending, so the wait is left out.
    if (handle) {
        // Copies and presents still pending use the semaphores and images.
        std::scoped_lock lock{scheduler.SubmitMutex()};
        (void)device.GetDispatchLoader().vkDeviceWaitIdle(*device.GetLogical());
    }
    // The new semaphore lists may be shorter than the old ones, so the slot starts at 0 again.
    frame_slot = 0;
    acquire_semaphores.clear();
    ready_semaphores.clear();
    handle.reset();
}

bool Swapchain::AcquireNextImage() {
    VkResult result;
    {
        const StallProbe::Accum probe(&StallProbe::acquire_ns);
        // The semaphore is picked by slot because the image index is not known until the call
        // returns. There is no timeout: the call blocks until an image is available.
        result = device.GetDispatchLoader().vkAcquireNextImageKHR(
            *device.GetLogical(), *handle, std::numeric_limits<u64>::max(), *acquire_semaphores[frame_slot],
            VK_NULL_HANDLE, &acquired_index);
    }
    switch (result) {
    case VK_SUCCESS:
        break;
    // Suboptimal is a success code: an image is acquired and the semaphore will be signalled, so
    // the function goes on and reports the state at its end.
    case VK_SUBOPTIMAL_KHR:
        suboptimal = true;
        break;
    case VK_ERROR_OUT_OF_DATE_KHR:
        out_of_date = true;
        break;
    case VK_ERROR_SURFACE_LOST_KHR:
        throw vk::Exception(result);
    default:
        // No image is acquired and the semaphore stays unsignalled: a copy
        // waiting on it would never run.
        LOG_ERROR(Render_Vulkan, "vkAcquireNextImageKHR returned {}", vk::ToString(result));
        throw vk::Exception(result);
    }
    // The flag may also stem from the last Present, in which case the swapchain is given up even
    // though this acquire succeeded. Returning here leaves the pacer and the ticks alone.
    if (out_of_date) {
        return true;
    }
    const Settings::FramePacingMode mode = Settings::values.frame_pacing_mode.GetValue();
    if (IsPacedMode(mode)) {
        // Waiting for the image's earlier work comes before the clock is read, so the time it
        // takes counts against the frame's deadline.
        WaitForImageUse();
        const auto deadline = SwapchainChoice::PaceFrame(scheduler.FramePacer(), mode, IsSpeedLimited(),
                                                         std::chrono::steady_clock::now());
        if (deadline) {
            WaitUntil(*deadline);
        }
    }
    // Remembers the scheduler tick current at this acquire, for WaitForImageUse to wait on when
    // the same image comes round again.
    image_last_ticks[acquired_index] = scheduler.CurrentTick();
    return suboptimal || out_of_date;
}

void Swapchain::WaitForImageUse() {
    const u64 tick = image_last_ticks[acquired_index];
    // Ticks are filled with 0 when a swapchain is created, so 0 marks an image not acquired since
    // then.
    if (tick == 0) {
        return;
    }
    if (tick >= scheduler.CurrentTick()) {
        // Not handed over yet. Only the thread that records into the
        // scheduler may flush it; a present thread leaves the wait to the
        // next acquire of this image.
        if (!flush_on_acquire) {
            return;
        }
        // The tick cannot complete until its work is submitted, so waiting without this flush
        // could block forever.
        scheduler.Flush();
    }
    scheduler.GetMasterSemaphore().Wait(tick);
}

void Swapchain::Present(VkSemaphore wait_semaphore) {
    const VkSwapchainKHR swapchain = *handle;
    const VkPresentInfoKHR present_info{
        .sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR,
        .pNext = nullptr,
        .waitSemaphoreCount = wait_semaphore != VK_NULL_HANDLE ? 1u : 0u,
        .pWaitSemaphores = &wait_semaphore,
        .swapchainCount = 1,
        .pSwapchains = &swapchain,
        .pImageIndices = &acquired_index,
        .pResults = nullptr,
    };
    // Held up to the end of the function, as the present queue can be the very queue that other
    // threads submit to.
    std::scoped_lock lock{scheduler.SubmitMutex()};
    VkResult result;
    {
        const StallProbe::Accum probe(&StallProbe::present_ns);
        result = device.GetDispatchLoader().vkQueuePresentKHR(*device.GetPresentQueue(), &present_info);
    }
    StallProbe::ReportFrame();
    // The slot advances whatever the outcome: its acquire semaphore was
    // consumed by the copy that waited on it.
    frame_slot = static_cast<u32>((frame_slot + 1) % std::max<u64>(num_images, 1));
    switch (result) {
    case VK_SUCCESS:
        break;
    // Not thrown, since the copy itself went through; the flag makes the next AcquireNextImage ask
    // for a new swapchain.
    case VK_ERROR_OUT_OF_DATE_KHR:
        out_of_date = true;
        break;
    // Sets no flag: the image was shown, and a lasting mismatch is reported again by a later
    // acquire.
    case VK_SUBOPTIMAL_KHR:
        LOG_DEBUG(Render_Vulkan, "Suboptimal swapchain");
        break;
    // Thrown so that CopyToSwapchain recreates the swapchain. By then the copy is marked as
    // submitted, so it is not repeated.
    case VK_ERROR_SURFACE_LOST_KHR:
        throw vk::Exception(result);
    default:
        LOG_CRITICAL(Render_Vulkan, "Failed to present with error {}", vk::ToString(result));
        break;
    }
}

bool Swapchain::NeedsPresentModeUpdate() const {
    // Repeats the choice made at creation with the current settings, so a changed vsync setting,
    // speed limit or Turbo mode counts just when it leads to another mode. If FIFO is the sole
    // mode offered, none of them forces a recreation.
    const VkPresentModeKHR wanted =
        SwapchainChoice::ChoosePresentMode(Settings::values.use_vsync.GetValue(), IsSpeedLimited(),
                                           {offers_immediate, offers_mailbox, offers_fifo_relaxed});
    return wanted != active_present_mode;
}

} // namespace Vulkan
