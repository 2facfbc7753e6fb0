// The nvdrv service: descriptors, paths, the ioctl command word, the
// buffers written back, the fatal stops, and the syncpoint table.
#include <asm-generic/ioctl.h>
#include <gtest/gtest.h>

#include "nvdrv_calls.h"
#include "services/nvdrv/ioctl.h"
#include "services/nvdrv/syncpoints.h"

namespace nvdrv_test {
namespace {

using rt::nvdrv::IoctlCommand;
using ::testing::ExitedWithCode;

// The low byte is the command number, the next the group, bits 16 to 29 the record size and the
// top two bits the direction. This word is thus command 1 of group 1 with 8 bytes both ways; the
// next is command 9 with 12 bytes.
constexpr uint32_t kNvMapCreate = 0xC0080101;
constexpr uint32_t kNvMapParam = 0xC00C0109;

TEST(IoctlCommandWord, DecodesAsTheLinuxIoctlMacrosDo) {
    for (const uint32_t word : {0xC0080101u, 0xC0B04705u, 0xC0184808u, 0x40080101u, 0x00000000u}) {
        const IoctlCommand command{word};
        SCOPED_TRACE(word);
        EXPECT_EQ(command.Number(), _IOC_NR(word));
        EXPECT_EQ(command.Group(), _IOC_TYPE(word));
        EXPECT_EQ(command.Size(), _IOC_SIZE(word));
        EXPECT_EQ(command.Direction(), _IOC_DIR(word));
        // _IOC_READ is named from the caller's side, data coming back to it, and is bit 31 of the
        // word.
        EXPECT_EQ(command.ReturnsData(), (_IOC_DIR(word) & _IOC_READ) != 0);
        // Code keeps group and number and leaves out size and direction: 0xC0184808 gives 0x4808.
        EXPECT_EQ(command.Code(), (_IOC_TYPE(word) << 8) | _IOC_NR(word));
    }
}

using Service = NvdrvTest;

TEST_F(Service, DescriptorsCountUpAndAreNeverReused) {
    const int32_t first = Open("/dev/nvmap");
    // The starting number is left open and the later checks are relative to it, so descriptors
    // opened earlier in the process do no harm.
    EXPECT_GE(first, 1);
    EXPECT_EQ(Open("/dev/nvmap"), first + 1);
    Close(first);
    // Closing first does not free its number: the count goes on to first + 2.
    EXPECT_EQ(Open("/dev/nvmap"), first + 2);
    // A descriptor never opened: 0, nothing changes.
    rt::IpcContext c = CallOk(*nvdrv, 2, Bytes<int32_t>(100000));
    EXPECT_EQ(OutAt<uint32_t>(c, 0), 0u);
    EXPECT_EQ(Open("/dev/nvmap"), first + 3);
}

TEST_F(Service, EveryPortMakesTheSameService) {
    for (const char* port : {"nvdrv", "nvdrv:a", "nvdrv:s", "nvdrv:t"}) {
        const auto service = rt::MakeService(port);
        ASSERT_NE(service, nullptr) << port;
        EXPECT_EQ(service->name, port);
        // at throws if command 12 is absent, so a port with a shorter table fails here too.
        EXPECT_EQ(service->commands.at(12).name, "Ioctl3");
    }
}

TEST_F(Service, APathOpensOnlyWhenItMatchesExactly) {
    // The path is 10 characters and the explicit length 12 keeps both trailing NULs, which a plain
    // literal would lose. Padding NULs are thus ignored, while a trailing blank or slash is not.
    EXPECT_GE(Open(std::string("/dev/nvmap\0\0", 12)), 1);
    for (const char* path : {"/dev/NVMAP", "/dev/nvmap ", "/dev/nvmap/", ""}) {
        EXPECT_EXIT(Open(path), ExitedWithCode(70),
                    "nvdrv Open\\(\"" + std::string(path) + "\"\\): device not implemented")
            << path;
    }
}

TEST_F(Service, UnknownDescriptorsAndCommandsStopTheRun) {
    const int32_t fd = Open("/dev/nvmap");
    EXPECT_EXIT(Ioctl(99, kNvMapCreate, {}, 8), ExitedWithCode(70), "nvdrv Ioctl on unknown fd 99");
    // The same command word succeeds as variant 1, so a command is looked up together with its
    // variant.
    EXPECT_EXIT(Ioctl(fd, kNvMapCreate, {}, 8, 2), ExitedWithCode(70),
                "nvdrv Ioctl2 group 0x01 cmd 0x01 on /dev/nvmap not implemented");
    EXPECT_EXIT(Ioctl(fd, 0xC0080177, {}, 8), ExitedWithCode(70),
                "nvdrv Ioctl1 group 0x01 cmd 0x77 on /dev/nvmap not implemented");
    // The payload is the descriptor, then the event id. The descriptor is checked first, hence a
    // different message for 99 than for an open one.
    EXPECT_EXIT(CallOk(*nvdrv, 4, Bytes(std::array<uint32_t, 2>{99, 1})), ExitedWithCode(70),
                "nvdrv QueryEvent on unknown fd 99");
    EXPECT_EXIT(CallOk(*nvdrv, 4, Bytes(std::array<int32_t, 2>{fd, 1})), ExitedWithCode(70),
                "nvdrv QueryEvent\\(1\\) on /dev/nvmap not implemented");
}

TEST_F(Service, OnlyCommandsWithBit31WriteTheirRecordBack) {
    const int32_t fd = Open("/dev/nvmap");
    // The record is the size, then room for the handle, which the reply returns at offset 4.
    const IoctlReply created = Ioctl(fd, kNvMapCreate, Record(std::array<uint32_t, 2>{0x1000, 0}), 8);
    ASSERT_EQ(created.result, 0u);
    const uint32_t handle = At<uint32_t>(created.out, 4);

    // Param 1 (the size) without bit 31: the device runs, nothing comes back.
    const std::vector<uint8_t> param = Record(std::array<uint32_t, 3>{handle, 1, 0});
    // The mask clears bit 31 alone; number, group and size stay, so the same device command runs.
    // The untouched 0xEE fill then proves that nothing was written.
    const IoctlReply silent = Ioctl(fd, kNvMapParam & 0x7FFFFFFF, param, 12);
    EXPECT_EQ(silent.result, 0u);
    EXPECT_EQ(silent.out, std::vector<uint8_t>(12, 0xEE));
    // Its failure still comes back as the result.
    const IoctlReply refused = Ioctl(fd, kNvMapParam & 0x7FFFFFFF, Record(std::array<uint32_t, 3>{handle, 9, 0}), 12);
    EXPECT_EQ(refused.result, 0xBu);

    // A larger output gets the record and zeros after it; an empty one nothing.
    const IoctlReply larger = Ioctl(fd, kNvMapParam, param, 20);
    // The record takes 12 of the 20 bytes, with the value in its last word. The 8 bytes after it
    // must be 0, not the 0xEE they were filled with.
    EXPECT_EQ(At<uint32_t>(larger.out, 8), 0x1000u);
    EXPECT_EQ(std::vector<uint8_t>(larger.out.begin() + 12, larger.out.end()), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(Ioctl(fd, kNvMapParam, param, 0).result, 0u);
    // A shorter output gets the record's head.
    EXPECT_EQ(Ioctl(fd, kNvMapParam, param, 6).out, (std::vector<uint8_t>{param.begin(), param.begin() + 6}));
}

TEST_F(Service, StubsAnswerZero) {
    for (const uint32_t command : {3u, 8u}) {
        EXPECT_EQ(OutAt<uint32_t>(CallOk(*nvdrv, command, {}), 0), 0u);
    }
    EXPECT_TRUE(CallOk(*nvdrv, 13, {}).out.empty());
}

TEST(Syncpoints, ChannelsNeverGetTheSystemsEntriesAndRunOut) {
    // Ids run from 0 to 191 and six of them are kept back, which leaves 186 for channels; the next
    // request stops the run. The checks sit inside the child as well, and their exit codes 1 and 2
    // tell a wrong id from the expected 70.
    EXPECT_EXIT(
        {
            rt::nvdrv::SyncpointTable table;
            std::vector<uint32_t> given;
            for (int i = 0; i < 186; ++i) given.push_back(table.AllocateForChannel());
            for (const uint32_t kept : {0u, 12u, 26u, 27u, 54u, 55u}) {
                if (std::find(given.begin(), given.end(), kept) != given.end()) std::exit(1);
            }
            if (given.front() != 1 || given.back() != 191) std::exit(2);
            table.AllocateForChannel();
        },
        ExitedWithCode(70), "nvdrv: out of syncpoints");
}

TEST(Syncpoints, ReachedComparesAgainstTheSubmittedMaximum) {
    rt::nvdrv::SyncpointTable table;
    struct Case {
        uint32_t id, value, max, threshold;
        bool reached;
    };
    // Counters wrap at 32 bits, so distance matters and not size: 0xFFFFFFF0 is 0x18 steps short
    // of 0x8 although it is the larger number. Ids 26 and 27 ignore max, which is 0 in their rows.
    // For 27, 0 minus 0x80000000 is negative as a signed number, so the threshold is not reached.
    const Case cases[] = {
        {1, 5, 5, 10, true},             // nothing submitted up to 10: reached at once
        {1, 5, 20, 10, false},           // submitted up to 20, host still at 5
        {1, 10, 20, 10, true},           // exactly there
        {1, 0xFFFFFFF0, 0x10, 0x8, false}, // across the wrap
        {26, 9, 0, 10, false},           // client-managed: value alone
        {26, 10, 0, 10, true},
        {27, 0, 0, 0x80000000, false},   // signed difference
    };
    for (const Case& test : cases) {
        // Both fields are set anew for every row, so the rows can share one table and come in any
        // order.
        table.entries[test.id].value = test.value;
        table.entries[test.id].max = test.max;
        EXPECT_EQ(table.Reached(test.id, test.threshold), test.reached)
            << test.id << " " << test.value << " " << test.max << " " << test.threshold;
    }
}

} // namespace
} // namespace nvdrv_test
