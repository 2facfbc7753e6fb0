/*
 * Turns the program's arguments into a CommandLine, prepares environment variables for a run, and
 * carries a shader extraction through to its exit code. Parsing has two passes: each argument is
 * first read on its own into the line and a list of seen options, then that list and the operands
 * are checked against the mode they name. AnswerCommandLine adds the printed answers and returns
 * -1 when the run should go on. GameEnv must come before GameFilesPresent for the build's own
 * files to count, because the two meet only in RT_NPDM.
 */
#include "entry.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>

#include "build/build.h"
#include "env.h"
#include "options.h"
#include "platform/posix.h"
#include "rt.h"
#include "seed/seed.h"

namespace rt {
namespace {

// The error_code overload keeps a path that cannot be examined from throwing; it then counts as
// missing. An empty path gives false without touching the disk, so an unset variable reads as no
// file.
bool Exists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error);
}

std::string InUserDir(const char* name) { return (std::filesystem::path(options::UserDir()) / name).string(); }

int ExtractionThreads() {
    const auto value = env::Get("RT_SEED_THREADS");
    if (value.has_value()) {
        // A count that is not a positive number still leaves one worker.
        return std::max(1, std::atoi(value->c_str()));
    }
    const int cores = platform::UsableCores();
    // From four usable cores up, half of them: 8 gives 4 workers and 5 gives 2. With fewer, a
    // single worker runs.
    return cores >= 4 ? cores / 2 : 1;
}

} // namespace

namespace {

// The modes an option picks; at most one per command line.
const char* const kModeOptions[] = {"--extract-shaders", "--build", "--prepare", "--seed"};

// Options of play alone.
const char* const kPlayOptions[] = {"--play", "--after-seed"};

bool Is(const char* argument, const char* option) { return std::strcmp(argument, option) == 0; }

// One argument; false with the reason when it is not acceptable. An option
// with operands takes them from the arguments after it, whatever they look
// like.
bool ReadArgument(int argc, char** argv, int& index, CommandLine* line, std::vector<std::string>* seen,
                  std::string* reason) {
    const char* argument = argv[index];
    if (Is(argument, "--build") || Is(argument, "--prepare") || Is(argument, "--seed") ||
        Is(argument, "--play") || Is(argument, "--after-seed")) {
        line->build = line->build || Is(argument, "--build") || Is(argument, "--prepare");
        // --prepare sets build as well, so a test of build alone covers both options.
        line->prepare = line->prepare || Is(argument, "--prepare");
        line->seed = line->seed || Is(argument, "--seed");
        line->play = line->play || Is(argument, "--play");
        line->after_seed = line->after_seed || Is(argument, "--after-seed");
    } else if (Is(argument, "--help") || Is(argument, "-h")) {
        line->help = true;
    } else if (Is(argument, "--game") || std::strncmp(argument, "--game=", 7) == 0) {
        const bool joined = argument[6] == '=';
        if (!joined && index + 1 >= argc) {
            *reason = "--game needs a path";
            return false;
        }
        // Joined, the path starts after the seven characters of "--game=". Apart, the increment
        // consumes the next argument so that the caller's loop does not read it again; "--game
        // --play" thus takes "--play" as the path.
        line->game = joined ? argument + 7 : argv[++index];
        if (line->game->empty()) {
            *reason = "--game needs a path";
            return false;
        }
        // Only the bare name goes into seen, because CheckTogether compares whole strings and
        // "--game=DIR" would not match there.
        argument = "--game";
    } else if (Is(argument, "--extract-shaders")) {
        if (index + 2 >= argc) {
            *reason = "--extract-shaders needs a containers folder and an output folder";
            return false;
        }
        line->extract = true;
        // Placed in front so that the folders are operands 0 and 1 wherever the option stands: "x
        // --extract-shaders a b" gives a, b, x, and CheckTogether then reports x as the extra one.
        line->positional.insert(line->positional.begin(), {argv[index + 1], argv[index + 2]});
        index += 2;
    } else if (argument[0] == '-') {
        *reason = std::string("unknown argument ") + argument;
        return false;
    } else {
        line->positional.push_back(argument);
        return true;
    }
    seen->push_back(argument);
    return true;
}

// The array reference fixes the size at two, so a third entry in kPlayOptions does not compile
// until this parameter changes too.
bool Among(const std::string& option, const char* const (&options)[2]) {
    return std::any_of(std::begin(options), std::end(options), [&](const char* o) { return option == o; });
}

bool IsMode(const std::string& option) {
    return std::any_of(std::begin(kModeOptions), std::end(kModeOptions), [&](const char* o) { return option == o; });
}

// The mode's option, or empty for play.
std::string ModeOf(const std::vector<std::string>& seen) {
    const auto mode = std::find_if(seen.begin(), seen.end(), IsMode);
    return mode != seen.end() ? *mode : "";
}

// Options that cannot go together, and operands the mode does not take.
bool CheckTogether(const CommandLine& line, const std::vector<std::string>& seen, std::string* reason) {
    const std::string mode = ModeOf(seen);
    for (const std::string& option : seen) {
        // A mode given twice passes, as it equals the first; a different one is refused, so
        // "--seed --build" names both. Play options clash with every mode, --game with extraction
        // alone.
        const bool excluded = (IsMode(option) && option != mode) ||
                              (!mode.empty() && Among(option, kPlayOptions)) ||
                              (mode == "--extract-shaders" && option == "--game");
        if (excluded) {
            *reason = mode + " and " + option + " cannot go together";
            return false;
        }
    }
    // Play may take an image and a symbols file, extraction has its two folders, and the other
    // modes take none. The value is also the index of the first operand too many.
    const size_t operands = mode.empty() || mode == "--extract-shaders" ? 2 : 0;
    if (line.positional.size() > operands) {
        const std::string& extra = line.positional[operands];
        *reason = "unexpected operand " + extra + ": " +
                  (mode == "--extract-shaders" ? "--extract-shaders takes a containers folder and an output folder"
                   : mode.empty()              ? "play takes an image file and a symbols file at most"
                                               : mode + " takes no image file");
        return false;
    }
    return true;
}

} // namespace

