// The null renderer: the emulated GPU's engines run, nothing is drawn. A
// composite only counts the frame and tells the window; screenshot requests
// are never served.
#pragma once

#include <memory>
#include <string>

#include "video_core/renderer_base.h"
#include "video_core/renderer_null/null_rasterizer.h"

namespace Tegra {
class GPU;
}

namespace Null {

class RendererNull final : public ZirerOvod::RendererBase {
public:
    explicit RendererNull(Core::Frontend::EmuWindow& window, Tegra::GPU& gpu,
                          std::unique_ptr<Core::Frontend::GraphicsContext> context);
    ~RendererNull() override;

    void Composite(std::span<const Tegra::FramebufferConfig> layers) override;
    // A blank 1280 x 720 RGBA frame of the applet's capture layout.
    std::vector<u8> GetAppletCaptureBuffer() override;
    ZirerOvod::RasterizerInterface* ReadRasterizer() override { return &rasterizer; }
    std::string GetDeviceVendor() const override { return "NULL"; }

private:
    Tegra::GPU& gpu;
    RasterizerNull rasterizer;
};

} // namespace Null
