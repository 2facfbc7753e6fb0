// The stall probe: its switch (one process per value of the variable, see
// CMakeLists.txt), the scope timer, and the frame report with given times.
#include <atomic>
#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "video_core/renderer_vulkan/vk_stall_probe.h"

namespace VkBench {
namespace StallProbeTests {

namespace Probe = Vulkan::StallProbe;
using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

// Exercises process-wide atomic counters that scope timers add to and that ReportFrame empties
// into a log line. AllCounters and CounterSum let a test check the whole of that state at once,
// and StallLines picks the report lines out of the captured log. The report tests make a first
// present, add known amounts to the counters, present again and read the line. Most of them pass
// made-up times to ReportFrame, so the intervals are exact and need no sleeping.
std::array<std::atomic<u64>*, 18> AllCounters() {
    return {&Probe::gpu_idle_ns,        &Probe::sched_wait_ns,        &Probe::frame_wait_ns,
            &Probe::draw_ns,            &Probe::draw_count,           &Probe::draw_flush_ns,
            &Probe::pipeline_lookup_ns, &Probe::pipeline_configure_ns, &Probe::draw_record_ns,
            &Probe::acquire_ns,         &Probe::present_ns,           &Probe::build_wait_ns,
            &Probe::build_wait_count,   &Probe::shader_translate_ns,  &Probe::shader_emit_ns,
            &Probe::shader_count,       &Probe::pipeline_build_ns,    &Probe::pipeline_build_count};
}

// Nanoseconds and counts are added together, so the sum has a meaning only as a test for zero:
// with the small values used here it is zero exactly when every counter is.
u64 CounterSum() {
    u64 sum = 0;
    for (std::atomic<u64>* counter : AllCounters()) {
        sum += counter->load();
    }
    return sum;
}

std::vector<LogLine> StallLines() {
    return LinesContaining("STALL ");
}

// Runs under the environment CMakeLists.txt gives each process.
TEST(StallProbeSwitch, FollowsTheVariable) {
    const char* expect = std::getenv("STALL_PROBE_EXPECT");
    // Without the variable there is no expectation to compare with, so the test is skipped rather
    // than failed.
    if (expect == nullptr) {
        GTEST_SKIP() << "run by the vulkan.StallProbeSwitch.* tests";
    }
    // Only the first character counts: '1' expects the probe on, anything else expects it off.
    const bool enabled = expect[0] == '1';
    EXPECT_EQ(Probe::Enabled(), enabled);
    {
        // The timer adds to its counters when it is destroyed, so it needs a block that ends
        // before they are read.
        Probe::Accum scope(&Probe::draw_ns, &Probe::draw_count);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!enabled) {
        EXPECT_EQ(CounterSum(), 0u);
        // Two presents 4 s apart would be long enough to log if the probe were on; a single one
        // would prove nothing, as the first never logs.
        Probe::ReportFrame(Clock::time_point{} + std::chrono::seconds(1));
        Probe::ReportFrame(Clock::time_point{} + std::chrono::seconds(5));
        EXPECT_TRUE(StallLines().empty());
    } else {
        EXPECT_EQ(Probe::draw_count.load(), 1u);
        // sleep_for lasts at least the 1 ms asked for, which is 1,000,000 ns. No upper bound is
        // checked, as the scheduler may add any delay.
        EXPECT_GE(Probe::draw_ns.load(), 1'000'000u);
    }
}

// Stops a case before its body when the probe is off, since a fatal failure in SetUp keeps the
// body from running, and clears lines left by earlier cases.
class StallProbeReport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Probe::Enabled()) << "runs with ZUNT_STALL_PROBE=1";
        ClearCapturedLines();
    }
};

// Each case reports on a thread of its own: the last present time is per
// thread, so every case starts with a first present.
template <typename Body>
void OnOwnThread(Body body) {
    std::thread thread(body);
    // Joined at once, so the body's failures belong to the running test and cases never overlap on
    // the shared counters.
    thread.join();
}

