/*
 * Translates the display path's layers and fences into the emulated GPU's own types and passes
 * them on. A composite first converts the layers, then filters the fences, then places any capture
 * request, and only then submits the frame with the global lock released. The GPU comes from the
 * shared bridge state, so it has to be running before a frame is composed or a valid fence is
 * waited for. Captured pixels travel from the renderer's completion callback to the capture
 * writers, which save them as PNG.
 */
#include "core_shims/gpu_composite.h"

#include <memory>

#include "common/settings.h"
#include "core/frontend/framebuffer_layout.h"
#include "core/hle/service/nvdrv/nvdata.h"
#include "core_shims/gpu_state.h"
#include "frontend/capture.h"
#include "kernel/threads.h"
#include "rt.h"
#include "video_core/framebuffer_config.h"
#include "video_core/gpu.h"
#include "video_core/host1x/host1x.h"
#include "video_core/renderer_base.h"

namespace rt::gpu {
namespace composite_detail {

constexpr uint32_t kCaptureWidth = 1280;
constexpr uint32_t kCaptureHeight = 720;

// The running GPU; the display path only calls once pinning brought it up.
Tegra::GPU& RunningGpu(const char* what) {
    Tegra::GPU* const gpu = State().gpu;
    if (gpu == nullptr) Fatal("gpu: %s while the emulated GPU is not running", what);
    return *gpu;
}

// Keeps ids within the syncpoint manager's range before they are used to look up a value or wait.
bool IsSyncpoint(uint32_t id) { return id < Tegra::Host1x::SyncpointManager::num_syncpoints; }

// Copies the layer field by field. The pixel format number is cast, not translated, so the layer
// must already carry the value the GPU side uses.
Tegra::FramebufferConfig ToFramebuffer(const DisplayLayer& layer) {
    Tegra::FramebufferConfig config{};
    config.address = layer.device_address;
    config.offset = layer.offset;
    config.width = layer.width;
    config.height = layer.height;
    config.stride = layer.stride;
    config.pixel_format = static_cast<::Service::android::PixelFormat>(layer.pixel_format);
    config.transform_flags = layer.transform;
    config.crop_left = static_cast<u32>(layer.crop_left);
    config.crop_top = static_cast<u32>(layer.crop_top);
    config.crop_right = static_cast<u32>(layer.crop_right);
    config.crop_bottom = static_cast<u32>(layer.crop_bottom);
    config.blending = layer.blending;
    return config;
}

// Asks the renderer for the next composed image; its completion queues the
// PNG on the capture writers. False when no capture is wanted or possible.
bool RequestCapture(ZirerOvod::RendererBase& renderer, const std::string& path) {
    // A request still pending is left alone, so a capture asked for in the meantime is dropped
    // rather than queued.
    if (path.empty() || !RendererDraws() || renderer.IsScreenshotPending()) return false;
    const Layout::FramebufferLayout layout = Layout::DefaultFrameLayout(kCaptureWidth, kCaptureHeight);
    // The renderer fills this buffer after the function has returned, so the callback, and then
    // the writer's task, share ownership of it. Each pixel takes 4 bytes: 1280x720 needs
    // 3,686,400. Starting the product with size_t keeps it from being computed in 32 bits.
    auto image = std::make_shared<std::vector<uint8_t>>(size_t{layout.width} * layout.height * 4, 0);
    renderer.RequestScreenshot(
        image->data(),
        [image, layout, path](bool) {
            // The file is written from the capture writers' task, so the renderer's callback does
            // not wait for the encoding or the disk.
            CaptureAsync([image, layout, path] {
                if (!WriteBgraPng(path, layout.width, layout.height, image->data())) {
                    Log("gpu  could not write %s", path.c_str());
                }
            });
        },
        layout);
    return true;
}

} // namespace composite_detail

void WaitForFences(const std::vector<DisplayFence>& fences) {
    for (const DisplayFence& fence : fences) {
        // A negative id means there is no fence, so it is passed over without a log line; this
        // must come before the cast to unsigned.
        if (fence.id < 0) continue;
        if (!composite_detail::IsSyncpoint(static_cast<uint32_t>(fence.id))) {
            Log("gpu  display fence names syncpoint %d, which does not exist: not waited for", fence.id);
            continue;
        }
        composite_detail::RunningGpu("a display fence waited for")
            .Host1x()
            .GetSyncpointManager()
            .WaitGuest(static_cast<u32>(fence.id), fence.value);
    }
}

bool Composite(const std::vector<DisplayLayer>& layers, const std::vector<DisplayFence>& fences,
               const std::string& capture_path) {
    Tegra::GPU& gpu = composite_detail::RunningGpu("a frame composited");
    std::vector<Tegra::FramebufferConfig> configs;
    configs.reserve(layers.size());
    for (const DisplayLayer& layer : layers) configs.push_back(composite_detail::ToFramebuffer(layer));
    std::vector<::Service::Nvidia::NvFence> nv_fences;
    for (const DisplayFence& fence : fences) {
        if (fence.id < 0) continue;
        if (!composite_detail::IsSyncpoint(static_cast<uint32_t>(fence.id))) {
            Log("gpu  composite fence names syncpoint %d, which does not exist: not waited for", fence.id);
            continue;
        }
        nv_fences.push_back({fence.id, fence.value});
    }
    // The request has to be in place before the frame is submitted, or this frame could be
    // composed without being captured.
    const bool capturing = composite_detail::RequestCapture(gpu.Renderer(), capture_path);
    // The GPU may wait for its own thread, which may need the global lock.
    RunWithoutGil([&] { gpu.RequestComposite(std::move(configs), std::move(nv_fences)); });
    return capturing;
}

// Reads only the setting, which bring-up writes, so it needs no running GPU.
bool RendererDraws() { return Settings::values.backend.GetValue() == Settings::RendererBackend::Vulkan; }

// The range check comes first, so an id out of range yields 0 even when no GPU is running.
uint32_t SyncpointGuestValue(uint32_t id) {
    if (!composite_detail::IsSyncpoint(id)) return 0;
    return composite_detail::RunningGpu("a syncpoint read").Host1x().GetSyncpointManager().GetGuestSyncpointValue(id);
}

uint32_t SyncpointHostValue(uint32_t id) {
    if (!composite_detail::IsSyncpoint(id)) return 0;
    return composite_detail::RunningGpu("a syncpoint read").Host1x().GetSyncpointManager().GetHostSyncpointValue(id);
}

} // namespace rt::gpu
