// CurrentGraphicsPipeline per draw for one state, four states in turn and a
// new state every draw, against the plain host form measured in the same
// run: a memcmp of the key bytes with the previous draw's and, when they
// differ, a std::unordered_map lookup keyed by those bytes (an insert of a
// new key for the new state every draw) (lavapipe, a channel over fake
// guest memory with hand-encoded Maxwell programs).
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>

#include <benchmark/benchmark.h>

#include "common/settings.h"
#include "gpu_memory_fixture.h"
#include "interposer.h"
#include "pipeline_cache_fixture.h"
#include "video_core/control/channel_state.h"
#include "video_core/engines/maxwell_3d.h"
#include "video_core/vulkan_common/vulkan_device.h"
#include "video_core/vulkan_common/vulkan_instance.h"
#include "video_core/vulkan_common/vulkan_library.h"

namespace PipelineCacheBench {

using namespace Vulkan;
using Regs = Tegra::Engines::Maxwell3D::Regs;
constexpr u32 kColorTargetFormat = 0x204;
// The states differ in the alpha-test reference, a word every key keeps.
constexpr u32 kAlphaTestRef = 0x4C4;
constexpr std::array<u32, 4> kPatterns{0x3E800000, 0x3F000000, 0x3F400000, 0x3F800000};

struct Gpu {
    Gpu() {
        VkBench::UseLavapipeOnly();
        Settings::values.use_graphics_pipeline_library.SetValue(true);
        library = OpenLibrary();
        instance = CreateInstance(*library, dld, VK_API_VERSION_1_3,
                                  Core::Frontend::WindowSystemType::Headless, false);
        device.emplace(*instance,
                       vk::PhysicalDevice(instance.EnumeratePhysicalDevices().at(0), dld), nullptr,
                       dld);
        world.gmmu->Map(PipelineCacheTests::kGpuBase, GpuMemoryFixture::kDeviceBase,
                        GpuMemoryFixture::kDeviceSize);
        channel.memory_manager = world.gmmu.get();
        channel.Init(world.system, PipelineCacheTests::kTitleId);
        channel.BindRasterizer(&world.rasterizer);
        state_tracker.SetupTables(channel);
        state_tracker.ChangeChannel(channel);
        scheduler.emplace(*device, state_tracker);
        pool.emplace(*device, *scheduler);
        queue.emplace(*device);
        render_passes.emplace(*device);
        cache.emplace(*world.dmm, *device, *scheduler, *pool, *queue, *render_passes,
                      shader_notify);
        cache->CreateChannel(channel);
        cache->BindToChannel(channel.bind_id);
        Write(0x0, PipelineCacheTests::VertexProgram());
        Write(0x1000, PipelineCacheTests::ConstantFragmentProgram());
        auto& regs = Maxwell().regs;
        regs.Write(Regs::ProgramRegion, static_cast<u32>(PipelineCacheTests::kRegion >> 32));
        regs.Write(Regs::ProgramRegion + 1, static_cast<u32>(PipelineCacheTests::kRegion));
        regs.Write(Regs::RasterizerEnable, 1);
        regs.Write(kColorTargetFormat, 0xD5);
        regs.Write(Regs::Program + 16 * 1, 1U | 1U << 4);
        regs.Write(Regs::Program + 16 * 1 + 1, 0x0);
        regs.Write(Regs::Program + 16 * 5, 1U | 5U << 4);
        regs.Write(Regs::Program + 16 * 5 + 1, 0x1000);
        regs.draw_topology = 4; // triangles
        SetPattern(kPatterns[0]);
    }
    ~Gpu() {
        cache.reset();
        scheduler->Finish();
    }
    Tegra::Engines::Maxwell3D& Maxwell() { return *channel.payload->maxwell_3d; }
    void Write(u32 offset, const std::vector<u64>& words) {
        world.gmmu->WriteBlockUnsafe(PipelineCacheTests::kRegion + offset, words.data(),
                                     words.size() * sizeof(u64));
    }
    void SetPattern(u32 pattern) { Maxwell().regs.Write(kAlphaTestRef, pattern); }

