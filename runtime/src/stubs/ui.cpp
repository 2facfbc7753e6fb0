// The start screen, the mods and the game hooks until they land: there is
// no window, so the start screen is never wanted; nothing is installed.
#include <cstring>

#include "env.h"
#include "nvn.h"
#include "rt.h"
#include "ui.h"
#include "stubs/startup.h"
#include "window.h"

namespace rt::ui {

bool Wanted(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--play") == 0) {
            return false;
        }
    }
    const std::string launcher = env::Text("RT_NO_LAUNCHER");
    const bool launcher_allowed = launcher.empty() || launcher == "0";
    return window::IsOpen() && nvn::Enabled() && launcher_allowed && env::Text("RT_INPUT").empty();
}

void Run(const std::vector<std::string>&, bool, bool) {}

int RunSeed() {
    Log("seed: this program has no shader-cache run yet");
    return 1;
}

} // namespace rt::ui

namespace rt::mods {

const std::vector<std::string>& Enabled(const std::vector<std::string>&) {
    static const std::vector<std::string> none;
    return none;
}

} // namespace rt::mods

namespace rt::sequencer_fix { void Install() {} }
namespace rt::bt_pacing { void Install() {} }
namespace rt::bramock_fix { void Install() {} }
namespace rt::bp_trace { void Install() {} }
namespace rt::cvars { void Install() {} }
namespace rt::speedup { void Install() {} }
