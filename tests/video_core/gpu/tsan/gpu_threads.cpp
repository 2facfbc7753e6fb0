// The emulated GPU's shared state under ThreadSanitizer:
//   channels    channels allocated on one thread while the GPU thread runs
//               lists of other channels;
//   syncpoints  increments on two threads against registrations,
//               deregistrations and waits on two others;
//   map         Map, MapSparse and Unmap of a GPU address space on one
//               thread while the GPU thread reads and writes through it.
// Any report fails the run (halt_on_error); the exit code is 0 otherwise.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "gpu_fixture.h"
#include "gpu_memory_fixture.h"
#include "video_core/host1x/syncpoint_manager.h"

namespace {

using namespace std::chrono_literals;

// Pushes lists from this thread while another allocates channels, so lookups on the GPU thread
// race with new declarations. The sanitizer does the real checking; the return value only confirms
// that at least one list ran.
int Channels() {
    GpuFixture::World world(true);
    auto first = world.Channel();
    world.gpu->Start();
    std::atomic<bool> done{false};
    std::thread allocator([&] {
        std::vector<std::shared_ptr<Tegra::Control::ChannelState>> channels;
        while (!done.load()) {
            channels.push_back(world.Channel());
        }
    });
    for (u32 i = 0; i < 20000; ++i) {
        world.gpu->PushGPUEntries(first->bind_id, GpuFixture::List(i));
        if (i % 64 == 0) {
            // These ids may or may not be declared yet. With a first bind id of 1, i = 0 targets
            // channel 2 and i = 64 targets channel 3 (64 % 7 = 1), so the targets cycle through 2
            // to 8.
            world.gpu->PushGPUEntries(first->bind_id + 1 + static_cast<s32>(i % 7), GpuFixture::List(i));
        }
    }
    // The drain finishes before done is set, so channels are still being allocated while the last
    // lists run.
    world.gpu->ShutdownThread();
    done = true;
    allocator.join();
    return world.lists.Runs().empty() ? 1 : 0;
}

int Syncpoints() {
    Tegra::Host1x::SyncpointManager manager;
    constexpr u32 kRounds = 20000;
    std::atomic<u32> ran{0};
    std::thread registrar([&] {
        for (u32 value = 1; value <= kRounds; ++value) {
            // The host thread may already have passed this value when the action is registered.
            // The action must run exactly once either way, which is what the final count tests.
            manager.RegisterHostAction(1, value, [&] { ran.fetch_add(1); });
            // The lowest value used is 20001, and syncpoint 2 is raised only 20000 times, so this
            // action can never come due. If it ran, the abort would end the process.
            const auto removed = manager.RegisterGuestAction(2, value + kRounds, [] { std::abort(); });
            manager.DeregisterGuestAction(2, removed);
        }
    });
    std::thread waiter([&] {
        // Steps of 97 wait for 1, 98, 195 and so on, which mixes values already reached with
        // values still to come.
        for (u32 value = 1; value <= kRounds; value += 97) {
            manager.WaitHost(1, value);
        }
        // Returns only once all of the guest thread's increments have been made.
        manager.WaitGuest(2, kRounds);
    });
    std::thread host([&] {
        for (u32 i = 0; i < kRounds; ++i) manager.IncrementHost(1);
    });
    std::thread guest([&] {
        for (u32 i = 0; i < kRounds; ++i) manager.IncrementGuest(2);
    });
    registrar.join();
    host.join();
    guest.join();
    waiter.join();
    return ran.load() == kRounds ? 0 : 1;
}

int Map() {
    GpuMemoryFixture::World world;
    Tegra::MemoryManager& gmmu = *world.gmmu;
    constexpr u64 kBig = 0x10000;
    constexpr u64 kSpan = 64 * kBig;
    std::atomic<bool> done{false};
    std::thread gpu_thread([&] {
        std::vector<u8> buffer(3 * kBig);
        // Fixed seeds repeat each thread's sequence of operations from run to run; only the
        // interleaving differs.
        std::mt19937_64 random(3);
        while (!done.load()) {
            // The bound keeps the whole 192 KiB read inside the 4 MiB span.
            const u64 address = random() % (kSpan - buffer.size());
            gmmu.ReadBlockUnsafe(address, buffer.data(), buffer.size());
            gmmu.WriteBlockUnsafe(address, buffer.data(), 256);
            (void)gmmu.GpuToCpuAddress(address);
            (void)gmmu.IsContinuousRange(address, 0x2000);
            (void)gmmu.GetPageKind(address);
        }
    });
    std::mt19937_64 random(5);
    for (int i = 0; i < 20000; ++i) {
        // Pages stop at 59, so the longest operation, an Unmap of three pages, ends at page 62 of
        // 64.
        const u64 page = random() % 60;
        const u64 device = GpuMemoryFixture::kDeviceBase + (random() % 64) * kBig;
        switch (random() % 4) {
        case 0: gmmu.Map(page * kBig, device, 2 * kBig, Tegra::PTEKind::PITCH, true); break;
        // Covers 0x3000 to 0x8000 of one 64 KiB page, so it changes part of a page that the other
        // cases map or unmap whole.
        case 1: gmmu.Map(page * kBig + 0x3000, device, 0x5000, Tegra::PTEKind::PITCH, false); break;
        case 2: gmmu.MapSparse(page * kBig, kBig, true); break;
        default: gmmu.Unmap(page * kBig, 3 * kBig); break;
        }
        // Throws away the recorded calls so that the log does not grow over 20000 rounds.
        world.rasterizer.Take();
    }
    done = true;
    gpu_thread.join();
    return 0;
}

} // namespace

// A missing or unknown mode exits with 2, apart from the 1 that Channels and Syncpoints return
// when their own check fails.
int main(int argc, char** argv) {
    const char* const mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "channels") == 0) return Channels();
    if (std::strcmp(mode, "syncpoints") == 0) return Syncpoints();
    if (std::strcmp(mode, "map") == 0) return Map();
    std::fprintf(stderr, "usage: %s channels|syncpoints|map\n", argv[0]);
    return 2;
}
