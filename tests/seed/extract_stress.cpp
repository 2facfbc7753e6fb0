// Eight threads scan one buffer of 40 stages at once (built with the thread
// sanitizer): each stage is taken and written exactly once.
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include <unistd.h>

#include "stage_frames.h"

// Builds one buffer of 40 different stages, alternating stored and compressed frames, and lets
// eight threads scan all of it through one Shared. That object is what keeps the threads from
// taking a payload twice. The exit code is 0 when the entries, the stages and the files on disk
// all number 40.
int main() {
    using namespace rt::seed;
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("seed_stress_" + std::to_string(getpid()));
    fs::create_directories(folder);
    Bytes data;
    for (uint32_t i = 0; i < 40; ++i) {
        const Bytes blob = test::MakeBlob(test::MakeStage(i), i % 3 ? "!!NVfp5.0 x" : "");
        const Bytes frame = i % 2 ? test::StoredFrame(blob) : test::CompressedFrame(blob);
        data.insert(data.end(), frame.begin(), frame.end());
    }
    Shared shared;
    shared.out = folder.string();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) threads.emplace_back([&] { Scan(shared, data); });
    for (std::thread& thread : threads) thread.join();
    size_t files = 0;
    // Files are counted apart from the statistics, so a stage that was counted but not written
    // shows up; this has to happen before the folder is removed.
    for (const auto& entry : fs::directory_iterator(folder)) files += entry.path().extension() == ".ctrl";
    fs::remove_all(folder);
    std::printf("entries %zu, stages %zu, .ctrl files %zu\n", shared.stats.entries, shared.stats.stages_written, files);
    return shared.stats.entries == 40 && shared.stats.stages_written == 40 && files == 40 ? 0 : 1;
}
