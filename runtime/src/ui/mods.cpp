// The mods: folders in the mods folder (romfs, exefs, cheats) and code mods
// built into the game module, chosen once per run by RT_MODS and RT_FPS.
#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <sys/stat.h>

#include "env.h"
#include "options.h"
#include "rt.h"
#include "ui/ui.h"

namespace rt::mods {
namespace {

// Turns RT_MODS and RT_FPS into the list of mods that are on, and that list into the romfs folders
// to layer. Enabled runs Decide on its first call, keeps the result for the whole run and
// publishes its address in g_chosen. RomfsLayers takes no list and reads that pointer instead, so
// it gives nothing until Enabled has been called. Folders, HasExefs and HasRomfs read the disk
// anew at each call. A requested name that is neither built in nor a folder ends in Fatal.
std::atomic<const std::vector<std::string>*> g_chosen{nullptr};

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool EndsWith(const std::string& text, const std::string& tail) {
    // The size test must come first: with a text shorter than the tail the subtraction would wrap
    // around and compare would throw.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The entries of a folder with what lstat says of them (a link is a link);
// empty when the folder cannot be read.
std::vector<std::pair<std::string, mode_t>> Entries(const std::string& folder) {
    std::vector<std::pair<std::string, mode_t>> entries;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return entries;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        // An entry that lstat cannot read, such as one deleted since readdir, is left out without
        // a message.
        if (lstat((folder + "/" + name).c_str(), &info) == 0) entries.emplace_back(name, info.st_mode);
    }
    closedir(dir);
    return entries;
}

// stat follows links, unlike the lstat in Entries, so a romfs or exefs that is a link to a folder
// counts.
bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A walk that enters real folders only: a link to a parent would never end.
bool HoldsPatches(const std::string& folder) {
    for (const auto& [name, mode] : Entries(folder)) {
        // Endings are matched case-sensitively, and a link to a patch file does not count because
        // lstat reports it as a link.
        if (S_ISREG(mode) && (EndsWith(name, ".ips") || EndsWith(name, ".pchtxt"))) return true;
        if (S_ISDIR(mode) && HoldsPatches(folder + "/" + name)) return true;
    }
    return false;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "none" : text;
}

// RT_MODS split at ",", empty pieces and "none" dropped, blanks kept.
std::vector<std::string> WantedByOption() {
    std::vector<std::string> wanted;
    const char* setting = options::Get("RT_MODS");
    const std::string text = setting != nullptr ? setting : "";
    size_t start = 0;
    // "<=" gives the text after the last comma its turn: "a,b" yields "a" from 0, "b" from 2, then
    // start is 4, past the size of 3, and the loop ends. An unset option makes one pass with an
    // empty piece.
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string piece = text.substr(start, comma - start);
        // "none" is dropped as a piece and does not cancel its neighbours: "none,a" still asks for
        // a.
        if (!piece.empty() && piece != "none") wanted.push_back(piece);
        start = comma + 1;
    }
    return wanted;
}

// RT_FPS 60 or uncapped asks for the built-in frame-rate mod.
void AddFrameRateMod(const std::vector<std::string>& built, std::vector<std::string>& wanted) {
    const char* fps = options::Get("RT_FPS");
    const std::string frame_rate = fps != nullptr ? fps : "";
    if ((frame_rate != "60" && frame_rate != "uncapped") || Contains(wanted, kFrameRateMod)) return;
    if (Contains(built, kFrameRateMod)) {
        wanted.push_back(kFrameRateMod);
        Log("mods: %s on for RT_FPS=%s", kFrameRateMod, frame_rate.c_str());
    } else {
        // A missing frame-rate patch is only logged and wanted stays as it was, whereas naming the
        // mod in RT_MODS without having it reaches NoSuchMod.
        Log("mods: RT_FPS=%s, but this build has no frame-rate patch (%s, kestrune --mod): the game stays at 30 fps",
            frame_rate.c_str(), kFrameRateMod);
    }
}

// Every built-in mod, then every folder, in byte order.
std::vector<std::string> Everything(const std::vector<std::string>& built, const std::vector<std::string>& folders) {
    std::vector<std::string> all = built;
    for (const std::string& folder : folders) {
        // A mod that is both built in and a folder must be listed once.
        if (!Contains(all, folder)) all.push_back(folder);
    }
    std::sort(all.begin(), all.end());
    return all;
}

[[noreturn]] void NoSuchMod(const std::string& name, const std::vector<std::string>& built,
                            const std::vector<std::string>& folders) {
    std::vector<std::string> available;
    for (const std::string& mod : built) available.push_back(mod + " (in the build)");
    for (const std::string& folder : folders) {
        if (!Contains(built, folder)) available.push_back(folder);
    }
    Fatal("RT_MODS: no mod named %s (mods: %s; the folder: RT_MODS_DIR=%s)", name.c_str(), Joined(available).c_str(),
          Folder().c_str());
}

} // namespace

