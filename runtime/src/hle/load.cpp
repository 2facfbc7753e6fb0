// Loading the game module and checking its descriptor.
#include "hle/load.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>

#include "env.h"
#include "platform/posix.h"
#include "rt.h"
#include "hle/hooks.h"

namespace rt {
namespace {

const RtGame* g_game = nullptr;

void Print(const char* format, va_list args) { std::vfprintf(stderr, format, args); }

// RT_GAME_MODULE, else the given path, else libzrgame.so beside the program
// (or just the name, for the system loader's search, when the program's
// folder is unknown).
std::string ModulePath(const char* module_path) {
    // An empty value counts as unset and falls through to the next choice.
    const std::string chosen = env::Text("RT_GAME_MODULE");
    if (!chosen.empty()) {
        return chosen;
    }
    if (module_path != nullptr) {
        return module_path;
    }
    const std::string program = platform::ExecutablePath();
    if (program.empty()) {
        return "libzrgame.so";
    }
    return (std::filesystem::path(program).parent_path() / "libzrgame.so").string();
}

} // namespace

// The entries are positional and must keep the order of RtHost's fields. LoadGame hands the module
// a pointer to this table, not a copy.
const RtHost kHost = {
    RT_GAME_INTERFACE_VERSION, RT_HOST_SIZE, rt_host_svc, rt_host_jump, rt_host_break, rt_host_lookup, Print,
    rt_host_jump_slot,
};

// A fresh JumpCache also starts at generation 0, so until the first override mark the caches match
// and nothing is cleared.
std::atomic<uint64_t> g_jump_gen{0};

void LoadGame(const char* module_path, const char* wanted_identity, void (*not_loaded)()) {
    const std::string path = ModulePath(module_path);
    // The module stays loaded for the whole run.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Has to run before each Fatal below, since Fatal does not return.
    const auto refused = [not_loaded] {
        if (not_loaded != nullptr) {
            not_loaded();
        }
    };
    if (module == nullptr) {
        // Read before refused(): a dl call made by the callback could replace the pending error
        // text.
        const char* error = dlerror();
        refused();
        Fatal("game: the game module %s did not load: %s (build it: ovit --build, or Build on the start screen)",
              path.c_str(), error != nullptr ? error : "unknown error");
    }
    void* entry = dlsym(module, "zr_game");
    if (entry == nullptr) {
        refused();
        Fatal("game: %s has no %s: not a game module", path.c_str(), "zr_game");
    }
    Log("game: module %s (loaded at t=%.2f s)", path.c_str(), Uptime().second);
    const RtGame* game = reinterpret_cast<RtGameEntry>(entry)(&kHost);
    // Version and size are compared before other fields are used, because the struct's layout can
    // be relied on only when both match.
    if (game == nullptr || game->version != RT_GAME_INTERFACE_VERSION || game->size != RT_GAME_SIZE) {
        refused();
        Fatal("game: the game code was built for another runtime interface (this runtime: %d): rebuild it",
              RT_GAME_INTERFACE_VERSION);
    }
    // A module without an id is treated as having an empty one, so strcmp never sees null and a
    // non-empty wanted identity is refused.
    const char* id = game->id != nullptr ? game->id : "";
    if (wanted_identity != nullptr && std::strcmp(id, wanted_identity) != 0) {
        refused();
        Fatal("game: the game module was built from something else (its id %s, expected %s): build the game again",
              id, wanted_identity);
    }
    // Published only after every check, so Game() stays null and GameLoaded() false for a module
    // that was refused.
    g_game = game;
    Log("game: %lu functions, image 0x%llx bytes, %s memory%s, id %s", static_cast<unsigned long>(game->func_count),
        static_cast<unsigned long long>(game->image_size), game->direct_mem_base != 0 ? "direct" : "checked",
        game->mods != nullptr ? ", mods built in" : "", id);
}

const RtGame* Game() { return g_game; }

bool GameLoaded() { return g_game != nullptr; }

const ZrModTable& LiftMods() {
    // The count of 0 keeps loops over the table from touching its null pointers, so callers need
    // no test for a module without mods.
    static const ZrModTable kEmpty{0, nullptr, nullptr, nullptr};
    return g_game != nullptr && g_game->mods != nullptr ? *g_game->mods : kEmpty;
}

// Names come in table order, so index i here is mod i of LiftMods().
std::vector<std::string> BuiltMods() {
    const ZrModTable& table = LiftMods();
    std::vector<std::string> names;
    for (unsigned long long i = 0; i < table.count; ++i) {
        names.emplace_back(table.mods[i].name);
    }
    return names;
}

} // namespace rt
