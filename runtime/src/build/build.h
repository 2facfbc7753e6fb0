// The game build pipeline as the rest of the runtime sees it: where the game
// files and the build lie, whether the build is usable, the build thread with
// its status, and the console build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rt::build {

// The folders and files of the current build, as path texts.
struct Paths {
    std::string game;     // RT_GAME_DIR; empty when unset
    std::string build;    // RT_BUILD_DIR, or DefaultDir()
    std::string gen;      // build/gen: the lifter's output
    std::string obj;      // build/obj
    std::string module;   // build/libzrgame.so
    std::string idFile;   // build/zrgame.id
    std::string buildLog; // build/build.log
    std::string image;    // build/gen/image.bin
    std::string symbols;  // build/gen/symbols.txt
    std::string romfs;    // game/romfs; empty without a game folder
    std::string npdm;     // game/exefs/main.npdm; empty without a game folder
};

// $XDG_DATA_HOME/quellbarrow-dudori/build, else
// $HOME/.local/share/quellbarrow-dudori/build (HOME "." when unset).
std::string DefaultDir();
// The folders for the current option values; touches no file.
Paths Where();
// True when the pipeline-cache folder holds a "*.nvn.seed" marker.
bool SeedMarked();

// The build id the current game files, mods, tools and runtime call for;
// empty (with *reason filled when given) when no plan can be made.
std::string WantedId(std::string* reason = nullptr);
// True when the build folder holds a complete build with the wanted id;
// false with *reason filled (when given) otherwise.
bool Ready(std::string* reason);
// Removes the build's id file, so that the next build makes the module
// anew (the module did not load).
void ForgetBuild();
// The mods compiled into the current build, from its id file.
std::vector<std::string> BuiltMods();

// The stage of the build, as observers see it.
enum class Stage : int32_t {
    Idle = 0,
    Lift = 2,
    Compile = 3,
    Link = 4,
    Shaders = 5,
    Seed = 6,
    SeedNext = 7,
    Done = 8,
    Failed = 9,
    Cancelled = 10,
};

// What one build runs.
enum class Steps : int32_t {
    All = 0,         // lift, compile, link, then the shader cache
    UpToLink = 1,    // lift, compile, link; the shader cache in a run of its own
    ShadersOnly = 2, // the shader cache alone, on the module built earlier
};

struct Status {
    Stage stage = Stage::Idle;
    int32_t done = 0;  // units of the stage finished (sources, shader stages)
    int32_t total = 0; // units of the stage in all
    int32_t jobs = 0;
    double elapsed = 0;    // seconds since the build began
    double remaining = -1; // estimated seconds left; -1 unknown; 0 ended
    std::string text;      // what the build does, for display
    std::string error;     // the failure text of a failed build
};

// "idle", "lift", ... ; "?" for a value without a name.
const char* StageName(Stage stage);

// The functions the runtime may override (symbol names, or "0x" and an
// image offset): the lifter reaches them only through the runtime's
// dispatch, so that an override also catches their direct calls. Set once
// at start-up, before any build; part of the build's identity.
void DispatchThroughRuntime(std::vector<std::string> functions);

// Starts a build on a thread of its own; false when one already runs.
bool Start(Steps steps);
// A copy of the live status.
Status Get();
bool Running();
// Asks a running build to end; returns at once.
void Cancel();
// Cancels a running build and waits until its thread and tools have ended.
void Stop();

// The console build of --build (prepare false) and --prepare (true);
// returns the process exit code: 0 built, 1 failed, 130 cancelled.
int Command(bool prepare);
// Prints the running build's status lines on standard output until it has
// ended (a line when the stage changes, else every 5 s; with prepare a
// progress line after each) and returns its final status.
Status FollowOnConsole(bool prepare);

// Gives the shader-cache step its extraction (the game's containers) and its
// seed run (this program again); the program does this at start-up. Until
// then the step has nothing to run and notes so.
void EnableShaderStep();

} // namespace rt::build
