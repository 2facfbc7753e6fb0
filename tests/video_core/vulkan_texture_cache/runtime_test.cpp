// The texture cache runtime on lavapipe with the validation layers:
// temporary buffers, the first layout transition, view-format lists, the
// memory and sampler-budget queries against vulkaninfo, the format queries
// and the accelerated-upload fallbacks.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/settings.h"
#include "texture_cache_fixture.h"
#include "video_core/renderer_vulkan/maxwell_to_vk.h"

namespace {

using namespace Vulkan;
using VkBench::SeenBarrier;
using VkBench::SeenImage;
using VkBench::SeenSampler;
using VkBench::SeenView;
using VideoCommon::ImageType;
using ZirerOvod::Surface::PixelFormat;

// Uses the shared fixture unchanged; the class gives these tests their own suite name.
class RuntimeTest : public VkBench::TextureCacheTest {};

// vulkaninfo's text report of the lavapipe device.
std::string VulkaninfoReport() {
    // Runs vulkaninfo through the shell and reads its output back from a temporary file. An empty
    // string means there is no report, and the caller then skips its test.
    const std::string path = ::testing::TempDir() + "texture_cache_vulkaninfo.txt";
    // The variable points the Vulkan loader at lavapipe's manifest, so the report describes the
    // driver the tests run on and not another GPU of the machine.
    const std::string command = "VK_ICD_FILENAMES=" + VkBench::LavapipeManifest() +
                                " vulkaninfo > " + path + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Finds the first occurrence of the name and parses the number after the next equals sign. stoull
// skips leading spaces and stops at the first character that is not a digit, so
// "maxSamplerAllocationCount = 32768" gives 32768. A name that does not occur gives nullopt.
std::optional<u64> ReportedLimit(const std::string& report, const std::string& name) {
    const std::size_t at = report.find(name);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t equals = report.find('=', at);
    return std::stoull(report.substr(equals + 1));
}

TEST_F(RuntimeTest, TemporaryBuffersArePowerOfTwoClassesMadeOnce) {
    MakeRuntime();
    const VkBuffer hundred = runtime->GetTemporaryBuffer(100);
    // 100 is rounded up to 128, the next power of two. The requests for 100 and 128 below then
    // share this buffer, while 129 falls into the 256 class.
    EXPECT_EQ(CreatedBufferSizes(), std::vector<VkDeviceSize>{128});
    EXPECT_EQ(runtime->GetTemporaryBuffer(100), hundred);
    EXPECT_EQ(runtime->GetTemporaryBuffer(128), hundred);
    EXPECT_NE(runtime->GetTemporaryBuffer(129), hundred);
    const VkBuffer one = runtime->GetTemporaryBuffer(1);
    // A request of nothing takes the smallest class, as one byte does.
    EXPECT_EQ(runtime->GetTemporaryBuffer(0), one);
    // Sizes appear in the order they were made. Six requests produced three buffers, as each class
    // is made on first use and then kept.
    EXPECT_EQ(CreatedBufferSizes(), (std::vector<VkDeviceSize>{128, 256, 1}));
    // Past the largest class (2^63 bytes) nothing is indexed or made.
    EXPECT_THROW((void)runtime->GetTemporaryBuffer((size_t{1} << 63) + 1), vk::Exception);
    EXPECT_EQ(CreatedBufferSizes().size(), 3u);
    const auto lines = VkBench::LinesContaining("is too large");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "Temporary buffer of 9223372036854775809 bytes is too large");
    VkBench::ClearCapturedLines();
}

TEST_F(RuntimeTest, FirstTransitionIsRecordedOnce) {
    MakeRuntime();
    Image image(*runtime,
                VkBench::MakeInfo(PixelFormat::D24_UNORM_S8_UINT, ImageType::e2D, 16, 16), 0, 0);
    runtime->TransitionImageLayout(image);
    // The first call marks the image as initialised, and the second then records nothing.
    // Repeating the transition from UNDEFINED would allow the driver to discard the contents.
    runtime->TransitionImageLayout(image);
    EXPECT_TRUE(image.IsInitialized());
    Finish();
    ASSERT_EQ(Barriers().size(), 1u);
    EXPECT_EQ(Barriers()[0].image, image.Handle());
    EXPECT_EQ(Barriers()[0].old_layout, VK_IMAGE_LAYOUT_UNDEFINED);
    EXPECT_EQ(Barriers()[0].new_layout, VK_IMAGE_LAYOUT_GENERAL);
    // Depth (2) and stencil (4) change layout together in one barrier.
    EXPECT_EQ(Barriers()[0].aspect, 6u);
}

TEST_F(RuntimeTest, ViewFormatListsNameEveryCompatibleFormat) {
    MakeRuntime();
    for (u32 index = 0; index < ZirerOvod::Surface::NUM_PIXEL_FORMATS; ++index) {
        const auto format = static_cast<PixelFormat>(index);
        const auto list = runtime->ViewFormats(format);
        const VkFormat own =
            MaxwellToVK::SurfaceFormat(*device, FormatType::Optimal, true, format).format;
        // An image created with a format list may only be viewed in the formats listed, so a list
        // without the format's own host format would rule out its ordinary view.
        EXPECT_NE(std::ranges::find(list, own), list.end()) << index;
        if (ZirerOvod::Surface::IsPixelFormatASTC(format)) {
            // Fatal on purpose: front() on an empty list is undefined behaviour.
            ASSERT_FALSE(list.empty());
            EXPECT_EQ(list.front(), VK_FORMAT_A8B8G8R8_UNORM_PACK32) << index;
        }
    }
    EXPECT_TRUE(runtime->HasAstcDecoderPass());
    EXPECT_EQ(runtime->HasMsaaCopyPass(),
              static_cast<bool>(device->Features().features.shaderStorageImageMultisample));
    // The pass is absent because its setting was not turned on; the test that enables it finds it
    // present.
    EXPECT_FALSE(runtime->HasUnswizzle3DPass());
    VkBench::ClearCapturedLines();
}

TEST_F(RuntimeTest, WithoutFormatListsEveryListIsEmpty) {
    // Turned on so that the missing unswizzle pass below is due to the missing format lists and
    // not to the setting. Both settings have to be in place before MakeRuntime.
    Settings::values.gpu_unswizzle_enabled.SetValue(true);
    Settings::values.accelerate_astc.SetValue(Settings::AstcDecodeMode::Cpu);
    VkBench::DeviceRestrictions restrictions;
    restrictions.hidden_extensions = {"VK_KHR_image_format_list"};
    // Hiding the extension alone is not enough, because Vulkan 1.2 includes format lists in its
    // core. The device has to report an older version as well.
    restrictions.api_1_1 = true;
    MakeRuntime(restrictions);
    ASSERT_FALSE(device->Extensions().image_format_list);
    ASSERT_LT(device->ApiVersion(), VK_API_VERSION_1_2);
    for (u32 index = 0; index < ZirerOvod::Surface::NUM_PIXEL_FORMATS; ++index) {
        EXPECT_TRUE(runtime->ViewFormats(static_cast<PixelFormat>(index)).empty()) << index;
    }
    EXPECT_FALSE(runtime->HasUnswizzle3DPass());
    EXPECT_FALSE(runtime->HasAstcDecoderPass());
    // Images are then made without lists.
    Image image(*runtime, VkBench::MakeInfo(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, 8, 8),
                0, 0);
    // The newest image lacks the mutable-format flag, so Vulkan allows views of it only in its own
    // format.
    EXPECT_EQ(CreatedImages().back().info.flags & VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT, 0u);
    VkBench::ClearCapturedLines();
}

TEST_F(RuntimeTest, UnswizzlePassNeedsTheSettingAndFormatLists) {
    // Set before MakeRuntime, since the runtime decides at creation which passes it has.
    Settings::values.gpu_unswizzle_enabled.SetValue(true);
    MakeRuntime();
    EXPECT_TRUE(runtime->HasUnswizzle3DPass());
}

TEST_F(RuntimeTest, BudgetsFollowVulkaninfo) {
    MakeRuntime();
    const std::string report = VulkaninfoReport();
    // vulkaninfo may not be installed or may fail, which says nothing about the runtime, so the
    // test is skipped and not failed.
    if (report.empty()) {
        GTEST_SKIP() << "vulkaninfo gave no report";
    }
    const auto count = ReportedLimit(report, "maxSamplerAllocationCount");
    ASSERT_TRUE(count.has_value());
    // Guards the fixed number below: the budget is three quarters of the limit, 32768 * 3 / 4 =
    // 24576, and would be wrong for any other limit.
    ASSERT_EQ(*count, 32768u) << "lavapipe changed its sampler limit";
    EXPECT_EQ(runtime->GetSamplerHeapBudget(), std::optional<u64>{24576});
    const bool reports_budget = report.find("VK_EXT_memory_budget") != std::string::npos;
    EXPECT_EQ(runtime->CanReportMemoryUsage(), reports_budget);
    EXPECT_EQ(runtime->GetDeviceLocalMemory(), device->GetDeviceLocalMemory());
}

TEST_F(RuntimeTest, FormatQueries) {
    MakeRuntime();
    // An sRGB colour format cannot be a depth attachment, so a depth-stencil format is returned
    // instead. The next query asks for sampling, which the format supports, and gets it back
    // unchanged.
    EXPECT_EQ(runtime->GetSupportedFormat(VK_FORMAT_A8B8G8R8_SRGB_PACK32,
                                          VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT),
              VK_FORMAT_D24_UNORM_S8_UINT);
    EXPECT_EQ(runtime->GetSupportedFormat(VK_FORMAT_A8B8G8R8_SRGB_PACK32,
                                          VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT),
              VK_FORMAT_A8B8G8R8_SRGB_PACK32);
    EXPECT_TRUE(runtime->IsFormatDitherable(PixelFormat::B8G8R8A8_SRGB));
    EXPECT_FALSE(runtime->IsFormatDitherable(PixelFormat::R16G16B16A16_FLOAT));
    EXPECT_TRUE(runtime->IsFormatScalable(PixelFormat::R32G32B32A32_FLOAT));
    EXPECT_FALSE(runtime->IsFormatScalable(PixelFormat::A8B8G8R8_SRGB));
    // lavapipe exports stencil: only the 32-bit depth with stencil asks
    // for a reinterpretation.
    ASSERT_TRUE(device->Extensions().shader_stencil_export);
    Image colour(*runtime, VkBench::MakeInfo(PixelFormat::R32G32_UINT, ImageType::e2D, 8, 8), 0,
                 0);
    Image d24(*runtime, VkBench::MakeInfo(PixelFormat::D24_UNORM_S8_UINT, ImageType::e2D, 8, 8), 0,
              0);
    Image d32s8(*runtime, VkBench::MakeInfo(PixelFormat::D32_FLOAT_S8_UINT, ImageType::e2D, 8, 8),
                0, 0);
    // The colour image is the same in both calls, so the differing answers come from the
    // depth-stencil format alone.
    EXPECT_FALSE(runtime->ShouldReinterpret(colour, d24));
    EXPECT_TRUE(runtime->ShouldReinterpret(colour, d32s8));
}

// A conversion the runtime has no pass for leaves the destination as it
// was, with one warning per pair of formats however often it is asked.
TEST_F(RuntimeTest, AnUnimplementedConversionWarnsOncePerFormatPair) {
    MakeRuntime();
    using VideoCommon::ImageViewInfo;
    using VideoCommon::ImageViewType;
    // Owning pointers keep each image and view at a fixed address while the vectors grow, so the
    // raw pointers returned by the lambda stay valid until the test ends.
    std::vector<std::unique_ptr<Image>> images;
    std::vector<std::unique_ptr<ImageView>> views;
    const auto view = [&](PixelFormat format) {
        images.push_back(std::make_unique<Image>(*runtime, VkBench::MakeInfo(format, ImageType::e2D, 16, 16), 0, 0));
        // Nothing is uploaded to these images, so the move out of the undefined layout has to be
        // asked for.
        runtime->TransitionImageLayout(*images.back());
        const ImageViewInfo info(ImageViewType::e2D, format, {.base = {0, 0}, .extent = {1, 1}});
        views.push_back(std::make_unique<ImageView>(*runtime, info, VideoCommon::ImageId{1}, *images.back()));
        return views.back().get();
    };
    ImageView* const depth = view(PixelFormat::D32_FLOAT);
    ImageView* const color = view(PixelFormat::A8B8G8R8_UNORM);
    ImageView* const other = view(PixelFormat::R16G16B16A16_FLOAT);
    // All eight colour slots stay empty, which makes this a depth-only framebuffer of the same 16
    // x 16 size as the images.
    std::array<ImageView*, 8> no_colors{};
    VideoCommon::RenderTargets targets{};
    targets.size = {16, 16};
    Framebuffer framebuffer(*runtime, no_colors, depth, targets);
    for (int i = 0; i < 3; ++i) {
        // The depth view is the destination and the colour view the source, as the logged "from
        // A8B8G8R8_UNORM to D32_FLOAT" shows.
        runtime->ConvertImage(&framebuffer, *depth, *color);
    }
    runtime->ConvertImage(&framebuffer, *depth, *other);
    Finish();
    // Four calls over two format pairs give two lines: three calls share the first pair, and the
    // fourth brings a new source format.
    EXPECT_EQ(VkBench::LinesContaining("Unimplemented texture conversion").size(), 2u);
    EXPECT_EQ(VkBench::LinesContaining("from A8B8G8R8_UNORM to D32_FLOAT").size(), 1u);
    VkBench::ClearCapturedLines();
}

TEST_F(RuntimeTest, AcceleratedUploadsWithoutAPassAreRefused) {
    MakeRuntime();
    Image volume(*runtime, VkBench::MakeInfo(PixelFormat::BC1_RGBA_UNORM, ImageType::e3D, 16, 16, 4),
                 0, 0);
    const auto map = runtime->UploadStagingBuffer(1024);
    runtime->AccelerateImageUpload(volume, map, {}, 0, 4);
    auto messages = VkBench::TakeLoggedMessages();
    // The volume logs the reason for the refusal first and the failed assertion second. Execution
    // continues after the assertion, which lets the test go on to the next image.
    ASSERT_EQ(messages.size(), 2u) << ::testing::PrintToString(messages);
    EXPECT_NE(messages[0].find("GPU unswizzle is disabled for BCn 3D texture"), std::string::npos);
    EXPECT_NE(messages[1].find("assert false"), std::string::npos);
    Image plain(*runtime, VkBench::MakeInfo(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, 8, 8), 0,
                0);
    runtime->AccelerateImageUpload(plain, map, {}, 0, 1);
    // Taking the messages emptied the list, so this count covers the second upload alone. An
    // ordinary 2D image fails with the assertion and no reason before it.
    messages = VkBench::TakeLoggedMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("assert false"), std::string::npos);
}

} // namespace
