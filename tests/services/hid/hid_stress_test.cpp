// Per-frame sampling on a host thread while a guest thread maps and
// unmaps the HID block and raises input events: no write may land in a
// range being unmapped, and every mapping starts from the current bytes.
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "../../runtime/sanitizer.h"
#include "services/hid/hid.h"
#include "frontend/input_events.h"
#include "memory/memory.h"
#include "service_bench.h"
#include "kernel/svc.h"
#include "kernel/threads.h"

namespace {

using namespace rt::hid;

uint32_t SharedCall(void (*call)(GuestContext*), uint32_t handle, uint64_t address, uint64_t size) {
    GuestContext guest{};
    guest.x[0] = handle;
    guest.x[1] = address;
    guest.x[2] = size;
    guest.x[3] = rt::kRead;
    std::lock_guard kernel(rt::g_gil); // as the supervisor-call dispatcher holds it
    call(&guest);
    return static_cast<uint32_t>(guest.x[0]);
}

TEST(HidStress, SamplingAgainstMapUnmapAndEvents) {
    SKIP_WITHOUT_WINDOW();
    rt::bench::Bench bench;
    uint32_t handle = 0;
    {
        std::lock_guard kernel(rt::g_gil);
        handle = rt::g_handles.Add(State().SharedMemory());
    }
    const auto shared = State().SharedMemory();
    std::atomic<bool> stop{false};
    std::thread presenter([&] {
        for (uint64_t frame = 1; !stop.load(); ++frame) rt::HidOnFrame(frame);
    });

    constexpr uint64_t kAddresses[] = {0x51000000, 0x52000000};
    for (int round = 0; round < 2000; ++round) {
        const uint64_t address = kAddresses[round % 2];
        // Alternate whole and partial mappings.
        const uint64_t size = round % 3 == 0 ? 0x1000 : kBlockSize;
        ASSERT_EQ(SharedCall(rt::MapSharedMemory, handle, address, size), 0u);
        if (round % 16 == 0) rt::InputEvent("/event/" + std::to_string(round % 64));
        ASSERT_EQ(SharedCall(rt::UnmapSharedMemory, handle, address, 0), 0u);
    }
    stop = true;
    presenter.join();

    EXPECT_TRUE(shared->mappings.empty());
    ASSERT_EQ(SharedCall(rt::MapSharedMemory, handle, kAddresses[0], kBlockSize), 0u);
    EXPECT_EQ(bench.Read(kAddresses[0], kBlockSize), shared->backing);
    EXPECT_GT(State().SamplingNumber(), 1u);
    ASSERT_EQ(SharedCall(rt::UnmapSharedMemory, handle, kAddresses[0], 0), 0u);
}

} // namespace
