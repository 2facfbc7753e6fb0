// The start screen, the mods and the game hooks until they land: there is
// no window, so the start screen is never wanted; nothing is installed.
#include <cstring>
#include <sys/stat.h>

#include "env.h"
#include "nvn.h"
#include "options.h"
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

std::string Folder() {
    const std::string setting = env::Text("RT_MODS_DIR");
    return !setting.empty() ? setting : options::UserDir() + "/mods";
}

namespace {

// Until the mod selection lands nothing is enabled; the list is kept here
// so that RomfsLayers reads the same list Enabled hands out.
const std::vector<std::string>& EnabledList() {
    static const std::vector<std::string> none;
    return none;
}

} // namespace

const std::vector<std::string>& Enabled(const std::vector<std::string>&) { return EnabledList(); }

std::vector<std::string> RomfsLayers() { return RomfsLayersOf(Folder(), EnabledList()); }

std::vector<std::string> RomfsLayersOf(const std::string& mods_folder, const std::vector<std::string>& names) {
    std::vector<std::string> layers;
    for (const std::string& name : names) {
        const std::string folder = mods_folder + "/" + name + "/romfs";
        struct stat info {};
        if (stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            layers.push_back(folder);
        }
    }
    return layers;
}

} // namespace rt::mods

namespace rt::sequencer_fix { void Install() {} }
namespace rt::bt_pacing { void Install() {} }
namespace rt::bramock_fix { void Install() {} }
namespace rt::bp_trace { void Install() {} }
namespace rt::cvars { void Install() {} }
namespace rt::speedup { void Install() {} }
