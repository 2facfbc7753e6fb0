// The dispatcher's statistics hooks. The switches are read once per
// process, so this program runs twice: "runtime.threads.stats.on" with
// RT_THREAD_STATS=1 and RT_TRACE_PRESENT present, "...off" without them.
#include <gtest/gtest.h>
#include <chrono>
#include <thread>

#include "hooks.h"
#include "image.h"
#include "memory.h"
#include "thread_stats.h"
#include "threads.h"

namespace rt {
namespace {

// The calling host thread becomes the guest main thread (parallel mode:
// the kernel lock is taken only inside calls).
KThread& GuestMain() {
    static GilLock lock(g_gil);
    static const std::shared_ptr<KThread> thread = [] {
        auto main_thread = StartMainThread(lock);
        SetMemoryCallbacks(&g_host_mem);
        main_thread->context.host_mem = &g_host_mem;
        lock.unlock();
        return main_thread;
    }();
    return *thread;
}

constexpr uint32_t kGetSystemTick = 0x1E;
constexpr uint32_t kCreateEvent = 0x45;
constexpr uint32_t kSignalEvent = 0x11;

TEST(StatsOn, EveryCallIsTimedByIdAndLeavesNoCallInProgress) {
    ASSERT_TRUE(ThreadStatsOn());
    ASSERT_TRUE(SvcTimesOn());
    KThread& thread = GuestMain();
    for (int i = 0; i < 3; ++i) rt_host_svc(&thread.context, kGetSystemTick);
    rt_host_svc(&thread.context, kCreateEvent);
    thread.context.x[0] = thread.context.x[1];
    rt_host_svc(&thread.context, kSignalEvent);

    ThreadSvcStats* record = MyThreadStats();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->thread, &thread);
    EXPECT_GT(record->svc_ns[kGetSystemTick].load(), 0u);
    EXPECT_GT(record->svc_ns[kSignalEvent].load(), 0u);
    EXPECT_EQ(record->svc_ns[0x18].load(), 0u);
    EXPECT_EQ(record->current.load(), 0u);
    EXPECT_EQ(ThreadStatsRecords(), std::vector<ThreadSvcStats*>{record});
    {
        std::lock_guard guard(g_longest_hold.mutex);
        EXPECT_EQ(g_longest_hold.record, record);
        EXPECT_GT(g_longest_hold.ns, 0u);
    }

    // The three largest by time, each named or shown by number; then cleared.
    const std::string times = TakeSvcTimes();
    EXPECT_NE(times.find(" ms in SVCs: "), std::string::npos) << times;
    EXPECT_NE(times.find("svc 0x1e 3x "), std::string::npos) << times;
    EXPECT_NE(times.find("SignalEvent 1x "), std::string::npos) << times;
    EXPECT_EQ(TakeSvcTimes(), "0.0 ms in SVCs");
}

TEST(StatsOn, AHostThreadHasNoRecord) {
    std::thread([] {
        EXPECT_EQ(MyThreadStats(), nullptr);
        bool ran = false;
        RunHostWait(HostWaitKind::kGpu, [&] { ran = true; });
        EXPECT_TRUE(ran);
    }).join();
    for (ThreadSvcStats* record : ThreadStatsRecords()) EXPECT_EQ(record->svc_ns[127].load(), 0u);
}

TEST(StatsOn, HostWaitsCountUnderTheirKindOutsideSvcs) {
    GuestMain();
    ThreadSvcStats* record = MyThreadStats();
    ASSERT_NE(record, nullptr);
    const uint64_t before = record->svc_ns[126].load();
    RunHostWait(HostWaitKind::kPresent, [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
    const uint64_t after = record->svc_ns[126].load();
    EXPECT_GE(after - before, 2'000'000u);
    EXPECT_EQ(record->current.load(), 0u);
    // Inside an SVC the wait is that SVC's time.
    record->current.store(1ull << 7 | 0x18);
    RunHostWait(HostWaitKind::kPresent, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    EXPECT_EQ(record->svc_ns[126].load(), after);
    record->current.store(0);
}

TEST(StatsOff, NoRecordIsMade) {
    ASSERT_FALSE(ThreadStatsOn());
    ASSERT_FALSE(SvcTimesOn());
    KThread& thread = GuestMain();
    rt_host_svc(&thread.context, kGetSystemTick);
    EXPECT_TRUE(ThreadStatsRecords().empty());
    EXPECT_EQ(TakeSvcTimes(), "0.0 ms in SVCs");
}

} // namespace
} // namespace rt
