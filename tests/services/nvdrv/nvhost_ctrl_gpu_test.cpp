// "/dev/nvhost-ctrl-gpu" through the service: the fixed GPU records, the
// inline variants, the ZBC tables and the events.
#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "nvdrv_calls.h"

namespace nvdrv_test {
namespace {

// Drives one GPU control device through service calls and compares the raw reply bytes with fixed
// expected records. The fixture opens the device afresh for a test and wraps the two colour and
// depth table commands; the other commands are sent directly as numbers. In such a number the low
// byte is the command, the next byte the group and the bits from 16 up the record size, so
// 0xC0B04705 carries 0xB0 = 176 bytes. The size passed beside a command has to agree with it.
constexpr uint32_t kZbcSet = 0x402C4703;
constexpr uint32_t kZbcQuery = 0xC0344704;
constexpr uint32_t kCharacteristics = 0xC0B04705;
constexpr uint32_t kTpcMasks = 0xC0184706;

// The characteristics record as the hardware documents it, field by field.
std::vector<uint8_t> GoldenCharacteristics() {
    // Starting from zeros matters: gaps such as 0x28 to 0x2F are compared too and must be zero in
    // the reply.
    std::vector<uint8_t> bytes(176, 0);
    const auto put32 = [&](size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); };
    const auto put64 = [&](size_t at, uint64_t v) { std::memcpy(bytes.data() + at, &v, 8); };
    // 0xA0 = 160 is the length of what follows the first 0x10 bytes, as 176 - 16 = 160.
    put64(0x00, 0xA0);
    put64(0x08, 0xDEADBEEF);
    const std::pair<size_t, uint32_t> words[] = {
        {0x10, 0x120},   {0x14, 0xB},     {0x18, 0xA1},    {0x1C, 1},       {0x30, 2},       {0x34, 0x20},
        {0x38, 0x20000}, {0x3C, 0x20000}, {0x40, 0x1B},    {0x44, 0x30000}, {0x48, 1},       {0x4C, 0x503},
        {0x50, 0x503},   {0x54, 0x80},    {0x58, 0x28},    {0x68, 0x902D},  {0x6C, 0xB197},  {0x70, 0xB1C0},
        {0x74, 0xB06F},  {0x78, 0xA140},  {0x7C, 0xB0B5},  {0x80, 1},       {0x88, 2},       {0x8C, 1},
        {0x94, 1},       {0x98, 0x21D70}};
    for (const auto& [at, value] : words) put32(at, value);
    put64(0x20, 0x40000);
    put64(0x60, 0x55);
    // Copies five letters without a terminator; the zeros already behind them end the string.
    std::memcpy(bytes.data() + 0xA0, "gm20b", 5);
    return bytes;
}

class CtrlGpu : public NvdrvTest {
protected:
    void SetUp() override {
        NvdrvTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be checked again
        // here before opening anything.
        if (IsSkipped()) return;
        fd = Open("/dev/nvhost-ctrl-gpu");
    }

    // Lays out 11 words, 44 bytes: colour at 0x00, four zero words, then depth at 0x20, format at
    // 0x24 and type at 0x28.
    uint32_t ZbcSet(std::array<uint32_t, 4> color, uint32_t depth, uint32_t format, uint32_t type) {
        std::array<uint32_t, 11> args{color[0], color[1], color[2], color[3], 0, 0, 0, 0, depth, format, type};
        return Ioctl(fd, kZbcSet, Record(args), 44).result;
    }
    // The index goes in at 0x30, and the reply carries the number of entries in that same word.
    IoctlReply ZbcQuery(uint32_t type, uint32_t index) {
        std::array<uint32_t, 13> args{};
        args[11] = type;
        args[12] = index;
        return Ioctl(fd, kZbcQuery, Record(args), 52);
    }

