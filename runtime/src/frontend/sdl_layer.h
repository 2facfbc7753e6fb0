// The runtime's one door to SDL: the window, its events, the keyboard and
// the gamepads. Every SDL call of the window and input modules is made in
// sdl_layer.cpp; the rest of the runtime sees SDL's window and event only
// as opaque types and this file's own enums, so moving to another SDL
// version touches that one file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;
union SDL_Event;
struct _SDL_GameController;

namespace rt::sdl {

// The keys the runtime reads, by their position on the keyboard (scancode),
// so the layout of the key labels does not matter.
enum class Key {
    Other,
    A, C, D, E, F, I, J, K, L, N, O, Q, S, U, V, W, X, Z,
    Return, Backspace, Left, Up, Right, Down,
    F7, F8, F9, F10,
};

// Gamepad buttons by their position on the pad (south is the bottom face
// button whatever its label).
enum class PadButton {
    South, East, West, North,
    Back, Guide, Start, LeftStick, RightStick, LeftShoulder, RightShoulder,
    DpadUp, DpadDown, DpadLeft, DpadRight, Misc1,
    Other,
};

enum class PadAxis { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger };

// The label printed on a face button.
enum class ButtonLabel { Unknown, A, B, X, Y, Cross, Circle, Square, Triangle };

using Gamepad = _SDL_GameController;

enum class EventType {
    Other,
    Quit,
    CloseRequested,
    PixelSizeChanged, // width and height in pixels
    Minimized,
    Maximized,
    Restored,
    FocusGained,
    FocusLost,
    KeyDown, // key, repeat
    KeyUp,
    PadAdded, // pad: the instance id
    PadRemoved,
    PadButtonDown, // pad, button
    PadButtonUp,
    PadAxisMotion,
};

struct Event {
    EventType type = EventType::Other;
    Key key = Key::Other;
    bool repeat = false;
    int32_t pad = -1;
    PadButton button = PadButton::Other;
    int width = 0;
    int height = 0;
    // The SDL event itself, for code that hands events on to SDL-based
    // libraries (the start screen's UI).
    alignas(8) unsigned char raw[64] = {};
    const SDL_Event& Raw() const;
};

// SDL's last error text.
std::string Error();

// The video subsystem; false with the error text when it cannot start or
// when it started without a display.
bool InitVideo(std::string* error);
// With the video subsystem started: why its driver shows nothing ("no
// display: SDL video driver offscreen") when SDL fell back to such a driver
// that nobody chose (SDL_VIDEODRIVER); empty otherwise.
std::string NoDisplay();

// SDL's version as major * 1000000 + minor * 1000 + patch.
int Version();

// The current video driver's name, or null when none is running.
const char* VideoDriver();

// A resizable, high-density window; borderless makes it cover its display
// (without a display-mode change). Null with the error text on failure.
SDL_Window* CreateWindow(const char* title, int width, int height, bool borderless, std::string* error);
void DestroyWindow(SDL_Window* window);

// The window-system handles a Vulkan surface is made from. The surface is
// the X11 window number or the Wayland surface pointer; 0 when SDL cannot
// tell (error then holds SDL's text).
struct NativeHandles {
    void* display = nullptr;
    uintptr_t surface = 0;
};
NativeHandles WindowHandles(SDL_Window* window, std::string* error);

// The window's drawable size in pixels; false when SDL cannot tell.
bool PixelSize(SDL_Window* window, int* width, int* height);

void ShowAndRaise(SDL_Window* window);
void SetTitle(SDL_Window* window, const char* title);
void SetBorderless(SDL_Window* window, bool borderless);
void SetSize(SDL_Window* window, int width, int height);
void Center(SDL_Window* window);
// Waits (up to a second) until the window system has applied the last
// size and full-screen changes, pumping events meanwhile.
void SyncWindow(SDL_Window* window);

// Events: the next one within timeout_ms, the next queued one, or only
// fetching new ones from the window system into the queue.
bool WaitEvent(int timeout_ms, Event* event);
bool PollEvent(Event* event);
void PumpEvents();

// Whether the key is held now (SDL's current keyboard state).
bool KeyHeld(Key key);

// The gamepad subsystem; false with the error text when it cannot start.
bool InitGamepads(std::string* error);
// Adds the mappings of a mapping file: their count, or -1 (see Error).
int AddGamepadMappings(const char* path);
// The instance ids of the gamepads SDL knows now.
std::vector<int32_t> Gamepads();
// Null when SDL cannot open it.
Gamepad* OpenGamepad(int32_t instance_id);
void CloseGamepad(Gamepad* pad);
std::string GamepadName(Gamepad* pad);
bool PadButtonHeld(Gamepad* pad, PadButton button);
// Sticks -32768..32767 (y grows downward), triggers 0..32767.
int PadAxisValue(Gamepad* pad, PadAxis axis);
// What is printed on a face button, from the pad's type.
ButtonLabel Label(Gamepad* pad, PadButton button);

} // namespace rt::sdl