std::string Folder() {
    const std::string setting = env::Text("RT_MODS_DIR");
    return !setting.empty() ? setting : options::UserDir() + "/mods";
}

// Links are left out, since Entries reports them as links: a mod folder that is itself a link is
// not found by name.
std::vector<std::string> Folders() {
    std::vector<std::string> names;
    for (const auto& [name, mode] : Entries(Folder())) {
        if (S_ISDIR(mode)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool HasExefs(const std::string& name) {
    const std::string exefs = Folder() + "/" + name + "/exefs";
    return IsFolder(exefs) && HoldsPatches(exefs);
}

bool HasRomfs(const std::string& name) { return IsFolder(Folder() + "/" + name + "/romfs"); }

// The result keeps the order of the request, and RomfsLayersOf passes that order on to its layers.
// Only "all" gives a sorted list.
std::vector<std::string> Decide(const std::vector<std::string>& built) {
    std::vector<std::string> wanted = WantedByOption();
    AddFrameRateMod(built, wanted);
    // With nothing asked for, the mods folder is not read at all.
    if (wanted.empty()) return {};
    const std::vector<std::string> folders = Folders();
    const bool all = Contains(wanted, "all");
    // "all" replaces the whole request, so an unknown name next to it is not reported.
    if (all) wanted = Everything(built, folders);
    std::vector<std::string> enabled;
    for (const std::string& name : wanted) {
        const bool in_build = Contains(built, name);
        const bool folder = Contains(folders, name);
        if (!in_build && !folder) NoSuchMod(name, built, folders);
        // Patches on disk matter only for a mod that is not in the build. Under "all" such a mod
        // is skipped and the rest go on; asked for by name it stops the run, so that the user does
        // not play without a mod they chose.
        if (!in_build && HasExefs(name)) {
            if (all) {
                Log("mods: %s skipped: its exefs patches are not in this build", name.c_str());
                continue;
            }
            Fatal("RT_MODS: mod %s has exefs patches, but this build was lifted without them: re-lift with "
                  "kestrune --mod \"<mods folder>/%s\"",
                  name.c_str(), name.c_str());
        }
        // The first mention sets the place: "a,b,a" enables a, then b.
        if (Contains(enabled, name)) continue;
        // This only warns; the mod is still enabled for its other contents.
        if (folder && IsFolder(Folder() + "/" + name + "/cheats")) {
            Log("mods: %s has cheats/: Atmosphere cheats are not supported (a static compile cannot rewrite the "
                "game's code while it runs); for the speed cheat use the Speed-up setting",
                name.c_str());
        }
        enabled.push_back(name);
    }
    return enabled;
}

// The argument counts only on the first call, when the static is initialised; later calls return
// the same list whatever they pass. Being static, the list stays valid behind the pointer in
// g_chosen.
const std::vector<std::string>& Enabled(const std::vector<std::string>& built_in_mods) {
    static const std::vector<std::string> enabled = Decide(built_in_mods);
    g_chosen.store(&enabled);
    return enabled;
}

std::vector<std::string> RomfsLayers() {
    const std::vector<std::string>* enabled = g_chosen.load();
    return enabled != nullptr ? RomfsLayersOf(Folder(), *enabled) : std::vector<std::string>{};
}

// Mods without a romfs folder add no layer; the others keep the order of names.
std::vector<std::string> RomfsLayersOf(const std::string& mods_folder, const std::vector<std::string>& names) {
    std::vector<std::string> layers;
    for (const std::string& name : names) {
        const std::string folder = mods_folder + "/" + name + "/romfs";
        if (IsFolder(folder)) layers.push_back(folder);
    }
    return layers;
}

} // namespace rt::mods
