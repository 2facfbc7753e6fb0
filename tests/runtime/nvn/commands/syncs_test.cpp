// NVN syncs and events on lavapipe (children: the core is made once per
// process): the answers of nvnSyncWait, waits on stale and unfenced syncs,
// cross-queue waits from the queue and from command lists, event words set
// from the CPU and from command lists, and a queue finalized while syncs
// and other queues' waits still name it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "../gpu.h"
#include "memory/memory.h"
#include "nvn/objects/cmdbuf.h"
#include "nvn/object.h"
#include "nvn/commands/queue.h"
#include "../recording.h"

namespace syncs_test {

using namespace rt::nvn;
using nvn_test::Alloc;
using nvn_test::Call;
using nvn_test::InChild;
using nvn_test::MakeRecorder;

uint64_t NewDevice() {
    const uint64_t builder = Alloc(64);
    const uint64_t device = Alloc(256);
    Call("nvnDeviceBuilderSetDefaults", {builder});
    Call("nvnDeviceInitialize", {device, builder});
    return device;
}

uint64_t NewQueue(uint64_t device) {
    const uint64_t builder = Alloc(64);
    const uint64_t queue = Alloc(0x2000);
    Call("nvnQueueBuilderSetDevice", {builder, device});
    Call("nvnQueueBuilderSetDefaults", {builder});
    Call("nvnQueueInitialize", {queue, builder});
    return queue;
}

uint64_t NewSync(uint64_t device) {
    const uint64_t sync = Alloc(64);
    Call("nvnSyncInitialize", {sync, device});
    return sync;
}

uint64_t List(const std::function<void(uint64_t cb)>& record) {
    auto rec = MakeRecorder(0x4000, 0x400);
    Call("nvnCommandBufferBeginRecording", {rec.cb});
    record(rec.cb);
    return Call("nvnCommandBufferEndRecording", {rec.cb});
}

void Submit(uint64_t queue, uint64_t handle) {
    const uint64_t list = Alloc(8);
    nvn_test::Write<uint64_t>(list, handle);
    Call("nvnQueueSubmitCommands", {queue, 1, list});
}

// The queue's next submission waits until `gate`'s timeline reaches 1,
// which only the host signals.
void HoldBack(uint64_t queue, uint64_t gate) {
    As<Queue>(queue, Type::queue)->waits.push_back({SharedQueue(gate), 1});
}

void Open(uint64_t gate) {
    const auto signal = reinterpret_cast<PFN_vkSignalSemaphore>(
        Vk().dld.vkGetDeviceProcAddr(*Vk().device->GetLogical(), "vkSignalSemaphore"));
    const VkSemaphoreSignalInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO, nullptr,
                                     *As<Queue>(gate, Type::queue)->timeline, 1};
    if (signal(*Vk().device->GetLogical(), &info) != VK_SUCCESS) std::fprintf(stderr, "signal failed\n");
}

// An event on a fresh pool of 4 KiB at that offset.
uint64_t NewEvent(int64_t offset, uint64_t* word = nullptr) {
    const auto pool = nvn_test::MakePool(0x1000);
    const uint64_t builder = Alloc(16);
    const uint64_t event = Alloc(64);
    Call("nvnEventBuilderSetDefaults", {builder});
    Call("nvnEventBuilderSetStorage", {builder, pool.pool, static_cast<uint64_t>(offset)});
    Call("nvnEventInitialize", {event, builder});
    if (word != nullptr) *word = pool.storage + static_cast<uint64_t>(offset);
    return event;
}

class Syncs : public nvn_test::LayerOnLavapipe {
protected:
    static void ExpectFatal(const std::function<void()>& body, const std::string& line) {
        const auto run = InChild(body);
        EXPECT_EQ(run.code, 70) << run.Text();
        bool found = false;
        for (const std::string& l : run.lines) found |= l.starts_with("[rt] FATAL: " + line);
        EXPECT_TRUE(found) << line << "\n" << run.Text();
    }
};

