// The renderer's rasterizer against the plain host forms measured in the
// same run (lavapipe, a GPU over the GPU memory fakes):
// - one triangle's Draw through the rasterizer, steady (nothing changed
//   since the last draw) and after InvalidateState (every piece of state
//   recorded again), against vkCmdDraw recorded through the scheduler alone
//   at the rasterizer's cadence (the chunk to the worker every 8th, a
//   submission every 4,096th; one rasterizer draw first and after each
//   submission opens the render pass and binds the pipeline);
// - OnCPUWrite of one 4 KiB page, a million calls over 0, 1,000 and 10,000
//   cached buffers on 1 and 8 threads, against a mutex and a std::map
//   lookup of the page among as many buffers.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "interposer.h"
#include "triangle_state.h"
#include "video_core/buffer_cache/buffer_cache.h"
#include "video_core/engines/draw_manager.h"
#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"
#include "video_core/vulkan_common/vulkan_device.h"
#include "video_core/vulkan_common/vulkan_instance.h"
#include "video_core/vulkan_common/vulkan_library.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"

namespace RasterizerBench {

using namespace Vulkan;
using RasterizerTriangle::kGpuBase;

constexpr u64 kPrograms = kGpuBase + 0x10000;
constexpr u64 kVertices = kGpuBase + 0x20000;
constexpr u64 kTarget = kGpuBase + 0x40000;
constexpr u32 kSide = 8;
constexpr u32 kTriangles = 4;
constexpr int kSubmitPeriod = 4096;
constexpr int kDispatchPeriod = 8;

// Cached buffers for the CPU-write notifications: 4 KiB each, one per
// 64 KiB page of the buffer cache (neighbours in one page would be
// joined), in device memory of their own above the triangle's.
constexpr u64 kBufferGuestBase = 0x40000000;
constexpr u64 kBufferDeviceBase = 0x10000000;
constexpr u64 kBufferSpacing = 0x10000;
constexpr u64 kBufferSize = 0x1000;
constexpr u64 kMaxBuffers = 10'000;
constexpr u64 kWrittenSlots = 1'000; // pages written over when there are fewer buffers
constexpr u64 kCalls = 1'000'000;

struct Gpu {
    Gpu() {
        VkBench::UseLavapipeOnly();
        library = OpenLibrary();
        instance = CreateInstance(*library, dld, VK_API_VERSION_1_3,
                                  Core::Frontend::WindowSystemType::Headless, false);
        device.emplace(*instance,
                       vk::PhysicalDevice(instance.EnumeratePhysicalDevices().at(0), dld), nullptr,
                       dld);
        allocator.emplace(device->GetLogical(), device->GetAllocator(),
                          MemoryAllocatorDeviceInfo{});
        scheduler.emplace(*device, state_tracker);
        world = std::make_unique<GpuFixture::World>(false);
        RasterizerTriangle::MapGuestMemory(*world, guest);
        MapBufferMemory();
        channel = world->Channel();
        rasterizer = std::make_unique<RasterizerVulkan>(*world->gpu, world->host1x.MemoryManager(),
                                                        world->window, *device, *allocator,
                                                        state_tracker, *scheduler);
        rasterizer->InitializeChannel(*channel);
        rasterizer->BindChannel(*channel);
        channel->BindRasterizer(rasterizer.get());
        Tegra::Engines::Maxwell3D& engine = *channel->payload->maxwell_3d;
        RasterizerTriangle::BindTarget(engine, kTarget, kSide);
        RasterizerTriangle::BindTriangle(engine, world->host1x.GMMU(), kPrograms, kVertices,
                                         {0.0f, 0.0f, kSide, 0.0f, 0.0f, kSide});
        // Sets the draw state and builds the pipeline.
        engine.draw_manager->DrawArray(kTriangles, 0, 3, 0, 1);
        scheduler->Finish();
    }
    ~Gpu() {
        channel->BindRasterizer(&world->renderer->rasterizer);
        rasterizer.reset();
        state_tracker.SetupTables(parked);
        state_tracker.ChangeChannel(parked);
    }

    // Every guest page of the buffers' range aliases one backing page.
    void MapBufferMemory() {
        const u64 size = kMaxBuffers * kBufferSpacing;
        for (u64 page = 0; page < size / FakeGuest::kPage; ++page) {
            FakeGuest::Place(kBufferGuestBase + page * FakeGuest::kPage, 1);
        }
        auto& device_memory = world->host1x.MemoryManager();
        device_memory.Map(kBufferDeviceBase, kBufferGuestBase, size,
                          device_memory.RegisterProcess(&guest), true);
    }

    // Cached buffers at the first `count` slots.
    void CacheBuffers(u64 count) {
        auto& cache = rasterizer->Owned().buffer_cache;
        std::scoped_lock lock{cache.access_mutex};
        for (u64 i = cached; i < count; ++i) {
            cache.ObtainCPUBuffer(kBufferDeviceBase + i * kBufferSpacing, kBufferSize,
                                  VideoCommon::ObtainBufferSynchronize::None,
                                  VideoCommon::ObtainBufferOperation::None);
        }
        cached = std::max(cached, count);
    }