bool ParseCommandLine(int argc, char** argv, CommandLine* line, std::string* reason) {
    *line = CommandLine{};
    std::vector<std::string> seen;
    for (int i = 1; i < argc; ++i) {
        // The index goes in by reference so that ReadArgument can step over operands it used. On
        // failure the line keeps what was read so far.
        if (!ReadArgument(argc, argv, i, line, &seen, reason)) {
            return false;
        }
    }
    return CheckTogether(*line, seen, reason);
}

std::string ProgramName(int argc, char** argv) {
    const std::string invoked = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    // Without a slash find_last_of gives npos, and adding 1 wraps to 0, which keeps the whole
    // text. "bin/" leaves an empty name and takes the fallback.
    const std::string name = invoked.substr(invoked.find_last_of('/') + 1);
    return name.empty() ? "ovit" : name;
}

std::string UsageText(const std::string& program) {
    const std::string p = "       " + program;
    return "usage: " + program + " [--play] [--game=DIR | --game DIR]\n" +
           p + " [--play] IMAGE [SYMBOLS]\n" +
           p + " --build | --prepare [--game=DIR | --game DIR]\n" +
           p + " --seed [--game=DIR | --game DIR]\n" +
           p + " --extract-shaders CONTAINERS OUT\n" +
           p + " -h | --help\n"
           "\n"
           "modes:\n"
           "  (no image file)          play the game of the build folder\n"
           "  IMAGE [SYMBOLS]          play lifted image files directly\n"
           "  --build | --prepare      build the game on the console\n"
           "  --seed                   the shader-cache run\n"
           "  --extract-shaders CONTAINERS OUT\n"
           "                           extract shader stages (exactly these three arguments)\n"
           "\n"
           "options:\n"
           "  --play                   play without the start screen\n"
           "  --game=DIR | --game DIR  the game files (sets RT_GAME_DIR)\n"
           "  --after-seed             the start screen after a shader-cache run\n"
           "  -h, --help               print this help and exit\n"
           "\n"
           "exit code: 0 the window was closed, an extraction or the write-tracking self\n"
           "test passed; 1 an extraction or the self test failed, or the program could\n"
           "not start itself again; 2 bad command line; 70 a fatal stop; 71 a crash\n"
           "report; otherwise the guest's own exit code, or the code of --build,\n"
           "--prepare and --seed\n";
}

