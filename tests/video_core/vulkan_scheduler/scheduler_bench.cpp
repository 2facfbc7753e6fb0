// Closures recorded and executed per second: the scheduler (recorded in
// place in chunks, replayed by its worker) against a plain queue of
// std::function behind a mutex drained by one consumer thread. Each batch
// records 4,096 closures of 64 bytes and waits until all have run.
#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <benchmark/benchmark.h>

#include "interposer.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"
#include "video_core/vulkan_common/vulkan_device.h"
#include "video_core/vulkan_common/vulkan_instance.h"
#include "video_core/vulkan_common/vulkan_library.h"

namespace {

using namespace Vulkan;

constexpr int kBatch = 4096;

struct Lavapipe {
    Lavapipe() {
        VkBench::UseLavapipeOnly();
        library = OpenLibrary();
        instance = CreateInstance(*library, dld, VK_API_VERSION_1_3,
                                  Core::Frontend::WindowSystemType::Headless, false);
        // at(0) throws if the instance lists no physical device.
        device.emplace(*instance, vk::PhysicalDevice(instance.EnumeratePhysicalDevices().at(0), dld),
                       nullptr, dld);
    }
    // Members are destroyed in reverse order: the device goes before its instance, and the
    // instance before the library and dispatch table both rely on.
    std::shared_ptr<Common::DynamicLibrary> library;
    vk::InstanceDispatch dld;
    vk::Instance instance;
    std::optional<Device> device;
};

Lavapipe& Gpu() {
    // Built on the first call, which comes before the timed loop, then shared by later runs.
    static Lavapipe lavapipe;
    return lavapipe;
}

// 64 bytes of captured state, summed when the closure runs.
struct Payload {
    // Seven words take 56 bytes; the captured reference to sum fills the other 8 where pointers
    // are 64-bit.
    std::array<u64, 7> words{};
};

void SchedulerRecordAndExecute(benchmark::State& state) {
    StateTracker state_tracker;
    Scheduler scheduler(*Gpu().device, state_tracker);
    u64 sum = 0;
    Payload payload;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            payload.words[0] = static_cast<u64>(i);
            scheduler.Record([payload, &sum](vk::CommandBuffer) { sum += payload.words[0]; });
        }
        // Waiting inside the loop puts the replay in the measured time. It also lets sum be a
        // plain integer, read here only once the worker is done.
        scheduler.WaitWorker();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
// Much of the work runs on another thread, which the CPU time of this one would miss.
BENCHMARK(SchedulerRecordAndExecute)->UseRealTime();

// The reference: one producer, one consumer, a mutex and a deque.
class FunctionQueue {
public:
    FunctionQueue() : consumer{[this](std::stop_token token) { Consume(token); }} {}

    void Push(std::function<void()> function) {
        {
            std::scoped_lock lock{mutex};
            queue.push_back(std::move(function));
        }
        // Notified after the lock is released, so the woken consumer does not run straight into a
        // held mutex.
        cv.notify_one();
    }

    void WaitDrained() {
        std::unique_lock lock{mutex};
        // An empty queue is not enough: the last function is popped before it runs, and running
        // covers that gap.
        drained.wait(lock, [this] { return queue.empty() && !running; });
    }

private:
    void Consume(std::stop_token token) {
        std::unique_lock lock{mutex};
        while (true) {
            cv.wait(lock, token, [this] { return !queue.empty(); });
            // A stop request wins over queued work, so functions still waiting are dropped unless
            // WaitDrained came first.
            if (token.stop_requested()) {
                return;
            }
            std::function<void()> function = std::move(queue.front());
            queue.pop_front();
            running = true;
            // Runs the function unlocked, so Push can go on meanwhile.
            lock.unlock();
            function();
            lock.lock();
            running = false;
            if (queue.empty()) {
                drained.notify_all();
            }
        }
    }

    std::mutex mutex;
    std::condition_variable_any cv;
    std::condition_variable drained;
    std::deque<std::function<void()>> queue;
    bool running = false;
    // Declared last: the thread starts once the other members exist, and is stopped and joined
    // before they are destroyed.
    std::jthread consumer;
};

void MutexQueueOfFunctions(benchmark::State& state) {
    FunctionQueue queue;
    u64 sum = 0;
    Payload payload;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            payload.words[0] = static_cast<u64>(i);
            // This capture exceeds the inline buffer of common std::function implementations, so a
            // Push usually costs a heap allocation too.
            queue.Push([payload, &sum] { sum += payload.words[0]; });
        }
        queue.WaitDrained();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(MutexQueueOfFunctions)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