    std::shared_ptr<Common::DynamicLibrary> library;
    vk::InstanceDispatch dld;
    vk::Instance instance;
    std::optional<Device> device;
    std::optional<MemoryAllocator> allocator;
    StateTracker state_tracker;
    std::optional<Scheduler> scheduler;
    Tegra::Control::ChannelState parked;
    Core::Memory::Memory guest;
    std::unique_ptr<GpuFixture::World> world;
    std::shared_ptr<Tegra::Control::ChannelState> channel;
    std::unique_ptr<RasterizerVulkan> rasterizer;
    u64 cached = 0;
};

Gpu& TheGpu() {
    static Gpu gpu;
    return gpu;
}

void DrawSteady(benchmark::State& state) {
    Gpu& gpu = TheGpu();
    for (auto _ : state) {
        gpu.rasterizer->Draw(false, 1);
    }
    gpu.scheduler->Finish();
}

void DrawAfterInvalidateState(benchmark::State& state) {
    Gpu& gpu = TheGpu();
    for (auto _ : state) {
        gpu.state_tracker.InvalidateState();
        gpu.rasterizer->Draw(false, 1);
    }
    gpu.scheduler->Finish();
}

// The reference: the draw command alone, recorded through the scheduler.
void SchedulerRecordsDraw(benchmark::State& state) {
    Gpu& gpu = TheGpu();
    Scheduler& scheduler = *gpu.scheduler;
    int count = 0;
    for (auto _ : state) {
        // The first draw, like the one after each submission, is the
        // rasterizer's: it opens the render pass and binds the pipeline.
        if (count++ % kSubmitPeriod == 0) {
            scheduler.Flush();
            gpu.rasterizer->Draw(false, 1);
            continue;
        }
        scheduler.Record([](vk::CommandBuffer cmdbuf) { cmdbuf.Draw(3, 1, 0, 0); });
        if (count % kDispatchPeriod == kDispatchPeriod - 1) {
            scheduler.DispatchWork();
        }
    }
    scheduler.Finish();
}

// The page of call `call` of thread `thread`: the first page of a slot,
// over the buffers (or the first 1,000 slots when there are fewer).
u64 WrittenPage(u64 buffers, int thread, u64 call) {
    const u64 slots = std::max(buffers, kWrittenSlots);
    return kBufferDeviceBase + ((call * 8 + static_cast<u64>(thread)) % slots) * kBufferSpacing;
}

// The benchmark's threads wait for each other at the start of the loop,
// so the buffers are cached before any call is timed.
void OnCPUWrite(benchmark::State& state, u64 buffers) {
    Gpu& gpu = TheGpu();
    if (state.thread_index() == 0) {
        gpu.CacheBuffers(buffers);
    }
    u64 call = 0;
    bool gpu_written = false;
    for (auto _ : state) {
        gpu_written |= gpu.rasterizer->OnCPUWrite(WrittenPage(buffers, state.thread_index(), call++),
                                                  FakeGuest::kPage);
    }
    benchmark::DoNotOptimize(gpu_written);
    state.SetItemsProcessed(state.iterations());
}

// The reference: the buffers' start addresses in a std::map behind one
// mutex; a call finds the buffer below the page and tests the overlap.
struct MapOfBuffers {
    explicit MapOfBuffers(u64 count) {
        for (u64 i = 0; i < count; ++i) {
            starts.emplace(kBufferDeviceBase + i * kBufferSpacing, kBufferSize);
        }
    }
    bool Write(u64 address, u64 size) {
        std::scoped_lock lock{mutex};
        auto it = starts.upper_bound(address);
        if (it == starts.begin()) {
            return false;
        }
        --it;
        return it->first < address + size && address < it->first + it->second;
    }
    std::mutex mutex;
    std::map<u64, u64> starts;
};

void MutexAndMap(benchmark::State& state, u64 buffers) {
    static std::map<u64, std::unique_ptr<MapOfBuffers>> maps;
    static std::mutex maps_mutex;
    MapOfBuffers* map = nullptr;
    {
        std::scoped_lock lock{maps_mutex};
        auto& slot = maps[buffers];
        if (!slot) {
            slot = std::make_unique<MapOfBuffers>(buffers);
        }
        map = slot.get();
    }
    u64 call = 0;
    u64 overlaps = 0;
    for (auto _ : state) {
        overlaps += map->Write(WrittenPage(buffers, state.thread_index(), call++), FakeGuest::kPage);
    }
    benchmark::DoNotOptimize(overlaps);
    state.SetItemsProcessed(state.iterations());
}

} // namespace RasterizerBench

int main(int argc, char** argv) {
    using namespace RasterizerBench;
    benchmark::RegisterBenchmark("DrawSteady", DrawSteady)->UseRealTime();
    benchmark::RegisterBenchmark("DrawAfterInvalidateState", DrawAfterInvalidateState)
        ->UseRealTime();
    benchmark::RegisterBenchmark("SchedulerRecordsDraw", SchedulerRecordsDraw)->UseRealTime();
    // Buffer counts in increasing order: the cache only gains buffers.
    for (const u64 buffers : {u64{0}, u64{1'000}, u64{10'000}}) {
        for (const int threads : {1, 8}) {
            const auto iterations = static_cast<benchmark::IterationCount>(kCalls / threads);
            const std::string suffix = "/" + std::to_string(buffers);
            benchmark::RegisterBenchmark(("OnCPUWrite" + suffix).c_str(), OnCPUWrite, buffers)
                ->Threads(threads)
                ->Iterations(iterations)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("MutexAndMap" + suffix).c_str(), MutexAndMap, buffers)
                ->Threads(threads)
                ->Iterations(iterations)
                ->UseRealTime();
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
