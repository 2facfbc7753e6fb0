// The diagnostics thread over a real stall: one frame, then none for 12 s.
// Run with RT_WATCHDOG=5, RT_GAP_SNAPSHOT=400 and RT_THREAD_STATS=1. The
// frames come from the frame statistics module; while the program carries
// its stand-in (no frame is ever counted) the test is skipped.
#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "diag/diag.h"
#include "hle/hooks.h"
#include "hle/image.h"
#include "memory/memory.h"
#include "frontend/perf.h"
#include "kernel/threads.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Watchdog, AStallGivesOnePairOfDumpsAndTwoSnapshots) {
    rt::perf::OnPresent();
    if (rt::perf::Frames() == 0) GTEST_SKIP() << "the frame statistics module is not in this build";
    // A guest thread with a statistics record, for the snapshots' lines.
    static rt::GilLock lock(rt::g_gil);
    const auto main_thread = rt::StartMainThread(lock);
    rt::SetMemoryCallbacks(&rt::g_host_mem);
    main_thread->context.host_mem = &rt::g_host_mem;
    lock.unlock();
    rt_host_svc(&main_thread->context, 0x1E);

    testing::internal::CaptureStderr();
    rt::diag::Start();
    std::this_thread::sleep_for(std::chrono::seconds(12));
    std::fflush(stderr);
    const std::vector<std::string> lines = Lines(testing::internal::GetCapturedStderr());

    std::vector<double> dumps, watchdogs, snapshot_gaps;
    for (const std::string& line : lines) {
        double value = 0;
        unsigned long long frame = 0;
        int snapshot = 0;
        if (std::sscanf(line.c_str(), "[rt] thread dump at t=%lf s, after frame %llu", &value, &frame) == 2) {
            dumps.push_back(value);
        } else if (std::sscanf(line.c_str(), "[rt] watchdog: no frame for %lf s (after frame %llu", &value, &frame) == 2) {
            watchdogs.push_back(value);
        } else if (std::sscanf(line.c_str(), "[rt] gap: no frame for %lf s (snapshot %d, after frame %llu", &value,
                               &snapshot, &frame) == 3) {
            snapshot_gaps.push_back(value);
        }
    }
    std::string log;
    for (const std::string& line : lines) log += line + "\n";
    ASSERT_EQ(watchdogs.size(), 1u) << log;
    EXPECT_GE(watchdogs[0], 5.0);
    ASSERT_EQ(dumps.size(), 2u) << log;
    // The pause between the two is 3 s; the lines print times to a tenth of
    // a second, so two readings 3 s apart can differ by 2.9 in the text.
    EXPECT_GE(dumps[1] - dumps[0], 2.9);
    ASSERT_EQ(snapshot_gaps.size(), 2u) << log;
    EXPECT_GE(snapshot_gaps[0], 0.4);
    EXPECT_GE(snapshot_gaps[1], 1.6);
}

} // namespace

// The runtime ends its process with _exit while the detached diagnostics
// threads still run; this program ends the same way, so those threads never
// see the static objects they read being destroyed.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(result);
}
