// "/dev/nvhost-ctrl" through the service, over a host1x block of its own:
// fence waits answered at once, armed slots signalled by the syncpoint,
// waits in the device after three cancels, slot bookkeeping.
#include <gtest/gtest.h>

#include <thread>

#include "../common/child_stderr.h"
#include "common/settings.h"
#include "core/device_memory.h"
#include "core_shims/gpu_bridge.h"
#include "core_shims/gpu_state.h"
#include "core/core.h"
#include "kernel/kernel.h"
#include "nvdrv_calls.h"
#include "services/nvdrv/nvdrv_service.h"
#include "services/nvdrv/nvhost_ctrl.h"
#include "services/nvdrv/syncpoints.h"
#include "video_core/host1x/host1x.h"

namespace nvdrv_test {
namespace {

// Tests how the device answers, arms, cancels and performs waits on syncpoints. A wait compares
// its threshold first with the highest submitted value and then with the host's count, and either
// succeeds or returns 0x5 with a value naming the slot that was armed. That value, handed to the
// event query, gives the event which host increments later signal. One fixture puts its own host1x
// into the global GPU state, a second lets the wait bring up the emulated GPU, and a last test
// races guests against increments on a device made without the service.
constexpr uint32_t kCancel = 0xC004001C;
constexpr uint32_t kWaitAllocating = 0xC010001D;
constexpr uint32_t kWaitOnSlot = 0xC010001E;
constexpr uint32_t kRegister = 0xC004001F;
constexpr uint32_t kUnregister = 0xC0040020;
constexpr uint32_t kFree = 0xC0080021;
constexpr uint32_t kGetConfig = 0xC183001B;

using rt::nvdrv::Syncpoints;

// Makes the device under test count on a private host1x, reached through the global GPU state, so
// increments made here decide when its waits complete.
class Ctrl : public NvdrvTest {
protected:
    void SetUp() override {
        NvdrvTest::SetUp();
        if (IsSkipped()) return;
        // Kept before the pointer is overwritten, because TearDown puts it back while the
        // fixture's host1x still exists.
        previous_host1x = rt::gpu::State().host1x;
        rt::gpu::State().host1x = &host1x;
        fd = Open("/dev/nvhost-ctrl");
    }
    // Another test of this program may have brought the GPU up.
    void TearDown() override { rt::gpu::State().host1x = previous_host1x; }
    Tegra::Host1x::Host1x* previous_host1x = nullptr;

    struct Wait {
        uint32_t result, value;
    };
    // The record order differs from the parameters: timeout is the third word and value the
    // fourth. For a wait on a given slot the fourth word carries the slot number in, and for both
    // forms the answer comes back there, at offset 12.
    Wait EventWait(uint32_t command, uint32_t syncpoint, uint32_t threshold, uint32_t value = 0, int32_t timeout = -1) {
        const IoctlReply reply = Ioctl(fd, command,
                                       Record(std::array<uint32_t, 4>{syncpoint, threshold,
                                                                      static_cast<uint32_t>(timeout), value}),
                                       16);
        return {reply.result, At<uint32_t>(reply.out, 12)};
    }
    uint32_t Simple(uint32_t command, uint32_t argument) {
        return Ioctl(fd, command, Record(argument), 4).result;
    }
    // Turns a wait's value into its event through the copied handle. ASSERT macros can't be used
    // in a function that returns a value, hence the explicit null return that callers test or
    // dereference.
    std::shared_ptr<rt::KEvent> Query(uint32_t value) {
        const rt::IpcContext c = CallOk(*nvdrv, 4, Bytes(std::array<uint32_t, 2>{static_cast<uint32_t>(fd), value}));
        EXPECT_EQ(c.out_copy_handles.size(), 1u);
        if (c.out_copy_handles.empty()) return nullptr;
        return std::dynamic_pointer_cast<rt::KEvent>(rt::g_handles.Get(c.out_copy_handles[0]));
    }
    void Advance(uint32_t syncpoint, uint32_t times) {
        for (uint32_t i = 0; i < times; ++i) host1x.GetSyncpointManager().IncrementHost(syncpoint);
    }
    // Work submitted on the syncpoint up to max, so waits below it must wait.
    void Submitted(uint32_t syncpoint, uint32_t max) { Syncpoints().entries[syncpoint].max = max; }

