// SDL 2 behind the runtime's own interface: gamepad events carry instance
// ids, window size events carry the size in pixels, the gamepad's face
// buttons are positions with labels looked up from the pad's type, and a
// window sync pumps events until the window system has caught up.
#include "frontend/sdl_layer.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <cstring>

namespace rt::sdl {
namespace {

// Translate copies a whole SDL_Event into raw, so a larger union would write past the array; the
// build stops instead.
static_assert(sizeof(SDL_Event) <= sizeof(Event::raw), "an SDL event fits the raw copy");
// SdlButton and ButtonOf convert by a plain cast, which holds only while both enums number the
// buttons alike. Positions 0, 10 and 15 are checked, so a button inserted before one of them on
// one side stops the build.
static_assert(static_cast<int>(PadButton::South) == SDL_CONTROLLER_BUTTON_A &&
              static_cast<int>(PadButton::RightShoulder) == SDL_CONTROLLER_BUTTON_RIGHTSHOULDER &&
              static_cast<int>(PadButton::Misc1) == SDL_CONTROLLER_BUTTON_MISC1,
              "pad buttons in SDL's order");
static_assert(static_cast<int>(PadAxis::RightTrigger) == SDL_CONTROLLER_AXIS_TRIGGERRIGHT, "axes in SDL's order");

// The one key table, used in both directions: KeyHeld reads it forwards and KeyOf searches it
// backwards. A new key needs a case here and a place between A and F10 in the enum, or KeyOf
// misses it.
SDL_Scancode ScancodeOf(Key key) {
    switch (key) {
    case Key::A: return SDL_SCANCODE_A;
    case Key::C: return SDL_SCANCODE_C;
    case Key::D: return SDL_SCANCODE_D;
    case Key::E: return SDL_SCANCODE_E;
    case Key::F: return SDL_SCANCODE_F;
    case Key::I: return SDL_SCANCODE_I;
    case Key::J: return SDL_SCANCODE_J;
    case Key::K: return SDL_SCANCODE_K;
    case Key::L: return SDL_SCANCODE_L;
    case Key::N: return SDL_SCANCODE_N;
    case Key::O: return SDL_SCANCODE_O;
    case Key::Q: return SDL_SCANCODE_Q;
    case Key::S: return SDL_SCANCODE_S;
    case Key::U: return SDL_SCANCODE_U;
    case Key::V: return SDL_SCANCODE_V;
    case Key::W: return SDL_SCANCODE_W;
    case Key::X: return SDL_SCANCODE_X;
    case Key::Z: return SDL_SCANCODE_Z;
    case Key::Return: return SDL_SCANCODE_RETURN;
    case Key::Backspace: return SDL_SCANCODE_BACKSPACE;
    case Key::Left: return SDL_SCANCODE_LEFT;
    case Key::Up: return SDL_SCANCODE_UP;
    case Key::Right: return SDL_SCANCODE_RIGHT;
    case Key::Down: return SDL_SCANCODE_DOWN;
    case Key::F7: return SDL_SCANCODE_F7;
    case Key::F8: return SDL_SCANCODE_F8;
    case Key::F9: return SDL_SCANCODE_F9;
    case Key::F10: return SDL_SCANCODE_F10;
    case Key::Other: break;
    }
    return SDL_SCANCODE_UNKNOWN;
}

// Tries the keys from A to F10 until a scancode matches, so the two directions cannot disagree.
// Other lies before A and is not tried; it is the answer for a scancode that no key has.
Key KeyOf(SDL_Scancode code) {
    for (int k = static_cast<int>(Key::A); k <= static_cast<int>(Key::F10); ++k) {
        if (ScancodeOf(static_cast<Key>(k)) == code) {
            return static_cast<Key>(k);
        }
    }
    return Key::Other;
}

// Our button order follows SDL 2's controller buttons (A is the south
// position once button labels are switched off).
SDL_GameControllerButton SdlButton(PadButton button) {
    // Other has the value 16 here, which SDL gives to the first paddle, so a plain cast would ask
    // about a real button.
    return button == PadButton::Other ? SDL_CONTROLLER_BUTTON_INVALID
                                      : static_cast<SDL_GameControllerButton>(button);
}

PadButton ButtonOf(uint8_t sdl_button) {
    // Values up to 15 are cast; paddles and the touchpad, from 16 on, become Other.
    return sdl_button <= SDL_CONTROLLER_BUTTON_MISC1 ? static_cast<PadButton>(sdl_button) : PadButton::Other;
}

EventType WindowEventType(uint8_t window_event) {
    switch (window_event) {
    case SDL_WINDOWEVENT_CLOSE: return EventType::CloseRequested;
    // SDL sends this event for size changes made by the program as well as by the user, so the
    // effect of SetSize is noticed too.
    case SDL_WINDOWEVENT_SIZE_CHANGED: return EventType::PixelSizeChanged;
    case SDL_WINDOWEVENT_MINIMIZED: return EventType::Minimized;
    case SDL_WINDOWEVENT_MAXIMIZED: return EventType::Maximized;
    case SDL_WINDOWEVENT_RESTORED: return EventType::Restored;
    case SDL_WINDOWEVENT_FOCUS_GAINED: return EventType::FocusGained;
    case SDL_WINDOWEVENT_FOCUS_LOST: return EventType::FocusLost;
    default: return EventType::Other;
    }
}

// Resets the output, keeps the raw event and then fills only the fields its type uses, so a reused
// Event carries nothing over from the one before. Types not handled here stay Other but can still
// be read through Raw.
void Translate(const SDL_Event& in, Event* out) {
    *out = Event{};
    std::memcpy(out->raw, &in, sizeof(in));
    switch (in.type) {
    case SDL_QUIT:
        out->type = EventType::Quit;
        break;
    case SDL_WINDOWEVENT:
        out->type = WindowEventType(in.window.event);
        if (out->type == EventType::PixelSizeChanged) {
            // SDL 2 reports the size in window units; the pixels are asked.
            SDL_Window* window = SDL_GetWindowFromID(in.window.windowID);
            // The size in window units stands in when the window is already gone by the time its
            // event is read. On a display scaled by two, 1280 by 720 units would be replaced by
            // 2560 by 1440 pixels.
            out->width = in.window.data1;
            out->height = in.window.data2;
            if (window != nullptr) {
                SDL_GetWindowSizeInPixels(window, &out->width, &out->height);
            }
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        out->type = in.type == SDL_KEYDOWN ? EventType::KeyDown : EventType::KeyUp;
        out->key = KeyOf(in.key.keysym.scancode);
        out->repeat = in.key.repeat != 0;
        break;
    case SDL_CONTROLLERDEVICEADDED:
        // SDL 2 names the new pad by its device index.
        out->type = EventType::PadAdded;
        // The index can shift as pads come and go; the instance id stays with the pad while it is
        // connected and matches the id in its later events.
        out->pad = SDL_JoystickGetDeviceInstanceID(in.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        out->type = EventType::PadRemoved;
        out->pad = in.cdevice.which;
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        out->type = in.type == SDL_CONTROLLERBUTTONDOWN ? EventType::PadButtonDown : EventType::PadButtonUp;
        out->pad = in.cbutton.which;
        out->button = ButtonOf(in.cbutton.button);
        break;
    case SDL_CONTROLLERAXISMOTION:
        // Only the pad is passed on; the axis and its value are left to PadAxisValue or Raw.
        out->type = EventType::PadAxisMotion;
        out->pad = in.caxis.which;
        break;
    default:
        break;
    }
}

// Picks the row by pad type and the column by position: South 0, East 1, West 2, North 3. East is
// thus B on an Xbox pad, Circle on a PlayStation pad and A on a Switch Pro pad.
ButtonLabel FaceLabel(SDL_GameControllerType type, PadButton button) {
    static constexpr ButtonLabel kXbox[] = {ButtonLabel::A, ButtonLabel::B, ButtonLabel::X, ButtonLabel::Y};
    static constexpr ButtonLabel kSony[] = {ButtonLabel::Cross, ButtonLabel::Circle, ButtonLabel::Square,
                                            ButtonLabel::Triangle};
    static constexpr ButtonLabel kNintendo[] = {ButtonLabel::B, ButtonLabel::A, ButtonLabel::Y, ButtonLabel::X};
    const int face = static_cast<int>(button);
    // Must come before the lookups: the rows have four entries, and Back is already 4.
    if (face > static_cast<int>(PadButton::North)) {
        return ButtonLabel::Unknown;
    }
    switch (type) {
    case SDL_CONTROLLER_TYPE_XBOX360:
    case SDL_CONTROLLER_TYPE_XBOXONE:
    case SDL_CONTROLLER_TYPE_AMAZON_LUNA:
    case SDL_CONTROLLER_TYPE_GOOGLE_STADIA:
    case SDL_CONTROLLER_TYPE_NVIDIA_SHIELD:
        return kXbox[face];
    case SDL_CONTROLLER_TYPE_PS3:
    case SDL_CONTROLLER_TYPE_PS4:
    case SDL_CONTROLLER_TYPE_PS5:
        return kSony[face];
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO:
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR:
        return kNintendo[face];
    default:
        return ButtonLabel::Unknown;
    }
}

// The size the window should have once the window system is done: the
// display's in full screen, else the size SDL last asked for.
void WantedSize(SDL_Window* window, int* width, int* height) {
    SDL_Rect bounds{};
    // The desktop full-screen flag contains the plain full-screen bit, so this test is true for
    // either kind.
    const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (fullscreen && SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &bounds) == 0) {
        *width = bounds.w;
        *height = bounds.h;
        return;
    }
    SDL_GetWindowSize(window, width, height);
}

} // namespace

// The reference points into this Event and must not outlive it. The alignment given to raw suits
// SDL's union.
const SDL_Event& Event::Raw() const { return *reinterpret_cast<const SDL_Event*>(raw); }

std::string Error() { return SDL_GetError(); }

std::string NoDisplay() {
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* chosen = SDL_GetHint(SDL_HINT_VIDEODRIVER); // the hint or the SDL_VIDEODRIVER variable
    // No driver means video is not running, and a driver asked for by hint or variable is taken as
    // wanted, even one that shows nothing.
    if (driver == nullptr || (chosen != nullptr && chosen[0] != '\0')) {
        return "";
    }
    if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) {
        return "";
    }
    return std::string("no display: SDL video driver ") + driver;
}

bool InitVideo(std::string* error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *error = SDL_GetError();
        return false;
    }
    // Without a display SDL 2 quietly starts a driver that shows nothing;
    // that is no window to draw in.
    const std::string no_display = NoDisplay();
    if (!no_display.empty()) {
        // Balances the start above, since SDL counts the starts of a subsystem. The reason was
        // fetched beforehand because the driver's name can be gone after this call.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        *error = no_display;
        return false;
    }
    return true;
}