    int32_t fd = 0;
};

TEST_F(CtrlGpu, FixedRecordsHoldTheGm20bsValues) {
    EXPECT_EQ(At<uint32_t>(Ioctl(fd, 0x80044701, {}, 4).out, 0), 1u);
    // Input of 0xFF bytes shows up any word the device leaves unwritten, here and for the
    // characteristics below.
    const IoctlReply constants = Ioctl(fd, 0xC0284702, std::vector<uint8_t>(40, 0xFF), 40);
    const uint32_t expected[] = {0x20, 0x20, 0x400, 0x800, 0x20, 0x20, 0xC0, 0x20, 0x40, 0x10};
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(At<uint32_t>(constants.out, i * 4), expected[i]) << i;

    const IoctlReply characteristics = Ioctl(fd, kCharacteristics, std::vector<uint8_t>(176, 0xFF), 176);
    EXPECT_EQ(characteristics.out, GoldenCharacteristics());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(characteristics.out.data() + 0xA0)), "gm20b");

    const IoctlReply zcull = Ioctl(fd, 0xC0084714, {}, 8);
    EXPECT_EQ(At<uint32_t>(zcull.out, 0), 7u);
    EXPECT_EQ(At<uint32_t>(zcull.out, 4), 1u);
    EXPECT_EQ(At<uint32_t>(Ioctl(fd, 0x80044715, {}, 4).out, 0), 100u);
    const std::vector<uint8_t> flush = Record<uint64_t>(0x1122334455667788);
    EXPECT_EQ(Ioctl(fd, 0xC0084707, flush, 8).out, flush);

    // The first word is replaced by a time that must grow strictly between two calls; the second,
    // 0xABCD, comes back unchanged.
    const std::vector<uint8_t> time_in = Record(std::array<uint64_t, 2>{0, 0xABCD});
    const IoctlReply first = Ioctl(fd, 0xC010471C, time_in, 16);
    const IoctlReply second = Ioctl(fd, 0xC010471C, time_in, 16);
    EXPECT_LT(At<uint64_t>(first.out, 0), At<uint64_t>(second.out, 0));
    EXPECT_EQ(At<uint64_t>(second.out, 8), 0xABCDu);
}

TEST_F(CtrlGpu, InlineCharacteristicsFillWholeBlocksOnly) {
    // 200 inline bytes hold one block of 160, the record from 0x10 on, and the 40 left over stay
    // zero.
    const IoctlReply reply = Ioctl(fd, kCharacteristics, {}, 176, 3, {}, 200);
    EXPECT_EQ(reply.out, GoldenCharacteristics());
    const std::vector<uint8_t> golden = GoldenCharacteristics();
    EXPECT_EQ(std::vector<uint8_t>(reply.inline_out.begin(), reply.inline_out.begin() + 160),
              std::vector<uint8_t>(golden.begin() + 0x10, golden.end()));
    EXPECT_EQ(std::vector<uint8_t>(reply.inline_out.begin() + 160, reply.inline_out.end()), std::vector<uint8_t>(40, 0));
    // Shorter than one block: nothing but zeros.
    EXPECT_EQ(Ioctl(fd, kCharacteristics, {}, 176, 3, {}, 159).inline_out, std::vector<uint8_t>(159, 0));
}

TEST_F(CtrlGpu, TpcMaskOnlyWhenTheGuestGaveASize) {
    // The first word is the size. With 4 there, the mask 3 replaces the 0x99 at 0x10 and also
    // fills the first inline word.
    const IoctlReply with_size = Ioctl(fd, kTpcMasks, Record(std::array<uint32_t, 6>{4, 0, 0, 0, 0x99, 0}), 24, 3, {}, 8);
    EXPECT_EQ(At<uint32_t>(with_size.out, 0x10), 3u);
    EXPECT_EQ(At<uint32_t>(with_size.inline_out, 0), 3u);
    EXPECT_EQ(At<uint32_t>(with_size.inline_out, 4), 0u);
    // With size 0 the 0x99 must survive.
    const IoctlReply without = Ioctl(fd, kTpcMasks, Record(std::array<uint32_t, 6>{0, 0, 0, 0, 0x99, 0}), 24, 3, {}, 3);
    EXPECT_EQ(At<uint32_t>(without.out, 0x10), 0x99u);
    EXPECT_EQ(without.inline_out, std::vector<uint8_t>(3, 0)); // not room for one element
}

