// Fences signalled and released per second: stubbed fences (nothing to
// flush, no submission) and fences that submit to lavapipe's scheduler and
// wait for it, against a condition-variable ping-pong between two threads
// (one hand-over each way per item, the least a release thread can cost).
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <benchmark/benchmark.h>

#include "gpu_fixture.h"
#include "interposer.h"
#include "video_core/renderer_vulkan/rasterizer/vk_fence_manager.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"
#include "video_core/vulkan_common/vulkan_device.h"
#include "video_core/vulkan_common/vulkan_instance.h"
#include "video_core/vulkan_common/vulkan_library.h"

namespace {

using namespace Vulkan;

// Fences queued before each wait. WaitPendingFences(true) adds one more, so an iteration counts
// 256 + 1 = 257 items.
constexpr int kBatch = 256;

struct NoFlushCache {
    bool HasUncommittedFlushes() const { return flushes; }
    void CommitAsyncFlushes() {}
    void CommitAsyncFlushesHigh() {}
    void PopAsyncFlushes() {}
    // One object stands in for all three caches, so this single flag decides whether the fences
    // are stubbed or submitted.
    bool flushes = false;
    std::recursive_mutex mutex;
    std::recursive_mutex access_mutex;
};

struct BenchParams {
    using TypeFence = Fence;
    using TypeTextureCache = NoFlushCache;
    using TypeBufferCache = NoFlushCache;
    using TypeQueryCache = NoFlushCache;
};

// Members are destroyed in reverse order: the scheduler has to go before the device and state
// tracker it was built from, and the instance before its dispatch table and library.
struct World {
    World() {
        // Comes before the library is opened and the instance created, because the device is then
        // simply the first one enumerated; at(0) throws if there is none.
        VkBench::UseLavapipeOnly();
        library = OpenLibrary();
        instance = CreateInstance(*library, dld, VK_API_VERSION_1_3,
                                  Core::Frontend::WindowSystemType::Headless, false);
        device.emplace(*instance, vk::PhysicalDevice(instance.EnumeratePhysicalDevices().at(0), dld),
                       nullptr, dld);
        scheduler.emplace(*device, state_tracker);
    }
    std::shared_ptr<Common::DynamicLibrary> library;
    vk::InstanceDispatch dld;
    vk::Instance instance;
    std::optional<Device> device;
    StateTracker state_tracker;
    std::optional<Scheduler> scheduler;
    GpuFixture::World gpu{false};
};

World& Shared() {
    // Built on the first call and kept for both fence benchmarks, so device creation stays outside
    // the timed loops.
    static World world;
    return world;
}

void Fences(benchmark::State& state, bool with_flushes) {
    World& world = Shared();
    NoFlushCache caches;
    caches.flushes = with_flushes;
    // Declared after the caches, so it is destroyed while they still exist.
    FenceManagerOf<BenchParams> manager(world.gpu.renderer->rasterizer, *world.gpu.gpu, caches,
                                        caches, caches, *world.device, *world.scheduler);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            manager.SignalReference();
        }
        // Keeps the queue from growing across iterations: the next batch starts once this one has
        // been released.
        manager.WaitPendingFences(true);
    }
    state.SetItemsProcessed(state.iterations() * (kBatch + 1));
}

void StubbedFences(benchmark::State& state) {
    Fences(state, false);
}

void SubmittedFences(benchmark::State& state) {
    Fences(state, true);
}

// The reference: one item is a hand-over to a second thread and back.
void ConditionVariablePingPong(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable cv;
    u64 sent = 0;
    u64 answered = 0;
    bool stop = false;
    std::thread partner([&] {
        std::unique_lock lock{mutex};
        while (true) {
            // The predicate is checked under the lock, so a hand-over made before this thread
            // sleeps is not lost. With sent 1 and answered 0 it wakes, sets answered to 1, and the
            // other side's equality test passes.
            cv.wait(lock, [&] { return stop || answered < sent; });
            if (stop) {
                return;
            }
            answered = sent;
            cv.notify_all();
        }
    });
    for (auto _ : state) {
        for (int i = 0; i < kBatch + 1; ++i) {
            std::unique_lock lock{mutex};
            ++sent;
            cv.notify_all();
            cv.wait(lock, [&] { return answered == sent; });
        }
    }
    {
        // Setting the flag under the mutex keeps it from slipping in between the partner's
        // predicate check and its sleep, which would leave join() waiting forever.
        std::scoped_lock lock{mutex};
        stop = true;
    }
    cv.notify_all();
    partner.join();
    state.SetItemsProcessed(state.iterations() * (kBatch + 1));
}

// Real time, because much of the work and waiting happens off the benchmark's own thread and its
// CPU time would miss that.
BENCHMARK(StubbedFences)->UseRealTime();
BENCHMARK(SubmittedFences)->UseRealTime();
BENCHMARK(ConditionVariablePingPong)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
