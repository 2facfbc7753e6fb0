// The query cache under ThreadSanitizer, with the threads it lives on: the
// GPU thread makes reports, commits flushes and signals fences; the fence
// release thread pops the flushes and runs the report writes and
// unregisters; a third thread invalidates and probes guest ranges as CPU
// writes do. Any report fails the run (halt_on_error); the exit code is 1
// when a written report reads back wrong.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <thread>

#include "gpu_memory_fixture.h"
#include "query_fakes.h"

namespace {

using namespace QueryCacheFakes;

constexpr u64 kGpuBase = 0x10000000;
constexpr u64 kSlots = 64;

// A fence manager whose fences are reached on a release thread.
struct ThreadedFence : RecordingRasterizer {
    void SyncOperation(std::function<void()>&& func) override {
        std::scoped_lock lock{mutex};
        uncommitted.push_back(std::move(func));
    }
    void SignalFence(std::function<void()>&& func) override {
        const bool commits = cache->HasUncommittedFlushes();
        if (commits) {
            cache->CommitAsyncFlushes();
        }
        {
            std::scoped_lock lock{mutex};
            auto operations = std::exchange(uncommitted, {});
            operations.push_back(std::move(func));
            fences.push_back({commits, std::move(operations)});
        }
        cv.notify_one();
    }
    void ReleaseFences(bool) override {}

    // The release thread: reaches fences until stopped and drained.
    void Run() {
        for (;;) {
            Fence fence;
            {
                std::unique_lock lock{mutex};
                cv.wait(lock, [&] { return stop || !fences.empty(); });
                if (fences.empty()) {
                    return;
                }
                fence = std::move(fences.front());
                fences.pop_front();
            }
            if (fence.committed) {
                cache->PopAsyncFlushes();
            }
            for (auto& operation : fence.operations) {
                operation();
            }
        }
    }
    void Stop() {
        {
            std::scoped_lock lock{mutex};
            stop = true;
        }
        cv.notify_one();
    }

    struct Fence {
        bool committed = false;
        std::vector<std::function<void()>> operations;
    };
    TestQueryCache* cache = nullptr;
    std::mutex mutex;
    std::condition_variable cv;
    bool stop = false;
    std::vector<std::function<void()>> uncommitted;
    std::deque<Fence> fences;
};

} // namespace

int main() {
    GpuMemoryFixture::World world;
    world.gmmu->Map(kGpuBase, GpuMemoryFixture::kDeviceBase, 0x10000);
    Tegra::Control::ChannelState channel{0};
    channel.memory_manager = world.gmmu.get();

    FakeTicks ticks;
    FakeRuntime runtime;
    ThreadedFence fence;
    TestQueryCache cache{ticks, fence, *world.dmm, runtime};
    fence.cache = &cache;
    runtime.samples.result = 77;
    cache.CreateChannel(channel);
    cache.BindToChannel(0);

    std::thread release([&] { fence.Run(); });
    std::atomic<bool> done{false};
    std::thread cpu([&] {
        for (u64 round = 0; !done.load(); ++round) {
            const u64 address = GpuMemoryFixture::kDeviceBase + (round % kSlots) * 16;
            if (round % 3 == 0) {
                cache.InvalidateRegion(address, 4);
            } else {
                (void)cache.IsRegionGpuModified(address, 16);
            }
        }
    });
    for (u32 round = 0; round < 20000; ++round) {
        const u64 address = kGpuBase + (round % kSlots) * 16;
        if (round % 8 == 0) {
            cache.CounterEnable(QueryType::ZPassPixelCount64, true);
            cache.CounterReport(address, QueryType::ZPassPixelCount64, VideoCommon::QueryPropertiesFlags::HasTimestamp,
                                0, 0);
        } else if (round % 8 == 1) {
            cache.CounterReport(address, QueryType::Payload, VideoCommon::QueryPropertiesFlags::IsFence, round, 0);
        } else {
            cache.CounterReport(address, QueryType::Payload, VideoCommon::QueryPropertiesFlags{0}, round, 0);
        }
        if (round % 16 == 15) {
            cache.NotifyWFI();
            fence.SignalFence([] {});
        }
    }
    // The last report of the run, alone at its address, reaches memory.
    const u64 last = kGpuBase + 0x8000;
    cache.CounterReport(last, QueryType::Payload, VideoCommon::QueryPropertiesFlags{0}, 0xC0FFEE, 0);
    fence.SignalFence([] {});
    done = true;
    cpu.join();
    fence.Stop();
    release.join();
    u32 value = 0;
    world.dmm->ReadBlockUnsafe(GpuMemoryFixture::kDeviceBase + 0x8000, &value, sizeof(value));
    if (value != 0xC0FFEE) {
        std::printf("last report reads %#x\n", value);
        return 1;
    }
    std::printf("ok\n");
    return 0;
}
