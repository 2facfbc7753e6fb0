// The player options: a fixed table of RT_ variables that are also keys of
// the settings file. An option's value comes from the environment when the
// variable is set and not empty, else from the settings file, else it is the
// built-in default (the caller applies it when Get gives null).
#pragma once

#include <string>
#include <vector>

namespace rt::options {

struct Option {
    std::string name;          // the environment variable and settings-file key
    std::string label;         // the title on the start screen
    std::string values;        // accepted values, "|"-separated; "<" in it means free text
    std::string labels;        // display labels of the values, in their order; empty for free text
    std::string default_value; // empty: the option is not set by default
};

// The table, in the order used by Write and LogAll.
const std::vector<Option>& All();

// The per-user folder: $XDG_CONFIG_HOME/quellbarrow-dudori, else
// $HOME/.config/quellbarrow-dudori, else the relative "quellbarrow-dudori".
std::string UserDir();

// Where the runtime writes its diagnostic files (gaps.txt, fps.csv,
// waits.csv, captures): RT_OUTPUT_DIR when set and not empty, else the user
// folder, never the folder ovit was started from. The folder is created
// (errors ignored: opening the file then fails and nothing is written).
std::string OutputPath(const char* name);

// RT_SETTINGS when set and not empty, else UserDir()/settings.ini.
std::string SettingsPath();

// The effective value, or null when neither the environment nor the file
// gives an accepted one. The text stays valid for the rest of the run.
// An unknown name or an environment value that is not accepted is fatal.
const char* Get(const char* name);

// "environment", "settings" or "default": where Get's value comes from.
const char* Source(const char* name);

// The value stored for the option (from the file or Save), accepted or not;
// "" when none.
std::string Saved(const char* name);

// Stores a value in memory (not tested, not written); "" removes it.
void Save(const char* name, const std::string& value);

// Writes the stored values to SettingsPath(); true when written.
bool Write();

// True when Get("RT_DEBUG") is exactly "on".
bool Debug();

// Logs every option's effective value in one line; reason may be null.
void LogAll(const char* reason);

} // namespace rt::options
