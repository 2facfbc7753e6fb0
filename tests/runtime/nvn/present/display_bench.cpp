// Milliseconds of the presenting thread per present of a 1280 x 720 RGBA8
// texture into a 1920 x 1080 window (the letterboxing blit, or the SMAA
// passes and the blit with RT_AA=smaa), against an empty start-screen frame
// on the same swapchain (acquire, a cleared render pass, submit and
// present), in one run on lavapipe. Run under an X server of its own:
//   tests/tools/xvfb-run-own -s "-screen 0 1920x1080x24" runtime_nvn_display_bench
// Figures in docs/nvn.md.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "../bench.h"
#include "frontend/window.h"
#include "nvn/ui_target.h"
#include "nvn/vk_core.h"
#include "../window_ring.h"

namespace {

const nvn_test::Ring& Ring() {
    static const nvn_test::Ring ring = [] {
        setenv("RT_HEADLESS", "0", 1);
        setenv("RT_WINDOW", "borderless", 1);
        setenv("RT_WINDOW_SIZE", "1920x1080", 1);
        setenv("RT_FPS", "uncapped", 1);
        nvn_test::InstallLayer();
        rt::window::Open();
        nvn_test::Ring made = nvn_test::MakeRing(2, 0, 37, 0, 1280, 720);
        for (int32_t i = 0; i < 2; ++i) nvn_test::ClearTo(made, i, 200, 40, 120);
        nvn_test::Call("nvnQueueFinish", {made.queue});
        return made;
    }();
    return ring;
}

void BM_PresentTexture(benchmark::State& state) {
    const nvn_test::Ring& ring = Ring();
    for (auto _ : state) {
        state.PauseTiming();
        const int32_t index = nvn_test::Acquire(ring);
        state.ResumeTiming();
        nvn_test::Present(ring, index);
    }
}
BENCHMARK(BM_PresentTexture)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_EmptyStartScreenFrame(benchmark::State& state) {
    Ring();
    VkRenderPass pass = VK_NULL_HANDLE;
    uint32_t images = 0;
    VkFormat format = VK_FORMAT_UNDEFINED;
    if (!rt::nvn::UiTarget(&pass, &images, &format)) state.SkipWithError("no window surface");
    VkExtent2D extent{};
    for (auto _ : state) rt::nvn::ShowUi([](VkCommandBuffer) {}, &extent);
}
BENCHMARK(BM_EmptyStartScreenFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
