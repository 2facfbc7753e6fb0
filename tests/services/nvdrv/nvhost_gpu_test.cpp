// "/dev/nvhost-gpu" through the service: submissions with their fence
// words, the guards on the guest's record, set-up ioctls. The GPU is up
// (null renderer); the lists the channel pushes are recorded instead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "memory/memory.h"
#include "nvdrv_calls.h"
#include "services/nvdrv/nvdrv_service.h"
#include "services/nvdrv/nvhost_gpu.h"
#include "services/nvdrv/syncpoints.h"
#include "video_core/control/channel_state.h"
#include "video_core/memory_manager.h"

namespace nvdrv_test {
namespace {

// Drives submissions and set-up ioctls through the service's Ioctl call, then checks both the
// reply bytes and the lists that came out of the channel. The fixture puts a recorder in place of
// the push into the GPU, so g_pushed holds what was pushed since its last clear. Tests that check
// fences first set the channel syncpoint's max to a known value, because the returned fence is
// counted on from it.
constexpr uint32_t kSubmitInline = 0xC0184808;
constexpr uint32_t kSubmitFromGuest = 0xC018481B;
// The low 14 bits of a command's upper half are the record size, which the calls below also pass
// as output size: 0xC010 goes with the 16 bytes of this ioctl, 0xC020 with the 32 of kAllocGpfifo.
constexpr uint32_t kAllocObjCtx = 0xC0104809;
constexpr uint32_t kAllocGpfifo = 0xC0204818;
constexpr uint32_t kSetLevel = 0xC004480D;
constexpr uint32_t kSetSlice = 0xC004481D;

// One list as the recorder got it. Raw entry headers and prefetched words are kept apart because
// the guest's entries and the fence words arrive in separate lists.
struct Pushed {
    std::vector<uint64_t> entries;
    std::vector<uint32_t> words;
};
std::vector<Pushed> g_pushed;

// Copies the contents out, since the list itself belongs to the caller's expression and is not
// kept. The channel number is ignored.
void RecordPush(int32_t, Tegra::CommandList&& list) {
    Pushed pushed;
    for (const auto& header : list.command_lists) pushed.entries.push_back(header.raw);
    pushed.words.assign(list.prefetch_command_list.begin(), list.prefetch_command_list.end());
    g_pushed.push_back(std::move(pushed));
}

class Channel : public NvdrvTest {
protected:
    void SetUp() override {
        NvdrvTest::SetUp();
        // A skipped base set-up leaves fd at 0 and device null, the two values TearDown tests
        // before it uses them, as it runs for skipped tests too.
        if (IsSkipped()) return;
        g_pushed.clear();
        rt::nvdrv::SetGpuPushForTest(RecordPush);
        fd = Open("/dev/nvhost-gpu");
        device = std::dynamic_pointer_cast<rt::nvdrv::NvHostGpu>(rt::nvdrv::DeviceOf(fd));
        // Sync() goes through device, so the null check must come first. The value is kept for
        // TearDown to put back.
        if (device != nullptr) max_at_open = Sync().max;
    }
    void TearDown() override {
        rt::nvdrv::SetGpuPushForTest(nullptr);
        // The recorded lists never reach the GPU: a later channel on this
        // syncpoint must not wait for increments that were never made.
        if (device != nullptr) Sync().max = max_at_open;
        if (fd != 0) Close(fd);
    }
    // Submission tests call this first, because a submission on a channel without an address space
    // ends the process.
    void Bind() {
        space = std::make_shared<Tegra::MemoryManager>(Core::System::GetInstance(), 37, 0x400000000, 17, 12);
        device->BindAddressSpace(space);
    }
    struct Reply {
        uint32_t result, flags, fence_id, fence_value;
    };
    // The announced count is separate from the entries so that a test can promise more than it
    // sends.
    Reply Submit(uint32_t flags, uint32_t fence_id, uint32_t fence_value, std::vector<uint64_t> entries,
                 uint32_t announced) {
        // The record is 24 bytes: address at 0, count at 8, flags at 12, fence id at 16 and fence
        // value at 20. The reply uses the same layout, hence the offsets read below.
        rt::nvdrv::NvHostGpu::SubmitGpfifo record{0, announced, flags, fence_id, fence_value};
        std::vector<uint8_t> in = Record(record);
        const auto* tail = reinterpret_cast<const uint8_t*>(entries.data());
        // Inline entries follow the record directly in the input; the output is the record alone.
        in.insert(in.end(), tail, tail + entries.size() * sizeof(uint64_t));
        const IoctlReply reply = Ioctl(fd, kSubmitInline, in, 24);
        return {reply.result, At<uint32_t>(reply.out, 12), At<uint32_t>(reply.out, 16), At<uint32_t>(reply.out, 20)};
    }
    // 0x481B with `count` entries read from guest memory at `address`.
    uint32_t SubmitFromGuest(uint64_t address, uint32_t count) {
        const rt::nvdrv::NvHostGpu::SubmitGpfifo record{address, count, 0, 0, 0};
        return Ioctl(fd, kSubmitFromGuest, Record(record), 24).result;
    }
    // A reference into the service's own table, so tests can set max as well as read it.
    rt::nvdrv::SyncpointInfo& Sync() { return rt::nvdrv::Syncpoints().entries[device->ChannelSyncpoint()]; }
    uint32_t S() const { return device->ChannelSyncpoint(); }

