// What the diagnostics add to a call, in one run: a call of the fixture
// game's SDK function through the call tap's wrapper against the direct
// call of the same function; and a vkCmdDraw through the driver-call
// timer's wrapper, untimed and timed, against the raw call of the same
// stand-in driver function. Figures in docs/nvn.md.
#include <benchmark/benchmark.h>
#include <cstdint>

#include "../bench.h"
#include "hle/hle.h"
#include "nvn/commands/driver_timers.h"
#include "nvn/services.h"
#include "nvn/diag/tap.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace {

constexpr uint64_t kTextureHandle = 0x8000630; // the fake SDK's nvnDeviceGetTextureHandle

void DirectSdkCall(benchmark::State& state) {
    nvn_test::InstallLayer();
    GuestContext* context = nvn_test::Context();
    for (auto _ : state) benchmark::DoNotOptimize(rt::hle::CallGuest(context, kTextureHandle, {0, 5, 7}));
}

void TappedSdkCall(benchmark::State& state) {
    nvn_test::InstallLayer();
    GuestContext* context = nvn_test::Context();
    const uint64_t wrapper = rt::nvn::tap::Wrap("nvnDeviceGetTextureHandle", kTextureHandle);
    for (auto _ : state) benchmark::DoNotOptimize(rt::hle::CallGuest(context, wrapper, {0, 5, 7}));
}

// The stand-in driver's draw: it only keeps its arguments from being
// optimised away.
__attribute__((noinline)) void VKAPI_CALL StandInDraw(VkCommandBuffer buffer, uint32_t vertices, uint32_t instances,
                                                      uint32_t first_vertex, uint32_t first_instance) {
    benchmark::DoNotOptimize(buffer);
    benchmark::DoNotOptimize(vertices + instances + first_vertex + first_instance);
}

Vulkan::vk::DeviceDispatch& TimedTable() {
    static Vulkan::vk::DeviceDispatch table = [] {
        Vulkan::vk::DeviceDispatch t{};
        t.vkCmdDraw = &StandInDraw;
        rt::nvn::InstallDriverTimers(t);
        return t;
    }();
    return table;
}

void RawDraw(benchmark::State& state) {
    PFN_vkCmdDraw draw = &StandInDraw;
    benchmark::DoNotOptimize(draw);
    for (auto _ : state) draw(VK_NULL_HANDLE, 3, 1, 0, 0);
}

void UntimedWrappedDraw(benchmark::State& state) {
    const PFN_vkCmdDraw draw = TimedTable().vkCmdDraw;
    for (auto _ : state) draw(VK_NULL_HANDLE, 3, 1, 0, 0);
}

void TimedWrappedDraw(benchmark::State& state) {
    const PFN_vkCmdDraw draw = TimedTable().vkCmdDraw;
    rt::nvn::DriverTimes times;
    rt::nvn::t_driver = &times;
    for (auto _ : state) draw(VK_NULL_HANDLE, 3, 1, 0, 0);
    rt::nvn::t_driver = nullptr;
}

BENCHMARK(DirectSdkCall);
BENCHMARK(TappedSdkCall);
BENCHMARK(RawDraw);
BENCHMARK(UntimedWrappedDraw);
BENCHMARK(TimedWrappedDraw);

} // namespace

BENCHMARK_MAIN();