int Version() {
    SDL_version version;
    SDL_GetVersion(&version);
    // Version 2.28.5 becomes 2028005. The numbers come from the library in use at run time, not
    // from the headers.
    return version.major * 1000000 + version.minor * 1000 + version.patch;
}

const char* VideoDriver() { return SDL_GetCurrentVideoDriver(); }

SDL_Window* CreateWindow(const char* title, int width, int height, bool borderless, std::string* error) {
    // Hidden until ShowAndRaise, so the caller can finish its setup first. With high density
    // allowed, the drawable size can differ from the window size, which is why PixelSize exists.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    if (borderless) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    SDL_Window* window =
        SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (window == nullptr) {
        *error = SDL_GetError();
    }
    return window;
}

void DestroyWindow(SDL_Window* window) { SDL_DestroyWindow(window); }

NativeHandles WindowHandles(SDL_Window* window, std::string* error) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    NativeHandles handles;
    if (!SDL_GetWindowWMInfo(window, &info)) {
        *error = SDL_GetError();
        return handles;
    }
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) {
        handles.display = info.info.x11.display;
        handles.surface = static_cast<uintptr_t>(info.info.x11.window);
    }
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    if (info.subsystem == SDL_SYSWM_WAYLAND) {
        handles.display = info.info.wl.display;
        handles.surface = reinterpret_cast<uintptr_t>(info.info.wl.surface);
    }
