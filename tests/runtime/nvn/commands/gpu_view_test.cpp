// The GPU's view of guest memory: a randomised differential test of the
// scan and the write index against a byte model of the pending writes,
// buffer-to-buffer copies on lavapipe read back in the same and the next
// submission, the failure texts, and the notes of reads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <thread>

#include "../gpu.h"
#include "memory/memory.h"
#include "nvn/commands/buffer_cache.h"
#include "nvn/commands/draw_profile.h"
#include "nvn/commands/gpu_view.h"
#include "nvn/object.h"
#include "nvn/commands/queue.h"
#include "nvn/objects/render.h"
#include "nvn/commands/translator.h"
#include "../recording.h"

namespace gpu_view_test {

using namespace rt::nvn;
using nvn_test::Alloc;
using nvn_test::Call;
using nvn_test::InChild;
using nvn_test::MakeRecorder;

constexpr uint64_t kArena = 2048;

// The brute-force model: the guest bytes, then every pending write of
// every list applied byte by byte in order; per byte the kind of its last
// writer; a read fails when an event word reaches into it only in part.
struct Model {
    std::vector<uint8_t> guest;

    static void Apply(const WriteBack& w, std::vector<uint8_t>& bytes, std::vector<uint8_t>& kinds, uint64_t base) {
        for (uint64_t k = 0; k < w.size; ++k) kinds[w.address - base + k] = w.kind;
        uint8_t* at = bytes.data() + (w.address - base);
        switch (w.kind) {
        case WriteBack::kData: std::memcpy(at, w.data.data(), w.size); break;
        case WriteBack::kFill:
            for (uint64_t k = 0; k < w.size; ++k) at[k] = static_cast<uint8_t>(w.value >> (8 * (k % 4)));
            break;
        case WriteBack::kStore: std::memcpy(at, &w.value, 4); break;
        default: {
            uint32_t word = 0;
            std::memcpy(&word, at, 4);
            word += w.value;
            std::memcpy(at, &word, 4);
        }
        }
    }
};

WriteBack RandomWrite(std::mt19937_64& rng, uint64_t base) {
    WriteBack w;
    w.kind = static_cast<uint8_t>(1 + rng() % 4);
    if (w.kind >= WriteBack::kStore) {
        w.address = base + 4 * (rng() % (kArena / 4));
        w.size = 4;
        w.value = static_cast<uint32_t>(rng());
        return w;
    }
    w.size = 1 + rng() % 64;
    w.address = base + rng() % (kArena - w.size);
    if (w.kind == WriteBack::kFill) {
        w.value = static_cast<uint32_t>(rng());
    } else {
        for (uint64_t k = 0; k < w.size; ++k) w.data.push_back(static_cast<uint8_t>(rng()));
    }
    return w;
}

// 100,000 operations: writes of kinds 1 to 4 into the current list, reads,
// submissions (up to four lists in flight) and retirements. Every read is
// answered by the scan and the index and both agree with the model (the
// index may give up only when an event is among the last writers).
TEST(GpuView, ScanAndIndexAgreeWithAByteModel) {
    SKIP_WITHOUT_WINDOW();
    nvn_test::InstallLayer();
    const uint64_t base = Alloc(kArena);
    std::mt19937_64 rng(68);
    Model model;
    model.guest.resize(kArena);
    for (uint8_t& b : model.guest) b = static_cast<uint8_t>(rng());
    rt::g_mem.Write(base, model.guest.data(), kArena);

    struct List {
        std::vector<WriteBack> writes;
        WriteIndex index;
    };
    std::deque<List> earlier;
    List current;
    RenderState state;
    uint64_t reads = 0, failures = 0, gave_up = 0;
    const auto retire_oldest = [&] {
        std::vector<uint8_t> kinds(kArena);
        for (const WriteBack& w : earlier.front().writes) Model::Apply(w, model.guest, kinds, base);
        rt::g_mem.Write(base, model.guest.data(), kArena);
        earlier.pop_front();
    };
    for (int op = 0; op < 100000; ++op) {
        const uint64_t dice = rng() % 100;
        if (dice < 40) {
            current.writes.push_back(RandomWrite(rng, base));
        } else if (dice < 50) {
            if (earlier.size() == 4) retire_oldest();
            earlier.push_back(std::move(current));
            current = List{};
        } else if (dice < 53 && !earlier.empty()) {
            retire_oldest();
        } else {
            const uint64_t size = 1 + rng() % 128;
            const uint64_t at = base + rng() % (kArena - size);
            std::vector<uint8_t> expected = model.guest;
            std::vector<uint8_t> kinds(kArena, 0);
            bool fails = false;
            for (List* list : [&] {
                     std::vector<List*> all;
                     for (List& l : earlier) all.push_back(&l);
                     all.push_back(&current);
                     return all;
                 }()) {
                for (const WriteBack& w : list->writes) {
                    Model::Apply(w, expected, kinds, base);
                    const bool event = w.kind == WriteBack::kStore || w.kind == WriteBack::kAdd;
                    const bool meets = w.address < at + size && w.address + w.size > at;
                    fails |= event && meets && (w.address < at || w.address + 4 > at + size);
                }
            }
            Translator t{state};
            t.write_backs = &current.writes;
            t.index = &current.index;
            for (List& l : earlier) t.earlier.push_back({&l.writes, &l.index, false});
            std::vector<uint8_t> scan(size);
            bool threw = false;
            try {
                ReadAsGpuSees(t, at, size, scan.data(), nullptr);
            } catch (const NotYet&) {
                threw = true;
            }
            ++reads;
            failures += threw;
            ASSERT_EQ(threw, fails) << "op " << op;
            const auto want = std::vector<uint8_t>(expected.begin() + static_cast<ptrdiff_t>(at - base),
                                                   expected.begin() + static_cast<ptrdiff_t>(at - base + size));
            if (!threw) {
                ASSERT_EQ(scan, want) << "scan, op " << op;
            }
            bool event_wins = false;
            for (uint64_t k = 0; k < size; ++k) {
                event_wins |= kinds[at - base + k] == WriteBack::kStore || kinds[at - base + k] == WriteBack::kAdd;
            }
            std::vector<uint8_t> indexed(size);
            std::vector<GpuPart> parts;
            const bool answered = IndexedRead(t, at, size, indexed.data(), parts);
            ASSERT_EQ(answered, !event_wins) << "op " << op;
            gave_up += !answered;
            if (answered) {
                ASSERT_EQ(indexed, want) << "index, op " << op;
                ASSERT_TRUE(parts.empty());
            }
        }
    }
    std::fprintf(stderr, "%llu reads, %llu failed, the index gave up on %llu\n", static_cast<unsigned long long>(reads),
                 static_cast<unsigned long long>(failures), static_cast<unsigned long long>(gave_up));
    EXPECT_GT(failures, 0u);
    EXPECT_GT(gave_up, 0u);
    EXPECT_GT(reads - failures - gave_up, 10000u);
}

// Interval insertion: later values replace what they cover, and an
// interval that spans the new one keeps both of its ends.
TEST(GpuView, InsertReplacingKeepsTheRemainders) {
    IntervalMap<int> map;
    InsertReplacing(map, 0, 100, 1);
    InsertReplacing(map, 20, 30, 2);
    InsertReplacing(map, 25, 60, 3);
    InsertReplacing(map, 10, 21, 4);
    const IntervalMap<int> want{{0, {10, 1}}, {10, {21, 4}}, {21, {25, 2}}, {25, {60, 3}}, {60, {100, 1}}};
    EXPECT_EQ(map, want);
}

// Without a parts list a read of GPU-only bytes is not possible, with the
// text naming what wrote them; events read in part fail too.
TEST(GpuView, ReadsThatCannotBeExpressedFailWithTheirText) {
    SKIP_WITHOUT_WINDOW();
    nvn_test::InstallLayer();
    const uint64_t at = Alloc(64);
    RenderState state;
    std::vector<WriteBack> current(2);
    current[0].kind = WriteBack::kBytes;
    current[0].address = at;
    current[0].size = 16;
    current[0].flags = kWriteFromBufferCopy;
    current[1].kind = WriteBack::kStore;
    current[1].address = at + 32;
    current[1].size = 4;
    Translator t{state};
    t.write_backs = &current;
    std::vector<uint8_t> bytes(64);
    struct Case {
        uint64_t address, size;
        const char* text;
    };
    const Case cases[] = {
        {at + 8, 4, "a CPU-side read of data the GPU wrote (CopyBufferToBuffer, this submission)"},
        {at + 32, 2, "a draw reading part of an event written earlier in its submission"},
        {at + 34, 8, "a draw reading part of an event written earlier in its submission"},
    };
    for (const Case& c : cases) {
        try {
            ReadAsGpuSees(t, c.address, c.size, bytes.data(), nullptr);
            ADD_FAILURE() << c.text;
        } catch (const NotYet& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    std::vector<GpuPart> parts;
    ReadAsGpuSees(t, at + 8, 28, bytes.data(), &parts);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].position, 0u);
    EXPECT_EQ(parts[0].size, 8u);
    EXPECT_EQ(parts[0].source, 8u);
}

// CPU-known bytes laid over GPU-only ones are uploaded after them: through
// a mapped ring they become a part of their own; a ring that is not mapped
// stops the run instead of writing through its null pointer.
TEST(GpuView, BytesOverGpuPartsNeedAMappedUploadRing) {
    SKIP_WITHOUT_WINDOW();
    struct Case {
        Vulkan::MemoryUsage usage;
        const char* expected;
    };
    const Case cases[] = {
        {Vulkan::MemoryUsage::Upload, "parts 3: gpu 8+8 gpu 0+4 cpu 4+4 = 7"},
        {Vulkan::MemoryUsage::DeviceLocal, "[rt] FATAL: nvn: a read as the GPU sees it: the upload ring is not mapped"},
    };
    for (const Case& c : cases) {
        const auto run = InChild([&] {
            nvn_test::InstallLayer();
            const uint64_t at = Alloc(64);
            RenderState state;
            std::vector<WriteBack> current(2);
            current[0].kind = WriteBack::kBytes;
            current[0].address = at;
            current[0].size = 16;
            current[0].flags = kWriteFromBufferCopy;
            current[1].kind = WriteBack::kData;
            current[1].address = at + 4;
            current[1].data.assign(4, 7);
            current[1].size = 4;
            UploadRing ring;
            ring.usage = c.usage;
            Translator t{state};
            t.write_backs = &current;
            t.upload = &ring;
            std::vector<uint8_t> bytes(16);
            std::vector<GpuPart> parts;
            ReadAsGpuSees(t, at, 16, bytes.data(), &parts);
            // One line in one write: the layer's threads log beside it.
            std::string line = "parts " + std::to_string(parts.size()) + ":";
            for (const GpuPart& part : parts) {
                line += std::string(part.uploaded ? " cpu " : " gpu ") + std::to_string(part.position) + "+" +
                        std::to_string(part.size);
            }
            std::fprintf(stderr, "%s = %u\n", line.c_str(), bytes[4]);
        });
        EXPECT_TRUE(run.Has(c.expected)) << run.Text();
    }
}

// With the draw profile on, a scanned read counts the entries of every list
// it looked at (the earlier submission's and the current one) and its
// bytes under the running phase. The write-index check names that phase
// when the index answers differently from the scan: here an index that an
// entry shrank under after it was indexed.
TEST(GpuView, TheProfileCountsScannedWritesAndTheCheckNamesThePhase) {
    SKIP_WITHOUT_WINDOW();
    const auto run = InChild([] {
        setenv("RT_PROFILE_DRAWS", "1", 1);
        setenv("RT_NVN_WRITE_INDEX_CHECK", "1", 1);
        nvn_test::InstallLayer();
        const uint64_t at = Alloc(64);
        const auto data = [&](uint64_t offset, uint8_t value) {
            WriteBack write;
            write.address = at + offset;
            write.size = 4;
            write.data.assign(4, value);
            return write;
        };
        std::vector<WriteBack> older{data(0, 1), data(4, 2), data(40, 3)}, current{data(8, 4), data(12, 5)};
        WriteIndex older_index, current_index;
        RenderState state;
        Translator t{state};
        t.write_backs = &current;
        t.index = &current_index;
        t.earlier.push_back({&older, &older_index, false});
        std::vector<uint8_t> bytes(16);
        const PhaseScope phase(kPhaseTexel);
        ReadAsGpuSees(t, at, 16, bytes.data(), nullptr);
        std::fprintf(stderr, "scanned %llu, texel bytes %llu\n",
                     static_cast<unsigned long long>(g_profile.writes_scanned.load()),
                     static_cast<unsigned long long>(g_profile.phase_bytes[kPhaseTexel].load()));
        const UploadRing::Slice slice{VK_NULL_HANDLE, 0, bytes.data()};
        FillAsGpuSees(t, at, 16, slice); // indexes both lists; the scan agrees
        current[0].size = 2;              // the index still has it to +12
        FillAsGpuSees(t, at, 16, slice);
        std::fprintf(stderr, "child done\n");
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("scanned 5, texel bytes 16")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: WRITE INDEX CHECK: "), 1u) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: WRITE INDEX CHECK: the read of 0x"), 1u) << run.Text();
    bool named = false;
    for (const std::string& line : run.lines) named = named || line.find("+0x10 (phase 4) differs from the scan: ") != std::string::npos;
    EXPECT_TRUE(named) << run.Text();
}

// The note of a read: the hash of no bytes, GPU parts, a reused read, and a
// read whose bytes are not on the host (nothing is read through it).
TEST(GpuView, NotesOfReads) {
    ReadNotes& notes = ThreadReadNotes();
    NoteRead(0x10, 4, nullptr, nullptr, false);
    EXPECT_EQ(notes.text, "") << "not collecting";
    notes.collecting = true;
    const uint8_t bytes[4] = {1, 2, 3, 4};
    const std::vector<GpuPart> parts{{VK_NULL_HANDLE, 0, 0, 2, false}, {VK_NULL_HANDLE, 0, 2, 2, true}};
    NoteRead(0x1000, 0, bytes, nullptr, false);
    NoteRead(0x2000, 4, bytes, &parts, true);
    NoteRead(0x3000, 1 << 20, nullptr, nullptr, false);
    char want[160];
    std::snprintf(want, sizeof want, " 0x1000+0x0#4fd0bfc1 =0x2000+0x4#%08x+gpu2[0x0:0x2,0x2:0x2] 0x3000+0x100000#--------",
                  FoldedFnv(bytes, 4));
    EXPECT_EQ(notes.text, want);
    EXPECT_EQ(FoldedFnv(nullptr, 0), 0x4fd0bfc1u);
    notes = ReadNotes{};
}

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

void SubmitList(uint64_t queue, const std::function<void(uint64_t cb)>& record) {
    auto rec = MakeRecorder(0x4000, 0x400);
    Call("nvnCommandBufferBeginRecording", {rec.cb});
    record(rec.cb);
    const uint64_t list = Alloc(8);
    nvn_test::Write<uint64_t>(list, Call("nvnCommandBufferEndRecording", {rec.cb}));
    Call("nvnQueueSubmitCommands", {queue, 1, list});
}

void Open(uint64_t gate) {
    const auto signal = reinterpret_cast<PFN_vkSignalSemaphore>(
        Vk().dld.vkGetDeviceProcAddr(*Vk().device->GetLogical(), "vkSignalSemaphore"));
    const VkSemaphoreSignalInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO, nullptr,
                                     *As<Queue>(gate, Type::queue)->timeline, 1};
    if (signal(*Vk().device->GetLogical(), &info) != VK_SUCCESS) std::fprintf(stderr, "signal failed\n");
}

