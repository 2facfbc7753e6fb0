// The dispatcher's statistics hooks. The switches are read once per
// process, so this program runs twice: "runtime.threads.stats.on" with
// RT_THREAD_STATS=1 and RT_TRACE_PRESENT present, "...off" without them.
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "diag/diag.h"
#include "env.h"
#include "hle/hooks.h"
#include "hle/image.h"
#include "memory/memory.h"
#include "diag/thread_stats.h"
#include "kernel/threads.h"
#include "diag/wait_trace.h"

namespace rt {
namespace {

// The calling host thread becomes the guest main thread (parallel mode:
// the kernel lock is taken only inside calls).
KThread& GuestMain() {
    // Declared before the thread because its initializer passes this lock to StartMainThread. Both
    // are static, so all tests in one process share a single main thread, and what one test leaves
    // in its context or record is seen by the next.
    static GilLock lock(g_gil);
    static const std::shared_ptr<KThread> thread = [] {
        auto main_thread = StartMainThread(lock);
        SetMemoryCallbacks(&g_host_mem);
        main_thread->context.host_mem = &g_host_mem;
        // StartMainThread is given the held lock; it is released here so that later calls can take
        // it themselves.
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
    // CreateEvent leaves a handle in x1, while SignalEvent takes its handle in x0.
    thread.context.x[0] = thread.context.x[1];
    rt_host_svc(&thread.context, kSignalEvent);

    ThreadSvcStats* record = MyThreadStats();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->thread, &thread);
    EXPECT_GT(record->svc_ns[kGetSystemTick].load(), 0u);
    EXPECT_GT(record->svc_ns[kSignalEvent].load(), 0u);
    // 0x18 was not called, so its slot must stay zero: time goes only to the id that was
    // dispatched.
    EXPECT_EQ(record->svc_ns[0x18].load(), 0u);
    EXPECT_EQ(record->current.load(), 0u);
    EXPECT_EQ(ThreadStatsRecords(), std::vector<ThreadSvcStats*>{record});
    {
        // The longest hold is shared between threads, so its record and time are read together
        // under its mutex.
        std::lock_guard guard(g_longest_hold.mutex);
        EXPECT_EQ(g_longest_hold.record, record);
        EXPECT_GT(g_longest_hold.ns, 0u);
    }

    // The three largest by time, each named or shown by number; then cleared.
    const std::string times = TakeSvcTimes();
    EXPECT_NE(times.find(" ms in SVCs: "), std::string::npos) << times;
    EXPECT_NE(times.find("svc 0x1e 3x "), std::string::npos) << times;
    EXPECT_NE(times.find("SignalEvent 1x "), std::string::npos) << times;
    // The first TakeSvcTimes consumed the totals, so with no call in between the second has
    // nothing to list.
    EXPECT_EQ(TakeSvcTimes(), "0.0 ms in SVCs");
}

TEST(StatsOn, AHostThreadHasNoRecord) {
    std::thread([] {
        EXPECT_EQ(MyThreadStats(), nullptr);
        bool ran = false;
        // Without a record there is nowhere to book the time, but the wait itself must still run.
        RunHostWait(HostWaitKind::kGpu, [&] { ran = true; });
        EXPECT_TRUE(ran);
    }).join();
    for (ThreadSvcStats* record : ThreadStatsRecords()) EXPECT_EQ(record->svc_ns[127].load(), 0u);
}

TEST(StatsOn, HostWaitsCountUnderTheirKindOutsideSvcs) {
    GuestMain();
    ThreadSvcStats* record = MyThreadStats();
    ASSERT_NE(record, nullptr);
    // Earlier tests may have added to this slot, so only the growth across the wait is compared.
    const uint64_t before = record->svc_ns[126].load();
    RunHostWait(HostWaitKind::kPresent, [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
    const uint64_t after = record->svc_ns[126].load();
    EXPECT_GE(after - before, 2'000'000u);
    EXPECT_EQ(record->current.load(), 0u);
    // Inside an SVC the wait is that SVC's time.
    record->current.store(1ull << 7 | 0x18);
    RunHostWait(HostWaitKind::kPresent, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    // The slot for present waits must not move while `current` is nonzero, otherwise the same time
    // would be counted twice.
    EXPECT_EQ(record->svc_ns[126].load(), after);
    record->current.store(0);
}

TEST(StatsOn, ActiveThreadsSinceListsLiveThreadsAndCountsLongWaits) {
    KThread& thread = GuestMain();
    rt_host_svc(&thread.context, kGetSystemTick);
    ThreadSvcStats* record = MyThreadStats();
    ASSERT_NE(record, nullptr);
    thread.tls = 0x7000000000; // unnamed: "?"
    std::vector<std::string> lines = ActiveThreadsSince(0);
    // One line for the main thread plus the closing count, which is present even when it is zero.
    ASSERT_EQ(lines.size(), 2u);
    // `current` is 0 after the finished call, which is reported as running guest code.
    EXPECT_EQ(lines[0].rfind("? (id 72) running guest code in ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "0 other threads waiting since before the last frame");

    // In WaitSynchronization since 50 ms ago: a line of its own when it
    // began after `since`, only counted when it began before.
    const uint64_t entered = StatsNowNs() - 50'000'000;
    // `current` packs the start time in nanoseconds above bit 7 and the call id in the low 7 bits;
    // 0x18 is WaitSynchronization. Zero means no call is in progress.
    record->current.store(entered << 7 | 0x18);
    thread.arbitration_address = 0x1234;
    // With `since` 1 ns before the start, the call counts as begun after it and gets its own line.
    lines = ActiveThreadsSince(entered - 1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("? (id 72) in WaitSynchronization for ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" ms [key 0x0 mutex 0x1234 address 0x0] from 0x"), std::string::npos) << lines[0];
    // With `since` 1 ns after the start, the same wait is older than the last frame, so the thread
    // line disappears and the count becomes 1.
    lines = ActiveThreadsSince(entered + 1);
    EXPECT_EQ(lines, std::vector<std::string>{"1 other threads waiting since before the last frame"});
    record->current.store(0);
    thread.arbitration_address = 0;

    // A gap snapshot of 0.45 s names the call that began 50 ms ago.
    record->current.store(entered << 7 | 0x18);
    // The gap reaches back 0.45 s and the call began about 0.05 s ago, so it falls inside the gap
    // and is listed rather than counted. The three lines are the header, the thread and the count.
    lines = diag::SnapshotLines(1, 0.45);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("gap: no frame for 0.45 s (snapshot 1, after frame ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("gap:   ? (id 72) in WaitSynchronization for ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "gap:   0 other threads waiting since before the last frame");
    record->current.store(0);

    // An exited thread is neither listed nor counted.
    thread.state = 2;
    EXPECT_EQ(ActiveThreadsSince(0), std::vector<std::string>{"0 other threads waiting since before the last frame"});
    // The thread is shared by the whole process, so it is made live again for later tests.
    thread.state = 1;
}

TEST(StatsOn, GapSnapshotsNeedAThresholdOrAWindow) {
    ASSERT_TRUE(env::Set("RT_GAP_SNAPSHOT", ""));
    // An empty value sets no threshold of its own, and without a window the result is 0.0.
    EXPECT_EQ(diag::ChooseGapThreshold(), 0.0); // no window in a test
    ASSERT_TRUE(env::Set("RT_GAP_SNAPSHOT", "250"));
    // The variable is in milliseconds and the threshold in seconds: 250 becomes 0.25.
    EXPECT_DOUBLE_EQ(diag::ChooseGapThreshold(), 0.25);
}

TEST(StatsOff, SwitchWordsDropEmptyOnes) {
    const struct {
        const char* list;
        std::vector<std::string> words;
    } cases[] = {
        {"work", {"work"}}, {",,work,,render,", {"work", "render"}}, {",,,", {}}, {"", {}}, {"72,a b", {"72", "a b"}},
    };
    // Only commas separate words, so "a b" stays one word, while leading, trailing and doubled
    // commas yield nothing.
    for (const auto& c : cases) EXPECT_EQ(SplitWords(c.list), c.words) << c.list;
}

TEST(StatsOff, NoRecordIsMade) {
    ASSERT_FALSE(ThreadStatsOn());
    ASSERT_FALSE(SvcTimesOn());
    KThread& thread = GuestMain();
    rt_host_svc(&thread.context, kGetSystemTick);
    EXPECT_TRUE(ThreadStatsRecords().empty());
    EXPECT_EQ(TakeSvcTimes(), "0.0 ms in SVCs");
    EXPECT_TRUE(ActiveThreadsSince(0).empty());
    EXPECT_TRUE(diag::SnapshotLines(1, 0.5).empty());
    ASSERT_TRUE(env::Set("RT_GAP_SNAPSHOT", "1000"));
    // Even an explicit 1000 ms gives no threshold while thread statistics are off.
    EXPECT_EQ(diag::ChooseGapThreshold(), 0.0);
}

// RT_TRACE_WAITS=72 (the main thread's id) with RT_OUTPUT_DIR set.
TEST(WaitTrace, RowsOfTheChosenThreadPresentsAndOtherLines) {
    KThread& thread = GuestMain();
    ASSERT_TRUE(TraceWaitsOn());
    const std::shared_ptr<KEvent> event = std::make_shared<KEvent>("a,b");
    const uint32_t handle = g_handles.Add(event);
    constexpr uint64_t kArray = 0x30000000; // the guest's handle array
    g_mem.Init();
    g_mem.Map(kArray, kPageSize, kRead | kWrite, kind::kNormal, "handles");
    // The guest address is an offset from the window's base, so the handle is placed where the
    // call will read its array.
    std::memcpy(g_mem.WindowBase() + kArray, &handle, sizeof handle);
    thread.context.x[1] = kArray;
    thread.context.x[2] = 1;
    thread.context.x[3] = 1'000'000; // 1 ms, never signalled
    // A zero frame pointer ends the call chain at once, leaving only the return address in x30 for
    // the chain column.
    thread.context.x[29] = 0;
    thread.context.x[30] = 0x8000123;
    rt_host_svc(&thread.context, 0x18);
    // The result of a wait whose timeout ran out.
    EXPECT_EQ(thread.context.x[0], 0xEA01u);
    rt_host_svc(&thread.context, kGetSystemTick); // no row
    TraceWaitsPresent(7);
    TraceWaitsLine("submit,1.000,,72,,queue 1");

    std::ifstream file(std::string(std::getenv("RT_OUTPUT_DIR")) + "/waits.csv");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    // The header, the wait, the present and the submit line; GetSystemTick adds nothing.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "kind,t_ms,ms,thread,svc,what,woken_by,chain");
    EXPECT_EQ(lines[1].rfind("wait,", 0), 0u);
    // The comma in the event's name "a,b" is dropped, since it would shift the columns after it.
    // The 0 is the woken_by column: nobody signalled the event.
    EXPECT_NE(lines[1].find(",72,WaitSynchronization,event:ab,0,8000123"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].rfind("present,", 0), 0u);
    // "present," is 8 characters long, so the search from 8 finds the comma after t_ms. The ms,
    // thread and svc columns are empty and the present's number 7 stands under `what`.
    EXPECT_EQ(lines[2].substr(lines[2].find(',', 8)), ",,,,7") << lines[2];
    EXPECT_EQ(lines[3], "submit,1.000,,72,,queue 1");
}

} // namespace
} // namespace rt
