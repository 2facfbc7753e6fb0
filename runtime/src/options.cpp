// The player options' values: environment over settings file over default,
// the settings file itself and the per-user folder.
#include "options.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "env.h"
#include "rt.h"

namespace rt::options {
namespace {

// The lines start with #, so StoreLine skips them when the file is read back.
constexpr const char* kHeader =
    "# Quellbarrow Dudori settings, written by the start screen. One option per line, NAME=value;\n"
    "# a missing line means the default. An environment variable of the same name wins over this file.\n";

// The mutex guards all the other members. stored holds values as read or saved, without checking
// them against the option's choices; reported holds the names whose bad value has been logged, so
// that each is logged once.
struct Settings {
    std::mutex mutex;
    bool loaded = false;
    std::map<std::string, std::string> stored;
    std::set<std::string> reported;
    // Every text Get has handed out; a set's nodes never move, so the
    // pointers stay valid after the stored value or the variable changes.
    std::set<std::string> kept;
};

Settings& Store() {
    static Settings settings;
    return settings;
}

// A list containing < describes a free value, and any text passes. Otherwise the bars on both
// sides make whole choices match: with on|off, "on" is found as |on| in |on|off|, while "o" is
// not.
bool Allowed(const std::string& values, const std::string& value) {
    if (values.find('<') != std::string::npos) {
        return true;
    }
    return ("|" + values + "|").find("|" + value + "|") != std::string::npos;
}

// The carriage return counts as a blank so that files with Windows line ends work. For two blanks,
// "on" and a blank, first is 2 and the last is 3, which gives a length of 2.
std::string Trim(const std::string& text) {
    const char* blanks = " \t\r";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Makes a misspelt name in the program fatal. Names from the settings file go through IsOptionName
// instead, which merely answers false.
const Option& Find(const char* name) {
    for (const Option& option : All()) {
        if (option.name == name) {
            return option;
        }
    }
    Fatal("options: %s is not a player option (options All)", name);
}

// A run under test (no window, or scripted input) leaves the player's own
// settings file alone unless RT_SETTINGS names one.
bool TestRun() { return env::Headless() || !env::Text("RT_INPUT").empty(); }

bool SkipsFile() { return TestRun() && !env::Get("RT_SETTINGS").has_value(); }

bool IsOptionName(const std::string& key) {
    for (const Option& option : All()) {
        if (option.name == key) {
            return true;
        }
    }
    return false;
}

// The first equals sign splits the line, so a value may contain more: NAME = a=b stores a=b.
// Comments, unknown names and empty values are dropped, and of duplicate lines the last wins.
void StoreLine(Settings& store, const std::string& raw) {
    const std::string line = Trim(raw);
    const size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos) {
        return;
    }
    const std::string key = Trim(line.substr(0, equals));
    const std::string value = Trim(line.substr(equals + 1));
    if (!value.empty() && IsOptionName(key)) {
        store.stored[key] = value;
    }
}

// Reads the settings file once; called with the store's mutex held.
void Load(Settings& store) {
    if (store.loaded) {
        return;
    }
    // Set before the checks below, so a skipped or absent file is not tried again; the store then
    // simply starts empty.
    store.loaded = true;
    if (SkipsFile()) {
        return;
    }
    std::ifstream file(SettingsPath());
    std::string line;
    while (std::getline(file, line)) {
        StoreLine(store, line);
    }
}

// Called with the mutex held. Equal texts share one node, so repeated calls with the same value
// return the same pointer and the set grows only with new texts.
const char* Keep(Settings& store, const std::string& text) { return store.kept.insert(text).first->c_str(); }

std::string Join(const std::string& folder, const char* name) { return (std::filesystem::path(folder) / name).string(); }

} // namespace

// An empty variable counts as unset. Without XDG_CONFIG_HOME and HOME the result is relative to
// the working directory.
std::string UserDir() {
    const std::string xdg = env::Text("XDG_CONFIG_HOME");
    if (!xdg.empty()) {
        return Join(xdg, "quellbarrow-dudori");
    }
    const std::string home = env::Text("HOME");
    if (!home.empty()) {
        return Join(Join(home, ".config"), "quellbarrow-dudori");
    }
    return "quellbarrow-dudori";
}

std::string OutputPath(const char* name) {
    std::string folder = env::Text("RT_OUTPUT_DIR");
    if (folder.empty()) {
        folder = UserDir();
    }
    // A failure to create the folder is not reported here; the path is returned either way.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return Join(folder, name);
}

std::string SettingsPath() {
    const std::string path = env::Text("RT_SETTINGS");
    return path.empty() ? Join(UserDir(), "settings.ini") : path;
}

// Null means that the default applies. A bad value in the environment is fatal, while a bad one in
// the file is logged once and ignored. The lock is taken here, so callers must not hold the
// store's mutex.
const char* Get(const char* name) {
    const Option& option = Find(name);
    const std::string from_env = env::Text(name);
    Settings& store = Store();
    if (!from_env.empty()) {
        if (!Allowed(option.values, from_env)) {
            Fatal("%s=%s: expected %s", name, from_env.c_str(), option.values.c_str());
        }
        std::lock_guard guard(store.mutex);
        return Keep(store, from_env);
    }
    std::lock_guard guard(store.mutex);
    Load(store);
    const auto found = store.stored.find(name);
    if (found == store.stored.end()) {
        return nullptr;
    }
    if (Allowed(option.values, found->second)) {
        return Keep(store, found->second);
    }
    if (store.reported.insert(name).second) {
        Log("options: %s=%s in %s is not one of %s: the default instead", name, found->second.c_str(),
            SettingsPath().c_str(), option.values.c_str());
    }
    return nullptr;
}

const char* Source(const char* name) {
    Find(name);
    if (!env::Text(name).empty()) {
        return "environment";
    }
    // A stored value that Get refuses counts as "default", since that is what takes effect.
    return Get(name) != nullptr ? "settings" : "default";
}

// Gives the stored text as it is, even when the environment overrides it or Get would refuse it;
// empty means nothing is stored.
std::string Saved(const char* name) {
    Find(name);
    Settings& store = Store();
    std::lock_guard guard(store.mutex);
    Load(store);
    const auto found = store.stored.find(name);
    return found == store.stored.end() ? "" : found->second;
}

void Save(const char* name, const std::string& value) {
    Find(name);
    Settings& store = Store();
    std::lock_guard guard(store.mutex);
    // Loading first matters: a later Load would otherwise put the file's value over the one saved
    // here. The change stays in memory until Write.
    Load(store);
    if (value.empty()) {
        store.stored.erase(name);
    } else {
        store.stored[name] = value;
    }
}

bool Write() {
    Settings& store = Store();
    std::lock_guard guard(store.mutex);
    // The file is rewritten as a whole, so the stored values must be loaded first or the options
    // not changed in this run would be lost.
    Load(store);
    const std::string path = SettingsPath();
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    bool written = false;
    if (std::FILE* file = std::fopen(path.c_str(), "w")) {
        written = std::fputs(kHeader, file) >= 0;
        for (const Option& option : All()) {
            const auto found = store.stored.find(option.name);
            if (found != store.stored.end()) {
                written = written && std::fprintf(file, "%s=%s\n", option.name.c_str(), found->second.c_str()) > 0;
            }
        }
        // fclose comes first in the expression so that the file is closed even after a failed
        // write. Buffered text may reach the disk only now, so its result counts too.
        written = std::fclose(file) == 0 && written;
    }
    if (!written) {
        Log("options: could not write %s", path.c_str());
        return false;
    }
    Log("options: saved %s", path.c_str());
    return true;
}

bool Debug() {
    const char* value = Get("RT_DEBUG");
    return value != nullptr && std::string(value) == "on";
}

void LogAll(const char* reason) {
    std::string list;
    for (const Option& option : All()) {
        // Get takes the mutex for each option, so it is not held here. An entry reads NAME=(value)
        // for a default, NAME=value [settings] from the file and plain NAME=value from the
        // environment.
        const char* value = Get(option.name.c_str());
        list += list.empty() ? "" : ", ";
        list += option.name + "=";
        if (value == nullptr) {
            list += "(" + option.default_value + ")";
        } else {
            list += value;
            list += env::Text(option.name.c_str()).empty() ? " [settings]" : "";
        }
    }
    Log("options%s%s%s: %s (settings file %s%s)", reason ? " (" : "", reason ? reason : "", reason ? ")" : "",
        list.c_str(), SettingsPath().c_str(), SkipsFile() ? ": not read, a test run" : "");
}

} // namespace rt::options
