// Milliseconds per present's worth of SMAA at 1920x1080 (SmaaApply
// recorded, submitted and waited for) against a plain vkCmdBlitImage of the
// same image recorded, submitted and waited for the same way, in one run on
// lavapipe. Figures in docs/nvn.md.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "../bench.h"
#include "../gpu.h"
#include "nvn/objects/images.h"
#include "nvn/objects/render.h"
#include "nvn/present/smaa.h"
#include "nvn/vk_core.h"
#include "video_core/renderer_vulkan/present/util.h"

namespace {

constexpr VkExtent2D kExtent{1920, 1080};

// A 1920x1080 RGBA8 game image in GENERAL, and a command buffer to record
// each iteration into.
struct Bench {
    Bench() {
        nvn_test::InstallLayer();
        const Vulkan::vk::Device& device = rt::nvn::Vk().device->GetLogical();
        pool = device.CreateCommandPool({VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr,
                                         VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
                                         rt::nvn::Vk().device->GetGraphicsFamily()});
        buffers = std::move(*pool.Allocate(1));
        Vulkan::vk::CommandBuffer cmd = Begin();
        image = rt::nvn::ImageFor(nvn_test::Texture(0x10000000, rt::nvn::kTarget2D, 37, kExtent.width,
                                                    kExtent.height, 1, 1, uint64_t{kExtent.width} * kExtent.height * 4),
                                  cmd);
        target = Vulkan::CreateWrappedImage(*rt::nvn::Vk().allocator, kExtent, image->format);
        Vulkan::ClearColorImage(cmd, *target);
        nvn_test::SubmitAndWait(cmd);
    }

    Vulkan::vk::CommandBuffer Begin() {
        Vulkan::vk::CommandBuffer cmd(buffers[0], rt::nvn::Vk().device->GetDispatchLoader());
        cmd.Begin({VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr, VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT,
                   nullptr});
        return cmd;
    }

    Vulkan::vk::CommandPool pool;
    Vulkan::vk::CommandBuffers buffers;
    std::shared_ptr<rt::nvn::TextureImage> image;
    Vulkan::vk::Image target;
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

void SmaaApplyAt1080p(benchmark::State& state) {
    Bench& bench = TheBench();
    uint32_t slot = 0;
    for (auto _ : state) {
        Vulkan::vk::CommandBuffer cmd = bench.Begin();
        benchmark::DoNotOptimize(rt::nvn::SmaaApply(cmd, slot, *bench.image, kExtent));
        nvn_test::SubmitAndWait(cmd);
        slot ^= 1;
    }
    state.SetItemsProcessed(state.iterations());
}

// The reference: what the display records without SMAA.
void PlainBlitAt1080p(benchmark::State& state) {
    Bench& bench = TheBench();
    const VkImageSubresourceLayers layers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    const auto w = static_cast<int32_t>(kExtent.width);
    const auto h = static_cast<int32_t>(kExtent.height);
    const VkImageBlit region{layers, {{0, 0, 0}, {w, h, 1}}, layers, {{0, 0, 0}, {w, h, 1}}};
    for (auto _ : state) {
        Vulkan::vk::CommandBuffer cmd = bench.Begin();
        cmd.BlitImage(*bench.image->image, VK_IMAGE_LAYOUT_GENERAL, *bench.target, VK_IMAGE_LAYOUT_GENERAL, region,
                      VK_FILTER_LINEAR);
        rt::nvn::FullBarrier(cmd);
        nvn_test::SubmitAndWait(cmd);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(SmaaApplyAt1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainBlitAt1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