    std::shared_ptr<Common::DynamicLibrary> library;
    vk::InstanceDispatch dld;
    vk::Instance instance;
    std::optional<Device> device;
    GpuMemoryFixture::World world;
    Tegra::Control::ChannelState channel{0};
    StateTracker state_tracker;
    std::optional<Scheduler> scheduler;
    std::optional<DescriptorPool> pool;
    std::optional<UpdateDescriptorQueue> queue;
    std::optional<RenderPassCache> render_passes;
    ZirerOvod::ShaderNotify shader_notify;
    std::optional<PipelineCache> cache;
};

Gpu& TheGpu() {
    static Gpu gpu;
    return gpu;
}

void Lookup(benchmark::State& state) {
    Gpu& gpu = TheGpu();
    const std::size_t states = static_cast<std::size_t>(state.range(0));
    std::size_t draw = 0;
    for (auto _ : state) {
        gpu.SetPattern(kPatterns[draw++ % states]);
        benchmark::DoNotOptimize(gpu.cache->CurrentGraphicsPipeline());
    }
}

// A new pattern every draw: each draw translates and builds a pipeline.
void NewStatePerDraw(benchmark::State& state) {
    Gpu& gpu = TheGpu();
    static u32 pattern = 0x40000000;
    for (auto _ : state) {
        gpu.SetPattern(pattern++);
        benchmark::DoNotOptimize(gpu.cache->CurrentGraphicsPipeline());
    }
    gpu.cache->WaitForWorkers();
}

struct KeyBytes {
    std::array<char, sizeof(GraphicsPipelineCacheKey)> bytes;
    bool operator==(const KeyBytes& rhs) const {
        return std::memcmp(bytes.data(), rhs.bytes.data(), bytes.size()) == 0;
    }
};
struct KeyBytesHash {
    std::size_t operator()(const KeyBytes& key) const {
        return std::hash<std::string_view>{}(std::string_view(key.bytes.data(), key.bytes.size()));
    }
};

// The reference: the key made by the same refresh, compared whole with the
// previous one, and looked up by its bytes when it changed.
void MemcmpAndUnorderedMap(benchmark::State& state) {
    Gpu& gpu = TheGpu();
    const std::size_t states = static_cast<std::size_t>(state.range(0));
    std::unordered_map<KeyBytes, int, KeyBytesHash> map;
    GraphicsPipelineCacheKey key{};
    KeyBytes previous{};
    std::size_t draw = 0;
    for (auto _ : state) {
        gpu.SetPattern(kPatterns[draw++ % states]);
        key.state.Refresh(gpu.Maxwell().regs, gpu.cache->Features());
        KeyBytes current;
        std::memcpy(current.bytes.data(), &key, sizeof(key));
        if (!(current == previous)) {
            benchmark::DoNotOptimize(map.try_emplace(current, 1).first->second);
            previous = current;
        }
    }
}

// The reference for a new state every draw: the same refresh and compare,
// then the insert of a key never seen before (no pipeline is made).
void MemcmpAndUnorderedMapNewKey(benchmark::State& state) {
    Gpu& gpu = TheGpu();
    std::unordered_map<KeyBytes, int, KeyBytesHash> map;
    GraphicsPipelineCacheKey key{};
    KeyBytes previous{};
    u32 pattern = 0x20000000;
    for (auto _ : state) {
        gpu.SetPattern(pattern++);
        key.state.Refresh(gpu.Maxwell().regs, gpu.cache->Features());
        KeyBytes current;
        std::memcpy(current.bytes.data(), &key, sizeof(key));
        if (!(current == previous)) {
            benchmark::DoNotOptimize(map.try_emplace(current, 1).first->second);
            previous = current;
        }
    }
    state.counters["keys"] = static_cast<double>(map.size());
}

} // namespace PipelineCacheBench

BENCHMARK(PipelineCacheBench::Lookup)->Arg(1)->Arg(4);
BENCHMARK(PipelineCacheBench::MemcmpAndUnorderedMap)->Arg(1)->Arg(4);
BENCHMARK(PipelineCacheBench::NewStatePerDraw)->Iterations(20);
// Bounded: every iteration keeps a key of about a kilobyte.
BENCHMARK(PipelineCacheBench::MemcmpAndUnorderedMapNewKey)->Iterations(20000);
BENCHMARK_MAIN();
