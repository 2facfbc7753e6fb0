// The shader-cache step: extracts the game's shader stages into the build's
// seed folder, then runs this program once more in seed-only mode to build
// the pipeline cache from them, watching its log for progress.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "build/pipeline.h"
#include "platform/posix.h"

namespace rt::build {
namespace {

// "nvn seed: <done> of <total> stages" of the last progress line, or zeros.
std::pair<unsigned long, unsigned long> SeedProgress(const std::string& log) {
    const size_t at = log.rfind("nvn seed: ");
    unsigned long done = 0, total = 0;
    if (at != std::string::npos) {
        std::sscanf(log.c_str() + at, "nvn seed: %lu of %lu stages", &done, &total);
    }
    return {done, total};
}

std::string SeedSummary(const std::string& log) {
    const size_t at = log.rfind("nvn seed: done");
    if (at == std::string::npos) {
        return "?";
    }
    return log.substr(at, log.find('\n', at) - at);
}

// True when the folder holds, at any depth, a container the extraction
// reads (symbolic links to folders are not followed, as there), and when a
// folder in it cannot be read: the extraction then says which.
bool HoldsContainers(const fs::path& folder) {
    std::error_code error;
    fs::recursive_directory_iterator it(folder, error);
    if (error) {
        return Exists(folder);
    }
    for (const fs::recursive_directory_iterator end; it != end;) {
        const fs::path extension = it->path().extension();
        if (extension == ".utoc" || extension == ".pak") {
            return true;
        }
        it.increment(error);
        if (error) {
            return true;
        }
    }
    return false;
}

} // namespace

ShaderSeam& Seam() {
    static ShaderSeam seam;
    return seam;
}

void EnableShaderStep() {
    ShaderSeam& seam = Seam();
    seam.extract = seed::ExtractStages;
    seam.seed_program = platform::ExecutablePath();
}

double ShaderStepEstimate(const Plan& plan, const Timings& timings) {
    const ShaderSeam& seam = Seam();
    if (!seam.extract || seam.seed_program.empty() || !HoldsContainers(plan.paths.romfs)) {
        return 0;
    }
    return TimingOr(timings, "extract", 15.0) + TimingOr(timings, "seed", 400.0);
}

bool Shaders(const Plan& plan, int jobs, Timings& timings, Clock::time_point start,
             const std::function<bool(const std::string&)>& fail, const std::function<bool()>& cancelled) {
    const ShaderSeam& seam = Seam();
    if (!seam.extract || seam.seed_program.empty()) {
        Note("shaders: no shader step in this program; nothing to prepare");
        return true;
    }
    const fs::path build(plan.paths.build);
    const fs::path seed_folder = build / "seed";
    const fs::path seed_log = build / "seed.log";
    const double extract_estimate = TimingOr(timings, "extract", 15.0);
    const double seed_estimate = TimingOr(timings, "seed", 400.0);

    Set(Stage::Shaders, "Extracting shaders");
    const Clock::time_point t0 = Clock::now();
    std::error_code ignored;
    fs::remove_all(seed_folder, ignored);
    // A game without engine containers has no shaders to take out: the
    // build is complete without a shader cache.
    if (!HoldsContainers(plan.paths.romfs)) {
        Note("shaders: no .utoc or .pak containers in %s: no shader cache to prepare", plan.paths.romfs.c_str());
        return true;
    }
    seed::ExtractStats stats;
    std::string error;
    const auto progress = [&](double fraction) {
        std::lock_guard lock(g_mu);
        g_status.elapsed = SecondsSince(start);
        g_status.remaining = std::max((1 - fraction) * extract_estimate, 0.0) + seed_estimate;
    };
    if (!seam.extract(plan.paths.romfs, Utf8(seed_folder), jobs, progress, g_cancel, &stats, &error)) {
        return g_cancel.load() ? cancelled() : fail("Extracting the game's shaders failed: " + error);
    }
    timings["extract"] = SecondsSince(t0);
    // The folders the extraction could not search and the containers it
    // could not read, one a line; it went on with the others.
    for (size_t at = 0; at < error.size();) {
        const size_t end = std::min(error.find('\n', at), error.size());
        Note("shaders: skipped: %s", error.substr(at, end - at).c_str());
        at = end + 1;
    }
    Note("shaders: %zu stages from %zu chunks of %zu containers in %.0f s (%zu chunks unpacked differently from "
         "their hash: seed/extract)",
         stats.stages_written, stats.chunks, stats.containers, timings["extract"], stats.chunks_hash_differs);

    Set(Stage::Seed, "Building the shader cache");
    const Clock::time_point t1 = Clock::now();
    const std::vector<std::string> environment = {
        "RT_HEADLESS=1", "RT_NVN_SEED_ONLY=1", "RT_NVN_SEED_FRESH=1", "RT_NVN_SEED=" + Utf8(seed_folder),
        "RT_GAME_DIR=" + plan.paths.game, "RT_BUILD_DIR=" + plan.paths.build};
    Child* child = Spawn({seam.seed_program}, seed_log, &error, environment);
    if (child == nullptr) {
        return fail(error);
    }
    int code = 0;
    for (int polls = 0; !ChildDone(child, &code); ++polls) {
        if (g_cancel.load()) {
            KillChild(child);
            FreeChild(child);
            return cancelled();
        }
        Pause(std::chrono::milliseconds(100));
        if (polls % 10 == 0) {
            const auto [done, total] = SeedProgress(ReadFile(seed_log));
            const double seconds = SecondsSince(t1);
            std::lock_guard lock(g_mu);
            g_status.elapsed = SecondsSince(start);
            g_status.done = static_cast<int32_t>(done);
            g_status.total = static_cast<int32_t>(total);
            g_status.remaining = done > 0 && done < total ? static_cast<double>(total - done) * seconds /
                                                                static_cast<double>(done)
                                                          : std::max(seed_estimate - seconds, 1.0);
        }
    }
    FreeChild(child);
    if (code != 0) {
        return fail(Explain("Building the shader cache", code, seed_log) + " (log: " + Utf8(seed_log) + ")");
    }
    timings["seed"] = SecondsSince(t1);
    Note("seed: %.0f s: %s", timings["seed"], SeedSummary(ReadFile(seed_log)).c_str());
    fs::remove_all(seed_folder, ignored);
    WriteTimings(build / "timings.txt", timings);
    Note("done in %.0f s", SecondsSince(start));
    return true;
}

} // namespace rt::build
