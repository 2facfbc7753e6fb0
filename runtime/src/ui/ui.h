// The start screen, the mod selection and the game hooks, as start-up
// enters them.
#pragma once

#include <string>
#include <vector>

namespace rt::ui {

// False when an argument is "--play"; true when the window is open, the NVN
// layer is on, RT_NO_LAUNCHER is unset, empty or "0" and RT_INPUT is unset
// or empty.
bool Wanted(int argc, char** argv);

// Runs the start screen until the player plays (or the process ends).
void Run(const std::vector<std::string>& built_in_mods, bool from_build_folder, bool after_seed);

// The shader-cache run of "--seed"; returns the exit code when it does not
// go on as "--after-seed".
int RunSeed();

// The game functions that the runtime's hooks may override, as the lifter's
// "--dispatch" takes them: every address of the game hooks' code table (as
// "0x" and its image offset) and the functions overridden by name.
std::vector<std::string> OverriddenFunctions();

} // namespace rt::ui

namespace rt::mods {

inline constexpr const char* kFrameRateMod = "[60FPS v1.0.1]";

// The player's mods folder: RT_MODS_DIR when set and not empty, else "mods"
// in the user folder. Neither made nor checked.
std::string Folder();

// The names of the folders directly inside the mods folder (linked folders
// are not folders here), in byte order; empty when it cannot be read.
std::vector<std::string> Folders();

// Whether the mod's "exefs" tree holds a regular file ending in ".ips" or
// ".pchtxt" (case-sensitive). Linked folders below "exefs" are not entered.
bool HasExefs(const std::string& name);

// Whether the mod's folder holds a "romfs" folder.
bool HasRomfs(const std::string& name);

// The enabled mods (RT_MODS and RT_FPS against the built-in mods and the
// mods folder), decided by the first call; later calls return the same
// list. Fatal for a name that matches no mod and for a folder whose exefs
// patches are not built in (skipped with a log line under "all").
const std::vector<std::string>& Enabled(const std::vector<std::string>& built_in_mods);

// The decision of Enabled made afresh, without keeping it.
std::vector<std::string> Decide(const std::vector<std::string>& built_in_mods);

// The "romfs" folder of each enabled mod that has one, in the enabled
// order; empty before Enabled has run.
std::vector<std::string> RomfsLayers();

// RomfsLayers over a given folder and list of mod names.
std::vector<std::string> RomfsLayersOf(const std::string& mods_folder, const std::vector<std::string>& names);

} // namespace rt::mods

// The game fixes that come with the frame-rate mod, and the hooks.
namespace rt::sequencer_fix { void Install(); }
namespace rt::bt_pacing { void Install(); }
namespace rt::bramock_fix { void Install(); }
namespace rt::bp_trace { void Install(); }
namespace rt::cvars { void Install(); }
namespace rt::speedup { void Install(); }
