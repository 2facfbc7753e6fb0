// The input service as the game reaches it: the HID block behind
// GetSharedMemoryHandle with its rings, sample sets per frame, the stick
// directions, host and scripted buttons merged, mappings made before and
// after writes, and the plain commands.
#include <cstring>
#include <gtest/gtest.h>

#include "../../runtime/sanitizer.h"
#include "services/hid/hid.h"
#include "memory/memory.h"
#include "service_bench.h"
#include "kernel/svc.h"

namespace {

using rt::IpcContext;
using rt::bench::MakeContext;
using namespace rt::hid;

// Copying the bytes out avoids alignment and aliasing trouble at odd offsets. Nothing checks the
// range, so offset plus the size of T must lie within the vector.
template <typename T>
T At(const std::vector<uint8_t>& bytes, uint64_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// A ring is a header of four 8-byte words, 0x20 bytes in all, followed by its entries; entry 1
// thus starts at ring + 0x20 + entry_size.
uint64_t Entry(uint64_t ring, uint64_t entry_size, uint64_t index) { return ring + 0x20 + index * entry_size; }

struct Ring {
    uint64_t offset;
    uint64_t entry_size;
};
// Each offset must stay paired with its own entry size. A wrong size would still find entry 0 and
// miss every later one.
constexpr Ring kRings[] = {
    {kHandheldRing, kHandheldEntry}, {kTouchRing, kTouchEntry}, {kMouseRing, kMouseEntry}, {kKeyboardRing, kKeyboardEntry}};

// Every ring's header and newest entry carry the state's counters.
void ExpectRingsAt(const std::vector<uint8_t>& block, uint64_t sampling, uint64_t index) {
    for (const Ring& ring : kRings) {
        SCOPED_TRACE(ring.offset);
        EXPECT_EQ(At<uint64_t>(block, ring.offset), 0u);
        // The second header word is the ring's capacity of 17 entries and the third is the index
        // of the newest one. The fourth stays 1, both after one sample set and after seventeen.
        EXPECT_EQ(At<uint64_t>(block, ring.offset + 8), 17u);
        EXPECT_EQ(At<uint64_t>(block, ring.offset + 0x10), index);
        EXPECT_EQ(At<uint64_t>(block, ring.offset + 0x18), 1u);
        EXPECT_EQ(At<uint64_t>(block, Entry(ring.offset, ring.entry_size, index)), sampling);
        // The sampling number is stored twice at the start of an entry, so both copies have to
        // agree with the state's counter.
        EXPECT_EQ(At<uint64_t>(block, Entry(ring.offset, ring.entry_size, index) + 8), sampling);
    }
}

// The newest entry is found through the header's index, the way a reader of the block would find
// it, and the button word follows the two sampling numbers at +0x10.
uint64_t NewestButtons(const std::vector<uint8_t>& block) {
    const uint64_t index = At<uint64_t>(block, kHandheldRing + 0x10);
    return At<uint64_t>(block, Entry(kHandheldRing, kHandheldEntry, index) + 0x10);
}

class HidService : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        bench = std::make_unique<rt::bench::Bench>();
    }

    // Result 0 is expected of every command sent this way, so tests that use the helper check just
    // the outputs.
    IpcContext Call(rt::Service& service, uint32_t command, std::vector<uint8_t> payload = {}) {
        IpcContext context = MakeContext(command, std::move(payload));
        service.Handle(context);
        EXPECT_EQ(context.result, 0u);
        return context;
    }

    // CreateAppletResource, then GetSharedMemoryHandle on it.
    uint32_t SharedMemoryHandle() {
        Hid hid;
        IpcContext created = Call(hid, 0);
        EXPECT_EQ(created.out_objects.size(), 1u);
        EXPECT_EQ(created.out_objects[0]->name, "hid:IAppletResource");
        IpcContext got = Call(*created.out_objects[0], 0);
        EXPECT_EQ(got.out_copy_handles.size(), 1u);
        // The size check above does not end the function; at() throws when there is no handle, so
        // a test cannot carry on with an invented one.
        return got.out_copy_handles.at(0);
    }

