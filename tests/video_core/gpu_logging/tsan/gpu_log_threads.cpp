// 8 threads x 100,000 Vulkan-call reports into one GPU log, with memory
// and snapshot traffic on the side; run under ThreadSanitizer. Every call
// must be counted and written exactly once.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "video_core/gpu_logging/gpu_logging.h"

// Logs from several threads into one logger, closes it, and then compares both the logger's own
// count and the lines in its file with the expected total. The data folder is a new directory
// under /tmp, chosen through the environment before the logger exists and removed after the file
// is read. The exit code is 0 when both counts match, 1 when either differs and 2 when the
// directory cannot be made.
int main() {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char root[] = "/tmp/zunt-vk-tsan-XXXXXX";
    if (!mkdtemp(root)) {
        return 2;
    }
    // The environment is changed while there is only one thread, because setenv must not run
    // alongside readers of the environment.
    setenv("XDG_DATA_HOME", root, 1);
    constexpr int kThreads = 8;
    constexpr int kCalls = 100000;
    u64 lines = 0;
    std::string statistics;
    {
        GPU::Logging::GPULogger logger;
        logger.Initialize(GPU::Logging::LogLevel::Verbose, GPU::Logging::DriverType::Unknown);
        logger.EnableMemoryTracking(true);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&logger, t] {
                for (int i = 0; i < kCalls; ++i) {
                    logger.LogVulkanCall("vkCmdDraw", "t", i);
                    if (i % 1000 == 0) {
                        // The thread number fills the upper 32 bits, so no two threads report the
                        // same address: thread 2 at call 1000 uses 0x2000003e8.
                        const u64 address = (static_cast<u64>(t) << 32) | static_cast<u64>(i);
                        logger.LogMemoryAllocation(address, 64, 1);
                        logger.LogMemoryDeallocation(address);
                        (void)logger.GetCurrentSnapshot();
                        (void)logger.GetStatistics();
                    }
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        statistics = logger.GetStatistics();
        logger.Shutdown();
    }
    std::ifstream file{std::string(root) + "/zunt/log/zunt_gpu.log"};
    for (std::string line; std::getline(file, line);) {
        // The text after the last space is taken as the result number, and the line counts only if
        // it ends in exactly "vkCmdDraw(t) -> " plus that text. A line torn apart by another
        // thread fails the match and lowers the count.
        lines += line.ends_with("vkCmdDraw(t) -> " + line.substr(line.rfind(' ') + 1)) &&
                         line.find("[Vulkan]") != std::string::npos
                     ? 1
                     : 0;
    }
    std::filesystem::remove_all(root);
    // The comma ends the number, so a count such as 8000001 cannot pass as 800000.
    const std::string expected = "Vulkan Calls: " + std::to_string(kThreads * kCalls) + ",";
    std::printf("%s\nlines: %llu\n", statistics.c_str(), static_cast<unsigned long long>(lines));
    if (!statistics.starts_with(expected) || lines != static_cast<u64>(kThreads) * kCalls) {
        std::printf("expected %d calls\n", kThreads * kCalls);
        return 1;
    }
    return 0;
}
