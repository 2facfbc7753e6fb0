// The start screen until it lands: there is no window, so the start screen
// is never wanted.
#include <cstring>

#include "env.h"
#include "nvn/nvn.h"
#include "rt.h"
#include "ui/ui.h"
#include "frontend/window.h"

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