TEST_F(CtrlGpu, ZbcEntriesAreCountedByValue) {
    EXPECT_EQ(ZbcQuery(1, 0).result, 0x4u); // empty table
    // Two equal sets share one entry with two references; the third differs in format alone, 5
    // against 6, and makes a second entry.
    EXPECT_EQ(ZbcSet({1, 2, 3, 4}, 0, 5, 1), 0u);
    EXPECT_EQ(ZbcSet({1, 2, 3, 4}, 0, 5, 1), 0u);
    EXPECT_EQ(ZbcSet({1, 2, 3, 4}, 0, 6, 1), 0u);
    // Depth entries ignore the colour.
    EXPECT_EQ(ZbcSet({9, 9, 9, 9}, 0x3F800000, 1, 2), 0u);
    EXPECT_EQ(ZbcSet({8, 8, 8, 8}, 0x3F800000, 1, 2), 0u);
    // Types other than 1 and 2 are refused, as type 0 is in the query at the end.
    EXPECT_EQ(ZbcSet({}, 0, 0, 3), 0x4u);

    const IoctlReply first = ZbcQuery(1, 0);
    EXPECT_EQ(first.result, 0u);
    EXPECT_EQ(At<uint32_t>(first.out, 0x0C), 4u);
    EXPECT_EQ(At<uint32_t>(first.out, 0x24), 2u); // references
    EXPECT_EQ(At<uint32_t>(first.out, 0x28), 5u);
    EXPECT_EQ(At<uint32_t>(first.out, 0x30), 2u); // entries in the table
    // Two entries occupy indexes 0 and 1, so index 2 is the first one past the end.
    EXPECT_EQ(ZbcQuery(1, 2).result, 0x4u);
    const IoctlReply depth = ZbcQuery(2, 0);
    // The colour given with a depth entry is dropped, not stored: 9 went in and 0 comes out.
    EXPECT_EQ(At<uint32_t>(depth.out, 0x00), 0u);
    EXPECT_EQ(At<uint32_t>(depth.out, 0x20), 0x3F800000u);
    EXPECT_EQ(At<uint32_t>(depth.out, 0x24), 2u);
    EXPECT_EQ(At<uint32_t>(depth.out, 0x30), 1u);
    EXPECT_EQ(ZbcQuery(0, 0).result, 0x4u);
}

TEST_F(CtrlGpu, TwoEventsAndNoOthers) {
    for (const uint32_t id : {1u, 2u}) {
        const rt::IpcContext c = CallOk(*nvdrv, 4, Bytes(std::array<uint32_t, 2>{static_cast<uint32_t>(fd), id}));
        ASSERT_EQ(c.out_copy_handles.size(), 1u);
        const auto event = std::dynamic_pointer_cast<rt::KEvent>(rt::g_handles.Get(c.out_copy_handles[0]));
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->name, id == 1 ? "ctrl-gpu error notifier" : "ctrl-gpu unknown event");
    }
    // The call ends the process with code 70, so it runs in a child and its message is matched
    // there.
    EXPECT_EXIT(CallOk(*nvdrv, 4, Bytes(std::array<uint32_t, 2>{static_cast<uint32_t>(fd), 3})),
                testing::ExitedWithCode(70), "nvdrv QueryEvent\\(3\\) on /dev/nvhost-ctrl-gpu not implemented");
    EXPECT_EXIT(Ioctl(fd, 0xC0084799, {}, 8), testing::ExitedWithCode(70),
                "nvdrv Ioctl1 group 0x47 cmd 0x99 on /dev/nvhost-ctrl-gpu not implemented");
}

} // namespace
} // namespace nvdrv_test
