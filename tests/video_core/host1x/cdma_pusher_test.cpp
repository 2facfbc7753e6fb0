// The host1x command processor: submission modes, parse state carried
// across lists, syncpoint increments, the control class's payload and
// wait, and refusal of bad headers, registers and syncpoint ids.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cdma_fixture.h"
#include "log_capture.h"
#include "video_core/host1x/control.h"
#include "video_core/host1x/vic.h"

namespace CdmaTest {

using namespace CdmaFixture;
using Tegra::CDmaPusher;

// Drives a host1x command processor with hand-built command words and checks the device methods it
// sends, the registers it keeps and the syncpoints it raises. The world is declared before the
// device, so the device is destroyed first, while the host1x block it refers to still exists.
// Lists are worked through apart from the test thread, so the marker words go last and a test
// waits for the marker before it reads results. Expected errors are looked up by substring in the
// captured log.
bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& line : lines) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(CDmaPusher, SetClassWordsLandInRegisters0x10And0x12) {
    World world;
    RecordingDevice device{world.host1x, 7};
    // Class 0xF0, mask 0b101 at offset 0x10.
    EXPECT_EQ(SetClass(0xF0, 0x10, 0b101), 0x00103C05u);
    // The header is 0x10 << 16 | 0xF0 << 6 | 0b101, that is 0x100000 + 0x3C00 + 5. Mask bits 0 and
    // 2 pick registers 0x10 and 0x12, which take the following words in that order.
    device.Push({0x00103C05, 0x5555, 0x6666});
    // Register 0x10 latches the device method the data register sends.
    device.Push({SetClass(kDeviceClass, 0, 0), Incrementing(CDmaPusher::kDeviceDataRegister, 1), 0x99});
    device.Push(MarkerWords());
    ASSERT_TRUE(device.WaitForMarkers(1));
    // Register 0x10 cannot be checked this way, because the marker list has since written kMarker
    // to it. Its earlier value shows in the method recorded below.
    EXPECT_EQ(device.MethodRegister(0x12), 0x6666u);
    EXPECT_EQ(device.Methods(), (std::vector<std::pair<u32, u32>>{{0x5555, 0x99}}));
}