TEST_F(StallProbeReport, OnlyAnIntervalAbove100MsLogs) {
    OnOwnThread([] {
        const Clock::time_point start = Clock::time_point{} + std::chrono::seconds(10);
        Probe::ReportFrame(start);
        EXPECT_TRUE(StallLines().empty()) << "the first present never logs";
        Probe::ReportFrame(start + std::chrono::milliseconds(100));
        EXPECT_TRUE(StallLines().empty()) << "exactly 100 ms";
        // The interval since the previous present is 100 ms plus 1 ns. It exceeds the limit yet
        // prints as 100.0ms, so the comparison must be made on the full value and not on the
        // rounded one.
        Probe::ReportFrame(start + std::chrono::milliseconds(200) + nanoseconds(1));
        const std::vector<LogLine> lines = StallLines();
        ASSERT_EQ(lines.size(), 1u);
        // rfind from position 0 returns 0 only if the line starts with this text. The rest is left
        // open, because the counters are not set here.
        EXPECT_EQ(lines[0].message.rfind("STALL present_interval=100.0ms "
                                         "completed_scope_totals(overlap_possible): gpu_idle=",
                                         0),
                  0u)
            << lines[0].message;
        EXPECT_EQ(lines[0].level, Common::Log::Level::Info);
        EXPECT_EQ(lines[0].log_class, Common::Log::Class::Render_Vulkan);
        EXPECT_EQ(lines[0].function, "ReportFrame");
    });
}

TEST_F(StallProbeReport, TheLineShowsOnlyWhatCompletedSinceThePreviousPresent) {
    OnOwnThread([] {
        const Clock::time_point start = Clock::time_point{} + std::chrono::seconds(10);
        Probe::draw_ns.fetch_add(7'000'000);
        Probe::draw_count.fetch_add(3);
        Probe::ReportFrame(start); // first present: takes the counters, logs nothing
        // The 7 ms and the count of 3 added before the first present are discarded, which is why
        // the line below shows draw=0.0ms(n=0).
        EXPECT_EQ(CounterSum(), 0u);
        // The amounts are nanoseconds and the line shows milliseconds with one decimal: 2,500,000
        // becomes 2.5ms and 40,000,000 becomes 40.0ms.
        Probe::gpu_idle_ns.fetch_add(2'500'000);
        Probe::build_wait_ns.fetch_add(1'300'000);
        Probe::build_wait_count.fetch_add(2);
        Probe::frame_wait_ns.fetch_add(40'000'000);
        Probe::ReportFrame(start + std::chrono::milliseconds(150));
        EXPECT_EQ(CounterSum(), 0u);
        const std::vector<LogLine> lines = StallLines();
        ASSERT_EQ(lines.size(), 1u);
        // The whole line is compared, so a change to the order, names or format of its fields has
        // to be made here too.
        EXPECT_EQ(lines[0].message,
                  "STALL present_interval=150.0ms completed_scope_totals(overlap_possible): "
                  "gpu_idle=2.5ms draw=0.0ms(n=0) sched_wait=0.0ms build_wait=1.3ms(n=2) "
                  "shader_translate=0.0ms shader_emit=0.0ms(n=0) pipeline_build=0.0ms(n=0) "
                  "draw_flush=0.0ms lookup=0.0ms configure=0.0ms record=0.0ms acquire=0.0ms "
                  "present=0.0ms frame_wait=40.0ms");
    });
}

TEST_F(StallProbeReport, ScopeTimerAddsItsTimeAndOneCount) {
    Probe::ReportFrame(Clock::now()); // empties the counters
    {
        Probe::Accum scope(&Probe::pipeline_build_ns, &Probe::pipeline_build_count);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    {
        // With no count given, the timer adds time alone; draw_count must stay at zero.
        Probe::Accum scope(&Probe::draw_flush_ns);
    }
    EXPECT_GE(Probe::pipeline_build_ns.load(), 2'000'000u);
    EXPECT_EQ(Probe::pipeline_build_count.load(), 1u);
    EXPECT_EQ(Probe::draw_count.load(), 0u);
}

} // namespace StallProbeTests
} // namespace VkBench
