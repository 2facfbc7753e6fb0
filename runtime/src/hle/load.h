// The game module: loading and checking it, the function index from guest
// addresses to lifted functions with their override marks, the symbol
// table of symbols.txt, and the text form of a guest address.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "game_abi.h"
#include "guest_abi.h"

namespace rt {

inline constexpr uint64_t kImageBase = 0x8000000;      // guest address of image offset 0
// Lifted code takes the image's addresses to lie below 2^38 (it drops the
// window's mask of an image address plus a small offset).
static_assert(kImageBase < (uint64_t{1} << 38));
inline constexpr uint64_t kHostFunctionBase = 0xf1000000; // the host-function region
inline constexpr uint64_t kHostFunctionEnd = 0xf1100000;

// The host hooks handed to the module's entry.
extern const RtHost kHost;

// Advanced by every new override mark; threads' jump caches compare it.
extern std::atomic<uint64_t> g_jump_gen;

// Advances g_jump_gen and sets every jump site's slot in the module back to
// none: what a slot keeps must be looked up again.
void DropJumpSlots();

// Loads the module (RT_GAME_MODULE, else module_path, else libzrgame.so
// beside the program), checks its interface and, when wanted_identity is
// given, its build identity. Every failure is a fatal stop, after
// not_loaded (when given) has run: a module that cannot serve is not kept
// as built.
void LoadGame(const char* module_path, const char* wanted_identity, void (*not_loaded)() = nullptr);
const RtGame* Game();
bool GameLoaded();

// The lifted function that starts exactly at a guest address, or null.
const RtFunc* FindFunc(uint64_t address);
void MarkOverridden(const RtFunc* function);
bool Overridden(const RtFunc* function);

// Stops the run, naming the file and what is wrong with it, when a file the
// player named (`what`: "image file", "symbols file") is missing, a folder
// or cannot be read: "game: the image file x does not exist".
void CheckGameFile(const char* what, const std::string& path);

// Adds a symbols file's entries (a missing file adds nothing); the first
// name of an offset wins.
void LoadSymbols(const std::string& path);
bool HaveSymbols();
// Guest addresses of every symbol of that name, ascending.
std::vector<uint64_t> FindSymbol(const std::string& name);

// "0x8000010 (Foo+0x10)", "0xf1000000 (host:return to host)" or "0x...".
std::string Describe(uint64_t address);

// The module's built-in mods (an empty table when it has none).
const ZrModTable& LiftMods();
std::vector<std::string> BuiltMods();

} // namespace rt