    // Members are built in this order and destroyed in reverse: device points into backing and
    // host1x refers to device, so moving them around would break construction.
    std::vector<uint8_t> backing = std::vector<uint8_t>(0x1000);
    Core::DeviceMemory device{backing.data()};
    Tegra::Host1x::Host1x host1x{rt::gpu::State().system, device};
    int32_t fd = 0;
};

TEST_F(Ctrl, WaitsAlreadyReachedAnswerAtOnce) {
    Syncpoints().entries[26].value = 7;
    EXPECT_EQ(EventWait(kWaitAllocating, 26, 0).value, 7u); // threshold 0, reserved: its last value
    // Nothing submitted up to the threshold: reached without looking.
    Syncpoints().entries[5] = {5, 5, false, false};
    // Threshold 10 lies above the submitted maximum of 5, so the wait succeeds with the stored
    // value 5 instead of arming a slot.
    const Wait unsubmitted = EventWait(kWaitAllocating, 5, 10);
    EXPECT_EQ(unsubmitted.result, 0u);
    EXPECT_EQ(unsubmitted.value, 5u);
    // Submitted, and the host got there: the refreshed value.
    Submitted(6, 20);
    // The host count is 12, past threshold 10 but below the maximum 20. The answer is 12, the
    // current count and not the threshold.
    Advance(6, 12);
    const Wait refreshed = EventWait(kWaitAllocating, 6, 10);
    EXPECT_EQ(refreshed.result, 0u);
    EXPECT_EQ(refreshed.value, 12u);
    // Valid syncpoints are 0 to 191; 192 is the first one refused.
    EXPECT_EQ(EventWait(kWaitAllocating, 192, 1).result, 0x4u);
    EXPECT_EQ(EventWait(kWaitAllocating, 191, 1).result, 0u); // just inside: nothing submitted
}

TEST_F(Ctrl, AnArmedSlotIsSignalledWhenTheSyncpointGetsThere) {
    Submitted(5, 20);
    const Wait wait = EventWait(kWaitAllocating, 5, 10);
    EXPECT_EQ(wait.result, 0x5u);
    // Bit 28 marks the allocating form, the syncpoint starts at bit 16 and the slot sits in the
    // low bits: syncpoint 5 in slot 0 gives 0x10050000.
    EXPECT_EQ(wait.value, 0x10000000u | (5u << 16) | 0u);
    const auto event = Query(wait.value);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->name, "nvhost-ctrl event 0");
    // Nine increments leave the count one short of 10; the tenth must signal, no earlier.
    Advance(5, 9);
    EXPECT_FALSE(event->signalled.load());
    Advance(5, 1);
    EXPECT_TRUE(event->signalled.load());
    // A timeout of 0 arms nothing.
    const Wait polled = EventWait(kWaitAllocating, 5, 15, 0, 0);
    EXPECT_EQ(polled.result, 0x5u);
    EXPECT_EQ(polled.value, 0u);
}

TEST_F(Ctrl, QueryEventFindsEverySlotOfTheAllocatingForm) {
    Submitted(9, 100);
    Wait last{};
    // The eighteenth wait lands in slot 17, which does not fit in four bits and so needs the wider
    // slot field of this form.
    for (int i = 0; i < 18; ++i) last = EventWait(kWaitAllocating, 9, 50);
    EXPECT_EQ(last.value, 0x10000000u | (9u << 16) | 17u);
    const auto event = Query(last.value);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->name, "nvhost-ctrl event 17");
    // Slot 17 is armed, but for syncpoint 9, so a value naming syncpoint 8 must not find it.
    EXPECT_EXIT(Query(0x10000000u | (8u << 16) | 17u), testing::ExitedWithCode(70),
                "nvdrv ctrl QueryEvent: slot 17 syncpoint 8 not registered");
    EXPECT_EXIT(Query(0x10000000u | 64u), testing::ExitedWithCode(70), "nvdrv ctrl QueryEvent: slot 64 syncpoint 0 not registered");
    // Without bit 28 the syncpoint starts at bit 4: 0x91 is syncpoint 9 in slot 1, and 0x81 below
    // asks for syncpoint 8 in that slot.
    EXPECT_EQ(Query(0x91)->name, "nvhost-ctrl event 1"); // the slot form: slot in bits 0-3
    EXPECT_EXIT(Query(0x81), testing::ExitedWithCode(70), "nvdrv ctrl QueryEvent: slot 1 syncpoint 8 not registered");
}