    // Arguments go in registers x0 to x3 and the result comes back in x0, over the handle, so all
    // four are filled again for each call. Unmapping uses the same path and is passed a size of 0.
    uint32_t MapCall(void (*call)(GuestContext*), uint32_t handle, uint64_t address, uint64_t size) {
        GuestContext& guest = bench->Guest();
        guest.x[0] = handle;
        guest.x[1] = address;
        guest.x[2] = size;
        guest.x[3] = rt::kRead;
        call(&guest);
        return static_cast<uint32_t>(guest.x[0]);
    }

    std::unique_ptr<rt::bench::Bench> bench;
};

TEST_F(HidService, FirstBlockHoldsTheHandheldStyleAndOneSample) {
    HidState state({}, 0);
    // The first request for the block creates it and writes sample set 1 at once, into entry 1 and
    // not entry 0.
    const auto shared = state.SharedMemory();
    const std::vector<uint8_t>& block = shared->backing;
    ASSERT_EQ(block.size(), 0x40000u);
    EXPECT_EQ(shared->name, "hid");
    EXPECT_STREQ(shared->Kind(), "shmem");
    EXPECT_EQ(At<uint32_t>(block, 0x31A00), 2u);
    ExpectRingsAt(block, 1, 1);
    const uint64_t entry = Entry(kHandheldRing, kHandheldEntry, 1);
    EXPECT_EQ(At<uint64_t>(block, entry + 0x10), 0u);
    EXPECT_EQ(At<uint32_t>(block, entry + 0x28), 1u); // connected
    // Nothing else is written: the sum of the bytes is that of the fields.
    size_t non_zero = 0;
    // This counts bytes that are not zero. Each header has three such words (17, 1 and 1), and
    // every value so far fits in one byte, giving 1 + 12 + 8 + 1 = 22. A stray write anywhere in
    // the 0x40000 bytes would raise the count.
    for (const uint8_t byte : block) non_zero += byte != 0;
    EXPECT_EQ(non_zero, 1u /*style*/ + 4 * 3 /*headers*/ + 4 * 2 /*sampling numbers*/ + 1 /*attribute*/);

    // Frames before the 17th set walk the ring; the 17th writes entry 0.
    for (uint64_t frame = 1; frame <= 16; ++frame) state.OnFrame(frame, {}, 0);
    // Set 1 came with the block and 16 frames followed, so the number is 17 and the index wraps to
    // 0, while entry 16 keeps set 16.
    EXPECT_EQ(state.SamplingNumber(), 17u);
    ExpectRingsAt(block, 17, 0);
    EXPECT_EQ(At<uint64_t>(block, Entry(kHandheldRing, kHandheldEntry, 16)), 16u);
}

TEST_F(HidService, FramesBeforeTheBlockWriteNothing) {
    HidState state({}, 0);
    state.OnFrame(1, {rt::input::kA, 0, 0, 0, 0}, 0);
    // The frame is dropped altogether: it neither advances the counter nor leaves its A press
    // behind for the first set written later.
    EXPECT_EQ(state.SamplingNumber(), 0u);
    ExpectRingsAt(state.SharedMemory()->backing, 1, 1);
    EXPECT_EQ(NewestButtons(state.SharedMemory()->backing), 0u);
}

TEST_F(HidService, SecondHandleIsTheSameBlockUnchanged) {
    const uint32_t first = SharedMemoryHandle();
    const auto shared = std::dynamic_pointer_cast<rt::KSharedMemory>(rt::g_handles.Get(first));
    ASSERT_NE(shared, nullptr);
    // State() is shared by the whole process and other tests advance it too, so the counters are
    // compared with its current values and not with fixed numbers.
    EXPECT_EQ(shared, State().SharedMemory());
    // This has to be a copy; a reference would compare the block with itself after the second
    // request.
    const std::vector<uint8_t> before = shared->backing;
    ExpectRingsAt(before, State().SamplingNumber(), State().RingIndex());

    const uint32_t second = SharedMemoryHandle();
    // Each request adds a new handle, but both lead to the same object.
    EXPECT_NE(second, first);
    EXPECT_EQ(rt::g_handles.Get(second), rt::g_handles.Get(first));
    EXPECT_EQ(shared->backing, before);
}