TEST(CDmaPusher, IncrementingNonIncrementingAndImmediate) {
    struct Case {
        const char* name;
        std::vector<u32> words;
        std::vector<std::pair<u32, u32>> methods; // device methods seen
    };
    constexpr u32 data = CDmaPusher::kDeviceDataRegister;
    constexpr u32 method = CDmaPusher::kDeviceMethodRegister;
    // A method is sent when the data register is written, under the number latched last, so three
    // writes to register 17 send three times under 0x20. Mask bits 0 and 1 pick registers 16 and
    // 17. An immediate carries its value in the header, and of 0xF123 the low 12 bits, 0x123,
    // remain.
    const std::vector<Case> cases{
        // Incrementing 3 at 15: registers 15, 16 (method 0x40), 17 (data 0x41).
        {"incrementing", {Incrementing(15, 3), 0x3F, 0x40, 0x41}, {{0x40, 0x41}}},
        {"non-incrementing", {Immediate(method, 0x20), NonIncrementing(data, 3), 1, 2, 3},
         {{0x20, 1}, {0x20, 2}, {0x20, 3}}},
        {"immediate keeps 12 bits", {Immediate(method, 0x21), Immediate(data, 0xF123)}, {{0x21, 0x123}}},
        {"mask mode", {Header(3, method, 0b11), 0x22, 0x5}, {{0x22, 0x5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own world and device, because registers, parse state and recorded
        // methods outlive a list.
        World world;
        RecordingDevice device{world.host1x, 7};
        std::vector<u32> words{SetClass(kDeviceClass, 0, 0)};
        words.insert(words.end(), c.words.begin(), c.words.end());
        device.Push(words);
        device.Push(MarkerWords());
        ASSERT_TRUE(device.WaitForMarkers(1));
        EXPECT_EQ(device.Methods(), c.methods);
    }
}

TEST(CDmaPusher, IncrementingAtFiveWritesFiveSixSevenAndNonIncrementingOnlyFive) {
    for (const bool incrementing : {true, false}) {
        SCOPED_TRACE(incrementing);
        World world;
        RecordingDevice device{world.host1x, 7};
        device.Push({SetClass(kDeviceClass, 0, 0), incrementing ? Incrementing(5, 3) : NonIncrementing(5, 3), 1, 2,
                     3});
        device.Push(MarkerWords());
        ASSERT_TRUE(device.WaitForMarkers(1));
        // Without incrementing, 1, 2 and 3 all go to register 5 and the last one stays, while
        // registers 6 and 7 are not written.
        const std::vector<u32> expected = incrementing ? std::vector<u32>{1, 2, 3} : std::vector<u32>{3, 0, 0};
        EXPECT_EQ((std::vector<u32>{device.MethodRegister(5), device.MethodRegister(6), device.MethodRegister(7)}),
                  expected);
    }
}

TEST(CDmaPusher, DataWordsAnnouncedAtTheEndOfAListComeFromTheNext) {
    World world;
    RecordingDevice device{world.host1x, 7};
    // This list ends with two data words still owed. If the count were lost, 0x31 in the next list
    // would be parsed as a header. The method register keeps 0x31 afterwards, so the immediate
    // sends 0x33 under it as well.
    device.Push({SetClass(kDeviceClass, 0, 0), Incrementing(CDmaPusher::kDeviceMethodRegister, 2)});
    device.Push({0x31, 0x32, Immediate(CDmaPusher::kDeviceDataRegister, 0x33)});
    device.Push(MarkerWords());
    ASSERT_TRUE(device.WaitForMarkers(1));
    EXPECT_EQ(device.Methods(), (std::vector<std::pair<u32, u32>>{{0x31, 0x32}, {0x31, 0x33}}));
}

TEST(CDmaPusher, RegisterZeroIncrementsTheSyncpointGuestThenHost) {
    World world;
    auto& syncpoints = world.host1x.GetSyncpointManager();
    // 99 is a value neither counter reaches here, so an action that never ran fails the checks
    // below.
    std::atomic<u32> host_when_guest{99};
    std::atomic<u32> guest_when_host{99};
    syncpoints.RegisterGuestAction(5, 1, [&] { host_when_guest = syncpoints.GetHostSyncpointValue(5); });
    syncpoints.RegisterHostAction(5, 1, [&] { guest_when_host = syncpoints.GetGuestSyncpointValue(5); });
    RecordingDevice device{world.host1x, 7};
    // The word 0x0105 counts for syncpoint 5, so the 1 above its low byte is not part of the id.
    device.Push({SetClass(kDeviceClass, 0, 0), Incrementing(0, 1), 0x0000'0105});
    device.Push(MarkerWords());
    ASSERT_TRUE(device.WaitForMarkers(1));
    EXPECT_EQ(syncpoints.GetGuestSyncpointValue(5), 1u);
    EXPECT_EQ(syncpoints.GetHostSyncpointValue(5), 1u);
    EXPECT_EQ(host_when_guest.load(), 0u);
    EXPECT_EQ(guest_when_host.load(), 1u);
}

TEST(CDmaPusher, SyncpointIdsPastTheLastAreRefused) {
    World world;
    auto& syncpoints = world.host1x.GetSyncpointManager();
    RecordingDevice device{world.host1x, 7};
    LogCapture::Take();
    // 191 is the last syncpoint; 192 is one past it.
    device.Push({SetClass(kDeviceClass, 0, 0), NonIncrementing(0, 2), 191, 192});
    device.Push(MarkerWords());
    ASSERT_TRUE(device.WaitForMarkers(1));
    // The header does not advance, so both ids were written to register 0. The refused one does
    // not stop the parser, or the marker would not have arrived.
    EXPECT_EQ(syncpoints.GetHostSyncpointValue(191), 1u);
    EXPECT_TRUE(Contains(LogCapture::Take(), "Error: Increment of syncpoint 192 ignored: there are 192"));
}

TEST(CDmaPusher, ControlClassWaitBlocksUntilTheHostSyncpointReachesThePayload) {
    World world;
    auto& syncpoints = world.host1x.GetSyncpointManager();
    RecordingDevice device{world.host1x, 7};
    // The payload has to be written to 0x4E before the write to 0x08, which starts the wait on
    // syncpoint 3.
    device.Push({SetClass(Tegra::Host1x::Control::kClassId, 0, 0), Incrementing(0x4E, 1), 7, Incrementing(0x08, 1),
                 3});
    device.Push(MarkerWords());
    // Six increments leave the syncpoint one short of the payload, so the marker must still be
    // held back when the short wait below runs out.
    for (int i = 0; i < 6; ++i) {
        syncpoints.IncrementHost(3);
    }
    EXPECT_FALSE(device.WaitForMarkers(1, std::chrono::milliseconds(100)));
    syncpoints.IncrementHost(3);
    EXPECT_TRUE(device.WaitForMarkers(1));
}

TEST(CDmaPusher, ADeviceWaitingForASyncpointThatNeverComesCanBeDestroyed) {
    World world;
    {
        // The inner scope destroys the device while its wait is still pending, so its destructor
        // has to stop a blocked thread. A failure would show as a hang.
        RecordingDevice device{world.host1x, 7};
        device.Push({SetClass(1, 0, 0), Incrementing(0x4E, 1), 1, Incrementing(0x50, 1), 9});
        device.Push(MarkerWords());
        EXPECT_FALSE(device.WaitForMarkers(1, std::chrono::milliseconds(50)));
    }
    // The action the wait left behind runs harmlessly.
    world.host1x.GetSyncpointManager().IncrementHost(9);
}

TEST(CDmaPusher, BadInputIsReportedAndParsingGoesOn) {
    World world;
    RecordingDevice device{world.host1x, 7};
    LogCapture::Take();
    device.Push({SetClass(kDeviceClass, 0, 0), Header(6, 0, 0), Immediate(CDmaPusher::kDeviceMethodRegister, 0x44),
                 Immediate(CDmaPusher::kDeviceDataRegister, 0x45)});
    // Register 31 is the last; 32 and a mask reaching 0xFFF + 15 are past it.
    device.Push({Incrementing(31, 2), 0x1F, 0x20, Header(3, 0xFFF, 0x8000), 0x21});
    device.Push({SetClass(1, 0, 0), Immediate(0x4F, 1)});
    device.Push(MarkerWords());
    ASSERT_TRUE(device.WaitForMarkers(1));
    EXPECT_EQ(device.Methods(), (std::vector<std::pair<u32, u32>>{{0x44, 0x45}}));
    EXPECT_EQ(device.MethodRegister(31), 0x1Fu);
    // Kept in a local so that the checks below all search the same lines. The mask case fails at
    // 0xFFF + 15 = 0x100E, and the bad header was word 1 of a list of four.
    const auto lines = LogCapture::Take();
    EXPECT_TRUE(Contains(lines, "Error: Bad command at index 1 (bytes 0X4), buffer size 4"));
    EXPECT_TRUE(Contains(lines, "Critical: ") && Contains(lines, "ChSubmission mode 6 is not implemented!"));
    EXPECT_TRUE(Contains(lines, "Error: Write of 0x20 to method register 0x20 ignored: the device has 32"));
    EXPECT_TRUE(Contains(lines, "Error: Write of 0x21 to method register 0x100e ignored: the device has 32"));
    EXPECT_TRUE(Contains(lines, "Control method 0X4F"));
}

TEST(Host1xDevices, StartDeviceBuildsTheCompositorAndTheDecoderOnly) {
    World world;
    LogCapture::Take();
    world.host1x.StartDevice(1, Tegra::Host1x::ChannelType::VIC, 10);
    world.host1x.StartDevice(2, Tegra::Host1x::ChannelType::NvDec, 11);
    world.host1x.StartDevice(3, Tegra::Host1x::ChannelType::GPU, 12);
    EXPECT_NE(world.host1x.GetDevice(1), nullptr);
    EXPECT_NE(world.host1x.GetDevice(2), nullptr);
    EXPECT_EQ(world.host1x.GetDevice(3), nullptr);
    EXPECT_TRUE(Contains(LogCapture::Take(), "Error: Unimplemented host1x device 2"));
    // A second start replaces the device in the slot.
    world.host1x.StartDevice(2, Tegra::Host1x::ChannelType::VIC, 11);
    // A null check would not do here, as the decoder already filled this slot; the cast proves
    // that the compositor took its place.
    EXPECT_NE(dynamic_cast<Tegra::Host1x::Vic*>(world.host1x.GetDevice(2)), nullptr);
}

} // namespace CdmaTest
