// Opens the runtime's window as start-up does and hands the main thread to
// its event loop, while a second thread answers commands read from
// standard input, one reply line each on standard output:
//   pad                 "pad <buttons hex> <lx> <ly> <rx> <ry>"
//   shown               "shown 0|1"
//   layout              "layout <w> <h> <left> <top> <right> <bottom>"
//   info                "info <window-system kind> <surface>"
//   take                "take <capture> <toggle> <fps> <flag>" (each 0|1, cleared)
//   repeats             "repeats <key repeats seen>"
//   confirms            "confirms 0|1" (asked only while no pad comes or goes)
//   attach VID PID      attaches a virtual gamepad: "attached <device index>"
//   axis N VALUE        sets an axis of the virtual gamepad: "ok"
//   button N 0|1        sets a button of the virtual gamepad: "ok"
//   detach              removes the virtual gamepad: "ok"
// The virtual gamepad is test equipment, so this file calls SDL itself.
// With --paint the window is filled with magenta once it is open, so a
// screenshot shows where it is; with --then NAME=VALUE the variable is set
// after the window opened and the window is reapplied, as after the start
// screen; with --pad-first a virtual gamepad is there before the window
// opens ("attached <index>" is printed). Then prints "open 0|1".
#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "env.h"
#include "frontend/input.h"
#include "frontend/window.h"

namespace {

std::atomic<int> g_repeats{0};
SDL_Joystick* g_virtual = nullptr;
int g_virtual_index = -1;

int CountRepeats(void*, SDL_Event* event) {
    if (event->type == SDL_KEYDOWN && event->key.repeat != 0) {
        ++g_repeats;
    }
    return 1;
}

void Paint() {
    // The window system's own framebuffer: an accelerated one would make
    // SDL recreate the window (and so change its native handle).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Window* window = rt::window::Sdl();
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface != nullptr) {
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 255, 0, 255));
        SDL_UpdateWindowSurface(window);
    }
}

std::string Attach(int vendor, int product) {
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.vendor_id = static_cast<Uint16>(vendor);
    desc.product_id = static_cast<Uint16>(product);
    desc.name = "Probe Pad";
    g_virtual_index = SDL_JoystickAttachVirtualEx(&desc);
    g_virtual = g_virtual_index >= 0 ? SDL_JoystickOpen(g_virtual_index) : nullptr;
    return "attached " + std::to_string(g_virtual_index);
}

std::string Detach() {
    if (g_virtual != nullptr) {
        const SDL_JoystickID id = SDL_JoystickInstanceID(g_virtual);
        SDL_JoystickClose(g_virtual);
        g_virtual = nullptr;
        // The device index may have moved: find it by the instance id.
        for (int index = 0; index < SDL_NumJoysticks(); ++index) {
            if (SDL_JoystickGetDeviceInstanceID(index) == id) {
                SDL_JoystickDetachVirtual(index);
            }
        }
    }
    return "ok";
}

std::string Answer(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    char text[160];
    if (command == "pad") {
        const rt::input::Pad pad = rt::input::Current();
        std::snprintf(text, sizeof(text), "pad 0x%llx %d %d %d %d", static_cast<unsigned long long>(pad.buttons),
                      pad.lx, pad.ly, pad.rx, pad.ry);
    } else if (command == "shown") {
        std::snprintf(text, sizeof(text), "shown %d", rt::window::Emu().IsShown() ? 1 : 0);
    } else if (command == "layout") {
        const Layout::FramebufferLayout layout = rt::window::CurrentLayout();
        std::snprintf(text, sizeof(text), "layout %u %u %u %u %u %u", layout.width, layout.height,
                      layout.screen.left, layout.screen.top, layout.screen.right, layout.screen.bottom);
    } else if (command == "info") {
        const auto& info = rt::window::Emu().GetWindowInfo();
        std::snprintf(text, sizeof(text), "info %u %llu", static_cast<unsigned>(info.type),
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(info.render_surface)));
    } else if (command == "take") {
        const int capture = rt::input::TakeCaptureKey();
        const int toggle = rt::input::TakeToggleKey();
        const int fps = rt::input::TakeFpsKey();
        const int flag = rt::input::TakeFlagKey();
        std::snprintf(text, sizeof(text), "take %d %d %d %d", capture, toggle, fps, flag);
    } else if (command == "confirms") {
        std::snprintf(text, sizeof(text), "confirms %d", rt::input::BottomConfirms() ? 1 : 0);
    } else if (command == "repeats") {
        std::snprintf(text, sizeof(text), "repeats %d", g_repeats.load());
    } else if (command == "attach") {
        int vendor = 0;
        int product = 0;
        in >> vendor >> product;
        return Attach(vendor, product);
    } else if (command == "axis" || command == "button") {
        int index = 0;
        int value = 0;
        in >> index >> value;
        if (g_virtual == nullptr) {
            return "no pad";
        }
        const int result = command == "axis" ? SDL_JoystickSetVirtualAxis(g_virtual, index, static_cast<Sint16>(value))
                                             : SDL_JoystickSetVirtualButton(g_virtual, index, static_cast<Uint8>(value));
        return result == 0 ? "ok" : std::string("failed ") + SDL_GetError();
    } else if (command == "detach") {
        return Detach();
    } else {
        return "unknown " + command;
    }
    return text;
}

void ServeCommands() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::printf("%s\n", Answer(line).c_str());
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    bool paint = false;
    const char* then = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--paint") == 0) {
            paint = true;
        } else if (std::strcmp(argv[i], "--then") == 0 && i + 1 < argc) {
            then = argv[++i];
        } else if (std::strcmp(argv[i], "--pad-first") == 0) {
            SDL_InitSubSystem(SDL_INIT_JOYSTICK);
            std::printf("%s\n", Attach(0x054c, 0x09cc).c_str());
        }
    }
    const bool open = rt::window::Open();
    if (then != nullptr) {
        const std::string assignment = then;
        const size_t equals = assignment.find('=');
        rt::env::Set(assignment.substr(0, equals).c_str(), assignment.substr(equals + 1));
        rt::window::Reapply();
    }
    if (open) {
        SDL_AddEventWatch(CountRepeats, nullptr);
        if (paint) {
            Paint();
        }
    }
    std::printf("open %d\n", open ? 1 : 0);
    std::fflush(stdout);
    std::thread(ServeCommands).detach();
    rt::window::RunEventLoop();
}
