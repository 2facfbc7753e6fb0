// The host window: one SDL window (or none, headless) that carries the
// native handles for the Vulkan surface, keeps its framebuffer layout in
// step with its pixel size, and runs the event loop on the main thread.
#pragma once

#include <atomic>
#include <memory>

#include "core/frontend/emu_window.h"
#include "frontend/sdl_layer.h"

namespace rt::window {

inline constexpr const char* kTitle = "Quellbarrow Dudori";

// The Vulkan renderers need no graphics context: this one does nothing.
class NoContext final : public Core::Frontend::GraphicsContext {};

class SdlWindow final : public Core::Frontend::EmuWindow {
public:
    explicit SdlWindow(SDL_Window* window) : window_(window) {}
    ~SdlWindow() override = default;

    std::unique_ptr<Core::Frontend::GraphicsContext> CreateSharedContext() const override {
        return std::make_unique<NoContext>();
    }
    bool IsShown() const override { return !minimised.load(); }

    SDL_Window* Sdl() const { return window_; }
    // The window-system description, filled in by Open.
    WindowSystemInfo& Info() { return window_info; }

    // Read by the video code on its own threads.
    std::atomic<bool> minimised{false};

private:
    SDL_Window* window_;
};

class HeadlessWindow final : public Core::Frontend::EmuWindow {
public:
    ~HeadlessWindow() override = default;
    std::unique_ptr<Core::Frontend::GraphicsContext> CreateSharedContext() const override {
        return std::make_unique<NoContext>();
    }
    bool IsShown() const override { return true; }
};

// Opens the window from RT_HEADLESS, RT_WINDOW and RT_WINDOW_SIZE; true
// when an SDL window was opened, false when the process runs headless.
bool Open();

// Applies the current RT_WINDOW and RT_WINDOW_SIZE to the open window and
// chooses the internal resolution again; nothing without a window.
void Reapply();

// The open SDL window, or null.
SDL_Window* Sdl();
bool IsOpen();

// The SDL window if open, else the headless window (made on first need).
Core::Frontend::EmuWindow& Emu();

// A copy of the window's current framebuffer layout, never half of an
// update; for threads other than the main thread.
Layout::FramebufferLayout CurrentLayout();

// Serves window events until the window is closed (which ends the
// process); without a window sleeps for ever.
[[noreturn]] void RunEventLoop();

} // namespace rt::window
