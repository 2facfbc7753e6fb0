// The image cache on lavapipe with the validation layers, one child process
// per switch (the switches and the core are read once per process): the
// format table, sharing and remaking, resolution scaling, eviction, the
// D24S8 fallback, the device's limits, and views. Entries of the layer
// device's dispatch table stand in for the bench's interposer, which
// cannot sit under the layer's own loader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../bench.h"
#include "../gpu.h"
#include "nvn/objects/image_download.h"
#include "nvn/objects/images.h"

namespace {

using namespace rt::nvn;
using nvn_test::InChild;
using nvn_test::Recording;
using nvn_test::Texture;

// Guest address of the first texture in each test; the others sit at offsets from it. Where the
// storage of two images overlaps, the newer one evicts the older, so these offsets are part of
// what a test checks.
constexpr uint64_t kA = 0x10000000;

// Needs no child and no device, since VulkanFormat is a plain lookup. The fallback for D24S8 is
// applied later, when an image is made, so the table still gives D24S8 for 53.
TEST(ImageFormats, OneTableOverEveryNumber) {
    // Formats of consecutive NVN numbers, the first of them being `first`.
    struct Run {
        uint32_t first;
        std::vector<VkFormat> formats;
    };
    // Numbers without a Vulkan format are listed too, as VK_FORMAT_UNDEFINED, so that a number
    // gaining a format by accident also fails. The run at 25, for example, holds twelve of them
    // and covers 25 to 36.
    const Run runs[] = {
        {0, {VK_FORMAT_UNDEFINED}},
        {1, {VK_FORMAT_R8_UNORM, VK_FORMAT_R8_SNORM, VK_FORMAT_R8_UINT, VK_FORMAT_R8_SINT}},
        {5, {VK_FORMAT_R16_SFLOAT, VK_FORMAT_R16_UNORM, VK_FORMAT_R16_SNORM, VK_FORMAT_R16_UINT, VK_FORMAT_R16_SINT}},
        {10, {VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32_UINT, VK_FORMAT_R32_SINT}},
        {13, {VK_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8_SNORM, VK_FORMAT_R8G8_UINT, VK_FORMAT_R8G8_SINT}},
        {17, {VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R16G16_UNORM, VK_FORMAT_R16G16_SNORM, VK_FORMAT_R16G16_UINT,
              VK_FORMAT_R16G16_SINT}},
        {22, {VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32_UINT, VK_FORMAT_R32G32_SINT}},
        {25, std::vector<VkFormat>(12, VK_FORMAT_UNDEFINED)},
        {37, {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_SNORM, VK_FORMAT_R8G8B8A8_UINT, VK_FORMAT_R8G8B8A8_SINT}},
        {41, {VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_UNORM, VK_FORMAT_R16G16B16A16_SNORM,
              VK_FORMAT_R16G16B16A16_UINT, VK_FORMAT_R16G16B16A16_SINT}},
        {46, {VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32B32A32_UINT, VK_FORMAT_R32G32B32A32_SINT}},
        {49, {VK_FORMAT_S8_UINT, VK_FORMAT_D16_UNORM, VK_FORMAT_UNDEFINED, VK_FORMAT_D32_SFLOAT,
              VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT}},
        {55, {VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_R8G8B8A8_SRGB}},
        {57, std::vector<VkFormat>(4, VK_FORMAT_UNDEFINED)},
        {61, {VK_FORMAT_A2B10G10R10_UNORM_PACK32, VK_FORMAT_A2B10G10R10_UINT_PACK32,
              VK_FORMAT_B10G11R11_UFLOAT_PACK32, VK_FORMAT_E5B9G9R9_UFLOAT_PACK32}},
        {65, {VK_FORMAT_BC1_RGB_UNORM_BLOCK, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_BC2_UNORM_BLOCK,
              VK_FORMAT_BC3_UNORM_BLOCK}},
        {69, {VK_FORMAT_BC1_RGB_SRGB_BLOCK, VK_FORMAT_BC1_RGBA_SRGB_BLOCK, VK_FORMAT_BC2_SRGB_BLOCK,
              VK_FORMAT_BC3_SRGB_BLOCK}},
        {73, {VK_FORMAT_BC4_UNORM_BLOCK, VK_FORMAT_BC4_SNORM_BLOCK, VK_FORMAT_BC5_UNORM_BLOCK,
              VK_FORMAT_BC5_SNORM_BLOCK}},
        {77, {VK_FORMAT_BC7_UNORM_BLOCK, VK_FORMAT_BC7_SRGB_BLOCK, VK_FORMAT_BC6H_SFLOAT_BLOCK,
              VK_FORMAT_BC6H_UFLOAT_BLOCK}},
        {81, std::vector<VkFormat>(40, VK_FORMAT_UNDEFINED)},
        {121, {VK_FORMAT_ASTC_4x4_UNORM_BLOCK, VK_FORMAT_ASTC_5x4_UNORM_BLOCK, VK_FORMAT_ASTC_5x5_UNORM_BLOCK,
               VK_FORMAT_ASTC_6x5_UNORM_BLOCK, VK_FORMAT_ASTC_6x6_UNORM_BLOCK, VK_FORMAT_ASTC_8x5_UNORM_BLOCK,
               VK_FORMAT_ASTC_8x6_UNORM_BLOCK, VK_FORMAT_ASTC_8x8_UNORM_BLOCK, VK_FORMAT_ASTC_10x5_UNORM_BLOCK,
               VK_FORMAT_ASTC_10x6_UNORM_BLOCK, VK_FORMAT_ASTC_10x8_UNORM_BLOCK,
               VK_FORMAT_ASTC_10x10_UNORM_BLOCK, VK_FORMAT_ASTC_12x10_UNORM_BLOCK,
               VK_FORMAT_ASTC_12x12_UNORM_BLOCK}},
        {135, {VK_FORMAT_ASTC_4x4_SRGB_BLOCK, VK_FORMAT_ASTC_5x4_SRGB_BLOCK, VK_FORMAT_ASTC_5x5_SRGB_BLOCK,
               VK_FORMAT_ASTC_6x5_SRGB_BLOCK, VK_FORMAT_ASTC_6x6_SRGB_BLOCK, VK_FORMAT_ASTC_8x5_SRGB_BLOCK,
               VK_FORMAT_ASTC_8x6_SRGB_BLOCK, VK_FORMAT_ASTC_8x8_SRGB_BLOCK, VK_FORMAT_ASTC_10x5_SRGB_BLOCK,
               VK_FORMAT_ASTC_10x6_SRGB_BLOCK, VK_FORMAT_ASTC_10x8_SRGB_BLOCK, VK_FORMAT_ASTC_10x10_SRGB_BLOCK,
               VK_FORMAT_ASTC_12x10_SRGB_BLOCK, VK_FORMAT_ASTC_12x12_SRGB_BLOCK}},
        {149, std::vector<VkFormat>(4, VK_FORMAT_UNDEFINED)},
        {153, {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_B8G8R8A8_SRGB}},
        {157, {VK_FORMAT_UNDEFINED}},
    };
    uint32_t next = 0;
    for (const Run& run : runs) {
        // A run must start where the previous one ended: the one at 5 holds five formats, so the
        // next has to start at 10. A slip in the list would shift every later comparison, so the
        // test stops here.
        ASSERT_EQ(run.first, next) << "the runs cover every number once";
        for (const VkFormat expected : run.formats) {
            EXPECT_EQ(VulkanFormat(next), expected) << "NVN format " << next;
            ++next;
        }
    }
    EXPECT_EQ(next, 158u);
    // A second check of the ASTC runs by arithmetic. Vulkan alternates UNORM and SRGB for each
    // block size, so its values rise by two: 121 gives 157 and 134 gives 183, while the SRGB run
    // goes from 158 for 135 to 184 for 148.
    for (uint32_t nvn = 121; nvn <= 134; ++nvn) EXPECT_EQ(VulkanFormat(nvn), static_cast<VkFormat>(2 * nvn - 85));
    for (uint32_t nvn = 135; nvn <= 148; ++nvn) EXPECT_EQ(VulkanFormat(nvn), static_cast<VkFormat>(2 * nvn - 112));
    // A number far past the table must give no format and not an entry from outside it.
    EXPECT_EQ(VulkanFormat(0xffffffffu), VK_FORMAT_UNDEFINED);
}

class ImageCache : public nvn_test::LayerOnLavapipe {};

// An image is shared by textures at one address that differ only in swizzle or storage size,
// because swizzle belongs to the view. Another format at the same address needs another image and
// pushes the old one out.
TEST_F(ImageCache, SwizzleSharesAndFormatReplaces) {
    const auto run = InChild([] {
        nvn_test::ValidatedCore();
        Recording r;
        const TextureState texture = Texture(kA, kTarget2D, 37, 64, 64);
        const auto first = ImageFor(texture, r.translator.cmd);
        // Read after the first image is made, so the difference printed below counts only what
        // follows: nothing for the shared image and one for the replacement.
        const uint64_t generation = ImageGeneration();
        TextureState swizzled = texture;
        swizzled.builder.swizzle[0] = 5;
        swizzled.size = 0x2000;
        const auto shared = ImageFor(swizzled, r.translator.cmd);
        TextureState other = texture;
        other.builder.format = 38;
        const auto replaced = ImageFor(other, r.translator.cmd);
        // The format printed is Vulkan's, which for NVN format 38 happens to be 38 as well.
        // "cached 1" needs both halves: the old description finds nothing any more, and the new
        // one finds the replacement.
        std::fprintf(stderr, "shared %d replaced %d generation +%llu format %d cached %d\n", first == shared,
                     first != replaced, static_cast<unsigned long long>(ImageGeneration() - generation),
                     replaced->format, CachedImage(texture) == nullptr && CachedImage(other) == replaced);
        // The first image has left the cache, but the recorded commands still refer to it. Holding
        // both here keeps them alive for the submission.
        r.keep_alive = {first, replaced};
        r.Submit();
        nvn_test::ReportValidation();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("shared 1 replaced 1 generation +1 format 38 cached 1")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

// The scale of each image, and the size of the first one's level 0 as a
// download sees it.
void ScaleSome() {
    nvn_test::ValidatedCore();
    Recording r;
    const TextureState big = Texture(kA, kTarget2D, 37, 1920, 1080);
    TextureState linear = Texture(kA + 0x3000000, kTarget2D, 37, 1920, 1080);
    linear.builder.flags = kTextureFlagLinear;
    // In order: two plain 1080p images, a small one, one with two levels, and a linear one. Their
    // addresses are at least 0x1000000 apart, more than the 0x7e9000 bytes of 1920x1080 at four
    // bytes a pixel, so none evicts another.
    const std::shared_ptr<TextureImage> images[] = {
        ImageFor(big, r.translator.cmd),
        ImageFor(Texture(kA + 0x1000000, kTarget2D, 37, 1920, 1080), r.translator.cmd),
        ImageFor(Texture(kA + 0x2000000, kTarget2D, 37, 256, 256), r.translator.cmd),
        ImageFor(Texture(kA + 0x4000000, kTarget2D, 37, 1920, 1080, 1, 2), r.translator.cmd),
        ImageFor(linear, r.translator.cmd),
    };
    // The commands recorded by ImageFor are submitted before the download reads the first image.
    r.Submit();
    const auto download = StartDownload(big, 0);
    download->Take();
    // Scales count in quarters: 4 is the original size and 8 is double, so 1920x1080 at 8 becomes
    // 3840x2160.
    std::fprintf(stderr, "N %u scales %u %u %u %u %u big %ux%u\n", ScaleN(), images[0]->scale, images[1]->scale,
                 images[2]->scale, images[3]->scale, images[4]->scale, download->width, download->height);
    nvn_test::ReportValidation();
}

TEST_F(ImageCache, TwoDimensionalTargetsAreDrawnAtTheInternalResolution) {
    const auto run = InChild([] {
        nvn_test::At1440p();
        ScaleSome();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    // Only the two plain 1080p images are scaled. The 256x256 one, the one with two levels and the
    // linear one stay at 4.
    EXPECT_TRUE(run.Has("N 8 scales 8 8 4 4 4 big 3840x2160")) << run.Text();
    // Two images of this size and format are scaled, but the line is logged once for them. The
    // format in it is in hexadecimal: 0x25 is 37.
    EXPECT_EQ(run.CountStartingWith("[rt] resolution: 1920x1080 images"), 1u) << run.Text();
    EXPECT_TRUE(run.Has("[rt] resolution: 1920x1080 images of format 0x25 are drawn at 3840x2160")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();

    const auto lower = InChild([] {
        nvn_test::At1440p();
        // With the minimum height lowered to 100 the 256x256 image is scaled too. The images with
        // two levels and with linear storage are still left out, so height is not what excludes
        // them.
        setenv("RT_RES_MIN_HEIGHT", "100", 1);
        ScaleSome();
    });
    EXPECT_TRUE(lower.Has("N 8 scales 8 8 8 4 4 big 3840x2160")) << lower.Text();
    EXPECT_EQ(lower.CountStartingWith("reported: "), 0u) << lower.Text();

    // Without At1440p the factor stays at 4, nothing is scaled and no resolution line appears.
    const auto unscaled = InChild([] { ScaleSome(); });
    EXPECT_TRUE(unscaled.Has("N 4 scales 4 4 4 4 4 big 1920x1080")) << unscaled.Text();
    EXPECT_EQ(unscaled.CountStartingWith("[rt] resolution: 1920x1080 images"), 0u);
}

// Images at A - 0x800 and A + 0x1000, then a new one at A (each 0x1000
// bytes of storage); then the second's pool is finalised.
void OverlapAndDrop() {
    nvn_test::ValidatedCore();
    Recording r;
    // This image covers A - 0x800 to A + 0x800 and so overlaps the new one at A by half. The next
    // starts at A + 0x1000, exactly where the new one ends, and touching does not count as
    // overlap.
    const TextureState before = Texture(kA - 0x800, kTarget2D, 37, 64, 64);
    const TextureState after = Texture(kA + 0x1000, kTarget2D, 37, 64, 64);
    // Commands for these images are already recorded, so the recording holds them even after the
    // cache lets go of them.
    r.keep_alive.push_back(ImageFor(before, r.translator.cmd));
    r.keep_alive.push_back(ImageFor(after, r.translator.cmd));
    // Taken once the first two images exist. The new image adds one to the generation and the
    // eviction of the overlapped image adds another, which makes +2.
    const uint64_t generation = ImageGeneration();
    r.keep_alive.push_back(ImageFor(Texture(kA, kTarget2D, 37, 64, 64), r.translator.cmd));
    std::fprintf(stderr, "before %d after %d generation +%llu\n", CachedImage(before) != nullptr,
                 CachedImage(after) != nullptr, static_cast<unsigned long long>(ImageGeneration() - generation));
    // The range covers just the storage of `after`. The image at A ends where the range begins and
    // has to survive, which is the "1 held" in the log line.
    DropImagesIn(kA + 0x1000, kA + 0x2000);
    std::fprintf(stderr, "after the pool %d\n", CachedImage(after) != nullptr);
    LogImageCache();
    r.Submit();
    nvn_test::ReportValidation();
}

TEST_F(ImageCache, NewerImagesEvictOverlappedOnes) {
    const auto run = InChild([] { OverlapAndDrop(); });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("before 0 after 1 generation +2")) << run.Text();
    EXPECT_TRUE(run.Has("after the pool 0")) << run.Text();
    // The 64x64 images are far below a megabyte, so every size shows as 0 MB and only the counts
    // tell anything: one image left, one dropped by overlap and one with its pool. The textures
    // were built without a memory pool, so the remaining image counts as being in none.
    EXPECT_TRUE(run.Has("[rt] nvn images: 1 held, 0 MB (scaled 0, 0 MB); unused for 1 min 0, 0 MB, for 5 min 0, 0 "
                        "MB; in no memory pool 1, 0 MB; no live NVNtexture at their address 1, 0 MB (0 textures); "
                        "dropped so far: overlapped by a newer image 1, 0 MB, in finalised pools 1, 0 MB"))
        << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();

    const auto kept = InChild([] {
        // The switch turns off both ways of dropping: the overlapped image and the one in the
        // finalised range stay, three are held and both drop counts are zero. The generation rises
        // by one, for the new image alone.
        setenv("RT_NVN_KEEP_IMAGES", "1", 1);
        OverlapAndDrop();
    });
    EXPECT_EQ(kept.code, 0) << kept.Text();
    EXPECT_TRUE(kept.Has("before 1 after 1 generation +1")) << kept.Text();
    EXPECT_TRUE(kept.Has("after the pool 1")) << kept.Text();
    EXPECT_TRUE(kept.Has("[rt] nvn images: 3 held, 0 MB (scaled 0, 0 MB); unused for 1 min 0, 0 MB, for 5 min 0, 0 "
                         "MB; in no memory pool 3, 0 MB; no live NVNtexture at their address 3, 0 MB (0 textures); "
                         "dropped so far: overlapped by a newer image 0, 0 MB, in finalised pools 0, 0 MB "
                         "(RT_NVN_KEEP_IMAGES=1)"))
        << kept.Text();
}

// Set by TwoD24S8Images before it installs WithoutD24S8, which calls through it.
PFN_vkGetPhysicalDeviceFormatProperties g_real_format_properties = nullptr;

VKAPI_ATTR void VKAPI_CALL WithoutD24S8(VkPhysicalDevice physical, VkFormat format, VkFormatProperties* properties) {
    g_real_format_properties(physical, format, properties);
    // Zeroed properties carry no feature flags, which is how Vulkan reports an unsupported format.
    // Other formats keep the driver's answer.
    if (format == VK_FORMAT_D24_UNORM_S8_UINT) *properties = {};
}

// Two depth-and-stencil images; their Vulkan format.
void TwoD24S8Images(bool hide) {
    nvn_test::ValidatedCore();
    // The order matters: the dispatch table is filled once the core exists, the real entry must be
    // saved before it is overwritten, and the replacement must be there before the first image
    // asks about the format.
    if (hide) {
        g_real_format_properties = rt::nvn::Vk().dld.vkGetPhysicalDeviceFormatProperties;
        rt::nvn::Vk().dld.vkGetPhysicalDeviceFormatProperties = &WithoutD24S8;
    }
    Recording r;
    // NVN format 53 is depth 24 with stencil 8. Two images are made so that the test can tell a
    // message logged once from one logged per image.
    const auto a = ImageFor(Texture(kA, kTarget2D, 53, 64, 64), r.translator.cmd);
    const auto b = ImageFor(Texture(kA + 0x10000, kTarget2D, 53, 32, 32), r.translator.cmd);
    // 130 is VK_FORMAT_D32_SFLOAT_S8_UINT. Aspect 6 is depth (2) plus stencil (4), so the fallback
    // keeps both parts.
    std::fprintf(stderr, "formats %d %d aspect %u\n", a->format, b->format, a->aspect);
    r.Submit();
    nvn_test::ReportValidation();
}

// The fallback is reached in two ways, by the RT_NVN_D32S8 switch and by a device that does not
// report the format. Both must lead to the same images and to a single log line.
TEST_F(ImageCache, DepthStencilFallsBackToD32FS8) {
    const char kLine[] = "[rt] nvn: depth 24 + stencil 8 images are made as D32F + S8 (the device has no D24S8)";
    const auto forced = InChild([] {
        setenv("RT_NVN_D32S8", "1", 1);
        TwoD24S8Images(false);
    });
    EXPECT_TRUE(forced.Has("formats 130 130 aspect 6")) << forced.Text();
    EXPECT_EQ(forced.CountStartingWith(kLine), 1u) << forced.Text();
    EXPECT_EQ(forced.CountStartingWith("reported: "), 0u) << forced.Text();

    const auto hidden = InChild([] { TwoD24S8Images(true); });
    EXPECT_TRUE(hidden.Has("formats 130 130 aspect 6")) << hidden.Text();
    EXPECT_EQ(hidden.CountStartingWith(kLine), 1u) << hidden.Text();
    EXPECT_EQ(hidden.CountStartingWith("reported: "), 0u) << hidden.Text();
}

TEST_F(ImageCache, UnsupportedAndOutOfLimitTexturesStopWithTheirValues) {
    struct Case {
        const char* what;
        TextureState texture;
        const char* fatal; // null: made
    };
    // Limits are inclusive and tested on both sides: width 16384 is made and 16385 stops, as do
    // 2048 and 2049 layers. A 64x64 image has 7 levels (64, 32, 16, 8, 4, 2, 1), so an eighth is
    // refused. The format 157 in the ASTC message is Vulkan's number for NVN 121, or 0x79.
    const Case cases[] = {
        {"ASTC on lavapipe", Texture(kA, kTarget2D, 121, 64, 64),
         "[rt] FATAL: nvn: the Vulkan device cannot sample or copy format 157 (NVN 0x79)"},
        {"no Vulkan format", Texture(kA, kTarget2D, 25, 64, 64), "[rt] FATAL: nvn: no Vulkan format for NVN format 0x19 yet"},
        {"multisample", [] {
             // Four samples on an ordinary 2D target are refused by the sample count. The next
             // case reaches a different message through the multisample target itself.
             TextureState t = Texture(kA, kTarget2D, 37, 64, 64);
             t.builder.samples = 4;
             return t;
         }(),
         "[rt] FATAL: nvn: multisample texture images are not implemented yet"},
        {"target 5", Texture(kA, kTarget2DMultisample, 37, 64, 64),
         "[rt] FATAL: nvn: images of texture target 5 are not implemented yet"},
        {"width 0", Texture(kA, kTarget2D, 37, 0, 64),
         "[rt] FATAL: nvn: image width 0 outside 1 to 16384 (the device's limit; texture target 1)"},
        {"width at the limit", Texture(kA, kTarget2D, 37, 16384, 1), nullptr},
        {"width above it", Texture(kA, kTarget2D, 37, 16385, 1),
         "[rt] FATAL: nvn: image width 16385 outside 1 to 16384 (the device's limit; texture target 1)"},
        {"3D depth 0", Texture(kA, kTarget3D, 37, 4, 4, 0),
         "[rt] FATAL: nvn: image depth 0 outside 1 to 4096 (the device's limit; texture target 2)"},
        {"2D array of 2048 layers", Texture(kA, kTarget2DArray, 37, 1, 1, 2048), nullptr},
        {"2D array of 2049 layers", Texture(kA, kTarget2DArray, 37, 1, 1, 2049),
         "[rt] FATAL: nvn: image layers 2049 outside 1 to 2048 (the device's limit; texture target 4)"},
        {"7 levels of 64x64", Texture(kA, kTarget2D, 37, 64, 64, 1, 7), nullptr},
        {"8 levels of 64x64", Texture(kA, kTarget2D, 37, 64, 64, 1, 8),
         "[rt] FATAL: nvn: image levels 8 above the 7 of a 64x64x1 mip chain"},
        {"cube of 64x32", Texture(kA, kTargetCubeMap, 37, 64, 32),
         "[rt] FATAL: nvn: cube-map image of 64x32 (cube faces are square)"},
        {"cube array of 5 layers", Texture(kA, kTargetCubeMapArray, 37, 64, 64, 5),
         "[rt] FATAL: nvn: cube-map array image of 5 layers (at least 6)"},
    };
    for (const Case& c : cases) {
        // A fatal stop ends the process, so each case needs its own child. When it happens inside
        // ImageFor, Submit and ReportValidation are not reached; they run for the cases that are
        // made.
        const auto run = InChild([&] {
            nvn_test::ValidatedCore();
            Recording r;
            r.keep_alive.push_back(ImageFor(c.texture, r.translator.cmd));
            r.Submit();
            nvn_test::ReportValidation();
        });
        EXPECT_EQ(run.code, c.fatal != nullptr ? 70 : 0) << c.what << "\n" << run.Text();
        if (c.fatal != nullptr) {
            EXPECT_TRUE(run.Has(c.fatal)) << c.what << "\n" << run.Text();
        }
        EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << c.what << "\n" << run.Text();
    }
}

// Every view the layer creates, with its create info; "view" on standard
// error as it is made.
std::vector<VkImageViewCreateInfo> g_views;
PFN_vkCreateImageView g_real_create_view = nullptr;

VKAPI_ATTR VkResult VKAPI_CALL CapturedCreateView(VkDevice device, const VkImageViewCreateInfo* info,
                                                  const VkAllocationCallbacks* allocator, VkImageView* view) {
    // The copy is shallow, and pointers in it such as pNext may be invalid once the call returns.
    // Later code reads only the swizzle and the subresource range.
    g_views.push_back(*info);
    // Printed at once and not at the end, so that it is on record even if the child stops right
    // afterwards.
    std::fprintf(stderr, "view\n");
    return g_real_create_view(device, info, allocator, view);
}

// Makes the core, then puts CapturedCreateView in its dispatch table. Call it before any view is
// asked for, since earlier ones are not recorded.
void CaptureViews() {
    nvn_test::ValidatedCore();
    // The device hands out its table as const. The cast lets the test replace a single entry in
    // the table that the layer itself calls through.
    auto& dispatch = const_cast<Vulkan::vk::DeviceDispatch&>(Vk().device->GetDispatchLoader());
    g_real_create_view = dispatch.vkCreateImageView;
    dispatch.vkCreateImageView = &CapturedCreateView;
}

// The mask says which fields of the view apply. View(0) is thus a view that overrides nothing,
// while ViewArg{} has `present` at 0 and stands for no view at all.
ViewArg View(uint8_t mask) {
    ViewArg view{};
    view.present = 1;
    view.view.mask = mask;
    return view;
}

TEST_F(ImageCache, ViewsAspectsAndSwizzles) {
    const auto run = InChild([] {
        CaptureViews();
        Recording r;
        const TextureState depth_stencil = Texture(kA, kTarget2D, 54, 64, 64);
        const auto ds = ImageFor(depth_stencil, r.translator.cmd);
        // The shift binds tighter than the or: the mask bit says that a depth-stencil mode is
        // given, and the mode itself, 1 for stencil, sits from bit 6 up.
        ViewArg stencil = View(kViewDepthStencilMode | 1 << 6);
        SampledView(*ds, depth_stencil, stencil, VK_IMAGE_VIEW_TYPE_2D);
        // With no mode given the view falls back to depth. A sampled view may name only one of the
        // two aspects, so one has to be chosen.
        SampledView(*ds, depth_stencil, View(0), VK_IMAGE_VIEW_TYPE_2D);
        SampledView(*ds, depth_stencil, stencil, VK_IMAGE_VIEW_TYPE_2D); // the same key: no new view

        TextureState depth = Texture(kA + 0x10000, kTarget2D, 52, 64, 64);
        // These are NVN's swizzle numbers, while the lines printed below show Vulkan's: 0
        // identity, 1 zero, 2 one, 3 red, 4 green, 5 blue. NVN 3 turns into green for the colour
        // image further down but into red here, as a depth view has a single channel.
        depth.builder.swizzle[0] = depth.builder.swizzle[1] = depth.builder.swizzle[2] = 3;
        depth.builder.swizzle[3] = 1;
        const auto d = ImageFor(depth, r.translator.cmd);
        SampledView(*d, depth, ViewArg{}, VK_IMAGE_VIEW_TYPE_2D);

        // NVN format 153 maps to a BGRA format but has no alpha of its own. Swizzle 2 3 4 5
        // therefore becomes 3 4 5 2 in Vulkan's numbers, with the last channel fixed at one.
        TextureState bgrx = Texture(kA + 0x20000, kTarget2DArray, 153, 16, 16, 4);
        bgrx.builder.swizzle[0] = 2;
        bgrx.builder.swizzle[1] = 3;
        bgrx.builder.swizzle[2] = 4;
        bgrx.builder.swizzle[3] = 5;
        const auto colour = ImageFor(bgrx, r.translator.cmd);
        ViewArg layers = View(kViewLayers);
        // The layer count stays 0, which means all the remaining ones: from layer 1 of 4 that is
        // three, printed as "1+3".
        layers.view.first_layer = 1;
        SampledView(*colour, bgrx, layers, VK_IMAGE_VIEW_TYPE_2D_ARRAY);
        // Same texture and same view, but Vulkan requires the identity swizzle for storage images,
        // so the texture's swizzle is dropped here.
        StorageView(*colour, bgrx, layers, VK_IMAGE_VIEW_TYPE_2D_ARRAY);
        for (const VkImageViewCreateInfo& v : g_views) {
            std::fprintf(stderr, "aspect %u swizzle %d %d %d %d layers %u+%u levels %u+%u\n",
                         v.subresourceRange.aspectMask, v.components.r, v.components.g, v.components.b,
                         v.components.a, v.subresourceRange.baseArrayLayer, v.subresourceRange.layerCount,
                         v.subresourceRange.baseMipLevel, v.subresourceRange.levelCount);
        }
        r.keep_alive = {ds, d, colour};
        r.Submit();
        nvn_test::ReportValidation();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    // Six requests lead to five views, because the repeated stencil request is answered from those
    // already made.
    EXPECT_EQ(run.CountStartingWith("view"), 5u) << run.Text();
    EXPECT_TRUE(run.Has("aspect 4 swizzle 0 0 0 0 layers 0+1 levels 0+1")) << "mode 1: stencil\n" << run.Text();
    EXPECT_TRUE(run.Has("aspect 2 swizzle 0 0 0 0 layers 0+1 levels 0+1")) << "otherwise depth\n" << run.Text();
    EXPECT_TRUE(run.Has("aspect 2 swizzle 3 3 3 1 layers 0+1 levels 0+1"))
        << "(3, 3, 3, 1) without the swizzle-one support: R, R, R, ZERO\n" << run.Text();
    // The address is A + 0x10000, and 0x34 is NVN format 52, the D32F texture.
    EXPECT_TRUE(run.Has("[rt] nvn: a depth view of texture 0x10010000 (format 0x34) sampled through swizzle 3 3 3 1 "
                        "(NVN; RT_NVN_DS_SWIZZLE=0: ignored)"))
        << run.Text();
    EXPECT_TRUE(run.Has("aspect 1 swizzle 3 4 5 2 layers 1+3 levels 0+1")) << "alpha of BGRX reads one\n" << run.Text();
    EXPECT_TRUE(run.Has("aspect 1 swizzle 0 0 0 0 layers 1+3 levels 0+1")) << "storage\n" << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

TEST_F(ImageCache, DepthSwizzlesCanBeIgnored) {
    const auto run = InChild([] {
        // Switches are read once per process, so this is set before anything in the layer runs.
        setenv("RT_NVN_DS_SWIZZLE", "0", 1);
        CaptureViews();
        Recording r;
        TextureState depth = Texture(kA, kTarget2D, 52, 64, 64);
        depth.builder.swizzle[0] = depth.builder.swizzle[1] = depth.builder.swizzle[2] = 3;
        depth.builder.swizzle[3] = 1;
        const auto image = ImageFor(depth, r.translator.cmd);
        SampledView(*image, depth, ViewArg{}, VK_IMAGE_VIEW_TYPE_2D);
        // at() throws if no view was captured, where plain indexing would read outside the vector.
        const VkComponentMapping& c = g_views.at(0).components;
        std::fprintf(stderr, "swizzle %d %d %d %d\n", c.r, c.g, c.b, c.a);
        r.keep_alive = {image};
        r.Submit();
        nvn_test::ReportValidation();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    // All four channels are the identity, although the texture asks for 3 3 3 1.
    EXPECT_TRUE(run.Has("swizzle 0 0 0 0")) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn: RT_NVN_DS_SWIZZLE=0: depth / stencil views ignore the game's swizzle")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: a depth view"), 0u) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

TEST_F(ImageCache, ViewRangesOutsideTheTextureStopBeforeVulkanSeesThem) {
    struct Case {
        const char* what;
        // Chooses StorageView over SampledView, since ranges have to be checked on both paths.
        bool storage;
        // Tells which of the three fields below count; the others are left at 0.
        uint8_t mask;
        int16_t first_layer;
        int16_t layer_count;
        uint8_t base_level;
        const char* fatal; // null: made
    };
    // The texture has 4 layers and 2 levels. The first layer must lie in 0 to 3 even when the
    // count is 0, so 4+0 stops. A given count must fit: 3+1 ends at 4 and is made, 3+2 ends at 5
    // and stops. The messages show one level where the view gives no level count, hence "2+1 of
    // 2".
    const Case cases[] = {
        {"levels 2+0 of 2", false, kViewLevels, 0, 0, 2, "[rt] FATAL: nvn: view levels 2+1 of 2"},
        {"level 1 of 2", false, kViewLevels, 0, 0, 1, nullptr},
        {"negative first layer", false, kViewLayers, -1, 0, 0, "[rt] FATAL: nvn: view layers -1+0 of 4"},
        {"negative first layer, storage", true, kViewLayers, -1, 2, 0, "[rt] FATAL: nvn: view layers -1+2 of 4"},
        {"layers 3+1 of 4, storage", true, kViewLayers, 3, 1, 0, nullptr},
        {"layers 3+2 of 4, storage", true, kViewLayers, 3, 2, 0, "[rt] FATAL: nvn: view layers 3+2 of 4"},
        {"layers 4+0 of 4", false, kViewLayers, 4, 0, 0, "[rt] FATAL: nvn: view layers 4+0 of 4"},
        {"storage level 2 of 2", true, kViewLevels, 0, 0, 2, "[rt] FATAL: nvn: view levels 2+1 of 2"},
    };
    for (const Case& c : cases) {
        const auto run = InChild([&] {
            CaptureViews();
            Recording r;
            const TextureState texture = Texture(kA, kTarget2DArray, 37, 16, 16, 4, 2);
            const auto image = ImageFor(texture, r.translator.cmd);
            ViewArg view = View(c.mask);
            view.view.first_layer = c.first_layer;
            view.view.layer_count = c.layer_count;
            view.view.base_level = c.base_level;
            // Marks in the child's text that the image was made, so a stop after this line comes
            // from the view.
            std::fprintf(stderr, "asking\n");
            if (c.storage) {
                StorageView(*image, texture, view, VK_IMAGE_VIEW_TYPE_2D_ARRAY);
            } else {
                SampledView(*image, texture, view, VK_IMAGE_VIEW_TYPE_2D_ARRAY);
            }
            r.keep_alive = {image};
            r.Submit();
            nvn_test::ReportValidation();
        });
        EXPECT_EQ(run.code, c.fatal != nullptr ? 70 : 0) << c.what << "\n" << run.Text();
        if (c.fatal != nullptr) {
            EXPECT_TRUE(run.Has(c.fatal)) << c.what << "\n" << run.Text();
            // CapturedCreateView prints "view" before it calls the driver, so a count of zero
            // shows that the range was refused earlier. The fatal lines mention views too, but
            // they start with "[rt]" and are not counted.
            EXPECT_EQ(run.CountStartingWith("view"), 0u) << "no view reached Vulkan: " << c.what << "\n" << run.Text();
        }
        EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << c.what << "\n" << run.Text();
    }
}

} // namespace
