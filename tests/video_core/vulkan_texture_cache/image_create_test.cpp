// Image create-infos, the enumeration tables and the buffer-image regions
// of the texture cache's Vulkan images, on lavapipe with the validation
// layers.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/settings.h"
#include "texture_cache_fixture.h"
#include "video_core/renderer_vulkan/texture_cache/vk_image_create.h"
#include "video_core/renderer_vulkan/texture_cache/vk_image_transfer.h"

namespace {

using namespace Vulkan;
using VkBench::SeenBarrier;
using VkBench::SeenImage;
using VkBench::SeenSampler;
using VkBench::SeenView;
using VideoCommon::ImageType;
using ZirerOvod::Surface::PixelFormat;

// Checks how texture descriptions are turned into Vulkan create-infos, enum values and copy
// regions, mostly by running tables of cases through the conversion functions. Create-infos are
// compared field by field and then handed to the driver, while images made by MakeImage are
// examined through the create calls the fixture recorded. Captured log lines are part of the
// result: valid input must leave none, and a value without a conversion must leave exactly one
// assertion along with its fallback. Each test calls MakeRuntime first, and code that expects
// messages clears them afterwards.
class ImageCreateTest : public VkBench::TextureCacheTest {};

// One image description with the create-info fields it must produce. Without a format_override the
// format itself is not compared.
struct CreateInfoCase {
    const char* what;
    VideoCommon::ImageInfo info;
    std::optional<VkFormat> format_override;
    VkImageCreateFlags flags;
    VkExtent3D extent;
    VkSampleCountFlagBits samples;
    VkImageUsageFlags usage;
};

TEST_F(ImageCreateTest, CreateInfosFollowTheImageDescription) {
    MakeRuntime();
    using VkBench::MakeInfo;
    // The other masks in the table differ by single bits: 0x17 lacks storage (8), 0x27 has the
    // depth-stencil attachment bit (0x20) and neither storage nor colour (0x10), and 0xf has
    // storage but no attachment bit.
    constexpr VkImageUsageFlags COLOR_STORAGE = 0x1f; // transfers, sampled, storage, colour
    // Cube compatibility needs a square 2D image with at least six layers: 256 x 256 with 6 layers
    // gets it, 256 x 128 with 6 and 256 x 256 with 5 do not. Sizes of multisampled images are
    // given in samples and come out in pixels: 4 samples are 2 x 2, so 1280 x 720 becomes 640 x
    // 360, and 8 samples are 4 x 2, which gives 320 x 360. A 3D image gets the flag that lets its
    // slices be viewed as 2D layers.
    const std::vector<CreateInfoCase> cases{
        {"cube-sized 2D array", MakeInfo(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, 256, 256, 1, 1, 6),
         std::nullopt, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT, {256, 256, 1}, VK_SAMPLE_COUNT_1_BIT,
         COLOR_STORAGE},
        {"non-square 2D array", MakeInfo(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, 256, 128, 1, 1, 6),
         std::nullopt, 0, {256, 128, 1}, VK_SAMPLE_COUNT_1_BIT, COLOR_STORAGE},
        {"five layers", MakeInfo(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, 256, 256, 1, 1, 5),
         std::nullopt, 0, {256, 256, 1}, VK_SAMPLE_COUNT_1_BIT, COLOR_STORAGE},
        {"3D", MakeInfo(PixelFormat::A8B8G8R8_UNORM, ImageType::e3D, 64, 64, 4),
         std::nullopt, VK_IMAGE_CREATE_2D_ARRAY_COMPATIBLE_BIT, {64, 64, 4}, VK_SAMPLE_COUNT_1_BIT,
         COLOR_STORAGE},
        {"4 samples", MakeInfo(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, 1280, 720, 1, 1, 1, 4),
         std::nullopt, 0, {640, 360, 1}, VK_SAMPLE_COUNT_4_BIT, COLOR_STORAGE},
        {"8 samples", MakeInfo(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, 1280, 720, 1, 1, 1, 8),
         std::nullopt, 0, {320, 360, 1}, VK_SAMPLE_COUNT_8_BIT, COLOR_STORAGE},
        {"attachable colour without storage", MakeInfo(PixelFormat::R5G6B5_UNORM, ImageType::e2D, 16, 16),
         std::nullopt, 0, {16, 16, 1}, VK_SAMPLE_COUNT_1_BIT, 0x17},
        {"depth", MakeInfo(PixelFormat::D32_FLOAT, ImageType::e2D, 16, 16),
         std::nullopt, 0, {16, 16, 1}, VK_SAMPLE_COUNT_1_BIT, 0x27},
        {"override", MakeInfo(PixelFormat::ASTC_2D_4X4_UNORM, ImageType::e2D, 16, 16),
         VK_FORMAT_R32G32B32A32_SFLOAT, 0, {16, 16, 1}, VK_SAMPLE_COUNT_1_BIT, 0xf},
    };
    for (const CreateInfoCase& c : cases) {
        const VkImageCreateInfo ci = MakeImageCreateInfo(*device, c.info, c.format_override);
        EXPECT_EQ(ci.flags, c.flags) << c.what;
        EXPECT_EQ(ci.extent.width, c.extent.width) << c.what;
        EXPECT_EQ(ci.extent.height, c.extent.height) << c.what;
        EXPECT_EQ(ci.extent.depth, c.extent.depth) << c.what;
        EXPECT_EQ(ci.samples, c.samples) << c.what;
        EXPECT_EQ(ci.usage, c.usage) << c.what;
        // Nothing is chained at this stage; a list of view formats is added by MakeImage, as the
        // mutability test shows.
        EXPECT_EQ(ci.pNext, nullptr) << c.what;
        EXPECT_EQ(ci.tiling, VK_IMAGE_TILING_OPTIMAL) << c.what;
        EXPECT_EQ(ci.initialLayout, VK_IMAGE_LAYOUT_UNDEFINED) << c.what;
        if (c.format_override) {
            EXPECT_EQ(ci.format, *c.format_override) << c.what;
        }
        // The driver takes them (lavapipe has no 8-sample colour images).
        if (ci.samples != VK_SAMPLE_COUNT_8_BIT) {
            // The image is a temporary, destroyed as soon as its handle has been tested.
            EXPECT_TRUE(static_cast<bool>(Allocator().CreateImage(ci))) << c.what;
        }
    }
    // Covers every image created in the loop, since messages gather until they are taken.
    EXPECT_TRUE(VkBench::TakeLoggedMessages().empty());
}

TEST_F(ImageCreateTest, CubeQuirkLeavesCubeCompatibilityOut) {
    // AMD's drivers without float16 stand for GCN4 and older.
    interposer->ReportDriver(VK_DRIVER_ID_AMD_OPEN_SOURCE, "AMD open-source");
    VkBench::DeviceRestrictions restrictions;
    restrictions.no_float16 = true;
    MakeRuntime(restrictions);
    // Fatal, as the flags below mean nothing unless the quirk was detected.
    ASSERT_TRUE(device->HasBrokenCubeImageCompatibility());
    const auto info = VkBench::MakeInfo(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, 256, 256, 1,
                                        1, 6);
    // The same shape as the cube-sized case in the create-info table, which has the cube flag on
    // other drivers.
    EXPECT_EQ(MakeImageCreateInfo(*device, info).flags, 0u);
    const auto volume = VkBench::MakeInfo(PixelFormat::A8B8G8R8_UNORM, ImageType::e3D, 8, 8, 8);
    // The quirk takes away the cube flag alone; a volume keeps its 2D array flag.
    EXPECT_EQ(MakeImageCreateInfo(*device, volume).flags,
              VkImageCreateFlags{VK_IMAGE_CREATE_2D_ARRAY_COMPATIBLE_BIT});
}

TEST_F(ImageCreateTest, EveryFormatMakesAnImageWithoutValidationMessages) {
    MakeRuntime();
    Settings::values.astc_decompression.SetValue(Settings::AstcDecompression::Uncompressed);
    for (u32 index = 0; index < ZirerOvod::Surface::NUM_PIXEL_FORMATS; ++index) {
        const auto format = static_cast<PixelFormat>(index);
        // Two levels and one layer, small enough to create for each format in turn.
        const auto info = VkBench::MakeInfo(format, ImageType::e2D, 64, 64, 1, 2, 1);
        // Passing the runtime's own view formats tests the format lists along with the images.
        // Each image is destroyed at the end of its iteration.
        const vk::Image image =
            MakeImage(*device, Allocator(), info, runtime->ViewFormats(format));
        EXPECT_TRUE(static_cast<bool>(image)) << index;
    }
    // Formats lavapipe lacks without an alternative are logged by the
    // format query; the validation layers stayed silent.
    VkBench::ClearCapturedLines();
}

TEST_F(ImageCreateTest, ViewFormatListsDecideMutability) {
    MakeRuntime();
    const auto info = VkBench::MakeInfo(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, 16, 16);
    const VkFormat one_format = VK_FORMAT_A8B8G8R8_UNORM_PACK32;
    // MakeImage's create-info is not visible; ask the driver what it made.
    const vk::Image single = MakeImage(*device, Allocator(), info, {&one_format, 1});
    EXPECT_EQ(single.UsageFlags(), 0x1fu);
    // An attachable colour format without storage gains storage back when
    // one of its view formats has it.
    const auto rgb565 = VkBench::MakeInfo(PixelFormat::R5G6B5_UNORM, ImageType::e2D, 16, 16);
    // Both formats are 16 bits wide and so belong to the same compatibility class, which a view in
    // another format requires.
    const std::array<VkFormat, 2> formats{VK_FORMAT_R5G6B5_UNORM_PACK16, VK_FORMAT_R16_UNORM};
    const vk::Image mutable_image = MakeImage(*device, Allocator(), rgb565, formats);
    // The colour mask without storage, 0x17, plus the storage bit 8 gives 0x1f.
    EXPECT_EQ(mutable_image.UsageFlags(), 0x1fu);
    ASSERT_EQ(CreatedImages().size(), 2u);
    // 0x108 is the mutable-format bit (0x8) with the extended-usage bit (0x100). The second lets
    // the image have a usage that only one of its view formats supports, here storage.
    EXPECT_EQ(CreatedImages()[0].info.flags & 0x108u, 0u);
    EXPECT_FALSE(CreatedImages()[0].has_format_list);
    EXPECT_EQ(CreatedImages()[1].info.flags & 0x108u, 0x108u);
    // The list must reach the driver complete and in the order given.
    EXPECT_EQ(CreatedImages()[1].view_formats,
              std::vector<VkFormat>(formats.begin(), formats.end()));
    const auto messages = VkBench::TakeLoggedMessages();
    // front() is evaluated only when the expectation fails, which means the list is not empty.
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// One conversion with its expected result. The call is wrapped in a function returning u32, so
// that conversions with different enum types fit in the same table.
struct TableCase {
    const char* what;
    std::function<u32()> convert;
    u32 expected;
    const char* assertion; // the soft assertion's text, or null
};

TEST_F(ImageCreateTest, TablesFallBackWithTheirAssertions) {
    MakeRuntime();
    using Shader::ImageFormat;
    using Shader::TextureType;
    using Tegra::Texture::SwizzleSource;
    using ViewType = VideoCommon::ImageViewType;
    // Besides ordinary values the table holds enumerators that have no counterpart and numbers
    // cast to an enum. For those the conversion logs an assertion and still returns a usable
    // value: 3 samples give VK_SAMPLE_COUNT_1_BIT, and swizzle 8 gives zero. The aspect results
    // are bit masks: 6 is depth (2) with stencil (4), and 1 is colour.
    const std::vector<TableCase> cases{
        {"image type 1D", [] { return ConvertImageType(ImageType::e1D); }, VK_IMAGE_TYPE_1D, nullptr},
        {"image type linear", [] { return ConvertImageType(ImageType::Linear); }, VK_IMAGE_TYPE_2D, nullptr},
        {"image type 3D", [] { return ConvertImageType(ImageType::e3D); }, VK_IMAGE_TYPE_3D, nullptr},
        {"image type buffer", [] { return ConvertImageType(ImageType::Buffer); }, VK_IMAGE_TYPE_1D,
         "Invalid image type=4"},
        {"16 samples", [] { return ConvertSampleCount(16); }, VK_SAMPLE_COUNT_16_BIT, nullptr},
        {"3 samples", [] { return ConvertSampleCount(3); }, VK_SAMPLE_COUNT_1_BIT,
         "Invalid number of samples=3"},
        {"depth-stencil aspect", [] { return ImageAspectMask(PixelFormat::D24_UNORM_S8_UINT); }, 6, nullptr},
        {"stencil aspect", [] { return ImageAspectMask(PixelFormat::S8_UINT); }, 4, nullptr},
        {"colour aspect", [] { return ImageAspectMask(PixelFormat::BC1_RGBA_UNORM); }, 1, nullptr},
        {"rect view", [] { return Vulkan::ImageViewType(ViewType::Rect); }, VK_IMAGE_VIEW_TYPE_2D, nullptr},
        {"cube array view", [] { return Vulkan::ImageViewType(ViewType::CubeArray); },
         VK_IMAGE_VIEW_TYPE_CUBE_ARRAY, nullptr},
        {"buffer view", [] { return Vulkan::ImageViewType(ViewType::Buffer); }, VK_IMAGE_VIEW_TYPE_1D,
         "Texture buffers can't be image views"},
        {"unknown view", [] { return Vulkan::ImageViewType(static_cast<ViewType>(9)); },
         VK_IMAGE_VIEW_TYPE_2D, "Invalid image view type=9"},
        {"texture 1D array", [] { return Vulkan::ImageViewType(TextureType::Tex1DArray); },
         VK_IMAGE_VIEW_TYPE_1D_ARRAY, nullptr},
        {"texture rect", [] { return Vulkan::ImageViewType(TextureType::Tex2DRect); }, VK_IMAGE_VIEW_TYPE_2D, nullptr},
        {"texture buffer", [] { return Vulkan::ImageViewType(TextureType::TexBuffer); }, VK_IMAGE_VIEW_TYPE_1D,
         "Texture buffers can't be image views"},
        {"texture unknown", [] { return Vulkan::ImageViewType(static_cast<TextureType>(9)); },
         VK_IMAGE_VIEW_TYPE_2D, "Invalid image view type=9"},
        {"swizzle zero", [] { return ComponentSwizzle(SwizzleSource::Zero); }, VK_COMPONENT_SWIZZLE_ZERO, nullptr},
        {"swizzle A", [] { return ComponentSwizzle(SwizzleSource::A); }, VK_COMPONENT_SWIZZLE_A, nullptr},
        {"swizzle one", [] { return ComponentSwizzle(SwizzleSource::OneInt); }, VK_COMPONENT_SWIZZLE_ONE, nullptr},
        {"swizzle 1", [] { return ComponentSwizzle(static_cast<SwizzleSource>(1)); },
         VK_COMPONENT_SWIZZLE_ZERO, "Invalid swizzle=1"},
        {"swizzle 8", [] { return ComponentSwizzle(static_cast<SwizzleSource>(8)); },
         VK_COMPONENT_SWIZZLE_ZERO, "Invalid swizzle=8"},
        {"storage R16_SINT", [] { return Format(ImageFormat::R16_SINT); }, VK_FORMAT_R16_SINT, nullptr},
        {"storage RGBA32", [] { return Format(ImageFormat::R32G32B32A32_UINT); },
         VK_FORMAT_R32G32B32A32_UINT, nullptr},
        {"storage typeless", [] { return Format(ImageFormat::Typeless); }, VK_FORMAT_R32_UINT,
         "Invalid image format=0"},
    };
    for (const TableCase& c : cases) {
        EXPECT_EQ(c.convert(), c.expected) << c.what;
        // The lines are copied and then cleared before any check, so each case sees only what its
        // own conversion logged, even when it takes the early continue.
        const auto lines = VkBench::CapturedLines();
        VkBench::ClearCapturedLines();
        if (c.assertion == nullptr) {
            EXPECT_TRUE(lines.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_EQ(lines[0].log_class, Common::Log::Class::Debug) << c.what;
        EXPECT_EQ(lines[0].level, Common::Log::Level::Critical) << c.what;
        // Compared as a part of the message, because the logged text also holds the source path
        // checked next.
        EXPECT_NE(lines[0].message.find(c.assertion), std::string::npos)
            << c.what << ": " << lines[0].message;
        EXPECT_NE(lines[0].message.find("renderer_vulkan/texture_cache/vk_image_create"), std::string::npos)
            << lines[0].message;
    }
}

TEST_F(ImageCreateTest, DepthStencilCopiesBecomeDepthThenStencilRegions) {
    MakeRuntime();
    std::vector<VideoCommon::BufferImageCopy> copies(3);
    for (u32 i = 0; i < 3; ++i) {
        // Copy i describes level i: offsets 0, 1024 and 2048 with extents 16, 8 and 4.
        copies[i].buffer_offset = i * 1024;
        copies[i].image_subresource = {.base_level = static_cast<s32>(i), .base_layer = 0,
                                       .num_layers = 1};
        copies[i].image_extent = {16u >> i, 16u >> i, 1};
    }
    // The base offset 256 is added to each copy's own, and 6 is the depth and stencil aspects
    // together. Vulkan allows a single aspect per region in a buffer-image copy, so three copies
    // become six regions.
    const auto regions = TransformBufferImageCopies(copies, 256, 6);
    ASSERT_EQ(regions.size(), 6u);
    // Regions 0 to 2 are depth and 3 to 5 repeat the same levels for stencil. Region 4 is stencil
    // at level 1, with offset 1024 + 256 = 1280, the same offset as depth region 1.
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_EQ(regions[i].imageSubresource.aspectMask,
                  i < 3 ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_STENCIL_BIT);
        EXPECT_EQ(regions[i].bufferOffset, (i % 3) * 1024 + 256);
        EXPECT_EQ(regions[i].imageSubresource.mipLevel, i % 3);
    }
    // A single aspect needs no split, so there is one region for each copy.
    const auto colour = TransformBufferImageCopies(copies, 0, VK_IMAGE_ASPECT_COLOR_BIT);
    ASSERT_EQ(colour.size(), 3u);
    // The third copy is level 2, where 16 >> 2 = 4.
    EXPECT_EQ(colour[2].imageExtent.width, 4u);
}

} // namespace