// Copies whose source the GPU wrote earlier in the same submission and in
// an earlier one still in flight take it as GPU parts; an update over the
// copied bytes lands after them; with the write-index check on, no read
// differs; with every GPU part kept, no synchronisation hazard (the
// layer's instance turns the validation layer's synchronisation checks on
// with it). The draw profile is on: the scan's keeping of the visible
// parts is timed whenever a read takes two parts or more.
nvn_test::ChildRun CopiesOnTheGpu(const char* env) {
    auto run = InChild([env] {
        if (env != nullptr) setenv(env, "1", 1);
        setenv("RT_PROFILE_DRAWS", "1", 1);
        nvn_test::ValidatedCore();
        const uint64_t device = NewDevice();
        const uint64_t queue = NewQueue(device), gate = NewQueue(device);
        const auto pool = nvn_test::MakePool(0x1000);
        const uint64_t a = pool.storage, b = a + 0x100, c = a + 0x200, d = a + 0x300, e = a + 0x400;
        std::vector<uint8_t> known(32);
        for (size_t i = 0; i < known.size(); ++i) known[i] = static_cast<uint8_t>(0x40 + i);
        nvn_test::PutBytes(a, known);
        const uint64_t update = Alloc(16);
        nvn_test::PutBytes(update, {0xee, 0xdd, 0xcc});
        As<Queue>(queue, Type::queue)->waits.push_back({SharedQueue(gate), 1});
        SubmitList(queue, [&](uint64_t cb) {
            Call("nvnCommandBufferCopyBufferToBuffer", {cb, a, b, 32, 0});
            Call("nvnCommandBufferCopyBufferToBuffer", {cb, b, c, 32, 0});
            Call("nvnCommandBufferUpdateUniformBuffer", {cb, b, 32, 5, 3, update});
            Call("nvnCommandBufferCopyBufferToBuffer", {cb, b, e, 32, 0});
        });
        SubmitList(queue, [&](uint64_t cb) { Call("nvnCommandBufferCopyBufferToBuffer", {cb, b + 4, d, 16, 0}); });
        std::fprintf(stderr, "held: %s\n", nvn_test::Hex(c, 4).c_str());
        Open(gate);
        Call("nvnQueueFinish", {queue});
        std::fprintf(stderr, "b %s\n", nvn_test::Hex(b, 12).c_str());
        std::fprintf(stderr, "c %s\n", nvn_test::Hex(c, 32).c_str());
        std::fprintf(stderr, "d %s\n", nvn_test::Hex(d, 16).c_str());
        std::fprintf(stderr, "e %s\n", nvn_test::Hex(e, 12).c_str());
        std::fprintf(stderr, "past e %s\n", nvn_test::Hex(e + 32, 4).c_str());
        uint64_t visible_ns = 0;
        for (const auto& phase : rt::nvn::g_profile.part_ns) visible_ns += phase[rt::nvn::kPartVisibleParts];
        std::fprintf(stderr, "visible parts timed: %s\n", visible_ns > 0 ? "yes" : "no");
        nvn_test::ReportValidation();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("held: 00 00 00 00")) << run.Text();
    EXPECT_TRUE(run.Has("c 40 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 51 52 53 54 55 56 57 58 59 5a 5b 5c 5d 5e 5f"))
        << run.Text();
    EXPECT_TRUE(run.Has("d 44 ee dd cc 48 49 4a 4b 4c 4d 4e 4f 50 51 52 53")) << run.Text();
    EXPECT_TRUE(run.Has("b 40 41 42 43 44 ee dd cc 48 49 4a 4b")) << run.Text();
    EXPECT_TRUE(run.Has("e 40 41 42 43 44 ee dd cc 48 49 4a 4b")) << run.Text();
    EXPECT_TRUE(run.Has("past e 00 00 00 00")) << run.Text();
    EXPECT_GE(run.CountStartingWith("[rt] nvn: a read of 0x20 bytes at 0x"), 1u) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: WRITE INDEX CHECK"), 0u) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported:"), 0u) << run.Text();
    return run;
}

class GpuCopies : public nvn_test::LayerOnLavapipe {};

// The write index answers without the scan, so nothing is kept visible;
// the check's scan keeps the parts of the updated copies; with every part
// kept the step is left out.
TEST_F(GpuCopies, CopiesReadWhatTheGpuWrote) {
    EXPECT_TRUE(CopiesOnTheGpu(nullptr).Has("visible parts timed: no"));
}
TEST_F(GpuCopies, CopiesReadWhatTheGpuWroteWithTheIndexCheck) {
    EXPECT_TRUE(CopiesOnTheGpu("RT_NVN_WRITE_INDEX_CHECK").Has("visible parts timed: yes"));
}
TEST_F(GpuCopies, CopiesReadWhatTheGpuWroteWithEveryPart) {
    EXPECT_TRUE(CopiesOnTheGpu("RT_NVN_ALL_GPU_PARTS").Has("visible parts timed: no"));
}

} // namespace gpu_view_test