TEST_F(Ctrl, WaitsOnAGivenSlotNeedItRegistered) {
    Submitted(2, 20);
    // Nothing has registered slot 3 yet, so the wait is refused rather than creating an event.
    EXPECT_EQ(EventWait(kWaitOnSlot, 2, 10, 3).result, 0x4u);
    EXPECT_EQ(Simple(kRegister, 3), 0u);
    const Wait wait = EventWait(kWaitOnSlot, 2, 10, 3);
    EXPECT_EQ(wait.result, 0x5u);
    // 0x23 is (2 << 4) | 3, syncpoint 2 in slot 3, without the bit 28 of the allocating form.
    EXPECT_EQ(wait.value, 0x23u);
    EXPECT_EQ(Query(0x23)->name, "nvhost-ctrl event 3");
    EXPECT_EQ(EventWait(kWaitOnSlot, 2, 10, 64).result, 0x4u);
    EXPECT_EQ(Simple(kRegister, 3), 0xEu); // waiting
    EXPECT_EQ(Simple(kRegister, 64), 0x4u);
}

TEST_F(Ctrl, SixtyFourBusySlotsStopTheRun) {
    Submitted(1, 100);
    // Equal waits do not share a slot: 64 of them on one syncpoint and threshold use up slots 0 to
    // 63, and the next one ends the process.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(EventWait(kWaitAllocating, 1, 50).result, 0x5u);
    EXPECT_EXIT(EventWait(kWaitAllocating, 1, 50), testing::ExitedWithCode(70), "nvdrv ctrl: no free event slot");
}

TEST_F(Ctrl, AfterThreeCancelsTheDeviceWaitsItself) {
    Submitted(4, 100);
    // One registration lasts for the whole test; a cancelled slot can be waited on again without
    // registering it anew.
    ASSERT_EQ(Simple(kRegister, 0), 0u);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(EventWait(kWaitOnSlot, 4, 10, 0).result, 0x5u);
        EXPECT_EQ(Simple(kCancel, 0), 0u);
        // Cancelling leaves the host count at 0, so the fourth wait below still has 10 increments
        // to go.
        EXPECT_EQ(host1x.GetSyncpointManager().GetHostSyncpointValue(4), 0u);
    }
    // With the GPU emulated synchronously no other thread could advance the count while the device
    // waits, so it stops with a message instead of hanging.
    Settings::values.use_asynchronous_gpu_emulation.SetValue(false);
    EXPECT_EXIT(EventWait(kWaitOnSlot, 4, 10, 0), testing::ExitedWithCode(70),
                "nvdrv ctrl EventWait: syncpoint 4 is at 0 and will not reach 10");
    Settings::values.use_asynchronous_gpu_emulation.SetValue(true);
    // The wait below blocks this thread until the count reaches 10, so the increments have to come
    // from another. The delay gives the wait time to start first.
    std::thread gpu([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Advance(4, 10);
    });
    const Wait wait = EventWait(kWaitOnSlot, 4, 10, 0);
    gpu.join();
    EXPECT_EQ(wait.result, 0u);
    EXPECT_EQ(wait.value, 10u);
    EXPECT_EQ(host1x.GetSyncpointManager().GetHostSyncpointValue(4), 10u);
}

