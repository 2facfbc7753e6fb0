// The build pipeline's answers to start-up until the pipeline lands: the
// paths are composed as the pipeline does, nothing is ever built.
#include <filesystem>

#include "build.h"
#include "env.h"
#include "options.h"
#include "rt.h"

namespace rt::build {
namespace {

// All names passed here are relative; an absolute one would replace the folder.
std::string Join(const std::string& folder, const char* name) { return (std::filesystem::path(folder) / name).string(); }

} // namespace

// Prefers XDG_DATA_HOME, then the .local/share folder under HOME.
std::string DefaultDir() {
    const std::string data = env::Text("XDG_DATA_HOME");
    if (!data.empty()) {
        return Join(Join(data, "quellbarrow-dudori"), "build");
    }
    std::string home = env::Text("HOME");
    // With neither variable set, the result is relative to the working directory and starts with
    // "./.local/share".
    home = home.empty() ? "." : home;
    return Join(Join(Join(Join(home, ".local"), "share"), "quellbarrow-dudori"), "build");
}

Paths Where() {
    Paths paths;
    const char* game = options::Get("RT_GAME_DIR");
    const char* build = options::Get("RT_BUILD_DIR");
    paths.game = game != nullptr ? game : "";
    // An empty RT_BUILD_DIR counts as unset; otherwise the joins below would give bare relative
    // paths such as "gen".
    paths.build = build != nullptr && build[0] != '\0' ? build : DefaultDir();
    paths.gen = Join(paths.build, "gen");
    paths.obj = Join(paths.build, "obj");
    paths.module = Join(paths.build, "libzrgame.so");
    paths.idFile = Join(paths.build, "zrgame.id");
    paths.buildLog = Join(paths.build, "build.log");
    paths.image = Join(paths.gen, "image.bin");
    paths.symbols = Join(paths.gen, "symbols.txt");
    // Without a game folder romfs and npdm are left unset, rather than pointing into the working
    // directory.
    if (!paths.game.empty()) {
        paths.romfs = Join(paths.game, "romfs");
        paths.npdm = Join(Join(paths.game, "exefs"), "main.npdm");
    }
    return paths;
}

// Writes through the pointer unconditionally, so callers must pass a valid string.
bool Ready(std::string* reason) {
    *reason = "The game is not built yet.";
    return false;
}

std::string WantedId() { return ""; }

std::vector<std::string> BuiltMods() { return {}; }

// Fails with 3 in both modes; the flag only picks the word in the log.
int Command(bool prepare) {
    Log("build: this program cannot build yet (RT_GAME_DIR=%s, %s)", env::Text("RT_GAME_DIR").c_str(),
        prepare ? "prepare" : "build");
    return 3;
}

} // namespace rt::build
