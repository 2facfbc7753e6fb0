#include "entry.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