TEST_F(HidService, MappingsShowTheCurrentBytesAndFollowFrames) {
    const uint32_t handle = SharedMemoryHandle();
    const auto shared = State().SharedMemory();
    // Two frames run before anything is mapped, so the mapping can match only if it starts from
    // the block's present bytes.
    rt::HidOnFrame(1);
    rt::HidOnFrame(2);
    constexpr uint64_t kWhole = 0x50000000;
    // The two addresses are 0x100000 apart, more than the 0x40000-byte block, so the mappings do
    // not overlap.
    constexpr uint64_t kPart = 0x50100000;
    ASSERT_EQ(MapCall(rt::MapSharedMemory, handle, kWhole, kBlockSize), 0u);
    EXPECT_EQ(bench->Read(kWhole, kBlockSize), shared->backing);
    // A mapping shorter than the block gets the bytes it covers.
    ASSERT_EQ(MapCall(rt::MapSharedMemory, handle, kPart, 0x1000), 0u);

    rt::HidOnFrame(3);
    EXPECT_EQ(bench->Read(kWhole, kBlockSize), shared->backing);
    // The frame's writes reach every mapping, cut to its length: this one shows the first 0x1000
    // bytes of the block and no more.
    EXPECT_EQ(bench->Read(kPart, 0x1000), std::vector<uint8_t>(shared->backing.begin(), shared->backing.begin() + 0x1000));
    ExpectRingsAt(bench->Read(kWhole, kBlockSize), State().SamplingNumber(), State().RingIndex());

    ASSERT_EQ(MapCall(rt::UnmapSharedMemory, handle, kWhole, 0), 0u);
    ASSERT_EQ(MapCall(rt::UnmapSharedMemory, handle, kPart, 0), 0u);
    EXPECT_TRUE(shared->mappings.empty());
    rt::HidOnFrame(4); // reaches the backing only
    ExpectRingsAt(shared->backing, State().SamplingNumber(), State().RingIndex());
    EXPECT_EQ(MapCall(rt::MapSharedMemory, 0x1234, kWhole, kBlockSize), 0xE401u);
}

TEST_F(HidService, StickDirectionsNeedMoreThanAQuarter) {
    struct Case {
        int32_t lx, ly, rx, ry;
        uint64_t bits;
    };
    // The comparison is strict: 16384 on any axis sets nothing, 16385 sets a bit. The left stick
    // uses bits 16 to 19 and the right 20 to 23, each in the order negative x, positive y,
    // positive x, negative y. A diagonal sets two bits per stick.
    const Case cases[] = {
        {16384, 16384, -16384, -16384, 0},
        {16385, 0, 0, 0, 1u << 18},
        {-16385, 0, 0, 0, 1u << 16},
        {0, 16385, 0, 0, 1u << 17},
        {0, -16385, 0, 0, 1u << 19},
        {0, 0, -16385, 0, 1u << 20},
        {0, 0, 0, 16385, 1u << 21},
        {0, 0, 32767, 0, 1u << 22},
        {0, 0, 0, -32767, 1u << 23},
        {-32767, 32767, 32767, -32767, (1u << 16) | (1u << 17) | (1u << 22) | (1u << 23)},
    };
    HidState state({}, 0);
    const auto shared = state.SharedMemory();
    uint64_t frame = 0;
    // One state serves all cases, so a direction left over from the previous frame would show up
    // as a wrong button word.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lx << "," << c.ly << "," << c.rx << "," << c.ry);
        const rt::input::Pad pad{0, c.lx, c.ly, c.rx, c.ry};
        EXPECT_EQ(StickBits(pad), c.bits);
        state.OnFrame(++frame, pad, 0);
        EXPECT_EQ(NewestButtons(shared->backing), c.bits);
        // The index moves with each frame, so the entry is worked out again for every case.
        const uint64_t entry = Entry(kHandheldRing, kHandheldEntry, state.RingIndex());
        EXPECT_EQ(At<int32_t>(shared->backing, entry + 0x18), c.lx);
        EXPECT_EQ(At<int32_t>(shared->backing, entry + 0x24), c.ry);
    }
}