    int32_t fd = 0;
    uint32_t max_at_open = 0;
    std::shared_ptr<rt::nvdrv::NvHostGpu> device;
    std::shared_ptr<Tegra::MemoryManager> space;
};

TEST_F(Channel, SubmissionsCarryTheirFenceWords) {
    ASSERT_NE(device, nullptr);
    Bind();
    Sync().max = 10;
    // Flag 0x2 asks for a fence after the work. It takes two increments, so max goes from 10 to
    // 12; the 7 passed in is not added because 0x100 is not set.
    const Reply first = Submit(0x2, 0, 7, {0x1111, 0x2222}, 2);
    EXPECT_EQ(first.result, 0u);
    EXPECT_EQ(first.flags, 0u);
    EXPECT_EQ(first.fence_id, S());
    EXPECT_EQ(first.fence_value, 12u);
    ASSERT_EQ(g_pushed.size(), 2u);
    EXPECT_EQ(g_pushed[0].entries, (std::vector<uint64_t>{0x1111, 0x2222}));
    // Each 0x2001001D, action pair is one increment of the channel's syncpoint; the pair appears
    // twice to match the step of two in the fence value.
    const uint32_t action = (S() << 8) | 1;
    EXPECT_EQ(g_pushed[1].words, (std::vector<uint32_t>{0x2001001E, 0, 0x2001001C, 0, 0x2001001D, action,
                                                        0x2001001D, action}));

    g_pushed.clear();
    // Flag 0x10 beside 0x2 drops the leading 0x2001001E pair but keeps both increments, so the
    // fence goes from 12 to 14.
    EXPECT_EQ(Submit(0x12, 0, 0, {}, 0).fence_value, 14u);
    ASSERT_EQ(g_pushed.size(), 2u);
    EXPECT_TRUE(g_pushed[0].entries.empty()); // zero entries still pushed
    EXPECT_EQ(g_pushed[1].words, (std::vector<uint32_t>{0x2001001C, 0, 0x2001001D, action, 0x2001001D, action}));

    g_pushed.clear();
    EXPECT_EQ(Submit(0x100, 0, 5, {1}, 1).fence_value, 19u); // the value added, no words
    // Without flags the fence stays at 14 + 5 = 19. Neither of these two submissions adds fence
    // words, so they push one list each.
    EXPECT_EQ(Submit(0x0, 0, 0, {1}, 1).fence_value, 19u);
    EXPECT_EQ(g_pushed.size(), 2u);
}

TEST_F(Channel, WaitsArePushedOnlyForFencesNotReached) {
    ASSERT_NE(device, nullptr);
    Bind();
    // Syncpoint 40 has reached 3 but not 8, so the first wait below needs no words and the second
    // does.
    rt::nvdrv::Syncpoints().entries[40] = {3, 9, true, false};
    Submit(0x1, 40, 3, {}, 0); // reached
    ASSERT_EQ(g_pushed.size(), 1u);
    g_pushed.clear();
    Submit(0x1, 40, 8, {}, 0);
    ASSERT_EQ(g_pushed.size(), 2u);
    // Wait words go ahead of the entries, unlike the increments, which follow them. The last word
    // is 40 << 8 = 0x2800, with the low bit clear where an increment has it set.
    EXPECT_EQ(g_pushed[0].words, (std::vector<uint32_t>{0x2001001C, 8, 0x2001001D, 40u << 8}));
}

TEST_F(Channel, BadRecordsPushNothing) {
    ASSERT_NE(device, nullptr);
    Bind();
    Sync().max = 10;
    const Reply both = Submit(0x101, 3, 5, {}, 0); // wait with an added value
    EXPECT_EQ(both.result, 4u);
    EXPECT_EQ(both.flags, 0x101u);
    EXPECT_EQ(both.fence_value, 5u);
    EXPECT_EQ(Submit(0x1, 192, 1, {}, 0).result, 4u); // past the 192 syncpoints
    EXPECT_EQ(Submit(0x1, 191, 1, {}, 0).result, 0u); // the last one
    // The submission accepted just above has pushed, so the record is emptied before the refused
    // one is checked.
    g_pushed.clear();
    EXPECT_EQ(Submit(0x2, 0, 0, {1, 2}, 3).result, 4u); // fewer entries than announced
    EXPECT_TRUE(g_pushed.empty());
    // Refused submissions must not move max: the added 5 would have made it 15, the two increments
    // 12.
    EXPECT_EQ(Sync().max, 10u);
}

TEST_F(Channel, SetUpIoctlsAnswerAsTheGuestExpects) {
    ASSERT_NE(device, nullptr);
    // A repeated request gives 0xD, while a number the channel does not take gives 4, even after a
    // successful allocation.
    auto obj = [&](uint32_t number) {
        return Ioctl(fd, kAllocObjCtx, Bytes(std::array<uint32_t, 4>{number, 9, 0, 0}), 16).result;
    };
    EXPECT_EQ(obj(0xB197), 0u);
    EXPECT_EQ(obj(0xB197), 0xDu);
    EXPECT_EQ(obj(0xC397), 4u);
    auto word = [&](uint32_t command, uint32_t value) { return Ioctl(fd, command, Bytes(value), 4).result; };
    EXPECT_EQ(word(kSetLevel, 75), 4u);
    EXPECT_EQ(word(kSetLevel, 100), 0u);
    // The accepted range is 1000 to 5000 with both ends included, so the tests sit on each end and
    // one step outside it.
    EXPECT_EQ(word(kSetSlice, 999), 4u);
    EXPECT_EQ(word(kSetSlice, 5001), 4u);
    EXPECT_EQ(word(kSetSlice, 1000), 0u);
    EXPECT_EQ(word(kSetSlice, 5000), 0u);

    // Before any address space: a fence but no initialisation.
    Sync().max = 6;
    const IoctlReply gpfifo = Ioctl(fd, kAllocGpfifo, Bytes(std::array<uint32_t, 8>{128}), 32);
    EXPECT_EQ(gpfifo.result, 0u);
    EXPECT_EQ(At<uint32_t>(gpfifo.out, 12), S());
    // The fence handed back is the current max; with no address space nothing is added to it.
    EXPECT_EQ(At<uint32_t>(gpfifo.out, 16), 6u);
    EXPECT_FALSE(device->Channel().initialized.load());
}

TEST_F(Channel, OnlyTheFirstThreeSubmissionsAreLogged) {
    ASSERT_NE(device, nullptr);
    Bind();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 4; ++i) Submit(0x0, 0, 0, {1}, 1);
    const std::string log = testing::internal::GetCapturedStderr();
    for (const char* line : {"SubmitGpfifo #1: 1 entries", "SubmitGpfifo #2: 1 entries", "SubmitGpfifo #3: 1 entries"}) {
        EXPECT_NE(log.find(std::string("[rt] nv   gpu ") + line), std::string::npos) << line;
    }
    EXPECT_EQ(log.find("SubmitGpfifo #4"), std::string::npos);
    // The limit is on the log alone: all four submissions still push, one list each.
    EXPECT_EQ(g_pushed.size(), 4u);
}

// The guest's entry count sizes the host copy: its range is checked against
// guest memory before anything is allocated for it.
TEST_F(Channel, EntriesFromGuestMemoryMustLieInsideAMappedRegion) {
    ASSERT_NE(device, nullptr);
    Bind();
    constexpr uint64_t kArenaEnd = rt::bench::Bench::kArenaAddress + rt::bench::Bench::kArenaSize;
    const std::vector<uint64_t> entries = {0x1111, 0x2222, 0x3333};
    // Three entries take 24 bytes, so the last address that fits is the arena's end minus 24.
    const uint64_t last_fit = kArenaEnd - entries.size() * sizeof(uint64_t);
    rt::g_mem.Write(last_fit, entries.data(), entries.size() * sizeof(uint64_t));

    EXPECT_EQ(SubmitFromGuest(last_fit, 3), 0u); // ends on the region's last byte
    ASSERT_EQ(g_pushed.size(), 1u);
    EXPECT_EQ(g_pushed[0].entries, entries);
    const char* past = "nvdrv: SubmitGpfifo of .* entries at 0x.* runs past mapped guest memory";
    // Death tests run the statement in a child process, so these calls neither stop the test nor
    // add to g_pushed here.
    EXPECT_DEATH(SubmitFromGuest(last_fit + 8, 3), past);           // one entry past the end
    EXPECT_DEATH(SubmitFromGuest(last_fit, 0xFFFFFFFF), past);      // ~32 GiB asked for
    EXPECT_DEATH(SubmitFromGuest(kArenaEnd + 0x100000, 1), past);   // nothing mapped there
}

TEST_F(Channel, ASubmissionBeforeAnyAddressSpaceStops) {
    ASSERT_NE(device, nullptr);
    // Bind() is left out on purpose. Even an empty submission must stop here.
    EXPECT_DEATH(Submit(0x2, 0, 0, {}, 0), "nvdrv: SubmitGpfifo on a channel without an address space");
}

} // namespace
} // namespace nvdrv_test
