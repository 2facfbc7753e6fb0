// The texture cache's image views on lavapipe with the validation layers:
// aspects and swizzles of depth-stencil and packed formats, the views made
// per view type, storage views, the texture-buffer placeholder and the
// null view.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "texture_cache_fixture.h"
#include "video_core/renderer_vulkan/texture_cache/vk_image_create.h"

namespace {

using namespace Vulkan;
using VkBench::SeenBarrier;
using VkBench::SeenImage;
using VkBench::SeenSampler;
using VkBench::SeenView;
using Shader::TextureType;
using Tegra::Texture::SwizzleSource;
using VideoCommon::ImageType;
using VideoCommon::ImageViewInfo;
using VideoCommon::ImageViewType;
using ZirerOvod::Surface::PixelFormat;

// Builds a view of level 0 starting at layer 0, one level deep and the given number of layers
// wide. The swizzle is written over what the constructor left, each source stored as its u8 value.
// Tests that need no particular swizzle call the constructor directly.
ImageViewInfo ViewInfo(ImageViewType type, PixelFormat format, s32 layers,
                       std::array<SwizzleSource, 4> swizzle) {
    ImageViewInfo info(type, format, {.base = {0, 0}, .extent = {1, layers}});
    info.x_source = static_cast<u8>(swizzle[0]);
    info.y_source = static_cast<u8>(swizzle[1]);
    info.z_source = static_cast<u8>(swizzle[2]);
    info.w_source = static_cast<u8>(swizzle[3]);
    return info;
}

constexpr std::array IDENTITY{SwizzleSource::R, SwizzleSource::G, SwizzleSource::B,
                              SwizzleSource::A};

// VkComponentMapping is a C struct without operator==, so its four fields are put in an array that
// EXPECT_EQ can compare and print.
std::array<VkComponentSwizzle, 4> Components(const SeenView& view) {
    const VkComponentMapping& c = view.info.components;
    return {c.r, c.g, c.b, c.a};
}

// Adds a lookup from a view handle to the creation record behind it, which is how the tests check
// the aspect, format and type of handles that ImageView returns.
class ImageViewTest : public VkBench::TextureCacheTest {
protected:
    const SeenView& Seen(VkImageView handle) {
        const SeenView* view = FindView(handle);
        EXPECT_NE(view, nullptr);
        return *view;
    }
};

// The swizzle is what the guest asks for; the aspect and components are what the Vulkan view must
// be created with.
struct SwizzleCase {
    const char* what;
    PixelFormat format;
    std::array<SwizzleSource, 4> swizzle;
    VkImageAspectFlags aspect;
    std::array<VkComponentSwizzle, 4> components;
};

TEST_F(ImageViewTest, AspectsAndSwizzlesFollowTheFormat) {
    MakeRuntime();
    // The D32_FLOAT case depends on this: without maintenance 5, a ONE swizzle on a depth or
    // stencil view gives undefined values in Vulkan, so ZERO is expected in its place.
    ASSERT_FALSE(device->Extensions().maintenance5) << "lavapipe gained maintenance 5";
    constexpr auto R = SwizzleSource::R;
    constexpr auto G = SwizzleSource::G;
    // For D24S8 the swizzle selects the aspect: R reads depth, G reads stencil. A view of one
    // aspect delivers its value in R, so both end up with R in every component. The packed colour
    // formats remap channels instead: with A5B5G5R1, a request for R becomes A and one for G
    // becomes B. In G4R4 the first two swap, while the constants pass through and ONE survives
    // because the format is colour.
    const std::vector<SwizzleCase> cases{
        {"D24S8 read as depth", PixelFormat::D24_UNORM_S8_UINT, {R, R, R, R},
         VK_IMAGE_ASPECT_DEPTH_BIT,
         {VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_R,
          VK_COMPONENT_SWIZZLE_R}},
        {"D24S8 read as stencil", PixelFormat::D24_UNORM_S8_UINT, {G, G, G, G},
         VK_IMAGE_ASPECT_STENCIL_BIT,
         {VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_R,
          VK_COMPONENT_SWIZZLE_R}},
        {"depth with ones", PixelFormat::D32_FLOAT,
         {R, SwizzleSource::OneFloat, SwizzleSource::Zero, SwizzleSource::OneInt},
         VK_IMAGE_ASPECT_DEPTH_BIT,
         {VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_ZERO,
          VK_COMPONENT_SWIZZLE_ZERO}},
        {"A1B5G5R5", PixelFormat::A1B5G5R5_UNORM, IDENTITY, VK_IMAGE_ASPECT_COLOR_BIT,
         {VK_COMPONENT_SWIZZLE_B, VK_COMPONENT_SWIZZLE_G, VK_COMPONENT_SWIZZLE_R,
          VK_COMPONENT_SWIZZLE_A}},
        {"A5B5G5R1", PixelFormat::A5B5G5R1_UNORM, IDENTITY, VK_IMAGE_ASPECT_COLOR_BIT,
         {VK_COMPONENT_SWIZZLE_A, VK_COMPONENT_SWIZZLE_B, VK_COMPONENT_SWIZZLE_G,
          VK_COMPONENT_SWIZZLE_R}},
        {"G4R4", PixelFormat::G4R4_UNORM, {R, G, SwizzleSource::Zero, SwizzleSource::OneFloat},
         VK_IMAGE_ASPECT_COLOR_BIT,
         {VK_COMPONENT_SWIZZLE_G, VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_ZERO,
          VK_COMPONENT_SWIZZLE_ONE}},
    };
    for (const SwizzleCase& c : cases) {
        Image image(*runtime, VkBench::MakeInfo(c.format, ImageType::e2D, 16, 16), 0, 0);
        ImageView view(*runtime, ViewInfo(ImageViewType::e2D, c.format, 1, c.swizzle),
                       ImageId{1}, image);
        // A 2D view is looked up by the texture type a shader would declare, and the record behind
        // the handle shows how it was created.
        const SeenView& seen = Seen(view.Handle(TextureType::Tex2D));
        EXPECT_EQ(seen.info.subresourceRange.aspectMask, c.aspect) << c.what;
        EXPECT_EQ(Components(seen), c.components) << c.what;
        // Usage: what the image has and the view format allows.
        EXPECT_EQ(seen.usage & ~image.UsageFlags(), 0u) << c.what;
    }
    // Formats lavapipe lacks are logged by the format query.
    VkBench::ClearCapturedLines();
}

TEST_F(ImageViewTest, RenderTargetViewsShowEveryAspect) {
    MakeRuntime();
    Image image(*runtime, VkBench::MakeInfo(PixelFormat::D24_UNORM_S8_UINT, ImageType::e2D, 16, 16),
                0, 0);
    const ImageViewInfo info(ImageViewType::e2D, PixelFormat::D24_UNORM_S8_UINT,
                             {.base = {0, 0}, .extent = {1, 1}});
    ImageView view(*runtime, info, ImageId{1}, image);
    const SeenView& seen = Seen(view.RenderTarget());
    // An attachment covers depth (2) and stencil (4) at once, whereas a view read by a shader has
    // to pick one of them.
    EXPECT_EQ(seen.info.subresourceRange.aspectMask, 6u);
    EXPECT_EQ(seen.info.viewType, VK_IMAGE_VIEW_TYPE_2D_ARRAY);
    // Vulkan requires attachments to have an identity swizzle. The view names the four channels
    // outright; the enum's separate IDENTITY value would not compare equal here.
    EXPECT_EQ(Components(seen), (std::array{VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_G,
                                            VK_COMPONENT_SWIZZLE_B, VK_COMPONENT_SWIZZLE_A}));
    // The depth and stencil views of the blits are made once.
    const VkImageView depth = view.DepthView();
    EXPECT_EQ(view.DepthView(), depth);
    // Each of these views carries a single aspect, 2 for depth and 4 for stencil, since a
    // descriptor may not show both.
    EXPECT_EQ(Seen(depth).info.subresourceRange.aspectMask, VkImageAspectFlags{2});
    EXPECT_EQ(Seen(view.StencilView()).info.subresourceRange.aspectMask, VkImageAspectFlags{4});
}

// The views list is complete as well as detailed: its length must equal the number of views
// construction makes. An empty render_target means RenderTarget() must return null.
struct TypeCase {
    const char* what;
    VideoCommon::ImageInfo image_info;
    ImageViewType view_type;
    s32 layers;
    std::vector<std::pair<TextureType, u32>> views; // texture type, layer count
    std::optional<TextureType> render_target;
};

TEST_F(ImageViewTest, ViewTypesMakeTheirViews) {
    MakeRuntime();
    // The same image can serve several texture types. A cube gives both cube types all six layers,
    // while the 2D view of a four-layer array shows one layer and the array view shows four. Cubes
    // are the one case with no render target.
    const std::vector<TypeCase> cases{
        {"cube", VkBench::MakeInfo(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, 32, 32, 1, 1, 6),
         ImageViewType::Cube, 6, {{TextureType::TexCube, 6}, {TextureType::TexCubeArray, 6}},
         std::nullopt},
        {"2D array", VkBench::MakeInfo(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, 32, 32, 1, 1, 4),
         ImageViewType::e2DArray, 4, {{TextureType::Tex2D, 1}, {TextureType::Tex2DArray, 4}},
         TextureType::Tex2DArray},
        {"1D", VkBench::MakeInfo(PixelFormat::A8B8G8R8_UNORM, ImageType::e1D, 32, 1),
         ImageViewType::e1D, 1, {{TextureType::Tex1D, 1}, {TextureType::Tex1DArray, 1}},
         TextureType::Tex1DArray},
        {"3D", VkBench::MakeInfo(PixelFormat::A8B8G8R8_UNORM, ImageType::e3D, 8, 8, 8),
         ImageViewType::e3D, 1, {{TextureType::Tex3D, 1}}, TextureType::Tex3D},
    };
    for (const TypeCase& c : cases) {
        Image image(*runtime, c.image_info, 0, 0);
        // Comes after the image and before the view, so that the count below covers only what the
        // ImageView constructor makes.
        ResetSpies();
        ImageView view(*runtime, ViewInfo(c.view_type, PixelFormat::A8B8G8R8_UNORM, c.layers, IDENTITY),
                       ImageId{1}, image);
        ASSERT_EQ(CreatedViews().size(), c.views.size()) << c.what;
        for (const auto& [texture_type, layers] : c.views) {
            const SeenView& seen = Seen(view.Handle(texture_type));
            // The qualifier is needed: in this file the bare name ImageViewType means the
            // VideoCommon enum, not the function that maps a texture type to a Vulkan view type.
            EXPECT_EQ(seen.info.viewType, Vulkan::ImageViewType(texture_type)) << c.what;
            EXPECT_EQ(seen.info.subresourceRange.layerCount, layers) << c.what;
        }
        if (c.render_target) {
            // The render target is one of the views counted above, the same handle and not a
            // further view.
            EXPECT_EQ(view.RenderTarget(), view.Handle(*c.render_target)) << c.what;
        } else {
            EXPECT_EQ(view.RenderTarget(), nullptr) << c.what;
        }
    }
}

TEST_F(ImageViewTest, StorageViewsAreMadeOncePerSignednessAndType) {
    MakeRuntime();
    // Six layers, so that the 2D requests below must narrow the range to one layer while the cube
    // request takes all six.
    Image image(*runtime, VkBench::MakeInfo(PixelFormat::R8_UINT, ImageType::e2D, 16, 16, 1, 1, 6),
                0, 0);
    ImageView view(*runtime, ViewInfo(ImageViewType::Cube, PixelFormat::R8_UINT, 6, IDENTITY),
                   ImageId{1}, image);
    // The image is unsigned, yet a signed shader format gets a view of its own in
    // VK_FORMAT_R8_SINT.
    const VkImageView sint = view.StorageView(TextureType::Tex2D, Shader::ImageFormat::R8_SINT);
    const VkImageView uint = view.StorageView(TextureType::Tex2D, Shader::ImageFormat::R8_UINT);
    EXPECT_NE(sint, uint);
    EXPECT_EQ(Seen(sint).info.format, VK_FORMAT_R8_SINT);
    EXPECT_EQ(Seen(uint).info.format, VK_FORMAT_R8_UINT);
    EXPECT_EQ(Seen(uint).info.subresourceRange.layerCount, 1u);
    // The repeats come after both views exist, so they also show that making one did not replace
    // the other.
    EXPECT_EQ(view.StorageView(TextureType::Tex2D, Shader::ImageFormat::R8_SINT), sint);
    EXPECT_EQ(view.StorageView(TextureType::Tex2D, Shader::ImageFormat::R8_UINT), uint);
    const VkImageView cube = view.StorageView(TextureType::TexCube, Shader::ImageFormat::R8_UINT);
    EXPECT_EQ(Seen(cube).info.viewType, VK_IMAGE_VIEW_TYPE_CUBE);
    EXPECT_EQ(Seen(cube).info.subresourceRange.layerCount, 6u);
    // One typeless view, made with the first texture type asked for.
    const VkImageView typeless =
        view.StorageView(TextureType::Tex2DArray, Shader::ImageFormat::Typeless);
    // The order of requests matters: the 2D request gets the 2D array view, because that type was
    // asked for first.
    EXPECT_EQ(view.StorageView(TextureType::Tex2D, Shader::ImageFormat::Typeless), typeless);
    EXPECT_EQ(Seen(typeless).info.viewType, VK_IMAGE_VIEW_TYPE_2D_ARRAY);
}

TEST_F(ImageViewTest, NullViewWithNullDescriptorsHasNoHandles) {
    MakeRuntime();
    // With this feature Vulkan accepts a null handle in an image descriptor, so the null view
    // needs no real image behind it.
    ASSERT_TRUE(device->Features().robustness2.nullDescriptor);
    ImageView view(*runtime, VideoCommon::NullImageViewParams{});
    for (u32 type = 0; type < Shader::NUM_TEXTURE_TYPES; ++type) {
        EXPECT_EQ(view.Handle(static_cast<TextureType>(type)), nullptr) << type;
    }
    EXPECT_EQ(view.ImageHandle(), nullptr);
    EXPECT_EQ(view.DepthView(), nullptr);
    EXPECT_EQ(view.StorageView(TextureType::Tex2D, Shader::ImageFormat::R32_UINT), nullptr);
    // Nothing was made behind the scenes either, neither by construction nor by the queries above.
    EXPECT_TRUE(CreatedImages().empty());
}

// Where null descriptors are not available, every image binding needs a real view, so the null
// view owns a tiny image and hands out views of it.
TEST_F(ImageViewTest, NullViewWithoutNullDescriptorsViewsAFallbackImage) {
    VkBench::DeviceRestrictions restrictions;
    restrictions.no_null_descriptor = true;
    MakeRuntime(restrictions);
    ASSERT_FALSE(device->Features().robustness2.nullDescriptor);
    ImageView view(*runtime, VideoCommon::NullImageViewParams{});
    ASSERT_EQ(CreatedImages().size(), 1u);
    const SeenImage& image = CreatedImages()[0];
    EXPECT_EQ(image.info.imageType, VK_IMAGE_TYPE_1D);
    EXPECT_EQ(image.info.extent.width, 1u);
    EXPECT_EQ(CreatedViews().size(), 9u);
    for (u32 type = 0; type < Shader::NUM_TEXTURE_TYPES; ++type) {
        const SeenView& seen = Seen(view.Handle(static_cast<TextureType>(type)));
        // Whatever texture type is asked for, the view is a 1D one of that single image.
        EXPECT_EQ(seen.info.viewType, VK_IMAGE_VIEW_TYPE_1D) << type;
        EXPECT_EQ(seen.info.format, VK_FORMAT_A8B8G8R8_UNORM_PACK32) << type;
        EXPECT_EQ(seen.info.image, image.handle) << type;
    }
}

TEST_F(ImageViewTest, TextureBufferPlaceholderOwnsNothing) {
    MakeRuntime();
    const auto info = VkBench::MakeInfo(PixelFormat::A8B8G8R8_UNORM, ImageType::Buffer, 1024, 1);
    const ImageViewInfo view_info(ImageViewType::Buffer, PixelFormat::A8B8G8R8_UNORM);
    ImageView view(*runtime, info, view_info, 0x10000);
    // 1024 texels of 4 bytes each give 4096 bytes.
    EXPECT_EQ(view.BufferSize(), 4096u);
    EXPECT_EQ(view.Handle(TextureType::TexBuffer), nullptr);
    EXPECT_EQ(view.ColorView(), nullptr);
    // The size is tracked, but no Vulkan view stands behind the object, which is why the handles
    // above are null.
    EXPECT_TRUE(CreatedViews().empty());
}

} // namespace
