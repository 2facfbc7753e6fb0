/*
 * Opens and runs the host window: the options choose its mode, and its pixel size drives both the
 * framebuffer layout and the internal resolution. Open wraps the SDL window, fills in the native
 * handles and a first layout, and only then publishes it in g_window, where the other functions
 * find it. Reapply repeats the mode and resolution steps on the open window. Layout updates and
 * the copy made by CurrentLayout share one lock. RunEventLoop hands events to the input code,
 * turns size changes into layouts and refreshes the title. Without a window, a headless object
 * with a 1280x720 layout stands in.
 */
#include "frontend/window.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "env.h"
#include "frontend/input.h"
#include "options.h"
#include "resolution.h"
#include "rt.h"
#include "frontend/perf.h"

namespace rt::window {
namespace {

constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 720;
// The longest the event loop sleeps without events, and so about how late an idle window's title
// can be.
constexpr int kEventWaitMs = 250;

struct Mode {
    bool borderless = false;
    int width = kDefaultWidth;
    int height = kDefaultHeight;
};

// The open SDL window; replaced (and the old one destroyed) by a second Open.
std::atomic<SdlWindow*> g_window{nullptr};

// Guards every layout update, so CurrentLayout never copies half of one.
std::mutex g_layout_lock;

HeadlessWindow& Headless() {
    static HeadlessWindow* const window = [] {
        auto* made = new HeadlessWindow();
        // Called directly, not through SetLayout: CurrentLayout can get here with g_layout_lock
        // already held, and locking it again would deadlock. Nobody else can see the new object
        // yet, so it needs no lock.
        made->UpdateCurrentFramebufferLayout(kDefaultWidth, kDefaultHeight);
        return made;
    }();
    return *window;
}

void SetLayout(Core::Frontend::EmuWindow& window, int width, int height) {
    std::lock_guard guard(g_layout_lock);
    window.UpdateCurrentFramebufferLayout(static_cast<u32>(width), static_cast<u32>(height));
}

// One positive decimal int, as "%d" reads it but refusing what overflows.
bool ReadDimension(const char* text, const char** end, int* value) {
    // strtol sets errno on overflow but does not clear it, so an old ERANGE would refuse a good
    // number.
    errno = 0;
    char* stop = nullptr;
    const long number = std::strtol(text, &stop, 10);
    if (stop == text || errno == ERANGE || number <= 0 || number > INT_MAX) {
        return false;
    }
    *end = stop;
    *value = static_cast<int>(number);
    return true;
}

// "<width>x<height>" at the start of the text; anything after is ignored.
bool ReadSize(const char* text, int* width, int* height) {
    const char* rest = nullptr;
    // For "1280x720" the first read stops at the x and the second starts just after it. A failure
    // in the height leaves the width already written, so the caller must not use either value
    // after false.
    if (!ReadDimension(text, &rest, width) || *rest != 'x') {
        return false;
    }
    return ReadDimension(rest + 1, &rest, height);
}

Mode ReadMode() {
    Mode mode;
    const char* window = options::Get("RT_WINDOW");
    mode.borderless = window != nullptr && std::strcmp(window, "borderless") == 0;
    const char* size = options::Get("RT_WINDOW_SIZE");
    if (size != nullptr && !ReadSize(size, &mode.width, &mode.height)) {
        Fatal("window: RT_WINDOW_SIZE=%s (expected <width>x<height>)", size);
    }
    return mode;
}

// The window-system kind and handles of the video driver SDL runs.
void FillWindowSystem(SdlWindow& window) {
    const char* driver = sdl::VideoDriver();
    if (driver == nullptr) {
        Fatal("window: unsupported SDL video driver %s", "(none)");
    }
    using Core::Frontend::WindowSystemType;
    WindowSystemType kind;
    if (std::strcmp(driver, "x11") == 0) {
        kind = WindowSystemType::X11;
    } else if (std::strcmp(driver, "wayland") == 0) {
        kind = WindowSystemType::Wayland;
    } else {
        Fatal("window: unsupported SDL video driver %s", driver);
    }
    std::string error;
    const sdl::NativeHandles handles = sdl::WindowHandles(window.Sdl(), &error);
    if (handles.surface == 0) {
        Fatal("window: no native window handle: %s", error.c_str());
    }
    window.Info().type = kind;
    window.Info().display_connection = handles.display;
    // The field is a pointer for both systems: the Wayland surface itself, or the X11 window
    // number carried as a pointer value.
    window.Info().render_surface = reinterpret_cast<void*>(handles.surface);
}

void ReadPixelSize(SDL_Window* window, int* width, int* height) {
    if (!sdl::PixelSize(window, width, height)) {
        *width = kDefaultWidth;
        *height = kDefaultHeight;
    }
}

void ChooseResolution(SdlWindow& window, bool borderless) {
    // Lets SDL take in pending size changes before the size is read. The events stay queued, so
    // the event loop still handles them later.
    sdl::PumpEvents();
    int width = 0;
    int height = 0;
    ReadPixelSize(window.Sdl(), &width, &height);
    SetLayout(window, width, height);
    resolution::Choose(height);
    const int version = sdl::Version();
    const char* driver = sdl::VideoDriver();
    Log("window: %dx%d pixels%s, SDL %d.%d.%d, video driver %s", width, height, borderless ? " (borderless)" : "",
        version / 1000000, (version / 1000) % 1000, version % 1000, driver != nullptr ? driver : "(none)");
}

void UpdateTitle(SdlWindow& window) {
    const perf::Second second = perf::LastSecond();
    char title[128];
    // Frames are counted from the first present but the figures wait for a whole second, so the
    // debug title can show 0 fps at first.
    if (perf::Frames() != 0 && options::Debug()) {
        std::snprintf(title, sizeof(title), "%s | %u fps | frame time p50 %.1f / p95 %.1f / max %.1f ms", kTitle,
                      second.frames, second.p50_ms, second.p95_ms, second.max_ms);
    } else {
        std::snprintf(title, sizeof(title), "%s", kTitle);
    }
    sdl::SetTitle(window.Sdl(), title);
}

void HandleEvent(SdlWindow& window, const sdl::Event& event) {
    input::OnEvent(event);
    switch (event.type) {
    case sdl::EventType::Quit:
    case sdl::EventType::CloseRequested:
        Log("window: closed");
        Exit(0);
    case sdl::EventType::PixelSizeChanged:
        SetLayout(window, event.width, event.height);
        break;
    case sdl::EventType::Minimized:
        window.minimised = true;
        break;
    case sdl::EventType::Maximized:
    // A minimised window can come back in either state, so both clear the flag that IsShown reads.
    case sdl::EventType::Restored:
        window.minimised = false;
        break;
    default:
        break;
    }
}

[[noreturn]] void SleepForever() {
    for (;;) {
        timespec left{3600, 0};
        // An interrupted sleep writes the remaining time back to left, so a signal only resumes
        // the same hour.
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
}

} // namespace

bool Open() {
    if (env::Headless()) {
        SetLayout(Headless(), kDefaultWidth, kDefaultHeight);
        resolution::Choose(0);
        return false;
    }
    std::string error;
    if (!sdl::InitVideo(&error)) {
        Fatal("window: SDL_Init failed: %s (RT_HEADLESS=1 runs without a window)", error.c_str());
    }
    const Mode mode = ReadMode();
    SDL_Window* sdl_window = sdl::CreateWindow(kTitle, mode.width, mode.height, mode.borderless, &error);
    if (sdl_window == nullptr) {
        Fatal("window: SDL_CreateWindow failed: %s", error.c_str());
    }
    input::Init();
    auto* window = new SdlWindow(sdl_window);
    FillWindowSystem(*window);
    int width = 0;
    int height = 0;
    ReadPixelSize(sdl_window, &width, &height);
    SetLayout(*window, width, height);
    // Published only after the handles and the layout are filled in, because Emu and CurrentLayout
    // hand the window out from here on. The old one is taken out of g_window before it is
    // destroyed.
    SdlWindow* previous = g_window.exchange(window);
    if (previous != nullptr) {
        sdl::DestroyWindow(previous->Sdl());
        delete previous;
    }
    sdl::ShowAndRaise(sdl_window);
    ChooseResolution(*window, mode.borderless);
    return true;
}

void Reapply() {
    SdlWindow* window = g_window.load();
    if (window == nullptr) {
        return;
    }
    const Mode mode = ReadMode();
    sdl::SetBorderless(window->Sdl(), mode.borderless);
    if (!mode.borderless) {
        sdl::SetSize(window->Sdl(), mode.width, mode.height);
        sdl::Center(window->Sdl());
    }
    // Without this wait, ChooseResolution could read the pixel size from before the change.
    sdl::SyncWindow(window->Sdl());
    ChooseResolution(*window, mode.borderless);
}

SDL_Window* Sdl() {
    SdlWindow* window = g_window.load();
    return window != nullptr ? window->Sdl() : nullptr;
}

bool IsOpen() { return g_window.load() != nullptr; }

Core::Frontend::EmuWindow& Emu() {
    SdlWindow* window = g_window.load();
    if (window != nullptr) {
        return *window;
    }
    return Headless();
}

Layout::FramebufferLayout CurrentLayout() {
    std::lock_guard guard(g_layout_lock);
    return Emu().GetFramebufferLayout();
}

void RunEventLoop() {
    SdlWindow* window = g_window.load();
    if (window == nullptr) {
        SleepForever();
    }
    using Clock = std::chrono::steady_clock;
    Clock::time_point next_title = Clock::now();
    for (;;) {
        sdl::Event event;
        if (sdl::WaitEvent(kEventWaitMs, &event)) {
            HandleEvent(*window, event);
            while (sdl::PollEvent(&event)) {
                HandleEvent(*window, event);
            }
        }
        if (Clock::now() >= next_title) {
            // Counts on from the due time, not from now, so delays do not add up: a title due at
            // 10.0 s but set at 10.2 s is next due at 11.0 s.
            next_title += std::chrono::seconds(1);
            UpdateTitle(*window);
        }
    }
}

} // namespace rt::window
