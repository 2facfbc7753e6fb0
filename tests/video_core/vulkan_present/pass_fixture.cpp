/*
 * Converts floats to 16-bit halves and back on the CPU, and moves pictures through the GPU in that
 * format. Upload encodes a picture into the source image, a test runs a pass over source_view, and
 * Read draws the resulting view into a target it can copy from, then decodes the bytes. Both go
 * through the shared device and scheduler, so SetUp must have built those first. Read waits for
 * the GPU before it returns, so its locals can back the recorded commands.
 */
#include "pass_fixture.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "host_shaders/blit_color_float_frag_spv.h"
#include "host_shaders/full_screen_triangle_vert_spv.h"
#include "video_core/renderer_vulkan/present/util.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace present_pass_fixture {

using namespace Vulkan;

namespace {

constexpr VkFormat kFormat = VK_FORMAT_R16G16B16A16_SFLOAT;

// A half has a sign bit, five exponent bits biased by 15 and ten mantissa bits. For 1.0, frexp
// gives 0.5 and exponent 1, so the mantissa is 0 and the biased exponent 15: 0x3c00.
u16 ToHalf(float value) {
    // Nearest-even through the hardware-independent route: scale into the
    // half's grid.
    const u32 bits = std::bit_cast<u32>(value);
    const u32 sign = (bits >> 16) & 0x8000;
    float magnitude = std::fabs(value);
    // 65520 lies halfway between the largest half, 65504, and 65536; the tie goes to the even
    // side, which is infinity.
    if (magnitude >= 65520.0f) return static_cast<u16>(sign | 0x7c00);
    if (magnitude < 6.103515625e-05f) { // subnormal halves: steps of 2^-24
        // A value just under 2^-14 may round up to 1024, which as bits is 0x0400, the smallest
        // normal half, so no carry is needed here.
        return static_cast<u16>(sign | static_cast<u32>(std::nearbyint(magnitude * 16777216.0f)));
    }
    int exponent;
    const float fraction = std::frexp(magnitude, &exponent); // [0.5, 1)
    u32 mantissa = static_cast<u32>(std::nearbyint((fraction * 2.0f - 1.0f) * 1024.0f));
    u32 biased = static_cast<u32>(exponent - 1 + 15);
    // Rounding can overflow the ten bits: 1.9999 gives 1023.9, rounded to 1024, which has to carry
    // into the exponent to become 2.0 (0x4000).
    if (mantissa == 1024) {
        mantissa = 0;
        ++biased;
    }
    return static_cast<u16>(sign | (biased << 10) | mantissa);
}

float FromHalf(u16 half) {
    const float sign = (half & 0x8000) ? -1.0f : 1.0f;
    const int exponent = (half >> 10) & 0x1f;
    const int mantissa = half & 0x3ff;
    // Exponent 0 has no implicit leading one: 0x0001 is 2^-24 and 0x8000 is negative zero.
    if (exponent == 0) return sign * std::ldexp(static_cast<float>(mantissa), -24);
    if (exponent == 31) return mantissa ? NAN : sign * INFINITY;
    return sign * std::ldexp(1.0f + static_cast<float>(mantissa) / 1024.0f, exponent - 15);
}

} // namespace

// Gives the value a channel really holds after Upload: 0.1 becomes 0.0999755859375.
float RoundToHalf(float value) {
    return FromHalf(ToHalf(value));
}

void PassTest::SetUp() {
    RendererTest::SetUp();
    // A skipped test leaves the scheduler empty, which TearDown checks for.
    if (IsSkipped()) return;
    Interpose();
    MakeDevice();
    scheduler.emplace(*device, state_tracker);
}

void PassTest::TearDown() {
    // The GPU may still be reading the source, so wait before its view and image are destroyed.
    if (scheduler) scheduler->Finish();
    source_view = {};
    source = {};
    scheduler.reset();
    RendererTest::TearDown();
}

void PassTest::Upload(const Picture& picture) {
    std::vector<u16> halves;
    halves.reserve(picture.pixels.size() * 4);
    for (const Pixel& pixel : picture.pixels) {
        for (const float channel : pixel) halves.push_back(ToHalf(channel));
    }
    source = CreateWrappedImage(Allocator(), picture.extent, kFormat);
    source_view = CreateWrappedImageView(*device, source, kFormat);
    // The byte count comes from the pixels and the image size from the extent, so the picture must
    // hold exactly width * height pixels.
    UploadImage(*device, Allocator(), *scheduler, source, picture.extent, kFormat,
                std::span(reinterpret_cast<const u8*>(halves.data()), halves.size() * sizeof(u16)));
}

