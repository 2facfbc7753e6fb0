// The thread calls: creation checks, starting twice, priorities, cores and
// the calls on the calling thread.
#include "guest_threads.h"
#include "hle/load.h"
#include "kernel/svc.h"

namespace rt::test {
namespace {


// CreateThread from the host thread; x0 and x1.
std::pair<uint64_t, uint32_t> Create(uint32_t priority, int32_t core) {
    // The entry point, argument and stack top go in x1 to x3; the creation test finds them again
    // in pc, x0 and x31 of the new thread.
    GuestContext context{};
    // The lock is taken here and in IdOf, so the tests call both before they take g_gil
    // themselves.
    std::lock_guard guard(g_gil);
    Call(context, kCreateThread, {0, 0x8000000, 0x55, 0x20100000, priority, static_cast<uint32_t>(core)});
    return {context.x[0], static_cast<uint32_t>(context.x[1])};
}

// A refused call leaves x1 as it was, so an unknown handle would come back as its own id.
uint64_t IdOf(uint32_t handle) {
    GuestContext context{};
    std::lock_guard guard(g_gil);
    Call(context, kGetThreadId, {0, handle});
    return context.x[1];
}

using ThreadCalls = LockModes;

// Priorities 0 and 63 are the accepted ends; 64 and 0xFFFFFFFF are refused. The two refusals sit
// between the two creations, so consecutive ids show that they used none up.
TEST_P(ThreadCalls, CreationChecksThePriorityAndFillsTheThread) {
    const auto [ok, first] = Create(63, -2);
    ASSERT_EQ(ok, 0u);
    EXPECT_EQ(Create(64, 0).first, result::kInvalidPriority);
    EXPECT_EQ(Create(0xFFFFFFFF, 0).first, result::kInvalidPriority);
    const auto [ok2, second] = Create(0, 1);
    ASSERT_EQ(ok2, 0u);
    EXPECT_EQ(IdOf(second), IdOf(first) + 1) << "a refused creation takes no id";
    std::lock_guard guard(g_gil);
    const auto thread = ThreadFor(first);
    ASSERT_TRUE(thread);
    char name[24];
    std::snprintf(name, sizeof name, "0x%llx", static_cast<unsigned long long>(thread->id));
    EXPECT_EQ(thread->name, name);
    EXPECT_EQ(thread->core, 0) << "a negative core becomes 0";
    EXPECT_EQ(thread->state, 0u);
    const GuestContext& c = thread->context;
    EXPECT_EQ(c.pc, 0x8000000u);
    EXPECT_EQ(c.x[0], 0x55u);
    // x30 is the link register, so returning from the entry function leads to the exit sentinel.
    EXPECT_EQ(c.x[30], kThreadExitSentinel);
    EXPECT_EQ(c.x[31], 0x20100000u);
    EXPECT_EQ(c.pending_svc, ~0ull);
    EXPECT_EQ(c.tpidrro_el0, thread->tls);
}

TEST_P(ThreadCalls, PriorityCoreAndIdByHandle) {
    uint32_t handle = 0;
    const auto thread = NewThread(12, &handle);
    struct Case {
        // The rows run in order on one thread, and later ones read what earlier ones stored.
        // Registers a call does not write keep their input, which is why SetThreadPriority shows
        // 70 in x1. GetThreadCoreMask answers with the bit of the stored core, 1 << 2 = 4, not
        // with the 0xF passed in.
        uint32_t number;
        std::vector<uint64_t> registers;
        uint64_t x0, x1, x2;
    } cases[] = {
        {kGetThreadPriority, {0, handle}, 0, 12, 0},
        {kSetThreadPriority, {handle, 70}, 0, 70, 0}, // stored without a range check
        {kGetThreadPriority, {0, handle}, 0, 70, 0},
        {kSetThreadCoreMask, {handle, 2, 0xF}, 0, 2, 0xF},
        {kGetThreadCoreMask, {0, 0, handle}, 0, 2, 4},
        {kSetThreadCoreMask, {handle, static_cast<uint32_t>(-1), 0}, 0, static_cast<uint32_t>(-1), 0},
        {kGetThreadCoreMask, {0, 0, handle}, 0, 2, 4}, // a negative core is not stored
        {kGetThreadId, {0, handle}, 0, thread->id, 0},
        {kSetThreadActivity, {handle, 1}, 0, 1, 0},
        {kGetThreadPriority, {0, 0x7777}, result::kInvalidHandle, 0x7777, 0},
        {kSetThreadPriority, {0x7777, 1}, result::kInvalidHandle, 1, 0},
        {kGetThreadCoreMask, {0, 0, 0x7777}, result::kInvalidHandle, 0, 0x7777},
        {kGetThreadId, {0, 0x7777}, result::kInvalidHandle, 0x7777, 0},
    };
    for (const Case& c : cases) {
        // A new context for each row, so x1 and x2 hold either this row's input or what the call
        // wrote.
        GuestContext context{};
        std::lock_guard guard(g_gil);
        Call(context, c.number, c.registers);
        EXPECT_EQ(context.x[0], c.x0) << "svc 0x" << std::hex << c.number;
        EXPECT_EQ(context.x[1], c.x1) << "svc 0x" << std::hex << c.number;
        EXPECT_EQ(context.x[2], c.x2) << "svc 0x" << std::hex << c.number;
    }
}

TEST_P(ThreadCalls, CallsOnTheCallingThread) {
    const auto thread = NewThread(44);
    {
        std::lock_guard guard(g_gil);
        // Set before the guest thread runs, so GetCurrentProcessorNumber has a value other than 0
        // to report.
        thread->core = 3;
    }
    uint64_t processor = 0;
    uint64_t priority = 0;
    std::thread host = RunAsGuest(thread, [&](GuestContext& c) {
        processor = Call(c, kGetCurrentProcessorNumber, {});
        Call(c, kGetThreadPriority, {0, kCurrentThreadHandle});
        priority = c.x[1];
        // Only yields: x0 stays as it was.
        EXPECT_EQ(Call(c, kSleepThread, {0}), 0u);
        EXPECT_EQ(Call(c, kSleepThread, {static_cast<uint64_t>(-1)}), static_cast<uint64_t>(-1));
        EXPECT_EQ(Call(c, kSleepThread, {1000}), 1000u);
    });
    // Both results are written on the other thread, so they may be read only after the join.
    host.join();
    EXPECT_EQ(processor, 3u);
    EXPECT_EQ(priority, 44u);
}

// Starts one thread twice and an unknown handle once; true when the
// results are the console's and exactly one thread was started.
bool StartTwice() {
    const auto [ok, handle] = Create(44, 0);
    {
        std::lock_guard guard(g_gil);
        // Replaces the entry point before the first start, as the thread takes its pc from this
        // context when it begins to run.
        ThreadFor(handle)->context.pc = kHostFunctionBase;
    }
    // The lock is held for one call at a time, so the started thread can get it between the first
    // and second start.
    const auto start = [](uint32_t which) {
        GuestContext context{};
        std::lock_guard guard(g_gil);
        return Call(context, kStartThread, {which});
    };
    const uint64_t first = start(handle);
    const uint64_t second = start(handle);
    const uint64_t unknown = start(0x7777);
    return ok == 0 && first == 0 && second == result::kInvalidState && unknown == result::kInvalidHandle &&
           StartedThreads() == 2;
}

TEST_P(ThreadCalls, StartingTwiceIsAnInvalidState) {
    // The thread's entry is the return-to-host marker, so it loops in the
    // jump hook for good: the check runs in a child that ends with it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _Exit ends the child at once, without waiting for the looping thread or running destructors.
    // The child's exit code carries the answer, and the empty pattern accepts whatever it printed.
    EXPECT_EXIT(std::_Exit(StartTwice() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// Runs each test twice, once for each value of the lock-mode parameter.
INSTANTIATE_TEST_SUITE_P(Modes, ThreadCalls, ::testing::Bool(), ModeName);

} // namespace
} // namespace rt::test
