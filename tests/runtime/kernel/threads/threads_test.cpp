#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "hle/hooks.h"
#include "memory/memory.h"
#include "sanitizer.h"
#include "kernel/threads.h"

namespace rt {
namespace {

// Guest threads whose pc is the return-to-host marker: every jump-hook
// call returns at once, so a thread is an endless loop of preemption
// points. They never end, so the check runs in a child process.
std::shared_ptr<KThread> SpinningThread(uint64_t id) {
    auto thread = std::make_shared<KThread>("spin");
    thread->id = id;
    thread->context.pc = 0xf1000000;
    return thread;
}

// The guest window with the main thread's TLS page, as start-up leaves it.
void MapMainTls() {
    static bool mapped = (g_mem.Init(), g_mem.Map(kMainTls, kPageSize, kRead | kWrite, kind::kThreadLocal, "main TLS"),
                          true);
    (void)mapped;
}

TEST(OneLockModeDeathTest, JumpingThreadsHandTheLockOnEvery4096thJump) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            g_parallel = false;
            const uint64_t before = g_gil.acquisitions.load();
            StartThread(SpinningThread(1001));
            StartThread(SpinningThread(1002));
            // Each thread gives the lock up only at its preemption points,
            // so the count grows only through them: 244 per 10^6 jumps.
            while (g_gil.acquisitions.load() - before < 2 * 244) std::this_thread::yield();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(OneLockMode, YieldWithoutWaitersKeepsTheLock) {
    // A host thread without a lock object: Yield and the preemption points
    // neither take nor release anything.
    EXPECT_FALSE(HoldsGil());
    Yield();
    PreemptNow();
    MaybePreempt();
    EXPECT_FALSE(HoldsGil());
    EXPECT_EQ(CurrentThread(), nullptr);
    EXPECT_EQ(CurrentContext(), nullptr);
}

TEST(Threads, CurrentThreadPseudoHandleIsNoneOnHostThreads) {
    EXPECT_EQ(ThreadFor(kCurrentThreadHandle), nullptr);
    EXPECT_EQ(ThreadFor(0x12345), nullptr);
}

TEST(Threads, NinthTlsSlotMapsANewPage) {
    SKIP_WITHOUT_WINDOW();
    MapMainTls();
    for (uint64_t slot = 1; slot < 8; ++slot) {
        EXPECT_EQ(AllocateTls(), kMainTls + slot * kTlsSlotSize);
    }
    EXPECT_FALSE(g_mem.Find(0xa0001000).has_value());
    EXPECT_EQ(AllocateTls(), 0xa0001000u);
    const auto page = g_mem.Find(0xa0001000);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->name, "TLS");
    EXPECT_EQ(page->kind, kind::kThreadLocal);
    EXPECT_EQ(page->size, kPageSize);
}

TEST(Threads, SnapshotListsCreatedThreads) {
    SKIP_WITHOUT_WINDOW();
    MapMainTls();
    const size_t before = ThreadsSnapshot().size();
    const auto created = CreateThreadObject(10, -2);
    EXPECT_EQ(created->core, 0);
    EXPECT_EQ(created->state, 0u);
    EXPECT_EQ(created->name, "0x" + [&] {
        char hex[20];
        std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(created->id));
        return std::string(hex);
    }());
    EXPECT_EQ(ThreadsSnapshot().size(), before + 1);
}

} // namespace
} // namespace rt
