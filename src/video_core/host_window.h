// What the Vulkan layer reads of the host window: the window-system type
// and the native handles a surface is made from. Stands in for the window
// base of the core layer until it lands, with the same names and layout.
#pragma once

#include "common/common_types.h"

namespace Core::Frontend {

enum class WindowSystemType : u32 {
    Headless = 0,
    Windows = 1,
    X11 = 2,
    Wayland = 3,
    Cocoa = 4,
    Android = 5,
};

// The renderer's context; the Vulkan layer only passes it along.
class GraphicsContext;

class EmuWindow {
public:
    struct WindowSystemInfo {
        WindowSystemType type = WindowSystemType::Headless;
        // X11: the Display*; Wayland: the wl_display*.
        void* display_connection = nullptr;
        // X11: the Window id; Wayland: the wl_surface*.
        void* render_surface = nullptr;
        float render_surface_scale = 1.0f;
    };
};

} // namespace Core::Frontend