TEST_F(Ctrl, BusySlotsAreNotUnregisteredOrFreed) {
    Submitted(3, 100);
    for (const uint32_t slot : {0u, 2u}) ASSERT_EQ(Simple(kRegister, slot), 0u);
    // Slot 2 is now busy while slot 0 is registered but idle, the two cases that the calls below
    // tell apart.
    ASSERT_EQ(EventWait(kWaitOnSlot, 3, 10, 2).result, 0x5u);
    // 0x40 is 64 and 0x82 is 130, both past the last slot, 63.
    EXPECT_EQ(Simple(kUnregister, 0x40), 0x4u);
    EXPECT_EQ(Simple(kUnregister, 0x82), 0x4u);
    EXPECT_EQ(Simple(kUnregister, 2), 0xEu);
    // The mask 0b101 names slots 0 and 2; busy slot 2 makes the whole call answer 0xE.
    EXPECT_EQ(Ioctl(fd, kFree, Record<uint64_t>(0b101), 8).result, 0xEu);
    // Makes sure slot 0 holds an event again, whatever the refused call did to it.
    ASSERT_EQ(Simple(kRegister, 0), 0u);
    EXPECT_EQ(Simple(kUnregister, 0x100), 0u); // slot 0
    EXPECT_EQ(Simple(kUnregister, 0x100), 0u); // no event any more: nothing
    // Cancelled, the slot can go.
    EXPECT_EQ(Simple(kCancel, 2), 0u);
    // Slot 0 has no event by now, and naming it in the mask is still no error.
    EXPECT_EQ(Ioctl(fd, kFree, Record<uint64_t>(0b101), 8).result, 0u);
    // 0x10002 & 0xFFFF is 2, a slot that was just freed; cancelling it still succeeds.
    EXPECT_EQ(Simple(kCancel, 0x10002), 0u); // low 16 bits
    EXPECT_EQ(Simple(kCancel, 64), 0x4u);
}

TEST_F(Ctrl, GetConfigFindsNothingAndEchoesTheValue) {
    std::vector<uint8_t> args(387, 0);
    std::memcpy(args.data(), "a", 1);
    std::memcpy(args.data() + 0x41, "b", 1);
    // Two names of 0x41 bytes each come first, ending at 0x82 = 130; the remaining 257 bytes are
    // the value, filled so that a change to it would show.
    std::fill(args.begin() + 0x82, args.end(), 0x33);
    args[64] = 'X'; // past the name's room: forced to the terminator
    IoctlReply reply;
    const std::string log = StderrOf([&] { reply = Ioctl(fd, kGetConfig, args, 387); });
    EXPECT_EQ(reply.result, 0x30006u);
    EXPECT_NE(log.find("nv   ctrl GetConfig a!b -> not found"), std::string::npos) << log;
    // Byte 64 is the last of the first name. Clearing it after the call turns the input into the
    // expected reply, which is otherwise an exact echo.
    args[64] = 0;
    EXPECT_EQ(reply.out, args);
}

