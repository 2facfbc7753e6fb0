// The host window as the renderers see it: the window-system handles the
// Vulkan surface is made from, the framebuffer layout, and the mapping of
// window points to the touch screen. The runtime's windows derive from it.
#pragma once

#include <memory>
#include <utility>

#include "common/common_types.h"
#include "common/dynamic_library.h"
#include "core/frontend/framebuffer_layout.h"

namespace Core::Frontend {

enum class WindowSystemType : u32 {
    Headless,
    Windows,
    X11,
    Wayland,
    Cocoa,
    Android,
};

// A renderer's drawing context; the defaults do nothing.
class GraphicsContext {
public:
    virtual ~GraphicsContext() = default;
    virtual void SwapBuffers() {}
    virtual void MakeCurrent() {}
    virtual void DoneCurrent() {}
    // The driver library the context was made with, if any.
    virtual std::shared_ptr<Common::DynamicLibrary> GetDriverLibrary() const {
        return nullptr;
    }
};

class EmuWindow {
public:
    struct WindowSystemInfo {
        WindowSystemType type = WindowSystemType::Headless;
        void* display_connection = nullptr;
        void* render_surface = nullptr;
        float render_surface_scale = 1.0f;
    };

    struct WindowConfig {
        bool fullscreen = false;
        s32 res_width = 0;
        s32 res_height = 0;
        std::pair<u32, u32> min_client_area_size{640, 360};
    };

    virtual void OnFrameDisplayed() {}
    virtual std::unique_ptr<GraphicsContext> CreateSharedContext() const = 0;
    [[nodiscard]] virtual bool IsShown() const = 0;

    [[nodiscard]] const WindowSystemInfo& GetWindowInfo() const {
        return window_info;
    }
    [[nodiscard]] bool StrictContextRequired() const {
        return strict_context_required;
    }
    [[nodiscard]] const Layout::FramebufferLayout& GetFramebufferLayout() const {
        return framebuffer_layout;
    }

    // Recomputes the layout for a new framebuffer size.
    void UpdateCurrentFramebufferLayout(u32 width, u32 height);

    // The point's position inside the screen rectangle, each in [0, 1).
    [[nodiscard]] std::pair<f32, f32> MapToTouchScreen(u32 framebuffer_x,
                                                       u32 framebuffer_y) const;
    // The point clamped into the screen rectangle.
    [[nodiscard]] std::pair<u32, u32> ClipToTouchScreen(u32 new_x, u32 new_y) const;

protected:
    EmuWindow();
    virtual ~EmuWindow();

    virtual void OnMinimalClientAreaChangeRequest(std::pair<u32, u32>) {}

    WindowSystemInfo window_info;
    bool strict_context_required = false;

private:
    Layout::FramebufferLayout framebuffer_layout{1280, 720, {}, false};
    WindowConfig config;
    WindowConfig active_config;
};

} // namespace Core::Frontend