int AnswerCommandLine(int argc, char** argv, CommandLine* line) {
    const std::string program = ProgramName(argc, argv);
    std::string reason;
    if (!ParseCommandLine(argc, argv, line, &reason)) {
        std::fprintf(stderr, "%s\n%s", reason.c_str(), UsageText(program).c_str());
        return kExitBadCommandLine;
    }
    // Looked at only after the whole line was accepted: --help beside an unknown option still ends
    // with kExitBadCommandLine.
    if (line->help) {
        std::fputs(UsageText(program).c_str(), stdout);
        return 0;
    }
    return -1;
}

std::function<void(double)> ExtractionProgress() {
    struct State {
        std::mutex mutex;
        int previous = -1;
    };
    // Shared because std::function can be copied, and the copies must use the same mutex and
    // previous value.
    auto state = std::make_shared<State>();
    return [state](double fraction) {
        std::lock_guard guard(state->mutex);
        const int percent = static_cast<int>(100 * fraction);
        // Compares tenths: a step from 19 to 20 prints 20%, one from 20 to 29 prints nothing.
        if (percent / 10 != state->previous / 10) {
            std::printf("%d%%\n", percent);
            std::fflush(stdout);
        }
        state->previous = percent;
    };
}

int ExtractShaders(const std::string& containers, const std::string& output) {
    const auto start = std::chrono::steady_clock::now();
    const std::atomic<bool> cancel{false};
    seed::ExtractStats stats;
    std::string error;
    if (!seed::ExtractStages(containers, output, ExtractionThreads(), ExtractionProgress(), cancel, &stats, &error)) {
        std::fprintf(stderr, "--extract-shaders: %s\n", error.c_str());
        return 1;
    }
    // The folders that could not be searched; the others were.
    for (size_t at = 0; at < error.size();) {
        // min turns npos into the text's length for a last piece without a line feed. For "a\nb"
        // the ends are 1 and 3, and the next start, 4, stops the loop.
        const size_t end = std::min(error.find('\n', at), error.size());
        std::fprintf(stderr, "--extract-shaders: %s\n", error.substr(at, end - at).c_str());
        at = end + 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu containers, %zu chunks (%zu differ from their TOC hash): %zu entries, %zu stages written (%zu "
                "not split) in %.0f s\n",
                stats.containers, stats.chunks, stats.chunks_hash_differs, stats.entries, stats.stages_written,
                stats.blobs_not_split, seconds);
    return 0;
}

void GameEnv(bool romfs, bool npdm) {
    const build::Paths paths = build::Where();
    // A file found in the build replaces whatever the variable held; a missing one leaves the old
    // value in place.
    if (romfs && Exists(paths.romfs)) {
        env::Set("RT_ROMFS", paths.romfs);
    }
    if (npdm && Exists(paths.npdm)) {
        env::Set("RT_NPDM", paths.npdm);
    }
    // Here a value already set wins, unlike the game files above. Set but empty counts as unset.
    if (env::Text("RT_PIPELINE_CACHE").empty()) {
        env::Set("RT_PIPELINE_CACHE", InUserDir("cache"));
    }
    if (env::Text("RT_SAVE_DIR").empty()) {
        env::Set("RT_SAVE_DIR", InUserDir("save"));
    }
}

bool GameFilesPresent() { return Exists(env::Text("RT_NPDM")); }

} // namespace rt
