/*
 * Ends frames without drawing: a composite notifies the GPU and then the window, and the applet
 * capture is a zero-filled buffer of fixed size.
 */
#include "video_core/renderer_null/renderer_null.h"

#include "video_core/gpu.h"

namespace Null {
namespace {

constexpr std::size_t kCaptureBufferSize = 0x3C0000;

} // namespace

RendererNull::RendererNull(Core::Frontend::EmuWindow& window, Tegra::GPU& gpu_,
                           std::unique_ptr<Core::Frontend::GraphicsContext> context_)
    : RendererBase(window, std::move(context_)), gpu{gpu_}, rasterizer{gpu_} {}

RendererNull::~RendererNull() = default;

void RendererNull::Composite(std::span<const Tegra::FramebufferConfig> layers) {
    // Without layers there is no frame, so neither the GPU nor the window is told.
    if (layers.empty()) {
        return;
    }
    gpu.RendererFrameEndNotify();
    render_window.OnFrameDisplayed();
}

std::vector<u8> RendererNull::GetAppletCaptureBuffer() { return std::vector<u8>(kCaptureBufferSize); }

} // namespace Null
