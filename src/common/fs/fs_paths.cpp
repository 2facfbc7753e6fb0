/*
 * Works out where data, cache and configuration folders live and hands them out by enum value. One
 * PathManagerImpl, built on first use, holds the maps, and Reinitialize fills them from the
 * current directory and the environment. The getters return references into these maps,
 * SetZuntPath replaces a single entry, and SetAppDirectory works out the defaults afresh. Filling
 * the maps creates no folders; CreateZuntPaths does that, in the recorded order.
 */
#include "common/fs/fs_paths.h"

#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

#include <absl/container/node_hash_map.h>
#include <pwd.h>
#include <unistd.h>

#include "common/fs/fs.h"
#include "common/fs/path_util.h"
#include "common/logging/log.h"

namespace Common::FS {

namespace fs = std::filesystem;

namespace {

// A hash map from value to folder that also remembers the order in which keys first arrived.
template <typename Key>
class OrderedPathMap {
public:
    void InsertOrReplace(Key key, fs::path path) {
        // Replacing assigns into the existing node and keeps the key's place in `order`. Each key
        // is therefore listed once, and references handed out earlier show the new folder.
        auto [it, inserted] = paths.insert_or_assign(key, std::move(path));
        if (inserted) {
            order.push_back(key);
        }
    }

    // Throws for an unknown key, where operator[] would quietly insert an empty path.
    const fs::path& At(Key key) const {
        const auto it = paths.find(key);
        if (it == paths.end()) {
            throw std::out_of_range("no folder for this value");
        }
        return it->second;
    }

    const std::vector<Key>& Order() const {
        return order;
    }

private:
    // Node storage: references handed out by GetZuntPath stay valid when
    // a later SetZuntPath adds a value.
    absl::node_hash_map<Key, fs::path> paths;
    std::vector<Key> order;
};

class PathManagerImpl {
public:
    static PathManagerImpl& GetInstance() {
        static PathManagerImpl instance;
        return instance;
    }

    void Reinitialize() {
        // A folder named user in the current directory takes in everything: from /opt/app the
        // cache is /opt/app/user/cache. Otherwise the roots come from the XDG variables; with
        // those unset and HOME=/home/me, the log folder is /home/me/.local/share/zunt/log.
        fs::path data_root = GetCurrentDir() / "user";
        fs::path cache_root;
        fs::path config_root;
        if (Exists(data_root) && IsDir(data_root)) {
            cache_root = data_root / "cache";
            config_root = data_root / "config";
        } else {
            data_root = GetDataDirectory("XDG_DATA_HOME") / "zunt";
            cache_root = GetDataDirectory("XDG_CACHE_HOME") / "zunt";
            config_root = GetDataDirectory("XDG_CONFIG_HOME") / "zunt";
        }
        static constexpr std::pair<ZuntPath, const char*> data_folders[] = {
            {ZuntPath::AmiiboDir, "amiibo"},   {ZuntPath::CrashDumpsDir, "crash_dumps"},
            {ZuntPath::DumpDir, "dump"},       {ZuntPath::LoadDir, "load"},
            {ZuntPath::LogDir, "log"},         {ZuntPath::NANDDir, "nand"},
            {ZuntPath::PlayTimeDir, "play_time"}, {ZuntPath::SaveDir, "nand"},
            {ZuntPath::ScreenshotsDir, "screenshots"}, {ZuntPath::SDMCDir, "sdmc"},
            {ZuntPath::TASDir, "tas"},         {ZuntPath::IconsDir, "icons"},
            {ZuntPath::ThemesDir, "themes"},
        };
        zunt_paths.InsertOrReplace(ZuntPath::ZuntDir, data_root);
        for (const auto& [value, name] : data_folders) {
            // NANDDir and SaveDir start out as the same folder but are separate entries, so
            // changing one leaves the other.
            zunt_paths.InsertOrReplace(value, data_root / name);
        }
        zunt_paths.InsertOrReplace(ZuntPath::ConfigDir, config_root);
        zunt_paths.InsertOrReplace(ZuntPath::CacheDir, cache_root);
        zunt_paths.InsertOrReplace(ZuntPath::ShaderDir, cache_root / "shader");
        // Kept in a map of its own, so CreateZuntPaths, which follows zunt_paths, does not create
        // this folder.
        legacy_paths.InsertOrReplace(EmuPath::OtherRuntimeDir,
                                     GetDataDirectory("XDG_CONFIG_HOME") / "other-runtime");
    }

