// The pieces of the program entry: the command line, the game's environment
// and the shader-extraction mode.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rt {

struct CommandLine {
    bool build = false;
    bool prepare = false;
    bool seed = false;
    bool after_seed = false;
    bool play = false;
    bool extract = false;
    bool help = false;
    std::optional<std::string> game;     // the path of --game
    std::vector<std::string> positional; // play: image file, symbols file; extraction: the two folders
};

// Reads the command line (after the program name). A line that is not
// acceptable (an unknown option, a missing or extra operand, options that
// cannot go together) gives false with the reason.
bool ParseCommandLine(int argc, char** argv, CommandLine* line, std::string* reason);

// Exit code of a command line that is not acceptable.
inline constexpr int kExitBadCommandLine = 2;

// The name the usage lines give the program: argv[0] without its folder
// ("ovit" without argv[0]).
std::string ProgramName(int argc, char** argv);

// The usage: every mode with its options, and the exit codes.
std::string UsageText(const std::string& program);

// The command line's own answers before any mode: a line that is not
// acceptable prints the reason and the usage on standard error and gives
// kExitBadCommandLine; --help or -h prints the usage on standard output and
// gives 0. Otherwise -1, with the line read: the run goes on.
int AnswerCommandLine(int argc, char** argv, CommandLine* line);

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