// Without a host1x of the test's own: a fence wait before any channel
// exists brings the emulated GPU up and waits on its syncpoints. Each case
// runs in a process of its own, so the GPU is down when it starts.
class CtrlAlone : public NvdrvTest {
protected:
    // Reaches the emulated GPU's own counts rather than a test's host1x; callers make sure the GPU
    // is up before using it.
    static Tegra::Host1x::SyncpointManager& GpuSyncpoints() {
        return Core::System::GetInstance().Host1x().GetSyncpointManager();
    }
    // EventWait 0x1D in the child; exits 0 when the GPU came up and the
    // answer is `result` with `value`.
    [[noreturn]] void WaitInChild(uint32_t syncpoint, uint32_t threshold, uint32_t result, uint32_t value,
                                  uint32_t cancels = 0) {
        // Exit codes tell the failures apart: 2 for a GPU already up, 3 for a failed register,
        // wait or cancel, 4 for a GPU still down, 5 for a wrong answer.
        if (rt::gpu::IsUp()) std::exit(2);
        const int32_t ctrl = Open("/dev/nvhost-ctrl");
        const auto wait = [&](uint32_t command, uint32_t slot) {
            const IoctlReply reply = Ioctl(ctrl, command,
                                           Record(std::array<uint32_t, 4>{syncpoint, threshold, 0xFFFFFFFF, slot}), 16);
            return std::pair(reply.result, At<uint32_t>(reply.out, 12));
        };
        for (uint32_t i = 0; i < cancels; ++i) {
            // The checks run left to right and stop at the first failure, so slot 0 is registered
            // once, then armed and cancelled in each round.
            if ((i == 0 && Ioctl(ctrl, kRegister, Record(0u), 4).result != 0) || wait(kWaitOnSlot, 0).first != 0x5 ||
                Ioctl(ctrl, kCancel, Record(0u), 4).result != 0) {
                std::exit(3);
            }
        }
        std::thread gpu;
        if (cancels > 2) {
            Settings::values.use_asynchronous_gpu_emulation.SetValue(true);
            // After three cancels the wait blocks, so this thread supplies the increments. It
            // polls until the GPU is up, since the counts it advances belong to it, and then takes
            // the count from 0 to the threshold.
            gpu = std::thread([&] {
                while (!rt::gpu::IsUp()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                for (uint32_t i = 0; i < threshold; ++i) GpuSyncpoints().IncrementHost(syncpoint);
            });
        }
        const auto [got, got_value] = wait(cancels > 2 ? kWaitOnSlot : kWaitAllocating, 0);
        if (gpu.joinable()) gpu.join();
        if (!rt::gpu::IsUp()) std::exit(4);
        // The parent matches this line against its expected pattern, and it shows the actual
        // answer when the exit code is 5.
        std::fprintf(stderr, "result 0x%x value 0x%x\n", got, got_value);
        std::exit(got == result && got_value == value ? 0 : 5);
    }
};

TEST_F(CtrlAlone, AWaitBeforeAnyChannelBringsTheGpuUp) {
    // This style starts the test program again for the child instead of just forking it. State set
    // in the parent may not carry over, so the submitted maximum is set inside the child's block.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Armed on the GPU's syncpoint (the refresh before it brought the GPU up).
    EXPECT_EXIT(
        {
            Syncpoints().entries[12].max = 20;
            WaitInChild(12, 10, 0x5, 0x10000000u | (12u << 16));
        },
        testing::ExitedWithCode(0), "result 0x5 value 0x100c0000");
    // After three cancels the device waits itself, on the GPU's syncpoint.
    EXPECT_EXIT(
        {
            Syncpoints().entries[12].max = 20;
            WaitInChild(12, 10, 0, 10, 3);
        },
        testing::ExitedWithCode(0), "result 0x0 value 0xa");
}

TEST_F(CtrlAlone, AnArmedWaitIsSignalledByTheGpusSyncpoint) {
    const int32_t ctrl = Open("/dev/nvhost-ctrl");
    // Without a maximum of at least 10, the wait would count as reached and arm nothing.
    Syncpoints().entries[13].max = 20;
    const IoctlReply reply =
        Ioctl(ctrl, kWaitAllocating, Record(std::array<uint32_t, 4>{13, 10, 0xFFFFFFFF, 0}), 16);
    ASSERT_EQ(reply.result, 0x5u);
    // Stops the test here if the GPU is down, because the increments below go to its syncpoints.
    ASSERT_TRUE(rt::gpu::IsUp());
    const rt::IpcContext c =
        CallOk(*nvdrv, 4, Bytes(std::array<uint32_t, 2>{static_cast<uint32_t>(ctrl), At<uint32_t>(reply.out, 12)}));
    ASSERT_EQ(c.out_copy_handles.size(), 1u);
    const auto event = std::dynamic_pointer_cast<rt::KEvent>(rt::g_handles.Get(c.out_copy_handles[0]));
    ASSERT_NE(event, nullptr);
    for (int i = 0; i < 9; ++i) GpuSyncpoints().IncrementHost(13);
    EXPECT_FALSE(event->signalled.load());
    GpuSyncpoints().IncrementHost(13);
    EXPECT_TRUE(event->signalled.load());
}

} // namespace
} // namespace nvdrv_test

