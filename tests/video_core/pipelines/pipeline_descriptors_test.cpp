// Per-descriptor decisions of draws and dispatches: handle decoding, the
// image-buffer format, the sampler variant and the rescaling bits.
#include <gtest/gtest.h>

#include "video_core/renderer_vulkan/pipelines/vk_pipeline_descriptors.h"
#include "video_core/renderer_vulkan/pipelines/vk_rescaling_push_constant.h"

namespace PipelineDescriptorTests {

using ZirerOvod::Surface::PixelFormat;

// A split handle carries the image index in its low 20 bits and the sampler index in the 12 above.
// 0x00300005 therefore gives image 5 and sampler 3, while the flag set to true hands the whole
// word to both fields.
TEST(PipelineDescriptorsTest, HandleDecoding) {
    const Vulkan::TextureHandle split = Vulkan::DecodeTextureHandle(0x00300005, false);
    EXPECT_EQ(split.image, 5u);
    EXPECT_EQ(split.sampler, 3u);
    const Vulkan::TextureHandle whole = Vulkan::DecodeTextureHandle(0x00300005, true);
    EXPECT_EQ(whole.image, 0x00300005u);
    EXPECT_EQ(whole.sampler, 0x00300005u);
    // All ones shows the exact field widths: 20 bits leave 0xFFFFF for the image and 12 bits leave
    // 0xFFF for the sampler.
    const Vulkan::TextureHandle top = Vulkan::DecodeTextureHandle(0xFFFFFFFF, false);
    EXPECT_EQ(top.image, 0xFFFFFu);
    EXPECT_EQ(top.sampler, 0xFFFu);
}

TEST(PipelineDescriptorsTest, ImageBufferFormat) {
    const std::pair<Shader::ImageFormat, PixelFormat> typed[]{
        {Shader::ImageFormat::R8_UINT, PixelFormat::R8_UINT},
        {Shader::ImageFormat::R8_SINT, PixelFormat::R8_SINT},
        {Shader::ImageFormat::R16_UINT, PixelFormat::R16_UINT},
        {Shader::ImageFormat::R16_SINT, PixelFormat::R16_SINT},
        {Shader::ImageFormat::R32_UINT, PixelFormat::R32_UINT},
        {Shader::ImageFormat::R32G32_UINT, PixelFormat::R32G32_UINT},
        {Shader::ImageFormat::R32G32B32A32_UINT, PixelFormat::R32G32B32A32_UINT},
    };
    // The bound format differs from each expected one, so a declared type that was ignored would
    // show up here.
    for (const auto& [declared, bound] : typed) {
        EXPECT_EQ(Vulkan::ImageBufferFormat(declared, PixelFormat::A8B8G8R8_UNORM), bound);
    }
    // A typeless declaration takes the format of the bound buffer, and so does a value outside the
    // enumeration below.
    EXPECT_EQ(Vulkan::ImageBufferFormat(Shader::ImageFormat::Typeless, PixelFormat::R16_FLOAT),
              PixelFormat::R16_FLOAT);
    EXPECT_EQ(
        Vulkan::ImageBufferFormat(static_cast<Shader::ImageFormat>(99), PixelFormat::R16_FLOAT),
        PixelFormat::R16_FLOAT);
}

TEST(PipelineDescriptorsTest, SamplerVariants) {
    // These handles are made from small integers and only compared, so no driver object stands
    // behind them.
    const auto handle = [](std::uintptr_t value) { return reinterpret_cast<VkSampler>(value); };
    const Vulkan::SamplerVariants all{handle(1), handle(2), handle(3), handle(4)};
    const Vulkan::SamplerVariants main_only{handle(1), nullptr, nullptr, nullptr};
    struct Case {
        Vulkan::SamplerVariants sampler;
        Vulkan::SampledViewTraits view;
        bool is_depth;
        VkSampler expected;
    };
    // With all four variants present, a false first trait picks handle 2, a true second trait
    // picks 3, and a depth view whose third trait is false picks 4. The last row meets the
    // conditions of several variants at once, yet has only the main sampler, so the choice falls
    // back to handle 1.
    const Case cases[]{
        {all, {true, false, true}, false, handle(1)},
        {all, {false, false, true}, false, handle(2)},
        // Nearest filtering for integer views wins over the anisotropy one.
        {all, {false, true, true}, false, handle(3)},
        {all, {true, false, false}, true, handle(4)},
        {all, {true, false, false}, false, handle(1)},
        {main_only, {false, true, false}, true, handle(1)},
    };
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        EXPECT_EQ(Vulkan::ChooseSampler(c.sampler, c.view, c.is_depth), c.expected) << index;
    }
}

TEST(PipelineDescriptorsTest, RescalingBits) {
    Vulkan::RescalingPushConstant rescaling;
    for (int descriptor = 0; descriptor < 32; ++descriptor) {
        rescaling.PushTexture(false);
    }
    // A false push still uses up a bit. The 32 before this one fill word 0, so this one lands in
    // bit 0 of word 1.
    rescaling.PushTexture(true); // the 33rd texture descriptor
    // Images count from their own start at word 4, whatever number of textures came before. The
    // second image sets bit 1, hence the value 2.
    rescaling.PushImage(false);
    rescaling.PushImage(true);
    EXPECT_EQ(rescaling.Data()[0], 0u);
    EXPECT_EQ(rescaling.Data()[1], 1u);
    EXPECT_EQ(rescaling.Data()[4], 2u);
    // Past the 128 texture bits nothing moves into the image words.
    for (int descriptor = 0; descriptor < 200; ++descriptor) {
        rescaling.PushTexture(true);
    }
    // That makes 33 + 200 = 233 texture pushes, 105 more than there is room for; word 4 still
    // holds just the image bit set earlier.
    EXPECT_EQ(rescaling.Data()[4], 2u);
    EXPECT_EQ(rescaling.Data()[5], 0u);
}

} // namespace PipelineDescriptorTests
