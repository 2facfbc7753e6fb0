// The base of the emulated GPU's renderers: composition of display layers
// into the window, the rasterizer the engines draw through, the applet
// capture buffer, the device vendor, and screenshot requests, which a
// renderer serves when it composites.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "common/common_types.h"
#include "core/frontend/emu_window.h"
#include "core/frontend/framebuffer_layout.h"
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
    [[nodiscard]] virtual std::string GetDeviceVendor() const = 0;
    [[nodiscard]] virtual bool IsHeadless() const { return false; }
    // One empty frame shared by every caller.
    [[nodiscard]] virtual const std::vector<u8>& GetLastRenderedFrame() const;
    [[nodiscard]] virtual u32 GetHeadlessWidth() const { return 0; }
    [[nodiscard]] virtual u32 GetHeadlessHeight() const { return 0; }

    // Both lay the window out again for its current framebuffer size.
    void RefreshBaseSettings();
    void UpdateCurrentFramebufferLayout();

    [[nodiscard]] bool IsScreenshotPending() const;
    // Asks for the next composited frame in `data` (not owned) with the
    // given layout; the callback runs on a thread of its own with whether
    // the capture succeeded. A second request while one is pending is
    // refused.
    void RequestScreenshot(void* data, std::function<void(bool)> callback,
                           const Layout::FramebufferLayout& layout);

    Core::Frontend::GraphicsContext& Context() { return *context; }
    Core::Frontend::EmuWindow& GetRenderWindow() { return render_window; }

protected:
    struct RendererSettings {
        std::atomic<bool> screenshot_requested{false};
        std::mutex request_mutex; // orders concurrent requests
        void* screenshot_bits{};
        std::function<void(bool)> screenshot_complete_callback;
        Layout::FramebufferLayout screenshot_framebuffer_layout;
    };

    Core::Frontend::EmuWindow& render_window;
    std::unique_ptr<Core::Frontend::GraphicsContext> context;
    RendererSettings renderer_settings;
};

} // namespace ZirerOvod
