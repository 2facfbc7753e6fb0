// The start screen, the mods and the game hooks until they land: there is
// no window, so the start screen is never wanted; the mods built into the
// game module are chosen by RT_MODS and RT_FPS; no game hook is installed.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <sstream>
#include <sys/stat.h>

#include "env.h"
#include "nvn/nvn.h"
#include "options.h"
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

namespace rt::mods {

std::string Folder() {
    const std::string setting = env::Text("RT_MODS_DIR");
    return !setting.empty() ? setting : options::UserDir() + "/mods";
}

namespace {

std::atomic<const std::vector<std::string>*> chosen{nullptr};

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string Joined(const std::vector<std::string>& names, const char* suffix) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name + suffix;
    return text.empty() ? "none" : text;
}

// The player's choice (RT_MODS, with RT_FPS adding the frame-rate mod)
// against the mods built into the game module. The mods folder is not read
// yet, so only built-in mods can be enabled.
std::vector<std::string> Choose(const std::vector<std::string>& built) {
    std::vector<std::string> wanted;
    const char* setting = options::Get("RT_MODS");
    std::stringstream pieces(setting != nullptr ? setting : "");
    for (std::string piece; std::getline(pieces, piece, ',');) {
        if (!piece.empty() && piece != "none") wanted.push_back(piece);
    }
    const char* fps = options::Get("RT_FPS");
    const std::string frame_rate = fps != nullptr ? fps : "";
    if ((frame_rate == "60" || frame_rate == "uncapped") && !Contains(wanted, kFrameRateMod)) {
        if (Contains(built, kFrameRateMod)) {
            wanted.push_back(kFrameRateMod);
            Log("mods: %s on for RT_FPS=%s", kFrameRateMod, frame_rate.c_str());
        } else {
            Log("mods: RT_FPS=%s, but this build has no frame-rate patch (%s, kestrune --mod): the game stays at 30 fps",
                frame_rate.c_str(), kFrameRateMod);
        }
    }
    if (Contains(wanted, "all")) {
        wanted = built;
        std::sort(wanted.begin(), wanted.end());
    }
    for (const std::string& name : wanted) {
        if (!Contains(built, name)) {
            Fatal("RT_MODS: no mod named %s (mods: %s; the folder: RT_MODS_DIR=%s)", name.c_str(),
                  Joined(built, " (in the build)").c_str(), Folder().c_str());
        }
    }
    return wanted;
}

} // namespace

// The list chosen by the first call, which the RomFS layers follow too;
// before that call nothing is enabled.
const std::vector<std::string>& Enabled(const std::vector<std::string>& built_in_mods) {
    static const std::vector<std::string> enabled = Choose(built_in_mods);
    chosen.store(&enabled);
    return enabled;
}

std::vector<std::string> RomfsLayers() {
    static const std::vector<std::string> none;
    const std::vector<std::string>* enabled = chosen.load();
    return RomfsLayersOf(Folder(), enabled != nullptr ? *enabled : none);
}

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
