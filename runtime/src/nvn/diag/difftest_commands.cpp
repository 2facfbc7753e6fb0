// The differential test's command-buffer and queue scenarios: a layer and
// an SDK command buffer driven side by side with their memory handed out
// by TestCallback, the command lists the layer records, and the layer's
// queue with syncs, counter reports and buffer copies.
#include <cstring>
#include <vector>

#include "hle/hle.h"
#include "memory/memory.h"
#include "nvn/objects/cmdbuf.h"
#include "nvn/diag/difftest.h"
#include "nvn/guest_io.h"
#include "rt.h"

namespace rt::nvn::difftest {

namespace {

using ull = unsigned long long;

// Drives two groups of checks. The command-buffer part first steps a layer and an SDK object
// through empty recordings and compares their control-memory figures, callbacks and handles, then
// has the layer alone record numbered counter reports and walks the lists to see that none is lost
// or out of order. The queue part submits small command buffers and reads the results back from
// guest memory after a sync wait or a finish. Objects and memory sit at fixed scratch addresses
// that are used again, so a phase must finalize what it made before the next one initializes
// there.
constexpr uint64_t kLayerControl = 0xf1114000;
constexpr uint64_t kSdkControl = 0xf1110000;
constexpr uint64_t kRecordControl = 0xf1116000;
constexpr uint64_t kPoolBuilder = 0xf110a600;
constexpr uint64_t kPool = 0xf110a400;
// The storage also holds the copy areas of the queue scenario at offsets 0x2000, 0x3000 and
// 0x4000, clear of the 4096 command bytes taken from offset 0.
constexpr uint64_t kPoolStorage = 0xf1118000;
constexpr uint64_t kPoolBytes = 0x8000;
constexpr uint64_t kPoolFlags = 36;
constexpr uint32_t kLists = 4;
constexpr uint32_t kReportsPerList = 60;
constexpr uint32_t kRounds = 16;
// Minimum sizes the layer is expected to ask for; TestCallback hands out smaller chunks, so
// recording has to go on across several of them.
constexpr uint64_t kControlAsk = 256;
constexpr uint64_t kCommandAsk = 512;
constexpr uint64_t kAllOnes = ~uint64_t{0};

// Report 1 gets 0x100000100: the addresses lie above 4 GiB and differ per report, so a truncated
// or mixed-up address shows. The lists that carry them are not submitted, so nothing has to be
// mapped there.
uint64_t CounterAddress(uint64_t r) { return (r + 0x1000000) * 256; }

void Check(bool ok, const std::string& what, uint64_t got, uint64_t expected) {
    ++g_compared;
    Expect(ok, what, got, expected);
}

// ---- Command buffers ----

void ResetSide(size_t n, uint64_t control_base, uint64_t control_next) {
    g_cb[n] = CallbackSide{control_base, control_next, 0, 0, {}};
}

void SetUpComparisonSide(GuestContext* context, uint64_t callback, bool sdk) {
    const size_t n = sdk ? 1 : 0;
    const uint64_t object = sdk ? kSdkObject : kLayerObject;
    const uint64_t control = sdk ? kSdkControl : kLayerControl;
    // The first 64 control bytes are handed over directly below, so memory given by callbacks has
    // to start after them.
    ResetSide(n, control, control + 64);
    const std::vector<uint8_t> zeros(kObjectBytes, 0);
    g_mem.Write(object, zeros.data(), zeros.size());
    Call(context, sdk, "nvnCommandBufferInitialize", object, {kDevice});
    Call(context, sdk, "nvnCommandBufferSetMemoryCallback", object, {callback});
    Call(context, sdk, "nvnCommandBufferSetMemoryCallbackData", object, {n});
    Call(context, sdk, "nvnCommandBufferAddControlMemory", object, {control, 64});
}

void CompareStates(GuestContext* context, const char* after) {
    for (const char* getter : {"nvnCommandBufferGetControlMemorySize", "nvnCommandBufferGetControlMemoryUsed",
                               "nvnCommandBufferGetControlMemoryFree", "nvnCommandBufferGetMemoryCallback"}) {
        const uint64_t sdk = Call(context, true, getter, kSdkObject, {});
        const uint64_t layer = Call(context, false, getter, kLayerObject, {});
        ++g_compared;
        if (layer == sdk) continue;
        Expect(false, std::string("command buffers: ") + getter, layer, sdk);
        Log("difftest:   (after %s)", after);
    }
    // Compares event kinds, order and minimum sizes; the logged numbers are just the counts and
    // can be equal when the contents differ.
    Check(g_cb[0].events == g_cb[1].events, "command buffers: control callbacks (count)", g_cb[0].events.size(),
          g_cb[1].events.size());
}

void ComparisonPhase(GuestContext* context, uint64_t callback) {
    SetUpComparisonSide(context, callback, false);
    SetUpComparisonSide(context, callback, true);
    CompareStates(context, "AddControlMemory");
    for (uint32_t round = 0; round < kRounds; ++round) {
        Call(context, false, "nvnCommandBufferBeginRecording", kLayerObject, {});
        Call(context, true, "nvnCommandBufferBeginRecording", kSdkObject, {});
        CompareStates(context, "BeginRecording");
        // The two sides record into different control areas, so handles are compared as offsets
        // from their own base.
        const uint64_t layer = Call(context, false, "nvnCommandBufferEndRecording", kLayerObject, {}) - kLayerControl;
        const uint64_t sdk = Call(context, true, "nvnCommandBufferEndRecording", kSdkObject, {}) - kSdkControl;
        CompareStates(context, "EndRecording");
        Check(layer == sdk, "command buffers: handle (offset)", layer, sdk);
    }
    Log("difftest: command buffers: control memory: %zu callbacks each", g_cb[0].events.size());
    // Both command buffers end here: the record phase initializes the
    // layer's object again and must not leave a live one behind it.
    Call(context, false, "nvnCommandBufferFinalize", kLayerObject, {});
    Call(context, true, "nvnCommandBufferFinalize", kSdkObject, {});
}

void MakePool(GuestContext* context, uint64_t device) {
    Layer(context, "nvnMemoryPoolBuilderSetDefaults", kPoolBuilder);
    Layer(context, "nvnMemoryPoolBuilderSetDevice", kPoolBuilder, {device});
    Layer(context, "nvnMemoryPoolBuilderSetFlags", kPoolBuilder, {kPoolFlags});
    Layer(context, "nvnMemoryPoolBuilderSetStorage", kPoolBuilder, {kPoolStorage, kPoolBytes});
    // The pool address is used by both scenarios on different devices, so a pool must be finalized
    // before this runs again.
    if (Layer(context, "nvnMemoryPoolInitialize", kPool, {kPoolBuilder}) == 0) Fatal("difftest: the test pool failed");
}

// The records of one list, checked against the running number r.
struct ListWalk {
    uint32_t records = 0;
    size_t segments = 0;
};

// Walks the records of a list segment by segment; r runs on from one list to the next, so a record
// dropped at a list or chunk boundary shifts the numbers after it.
ListWalk CheckList(uint64_t handle, uint32_t& r) {
    ListWalk walk;
    const std::vector<Segment> segments = Segments(handle);
    walk.segments = segments.size();
    for (const Segment& segment : segments) {
        std::vector<uint8_t> bytes(segment.size);
        g_mem.Read(segment.address, bytes.data(), bytes.size());
        for (uint64_t at = 0; at < bytes.size();) {
            uint32_t header = 0;
            std::memcpy(&header, bytes.data() + at, std::min<uint64_t>(4, bytes.size() - at));
            // Low half op, high half size in bytes with the header included: 0x00140001 is op 1
            // with 20 bytes.
            const uint32_t op = header & 0xffff;
            const uint32_t size = header >> 16;
            // A size of 0 would keep the loop in place and a bad one would lose the start of the
            // next record, so the run stops here. A segment must therefore cover written records
            // and no unused tail.
            if (size < 4 || size % 4 != 0 || at + size > bytes.size()) {
                Fatal("nvn: command list 0x%llx: bad record (op %u, size %u) at 0x%llx", static_cast<ull>(handle), op,
                      size, static_cast<ull>(segment.address + at));
            }
            Check(op == 1 && size == 20, "command buffers: record op", op, 1);
            uint32_t counter = 0;
            uint64_t address = 0;
            // A shorter record leaves both fields 0, which cannot pass even for r = 0, whose
            // address is 0x100000000.
            if (size >= 20) {
                std::memcpy(&counter, bytes.data() + at + 4, sizeof counter);
                std::memcpy(&address, bytes.data() + at + 12, sizeof address);
            }
            // The report shows the counter alone; equal numbers there mean the address was wrong.
            Check(counter == r && address == CounterAddress(r), "command buffers: record counter", counter, r);
            ++r;
            ++walk.records;
            at += size;
        }
    }
    return walk;
}

void RecordPhase(GuestContext* context, uint64_t callback) {
    MakePool(context, kDevice);
    // No control memory is given up front here, so the first chunk has to come through the
    // callback, from the very start of the area.
    ResetSide(2, kRecordControl, kRecordControl);
    g_test_pool = kPool;
    Layer(context, "nvnCommandBufferInitialize", kLayerObject, {kDevice});
    Layer(context, "nvnCommandBufferSetMemoryCallback", kLayerObject, {callback});
    Layer(context, "nvnCommandBufferSetMemoryCallbackData", kLayerObject, {2});
    std::vector<uint64_t> handles;
    for (uint64_t k = 0; k < kLists; ++k) {
        Layer(context, "nvnCommandBufferBeginRecording", kLayerObject);
        // List 2 holds reports 120 to 179. The lists are checked after the last one is recorded,
        // so a later list that overwrites an earlier one is found.
        for (uint64_t i = kReportsPerList * k; i < kReportsPerList * (k + 1); ++i) {
            Layer(context, "nvnCommandBufferReportCounter", kLayerObject, {i, CounterAddress(i)});
        }
        handles.push_back(Layer(context, "nvnCommandBufferEndRecording", kLayerObject));
    }
    uint32_t command_callbacks = 0;
    uint32_t control_callbacks = 0;
    for (const auto& [event, size] : g_cb[2].events) {
        if (event == kEventControl) {
            ++control_callbacks;
            Check(size == kControlAsk, "command buffers: control callback size", size, kControlAsk);
        } else {
            ++command_callbacks;
            Check(size == kCommandAsk, "command buffers: command callback size", size, kCommandAsk);
        }
    }
    uint32_t r = 0;
    size_t segments = 0;
    for (const uint64_t handle : handles) {
        const ListWalk walk = CheckList(handle, r);
        segments += walk.segments;
        Check(walk.records == kReportsPerList, "command buffers: records in a list", walk.records, kReportsPerList);
    }
    Log("difftest: command buffers: %u records in %u lists, %zu segments, %u command and %u control callbacks", r,
        kLists, segments, command_callbacks, control_callbacks);
    // Finalized after the walk, since the lists lie in memory given to this command buffer and
    // taken from this pool.
    Layer(context, "nvnCommandBufferFinalize", kLayerObject);
    Layer(context, "nvnMemoryPoolFinalize", kPool);
}

// ---- Queue ----

constexpr uint64_t kQueueDeviceBuilder = 0xf110aa00;
constexpr uint64_t kQueueDevice = 0xf110a800;
constexpr uint64_t kQueueBuilder = 0xf110ae00;
constexpr uint64_t kQueue = 0xf110ac00;
constexpr uint64_t kSyncA = 0xf110b000;
constexpr uint64_t kSyncB = 0xf110b200;
constexpr uint64_t kQueueCommandBuffer = 0xf110b400;
constexpr uint64_t kSlots = 0xf110b600;
constexpr uint32_t kSlotCount = 32;
constexpr uint64_t kScenarioControl = 0xf1110000;
constexpr uint64_t kHandle = 0xf1109000;
constexpr uint64_t kCopySource = 0xf111a000;
constexpr uint64_t kCopyFirst = 0xf111b000;
constexpr uint64_t kCopySecond = 0xf111c000;

// Report numbers wrap after 32: number 33 lands in slot 1, 16 bytes past the start.
uint64_t Slot(uint32_t i) { return kSlots + 16 * (i % kSlotCount); }

struct Report {
    uint64_t value;
    uint64_t timestamp;
};
Report ReadSlot(uint32_t i) { return {Load<uint64_t>(Slot(i)), Load<uint64_t>(Slot(i) + 8)}; }

void FillSlots() {
    // All ones serves as the unwritten mark: reports here should have value 0, and a timestamp of
    // kAllOnes counts as missing.
    const std::vector<uint8_t> ones(16 * kSlotCount, 0xff);
    g_mem.Write(kSlots, ones.data(), ones.size());
}

// A command buffer of the scenario with its memory, recording.
void BeginScenarioBuffer(GuestContext* context, uint64_t device) {
    Layer(context, "nvnCommandBufferInitialize", kQueueCommandBuffer, {device});
    // There is no callback, so a scenario must fit in 4096 command and 1024 control bytes. The
    // same memory is recorded over again without waiting for the GPU, so SubmitCommands must be
    // done with the list when it returns.
    Layer(context, "nvnCommandBufferAddCommandMemory", kQueueCommandBuffer, {kPool, 0, 4096});
    Layer(context, "nvnCommandBufferAddControlMemory", kQueueCommandBuffer, {kScenarioControl, 1024});
    Layer(context, "nvnCommandBufferBeginRecording", kQueueCommandBuffer);
}

void SubmitScenarioBuffer(GuestContext* context) {
    // SubmitCommands takes a count and the address of an array of handles, so the one handle goes
    // through guest memory.
    Store<uint64_t>(kHandle, Layer(context, "nvnCommandBufferEndRecording", kQueueCommandBuffer));
    Layer(context, "nvnQueueSubmitCommands", kQueue, {1, kHandle});
    Layer(context, "nvnCommandBufferFinalize", kQueueCommandBuffer);
}

// n timestamp reports from slot `first`, with a barrier after every third,
// waiting on `wait` and fencing `fence` when they are not 0.
void TestSubmission(GuestContext* context, uint32_t n, uint32_t first, uint64_t fence, uint64_t wait) {
    BeginScenarioBuffer(context, kQueueDevice);
    if (wait != 0) Layer(context, "nvnCommandBufferWaitSync", kQueueCommandBuffer, {wait});
    for (uint32_t i = 0; i < n; ++i) {
        Layer(context, "nvnCommandBufferReportCounter", kQueueCommandBuffer, {0, Slot(first + i)});
        // With n = 5 the barriers follow reports 1 and 4, counted from 0.
        if (i % 3 == 1) Layer(context, "nvnCommandBufferBarrier", kQueueCommandBuffer, {256});
    }
    if (fence != 0) Layer(context, "nvnCommandBufferFenceSync", kQueueCommandBuffer, {fence, 0, 0});
    SubmitScenarioBuffer(context);
}

// Slots [first, first + count): value 0, written, in order.
void CheckReports(uint32_t first, uint32_t count, const char* unwritten, const char* order, bool check_value_as_value) {
    for (uint32_t i = first; i < first + count; ++i) {
        const Report report = ReadSlot(i);
        // Both branches test the same thing; the flag picks whether the value or the timestamp is
        // logged.
        if (check_value_as_value) {
            Check(report.value == 0 && report.timestamp != kAllOnes, unwritten, report.value, 0);
        } else {
            Check(report.value == 0 && report.timestamp != kAllOnes, unwritten, report.timestamp, 0);
        }
        if (i == first) continue;
        const uint64_t earlier = ReadSlot(i - 1).timestamp;
        Check(report.timestamp >= earlier, order, report.timestamp, earlier);
    }
}

void QueueSetUp(GuestContext* context) {
    Layer(context, "nvnDeviceBuilderSetDefaults", kQueueDeviceBuilder);
    if (Layer(context, "nvnDeviceInitialize", kQueueDevice, {kQueueDeviceBuilder}) == 0) {
        Fatal("difftest: the test device failed");
    }
    Layer(context, "nvnQueueBuilderSetDevice", kQueueBuilder, {kQueueDevice});
    Layer(context, "nvnQueueBuilderSetDefaults", kQueueBuilder);
    if (Layer(context, "nvnQueueInitialize", kQueue, {kQueueBuilder}) == 0) Fatal("difftest: the test queue failed");
    Layer(context, "nvnSyncInitialize", kSyncA, {kQueueDevice});
    Layer(context, "nvnSyncInitialize", kSyncB, {kQueueDevice});
}

void SyncChecks(GuestContext* context) {
    // Must run before kSyncA is fenced, as the expected 3 belongs to a sync without a fence.
    const uint64_t first = Layer(context, "nvnSyncWait", kSyncA, {0});
    const uint64_t second = Layer(context, "nvnSyncWait", kSyncA, {0});
    Check(second == 3, "queue: wait on a sync never fenced", first, 3);
    Layer(context, "nvnQueueFenceSync", kQueue, {kSyncA, 0, 0});
    Check(Layer(context, "nvnSyncWait", kSyncA, {kAllOnes}) == 0, "queue: a fence with nothing submitted", 0, 0);
}

void FencedReports(GuestContext* context) {
    FillSlots();
    TestSubmission(context, 3, 0, kSyncA, 0);
    // Results 0 and 1 both pass. The reports are read with no QueueFinish, so they must be in
    // guest memory before the sync signals.
    const uint64_t waited = Layer(context, "nvnSyncWait", kSyncA, {kAllOnes});
    Check(waited <= 1, "queue: wait for a submitted fence", waited, 1);
    CheckReports(0, 3, "queue: counter report written before its sync signaled", "queue: counter order", false);
    TestSubmission(context, 1, 3, 0, kSyncA);
    Layer(context, "nvnQueueFenceSync", kQueue, {kSyncB, 0, 0});
    Check(Layer(context, "nvnSyncWait", kSyncB, {kAllOnes}) <= 1, "queue: queue fence after a submission", 0, 0);
    const uint64_t third = ReadSlot(3).timestamp;
    const uint64_t second = ReadSlot(2).timestamp;
    Check(third >= second, "queue: counters of a later submission", third, second);
}

void FiftySubmissions(GuestContext* context) {
    FillSlots();
    uint32_t total = 0;
    uint32_t n = 1;
    for (uint32_t j = 0; j < 50; ++j) {
        // Submissions pile up without a wait and write slots more than once, so their reports must
        // land in submission order.
        TestSubmission(context, n, total % kSlotCount, j == 49 ? kSyncB : 0, 0);
        total += n;
        // Gives 1, 8, 15, 2, 9 and so on, between 1 and 20, for 505 reports in total.
        n = (7 * j + 7) % 20 + 1;
    }
    Layer(context, "nvnQueueFinish", kQueue);
    Check(Layer(context, "nvnSyncWait", kSyncB, {0}) == 0, "queue: after QueueFinish", 1, 0);
    if (total <= 31) return;
    uint64_t previous = 0;
    for (uint32_t i = 0; i < kSlotCount; ++i) {
        // total itself wraps to the oldest report still held: 505 is slot 25, last written by
        // report 473, and the newest, 504, comes last in slot 24.
        const uint64_t timestamp = ReadSlot(total + i).timestamp;
        Check(timestamp != kAllOnes && timestamp >= previous, "queue: reports of 50 submissions in order", timestamp,
              previous);
        previous = timestamp;
    }
}

void SamplesPassed(GuestContext* context) {
    FillSlots();
    BeginScenarioBuffer(context, kQueueDevice);
    // No draws are recorded, so counter 1 must read 0 before the reset, after it and in a second
    // command buffer.
    Layer(context, "nvnCommandBufferReportCounter", kQueueCommandBuffer, {1, Slot(0)});
    Layer(context, "nvnCommandBufferResetCounter", kQueueCommandBuffer, {1});
    Layer(context, "nvnCommandBufferReportCounter", kQueueCommandBuffer, {1, Slot(1)});
    Layer(context, "nvnCommandBufferReportCounter", kQueueCommandBuffer, {0, Slot(2)});
    SubmitScenarioBuffer(context);
    BeginScenarioBuffer(context, kQueueDevice);
    Layer(context, "nvnCommandBufferReportCounter", kQueueCommandBuffer, {1, Slot(3)});
    SubmitScenarioBuffer(context);
    Layer(context, "nvnQueueFinish", kQueue);
    CheckReports(0, 4, "queue: SAMPLES_PASSED report without draws", "queue: SAMPLES_PASSED report order", true);
}

void BufferCopies(GuestContext* context) {
    std::vector<uint8_t> source(256);
    // 7 is odd, so the 256 bytes are distinct (3, 10, 17 and so on) and a shifted copy cannot
    // match.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>((7 * i + 3) % 256);
    const std::vector<uint8_t> ones(256, 0xff);
    g_mem.Write(kCopySource, source.data(), source.size());
    g_mem.Write(kCopyFirst, ones.data(), ones.size());
    g_mem.Write(kCopySecond, ones.data(), ones.size());
    std::vector<uint8_t> expected = source;
    // The fill covers bytes 0x40 to 0x5f, stored as dd cc bb aa in little-endian order.
    for (size_t i = 64; i < 96; i += 4) {
        const uint32_t word = 0xaabbccdd;
        std::memcpy(expected.data() + i, &word, sizeof word);
    }
    BeginScenarioBuffer(context, kQueueDevice);
    // The three commands depend on one another with no barrier recorded between them: the first
    // copy must see the fill, and the second must see the first copy.
    Layer(context, "nvnCommandBufferClearBuffer", kQueueCommandBuffer, {kCopySource + 0x40, 32, 0xaabbccdd});
    Layer(context, "nvnCommandBufferCopyBufferToBuffer", kQueueCommandBuffer, {kCopySource, kCopyFirst, 256, 0});
    Layer(context, "nvnCommandBufferCopyBufferToBuffer", kQueueCommandBuffer, {kCopyFirst + 0x10, kCopySecond + 0x10, 240, 0});
    SubmitScenarioBuffer(context);
    Layer(context, "nvnQueueFinish", kQueue);
    std::vector<uint8_t> first(256), second(256);
    g_mem.Read(kCopyFirst, first.data(), first.size());
    g_mem.Read(kCopySecond, second.data(), second.size());
    for (size_t i = 0; i < 256; ++i) {
        if (first[i] != expected[i]) {
            Check(false, "queue: CopyBufferToBuffer over a pending fill", first[i], expected[i]);
            return;
        }
        // The second copy starts 16 bytes in on both ends, so bytes 0 to 15 keep 0xff and the
        // others equal the same index in the first.
        const uint8_t want = i < 16 ? 0xff : first[i];
        if (second[i] != want) {
            Check(false, "queue: CopyBufferToBuffer of a copy in the same submission", second[i],
                  i < 16 ? 0xff : expected[i]);
            return;
        }
    }
}

} // namespace

void RunCommandBufferTest(GuestContext* context) {
    static const uint64_t callback = hle::RegisterTyped<TestCallback>("difftest.cmdbufCallback");
    const uint64_t before = g_differences;
    ComparisonPhase(context, callback);
    RecordPhase(context, callback);
    Log("difftest: command buffers: %llu differences", static_cast<ull>(g_differences - before));
}

void RunQueueTest(GuestContext* context) {
    const uint64_t before = g_differences;
    QueueSetUp(context);
    // Has to come before the first submission, because it checks a fence with nothing submitted.
    SyncChecks(context);
    MakePool(context, kQueueDevice);
    FencedReports(context);
    FiftySubmissions(context);
    SamplesPassed(context);
    BufferCopies(context);
    // The device goes last, after the syncs, queue and pool made on it.
    Layer(context, "nvnSyncFinalize", kSyncA);
    Layer(context, "nvnSyncFinalize", kSyncB);
    Layer(context, "nvnQueueFinalize", kQueue);
    Layer(context, "nvnMemoryPoolFinalize", kPool);
    Layer(context, "nvnDeviceFinalize", kQueueDevice);
    Log("difftest: queue: %llu differences", static_cast<ull>(g_differences - before));
}

} // namespace rt::nvn::difftest