TEST_F(HidService, HostAndScriptedButtonsMergeIntoOneBit) {
    HidState state(ParseScript(nullptr, "1:A+Plus:1"), 0);
    const auto shared = state.SharedMemory();
    state.OnFrame(1, {rt::input::kA | rt::input::kB, 0, 0, 0, 0}, 0);
    // A is held by both the host and the script. The masks are joined by OR, so it stays one bit;
    // adding them would carry into the next button.
    EXPECT_EQ(NewestButtons(shared->backing), rt::input::kA | rt::input::kB | rt::input::kPlus);
    state.OnFrame(2, {rt::input::kA, 0, 0, 0, 0}, 0);
    // The script's hold of one frame is over, so Plus is gone and only what the host holds
    // remains.
    EXPECT_EQ(NewestButtons(shared->backing), uint64_t{rt::input::kA});
}

TEST_F(HidService, CommandsAnswerTheirFixedValues) {
    Hid hid;
    EXPECT_EQ(At<uint32_t>(Call(hid, 101).out, 0), 2u);
    EXPECT_EQ(At<uint64_t>(Call(hid, 121).out, 0), 1u);
    EXPECT_EQ(Call(hid, 205).out, std::vector<uint8_t>{1});
    EXPECT_EQ(Call(hid, 211).out, std::vector<uint8_t>{1});
    EXPECT_EQ(Call(hid, 68).out, std::vector<uint8_t>{0});
    EXPECT_EQ(Call(hid, 202).out, std::vector<uint8_t>(16, 0));
    EXPECT_TRUE(Call(hid, 103).out.empty());
    IpcContext list = Call(hid, 203);
    ASSERT_EQ(list.out_objects.size(), 1u);
    EXPECT_EQ(list.out_objects[0]->name, "hid:IActiveVibrationDeviceList");
    EXPECT_TRUE(Call(*list.out_objects[0], 0).out.empty());
}

TEST_F(HidService, VibrationDevicePositionFromTheHandlesThirdByte) {
    struct Case {
        std::vector<uint8_t> payload;
        uint32_t position;
    };
    // Any non-zero third byte gives position 2 and zero gives 1. An empty payload counts as zero
    // and so gives 1.
    const Case cases[] = {{{0x03, 0x00, 0x01, 0x00}, 2}, {{0x03, 0x00, 0x00, 0x00}, 1}, {{}, 1}, {{0, 0, 0xff, 0}, 2}};
    Hid hid;
    for (const Case& c : cases) {
        const IpcContext reply = Call(hid, 200, c.payload);
        EXPECT_EQ(At<uint32_t>(reply.out, 0), 1u);
        EXPECT_EQ(At<uint32_t>(reply.out, 4), c.position);
    }
}

TEST_F(HidService, UnknownCommandsStop) {
    Hid hid;
    EXPECT_EXIT(Call(hid, 999), ::testing::ExitedWithCode(70), "unimplemented command 999 on hid");
    AppletResource resource;
    EXPECT_EXIT(Call(resource, 1), ::testing::ExitedWithCode(70), "unimplemented command 1 on hid:IAppletResource");
}

TEST_F(HidService, PortMakesANewServicePerConnection) {
    // The services differ per connection but their input state does not: separate Hid objects hand
    // out the same block, as the handle test shows.
    const auto first = rt::MakeService("hid");
    const auto second = rt::MakeService("hid");
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->name, "hid");
}

} // namespace