// 3 never fenced; 2 fenced on unfinished work (timeout 0, and a short
// timeout); 1 when it finishes during the wait; 0 once finished; a refence
// on new work makes it incomplete again.
TEST_F(Syncs, SyncWaitAnswers) {
    const auto run = InChild([] {
        nvn_test::ValidatedCore();
        const uint64_t device = NewDevice();
        const uint64_t queue = NewQueue(device), gate = NewQueue(device);
        const uint64_t sync = NewSync(device);
        std::fprintf(stderr, "never fenced %llu\n", static_cast<unsigned long long>(Call("nvnSyncWait", {sync, 0})));
        HoldBack(queue, gate);
        Submit(queue, List([&](uint64_t cb) { Call("nvnCommandBufferFenceSync", {cb, sync, 0, 0}); }));
        const uint64_t zero = Call("nvnSyncWait", {sync, 0});
        const uint64_t short_wait = Call("nvnSyncWait", {sync, 1'000'000});
        std::thread opener([gate] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            Open(gate);
        });
        const uint64_t satisfied = Call("nvnSyncWait", {sync, 10'000'000'000});
        opener.join();
        const uint64_t finished = Call("nvnSyncWait", {sync, 0});
        std::fprintf(stderr, "fenced %llu %llu, then %llu, then %llu\n", static_cast<unsigned long long>(zero),
                     static_cast<unsigned long long>(short_wait), static_cast<unsigned long long>(satisfied),
                     static_cast<unsigned long long>(finished));
        // Refenced on the queue behind new held-back work (a second gate).
        const uint64_t gate2 = NewQueue(device);
        HoldBack(queue, gate2);
        Submit(queue, List([](uint64_t) {}));
        Call("nvnQueueFenceSync", {queue, sync, 0, 0});
        std::fprintf(stderr, "refenced %llu\n", static_cast<unsigned long long>(Call("nvnSyncWait", {sync, 0})));
        Open(gate2);
        Call("nvnQueueFinish", {queue});
        std::fprintf(stderr, "refenced finished %llu\n", static_cast<unsigned long long>(Call("nvnSyncWait", {sync, 0})));
        Call("nvnSyncFinalize", {sync});
        std::fprintf(stderr, "magic %u\n", nvn_test::Read<uint32_t>(sync));
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("never fenced 3")) << run.Text();
    EXPECT_TRUE(run.Has("fenced 2 2, then 1, then 0")) << run.Text();
    EXPECT_TRUE(run.Has("refenced 2")) << run.Text();
    EXPECT_TRUE(run.Has("refenced finished 0")) << run.Text();
    EXPECT_TRUE(run.Has("magic 0")) << run.Text();
}

// A wait on an address without a sync is logged once and waits for
// nothing; waits on syncs nothing fenced stop the run.
TEST_F(Syncs, StaleAndUnfencedWaits) {
    const auto run = InChild([] {
        const uint64_t device = NewDevice();
        const uint64_t queue = NewQueue(device);
        const uint64_t stale = Alloc(64);
        std::fprintf(stderr, "answers %llu %llu\n", static_cast<unsigned long long>(Call("nvnQueueWaitSync", {queue, stale})),
                     static_cast<unsigned long long>(Call("nvnQueueWaitSync", {queue, stale + 32})));
        Submit(queue, List([&](uint64_t cb) { Call("nvnCommandBufferWaitSync", {cb, stale}); }));
        Call("nvnQueueFinish", {queue});
        std::fprintf(stderr, "waits %zu stale 0x%llx\n", As<Queue>(queue, Type::queue)->waits.size(),
                     static_cast<unsigned long long>(stale));
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("answers 1 1")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: a wait on 0x"), 1u) << run.Text();

    ExpectFatal(
        [] {
            const uint64_t device = NewDevice();
            Call("nvnQueueWaitSync", {NewQueue(device), NewSync(device)});
        },
        "nvn: nvnQueueWaitSync on sync 0x");
    ExpectFatal(
        [] {
            const uint64_t device = NewDevice();
            const uint64_t queue = NewQueue(device);
            const uint64_t sync = NewSync(device);
            Submit(queue, List([&](uint64_t cb) { Call("nvnCommandBufferWaitSync", {cb, sync}); }));
        },
        "nvn: a command list waits for sync 0x");
}

// q2 waits for a sync fenced on q1 (held back): from a command list, every
// later part of the call (one record a part) waits on q1's timeline, so
// none of q2's event writes lands before q1's work does; from the queue,
// q2's next submission waits.
TEST_F(Syncs, CrossQueueWaitsHoldEveryLaterPart) {
    const auto run = InChild([] {
        setenv("RT_NVN_CUT_MS", "0.000001", 1);
        nvn_test::ValidatedCore();
        const uint64_t device = NewDevice();
        const uint64_t q1 = NewQueue(device), q2 = NewQueue(device), gate = NewQueue(device);
        const uint64_t sync = NewSync(device);
        uint64_t word = 0;
        const uint64_t event = NewEvent(0x10, &word);
        HoldBack(q1, gate);
        Submit(q1, List([&](uint64_t cb) { Call("nvnCommandBufferFenceSync", {cb, sync, 0, 0}); }));
        Submit(q2, List([&](uint64_t cb) {
                   Call("nvnCommandBufferWaitSync", {cb, sync});
                   for (uint32_t i = 0; i < 3; ++i) Call("nvnCommandBufferSignalEvent", {cb, event, 1, 0, 0, 1});
               }));
        Call("nvnQueueWaitSync", {q2, sync});
        const auto& waits = As<Queue>(q2, Type::queue)->waits;
        std::fprintf(stderr, "q2 submitted %llu, waits %zu on q1 %d value %llu\n",
                     static_cast<unsigned long long>(As<Queue>(q2, Type::queue)->submitted), waits.size(),
                     !waits.empty() && waits[0].first.get() == As<Queue>(q1, Type::queue),
                     static_cast<unsigned long long>(waits.empty() ? 0 : waits[0].second));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Call("nvnQueueFlush", {q2});
        std::fprintf(stderr, "held: word %u retired %llu\n", nvn_test::Read<uint32_t>(word),
                     static_cast<unsigned long long>(As<Queue>(q2, Type::queue)->retired.load()));
        Open(gate);
        Call("nvnQueueFinish", {q2});
        std::fprintf(stderr, "after: word %u value %llu\n", nvn_test::Read<uint32_t>(word),
                     static_cast<unsigned long long>(Call("nvnEventGetValue", {event})));
        Call("nvnQueueFinish", {q1});
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("q2 submitted 4, waits 1 on q1 1 value 1")) << run.Text();
    EXPECT_TRUE(run.Has("held: word 0 retired 0")) << run.Text();
    EXPECT_TRUE(run.Has("after: word 3 value 3")) << run.Text();
}

// Finalizing q1 with work in flight: its syncs answer at once afterwards
// and q2's pending wait on it is dropped (ASan: nothing reads the freed
// queue).
TEST_F(Syncs, FinalizeLeavesNoSyncOrWaitOnTheQueue) {
    const auto run = InChild([] {
        const uint64_t device = NewDevice();
        const uint64_t q1 = NewQueue(device), q2 = NewQueue(device), gate = NewQueue(device);
        const uint64_t a = NewSync(device), b = NewSync(device);
        HoldBack(q1, gate);
        Submit(q1, List([&](uint64_t cb) { Call("nvnCommandBufferFenceSync", {cb, a, 0, 0}); }));
        Call("nvnQueueFenceSync", {q1, b, 0, 0});
        Call("nvnQueueWaitSync", {q2, b});
        std::fprintf(stderr, "before: q2 waits %zu\n", As<Queue>(q2, Type::queue)->waits.size());
        std::thread opener([gate] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            Open(gate);
        });
        Call("nvnQueueFinalize", {q1});
        opener.join();
        std::fprintf(stderr, "after: q2 waits %zu, waits %llu %llu\n", As<Queue>(q2, Type::queue)->waits.size(),
                     static_cast<unsigned long long>(Call("nvnSyncWait", {a, 0})),
                     static_cast<unsigned long long>(Call("nvnSyncWait", {b, ~uint64_t{0}})));
        Call("nvnQueueWaitSync", {q2, a});
        Submit(q2, List([&](uint64_t cb) { Call("nvnCommandBufferWaitSync", {cb, b}); }));
        Call("nvnQueueFinish", {q2});
        std::fprintf(stderr, "q2 retired %llu\n", static_cast<unsigned long long>(As<Queue>(q2, Type::queue)->retired.load()));
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("before: q2 waits 1")) << run.Text();
    EXPECT_TRUE(run.Has("after: q2 waits 0, waits 0 0")) << run.Text();
    EXPECT_TRUE(run.Has("q2 retired 1")) << run.Text();
}

// q2's part waits (held back) on q1's timeline through a sync when q1 is
// finalized: q1 stays allocated, its semaphore with it, until that part
// retires, and goes then (the validation layers see no semaphore destroyed
// under a pending wait).
TEST_F(Syncs, AQueueWaitedOnOutlivesItsFinalizeUntilTheWaitRetires) {
    const auto run = InChild([] {
        nvn_test::ValidatedCore();
        const uint64_t device = NewDevice();
        const uint64_t q1 = NewQueue(device), q2 = NewQueue(device), gate = NewQueue(device);
        const uint64_t sync = NewSync(device);
        Submit(q1, List([&](uint64_t cb) { Call("nvnCommandBufferFenceSync", {cb, sync, 0, 0}); }));
        const std::weak_ptr<Queue> first = SharedQueue(q1);
        HoldBack(q2, gate);
        Submit(q2, List([&](uint64_t cb) { Call("nvnCommandBufferWaitSync", {cb, sync}); }));
        Call("nvnQueueFinalize", {q1});
        std::fprintf(stderr, "finalized: kept %d, q2 retired %llu\n", !first.expired(),
                     static_cast<unsigned long long>(As<Queue>(q2, Type::queue)->retired.load()));
        Open(gate);
        Call("nvnQueueFinish", {q2});
        std::fprintf(stderr, "retired: kept %d, sync %llu\n", !first.expired(),
                     static_cast<unsigned long long>(Call("nvnSyncWait", {sync, 0})));
        nvn_test::ReportValidation();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("finalized: kept 1, q2 retired 0")) << run.Text();
    EXPECT_TRUE(run.Has("retired: kept 0, sync 0")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

// Events: the word at pool size - 4 works, - 3 and offsets that would wrap
// stop; CPU signals write and add (wrapping); command-list signals land at
// retirement; modes above 1 stop the command.
TEST_F(Syncs, EventWordsAndTheirGuards) {
    const auto run = InChild([] {
        uint64_t word = 0;
        const uint64_t event = NewEvent(0xffc, &word);
        const uint64_t builder = Alloc(16);
        Call("nvnEventBuilderSetStorage", {builder, 0x1234, 0x40});
        const uint64_t out = Alloc(8);
        const uint64_t pool = Call("nvnEventBuilderGetStorage", {builder, out});
        std::fprintf(stderr, "builder %llx %llx %llx %llx\n", static_cast<unsigned long long>(pool),
                     static_cast<unsigned long long>(nvn_test::Read<uint64_t>(out)),
                     static_cast<unsigned long long>(Call("nvnEventBuilderGetMemoryPool", {builder})),
                     static_cast<unsigned long long>(Call("nvnEventBuilderGetMemoryOffset", {builder})));
        nvn_test::Write<uint32_t>(word, 1);
        Call("nvnEventSignal", {event, 1, 0xffffffff});
        const uint32_t added = nvn_test::Read<uint32_t>(word);
        Call("nvnEventSignal", {event, 0, 0x55});
        std::fprintf(stderr, "cpu %u %u offset %llx\n", added, static_cast<uint32_t>(Call("nvnEventGetValue", {event})),
                     static_cast<unsigned long long>(Call("nvnEventGetMemoryOffset", {event})));
        const uint64_t device = NewDevice();
        const uint64_t queue = NewQueue(device);
        Submit(queue, List([&](uint64_t cb) {
                   Call("nvnCommandBufferSignalEvent", {cb, event, 0, 0, 0, 7});
                   Call("nvnCommandBufferSignalEvent", {cb, event, 1, 0, 0, 5});
               }));
        Call("nvnQueueFinish", {queue});
        std::fprintf(stderr, "list %u\n", static_cast<uint32_t>(Call("nvnEventGetValue", {event})));
        Call("nvnEventFinalize", {event});
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("builder 1234 40 1234 40")) << run.Text();
    EXPECT_TRUE(run.Has("cpu 0 85 offset ffc")) << run.Text();
    EXPECT_TRUE(run.Has("list 12")) << run.Text();
    for (const int64_t offset : {int64_t{0xffd}, int64_t{-4}, int64_t{0x7ffffffffffffffe}}) {
        char line[96];
        std::snprintf(line, sizeof line, "nvn: nvnEventInitialize: offset 0x%llx outside its pool",
                      static_cast<unsigned long long>(offset));
        ExpectFatal([offset] { NewEvent(offset); }, line);
    }
    ExpectFatal(
        [] {
            const uint64_t event = NewEvent(0);
            auto rec = MakeRecorder(0x1000, 0x400);
            Call("nvnCommandBufferBeginRecording", {rec.cb});
            Call("nvnCommandBufferSignalEvent", {rec.cb, event, 2, 0, 0, 1});
        },
        "nvn: nvnCommandBufferSignalEvent mode 2 is not implemented yet");
}

} // namespace syncs_test
