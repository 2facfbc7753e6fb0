// NVN queues on lavapipe with the validation layers (children: the core is
// made once per process): the builder's bytes, the queue's start state,
// gathering and splitting of command lists, write-backs and counter reports
// applied at retirement and not before, waits, and the stops on bad records
// and failing semaphore calls. Records are written with the layer's own
// recorder; a submission is held back by making it wait on a second queue's
// timeline, which the test signals from the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <regex>
#include <thread>

#include "../bench.h"
#include "../gpu.h"
#include "memory/memory.h"
#include "hle/hle.h"
#include "nvn/objects/cmdbuf.h"
#include "nvn/layer.h"
#include "nvn/objects/formats.h"
#include "nvn/objects/images.h"
#include "nvn/object.h"
#include "nvn/commands/queue.h"
#include "nvn/commands/transfer.h"
#include "nvn/vk_core.h"
#include "../recording.h"
#include "../slow_barriers.h"

namespace {

using namespace rt::nvn;
using nvn_test::Alloc;
using nvn_test::Bytes;
using nvn_test::Call;
using nvn_test::Context;
using nvn_test::Hex;
using nvn_test::InChild;
using nvn_test::MakeRecorder;

// Helpers shared by the queue tests. They are static so that the bodies given to InChild can call
// them without a fixture object. Such a body runs in a child process and prints what it found on
// standard error; the parent then checks the exit code and the lines. A new check belongs in the
// parent, on a printed line.
class Queues : public nvn_test::LayerOnLavapipe {
protected:
    static uint64_t NewDevice() {
        const uint64_t builder = Alloc(64);
        const uint64_t device = Alloc(256);
        Call("nvnDeviceBuilderSetDefaults", {builder});
        Call("nvnDeviceInitialize", {device, builder});
        return device;
    }

    // Returns the guest address, which As<Queue> turns into the layer's object. A refused
    // initialisation is told on standard error and the address is returned all the same, so a test
    // sees it in the child's text.
    static uint64_t NewQueue(uint64_t device) {
        const uint64_t builder = Alloc(64);
        const uint64_t queue = Alloc(0x2000);
        Call("nvnQueueBuilderSetDevice", {builder, device});
        Call("nvnQueueBuilderSetDefaults", {builder});
        if (Call("nvnQueueInitialize", {queue, builder}) != 1) std::fprintf(stderr, "initialize failed\n");
        return queue;
    }

    // A recorded command list of the records that `record` makes.
    static uint64_t List(const std::function<void(uint64_t cb)>& record, uint64_t command = 0x4000) {
        auto rec = MakeRecorder(command, 0x400);
        Call("nvnCommandBufferBeginRecording", {rec.cb});
        record(rec.cb);
        // The handle is itself a guest address: the segment size test below finds the first
        // segment's address at handle + 8 and its size at handle + 16.
        return Call("nvnCommandBufferEndRecording", {rec.cb});
    }

    // Records sizeof payload bytes, tail padding included: a struct of a uint64_t and a uint32_t
    // makes 16 bytes, not 12. A payload of an odd length has to go through Record with its length
    // given, as the 5-byte update below does.
    template <typename T>
    static void Put(uint64_t cb, Op op, const T& payload) {
        Record(Context(), cb, op, &payload, sizeof payload);
    }

    // Lays the handles out as an array of 8-byte words in guest memory, in submission order. With
    // no handles one word is still allocated, so the call gets a real address together with the
    // count 0.
    static void Submit(uint64_t queue, std::vector<uint64_t> handles) {
        const uint64_t list = Alloc(8 * std::max<size_t>(handles.size(), 1));
        for (size_t i = 0; i < handles.size(); ++i) nvn_test::Write<uint64_t>(list + 8 * i, handles[i]);
        Call("nvnQueueSubmitCommands", {queue, handles.size(), list});
    }

    // Makes the queue's next submission wait until `other`'s timeline
    // reaches 1.
    static void HoldBack(uint64_t queue, uint64_t other) {
        // The gate queue must have had no submission of its own, because its first one would
        // signal 1 and open the gate. The waits are changed without the queue's mutex, so no other
        // thread may be submitting to this queue at that moment.
        As<Queue>(queue, Type::queue)->waits.push_back({SharedQueue(other), 1});
    }

    // A timeline semaphore may only be raised, so this works once per queue, and a test that holds
    // back two submissions needs two gate queues. Value 1 is what HoldBack waits for.
    static void SignalOnHost(uint64_t queue) {
        const auto signal = reinterpret_cast<PFN_vkSignalSemaphore>(
            Vk().dld.vkGetDeviceProcAddr(*Vk().device->GetLogical(), "vkSignalSemaphore"));
        const VkSemaphoreSignalInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO, nullptr,
                                         *As<Queue>(queue, Type::queue)->timeline, 1};
        if (signal(*Vk().device->GetLogical(), &info) != VK_SUCCESS) std::fprintf(stderr, "signal failed\n");
    }

    // The validation layers report their own timeout on waits for values
    // signalled from the host ("most likely a validation bug"); nothing
    // else may be reported.
    static void ExpectOnlyHostSignalReports(const nvn_test::ChildRun& run) {
        // Lines without the prefix are the child's own output and pass.
        for (const std::string& line : run.lines) {
            EXPECT_TRUE(!line.starts_with("reported:") ||
                        line.find("UNASSIGNED-VkSemaphore-state-timeout") != std::string::npos)
                << line;
        }
    }

    // The body has to end in the layer's fatal stop, which leaves exit code 70. A body that runs
    // to its end gives 0 in these tests and so fails the first check.
    static void ExpectFatal(const std::function<void()>& body, const std::string& line) {
        const auto run = InChild(body);
        EXPECT_EQ(run.code, 70) << run.Text();
        EXPECT_TRUE(run.Has("[rt] FATAL: " + line)) << run.Text();
    }
};

