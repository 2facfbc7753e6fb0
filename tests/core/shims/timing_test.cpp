// The timing shim: global time and the GPU clock from an injected clock,
// and looping events on their own threads on an absolute schedule.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

#include "core/core.h"
#include "core/core_timing.h"
#include "core_shims/gpu_state.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

Clock::time_point g_fake;
Clock::time_point Fake() { return g_fake; }

class InjectedClock : public ::testing::Test {
protected:
    void TearDown() override { rt::shims::SetClock(nullptr); }
    Core::Timing::CoreTiming& timing = Core::System::GetInstance().CoreTiming();
};

TEST_F(InjectedClock, TimeIsCountedFromTheEpochAndRoundedDown) {
    rt::shims::SetClock(Fake);
    const struct {
        std::chrono::nanoseconds after;
        uint64_t ns, us;
    } cases[] = {{0ns, 0, 0}, {999ns, 999, 0}, {1999ns, 1999, 1}, {2000ns, 2000, 2}, {5s, 5000000000, 5000000}};
    for (const auto& c : cases) {
        g_fake = rt::shims::TimingEpoch() + c.after;
        EXPECT_EQ(timing.GetGlobalTimeNs(), c.ns) << c.after.count();
        EXPECT_EQ(timing.GetGlobalTimeUs(), c.us) << c.after.count();
    }
}

TEST_F(InjectedClock, TheGpuClockRunsAt614Point4MHzFromTheStatesBirth) {
    rt::shims::SetClock(Fake);
    const Clock::time_point start = rt::gpu::State().start;
    const struct {
        std::chrono::nanoseconds after;
        uint64_t ticks;
    } cases[] = {{0ns, 0}, {624ns, 0}, {625ns, 384}, {1ms, 614400}, {1s, 614400000}};
    for (const auto& c : cases) {
        g_fake = start + c.after;
        EXPECT_EQ(timing.GetGPUTicks(), c.ticks) << c.after.count();
    }
}

// Records the calls of one event: its global time and lateness.
struct Recorder {
    std::mutex mutex;
    std::vector<std::pair<int64_t, std::chrono::nanoseconds>> calls;

    std::shared_ptr<Core::Timing::EventType> Event(const char* name, std::chrono::microseconds busy = 0us) {
        return Core::Timing::CreateEvent(name, [this, busy](int64_t time, std::chrono::nanoseconds late) {
            {
                std::scoped_lock guard(mutex);
                calls.emplace_back(time, late);
            }
            std::this_thread::sleep_for(busy);
            return std::optional<std::chrono::nanoseconds>{};
        });
    }
    size_t Count() {
        std::scoped_lock guard(mutex);
        return calls.size();
    }
};

TEST(LoopingEvent, FollowsAnAbsoluteScheduleWithoutDrift) {
    Core::Timing::CoreTiming& timing = Core::System::GetInstance().CoreTiming();
    Recorder recorder;
    // Each call takes 1 ms of its 5: a relative schedule would drift by it.
    const auto event = recorder.Event("loop", 1000us);
    timing.ScheduleLoopingEvent(0ns, 5ms, event);
    while (recorder.Count() < 200) {
        std::this_thread::sleep_for(5ms);
    }
    timing.UnscheduleEvent(event);
    std::scoped_lock guard(recorder.mutex);
    const int64_t t0 = recorder.calls[0].first - recorder.calls[0].second.count();
    std::vector<std::chrono::nanoseconds> lateness;
    for (size_t k = 0; k < 200; ++k) {
        const auto [time, late] = recorder.calls[k];
        // The scheduled moment of call k is exactly t0 + 5k ms.
        EXPECT_EQ(time - late.count(), t0 + static_cast<int64_t>(k) * 5000000) << k;
        EXPECT_GE(late.count(), 0) << k;
        lateness.push_back(late);
    }
    // The calls keep up with the schedule: a thread that slept a whole
    // period after each call would be late by one more millisecond (the
    // call's own work) at every call, 150 ms and more over the last fifty.
    // A loaded machine (a 2-core CI running eight tests at once) delays
    // single calls by a few milliseconds, and may hold the thread for longer
    // than a period now and then, which the schedule catches up.
    std::vector<std::chrono::nanoseconds> last(lateness.end() - 50, lateness.end());
    std::nth_element(last.begin(), last.begin() + 25, last.end());
    EXPECT_LT(last[25], 75ms) << "median lateness of the last 50 calls";
}

TEST(LoopingEvent, SchedulingAgainReplacesTheThreadAndUnscheduleStopsIt) {
    Core::Timing::CoreTiming& timing = Core::System::GetInstance().CoreTiming();
    Recorder recorder;
    const auto event = recorder.Event("again");
    timing.ScheduleLoopingEvent(0ns, 2ms, event);
    timing.ScheduleLoopingEvent(1h, 1h, event); // the old thread is stopped and joined
    const size_t after_replace = recorder.Count();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(recorder.Count(), after_replace) << "only the new thread, an hour away, remains";

    const auto started = Clock::now();
    Recorder idle;
    timing.UnscheduleEvent(idle.Event("never scheduled"));
    EXPECT_LT(Clock::now() - started, 1s) << "an event that was never scheduled returns at once";

    timing.ScheduleLoopingEvent(0ns, 2ms, event);
    while (recorder.Count() < after_replace + 3) {
        std::this_thread::sleep_for(1ms);
    }
    timing.UnscheduleEvent(event);
    const size_t stopped = recorder.Count();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(recorder.Count(), stopped);
}

} // namespace