namespace nvdrv_test {
namespace {

// Guest threads arming and cancelling waits while a GPU thread advances the
// syncpoint: the syncpoint actions run under the syncpoint manager's lock
// while the guest threads hold the global lock (a mutex here) around their
// ioctls and take the manager's lock inside them. None may wait for the other.
TEST(CtrlConcurrency, WaitsAndCancelsRaceHostIncrementsWithoutDeadlock) {
    std::vector<uint8_t> backing(0x1000);
    Core::DeviceMemory device_memory{backing.data()};
    Tegra::Host1x::Host1x host1x{rt::gpu::State().system, device_memory};
    rt::gpu::State().host1x = &host1x;
    constexpr uint32_t kSyncpoint = 7;
    constexpr int kGuests = 8;
    // The highest maximum keeps the thresholds used below within submitted work, so waits reach
    // the host count instead of returning at once.
    Syncpoints().entries[kSyncpoint].max = 0xFFFFFFFF;
    std::shared_ptr<rt::nvdrv::Device> ctrl = rt::nvdrv::MakeDevice("/dev/nvhost-ctrl");
    std::mutex global_lock;
    const auto ioctl = [&](uint32_t command, const std::vector<uint8_t>& in) {
        // The buffers are built before the lock is taken. The device gets just the group and
        // command, so 0xC004001F becomes 0x001F.
        rt::nvdrv::IoctlBufs bufs{in, {}, std::vector<uint8_t>(in.size()), {}};
        std::lock_guard lock(global_lock);
        return ctrl->Ioctl1(command & 0xFFFF, bufs);
    };
    // One slot per guest, so a guest cancels its own wait and not a neighbour's.
    for (uint32_t slot = 0; slot < kGuests; ++slot) ASSERT_EQ(ioctl(kRegister, Record(slot)), 0u);

    std::atomic<int> guests_done{0};
    std::thread gpu([&] {
        // Runs for at least 100000 increments and on until the guests are done; stopping sooner
        // could leave a wait made inside the device short of its threshold. The loop itself does
        // not take global_lock, which such a wait would be holding.
        for (uint32_t count = 0; count < 100000 || guests_done.load() < kGuests; ++count) {
            host1x.GetSyncpointManager().IncrementHost(kSyncpoint);
        }
    });
    std::vector<std::thread> guests;
    for (uint32_t slot = 0; slot < kGuests; ++slot) {
        guests.emplace_back([&, slot] {
            for (int round = 0; round < 2000; ++round) {
                // A lead of 50 is small enough for the count to pass the threshold before arming,
                // while armed or during the cancel. The answers are ignored because they depend on
                // that timing.
                const uint32_t threshold = host1x.GetSyncpointManager().GetHostSyncpointValue(kSyncpoint) + 50;
                ioctl(kWaitOnSlot, Record(std::array<uint32_t, 4>{kSyncpoint, threshold, 0xFFFFFFFF, slot}));
                ioctl(kCancel, Record(slot));
            }
            guests_done.fetch_add(1);
        });
    }
    // Guests are joined first, as the GPU loop ends after the last of them has been counted. A
    // deadlock shows up as a hang here, not as a failed check.
    for (std::thread& guest : guests) guest.join();
    gpu.join();
    // The device goes while the global pointer still leads to host1x; the pointer is then cleared
    // because host1x is local to this test.
    ctrl.reset();
    rt::gpu::State().host1x = nullptr;
    EXPECT_GE(host1x.GetSyncpointManager().GetHostSyncpointValue(kSyncpoint), 100000u);
}

} // namespace
} // namespace nvdrv_test
