/*
 * Holds the window, the owned graphics context and a single screenshot slot for a renderer built
 * on top. A request fills the slot under a mutex and then raises an atomic flag, which
 * IsScreenshotPending reads without the lock. While the flag is up, a further request is logged
 * and dropped without its callback being run.
 */
#include "video_core/renderer_base.h"

#include <thread>

#include "common/logging/log.h"

namespace ZirerOvod {

RendererBase::RendererBase(Core::Frontend::EmuWindow& window, std::unique_ptr<Core::Frontend::GraphicsContext> context_)
    : render_window{window}, context{std::move(context_)} {
    RefreshBaseSettings();
}

RendererBase::~RendererBase() = default;

const std::vector<u8>& RendererBase::GetLastRenderedFrame() const {
    static const std::vector<u8> empty;
    return empty;
}

void RendererBase::RefreshBaseSettings() { UpdateCurrentFramebufferLayout(); }

void RendererBase::UpdateCurrentFramebufferLayout() {
    const Layout::FramebufferLayout& layout = render_window.GetFramebufferLayout();
    render_window.UpdateCurrentFramebufferLayout(layout.width, layout.height);
}

bool RendererBase::IsScreenshotPending() const { return renderer_settings.screenshot_requested; }

void RendererBase::RequestScreenshot(void* data, std::function<void(bool)> callback,
                                     const Layout::FramebufferLayout& layout) {
    std::scoped_lock lock{renderer_settings.request_mutex};
    if (renderer_settings.screenshot_requested) {
        LOG_ERROR(Render, "A screenshot is already requested or in progress, ignoring the request");
        return;
    }
    renderer_settings.screenshot_bits = data;
    // The detached thread takes its own copy of the callback, so a slow callback does not hold up
    // whoever reports completion.
    renderer_settings.screenshot_complete_callback = [callback = std::move(callback)](bool success) {
        std::thread([callback, success] { callback(success); }).detach();
    };
    renderer_settings.screenshot_framebuffer_layout = layout;
    // Set last, so whoever sees the flag without the mutex also sees the fields written above.
    renderer_settings.screenshot_requested = true;
}

} // namespace ZirerOvod
