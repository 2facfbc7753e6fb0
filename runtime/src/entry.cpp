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
#include <thread>

#include "build/build.h"
#include "env.h"
#include "options.h"
#include "rt.h"
#include "seed/seed.h"

namespace rt {
namespace {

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
    const unsigned cores = std::thread::hardware_concurrency();
    return cores >= 4 ? static_cast<int>(cores / 2) : 1;
}

} // namespace

bool TakePathOption(int argc, char** argv, int& index, const char* option, const char* variable) {
    const char* argument = argv[index];
    const size_t length = std::strlen(option);
    if (std::strncmp(argument, option, length) != 0) {
        return false;
    }
    if (argument[length] == '=') {
        env::Set(variable, argument + length + 1);
        return true;
    }
    if (argument[length] != '\0') {
        return false;
    }
    if (index + 1 >= argc) {
        Fatal("%s needs a path", option);
    }
    env::Set(variable, argv[++index]);
    return true;
}

CommandLine ReadCommandLine(int argc, char** argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--build") {
            line.build = true;
        } else if (argument == "--prepare") {
            line.prepare = line.build = true;
        } else if (TakePathOption(argc, argv, i, "--game", "RT_GAME_DIR")) {
        } else if (argument == "--seed") {
            line.seed = true;
        } else if (argument == "--after-seed") {
            line.after_seed = true;
        } else if (argument != "--play") {
            line.positional.push_back(argument);
        }
    }
    return line;
}

std::string ProgramName(int argc, char** argv) {
    const std::string invoked = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    const std::string name = invoked.substr(invoked.find_last_of('/') + 1);
    return name.empty() ? "ovit" : name;
}

std::string UsageText(const std::string& program) {
    const std::string p = "       " + program;
    return "usage: " + program + " [--play] [--game=DIR | --game DIR]\n" +
           p + " [--play] IMAGE [SYMBOLS]\n" +
           p + " --build | --prepare [--game=DIR | --game DIR]\n" +
           p + " --seed\n" +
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

std::string UnknownOption(int argc, char** argv) {
    static constexpr const char* kOptions[] = {"--build", "--prepare",         "--seed", "--after-seed",
                                               "--play",  "--extract-shaders", "--help"};
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--game") == 0) {
            ++i; // its path, whatever it looks like
            continue;
        }
        if (std::strncmp(argument, "--", 2) != 0 || std::strncmp(argument, "--game=", 7) == 0 ||
            std::any_of(std::begin(kOptions), std::end(kOptions),
                        [argument](const char* option) { return std::strcmp(argument, option) == 0; })) {
            continue;
        }
        return argument;
    }
    return {};
}

bool WantsHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return true;
        }
    }
    return false;
}

int AnswerCommandLine(int argc, char** argv) {
    const std::string program = ProgramName(argc, argv);
    const std::string unknown = UnknownOption(argc, argv);
    if (!unknown.empty()) {
        std::fprintf(stderr, "unknown argument %s\n%s", unknown.c_str(), UsageText(program).c_str());
        return kExitBadCommandLine;
    }
    if (WantsHelp(argc, argv)) {
        std::fputs(UsageText(program).c_str(), stdout);
        return 0;
    }
    return -1;
}

bool SeedRun(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seed") == 0 || std::strcmp(argv[i], "--after-seed") == 0) {
            return true;
        }
    }
    return false;
}

bool IsExtraction(int argc, char** argv) { return argc == 4 && std::strcmp(argv[1], "--extract-shaders") == 0; }

std::function<void(double)> ExtractionProgress() {
    struct State {
        std::mutex mutex;
        int previous = -1;
    };
    auto state = std::make_shared<State>();
    return [state](double fraction) {
        std::lock_guard guard(state->mutex);
        const int percent = static_cast<int>(100 * fraction);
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
    if (romfs && Exists(paths.romfs)) {
        env::Set("RT_ROMFS", paths.romfs);
    }
    if (npdm && Exists(paths.npdm)) {
        env::Set("RT_NPDM", paths.npdm);
    }
    if (env::Text("RT_PIPELINE_CACHE").empty()) {
        env::Set("RT_PIPELINE_CACHE", InUserDir("cache"));
    }
    if (env::Text("RT_SAVE_DIR").empty()) {
        env::Set("RT_SAVE_DIR", InUserDir("save"));
    }
}

bool GameFilesPresent() { return Exists(env::Text("RT_NPDM")); }

} // namespace rt
