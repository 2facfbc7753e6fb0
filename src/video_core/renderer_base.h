// What the GPU object needs of a renderer: its rasterizer, composition of
// display layers, the applet capture buffer, and the window with its
// graphics context.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "common/common_types.h"
#include "core/frontend/emu_window.h"
#include "video_core/framebuffer_config.h"

namespace ZirerOvod {

class RasterizerInterface;

class RendererBase {
public:
    explicit RendererBase(Core::Frontend::EmuWindow& window,
                          std::unique_ptr<Core::Frontend::GraphicsContext> context);
    virtual ~RendererBase();
    RendererBase(const RendererBase&) = delete;
    RendererBase& operator=(const RendererBase&) = delete;

    // Draws the layers and presents them.
    virtual void Composite(std::span<const Tegra::FramebufferConfig> layers) = 0;
    virtual std::vector<u8> GetAppletCaptureBuffer() = 0;
    [[nodiscard]] virtual RasterizerInterface* ReadRasterizer() = 0;

    Core::Frontend::GraphicsContext& Context() { return *context; }
    Core::Frontend::EmuWindow& GetRenderWindow() { return render_window; }

protected:
    Core::Frontend::EmuWindow& render_window;
    std::unique_ptr<Core::Frontend::GraphicsContext> context;
};

} // namespace ZirerOvod