Picture PassTest::Read(VkImageView view, VkExtent2D extent) {
    const vk::Device& logical = device->GetLogical();
    vk::Image target = Allocator().CreateImage({
        .sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .imageType = VK_IMAGE_TYPE_2D,
        .format = kFormat,
        .extent = {extent.width, extent.height, 1},
        .mipLevels = 1,
        .arrayLayers = 1,
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .tiling = VK_IMAGE_TILING_OPTIMAL,
        .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
        .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .queueFamilyIndexCount = 0,
        .pQueueFamilyIndices = nullptr,
        .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED,
    });
    vk::ImageView target_view = CreateWrappedImageView(*device, target, kFormat);
    vk::RenderPass pass = CreateWrappedRenderPass(*device, kFormat, VK_IMAGE_LAYOUT_UNDEFINED);
    vk::Framebuffer framebuffer = CreateWrappedFramebuffer(*device, pass, target_view, extent);
    vk::Sampler sampler = CreateNearestNeighborSampler(*device);
    vk::DescriptorPool pool = CreateWrappedDescriptorPool(*device, 1, 1, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER});
    vk::DescriptorSetLayout set_layout =
        CreateWrappedDescriptorSetLayout(*device, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER});
    const std::array<VkDescriptorSetLayout, 1> layouts{*set_layout};
    vk::DescriptorSets sets = CreateWrappedDescriptorSets(pool, layouts);
    const VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT, 0, 16};
    const VkDescriptorSetLayout raw_layout = *set_layout;
    vk::PipelineLayout layout = logical.CreatePipelineLayout({
        .sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .setLayoutCount = 1,
        .pSetLayouts = &raw_layout,
        .pushConstantRangeCount = 1,
        .pPushConstantRanges = &range,
    });
    vk::ShaderModule vertex = CreateWrappedShaderModule(*device, FULL_SCREEN_TRIANGLE_VERT_SPV);
    vk::ShaderModule fragment = CreateWrappedShaderModule(*device, BLIT_COLOR_FLOAT_FRAG_SPV);
    vk::Pipeline pipeline = CreateWrappedPipeline(*device, pass, layout, {vertex, fragment});
    std::vector<VkDescriptorImageInfo> infos;
    // A descriptor write points at its image info, so the vector must stay in place until
    // UpdateDescriptorSets has run.
    infos.reserve(1);
    const std::array<VkWriteDescriptorSet, 1> writes{CreateWriteDescriptorSet(infos, *sampler, view, sets[0], 0)};
    logical.UpdateDescriptorSets(writes, {});

    // Four halves take 8 bytes a pixel, so a 4x4 picture needs 128.
    const size_t bytes = size_t{extent.width} * extent.height * 8;
    vk::Buffer buffer = CreateWrappedBuffer(Allocator(), bytes, MemoryUsage::Download);
    // The commands below begin a render pass of their own, and render passes cannot nest.
    scheduler->RequestOutsideRenderPassOperationContext();
    // Capturing by reference works only because Finish below runs the commands before these locals
    // go away.
    scheduler->Record([&](vk::CommandBuffer cmdbuf) {
        BeginRenderPass(cmdbuf, *pass, *framebuffer, extent);
        cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, *pipeline);
        cmdbuf.BindDescriptorSets(VK_PIPELINE_BIND_POINT_GRAPHICS, *layout, 0, sets[0], {});
        const std::array<float, 4> scale_offset{1.0f, 1.0f, 0.0f, 0.0f};
        cmdbuf.PushConstants(*layout, VK_SHADER_STAGE_VERTEX_BIT, 0, 16, scale_offset.data());
        cmdbuf.Draw(3, 1, 0, 0);
        cmdbuf.EndRenderPass();
        DownloadColorImage(cmdbuf, *target, *buffer, {extent.width, extent.height, 1});
    });
    EXPECT_TRUE(scheduler->Finish());
    // Makes the GPU's writes visible to the mapped pointer when the memory is not coherent.
    buffer.Invalidate();
    Picture picture{extent, {}};
    picture.pixels.resize(size_t{extent.width} * extent.height);
    const u8* bytes_in = buffer.Mapped().data();
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        for (size_t c = 0; c < 4; ++c) {
            u16 half;
            std::memcpy(&half, bytes_in + (i * 4 + c) * 2, 2);
            picture.pixels[i][c] = FromHalf(half);
        }
    }
    return picture;
}

} // namespace present_pass_fixture
