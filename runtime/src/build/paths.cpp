// Where the game files, the build folder and the builder's tools lie.
#include <system_error>

#include "build/pipeline.h"
#include "env.h"
#include "options.h"
#include "platform/posix.h"

namespace rt::build {
namespace {

std::string Join(const std::string& folder, const char* name) { return Utf8(fs::path(folder) / name); }

// The tools folder: RT_BUILD_TOOLS, else "tools" beside the program, else
// the empty path (items are then looked up in the working folder).
fs::path ToolsFolder() {
    const std::string setting = env::Text("RT_BUILD_TOOLS");
    if (!setting.empty()) {
        return fs::path(setting);
    }
    const std::string program = platform::ExecutablePath();
    if (program.empty()) {
        return fs::path();
    }
    return fs::path(program).parent_path() / "tools";
}

} // namespace

// Follows links, so a link to nothing doesn't exist; a path whose status can't be read counts as
// missing too, and nothing is thrown.
bool Exists(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return !error && status.type() != fs::file_type::not_found;
}

std::string Utf8(const fs::path& path) { return path.native(); }

// Folds runs of slashes into one, also at the start: //a///b becomes /a/b. Links and dots are left
// as they are.
std::string Slashed(const fs::path& path) {
    const std::string& text = path.native();
    std::string result;
    for (const char c : text) {
        if (c == '/' && !result.empty() && result.back() == '/') {
            continue;
        }
        result += c;
    }
    return result;
}

// With HOME=/home/x and no XDG_DATA_HOME this gives /home/x/.local/share/quellbarrow-dudori/build;
// without either variable the path starts in the working folder.
std::string DefaultDir() {
    const std::string data = env::Text("XDG_DATA_HOME");
    if (!data.empty()) {
        return Join(Join(data, "quellbarrow-dudori"), "build");
    }
    std::string home = env::Text("HOME");
    home = home.empty() ? "." : home;
    return Join(Join(Join(Join(home, ".local"), "share"), "quellbarrow-dudori"), "build");
}

// Only puts names together: no folder is created or checked here. An empty build setting counts as
// none.
Paths Where() {
    Paths paths;
    const char* game = options::Get("RT_GAME_DIR");
    const char* build = options::Get("RT_BUILD_DIR");
    paths.game = game != nullptr ? game : "";
    paths.build = build != nullptr && build[0] != '\0' ? build : DefaultDir();
    paths.gen = Join(paths.build, "gen");
    paths.obj = Join(paths.build, "obj");
    paths.module = Join(paths.build, "libzrgame.so");
    paths.idFile = Join(paths.build, "zrgame.id");
    paths.buildLog = Join(paths.build, "build.log");
    paths.image = Join(paths.gen, "image.bin");
    paths.symbols = Join(paths.gen, "symbols.txt");
    // Without a game folder these two stay empty; joining to an empty folder would give the
    // relative path "romfs" and point into the working folder.
    if (!paths.game.empty()) {
        paths.romfs = Join(paths.game, "romfs");
        paths.npdm = Join(Join(paths.game, "exefs"), "main.npdm");
    }
    return paths;
}

// Tells whether the cache folder holds a file whose name ends in the suffix. A missing or
// unreadable folder gives false.
bool SeedMarked() {
    const std::string setting = env::Text("RT_PIPELINE_CACHE");
    // Neither an empty setting nor "0" is taken as a folder name; both lead to the cache folder
    // under the user's.
    const fs::path folder = !setting.empty() && setting != "0" ? fs::path(setting) : fs::path(options::UserDir()) / "cache";
    std::error_code error;
    fs::directory_iterator it(folder, error);
    const std::string suffix = ".nvn.seed";
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().native();
        // The length is tested first, since the subtraction would wrap round for a name shorter
        // than the suffix.
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return true;
        }
    }
    return false;
}

// Callers must go by the error text, not by the paths: when a single item is missing, the paths
// are already filled in.
Tools FindTools() {
    Tools tools;
    const fs::path root = ToolsFolder();
    if (!Exists(root / "kestrune")) {
        tools.error = "The builder's tools are missing (no " + Utf8(root) + "): reinstall Quellbarrow Dudori.";
        return tools;
    }
    tools.root = root;
    tools.lifter = root / "kestrune";
    tools.clang = root / "llvm" / "bin" / "clang";
    // The linker is expected beside clang, where the compiler driver looks for it when told
    // -fuse-ld=lld.
    tools.lld = tools.clang.parent_path() / "ld.lld";
    tools.game = root / "game";
    tools.mods = root / "mods";
    // The mods folder is not in this list, so its absence is no error here.
    for (const fs::path& item : {tools.lifter, tools.clang, tools.lld, tools.game / "entry.c", tools.game / "libc.c",
                                 tools.game / "freestanding"}) {
        if (!Exists(item)) {
            tools.error = "The builder's tools are incomplete (" + Utf8(item) + " is missing): reinstall.";
            return tools;
        }
    }
    return tools;
}

} // namespace rt::build
