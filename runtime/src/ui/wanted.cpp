// Whether start-up shows the start screen.
#include <cstring>

#include "env.h"
#include "frontend/window.h"
#include "nvn/nvn.h"
#include "ui/screen_logic.h"
#include "ui/ui.h"

namespace rt::ui {

// Decides whether start-up shows the start screen: Wanted settles "--play" before asking about
// window and device, then WantedWith combines those two answers with the environment.
bool WantedWith(int argc, char** argv, bool window_open, bool nvn_enabled) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--play") == 0) {
            return false;
        }
    }
    const std::string launcher = env::Text("RT_NO_LAUNCHER");
    const bool launcher_allowed = launcher.empty() || launcher == "0";
    // Any text in RT_INPUT, even "0", keeps the screen away, while RT_NO_LAUNCHER set to "0"
    // counts as unset.
    return window_open && nvn_enabled && launcher_allowed && env::Text("RT_INPUT").empty();
}

bool Wanted(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) { // no window or device question when "--play" decides
        if (std::strcmp(argv[i], "--play") == 0) {
            return false;
        }
    }
    return WantedWith(argc, argv, window::IsOpen(), nvn::Enabled());
}

} // namespace rt::ui
