/*
 * Brings up the Vulkan stack, then turns each Composite call into output. The display layers are
 * first drawn into the applet image, then either drawn to a frame and presented or, for a headless
 * window, read back into last_rendered_frame. Headless frames and screenshots share
 * RenderToBuffer, which draws off screen. All of these paths record into the one scheduler, and
 * wherever the host reads pixels, Finish and then Invalidate must come first. Lookup gives the
 * draws the rasterizer's own image of a display framebuffer when there is one.
 */
#include "video_core/renderer_vulkan/renderer_vulkan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

#include "common/logging/log.h"
#include "common/settings.h"
#include "core/frontend/emu_window.h"
#include "video_core/capture.h"
#include "video_core/gpu.h"
#include "video_core/renderer_vulkan/present/util.h"
#include "video_core/renderer_vulkan/vk_device_factory.h"
#include "video_core/renderer_vulkan/vk_device_report.h"
#include "video_core/textures/decoders.h"
#include "video_core/vulkan_common/vulkan_debug_callback.h"
#include "video_core/vulkan_common/vulkan_instance.h"
#include "video_core/vulkan_common/vulkan_library.h"
#include "video_core/vulkan_common/vulkan_surface.h"

namespace Vulkan {
namespace {

// The applet image, its view, its framebuffer and the draw into it all take this format, and they
// have to agree.
constexpr VkFormat kAppletFormat = VK_FORMAT_A8B8G8R8_UNORM_PACK32;

// Counts headless composites for the progress lines; only the GPU thread
// composites.
u32 headless_composites = 0;

MemoryAllocatorDeviceInfo RendererAllocatorInfo(const Device& device) {
    return {
        .driver_id = device.GetDriverID(),
        .has_debugging_tool_attached = device.HasDebuggingToolAttached(),
    };
}

vk::Instance MakeInstance(const Common::DynamicLibrary& library, vk::InstanceDispatch& dld,
                          Core::Frontend::WindowSystemType window_type) {
    return CreateInstance(library, dld, VK_API_VERSION_1_1, window_type, Settings::values.debug.GetValue());
}

// With the debug setting off the messenger stays empty and no callback is registered.
vk::DebugUtilsMessenger MakeDebugMessenger(const vk::Instance& instance) {
    return Settings::values.debug.GetValue() ? CreateDebugUtilsCallback(instance) : vk::DebugUtilsMessenger{};
}

// A headless window has no surface and so nothing to present to: no
// swapchain and no present manager for it.
std::unique_ptr<Swapchain> MakeSwapchain(const vk::SurfaceKHR& surface, const Device& device, Scheduler& scheduler,
                                         const Layout::FramebufferLayout& layout) {
    if (!surface) {
        return nullptr;
    }
    return std::make_unique<Swapchain>(*surface, device, scheduler, layout.width, layout.height);
}

std::unique_ptr<PresentManager> MakePresentManager(const vk::Instance& instance,
                                                   Core::Frontend::EmuWindow& window, const Device& device,
                                                   MemoryAllocator& allocator, Scheduler& scheduler,
                                                   Swapchain* swapchain, vk::SurfaceKHR& surface) {
    if (swapchain == nullptr) {
        return nullptr;
    }
    return std::make_unique<PresentManager>(instance, window, device, allocator, scheduler, *swapchain, surface);
}

// Logs composites 1 to 5, then 60, 120 and so on, which keeps a long headless run from flooding
// the log.
bool ShouldLogHeadlessComposite(u32 count) { return count <= 5 || count % 60 == 0; }

} // namespace

// Members are built in the order the class declares them, whatever the order of this list, and
// most steps use earlier ones: the device needs the instance and surface, the blits need the
// scheduler and present manager. Moving a declaration in the header can therefore hand a
// constructor an object that doesn't exist yet. The try covers the initializers too, so a failure
// in any of them reaches the handler below.
RendererVulkan::RendererVulkan(Core::Frontend::EmuWindow& window, Tegra::MaxwellDeviceMemoryManager& device_memory_,
                               Tegra::GPU& gpu_, std::unique_ptr<Core::Frontend::GraphicsContext> context_) try
    : RendererBase(window, std::move(context_)), device_memory{device_memory_}, gpu{gpu_},
      library{OpenLibrary(context.get())}, dld{},
      instance{MakeInstance(*library, dld, window.GetWindowInfo().type)},
      debug_messenger{MakeDebugMessenger(instance)}, surface{CreateSurface(instance, window.GetWindowInfo())},
      device{CreateDevice(instance, dld, *surface)},
      memory_allocator{device.GetLogical(), device.GetAllocator(), RendererAllocatorInfo(device)},
      state_tracker{}, scheduler{device, state_tracker},
      swapchain{MakeSwapchain(surface, device, scheduler, window.GetFramebufferLayout())},
      present_manager{MakePresentManager(instance, window, device, memory_allocator, scheduler, swapchain.get(),
                                         surface)},
      blit_swapchain{device_memory, device, memory_allocator, present_manager.get(), scheduler,
                     PresentFiltersForDisplay},
      blit_capture{device_memory, device, memory_allocator, present_manager.get(), scheduler,
                   PresentFiltersForDisplay},
      blit_applet{device_memory, device, memory_allocator, present_manager.get(), scheduler,
                  PresentFiltersForAppletCapture},
      rasterizer{gpu, device_memory, window, device, memory_allocator, state_tracker, scheduler},
      is_headless{window.GetWindowInfo().type == Core::Frontend::WindowSystemType::Headless} {
    // The callback reaches turbo_mode through this, so it may be installed only once turbo_mode
    // holds a value and must be replaced before turbo_mode is reset.
    if (Settings::values.force_max_clock.GetValue() && device.ShouldBoostClocks()) {
        turbo_mode.emplace(instance, dld);
        scheduler.SetOnSubmitCallback([this] { turbo_mode->QueueSubmitted(); });
    }
    Report();
} catch (const vk::Exception& exception) {
    // By now the members already built have been destroyed, so the handler may use only the
    // exception. Callers get a std::runtime_error in place of vk::Exception; other exception types
    // pass through unchanged.
    LOG_ERROR(Render_Vulkan, "Vulkan initialization failed with error: {}", exception.what());
    throw std::runtime_error(fmt::format("Vulkan initialization error {}", exception.what()));
}

RendererVulkan::~RendererVulkan() {
    // The Finish below can submit, and later steps reset turbo_mode, so the callback that uses it
    // is swapped for an empty one first.
    scheduler.SetOnSubmitCallback([] {});
    // Commands recorded since the last flush (the applet capture of a
    // composite that presented nothing) use the applet frame: submit them
    // before it goes. Nothing may leave a destructor: a failure (after a
    // device loss) is logged and teardown goes on.
    try {
        scheduler.Finish();
    } catch (const std::exception& exception) {
        LOG_ERROR(Render_Vulkan, "Renderer teardown could not finish the GPU work: {}",
                  exception.what());
    }
    {
        // Vulkan forbids other threads from using the device's queues during vkDeviceWaitIdle,
        // hence the submit mutex. The inner scope releases it before any member is destroyed.
        std::scoped_lock lock{scheduler.SubmitMutex()};
        // Nothing to do about a lost device here: teardown goes on.
        static_cast<void>(device.GetDispatchLoader().vkDeviceWaitIdle(*device.GetLogical()));
    }
    // The applet frame's image, view and framebuffer may go only after the wait above, when no
    // submitted work uses them.
    last_rendered_frame = {};
    applet_frame = {};
    turbo_mode.reset();
}

void RendererVulkan::Report() const { ReportDevice(device); }

// The returned callable holds this, so it must not outlive the renderer. It yields nullopt when
// the rasterizer has no image for the address, and the blit then has no accelerated source for
// that layer.
DisplayLookup RendererVulkan::Lookup() {
    return [this](const Tegra::FramebufferConfig& config, u64 address, u32 stride) -> std::optional<DisplaySource> {
        const std::optional<AcceleratedDisplayInfo> info = rasterizer.AccelerateDisplay(config, address, stride);
        if (!info) {
            return std::nullopt;
        }
        return DisplaySource{info->image,       info->image_view,   info->width,
                             info->height,      info->scaled_width, info->scaled_height};
    };
}

// Also called after errors caught in Composite and CompositeWindowed, so that the GPU and the
// rasterizer hear of the frame's end even if nothing was presented.
void RendererVulkan::EndFrame() {
    gpu.RendererFrameEndNotify();
    rasterizer.TickFrame();
}

void RendererVulkan::Composite(std::span<const Tegra::FramebufferConfig> framebuffers) {
    // The window hears of every composite, whichever way it ends.
    struct FrameDisplayed {
        Core::Frontend::EmuWindow& window;
        // Runs as Composite's scope closes, and so after EndFrame on the paths that call it.
        ~FrameDisplayed() { window.OnFrameDisplayed(); }
    } const displayed{render_window};

    // The applet capture comes before any output. If it fails, the whole composite is given up:
    // nothing is presented or read back, but the frame is still ended.
    try {
        RenderAppletCaptureLayer(framebuffers);
    } catch (const vk::Exception& exception) {
        LOG_ERROR(Render_Vulkan, "Skipping applet capture layer after Vulkan error: {}", exception.what());
        EndFrame();
        return;
    } catch (const std::exception& exception) {
        LOG_ERROR(Render_Vulkan, "Skipping applet capture layer after error: {}", exception.what());
        EndFrame();
        return;
    }
    if (is_headless) {
        CompositeHeadless(framebuffers);
    } else {
        CompositeWindowed(framebuffers);
    }
}

void RendererVulkan::CompositeHeadless(std::span<const Tegra::FramebufferConfig> framebuffers) {
    // Counts from 1 and lives at file level, so it carries on across renderer instances.
    const u32 count = ++headless_composites;
    if (ShouldLogHeadlessComposite(count)) {
        LOG_INFO(Render_Vulkan, "Headless Composite #{}, {} framebuffer layers", count, framebuffers.size());
        std::fprintf(stderr, "[zunt-vulkan] Headless Composite #%u, %zu layers\n", count, framebuffers.size());
        std::fflush(stderr);
    }
    RenderScreenshot(framebuffers);
    // Without layers the last frame and its reported size stay as they were.
    if (!framebuffers.empty()) {
        const Layout::FramebufferLayout layout = render_window.GetFramebufferLayout();
        headless_width = layout.width;
        headless_height = layout.height;
        // Widening the first factor makes the whole product 64-bit. The format has four bytes a
        // pixel, so 1280 x 720 needs 3,686,400 bytes.
        const u64 size = u64{layout.width} * layout.height * 4;
        vk::Buffer buffer = RenderToBuffer(framebuffers, layout, VK_FORMAT_B8G8R8A8_UNORM, size);
        // The mapped buffer dies with this block, so the pixels are copied out. RenderToBuffer has
        // already waited for the GPU.
        last_rendered_frame.assign(buffer.Mapped().begin(), buffer.Mapped().begin() + size);
    }
    EndFrame();
}

void RendererVulkan::CompositeWindowed(std::span<const Tegra::FramebufferConfig> framebuffers) {
    // A screenshot requested while the window is hidden stays pending until a composite finds it
    // shown.
    if (!render_window.IsShown()) {
        return;
    }
    try {
        RenderScreenshot(framebuffers);
        // The order matters: the draw is recorded into the frame, Flush submits it with the
        // frame's render_ready semaphore, and only then is the frame handed to the present
        // manager. Presenting earlier would hand over a frame whose drawing hasn't been submitted.
        Frame* const frame = present_manager->GetRenderFrame();
        scheduler.RequestOutsideRenderPassOperationContext();
        blit_swapchain.DrawToFrame(device, Lookup(), frame, framebuffers, render_window.GetFramebufferLayout(),
                                   swapchain->GetImageCount(), swapchain->GetImageViewFormat());
        scheduler.Flush(*frame->render_ready);
        present_manager->Present(frame);
    } catch (const vk::Exception& exception) {
        LOG_ERROR(Render_Vulkan, "Skipping present after Vulkan error: {}", exception.what());
    } catch (const std::exception& exception) {
        LOG_ERROR(Render_Vulkan, "Skipping present after error: {}", exception.what());
    }
    EndFrame();
}

// Draws into a temporary image, copies it to a download buffer and waits. buffer_size must hold
// the whole image in the given format; that isn't checked here, so callers compute it from the
// same layout they pass.
vk::Buffer RendererVulkan::RenderToBuffer(std::span<const Tegra::FramebufferConfig> framebuffers,
                                          const Layout::FramebufferLayout& layout, VkFormat format,
                                          u64 buffer_size) {
    Frame frame;
    frame.width = layout.width;
    frame.height = layout.height;
    frame.image = CreateWrappedImage(memory_allocator, {layout.width, layout.height}, format);
    frame.image_view = CreateWrappedImageView(device, frame.image, format);
    frame.framebuffer = blit_capture.CreateFramebuffer(device, layout, *frame.image_view, format);

    vk::Buffer buffer = CreateWrappedBuffer(memory_allocator, buffer_size, MemoryUsage::Download);
    blit_capture.DrawToFrame(device, Lookup(), &frame, framebuffers, layout, 1, format);
    // Vulkan doesn't allow an image to buffer copy inside a render pass, and the draw just before
    // may have left one open.
    scheduler.RequestOutsideRenderPassOperationContext();
    // The lambda captures raw handles, which keep nothing alive: the local frame and the buffer
    // must exist until the recorded copy has run.
    scheduler.Record([image = *frame.image, target = *buffer, extent = VkExtent3D{layout.width, layout.height, 1}](
                         vk::CommandBuffer cmdbuf) { DownloadColorImage(cmdbuf, image, target, extent); });
    // Waits until the draw and copy are done. Without it the frame would be destroyed on return
    // while the GPU still used it, and the buffer's contents would be unfinished.
    scheduler.Finish();
    // Makes the GPU's writes visible to the host where the mapped memory isn't coherent.
    buffer.Invalidate();
    return buffer;
}

void RendererVulkan::RenderScreenshot(std::span<const Tegra::FramebufferConfig> framebuffers) {
    if (!renderer_settings.screenshot_requested) {
        return;
    }
    // The screenshot has its own layout, so its size can differ from the window's.
    const Layout::FramebufferLayout layout = renderer_settings.screenshot_framebuffer_layout;
    const u64 size = u64{layout.width} * layout.height * 4;
    vk::Buffer buffer = RenderToBuffer(framebuffers, layout, VK_FORMAT_B8G8R8A8_UNORM, size);
    // The requester's memory must have room for width x height x 4 bytes of the screenshot layout.
    std::memcpy(renderer_settings.screenshot_bits, buffer.Mapped().data(), size);
    renderer_settings.screenshot_complete_callback(false);
    // Cleared last, after the copy and the callback. An exception on the way leaves the request
    // set, so a later composite tries again.
    renderer_settings.screenshot_requested.exchange(false);
}

void RendererVulkan::RenderAppletCaptureLayer(std::span<const Tegra::FramebufferConfig> framebuffers) {
    // The first call creates the applet image and later calls draw into the same one; its size is
    // constant, so it is never rebuilt.
    if (!applet_frame.image) {
        applet_frame.width = ZirerOvod::Capture::LinearWidth;
        applet_frame.height = ZirerOvod::Capture::LinearHeight;
        applet_frame.image = CreateWrappedImage(
            memory_allocator, {ZirerOvod::Capture::LinearWidth, ZirerOvod::Capture::LinearHeight}, kAppletFormat);
        applet_frame.image_view = CreateWrappedImageView(device, applet_frame.image, kAppletFormat);
        applet_frame.framebuffer = blit_applet.CreateFramebuffer(device, ZirerOvod::Capture::Layout,
                                                                 *applet_frame.image_view, kAppletFormat);
    }
    // This only records. The draw goes out with a later Flush or Finish, such as the one that
    // presents the window's frame.
    scheduler.RequestOutsideRenderPassOperationContext();
    blit_applet.DrawToFrame(device, Lookup(), &applet_frame, framebuffers, ZirerOvod::Capture::Layout, 1,
                            kAppletFormat);
}

std::vector<u8> RendererVulkan::GetAppletCaptureBuffer() {
    // The vector starts zeroed, which is what callers get when no capture image exists yet.
    std::vector<u8> result(ZirerOvod::Capture::TiledSize);
    if (!applet_frame.image) {
        return result;
    }
    constexpr u32 width = ZirerOvod::Capture::LinearWidth;
    constexpr u32 height = ZirerOvod::Capture::LinearHeight;
    // Receives the linear image though sized for the tiled one: block-linear data is padded to
    // whole blocks and so is never smaller.
    vk::Buffer buffer =
        CreateWrappedBuffer(memory_allocator, ZirerOvod::Capture::TiledSize, MemoryUsage::Download);
    scheduler.RequestOutsideRenderPassOperationContext();
    scheduler.Record([image = *applet_frame.image, target = *buffer](vk::CommandBuffer cmdbuf) {
        DownloadColorImage(cmdbuf, image, target, VkExtent3D{width, height, 1});
    });
    // Recorded work runs in order, so a capture draw that is still pending completes before the
    // copy, and both complete before the host reads.
    scheduler.Finish();
    buffer.Invalidate();
    // Rearranges the linear rows into the block-linear layout the guest expects.
    Tegra::Texture::SwizzleTexture(result, buffer.Mapped(), ZirerOvod::Capture::BytesPerPixel, width, height, 1,
                                   ZirerOvod::Capture::BlockHeight, ZirerOvod::Capture::BlockDepth, 1);
    return result;
}

} // namespace Vulkan
