// One headless composite of a 1280 x 720 B8G8R8A8 layer, block-linear in
// fake guest memory, by the Vulkan renderer on lavapipe (unswizzle,
// upload, the applet capture, the window pass and the read-back into host
// memory), against the CPU work alone in the same run: a memcpy of the
// frame's 3,686,400 bytes plus the UnswizzleTexture of the layer.
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/settings.h"
#include "gpu_fixture.h"
#include "gpu_memory_fixture.h"
#include "interposer.h"
#include "video_core/renderer_vulkan/renderer_vulkan.h"
#include "video_core/textures/decoders.h"

namespace RendererBench {

constexpr u32 kWidth = 1280;
constexpr u32 kHeight = 720;
constexpr u32 kBlockHeightLog2 = 4;
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 4;

// The layer's bytes, block-linear: a gradient so no two rows are equal.
std::vector<u8> TiledLayer() {
    std::vector<u8> linear(kFrameBytes);
    for (std::size_t i = 0; i < linear.size(); ++i) {
        linear[i] = static_cast<u8>(i * 7 / 3);
    }
    std::vector<u8> tiled(
        Tegra::Texture::CalculateSize(true, 4, kWidth, kHeight, 1, kBlockHeightLog2, 0));
    Tegra::Texture::SwizzleTexture(tiled, linear, 4, kWidth, kHeight, 1, kBlockHeightLog2, 0, 1);
    return tiled;
}

struct Renderer {
    Renderer() {
        VkBench::UseLavapipeOnly();
        Settings::values.vulkan_device.SetValue(0);
        Settings::values.debug.SetValue(false);
        Settings::values.async_presentation.SetValue(false);
        gpu_world = std::make_unique<GpuFixture::World>(false);
        memory = std::make_unique<GpuMemoryFixture::World>();
        const std::vector<u8> tiled = TiledLayer();
        memory->dmm->WriteBlockUnsafe(GpuMemoryFixture::kDeviceBase, tiled.data(), tiled.size());
        layer.address = GpuMemoryFixture::kDeviceBase;
        layer.width = kWidth;
        layer.height = kHeight;
        layer.stride = kWidth;
        layer.pixel_format = Service::android::PixelFormat::Bgra8888;
        renderer = std::make_unique<Vulkan::RendererVulkan>(
            window, *memory->dmm, *gpu_world->gpu, window.CreateSharedContext());
    }

    GpuFixture::FakeWindow window;
    std::unique_ptr<GpuFixture::World> gpu_world;
    std::unique_ptr<GpuMemoryFixture::World> memory;
    Tegra::FramebufferConfig layer{};
    std::unique_ptr<Vulkan::RendererVulkan> renderer;
};

void HeadlessComposite(benchmark::State& state) {
    Renderer setup;
    for (auto _ : state) {
        setup.renderer->Composite({&setup.layer, 1});
    }
    benchmark::DoNotOptimize(setup.renderer->GetLastRenderedFrame().data());
    state.SetBytesProcessed(static_cast<s64>(state.iterations() * kFrameBytes));
}

// The reference: the CPU's share alone.
void MemcpyAndUnswizzle(benchmark::State& state) {
    const std::vector<u8> tiled = TiledLayer();
    std::vector<u8> frame(kFrameBytes);
    std::vector<u8> copy(kFrameBytes);
    for (auto _ : state) {
        Tegra::Texture::UnswizzleTexture(frame, tiled, 4, kWidth, kHeight, 1, kBlockHeightLog2, 0,
                                         1);
        std::memcpy(copy.data(), frame.data(), kFrameBytes);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<s64>(state.iterations() * kFrameBytes));
}

} // namespace RendererBench

BENCHMARK(RendererBench::HeadlessComposite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RendererBench::MemcpyAndUnswizzle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
