// The per-user data folders: computed once on first use from the working
// directory (a "user" folder there selects the portable layout), the XDG
// folder variables and the home folder, then looked up by value.
#pragma once

#include <filesystem>
#include <string>

#include "common/common_types.h"

namespace Common::FS {

enum class ZuntPath : u32 {
    ZuntDir = 0,
    AmiiboDir = 1,
    CacheDir = 2,
    ConfigDir = 3,
    CrashDumpsDir = 4,
    DumpDir = 5,
    LoadDir = 7,
    LogDir = 8,
    NANDDir = 9,
    PlayTimeDir = 10,
    SaveDir = 11,
    ScreenshotsDir = 12,
    SDMCDir = 13,
    ShaderDir = 14,
    TASDir = 15,
    IconsDir = 16,
    ThemesDir = 17,
};

// Folders of other programs.
enum class EmuPath : u32 {
    OtherRuntimeDir = 0,
};

// $HOME, else the password database's home of the real user.
std::filesystem::path GetHomeDirectory();
// The XDG variable `env_name`, else its default under the home folder.
std::filesystem::path GetDataDirectory(const std::string& env_name);

// Throws std::out_of_range for a value without a folder.
const std::filesystem::path& GetZuntPath(ZuntPath zunt_path);
std::string GetZuntPathString(ZuntPath zunt_path);
// Only a directory is taken; anything else is logged and ignored.
void SetZuntPath(ZuntPath zunt_path, const std::filesystem::path& new_path);
// Creates every folder of the table, in the table's order.
void CreateZuntPaths();
// Computes the whole table again (the application folder is not used on
// this platform).
void SetAppDirectory(const std::string& app_directory);
const std::filesystem::path& GetLegacyPath(EmuPath legacy_path);

} // namespace Common::FS
