// The per-draw and per-use costs of the pipelines' foundation against a
// plain reference measured in the same run: the fixed pipeline state's
// refresh (no dirty flags, every flag set) against a 1008-byte memcpy, and
// a steady frame of descriptor-set commits against allocating and freeing
// the same sets through the driver each time (lavapipe).
#include <array>
#include <cstring>
#include <optional>

#include <benchmark/benchmark.h>

#include "fixed_state_fixture.h"
#include "interposer.h"
#include "video_core/renderer_vulkan/vk_descriptor_pool.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"
#include "video_core/vulkan_common/vulkan_device.h"
#include "video_core/vulkan_common/vulkan_instance.h"
#include "video_core/vulkan_common/vulkan_library.h"

namespace {

using namespace Vulkan;

// The registers are written once, ahead of the timed loop, so the loop measures the refresh and,
// when asked for, the setting of the flags.
void RefreshState(benchmark::State& state, bool all_dirty) {
    // A plausible draw: eight blended targets, 16 vertex attributes on
    // instanced streams, two-sided stencil, depth test.
    VkBench::Maxwell3DFixture fixture;
    auto& regs = fixture.regs;
    // The enables and masks lie in consecutive registers, while the formats are 16 registers
    // apart, one block per target.
    for (u32 i = 0; i < 8; ++i) {
        regs.Write(0x4D8 + i, 1);
        regs.Write(0x680 + i, 0x1111);
        regs.Write(0x204 + 16 * i, 0xD5);
    }
    regs.Write(0x4D0, 0x8006);
    regs.Write(0x4D1, 0x4302);
    regs.Write(0x4D2, 0x4303);
    regs.Write(0x4D3, 0x8006);
    regs.Write(0x4D4, 0x4001);
    regs.Write(0x4D6, 0x4000);
    for (u32 i = 0; i < 16; ++i) {
        // Each attribute packs its offset from bit 7 and its stream into the low bits. Attribute 5
        // gets offset 80 on stream 1, so the sixteen attributes spread evenly over four streams.
        regs.Write(0x458 + i, (7u << 27) | (2u << 21) | ((i * 16) << 7) | (i % 4));
        regs.Write(0x620 + i, i % 2);
        regs.Write(0x703 + 4 * i, 1);
        regs.Write(0x700 + 4 * i, 0x1000 | 64);
    }
    for (const std::size_t word : {0x4E1, 0x4E2, 0x4E3, 0x566, 0x567, 0x568}) {
        regs.Write(word, 0x1E00);
    }
    regs.Write(0x4E4, 0x207);
    regs.Write(0x569, 0x207);
    regs.Write(0x565, 1);
    regs.Write(0x4B3, 1);
    regs.Write(0x4C3, 0x203);
    regs.Write(0x648, 0x405);
    regs.Write(0x647, 0x901);
    FixedPipelineState pipeline_state{};
    // No dynamic feature is claimed, so fields such as the logic op are baked into the state
    // rather than left out.
    const DynamicFeatures features{};
    for (auto _ : state) {
        if (all_dirty) {
            // Set again on each pass, so that every refresh meets all flags set and not just the
            // first. The cost of setting them is part of the measured time.
            fixture.regs.Flags().set();
        }
        pipeline_state.Refresh(fixture.regs, features);
        // Makes the result count as used, or the compiler could drop the refresh.
        benchmark::DoNotOptimize(pipeline_state);
    }
}

void RefreshNoDirtyFlags(benchmark::State& state) {
    RefreshState(state, false);
}

void RefreshAllDirtyFlags(benchmark::State& state) {
    RefreshState(state, true);
}

// The fixed pipeline state is 1008 bytes long, so this is the cost of simply copying one.
void Memcpy1008(benchmark::State& state) {
    std::array<u8, 1008> source{};
    std::array<u8, 1008> target{};
    for (auto _ : state) {
        // The compiler has to treat both buffers as visible elsewhere and memory as changed, so it
        // can neither drop the copy nor move it out of the loop.
        benchmark::DoNotOptimize(source.data());
        std::memcpy(target.data(), source.data(), target.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}

struct Lavapipe {
    Lavapipe() {
        // The restriction to the software driver comes before the library is opened and the
        // instance created, since the driver choice is made there.
        VkBench::UseLavapipeOnly();
        library = OpenLibrary();
        instance = CreateInstance(*library, dld, VK_API_VERSION_1_3,
                                  Core::Frontend::WindowSystemType::Headless, false);
        // Creating the instance fills the dispatch table that the physical device and the device
        // use here. An empty device list makes at() throw.
        device.emplace(*instance,
                       vk::PhysicalDevice(instance.EnumeratePhysicalDevices().at(0), dld), nullptr,
                       dld);
        scheduler.emplace(*device, state_tracker);
        constexpr VkDescriptorSetLayoutBinding binding{
            .binding = 0,
            .descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
            .descriptorCount = 1,
            .stageFlags = VK_SHADER_STAGE_COMPUTE_BIT,
            .pImmutableSamplers = nullptr,
        };
        // Vulkan reads the binding during the call only, so a local variable is enough.
        layout = device->GetLogical().CreateDescriptorSetLayout({
            .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .bindingCount = 1,
            .pBindings = &binding,
        });
    }
    // Members are destroyed from the bottom up: the layout and the scheduler go before the device,
    // the device before the instance, and the library last.
    std::shared_ptr<Common::DynamicLibrary> library;
    vk::InstanceDispatch dld;
    vk::Instance instance;
    std::optional<Device> device;
    StateTracker state_tracker;
    std::optional<Scheduler> scheduler;
    vk::DescriptorSetLayout layout;
};

Lavapipe& Gpu() {
    // Created at the first call and shared by both descriptor benchmarks, so the refresh and copy
    // benchmarks run without starting Vulkan.
    static Lavapipe lavapipe;
    return lavapipe;
}

// One frame's worth of sets, then the frame completes.
constexpr int kSetsPerFrame = 256;

void CommitSteadyFrame(benchmark::State& state) {
    Lavapipe& gpu = Gpu();
    DescriptorPool pool(*gpu.device, *gpu.scheduler);
    DescriptorAllocator allocator =
        pool.Allocator(*gpu.layout, DescriptorBankInfo{1, 0, 0, 0, 0, 0, 1});
    gpu.scheduler->Finish();
    for (auto _ : state) {
        // The wait stays out of the measured time. Once it is over, the sets of the previous pass
        // can be handed out again, so the loop measures reuse rather than growth of the pool.
        state.PauseTiming();
        gpu.scheduler->Finish(); // the GPU passes last frame's tick
        state.ResumeTiming();
        for (int i = 0; i < kSetsPerFrame; ++i) {
            benchmark::DoNotOptimize(allocator.Commit());
        }
    }
    // Counting sets instead of passes gives a rate per set that compares directly with
    // AllocateAndFreeSets.
    state.SetItemsProcessed(state.iterations() * kSetsPerFrame);
}

void AllocateAndFreeSets(benchmark::State& state) {
    Lavapipe& gpu = Gpu();
    const vk::Device& logical = gpu.device->GetLogical();
    constexpr VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kSetsPerFrame};
    // Vulkan allows freeing single sets only from a pool created with the free-descriptor-set
    // flag.
    const vk::DescriptorPool pool = logical.CreateDescriptorPool({
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
        .pNext = nullptr,
        .flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT,
        .maxSets = kSetsPerFrame,
        .poolSizeCount = 1,
        .pPoolSizes = &size,
    });
    const auto& dld = gpu.device->GetDispatchLoader();
    const VkDescriptorSetLayout layout = *gpu.layout;
    for (auto _ : state) {
        for (int i = 0; i < kSetsPerFrame; ++i) {
            const VkDescriptorSetAllocateInfo info{
                .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
                .pNext = nullptr,
                .descriptorPool = *pool,
                .descriptorSetCount = 1,
                .pSetLayouts = &layout,
            };
            VkDescriptorSet set{};
            dld.vkAllocateDescriptorSets(*logical, &info, &set);
            benchmark::DoNotOptimize(set);
            // Each set is freed before the next is allocated, so at most one is live and the pool
            // of 256 never runs out.
            dld.vkFreeDescriptorSets(*logical, *pool, 1, &set);
        }
    }
    state.SetItemsProcessed(state.iterations() * kSetsPerFrame);
}

} // namespace

BENCHMARK(Memcpy1008);
BENCHMARK(RefreshNoDirtyFlags);
BENCHMARK(RefreshAllDirtyFlags);
BENCHMARK(CommitSteadyFrame);
BENCHMARK(AllocateAndFreeSets);
BENCHMARK_MAIN();
