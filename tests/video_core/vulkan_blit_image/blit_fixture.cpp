/*
 * Builds the objects a blit test draws with and tears them down in a workable order. MakeHelper
 * has to run first, because Surface and MakeFramebuffer use the runtime it creates. A test then
 * makes surfaces, groups them into framebuffers and hands both to the helper. The fixture owns
 * what it returns, so the references stay usable until TearDown.
 */
#include "blit_fixture.h"
#include "video_core/renderer_vulkan/texture_cache/vk_image_create.h"

namespace VkBench {

namespace {

VideoCommon::ImageViewInfo Whole2DView(ZirerOvod::Surface::PixelFormat format) {
    return VideoCommon::ImageViewInfo(VideoCommon::ImageViewType::e2D, format,
                                      {.base = {0, 0}, .extent = {1, 1}});
}

} // namespace

TestSurface::TestSurface(Vulkan::TextureCacheRuntime& runtime,
                         ZirerOvod::Surface::PixelFormat format, u32 width_, u32 height_)
    : image{runtime, MakeInfo(format, VideoCommon::ImageType::e2D, width_, height_), 0, 0},
      view{runtime, Whole2DView(format), VideoCommon::ImageId{1}, image}, width{width_},
      height{height_}, aspect{Vulkan::ImageAspectMask(format)} {
    runtime.TransitionImageLayout(image);
}

void BlitTest::MakeHelper(const DeviceRestrictions& restrictions) {
    MakeRuntime(restrictions);
    helper.emplace(*device, *scheduler, *state_tracker, *descriptor_pool);
}

void BlitTest::TearDown() {
    // A test that stopped before MakeHelper has no scheduler. Otherwise the recorded work must end
    // before the objects it uses are destroyed.
    if (scheduler) {
        scheduler->Finish();
    }
    // Framebuffers go first since they were built from the views inside the surfaces.
    framebuffers.clear();
    surfaces.clear();
    helper.reset();
    ComputePassTest::TearDown();
}

TestSurface& BlitTest::Surface(ZirerOvod::Surface::PixelFormat format, u32 width, u32 height) {
    // Each surface has its own allocation, so earlier references survive growth of the vector.
    return *surfaces.emplace_back(std::make_unique<TestSurface>(*runtime, format, width, height));
}

Vulkan::Framebuffer& BlitTest::MakeFramebuffer(std::vector<TestSurface*> colors,
                                               TestSurface* depth) {
    // Limits `colors` to eight entries, as slots are not range-checked.
    std::array<Vulkan::ImageView*, 8> views{};
    TestSurface* first = nullptr;
    for (std::size_t slot = 0; slot < colors.size(); ++slot) {
        if (colors[slot] != nullptr) {
            views[slot] = &colors[slot]->view;
            first = first != nullptr ? first : colors[slot];
        }
    }
    // With no colour surface the depth surface gives the size, so at least one surface must be
    // given.
    first = first != nullptr ? first : depth;
    VideoCommon::RenderTargets key{};
    key.size = {first->width, first->height};
    return *framebuffers.emplace_back(std::make_unique<Vulkan::Framebuffer>(
        *runtime, views, depth != nullptr ? &depth->view : nullptr, key));
}

std::vector<u8> Repeat(std::vector<u8> texel, std::size_t count) {
    std::vector<u8> bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes.insert(bytes.end(), texel.begin(), texel.end());
    }
    return bytes;
}

} // namespace VkBench
