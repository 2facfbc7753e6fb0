// The pieces of the program entry: the command line, the game's environment
// and the shader-extraction mode.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rt {

struct CommandLine {
    bool build = false;
    bool prepare = false;
    bool seed = false;
    bool after_seed = false;
    std::vector<std::string> positional; // image file, symbols file, ignored rest
};

// One path option at argv[index]: "<option>=<path>" or "<option> <path>"
// (index then advances past the path). A match sets the variable to the path
// and returns true; a match without a path is fatal.
bool TakePathOption(int argc, char** argv, int& index, const char* option, const char* variable);

// Reads the command line (after the program name); --game sets RT_GAME_DIR.
CommandLine ReadCommandLine(int argc, char** argv);

// Exit code of a command line that is not acceptable.
inline constexpr int kExitBadCommandLine = 2;

// The name the usage lines give the program: argv[0] without its folder
// ("ovit" without argv[0]).
std::string ProgramName(int argc, char** argv);

// The usage: every mode with its options, and the exit codes.
std::string UsageText(const std::string& program);

// The first argument that begins with "--" and is no option of the command
// line, or empty; the path after a separate "--game" is never one.
std::string UnknownOption(int argc, char** argv);

// True when an argument is "--help" or "-h".
bool WantsHelp(int argc, char** argv);

// The command line's own answers before any mode (the extraction mode's
// folders are not looked at): an unknown option prints the reason and the
// usage on standard error and gives kExitBadCommandLine; --help or -h
// prints the usage on standard output and gives 0. Otherwise -1: the run
// goes on.
int AnswerCommandLine(int argc, char** argv);

// True when any argument is "--seed" or "--after-seed": such a run keeps
// appending to the log of the run that started it.
bool SeedRun(int argc, char** argv);

// The extraction mode: exactly three arguments, the first "--extract-shaders".
bool IsExtraction(int argc, char** argv);

// Extracts the shader stages of a containers folder into an output folder,
// printing progress; returns the process exit code (0 or 1).
int ExtractShaders(const std::string& containers, const std::string& output);

// Prints "<p>%" on standard output each time the done fraction enters a new
// tenth; a fresh printer per extraction.
std::function<void(double)> ExtractionProgress();

// Points RT_ROMFS and RT_NPDM (when wanted and present) at the build's game
// files and gives RT_PIPELINE_CACHE and RT_SAVE_DIR their default folders.
void GameEnv(bool romfs, bool npdm);

// True when RT_NPDM names an existing file: the game's files are present.
bool GameFilesPresent();

} // namespace rt