TEST_F(Queues, BuilderBytesAfterEachCall) {
    const auto run = InChild([] {
        const uint64_t b = Alloc(64);
        // The pattern 0xee shows which bytes a call touches: after SetDevice the 40 bytes behind
        // the pointer still hold it, and after SetDefaults none do.
        nvn_test::PutBytes(b, std::vector<uint8_t>(48, 0xee));
        struct Step {
            const char* name;
            std::initializer_list<uint64_t> args;
        };
        // The steps build on each other and each printed line shows the sum of the calls so far,
        // so a change of order changes the expected lines.
        const Step steps[] = {
            {"nvnQueueBuilderSetDevice", {b, 0x1122334455667788}},
            {"nvnQueueBuilderSetDefaults", {b}},
            {"nvnQueueBuilderSetFlags", {b, 3}},
            {"nvnQueueBuilderSetCommandMemorySize", {b, 0x10000}},
            {"nvnQueueBuilderSetComputeMemorySize", {b, 0x20000}},
            {"nvnQueueBuilderSetControlMemorySize", {b, 0x30000}},
            {"nvnQueueBuilderSetCommandFlushThreshold", {b, 0x40000}},
            {"nvnQueueBuilderSetQueuePriority", {b, 0x12345}},
            {"nvnQueueBuilderSetQueueMemory", {b, 0xaabbccdd00, 0x8000}},
        };
        for (const Step& step : steps) {
            Call(step.name, step.args);
            std::fprintf(stderr, "%s: %s\n", step.name, Hex(b, 48).c_str());
        }
        // Goes back to the defaults to clear the marks of the sizes set above. The getter then has
        // to return 0 and write 0 over the 0xffffffff put into its output, which tells a written 0
        // from an untouched word.
        Call("nvnQueueBuilderSetDefaults", {b});
        const uint64_t out = Alloc(8);
        nvn_test::Write<uint32_t>(out, 0xffffffff);
        const uint64_t unset = Call("nvnQueueBuilderGetCommandMemorySize", {b, out});
        const uint64_t priority = Call("nvnQueueBuilderGetQueuePriority", {b});
        const uint64_t device = Call("nvnQueueBuilderGetDevice", {b});
        std::fprintf(stderr, "unset size %llu -> %u; priority %llu device %llx\n", static_cast<unsigned long long>(unset),
                     nvn_test::Read<uint32_t>(out), static_cast<unsigned long long>(priority),
                     static_cast<unsigned long long>(device));
        // Once set, the size is handed out with a return value of 1.
        Call("nvnQueueBuilderSetControlMemorySize", {b, 77});
        const uint64_t set = Call("nvnQueueBuilderGetControlMemorySize", {b, out});
        std::fprintf(stderr, "set size %llu -> %u\n", static_cast<unsigned long long>(set), nvn_test::Read<uint32_t>(out));
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    // How to read the bytes, little-endian: device at 0, flags at 8, command, compute and control
    // memory sizes at 12, 16 and 20, queue memory address at 24 and size at 32, flush threshold at
    // 40, priority at 44 in 16 bits (0x12345 is kept as 0x2345), and at 46 one bit for each of the
    // four values set: command 1, compute 2, control 4, threshold 8. SetDefaults keeps the device,
    // and SetQueueMemory adds no bit.
    const char* const expected[] = {
        "nvnQueueBuilderSetDevice: 88 77 66 55 44 33 22 11 ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee",
        "nvnQueueBuilderSetDefaults: 88 77 66 55 44 33 22 11 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 64 00 00 00",
        "nvnQueueBuilderSetFlags: 88 77 66 55 44 33 22 11 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 64 00 00 00",
        "nvnQueueBuilderSetCommandMemorySize: 88 77 66 55 44 33 22 11 03 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 64 00 01 00",
        "nvnQueueBuilderSetComputeMemorySize: 88 77 66 55 44 33 22 11 03 00 00 00 00 00 01 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 64 00 03 00",
        "nvnQueueBuilderSetControlMemorySize: 88 77 66 55 44 33 22 11 03 00 00 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 64 00 07 00",
        "nvnQueueBuilderSetCommandFlushThreshold: 88 77 66 55 44 33 22 11 03 00 00 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 04 00 64 00 0f 00",
        "nvnQueueBuilderSetQueuePriority: 88 77 66 55 44 33 22 11 03 00 00 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 04 00 45 23 0f 00",
        "nvnQueueBuilderSetQueueMemory: 88 77 66 55 44 33 22 11 03 00 00 00 00 00 01 00 00 00 02 00 00 00 03 00 00 dd cc bb aa 00 00 00 00 80 00 00 00 00 00 00 00 00 04 00 45 23 0f 00",
        "unset size 0 -> 0; priority 100 device 1122334455667788",
        "set size 1 -> 77",
    };
    for (const char* line : expected) EXPECT_TRUE(run.Has(line)) << line << "\n" << run.Text();
}

// Reads the layer's render state straight from the queue object before anything was submitted, so
// the values are those that initialisation left there.
TEST_F(Queues, AQueueStartsWithTheDriverStateAndFinalizesToMagicZero) {
    const auto run = InChild([] {
        nvn_test::ValidatedCore();
        const uint64_t queue = NewQueue(NewDevice());
        Queue* q = As<Queue>(queue, Type::queue);
        uint32_t c0 = 0;
        // Copied out with memcpy because the image is an array of bytes, which gives no promise
        // about alignment or type.
        std::memcpy(&c0, q->render_state.graphics_c0.data() + 0x610, 4);
        // The five graphics stages' c2 images start 0, 1 ... 7; compute's is zero.
        uint32_t c2_starts = 0;
        for (uint32_t stage = 0; stage < kStageCount; ++stage) {
            if (stage == kComputeStage) continue;
            for (uint32_t word = 0; word < 8; ++word) {
                uint32_t value = 0;
                std::memcpy(&value, q->render_state.c2[PipelineOrder(stage)].data() + 4 * word, 4);
                // Adds 1 for each word equal to its own index. Five graphics stages of eight words
                // reach 40 only when all of them match.
                c2_starts += value == word;
            }
        }
        const auto& compute_c2 = q->render_state.c2[PipelineOrder(kComputeStage)];
        const bool compute_zero = std::all_of(compute_c2.begin(), compute_c2.end(), [](uint8_t b) { return b == 0; });
        uint64_t ds = q->render_state.depth_stencil;
        uint8_t ds_bytes[8];
        // Printed as bytes in memory order, so the expected line reads from the lowest byte of the
        // 64-bit word upwards.
        std::memcpy(ds_bytes, &ds, 8);
        std::fprintf(stderr, "type %u c0 %08x c2 starts %u compute %d ds %02x %02x %02x %02x %02x %02x %02x %02x\n",
                     nvn_test::Read<uint32_t>(queue + 4), c0, c2_starts, compute_zero, ds_bytes[0], ds_bytes[1], ds_bytes[2],
                     ds_bytes[3], ds_bytes[4], ds_bytes[5], ds_bytes[6], ds_bytes[7]);
        Call("nvnQueueFinish", {queue});
        Call("nvnQueueFinalize", {queue});
        // The first word of the guest's queue object is read after the finalize: the layer clears
        // it there, and the object's memory itself stays readable.
        std::fprintf(stderr, "magic after finalize %u\n", nvn_test::Read<uint32_t>(queue));
        nvn_test::ReportValidation();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("type 2 c0 44fffe00 c2 starts 40 compute 1 ds 02 02 88 00 11 01 11 01")) << run.Text();
    EXPECT_TRUE(run.Has("magic after finalize 0")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported:"), 0u) << run.Text();
}

// UpdateBuffer of 5 bytes (its record pads them to 8; only the 5 are
// written), a 10-byte fill written as 8, SignalEvent store
// and add (wrapping): in guest memory after the finish, not before.
TEST_F(Queues, WriteBacksLandAtRetirementAndNotBefore) {
    const auto run = InChild([] {
        nvn_test::ValidatedCore();
        const uint64_t device = NewDevice();
        const uint64_t queue = NewQueue(device);
        const uint64_t gate = NewQueue(device);
        // Filled with 0xee so that bytes written beyond a record's range show. The word at 48
        // starts as 1 to give the add below something to wrap.
        const uint64_t target = Alloc(64);
        nvn_test::PutBytes(target, std::vector<uint8_t>(64, 0xee));
        nvn_test::Write<uint32_t>(target + 48, 1);
        const uint64_t handle = List([&](uint64_t cb) {
            struct Update {
                uint64_t address;
                uint8_t data[5];
            } update{UpdateAddressWord(target, 5), {1, 2, 3, 4, 5}};
            // The length is given as 13, 8 for the address word and 5 of data, where sizeof would
            // give 16. Since the record is padded, the true length of 5 travels in the word from
            // UpdateAddressWord.
            Record(Context(), cb, Op::UpdateBuffer, &update, 13);
            struct Clear {
                uint64_t address, size;
                uint32_t value, pad;
            };
            // A size of 10 is rounded down to whole words: bytes 16 to 23 take the value twice,
            // and bytes 24 and 25 keep 0xee.
            Put(cb, Op::ClearBuffer, Clear{target + 16, 10, 0x11223344, 0});
            struct Signal {
                uint64_t address;
                uint32_t mode, value;
            };
            // Mode 0 stores the value: 0xabcd shows up as cd ab 00 00.
            Put(cb, Op::SignalEvent, Signal{target + 40, 0, 0xabcd});
            // Mode 1 adds in 32 bits: 1 + 0xffffffff wraps to 0.
            Put(cb, Op::SignalEvent, Signal{target + 48, 1, 0xffffffff});
        });
        HoldBack(queue, gate);
        Submit(queue, {handle});
        // The pause gives a write-back that does not wait for retirement the time to show up in
        // the line printed next.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::fprintf(stderr, "before: %s\n", Hex(target, 56).c_str());
        // Has to come before the finish, which waits for the held submission and would not return
        // otherwise.
        SignalOnHost(gate);
        Call("nvnQueueFinish", {queue});
        std::fprintf(stderr, "after: %s\n", Hex(target, 56).c_str());
        nvn_test::ReportValidation();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("before: ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee "
                        "ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee 01 00 00 00 ee ee ee ee"))
        << run.Text();
    EXPECT_TRUE(run.Has("after: 01 02 03 04 05 ee ee ee ee ee ee ee ee ee ee ee 44 33 22 11 44 33 22 11 ee ee ee ee "
                        "ee ee ee ee ee ee ee ee ee ee ee ee cd ab 00 00 ee ee ee ee 00 00 00 00 ee ee ee ee"))
        << run.Text();
    ExpectOnlyHostSignalReports(run);
}

// Texture copies, a texture clear and a scissored clear of a bound target
// submitted through the queue: clear A red, upload a gradient into A at
// (8, 8), copy A into B, clear a box of B (bound as target) blue, copy B
// into a buffer. The buffer holds every expected byte after the finish and
// none of them while the submission is held back.
TEST_F(Queues, CopiesAndClearsReachGuestMemoryAtRetirement) {
    const auto run = InChild([] {
        nvn_test::ValidatedCore();
        const uint64_t device = NewDevice();
        const uint64_t queue = NewQueue(device);
        const uint64_t gate = NewQueue(device);
        const uint64_t a = nvn_test::MakeTexture(64, 64);
        const uint64_t b = nvn_test::MakeTexture(64, 64);
        const nvn_test::PoolMade buffers = nvn_test::MakePool(0x10000);
        const uint64_t gradient = buffers.storage;
        // The gradient takes 16 * 16 * 4 = 0x400 bytes and the read-back 64 * 64 * 4 = 0x4000, so
        // the two ranges stay apart and end within the pool's 0x10000 bytes.
        const uint64_t out = buffers.storage + 0x1000;
        // Texel i differs from its neighbours in three channels. The product reaches 0x10100fd at
        // i = 255, whose top bit falls into the alpha byte that the OR sets anyway, so alpha stays
        // 0xff.
        for (uint32_t i = 0; i < 16 * 16; ++i) nvn_test::Write<uint32_t>(gradient + 4 * i, 0xff000000u | i * 0x10203);
        const uint64_t red = Alloc(16);
        const uint64_t blue = Alloc(16);
        // Four floats in the order red, green, blue, alpha. The ones not written here count as 0,
        // so the memory from Alloc has to start zeroed.
        nvn_test::Write<float>(red, 1.0f);
        nvn_test::Write<float>(red + 12, 1.0f);
        nvn_test::Write<float>(blue + 8, 1.0f);
        nvn_test::Write<float>(blue + 12, 1.0f);
        const uint64_t targets = Alloc(8);
        nvn_test::Write<uint64_t>(targets, b);
        using nvn_test::Region;
        // The order of the calls is what is tested: each one reads or overwrites what an earlier
        // one wrote, so a copy that ran too early would leave stale texels in the buffer.
        const uint64_t handle = List([&](uint64_t cb) {
            Call("nvnCommandBufferClearTexture", {cb, a, 0, Region(0, 0, 0, 64, 64, 1), red, 0xf});
            Call("nvnCommandBufferCopyBufferToTexture", {cb, gradient, a, 0, Region(8, 8, 0, 16, 16, 1), 0});
            Call("nvnCommandBufferCopyTextureToTexture",
                 {cb, a, 0, Region(0, 0, 0, 64, 64, 1), b, 0, Region(0, 0, 0, 64, 64, 1), 0});
            Call("nvnCommandBufferSetRenderTargets", {cb, 1, targets, 0, 0, 0});
            // The box is x 40 to 47 and y 40 to 43, 32 texels. It lies outside the uploaded
            // gradient, so both can be checked in one image.
            Call("nvnCommandBufferSetScissor", {cb, 40, 40, 8, 4});
            Call("nvnCommandBufferClearColor", {cb, 0, blue, 0xf});
            Call("nvnCommandBufferCopyTextureToBuffer", {cb, b, 0, Region(0, 0, 0, 64, 64, 1), out, 0});
        });
        // The image worked out on the host, row by row without padding, 16384 bytes in all.
        std::vector<uint8_t> expected;
        for (uint32_t y = 0; y < 64; ++y) {
            for (uint32_t x = 0; x < 64; ++x) {
                uint32_t texel = 0xff0000ffu; // red
                // Example: the texel at (8, 9) is i = 16, so 16 * 0x10203 = 0x102030 and the texel
                // is 0xff102030.
                if (x >= 8 && x < 24 && y >= 8 && y < 24) texel = 0xff000000u | ((y - 8) * 16 + (x - 8)) * 0x10203;
                if (x >= 40 && x < 48 && y >= 40 && y < 44) texel = 0xffff0000u; // blue
                // Lowest byte first, which puts red at the texel's first byte.
                for (int i = 0; i < 4; ++i) expected.push_back(static_cast<uint8_t>(texel >> (8 * i)));
            }
        }
        // Reads guest memory at the time of the call, not where it is defined, so it has to be
        // called after the finish.
        const auto differing = [&] {
            const std::vector<uint8_t> bytes = Bytes(out, expected.size());
            size_t count = 0;
            for (size_t i = 0; i < bytes.size(); ++i) count += bytes[i] != expected[i];
            return count;
        };
        HoldBack(queue, gate);
        Submit(queue, {handle});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Compared with zeros rather than with the expected image: a copy that landed in part
        // would count as touched too.
        std::fprintf(stderr, "held back: untouched %d\n",
                     Bytes(out, expected.size()) == std::vector<uint8_t>(expected.size(), 0));
        SignalOnHost(gate);
        Call("nvnQueueFinish", {queue});
        std::fprintf(stderr, "retired: %zu bytes differ\n", differing());
        nvn_test::ReportValidation();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("held back: untouched 1")) << run.Text();
    EXPECT_TRUE(run.Has("retired: 0 bytes differ")) << run.Text();
    ExpectOnlyHostSignalReports(run);
}

TEST_F(Queues, BadRecordsStopTheSubmission) {
    struct Case {
        // The upper 16 bits hold the size in bytes, its 4-byte header included, and the lower 16
        // bits the op.
        uint32_t header; // written over the first record
        const char* line;
    };
    const std::string list = "[rt] FATAL: nvn: command list 0x";
    // Sizes 2 and 6 are no whole number of words, and 4100 reaches far past the 28 bytes recorded.
    // Size 20 is well formed, so the list is parsed and the stop comes from the ClearBuffer
    // itself: 16 bytes of payload, where its address, size, value and pad take 24.
    const Case cases[] = {
        {(2u << 16) | 28, "bad record (op 28, size 2) at 0x"},
        {(6u << 16) | 28, "bad record (op 28, size 6) at 0x"},
        {(0x1004u << 16) | 3, "bad record (op 3, size 4100) at 0x"},
        {(20u << 16) | 28, "[rt] FATAL: nvn: a ClearBuffer record is too short"},
    };
    for (const Case& c : cases) {
        const auto run = InChild([&] {
            const uint64_t queue = NewQueue(NewDevice());
            auto rec = MakeRecorder(0x1000, 0x400);
            Call("nvnCommandBufferBeginRecording", {rec.cb});
            const std::array<uint8_t, 24> barrier{};
            // A payload of 24 bytes makes a record of 28, which leaves room for the rewritten
            // record and for the one placed behind it.
            Record(Context(), rec.cb, Op::Barrier, barrier.data(), 24);
            const uint64_t handle = Call("nvnCommandBufferEndRecording", {rec.cb});
            nvn_test::Write<uint32_t>(rec.pool.storage, c.header);
            // For the 20-byte case this keeps the rest of the list parseable: 20 + 8 = 28 bytes,
            // the length recorded. In the other cases the first header stops the run before this
            // one matters.
            nvn_test::Write<uint32_t>(rec.pool.storage + 20, (8u << 16) | 3); // a barrier after a 20-byte record
            Submit(queue, {handle});
        });
        EXPECT_EQ(run.code, 70) << run.Text();
        bool found = false;
        for (const std::string& line : run.lines) {
            // Three of the messages carry addresses that change from run to run, so they are
            // matched by their start and by the part that is fixed. The ClearBuffer message has
            // none and is compared whole.
            found |= line == c.line || (line.starts_with(list) && line.find(c.line) != std::string::npos);
        }
        EXPECT_TRUE(found) << c.line << "\n" << run.Text();
    }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The allocation hooks come from the address sanitizer's runtime, so they are compiled in under
// that sanitizer alone.
#define QUEUE_TEST_ALLOCATIONS 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

#ifdef QUEUE_TEST_ALLOCATIONS
// Tells every host allocation of 256 MiB or more on standard error.
void TellHugeAllocation(const volatile void*, size_t size) {
    if (size < (size_t{1} << 28)) return;
    // Written with write(2) from a constant: the hook runs inside the allocator, where stdio could
    // allocate and enter it again. The length leaves the closing zero byte out.
    static const char kLine[] = "huge host allocation\n";
    [[maybe_unused]] const ssize_t written = write(2, kLine, sizeof kLine - 1);
}
// The hooks are installed as a pair, so there has to be one for frees although nothing is to be
// told about them.
void NoteFree(const volatile void*) {}
#endif

// The game rewrites a segment's size in its control memory before it
// submits: a size that ends where the guest memory there ends is read (and
// its records parsed); one byte more, or 4 GiB, stops the run at the read
// check, before anything that size is allocated on the host.
TEST_F(Queues, SegmentSizesAreBoundedByTheGuestMemoryThere) {
    struct Case {
        int64_t past_end; // the size's end past the region's end; below -1000: 0xfffffff0
        const char* line;
    };
    // The size that just fits is read in full and then stops at what follows the one real record,
    // so this case ends in a parse error and not in a read error. All three cases end with code
    // 70; the line tells them apart.
    const Case cases[] = {
        {0, "bad record"},
        {1, "[rt] FATAL: read of "},
        {-10000, "[rt] FATAL: read of 4294967280 bytes at unmapped 0x"},
    };
    for (const Case& c : cases) {
        const auto run = InChild([&] {
            const uint64_t queue = NewQueue(NewDevice());
            auto rec = MakeRecorder(0x1000, 0x400);
            Call("nvnCommandBufferBeginRecording", {rec.cb});
            const std::array<uint8_t, 24> barrier{};
            Record(Context(), rec.cb, Op::Barrier, barrier.data(), 24);
            const uint64_t handle = Call("nvnCommandBufferEndRecording", {rec.cb});
            const uint64_t start = nvn_test::Read<uint64_t>(handle + 8); // the first segment's address
            const uint64_t end = rt::g_mem.Find(start)->end();
            // With the region's end at E and the segment at S the size is E - S, E - S + 1, or
            // 0xfffffff0, which is the 4294967280 of the expected line. The last one stays near 4
            // GiB whatever the region's size is.
            const uint64_t size = c.past_end < -1000 ? 0xfffffff0u : end - start + static_cast<uint64_t>(c.past_end);
            // The size field is 32 bits wide and lies behind the 8-byte segment address.
            nvn_test::Write<uint32_t>(handle + 16, static_cast<uint32_t>(size));
#ifdef QUEUE_TEST_ALLOCATIONS
            // Installed right before the submission, so large allocations made while the layer was
            // set up do not count.
            __sanitizer_install_malloc_and_free_hooks(TellHugeAllocation, NoteFree);
#endif
            Submit(queue, {handle});
        });
        EXPECT_EQ(run.code, 70) << run.Text();
        // Holds trivially where the hook is not compiled in; under the address sanitizer it shows
        // that the size was checked before a host buffer of that size was made.
        EXPECT_EQ(run.CountStartingWith("huge host allocation"), 0u) << run.Text();
        bool found = false;
        for (const std::string& line : run.lines) found |= line.find(c.line) != std::string::npos;
        EXPECT_TRUE(found) << c.line << "\n" << run.Text();
    }
}

// A CopyBufferToBuffer whose size the game rewrites after recording: a
// source that ends where its guest memory ends is copied; 4 bytes more, or
// a size near 2^64, stop the run before any ring space is taken for it.
TEST_F(Queues, CopiesRewrittenAfterRecordingAreCheckedAgain) {
    // A fixed address lets the expected messages be written out in full. The first page is the
    // destination, and the second is the source, which ends at 0x50002000.
    constexpr uint64_t kBase = 0x50000000; // two pages of their own
    struct Case {
        uint64_t size;
        const char* line;
    };
    // From 0x50001000, a size of 0x1000 ends exactly at the end of the mapping and 0x1004 ends 4
    // bytes past it. With 0xfffffffffffffff0 the end wraps round to 0x50000ff0, below the source
    // itself, so a check that merely compares address + size with the end would let it pass.
    const Case cases[] = {
        {0x1000, "copied: the same 1"},
        {0x1004, "[rt] FATAL: nvn: CopyBufferToBuffer of 0x1004 bytes 0x50001000 -> 0x50000000: outside guest memory"},
        {0xfffffffffffffff0, "[rt] FATAL: nvn: CopyBufferToBuffer of 0xfffffffffffffff0 bytes 0x50001000 -> "
                             "0x50000000: outside guest memory"},
    };
    for (const Case& c : cases) {
        const auto run = InChild([&] {
            rt::g_mem.Map(kBase, 0x2000, rt::kRead | rt::kWrite, rt::kind::kNormal, "nvn test copy pages");
            const uint64_t builder = Alloc(64);
            const uint64_t pool = Alloc(256);
            Call("nvnMemoryPoolBuilderSetDefaults", {builder});
            Call("nvnMemoryPoolBuilderSetStorage", {builder, kBase, 0x2000});
            Call("nvnMemoryPoolInitialize", {pool, builder});
            // Each word differs from the others, so a copy from a wrong offset shows in the
            // comparison.
            for (uint64_t i = 0; i < 0x1000; i += 4) nvn_test::Write<uint32_t>(kBase + 0x1000 + i, 0x01020304u + i);
            const uint64_t queue = NewQueue(NewDevice());
            auto rec = MakeRecorder(0x1000, 0x400);
            Call("nvnCommandBufferBeginRecording", {rec.cb});
            // Recorded with a size that fits, so the check at recording passes and what is tested
            // is the one at submission.
            Call("nvnCommandBufferCopyBufferToBuffer", {rec.cb, kBase + 0x1000, kBase, 0x800, 0});
            const uint64_t handle = Call("nvnCommandBufferEndRecording", {rec.cb});
            // The field lies behind the 4-byte header and the two 8-byte addresses. In the first
            // case it doubles the recorded 0x800, and the comparison covers the whole page, so a
            // submission that still used the old size would print 0.
            nvn_test::Write<uint64_t>(rec.pool.storage + 20, c.size); // the record's size field
            Submit(queue, {handle});
            Call("nvnQueueFinish", {queue});
            std::fprintf(stderr, "copied: the same %d\n",
                         Bytes(kBase, 0x1000) == Bytes(kBase + 0x1000, 0x1000));
        });
        // The line decides alone: it is printed after the finish in the case that copies, and
        // comes from the fatal stop in the other two.
        EXPECT_TRUE(run.Has(c.line)) << run.Text();
    }
}

// 300 records whose only ReportCounter is the 11th: parts of 11 and 289;
// 256 records: one part; RT_NVN_SPLIT=0: never split. A count of 0 makes
// one empty submission that retires.
TEST_F(Queues, ListsSplitAfterTheLastReportBeforeTheTail) {
    struct Case {
        const char* split;
        uint32_t records;
        const char* line;
    };
    const Case cases[] = {
        {nullptr, 300, "submitted 2 retired 2 last part from 11"},
        {nullptr, 256, "submitted 1 retired 1 last part from 0"},
        {"0", 300, "submitted 1 retired 1 last part from 0"},
        {nullptr, 0, "submitted 1 retired 1 last part from 0"},
    };
    for (const Case& c : cases) {
        const auto run = InChild([&] {
            if (c.split != nullptr) setenv("RT_NVN_SPLIT", c.split, 1);
            // Cuts by time are turned off, so any split seen here comes from the rule about
            // reports.
            setenv("RT_NVN_CUT_MS", "0", 1);
            nvn_test::ValidatedCore();
            const uint64_t queue = NewQueue(NewDevice());
            const uint64_t report = Alloc(16);
            std::vector<uint64_t> handles;
            // For 0 records the vector stays empty and the submit call gets a count of 0, which is
            // not the same as submitting an empty list.
            if (c.records > 0) {
                handles.push_back(List([&](uint64_t cb) {
                    for (uint32_t i = 0; i < c.records; ++i) {
                        const uint32_t bits = 0;
                        struct Counter {
                            uint64_t type, address;
                        };
                        // Index 10 is the 11th record. The split comes right behind it, so the
                        // second part covers records 11 to 299, 289 of them, and its first_record
                        // is 11.
                        if (i == 10) Put(cb, Op::ReportCounter, Counter{0, report});
                        else Record(Context(), cb, Op::Barrier, &bits, sizeof bits);
                    }
                }));
            }
            Submit(queue, handles);
            Call("nvnQueueFinish", {queue});
            Queue* q = As<Queue>(queue, Type::queue);
            uint64_t last = 0; // submissions are reused: the newest part's first record
            // After the finish the retired submissions stand in the idle list. The maximum is
            // taken since their order there need not be that of submission.
            for (const auto& sub : q->idle) last = std::max(last, sub->first_record);
            std::fprintf(stderr, "submitted %llu retired %llu last part from %llu\n",
                         static_cast<unsigned long long>(q->submitted),
                         static_cast<unsigned long long>(q->retired.load()), static_cast<unsigned long long>(last));
            nvn_test::ReportValidation();
        });
        EXPECT_EQ(run.code, 0) << run.Text();
        EXPECT_TRUE(run.Has(c.line)) << c.line << "\n" << run.Text();
        EXPECT_EQ(run.CountStartingWith("reported:"), 0u) << run.Text();
    }
}

// A cut time shorter than any record's translation cuts after every record
// but the last: five records make five parts, in order.
TEST_F(Queues, LongPartsAreCutButNeverAfterTheirLastRecord) {
    const auto run = InChild([] {
        // 0.0001 ms is 100 ns. The log prints the time with one decimal, so it appears as 0.0
        // although the cut is on; an actual 0 would turn it off.
        setenv("RT_NVN_CUT_MS", "0.0001", 1);
        const uint64_t queue = NewQueue(NewDevice());
        const uint64_t target = Alloc(64);
        const uint64_t handle = List([&](uint64_t cb) {
            struct Signal {
                uint64_t address;
                uint32_t mode, value;
            };
            // Each record stores its own number into its own word, so a record that was dropped,
            // or run with another's data, shows in the words printed below.
            for (uint32_t i = 0; i < 5; ++i) Put(cb, Op::SignalEvent, Signal{target + 4 * i, 0, i + 1});
        });
        Submit(queue, {handle});
        Call("nvnQueueFinish", {queue});
        std::fprintf(stderr, "submitted %llu words %s\n", static_cast<unsigned long long>(QueueSubmitted(queue)),
                     Hex(target, 20).c_str());
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    // Five parts and not six: there is a cut after each of the first four records, and the fifth
    // ends the list without another one.
    EXPECT_TRUE(run.Has("submitted 5 words 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00")) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn: long submissions cut every 0.0 ms of translation (RT_NVN_CUT_MS; 0: off)"))
        << run.Text();
}

// Eight records of at least 1 ms each with RT_NVN_CUT_MS=2: a part ends
// after two records at the most, so 4 to 8 parts, and never with an empty
// part after the last record.
TEST_F(Queues, PartsAreCutAfterTheirTranslationTime) {
    const auto run = InChild([] {
        setenv("RT_NVN_CUT_MS", "2", 1);
        nvn_test::ValidatedCore();
        const uint64_t queue = NewQueue(NewDevice());
        // Called once the core exists and before the list is submitted, so that all eight barriers
        // are slow while they are translated.
        nvn_test::SlowDownBarriers();
        const uint64_t handle = List([&](uint64_t cb) {
            for (uint32_t i = 0; i < 8; ++i) {
                const uint32_t bits = 0;
                Record(Context(), cb, Op::Barrier, &bits, sizeof bits);
            }
        });
        Submit(queue, {handle});
        Call("nvnQueueFinish", {queue});
        std::fprintf(stderr, "parts %llu\n", static_cast<unsigned long long>(QueueSubmitted(queue)));
        nvn_test::ReportValidation();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    // Stays 0 when the child printed no such line, which then fails the lower bound.
    unsigned long long parts = 0;
    for (const std::string& line : run.lines) std::sscanf(line.c_str(), "parts %llu", &parts);
    // Two records of 1 ms or more use up the 2 ms, so a part holds at most two and 8 / 2 = 4 parts
    // is the least. On a slow machine each record may fill a part by itself, which gives 8. A
    // ninth part would be an empty one.
    EXPECT_GE(parts, 4u) << run.Text();
    EXPECT_LE(parts, 8u) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn: long submissions cut every 2.0 ms of translation (RT_NVN_CUT_MS; 0: off)"))
        << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported:"), 0u) << run.Text();
}

// Brackets the submission on the host. The comparison below rests on the reported ticks counting
// on this same monotonic clock.
uint64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000 + static_cast<uint64_t>(now.tv_nsec);
}

// A TIMESTAMP report is {0, ticks}, its ticks within the submission's time;
// SAMPLES_PASSED counts from the reset, over 257 segments in two pools.
TEST_F(Queues, CounterReportsAndSampleSegments) {
    const auto run = InChild([] {
        // Both ways of splitting are turned off so that all 259 records land in one submission,
        // whose query pools are counted below.
        setenv("RT_NVN_CUT_MS", "0", 1);
        setenv("RT_NVN_SPLIT", "0", 1);
        nvn_test::ValidatedCore();
        const uint64_t queue = NewQueue(NewDevice());
        // Each report takes 16 bytes, the value first and the ticks at +8. Slot 0 is the
        // timestamp, slots 1 to 257 the sample counts.
        const uint64_t reports = Alloc(16 * 260);
        struct Counter {
            uint64_t type, address;
        };
        const uint64_t handle = List([&](uint64_t cb) {
            Put(cb, Op::ReportCounter, Counter{0, reports});
            // The address is 0 because a reset names a counter and writes nothing to guest memory.
            Put(cb, Op::ResetCounter, Counter{1, 0});
            // Each report closes a segment of its own, so the 257 of them go one past 256 and need
            // a second pool.
            for (uint64_t i = 1; i <= 257; ++i) Put(cb, Op::ReportCounter, Counter{1, reports + 16 * i});
        });
        const uint64_t before = MonotonicNs();
        Submit(queue, {handle});
        Call("nvnQueueFinish", {queue});
        const uint64_t after = MonotonicNs();
        const auto value = nvn_test::Read<uint64_t>(reports);
        const auto ticks = nvn_test::Read<uint64_t>(reports + 8);
        // 384 ticks are 625 ns, so 614,400,000 ticks make one second.
        const double ns = static_cast<double>(ticks) * 625.0 / 384.0;
        // One microsecond of slack on either side takes up rounding and the conversion from the
        // device's clock to the host's.
        std::fprintf(stderr, "timestamp value %llu within %d\n", static_cast<unsigned long long>(value),
                     ns >= static_cast<double>(before) - 1000.0 && ns <= static_cast<double>(after) + 1000.0);
        Queue* q = As<Queue>(queue, Type::queue);
        // Nothing was drawn after the reset, so the last count has to be 0. The one submission
        // made is the idle list's single entry.
        std::fprintf(stderr, "last samples %llu pools %zu\n",
                     static_cast<unsigned long long>(nvn_test::Read<uint64_t>(reports + 16 * 257)),
                     q->idle.at(0)->sample_pools.size());
        nvn_test::ReportValidation();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("timestamp value 0 within 1")) << run.Text();
    EXPECT_TRUE(run.Has("last samples 0 pools 2")) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn: 1 SAMPLES_PASSED reports, 0 of them non-zero (this one 0)")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported:"), 0u) << run.Text();
}

// A wait that times out is false; after the host's signal of the queue it
// waits for, a bounded wait is true. Finalize with work in flight returns
// after its write-backs landed.
TEST_F(Queues, WaitsAndFinalizeWithWorkInFlight) {
    const auto run = InChild([] {
        nvn_test::ValidatedCore();
        const uint64_t device = NewDevice();
        const uint64_t queue = NewQueue(device);
        // Two gates, because each can be opened once and the test holds back two submissions.
        const uint64_t gates[2] = {NewQueue(device), NewQueue(device)};
        const uint64_t target = Alloc(16);
        const auto update = [&](uint64_t address, uint32_t word) {
            return List([&](uint64_t cb) {
                struct Update {
                    uint64_t address;
                    uint32_t word;
                };
                // The struct is 16 bytes with its tail padding, so the payload has 8 bytes after
                // the address. The word at target is written first and the one at target + 4
                // second; the other way round, the padding could land on the second word.
                Put(cb, Op::UpdateBuffer, Update{address, word});
            });
        };
        HoldBack(queue, gates[0]);
        Submit(queue, {update(target, 0x600dcafe)});
        Queue* q = As<Queue>(queue, Type::queue);
        // Waits 1 ms for submission 1, which cannot retire while its gate is closed, so the wait
        // has to give up with false.
        std::fprintf(stderr, "short wait %d\n", WaitRetired(q, 1, 1'000'000));
        SignalOnHost(gates[0]);
        // The limit of 10 seconds is there to end a hanging test; the wait returns as soon as the
        // part has retired.
        std::fprintf(stderr, "wait after the signal %d\n", WaitRetired(q, 1, 10'000'000'000));
        HoldBack(queue, gates[1]);
        Submit(queue, {update(target + 4, 0xfeedf00d)});
        // Signals from another thread while this one is inside the finalize. Signalling before the
        // call could let the work retire early, and nothing would be in flight any more.
        std::thread signaller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            SignalOnHost(gates[1]);
        });
        Call("nvnQueueFinalize", {queue});
        signaller.join();
        // Read from guest memory alone: after the finalize q must not be used.
        std::fprintf(stderr, "after finalize %08x %08x magic %u\n", nvn_test::Read<uint32_t>(target),
                     nvn_test::Read<uint32_t>(target + 4), nvn_test::Read<uint32_t>(queue));
        nvn_test::ReportValidation();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("short wait 0")) << run.Text();
    EXPECT_TRUE(run.Has("wait after the signal 1")) << run.Text();
    EXPECT_TRUE(run.Has("after finalize 600dcafe feedf00d magic 0")) << run.Text();
    ExpectOnlyHostSignalReports(run);
}

// A part that copies on the GPU from an earlier in-flight part's write
// keeps that part out of reuse until the reader retired: with the earlier
// part retired and the reader held back, the next submission is a new one.
// A reader of untouched memory keeps nothing, and the retired part is
// taken again at once.
TEST_F(Queues, PartsWhoseWritesALaterPartReadAreKeptUntilItRetires) {
    struct Case {
        bool reads_earlier;
        const char* line;
    };
    // keep_until holds the number of the newest part that reads the earlier one's writes: 2 is the
    // held-back reader, 0 means that there is none.
    const Case cases[] = {
        {true, "keep until 2, next part reuses it 0; copied 40 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f"},
        {false, "keep until 0, next part reuses it 1; copied 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    };
    for (const Case& c : cases) {
        const auto run = InChild([&] {
            setenv("RT_NVN_CUT_MS", "0", 1);
            nvn_test::ValidatedCore();
            const uint64_t device = NewDevice();
            const uint64_t queue = NewQueue(device);
            const uint64_t gates[2] = {NewQueue(device), NewQueue(device)};
            const auto pool = nvn_test::MakePool(0x1000);
            // The four ranges lie 0x100 apart and each copy moves 16 bytes, so a copy touches
            // another's range only where the test means it to.
            const uint64_t a = pool.storage, b = a + 0x100, untouched = a + 0x200, out = a + 0x300;
            std::vector<uint8_t> known(16);
            for (size_t i = 0; i < known.size(); ++i) known[i] = static_cast<uint8_t>(0x40 + i);
            nvn_test::PutBytes(a, known);
            const auto copy = [&](uint64_t from, uint64_t to) {
                return List([&](uint64_t cb) { Call("nvnCommandBufferCopyBufferToBuffer", {cb, from, to, 16, 0}); });
            };
            Queue* q = As<Queue>(queue, Type::queue);
            HoldBack(queue, gates[0]);
            // Submission 1, the writer, copies a to b behind the first gate and stays in flight.
            Submit(queue, {copy(a, b)});
            // A plain pointer kept for comparison. It stays valid after the part retired, because
            // a retired submission goes to the idle list and is not destroyed.
            const Submission* writer = nullptr;
            {
                std::lock_guard lock(q->mutex);
                writer = q->pending.front().get();
            }
            HoldBack(queue, gates[1]);
            // Submission 2 waits behind the second gate. In the first case it reads b, which is
            // still in flight as the writer's result and not yet in guest memory.
            Submit(queue, {copy(c.reads_earlier ? b : untouched, out)});
            SignalOnHost(gates[0]);
            // Only the first gate is open, so this waits for the writer while the reader is still
            // held back, the one state in which keeping the writer matters.
            if (!WaitRetired(q, 1, 10'000'000'000)) std::fprintf(stderr, "the writer did not retire\n");
            uint64_t keep_until = 0;
            {
                std::lock_guard lock(q->mutex);
                // Taken under the mutex, since submissions are handed round between the submitting
                // and the retiring thread.
                keep_until = writer->keep_until;
            }
            // Submission 3 has to pick a submission object: the writer's if that is free again, or
            // a new one if the reader still needs it.
            Submit(queue, {copy(untouched, untouched + 0x40)});
            bool reused = false;
            {
                std::lock_guard lock(q->mutex);
                // The newest pending part is the one just made, so equal addresses mean that the
                // writer's object was taken again.
                reused = q->pending.back().get() == writer;
            }
            SignalOnHost(gates[1]);
            Call("nvnQueueFinish", {queue});
            std::fprintf(stderr, "keep until %llu, next part reuses it %d; copied %s\n",
                         static_cast<unsigned long long>(keep_until), reused, Hex(out, 16).c_str());
            nvn_test::ReportValidation();
        });
        EXPECT_EQ(run.code, 0) << run.Text();
        EXPECT_TRUE(run.Has(c.line)) << c.line << "\n" << run.Text();
        ExpectOnlyHostSignalReports(run);
    }
}

// With the waits trace on, every part writes its submit line and its
// retire line; with RT_GPU_SLOW_MS=0 the retirement tells the slow part.
TEST_F(Queues, TracedPartsWriteSubmitAndRetireLines) {
    const std::string folder = ::testing::TempDir() + "nvn_queue_trace";
    const auto run = InChild([&] {
        setenv("RT_OUTPUT_DIR", folder.c_str(), 1);
        setenv("RT_TRACE_WAITS", "1", 1);
        // With a threshold of 0 ms any part counts as slow, which makes the report certain.
        setenv("RT_GPU_SLOW_MS", "0", 1);
        setenv("RT_NVN_CUT_MS", "0", 1);
        const uint64_t queue = NewQueue(NewDevice());
        const uint64_t reports = Alloc(32);
        const uint64_t handle = List([&](uint64_t cb) {
            struct Counter {
                uint64_t type, address;
            };
            // Records 0 to 39 are barriers, so the timestamp is record 40 and the sample report
            // record 41. These are the ranges 40-40 and 41-41 in the submit line, out of 42
            // records.
            for (int i = 0; i < 40; ++i) {
                const uint32_t bits = 0;
                Record(Context(), cb, Op::Barrier, &bits, sizeof bits);
            }
            Put(cb, Op::ReportCounter, Counter{0, reports});
            Put(cb, Op::ReportCounter, Counter{1, reports + 16});
        });
        Submit(queue, {handle});
        Call("nvnQueueFinish", {queue});
        // The file is read inside the child after the finish and echoed with a prefix, so the
        // parent can tell its lines from the log. If it cannot be opened nothing is echoed and the
        // counts below come out as 0.
        FILE* file = std::fopen((folder + "/waits.csv").c_str(), "r");
        char line[512];
        while (file != nullptr && std::fgets(line, sizeof line, file) != nullptr) std::fprintf(stderr, "csv %s", line);
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    // Times are matched as any number, while the record counts and ranges are fixed. The part is
    // named q1:1, as in the slow submission line checked below.
    const std::regex submit(R"(csv submit,[0-9.]+,[0-9.]+,[0-9]+,submit,q1:1,,first=0;records=42;translate=[0-9.]+;)"
                            R"(ts=1@40-40;sp=1@41-41;sp_cpu=[0-9.]+)");
    const std::regex retire(R"(csv retire,[0-9.]+,[0-9.]+,,retire,q1:1,,gpu=[0-9.]+;sp_gpu=[0-9.]+;)"
                            R"(slowest=[0-9]+-[0-9]+:[0-9.]+(,[0-9]+-[0-9]+:[0-9.]+)?)");
    size_t submits = 0, retires = 0;
    for (const std::string& line : run.lines) {
        submits += std::regex_match(line, submit);
        retires += std::regex_match(line, retire);
    }
    // Exactly one of each: cutting by time is off and 42 records are not split, so there is a
    // single part.
    EXPECT_EQ(submits, 1u) << run.Text();
    EXPECT_EQ(retires, 1u) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn gpu: slow submission q1:1 (t="), 1u) << run.Text();
}

// Submissions are reused: after a warm-up, 1000 submissions of a game that
// waits for each make no new submission (with its command buffers and
// query pools).
TEST_F(Queues, SteadySubmissionsReuseTheirSubmissions) {
    const auto run = InChild([] {
        nvn_test::ValidatedCore();
        const uint64_t queue = NewQueue(NewDevice());
        const uint64_t reports = Alloc(16);
        const uint64_t handle = List([&](uint64_t cb) {
            struct Counter {
                uint64_t type, address;
            };
            Put(cb, Op::ReportCounter, Counter{0, reports});
        });
        Queue* q = As<Queue>(queue, Type::queue);
        // Idle and pending together are all the submissions the queue holds. Both are read under
        // one lock, so one that moves between the lists is not counted twice or left out.
        const auto made = [q] {
            std::lock_guard lock(q->mutex);
            return q->idle.size() + q->pending.size();
        };
        const auto frame = [&] {
            Submit(queue, {handle});
            Call("nvnQueueFinish", {queue});
        };
        // The warm-up lets the queue make what it needs for this pattern of one submission and one
        // finish. After that the number must stay the same.
        for (int i = 0; i < 10; ++i) frame();
        const size_t warm = made();
        for (int i = 0; i < 1000; ++i) frame();
        std::fprintf(stderr, "submissions after warm-up %zu, after 1000 more %zu, submitted %llu\n", warm, made(),
                     static_cast<unsigned long long>(QueueSubmitted(queue)));
        nvn_test::ReportValidation();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    size_t warm = 0, after = 0;
    unsigned long long submitted = 0;
    for (const std::string& line : run.lines) {
        std::sscanf(line.c_str(), "submissions after warm-up %zu, after 1000 more %zu, submitted %llu", &warm, &after,
                    &submitted);
    }
    // 10 + 1000 frames with one part each; it shows that the frames really were submitted and not
    // skipped.
    EXPECT_EQ(submitted, 1010u) << run.Text();
    EXPECT_GE(warm, 1u);
    EXPECT_EQ(after, warm) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported:"), 0u) << run.Text();
}

// Shared between the replaced Vulkan functions and the test body: a plain function pointer in a
// dispatch table can carry no state of its own. Atomic because the layer may call Vulkan from more
// than one thread.
std::atomic<uint32_t> g_command_buffers_made{0};
std::atomic<uint32_t> g_query_pools_made{0};
std::atomic<uint32_t> g_semaphores_made{0};
std::atomic<uint32_t> g_wrong_signals{0};
std::atomic<uint64_t> g_expected_signal{0};
// The functions found in the dispatch table before it is changed. The replacements forward to
// them, so they have to be filled in first.
PFN_vkAllocateCommandBuffers g_real_allocate = nullptr;
PFN_vkCreateQueryPool g_real_query_pool = nullptr;
PFN_vkCreateSemaphore g_real_semaphore = nullptr;
PFN_vkQueueSubmit g_real_submit = nullptr;

VKAPI_ATTR VkResult VKAPI_CALL CountedAllocate(VkDevice device, const VkCommandBufferAllocateInfo* info,
                                               VkCommandBuffer* buffers) {
    // Counts the buffers asked for, not the calls: one call may allocate several.
    g_command_buffers_made += info->commandBufferCount;
    return g_real_allocate(device, info, buffers);
}

VKAPI_ATTR VkResult VKAPI_CALL CountedQueryPool(VkDevice device, const VkQueryPoolCreateInfo* info,
                                                const VkAllocationCallbacks* allocator, VkQueryPool* pool) {
    ++g_query_pools_made;
    return g_real_query_pool(device, info, allocator, pool);
}

VKAPI_ATTR VkResult VKAPI_CALL CountedSemaphore(VkDevice device, const VkSemaphoreCreateInfo* info,
                                                const VkAllocationCallbacks* allocator, VkSemaphore* semaphore) {
    ++g_semaphores_made;
    return g_real_semaphore(device, info, allocator, semaphore);
}

// Each submission signals one value on its queue's timeline: the number
// the test expects next.
VKAPI_ATTR VkResult VKAPI_CALL CheckedSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo* infos, VkFence fence) {
    for (uint32_t i = 0; i < count; ++i) {
        // Expects the timeline struct at the head of the pNext chain. Its sType is read before its
        // other fields, as pNext may point to a struct of another kind.
        const auto* timeline = static_cast<const VkTimelineSemaphoreSubmitInfo*>(infos[i].pNext);
        const bool right = timeline != nullptr && timeline->sType == VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO &&
                           timeline->signalSemaphoreValueCount == 1 &&
                           timeline->pSignalSemaphoreValues[0] == g_expected_signal.load();
        // A submission without a timeline value, with more than one, or with another number than
        // expected counts as wrong.
        g_wrong_signals += right ? 0 : 1;
    }
    return g_real_submit(queue, count, infos, fence);
}

// Through the layer device's dispatch table: after a warm-up, 1000
// submissions make no command buffer, query pool or semaphore, and each
// signals its own number on the queue's timeline.
TEST_F(Queues, SteadySubmissionsMakeNoVulkanObjects) {
    const auto run = InChild([] {
        // A second part in one call would signal a number that frame() does not expect.
        setenv("RT_NVN_CUT_MS", "0", 1); // one part per call
        nvn_test::ValidatedCore();
        const uint64_t queue = NewQueue(NewDevice());
        const uint64_t reports = Alloc(16);
        const uint64_t handle = List([&](uint64_t cb) {
            struct Counter {
                uint64_t type, address;
            };
            // A timestamp and a sample count, so that the query pools of both kinds are in use
            // during the warm-up already.
            Put(cb, Op::ReportCounter, Counter{0, reports});
            Put(cb, Op::ResetCounter, Counter{1, 0});
            Put(cb, Op::ReportCounter, Counter{1, reports});
        });
        const auto frame = [&] {
            // Set before the submission, because the check runs inside it. Submission n signals n,
            // so the next value is the number submitted so far plus one.
            g_expected_signal = QueueSubmitted(queue) + 1;
            Submit(queue, {handle});
            Call("nvnQueueFinish", {queue});
        };
        for (int i = 0; i < 10; ++i) frame();
        // The table is the device's own, reached through a const reference. Changing it affects
        // this child process alone.
        auto& dispatch = const_cast<Vulkan::vk::DeviceDispatch&>(Vk().device->GetDispatchLoader());
        g_real_allocate = dispatch.vkAllocateCommandBuffers;
        g_real_query_pool = dispatch.vkCreateQueryPool;
        g_real_semaphore = dispatch.vkCreateSemaphore;
        g_real_submit = dispatch.vkQueueSubmit;
        // Put in place after the warm-up, so the objects made there are not counted, and between
        // two frames, when the last finish has returned and no submission is under way.
        dispatch.vkAllocateCommandBuffers = &CountedAllocate;
        dispatch.vkCreateQueryPool = &CountedQueryPool;
        dispatch.vkCreateSemaphore = &CountedSemaphore;
        dispatch.vkQueueSubmit = &CheckedSubmit;
        for (int i = 0; i < 1000; ++i) frame();
        std::fprintf(stderr, "made %u command buffers, %u query pools, %u semaphores; %u wrong signals; submitted %llu\n",
                     g_command_buffers_made.load(), g_query_pools_made.load(), g_semaphores_made.load(),
                     g_wrong_signals.load(), static_cast<unsigned long long>(QueueSubmitted(queue)));
        nvn_test::ReportValidation();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("made 0 command buffers, 0 query pools, 0 semaphores; 0 wrong signals; submitted 1010"))
        << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported:"), 0u) << run.Text();
}

// GPU write-backs (as the draw translation makes them) of exactly
// RT_NVN_DUMP_WRITES bytes are also copied to write_000_* .. write_199_*,
// each equal to the guest bytes written; other sizes are not dumped.
TEST_F(Queues, GpuWriteBacksOfTheDumpSizeAreCopiedToFiles) {
    const std::string folder = ::testing::TempDir() + "nvn_queue_dumps";
    // Emptied before the child starts, since files left by an earlier run would be counted too.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto run = InChild([&] {
        setenv("RT_NVN_DUMP_WRITES", "0x100", 1);
        // The dumps are written to the current directory, so the child moves into the empty folder
        // first.
        if (chdir(folder.c_str()) != 0) std::fprintf(stderr, "no folder\n");
        const uint64_t device = NewDevice();
        const uint64_t queue = NewQueue(device);
        const uint64_t gate = NewQueue(device);
        const uint64_t target = Alloc(0x100 * 260);
        const uint64_t handle = List([](uint64_t cb) {
            const uint32_t bits = 0;
            Record(Context(), cb, Op::Barrier, &bits, sizeof bits);
        });
        // Held back so that the part is still pending when the write-backs are added to it by hand
        // below.
        HoldBack(queue, gate);
        Submit(queue, {handle});
        // Static, so the bytes outlive this body's locals: the write-backs carry bare addresses
        // into them, which are read at retirement.
        static std::vector<uint8_t> bytes(0x100 * 260);
        // i * 7 repeats every 256 bytes, so the block number is added to tell neighbouring blocks
        // apart: block 0 starts with 0, block 1 with 1.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 0x100);
        Queue* q = As<Queue>(queue, Type::queue);
        {
            std::lock_guard lock(q->mutex);
            for (uint64_t i = 0; i < 260; ++i) {
                WriteBack write;
                write.kind = WriteBack::kBytes;
                write.address = target + 0x100 * i;
                // Indices 49, 99, 149, 199 and 249 are the smaller ones. That leaves 255 writes of
                // the dump size, more than the 200 files allowed, so the limit is reached as well.
                write.size = i % 50 == 49 ? 0x80 : 0x100; // five of another size
                // A host address stored as an integer, unlike the guest address in the write's
                // address field.
                write.source = reinterpret_cast<uint64_t>(bytes.data() + 0x100 * i);
                q->pending.front()->write_backs.push_back(write);
            }
        }
        SignalOnHost(gate);
        Call("nvnQueueFinish", {queue});
        size_t files = 0, equal = 0;
        for (const auto& entry : std::filesystem::directory_iterator(".")) {
            const std::string name = entry.path().filename().string();
            unsigned index = 0;
            unsigned long long address = 0;
            // The name holds the running number and the guest address in hexadecimal. Other files
            // in the folder are passed over.
            if (std::sscanf(name.c_str(), "write_%03u_%llx.bin", &index, &address) != 2) continue;
            ++files;
            std::ifstream file(entry.path(), std::ios::binary);
            std::vector<uint8_t> dumped((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            // Compared with guest memory at the address in the name, which checks the name and the
            // content together.
            equal += index < 200 && dumped == Bytes(address, 0x100);
        }
        // Write 259 comes after the limit on files and still has to land in guest memory: the
        // limit holds for the dumps, not for the write-backs.
        std::fprintf(stderr, "files %zu equal %zu; last whole write %d\n", files, equal,
                     Bytes(target + 0x100 * 259, 0x100) == std::vector<uint8_t>(bytes.end() - 0x100, bytes.end()));
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("files 200 equal 200; last whole write 1")) << run.Text();
}

// What the draw translation hands a traced part's retirement: a buffer-
// cache check and a page-copy check that differ and one that does not, an
// indirect draw that wants more indices than were copied, and copy
// statistics, all told; the heavy profile holds one entry per record and is
// handed over at retirement.
TEST_F(Queues, RetirementTellsChecksAndCopies) {
    const std::string folder = ::testing::TempDir() + "nvn_queue_checks";
    const auto run = InChild([&] {
        setenv("RT_OUTPUT_DIR", folder.c_str(), 1);
        setenv("RT_TRACE_WAITS", "1", 1);
        setenv("RT_GPU_SLOW_MS", "0", 1);
        setenv("RT_NVN_CUT_MS", "0", 1);
        // Profiled (a threshold no part reaches); its files in the folder.
        setenv("RT_PROFILE_HEAVY", "100000", 1);
        std::filesystem::create_directories(folder);
        if (chdir(folder.c_str()) != 0) std::fprintf(stderr, "cannot enter %s\n", folder.c_str());
        const uint64_t device = NewDevice();
        const uint64_t queue = NewQueue(device);
        const uint64_t gate = NewQueue(device);
        const uint64_t parameters = Alloc(32);
        // An indexed indirect draw: 12 indices, 1 instance, first index 18. It needs 18 + 12 = 30
        // indices.
        const uint32_t draw[5] = {12, 1, 18, 0, 0}; // indices 18 to 29
        for (uint32_t i = 0; i < 5; ++i) nvn_test::Write<uint32_t>(parameters + 4 * i, draw[i]);
        const uint64_t handle = List([](uint64_t cb) {
            for (int i = 0; i < 3; ++i) {
                const uint32_t bits = 0;
                Record(Context(), cb, Op::Barrier, &bits, sizeof bits);
            }
        });
        // The part stays pending until the checks have been attached to it; retirement then finds
        // them as if the translation had made them.
        HoldBack(queue, gate);
        Submit(queue, {handle});
        // Static for the same reason as in the dump test: the checks point into these bytes until
        // the part retires.
        static const std::vector<uint8_t> cache{1, 2, 3, 7};
        static const std::vector<uint8_t> own{1, 2, 9, 4};
        Queue* q = As<Queue>(queue, Type::queue);
        {
            std::lock_guard lock(q->mutex);
            Submission& sub = *q->pending.front();
            // The cache holds 1 2 3 7 against an expected 1 2 3 4: one byte differs, at +0x3, 07
            // for 04.
            sub.cache_verifications.push_back({0x1000, 2, cache.data(), {1, 2, 3, 4}, nullptr, 0, ""});
            // With a copy of its own given, the comparison is made against that: 1 2 3 7 and 1 2 9
            // 4 differ in two bytes, first at +0x2, 03 for 09. The text is told on a line of its
            // own.
            sub.cache_verifications.push_back({0x2000, 1, cache.data(), {}, own.data(), 1, "pages 3 to 4"});
            // Here the vector gives the length of 4 bytes; the zeros in it are not what is
            // compared.
            sub.cache_verifications.back().expected.resize(4);
            // Equal bytes, which must produce no line. The counts at the end of the test would
            // show one.
            sub.cache_verifications.push_back({0x3000, 0, cache.data(), cache, nullptr, 0, ""});
            // The same draw twice: with 20 indices copied it reads 10 past the copy and is told,
            // with 30 it just fits and is not.
            sub.indirect_checks.push_back({parameters, 20});
            sub.indirect_checks.push_back({parameters, 30});
            // In the order of the expected line: 2 MB filled in 3 buffers, the largest 1 MB, 0.5
            // MB filled for reads, none copied on the GPU, 3 MB written by compute and 1 MB back.
            sub.copy_stats = {2 << 20, 3, 1 << 20, 1 << 19, 0, 3 << 20, 1 << 20};
        }
        SignalOnHost(gate);
        Call("nvnQueueFinish", {queue});
        // Read after the finish, when the part is idle. Its profile is off again because it was
        // handed over at retirement, while the three records' times can still be counted.
        const HeavyProfile& heavy = q->idle.back()->heavy;
        std::fprintf(stderr, "heavy on %u records %zu translated %d open %d\n", heavy.on ? 1u : 0u,
                     heavy.record_cpu_ns.size(), heavy.translate_ns > 0,
                     static_cast<int>(std::count(heavy.record_pass_open.begin(), heavy.record_pass_open.end(),
                                                 uint8_t{1})));
        // The address differs between runs, so it is printed for the parent to put into the
        // expected line.
        std::fprintf(stderr, "parameters at 0x%llx\n", static_cast<unsigned long long>(parameters));
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    const std::string at = [&] {
        for (const std::string& line : run.lines) {
            // The prefix is 14 characters long, so what is left is the address as printed. Without
            // such a line the result is empty and the check that uses it fails.
            if (line.starts_with("parameters at ")) return line.substr(14);
        }
        return std::string();
    }();
    const char* const expected[] = {
        "[rt] nvn: buffer cache GPU check: the GPU read of 0x1000+0x4 (phase 2, submission 1) found other bytes in the "
        "cache (#1): 1 bytes differ, first at +0x3 (cache 07, expected 04)",
        "[rt] nvn: PAGE COPY CHECK: the page copy of 0x2000+0x4 (phase 1, with GPU parts, submission 1) differs from a "
        "copy of its own: 2 bytes, first at +0x2 (page copy 03, own copy 09)",
        "[rt] nvn:   page copy: pages 3 to 4",
        "[rt] nvn gpu:   copies: 3 shader-written buffers filled 2.0 MB (largest 1.00 MB), reads filled 0.5 MB; 0.0 MB "
        "of those fills copied on the GPU from earlier results; compute writes 3.0 MB into device memory, 1.0 MB back; "
        "at retirement 0.0 MB written into guest memory in ",
        "[rt] nvn gpu:   0 dispatches, 0.0 ms in them; by compute program:",
        "heavy on 0 records 3 translated 1 open 0",
    };
    for (const char* line : expected) {
        bool found = false;
        // Compared by their beginnings, since some of the lines go on with times that differ from
        // run to run.
        for (const std::string& l : run.lines) found |= l.starts_with(line);
        EXPECT_TRUE(found) << line << "\n" << run.Text();
    }
    EXPECT_TRUE(run.Has("[rt] nvn: indirect draw #1 read past its index copy: parameters at " + at +
                        " want indices to 30, 20 copied"))
        << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: indirect draw #"), 1u) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: buffer cache GPU check: the GPU read"), 1u) << run.Text();
}

// Eight host threads submit and finish on two queues at once: every event
// add lands exactly once and both queues retire everything.
TEST_F(Queues, EightThreadsSubmitAndFinishOnTwoQueues) {
    const auto run = InChild([] {
        const uint64_t device = NewDevice();
        const uint64_t queues[2] = {NewQueue(device), NewQueue(device)};
        const uint64_t counters = Alloc(16);
        std::vector<uint64_t> handles;
        // One list per queue, each adding 1 to a counter of its own, so adds from the two queues
        // can be told apart.
        for (uint64_t i = 0; i < 2; ++i) {
            handles.push_back(List([&](uint64_t cb) {
                struct Signal {
                    uint64_t address;
                    uint32_t mode, value;
                };
                Put(cb, Op::SignalEvent, Signal{counters + 4 * i, 1, 1});
            }));
        }
        constexpr int kRounds = 100;
        const uint64_t lists = Alloc(16);
        nvn_test::Write<uint64_t>(lists, handles[0]);
        nvn_test::Write<uint64_t>(lists + 8, handles[1]);
        // Looked up before the threads start; they share the two addresses and the handle array
        // and change neither.
        const uint64_t submit = rt::nvn::Lookup("nvnQueueSubmitCommands");
        const uint64_t finish = rt::nvn::Lookup("nvnQueueFinish");
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                // Each thread calls with a register record of its own.
                auto context = std::make_unique<GuestContext>(*Context());
                // Even threads use the first queue and odd ones the second, so four threads
                // compete for each queue and submit the same list again and again.
                const uint64_t queue = queues[t % 2];
                for (int round = 0; round < kRounds; ++round) {
                    rt::hle::CallGuestFp(context.get(), submit, {queue, 1, lists + 8 * (t % 2)}, {}, nullptr);
                    // Each thread finishes after every tenth round, so waits run at the same time
                    // as the other threads' submissions.
                    if (round % 10 == 9) rt::hle::CallGuestFp(context.get(), finish, {queue}, {}, nullptr);
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        // The threads' last finishes may have returned before another thread's last submission, so
        // both queues are finished once more before the counters are read.
        for (const uint64_t queue : queues) Call("nvnQueueFinish", {queue});
        std::fprintf(stderr, "adds %u %u submitted %llu %llu\n", nvn_test::Read<uint32_t>(counters),
                     nvn_test::Read<uint32_t>(counters + 4),
                     static_cast<unsigned long long>(QueueSubmitted(queues[0])),
                     static_cast<unsigned long long>(QueueSubmitted(queues[1])));
        for (const uint64_t queue : queues) Call("nvnQueueFinalize", {queue});
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    // Four threads of 100 rounds on each queue make 400 adds in 400 parts. A lost add or one made
    // twice changes the count.
    EXPECT_TRUE(run.Has("adds 400 400 submitted 400 400")) << run.Text();
}

// With RT_TRACE_PRESENT, a submission that waited for its queue's lock
// (held 50 ms by the test) is told as slow, with its ops.
TEST_F(Queues, SlowSubmissionsAreToldWithTracePresent) {
    const auto run = InChild([] {
        setenv("RT_TRACE_PRESENT", "1", 1);
        setenv("RT_NVN_CUT_MS", "0", 1);
        const uint64_t queue = NewQueue(NewDevice());
        const uint64_t target = Alloc(16);
        const uint64_t handle = List([&](uint64_t cb) {
            struct Signal {
                uint64_t address;
                uint32_t mode, value;
            };
            Put(cb, Op::SignalEvent, Signal{target, 0, 1});
            Put(cb, Op::SignalEvent, Signal{target, 0, 2});
        });
        const uint64_t list = Alloc(8);
        nvn_test::Write<uint64_t>(list, handle);
        Queue* q = As<Queue>(queue, Type::queue);
        const uint64_t submit = rt::nvn::Lookup("nvnQueueSubmitCommands");
        // Taken before the submitting thread starts, so that thread is sure to find the queue
        // locked.
        q->mutex.lock();
        std::thread submitter([&] {
            // The thread calls into the layer with a register record of its own, as the main
            // thread's may not be shared between calls that run at once.
            auto context = std::make_unique<GuestContext>(*Context());
            rt::hle::CallGuestFp(context.get(), submit, {queue, 1, list}, {}, nullptr);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        q->mutex.unlock();
        submitter.join();
        Call("nvnQueueFinish", {queue});
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    const std::regex slow(R"(\[rt\] nvn queue: slow submission \(2 records\): ([0-9.]+) ms for the queue lock, )"
                          R"([0-9.]+ ms translating, [0-9.]+ ms in vkQueueSubmit)");
    bool told = false;
    for (const std::string& line : run.lines) {
        std::smatch match;
        // The bound is far below the 50 ms of the lock, because the thread may take a while to
        // start and then waits for less than the full time.
        if (std::regex_match(line, match, slow)) told = std::stod(match[1]) >= 5.0;
    }
    EXPECT_TRUE(told) << run.Text();
    // Both records have the same op and are told together on one line.
    EXPECT_EQ(run.CountStartingWith("[rt] nvn queue:   SignalEvent: 2 records, "), 1u) << run.Text();
}

PFN_vkGetPhysicalDeviceQueueFamilyProperties g_real_families = nullptr;

void FamiliesWithoutTimestamps(VkPhysicalDevice physical, uint32_t* count, VkQueueFamilyProperties* families) {
    // Asks the real function first and then clears the timestamp bits in what it returned. In the
    // call that merely asks for the number of families the array is null, and the loop does not
    // run.
    g_real_families(physical, count, families);
    for (uint32_t i = 0; families != nullptr && i < *count; ++i) families[i].timestampValidBits = 0;
}

// A device without timestamps on its graphics queue or without timeline
// semaphores stops the run at the first queue.
TEST_F(Queues, DevicesWithoutTimestampsOrTimelinesStop) {
    ExpectFatal(
        [] {
            const uint64_t device = NewDevice();
            // Replaced after the device was made and before the first queue, so the stop comes
            // from the check that NewQueue runs into.
            g_real_families = Vk().dld.vkGetPhysicalDeviceQueueFamilyProperties;
            Vk().dld.vkGetPhysicalDeviceQueueFamilyProperties = &FamiliesWithoutTimestamps;
            NewQueue(device);
        },
        "nvn: the Vulkan device has no timestamps on its graphics queue");
    ExpectFatal(
        [] {
            const uint64_t device = NewDevice();
            // Switches the feature off in the layer's record of the device; the real device still
            // has it.
            const_cast<Vulkan::DeviceFeatures&>(Vk().device->Features()).timeline_semaphore.timelineSemaphore = VK_FALSE;
            NewQueue(device);
        },
        "nvn: the Vulkan device has no timeline semaphores");
}

// VK_ERROR_DEVICE_LOST has the value -4, the number in the expected messages.
VkResult FailingWait(VkDevice, const VkSemaphoreWaitInfo*, uint64_t) { return VK_ERROR_DEVICE_LOST; }
VkResult FailingCounter(VkDevice, VkSemaphore, uint64_t*) { return VK_ERROR_DEVICE_LOST; }

// A failing semaphore call stops the run naming the call and its result,
// from a guest thread's wait and from the retire thread alike.
TEST_F(Queues, FailingSemaphoreCallsStopTheRun) {
    ExpectFatal(
        [] {
            const uint64_t queue = NewQueue(NewDevice());
            // Replaced after the queue was made, so it is the flush on this guest thread that
            // meets the failing call.
            const_cast<Vulkan::vk::DeviceDispatch&>(Vk().device->GetDispatchLoader()).vkGetSemaphoreCounterValue =
                FailingCounter;
            Call("nvnQueueFlush", {queue});
        },
        "nvn: vkGetSemaphoreCounterValue failed: VkResult -4");
    ExpectFatal(
        [] {
            const uint64_t device = NewDevice();
            const uint64_t queue = NewQueue(device);
            const uint64_t gate = NewQueue(device);
            const uint64_t handle = List([](uint64_t cb) {
                const uint32_t bits = 0;
                Record(Context(), cb, Op::Barrier, &bits, sizeof bits);
            });
            // The held-back part cannot have finished, so the retire thread has to wait for it and
            // comes to the failing function.
            HoldBack(queue, gate);
            // In place before the submission, since the retire thread may begin its wait as soon
            // as there is a part.
            const_cast<Vulkan::vk::DeviceDispatch&>(Vk().device->GetDispatchLoader()).vkWaitSemaphores = FailingWait;
            Submit(queue, {handle});
            // The stop comes from the retire thread. This one has to stay alive meanwhile, or the
            // child would end normally with another exit code.
            std::this_thread::sleep_for(std::chrono::seconds(5));
        },
        "nvn: vkWaitSemaphores failed: VkResult -4");
}

// For every format whose Vulkan format lavapipe offers as a linear 2D
// image, a linear image 256 blocks wide has a row pitch of 256 times the
// table's block size.
class NvnFormatsOnLavapipe : public nvn_test::LayerOnLavapipe {};

// Compares the table with what the driver reports, so a wrong block size shows up without a second
// table to hold it against.
TEST_F(NvnFormatsOnLavapipe, BlockSizesAgreeWithLinearImagesOfTheDevice) {
    const auto run = InChild([] {
        const VkDevice device = *Vk().device->GetLogical();
        const VkPhysicalDevice physical = Vk().device->GetPhysical();
        // Takes a physical device and is therefore looked up through the instance; the other three
        // work on the device.
        const auto properties = reinterpret_cast<PFN_vkGetPhysicalDeviceImageFormatProperties>(
            Vk().dld.vkGetInstanceProcAddr(*Vk().instance, "vkGetPhysicalDeviceImageFormatProperties"));
        const auto create = reinterpret_cast<PFN_vkCreateImage>(Vk().dld.vkGetDeviceProcAddr(device, "vkCreateImage"));
        const auto destroy =
            reinterpret_cast<PFN_vkDestroyImage>(Vk().dld.vkGetDeviceProcAddr(device, "vkDestroyImage"));
        const auto layout = reinterpret_cast<PFN_vkGetImageSubresourceLayout>(
            Vk().dld.vkGetDeviceProcAddr(device, "vkGetImageSubresourceLayout"));
        uint32_t checked = 0;
        for (uint32_t format = 1; format <= 156; ++format) {
            const FormatInfo* info = FindFormat(format);
            const VkFormat vk_format = VulkanFormat(format);
            // Passes over numbers without an entry, formats without a Vulkan counterpart, and
            // depth or stencil formats, which the colour aspect used below does not fit.
            if (info == nullptr || vk_format == VK_FORMAT_UNDEFINED || info->depth_stencil != 0) continue;
            VkImageFormatProperties offered{};
            if (properties(physical, vk_format, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_LINEAR,
                           VK_IMAGE_USAGE_TRANSFER_SRC_BIT, 0, &offered) != VK_SUCCESS ||
                offered.maxExtent.width < 256u * info->block_width) {
                continue;
            }
            VkImageCreateInfo image_info{};
            image_info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
            image_info.imageType = VK_IMAGE_TYPE_2D;
            image_info.format = vk_format;
            // The extent is in texels: for a 4x4 block it is 1024 by 4, one row of 256 blocks.
            image_info.extent = {256u * info->block_width, info->block_height, 1};
            image_info.mipLevels = 1;
            image_info.arrayLayers = 1;
            image_info.samples = VK_SAMPLE_COUNT_1_BIT;
            image_info.tiling = VK_IMAGE_TILING_LINEAR;
            image_info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
            image_info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
            VkImage image = VK_NULL_HANDLE;
            if (create(device, &image_info, nullptr, &image) != VK_SUCCESS) continue;
            const VkImageSubresource colour{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
            VkSubresourceLayout row{};
            layout(device, image, &colour, &row);
            destroy(device, image, nullptr);
            ++checked;
            // A row of 256 blocks of 16 bytes is 4096 bytes, and 4096 / 256 gives the 16 back. The
            // whole-number division drops up to 255 bytes of padding at the end of a row.
            if (row.rowPitch / 256 != info->bytes) {
                std::fprintf(stderr, "format %u: row pitch %llu, table %u bytes\n", format,
                             static_cast<unsigned long long>(row.rowPitch), static_cast<unsigned>(info->bytes));
            }
        }
        std::fprintf(stderr, "checked %u formats\n", checked);
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_EQ(run.CountStartingWith("format "), 0u) << run.Text();
    unsigned checked = 0;
    for (const std::string& line : run.lines) std::sscanf(line.c_str(), "checked %u formats", &checked);
    // Guards against a run in which nearly all formats were passed over and the comparison proved
    // nothing.
    EXPECT_GE(checked, 40u) << run.Text();
}

// Picks entries from all over the table, written as bytes per block, block width, block height and
// the depth or stencil mark. Number 133, for example, is a 16-byte block of 12 by 10 texels.
TEST(NvnFormats, RangesOfTheTable) {
    struct Case {
        uint32_t format;
        FormatInfo info;
    };
    const Case cases[] = {{1, {1, 1, 1, 0}},    {25, {3, 1, 1, 0}},    {36, {12, 1, 1, 0}},  {49, {1, 1, 1, 1}},
                          {53, {4, 1, 1, 1}},   {54, {8, 1, 1, 1}},    {66, {8, 4, 4, 0}},   {80, {16, 4, 4, 0}},
                          {121, {16, 4, 4, 0}}, {133, {16, 12, 10, 0}}, {148, {16, 12, 12, 0}}, {152, {2, 1, 1, 0}},
                          {156, {4, 1, 1, 0}}};
    for (const Case& c : cases) {
        const FormatInfo* info = FindFormat(c.format);
        ASSERT_NE(info, nullptr) << c.format;
        EXPECT_EQ(std::memcmp(info, &c.info, sizeof c.info), 0) << c.format;
    }
    // The numbers just outside the table on either side give null and no entry.
    EXPECT_EQ(FindFormat(0), nullptr);
    EXPECT_EQ(FindFormat(157), nullptr);
}

// The whole table against the one expand_format_ranges.py makes from the
// ranges of format_ranges.txt: every number, and none past the last.
TEST(NvnFormats, EveryFormatAsItsRangeExpands) {
    constexpr FormatInfo kExpected[] = {
#include "expected_formats.inc"
    };
    // Indices 0 to 156, one for each number and one for the unused 0. A shorter or longer
    // generated list stops the build here.
    static_assert(std::size(kExpected) == 157);
    for (uint32_t format = 0; format < std::size(kExpected); ++format) {
        const FormatInfo& want = kExpected[format];
        const FormatInfo* info = FindFormat(format);
        // Zero bytes marks a number without a format, for which the lookup has to return null.
        if (want.bytes == 0) {
            EXPECT_EQ(info, nullptr) << format;
            continue;
        }
        ASSERT_NE(info, nullptr) << format;
        // Compares the four fields at once. The unary plus in the message makes the small integers
        // print as numbers and not as characters.
        EXPECT_EQ(std::memcmp(info, &want, sizeof want), 0)
            << format << ": {" << +info->bytes << ", " << +info->block_width << ", " << +info->block_height << ", "
            << +info->depth_stencil << "}, want {" << +want.bytes << ", " << +want.block_width << ", "
            << +want.block_height << ", " << +want.depth_stencil << "}";
    }
    EXPECT_EQ(FindFormat(std::size(kExpected)), nullptr);
}

} // namespace