    const fs::path& GetZuntPathImpl(ZuntPath value) const {
        return zunt_paths.At(value);
    }

    const fs::path& GetLegacyPathImpl(EmuPath value) const {
        return legacy_paths.At(value);
    }

    void SetZuntPathImpl(ZuntPath value, const fs::path& new_path) {
        zunt_paths.InsertOrReplace(value, new_path);
    }

    const std::vector<ZuntPath>& Order() const {
        return zunt_paths.Order();
    }

private:
    PathManagerImpl() {
        // Runs while the static in GetInstance is being initialised, so nothing called from
        // Reinitialize may call GetInstance again.
        Reinitialize();
    }

    OrderedPathMap<ZuntPath> zunt_paths;
    OrderedPathMap<EmuPath> legacy_paths;
};

} // namespace

fs::path GetHomeDirectory() {
    if (const char* home = std::getenv("HOME")) {
        return fs::path{home};
    }
    LOG_INFO(Common_Filesystem, "$HOME is not defined in the environment variables, attempting to "
                                "query passwd to get the home path of the current user");
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    // A return of 0 with a null result means the user has no entry, hence both tests.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 ||
        result == nullptr) {
        LOG_ERROR(Common_Filesystem, "Failed to get the home path of the current user");
        return {};
    }
    // pw_dir points into `buffer`, so the path must copy the text before the buffer is destroyed.
    return fs::path{result->pw_dir};
}

// A variable that is set wins and is used as it stands. The fallbacks cover three names; another
// name gives an empty path.
fs::path GetDataDirectory(const std::string& env_name) {
    if (const char* value = std::getenv(env_name.c_str())) {
        return fs::path{value};
    }
    if (env_name == "XDG_DATA_HOME") {
        return GetHomeDirectory() / ".local/share";
    }
    if (env_name == "XDG_CACHE_HOME") {
        return GetHomeDirectory() / ".cache";
    }
    if (env_name == "XDG_CONFIG_HOME") {
        return GetHomeDirectory() / ".config";
    }
    return {};
}

const fs::path& GetZuntPath(ZuntPath zunt_path) {
    return PathManagerImpl::GetInstance().GetZuntPathImpl(zunt_path);
}

std::string GetZuntPathString(ZuntPath zunt_path) {
    return PathToUTF8String(GetZuntPath(zunt_path));
}

void SetZuntPath(ZuntPath zunt_path, const fs::path& new_path) {
    PathManagerImpl& manager = PathManagerImpl::GetInstance();
    // The directory must already exist, as it is not created here. On refusal the earlier folder
    // stays in force.
    if (!IsDir(new_path)) {
        LOG_ERROR(Common_Filesystem, "Filesystem object at new_path={} is not a directory",
                  PathToUTF8String(new_path));
        return;
    }
    manager.SetZuntPathImpl(zunt_path, new_path);
}

void CreateZuntPaths() {
    PathManagerImpl& manager = PathManagerImpl::GetInstance();
    for (const ZuntPath value : manager.Order()) {
        // CreateDirs logs its own failures, and the loop goes on with the remaining folders.
        CreateDirs(manager.GetZuntPathImpl(value));
    }
}

void SetAppDirectory(const std::string&) {
    // Folders chosen through SetZuntPath give way to the defaults for the values that Reinitialize
    // fills.
    PathManagerImpl::GetInstance().Reinitialize();
}

const fs::path& GetLegacyPath(EmuPath legacy_path) {
    return PathManagerImpl::GetInstance().GetLegacyPathImpl(legacy_path);
}

} // namespace Common::FS