#endif
    if (handles.surface == 0) {
        *error = "the window system gave no window";
    }
    return handles;
}

bool PixelSize(SDL_Window* window, int* width, int* height) {
    int w = 0;
    int h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    // The caller's values are left as they were on failure, so it can put its own defaults there.
    if (w <= 0 || h <= 0) {
        return false;
    }
    *width = w;
    *height = h;
    return true;
}

void ShowAndRaise(SDL_Window* window) {
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
}

void SetTitle(SDL_Window* window, const char* title) { SDL_SetWindowTitle(window, title); }

void SetBorderless(SDL_Window* window, bool borderless) {
    SDL_SetWindowFullscreen(window, borderless ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void SetSize(SDL_Window* window, int width, int height) { SDL_SetWindowSize(window, width, height); }

void Center(SDL_Window* window) {
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

void SyncWindow(SDL_Window* window) {
    const Uint64 deadline = SDL_GetTicks64() + 1000;
    for (;;) {
        // Pumping lets SDL take in the window system's replies; without it the sizes could stay
        // unchanged until the deadline. The events fetched stay queued for WaitEvent and
        // PollEvent.
        SDL_PumpEvents();
        int want_w = 0;
        int want_h = 0;
        int have_w = 0;
        int have_h = 0;
        WantedSize(window, &want_w, &want_h);
        SDL_GetWindowSizeInPixels(window, &have_w, &have_h);
        // Reaching the deadline ends the wait just as a match does, and the caller is not told
        // which it was.
        if ((have_w == want_w && have_h == want_h) || SDL_GetTicks64() >= deadline) {
            return;
        }
        SDL_Delay(10);
    }
}

bool WaitEvent(int timeout_ms, Event* event) {
    SDL_Event in;
    if (SDL_WaitEventTimeout(&in, timeout_ms) == 0) {
        return false;
    }
    Translate(in, event);
    return true;
}

bool PollEvent(Event* event) {
    SDL_Event in;
    if (SDL_PollEvent(&in) == 0) {
        return false;
    }
    Translate(in, event);
    return true;
}

void PumpEvents() { SDL_PumpEvents(); }

bool KeyHeld(Key key) {
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    const SDL_Scancode code = ScancodeOf(key);
    // Other has no scancode and counts as not held. The array changes only as events are pumped,
    // so a thread that stops pumping sees old states.
    return code != SDL_SCANCODE_UNKNOWN && code < count && state[code] != 0;
}

bool InitGamepads(std::string* error) {
    // Buttons by position: SDL 2 otherwise swaps the face buttons of some
    // pads to match their labels.
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    // The hint goes first so that it already holds when the subsystem finds its first pads.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        *error = SDL_GetError();
        return false;
    }
    return true;
}

int AddGamepadMappings(const char* path) { return SDL_GameControllerAddMappingsFromFile(path); }

std::vector<int32_t> Gamepads() {
    std::vector<int32_t> ids;
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
        if (SDL_IsGameController(index)) {
            ids.push_back(SDL_JoystickGetDeviceInstanceID(index));
        }
    }
    return ids;
}

// SDL opens by device index, so the id is looked up among the present devices first. SDL counts
// the opens of a pad: each successful call needs its own CloseGamepad.
Gamepad* OpenGamepad(int32_t instance_id) {
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
        if (SDL_JoystickGetDeviceInstanceID(index) == instance_id) {
            return SDL_IsGameController(index) ? SDL_GameControllerOpen(index) : nullptr;
        }
    }
    return nullptr;
}

void CloseGamepad(Gamepad* pad) { SDL_GameControllerClose(pad); }

std::string GamepadName(Gamepad* pad) {
    const char* name = SDL_GameControllerName(pad);
    return name != nullptr ? name : "(unnamed)";
}

bool PadButtonHeld(Gamepad* pad, PadButton button) {
    const SDL_GameControllerButton sdl_button = SdlButton(button);
    // Other becomes the invalid button and reads as not held, without asking SDL.
    return sdl_button != SDL_CONTROLLER_BUTTON_INVALID && SDL_GameControllerGetButton(pad, sdl_button) != 0;
}

int PadAxisValue(Gamepad* pad, PadAxis axis) {
    return SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(axis));
}

ButtonLabel Label(Gamepad* pad, PadButton button) { return FaceLabel(SDL_GameControllerGetType(pad), button); }

} // namespace rt::sdl
