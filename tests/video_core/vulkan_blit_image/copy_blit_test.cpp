// The texture cache runtime's copies, reinterpretations, blits and
// conversions between images, read back from lavapipe with the recorded
// commands' arguments taken from the interposer.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blit_fixture.h"
#include "validation.h"
#include "common/settings.h"

namespace VkBench {
namespace CopyBlitTests {

using PixelFormat = ZirerOvod::Surface::PixelFormat;
using Filter = Tegra::Engines::Fermi2D::Filter;
using Operation = Tegra::Engines::Fermi2D::Operation;
using VideoCommon::Region2D;

constexpr VkImageAspectFlags COLOR = VK_IMAGE_ASPECT_COLOR_BIT;
constexpr VkImageAspectFlags DEPTH = VK_IMAGE_ASPECT_DEPTH_BIT;
constexpr VkImageAspectFlags STENCIL = VK_IMAGE_ASPECT_STENCIL_BIT;

// Held by the three spies while they append to the lists below. The tests read the lists without
// it, so they must call Finish or Read first to be sure that nothing is still being recorded.
std::mutex g_mutex;
// One entry per command, each holding that command's regions. The outer size therefore counts
// commands and the inner size counts regions; the blit and resolve lists work the same way.
std::vector<std::vector<VkImageCopy>> g_image_copies;
std::vector<std::vector<VkImageBlit>> g_blits;
// Runs parallel to g_blits: entry i is the filter of blit i.
std::vector<VkFilter> g_blit_filters;
std::vector<std::vector<VkImageResolve>> g_resolves;
// The driver's own entry points, to which the spies forward. Make fills these in, so no copy,
// resolve or blit may be recorded before it returns.
PFN_vkCmdCopyImage g_real_copy = nullptr;
PFN_vkCmdResolveImage g_real_resolve = nullptr;
PFN_vkCmdBlitImage g_real_blit = nullptr;
// Blits into a multisampled image are invalid; such a test keeps the
// arguments without handing the command to the driver.
bool g_pass_blits = true;
// Unlike the pointers above, this one is looked up on the first query, because formats can be
// queried while Make is still creating the device.
PFN_vkGetPhysicalDeviceFormatProperties g_real_format_properties = nullptr;
// The single format that loses its blit bits; VK_FORMAT_UNDEFINED means none does.
VkFormat g_unblittable = VK_FORMAT_UNDEFINED;
// Points at the fixture's instance object rather than holding a handle, so Make can set it before
// the instance is created. The handle is read at the time of use.
const Vulkan::vk::Instance* g_instance = nullptr;
Interposer* g_interposer = nullptr;

// Keeps a copy of the regions and then passes the command on unchanged, so the image contents can
// still be checked. Copying is necessary because Vulkan callers need to keep the array alive only
// for the duration of the call.
VKAPI_ATTR void VKAPI_CALL SpyCopyImage(VkCommandBuffer cmdbuf, VkImage src, VkImageLayout src_layout,
                                        VkImage dst, VkImageLayout dst_layout, u32 count,
                                        const VkImageCopy* regions) {
    {
        // The inner block releases the lock before the driver is called.
        std::scoped_lock lock{g_mutex};
        g_image_copies.emplace_back(regions, regions + count);
    }
    g_real_copy(cmdbuf, src, src_layout, dst, dst_layout, count, regions);
}

// Records regions and filter under one lock, so the two lists stay the same length. The arguments
// are kept even when g_pass_blits stops the command from reaching the driver.
VKAPI_ATTR void VKAPI_CALL SpyBlit(VkCommandBuffer cmdbuf, VkImage src, VkImageLayout src_layout,
                                   VkImage dst, VkImageLayout dst_layout, u32 count,
                                   const VkImageBlit* regions, VkFilter filter) {
    {
        std::scoped_lock lock{g_mutex};
        g_blits.emplace_back(regions, regions + count);
        g_blit_filters.push_back(filter);
    }
    if (g_pass_blits) {
        g_real_blit(cmdbuf, src, src_layout, dst, dst_layout, count, regions, filter);
    }
}

// Same pattern as the copy spy: store the regions, then let the resolve run.
VKAPI_ATTR void VKAPI_CALL SpyResolve(VkCommandBuffer cmdbuf, VkImage src,
                                      VkImageLayout src_layout, VkImage dst,
                                      VkImageLayout dst_layout, u32 count,
                                      const VkImageResolve* regions) {
    {
        std::scoped_lock lock{g_mutex};
        g_resolves.emplace_back(regions, regions + count);
    }
    g_real_resolve(cmdbuf, src, src_layout, dst, dst_layout, count, regions);
}

// Takes the blit bits away from one format, as on a device whose native
// depth-stencil blit test failed.
VKAPI_ATTR void VKAPI_CALL UnblittableFormat(VkPhysicalDevice physical, VkFormat format,
                                             VkFormatProperties* properties) {
    // Make resets the pointer to null, so each test looks it up once with its own instance.
    if (g_real_format_properties == nullptr) {
        g_real_format_properties = reinterpret_cast<PFN_vkGetPhysicalDeviceFormatProperties>(
            g_interposer->Real(**g_instance, "vkGetPhysicalDeviceFormatProperties"));
    }
    g_real_format_properties(physical, format, properties);
    if (format == g_unblittable) {
        // The real properties are fetched first and only the two blit bits of optimal tiling are
        // removed. Sampling and attachment use stay reported, so the format can still be drawn to.
        properties->optimalTilingFeatures &=
            ~(VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT);
    }
}

// Consecutive 32-bit values in host byte order: Words(3, 100) holds 100, 101 and 102. As every
// word differs, a texel that lands in the wrong place is noticed.
std::vector<u8> Words(u32 count, u32 first) {
    std::vector<u8> bytes(count * 4);
    for (u32 i = 0; i < count; ++i) {
        const u32 value = first + i;
        std::memcpy(bytes.data() + i * 4, &value, 4);
    }
    return bytes;
}

// Counts upwards by one per byte and wraps after 255. The 128 bytes used for the BC1 blocks,
// starting at 1, run to 128 and are therefore all different.
std::vector<u8> Bytes(std::size_t count, u8 first) {
    std::vector<u8> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<u8>(first + i);
    }
    return bytes;
}

// A copy of a rectangle of one layer of level 0.
VideoCommon::ImageCopy Copy(VideoCommon::Offset3D src, VideoCommon::Offset3D dst, u32 width,
                            u32 height) {
    // The subresources are left at their defaults, and the depth of 1 is what a 2D copy needs.
    return {.src_offset = src, .dst_offset = dst, .extent{width, height, 1}};
}

// A view of a multisampled 2D image.
struct MsaaSurface {
    MsaaSurface(Vulkan::TextureCacheRuntime& runtime, PixelFormat format, u32 size, u32 samples)
        : image{runtime, MakeInfo(format, VideoCommon::ImageType::e2D, size, size, 1, 1, 1, samples),
                0, 0},
          view{runtime,
               VideoCommon::ImageViewInfo(VideoCommon::ImageViewType::e2D, format,
                                          {.base = {0, 0}, .extent = {1, 1}}),
               VideoCommon::ImageId{1}, image} {
        runtime.TransitionImageLayout(image);
    }
    // Must stay declared before the view, which is constructed from it.
    Vulkan::Image image;
    Vulkan::ImageView view;
};

// The source of a native blit or resolve stays in the general layout,
// which the validation layers note as a performance warning (no error).
struct SourceLayoutNote {
    // Has to exist before the blit or resolve is recorded, so that the message counts as expected.
    ExpectedValidation expected{{"UNASSIGNED-CoreValidation-DrawState-InvalidImageLayout"}};

    // Call it after Finish, when the command has been recorded. At least one message must have
    // arrived, and each must name the given command, so the same note about another command still
    // fails the test.
    void Check(const std::string& command) {
        const std::vector<ValidationMessage> messages = expected.Messages();
        EXPECT_FALSE(messages.empty());
        for (const ValidationMessage& message : messages) {
            EXPECT_NE(message.text.find(command + ": For optimal performance"), std::string::npos)
                << message.text;
        }
        // Drops what has been logged so far, so the expected note is not left behind in the log.
        TakeLoggedMessages();
    }
};

class CopyBlitTest : public BlitTest {
protected:
    // Prepares globals, interposer and helper for one test. The order matters: the globals are
    // reset and the overrides installed before MakeHelper creates the device, and the real entry
    // points are looked up afterwards. `driver` makes the device report another driver so that its
    // special paths are taken, while commands still run on the real one.
    void Make(VkDriverId driver = VK_DRIVER_ID_MESA_LLVMPIPE, VkFormat unblittable = {}) {
        // These are globals and outlive a test, so leftovers of the previous one would be counted
        // here.
        g_image_copies.clear();
        g_blits.clear();
        g_blit_filters.clear();
        g_resolves.clear();
        // Must be set back, since one test turns it off. That test changes it after calling Make
        // for the same reason.
        g_pass_blits = true;
        g_unblittable = unblittable;
        // A pointer kept from an earlier test would belong to an instance that no longer exists.
        g_real_format_properties = nullptr;
        g_instance = &instance;
        g_interposer = interposer.get();
        if (driver != VK_DRIVER_ID_MESA_LLVMPIPE) {
            interposer->ReportDriver(driver, "reported");
        }
        interposer->Override("vkCmdCopyImage", &SpyCopyImage);
        interposer->Override("vkCmdBlitImage", &SpyBlit);
        interposer->Override("vkCmdResolveImage", &SpyResolve);
        // Installed only on request, so the other tests see the driver's unchanged format
        // properties.
        if (unblittable != VK_FORMAT_UNDEFINED) {
            interposer->Override("vkGetPhysicalDeviceFormatProperties", &UnblittableFormat);
        }
        MakeHelper();
        // The spies are already in place at this point, so Real is needed to reach the driver's
        // function instead of the spy.
        g_real_copy =
            reinterpret_cast<PFN_vkCmdCopyImage>(interposer->Real(*instance, "vkCmdCopyImage"));
        g_real_blit =
            reinterpret_cast<PFN_vkCmdBlitImage>(interposer->Real(*instance, "vkCmdBlitImage"));
        g_real_resolve = reinterpret_cast<PFN_vkCmdResolveImage>(
            interposer->Real(*instance, "vkCmdResolveImage"));
    }
    void TearDown() override {
        BlitTest::TearDown();
        // The setting is global to the process; without the reset, the bloom cases would change
        // the conversions of later tests.
        Settings::values.fix_bloom_effects.SetValue(false);
    }

    // Regions of the buffer copies, by command.
    static std::vector<SeenCopy> CopiesOf(const std::string& command) {
        // Keeps the recording order, so the first entry is the first such command.
        std::vector<SeenCopy> found;
        for (const SeenCopy& copy : Copies()) {
            if (copy.command == command) {
                found.push_back(copy);
            }
        }
        return found;
    }
};

// A BC1 block covers 4x4 texels in 8 bytes, the size of one R32G32 texel. The 16x16 source is thus
// 4x4 blocks, or 128 bytes, and matches the 4x4 destination one to one.
TEST_F(CopyBlitTest, Bc1ToR32G32IsOneDirectCopyOfTheBlocks) {
    Make();
    TestSurface& src = Surface(PixelFormat::BC1_RGBA_UNORM, 16, 16);
    TestSurface& dst = Surface(PixelFormat::R32G32_UINT, 4, 4);
    const std::vector<u8> blocks = Bytes(16 * 8, 1);
    Fill(src, COLOR, blocks);
    // The extent is given in source texels, so 16x16 here fills all 4x4 texels of the destination.
    const std::array copies{Copy({0, 0, 0}, {0, 0, 0}, 16, 16)};
    Finish(); // the fills run before the spies are reset
    ResetSpies();
    runtime->CopyImage(dst.image, src.image, copies);
    Finish();
    // No copy to a buffer means the data did not take the detour that reinterpretation uses.
    EXPECT_TRUE(CopiesOf("vkCmdCopyImageToBuffer").empty());
    ASSERT_EQ(g_image_copies.size(), 1u);
    EXPECT_EQ(g_image_copies[0].size(), 1u);
    EXPECT_EQ(Read(dst, COLOR, 8), blocks);
}

// With the same pair of formats, this reported driver must get a copy through a buffer instead of
// vkCmdCopyImage.
TEST_F(CopyBlitTest, Bc1ToR32G32OnMoltenVkIsAWholeImageReinterpret) {
    Make(VK_DRIVER_ID_MOLTENVK);
    TestSurface& src = Surface(PixelFormat::BC1_RGBA_UNORM, 16, 16);
    TestSurface& dst = Surface(PixelFormat::R32G32_UINT, 4, 4);
    Fill(src, COLOR, Bytes(16 * 8, 1));
    // The first region starts at (4, 4) in the source and (1, 1) in the destination. The zero
    // offsets expected below can thus not come from passing the first region through.
    const std::array copies{Copy({4, 4, 0}, {1, 1, 0}, 4, 4), Copy({0, 0, 0}, {0, 0, 0}, 4, 4)};
    Finish(); // the fills run before the spies are reset
    ResetSpies();
    runtime->CopyImage(dst.image, src.image, copies);
    Finish();
    EXPECT_TRUE(g_image_copies.empty());
    const std::vector<SeenCopy> in = CopiesOf("vkCmdCopyImageToBuffer");
    const std::vector<SeenCopy> out = CopiesOf("vkCmdCopyBufferToImage");
    ASSERT_EQ(in.size(), 1u);
    ASSERT_EQ(out.size(), 1u);
    // The given copies are replaced by one of the whole destination.
    ASSERT_EQ(out[0].regions.size(), 1u);
    EXPECT_EQ(out[0].regions[0].imageOffset.x, 0);
    EXPECT_EQ(out[0].regions[0].imageExtent.width, 4u);
    EXPECT_EQ(out[0].regions[0].imageExtent.height, 4u);
    EXPECT_EQ(in[0].regions[0].imageOffset.x, 0);
}

// One 8-byte destination texel is made of two 4-byte source texels in a row. Regions are given in
// destination texels, so x offsets and widths double on the source side while y stays as it is.
TEST_F(CopyBlitTest, FourToEightByteReinterpretDoublesXAndGivesTheTexels) {
    Make();
    TestSurface& src = Surface(PixelFormat::R32_UINT, 8, 4);
    TestSurface& dst = Surface(PixelFormat::R32G32_UINT, 4, 4);
    const std::vector<u8> words = Words(32, 100);
    Fill(src, COLOR, words);
    Finish(); // the fills run before the spies are reset
    ResetSpies();
    const std::array whole{Copy({0, 0, 0}, {0, 0, 0}, 1, 1)};
    runtime->CopyImage(dst.image, src.image, whole); // replaced by the whole image
    Finish();
    const std::vector<SeenCopy> in = CopiesOf("vkCmdCopyImageToBuffer");
    ASSERT_EQ(in.size(), 1u);
    // The region asked for was 1x1. The whole destination is 4 texels wide, which makes 4 × 2 = 8
    // in the source.
    EXPECT_EQ(in[0].regions[0].imageExtent.width, 8u);
    EXPECT_TRUE(g_image_copies.empty());
    EXPECT_EQ(Read(dst, COLOR, 8), words);

    // Offsets double too: destination texel 1 of row 2 is read from 2..3.
    Finish(); // the fills run before the spies are reset
    ResetSpies();
    const std::array one{Copy({1, 2, 0}, {1, 2, 0}, 2, 1)};
    // Calling the reinterpretation directly keeps the given region, where CopyImage replaced it.
    runtime->ReinterpretImage(dst.image, src.image, one);
    Finish();
    const std::vector<SeenCopy> rescaled = CopiesOf("vkCmdCopyImageToBuffer");
    ASSERT_EQ(rescaled.size(), 1u);
    // Offset x = 1 becomes 1 × 2 = 2 and width 2 becomes 4, while row 2 stays row 2. On the way
    // out, the region has its original offset 1 and width 2.
    EXPECT_EQ(rescaled[0].regions[0].imageOffset.x, 2);
    EXPECT_EQ(rescaled[0].regions[0].imageOffset.y, 2);
    EXPECT_EQ(rescaled[0].regions[0].imageExtent.width, 4u);
    const std::vector<SeenCopy> out = CopiesOf("vkCmdCopyBufferToImage");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].regions[0].imageOffset.x, 1);
    EXPECT_EQ(out[0].regions[0].imageExtent.width, 2u);
}

TEST_F(CopyBlitTest, EveryRegionOfOneReinterpretArrives) {
    Make();
    TestSurface& src = Surface(PixelFormat::R32_UINT, 8, 4);
    TestSurface& dst = Surface(PixelFormat::R32G32_UINT, 4, 4);
    const std::vector<u8> words = Words(32, 100);
    Fill(src, COLOR, words);
    // Marks every byte, so a row that is not copied remains recognisable.
    Fill(dst, COLOR, std::vector<u8>(4 * 4 * 8, 0xEE));
    Finish(); // the fills run before the spies are reset
    ResetSpies();
    // Rows 0, 1 and 3; row 2 is left alone.
    const std::array rows{Copy({0, 0, 0}, {0, 0, 0}, 4, 1), Copy({0, 1, 0}, {0, 1, 0}, 4, 1),
                          Copy({0, 3, 0}, {0, 3, 0}, 4, 1)};
    runtime->ReinterpretImage(dst.image, src.image, rows);
    Finish();
    const std::vector<SeenCopy> in = CopiesOf("vkCmdCopyImageToBuffer");
    ASSERT_EQ(in.size(), 1u);
    ASSERT_EQ(in[0].regions.size(), 3u);
    // Regions are packed one after another in the buffer. Each row has 4 × 8 = 32 bytes, so they
    // start at 0, 32 and 64. The third region is row 3 of the image but still the third slot in
    // the buffer.
    EXPECT_EQ(in[0].regions[0].bufferOffset, 0u);
    EXPECT_EQ(in[0].regions[1].bufferOffset, 32u);
    EXPECT_EQ(in[0].regions[2].bufferOffset, 64u);
    std::vector<u8> expected = words;
    // Row 2 of the destination is bytes 2 × 32 = 64 up to 96, which must still hold the fill.
    std::fill(expected.begin() + 64, expected.begin() + 96, u8{0xEE});
    EXPECT_EQ(Read(dst, COLOR, 8), expected);
}

TEST_F(CopyBlitTest, ReinterpretRegionsAreCutToTheirImages) {
    Make();
    TestSurface& src = Surface(PixelFormat::R32_UINT, 8, 4);
    TestSurface& dst = Surface(PixelFormat::R32G32_UINT, 4, 4);
    Fill(src, COLOR, Words(32, 100));
    struct Case {
        u32 dst_x;
        u32 width;
        u32 out_width; // what reaches the destination
    };
    // Just inside the destination's edge, and one texel past it.
    for (const Case& c : {Case{1, 3, 3}, Case{1, 4, 3}, Case{4, 1, 0}}) {
        // The widths differ between the cases, so the number identifies the failing one.
        SCOPED_TRACE(c.width);
        Finish(); // the fills run before the spies are reset
        ResetSpies();
        const std::array one{Copy({0, 0, 0}, {static_cast<s32>(c.dst_x), 0, 0}, c.width, 1)};
        runtime->ReinterpretImage(dst.image, src.image, one);
        Finish();
        const std::vector<SeenCopy> out = CopiesOf("vkCmdCopyBufferToImage");
        if (c.out_width == 0) {
            // A region cut down to nothing must not leave a copy command with a zero extent
            // behind, as Vulkan forbids that.
            EXPECT_TRUE(out.empty());
            continue;
        }
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].regions[0].imageExtent.width, c.out_width);
    }
}

// Each 8-byte source texel corresponds to a whole 4x4 block. Taken literally, 16x16 source texels
// would cover 64x64 destination texels, so the region has to be clipped to 16x16.
TEST_F(CopyBlitTest, WholeImageReinterpretIntoLargerBlocksIsClippedToTheDestination) {
    Make(VK_DRIVER_ID_MOLTENVK);
    TestSurface& src = Surface(PixelFormat::R32G32_UINT, 16, 16);
    TestSurface& dst = Surface(PixelFormat::BC1_RGBA_UNORM, 16, 16);
    Finish(); // the fills run before the spies are reset
    ResetSpies();
    const std::array whole{Copy({0, 0, 0}, {0, 0, 0}, 16, 16)};
    runtime->CopyImage(dst.image, src.image, whole);
    Finish(); // validation stays silent: nothing reaches past the 16x16 image
    const std::vector<SeenCopy> out = CopiesOf("vkCmdCopyBufferToImage");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].regions[0].imageExtent.width, 16u);
    EXPECT_EQ(out[0].regions[0].imageExtent.height, 16u);
}

// The source and destination share a format, yet without the blit bits the runtime has to draw
// through the helper.
TEST_F(CopyBlitTest, D24S8BlitWithoutNativeSupportIsDrawn) {
    Make(VK_DRIVER_ID_MESA_LLVMPIPE, VK_FORMAT_D24_UNORM_S8_UINT);
    ASSERT_FALSE(device->IsBlitDepth24Stencil8Supported());
    TestSurface& src = Surface(PixelFormat::D24_UNORM_S8_UINT, 4, 4);
    TestSurface& dst = Surface(PixelFormat::D24_UNORM_S8_UINT, 4, 4);
    // Read as a little-endian number this is 0x400000, a depth of about a quarter. The value
    // survives a draw only if depth is written without loss.
    const std::vector<u8> depth = Repeat({0x00, 0x00, 0x40, 0x00}, 16);
    Fill(src, DEPTH, depth);
    Fill(src, STENCIL, Repeat({7}, 16));
    Fill(dst, DEPTH, Repeat({0, 0, 0, 0}, 16));
    Fill(dst, STENCIL, Repeat({0}, 16));
    // Leaves only the commands recorded from here on in the draw count.
    interposer->ResetCounts();
    // The drawn path needs the framebuffer; the tests of native blits and resolves pass null
    // instead.
    runtime->BlitImage(&MakeFramebuffer({}, &dst), dst.view, src.view, Region2D{{0, 0}, {4, 4}},
                       Region2D{{0, 0}, {4, 4}}, Filter::Point, Operation::SrcCopy);
    EXPECT_EQ(Read(dst, STENCIL, 1), Repeat({7}, 16));
    EXPECT_EQ(Read(dst, DEPTH, 4), depth);
    EXPECT_TRUE(g_blits.empty());
    // One draw has to carry both depth and stencil.
    EXPECT_EQ(interposer->Count("vkCmdDraw"), 1u);
    EXPECT_TRUE(TakeLoggedMessages().empty());
}

TEST_F(CopyBlitTest, NativeDepthBlitScalesTheRegion) {
    Make();
    SourceLayoutNote note;
    TestSurface& src = Surface(PixelFormat::D32_FLOAT, 2, 2);
    TestSurface& dst = Surface(PixelFormat::D32_FLOAT, 4, 4);
    Fill(src, DEPTH, Words(4, 0x3F000000)); // 0.5 and its three float neighbours
    // Doubles a 2x2 source to 4x4 and asks for bilinear filtering on purpose, to check that the
    // request is overridden.
    runtime->BlitImage(nullptr, dst.view, src.view, Region2D{{0, 0}, {4, 4}},
                       Region2D{{0, 0}, {2, 2}}, Filter::Bilinear, Operation::SrcCopy);
    Finish();
    note.Check("vkCmdBlitImage");
    const std::vector<u8> read = Read(dst, DEPTH, 4);
    // With nearest sampling, the top-left texel is exactly the first source texel, so it can be
    // compared bit for bit.
    const std::vector<u8> top_left(read.begin(), read.begin() + 4);
    EXPECT_EQ(top_left, Words(1, 0x3F000000));
    ASSERT_EQ(g_blits.size(), 1u);
    // Element 1 of the offsets is the exclusive end corner. For 2D images Vulkan requires its z to
    // be 1.
    EXPECT_EQ(g_blits[0][0].dstOffsets[1].x, 4);
    EXPECT_EQ(g_blits[0][0].srcOffsets[1].z, 1);
    EXPECT_EQ(g_blits[0][0].srcSubresource.aspectMask, DEPTH);
    // Depth is never filtered linearly (invalid for depth formats).
    EXPECT_EQ(g_blit_filters[0], VK_FILTER_NEAREST);
}

TEST_F(CopyBlitTest, SingleToMultisampledColourIsReportedAndBlitted) {
    Make();
    g_pass_blits = false;
    TestSurface& src = Surface(PixelFormat::A8B8G8R8_UNORM, 4, 4);
    MsaaSurface dst(*runtime, PixelFormat::A8B8G8R8_UNORM, 4, 4);
    // The pair is expected to be reported and recorded all the same, so the checks look for one
    // message and one blit.
    runtime->BlitImage(nullptr, dst.view, src.view, Region2D{{0, 0}, {4, 4}},
                       Region2D{{0, 0}, {4, 4}}, Filter::Point, Operation::SrcCopy);
    Finish();
    const auto logged = TakeLoggedMessages();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("!(is_dst_msaa && !is_src_msaa)"), std::string::npos) << logged[0];
    EXPECT_EQ(g_blits.size(), 1u);
}

// A resolve cannot scale, so the destination region has the same 4x4 size as the source region and
// differs only in position.
TEST_F(CopyBlitTest, MultisampledToSingleSampledIsAResolve) {
    Make();
    SourceLayoutNote note;
    MsaaSurface src(*runtime, PixelFormat::A8B8G8R8_UNORM, 8, 4);
    TestSurface& dst = Surface(PixelFormat::A8B8G8R8_UNORM, 8, 8);
    runtime->BlitImage(nullptr, dst.view, src.view, Region2D{{2, 1}, {6, 5}},
                       Region2D{{0, 0}, {4, 4}}, Filter::Point, Operation::SrcCopy);
    Finish();
    note.Check("vkCmdResolveImage");
    EXPECT_TRUE(g_blits.empty());
    ASSERT_EQ(g_resolves.size(), 1u);
    // The region {2, 1} to {6, 5} becomes an offset of (2, 1) and an extent of 6 - 2 = 4 by 5 - 1
    // = 4.
    EXPECT_EQ(g_resolves[0][0].dstOffset.x, 2);
    EXPECT_EQ(g_resolves[0][0].dstOffset.y, 1);
    EXPECT_EQ(g_resolves[0][0].extent.width, 4u);
    EXPECT_EQ(g_resolves[0][0].extent.height, 4u);
}

TEST_F(CopyBlitTest, MultisampledToMultisampledWithTheIntelQuirkRecordsNothing) {
    Make(VK_DRIVER_ID_INTEL_PROPRIETARY_WINDOWS);
    // Confirms that the reported driver switched the restriction on; otherwise the empty lists
    // below would prove nothing.
    ASSERT_TRUE(device->CantBlitMSAA());
    TakeLoggedMessages(); // the driver's own notes
    MsaaSurface src(*runtime, PixelFormat::A8B8G8R8_UNORM, 4, 4);
    MsaaSurface dst(*runtime, PixelFormat::A8B8G8R8_UNORM, 4, 4);
    runtime->BlitImage(nullptr, dst.view, src.view, Region2D{{0, 0}, {4, 4}},
                       Region2D{{0, 0}, {4, 4}}, Filter::Point, Operation::SrcCopy);
    Finish();
    EXPECT_TRUE(g_blits.empty());
    EXPECT_TRUE(g_resolves.empty());
    // Exactly one message is expected, which is why the log was emptied before the blit.
    const auto logged = TakeLoggedMessages();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("MSAA to MSAA blit not supported on this driver"),
              std::string::npos);
}

// Both formats have 32-bit float texels, but one is colour and the other depth. Equal size must
// not be enough for a blit.
TEST_F(CopyBlitTest, BlitBetweenAspectsIsRefused) {
    Make();
    TestSurface& src = Surface(PixelFormat::R32_FLOAT, 4, 4);
    TestSurface& dst = Surface(PixelFormat::D32_FLOAT, 4, 4);
    interposer->ResetCounts();
    // A framebuffer is supplied, so a draw would have been possible; the zero draw count shows
    // that this path is refused as well.
    runtime->BlitImage(&MakeFramebuffer({}, &dst), dst.view, src.view, Region2D{{0, 0}, {4, 4}},
                       Region2D{{0, 0}, {4, 4}}, Filter::Point, Operation::SrcCopy);
    Finish();
    EXPECT_TRUE(g_blits.empty());
    EXPECT_EQ(interposer->Count("vkCmdDraw"), 0u);
    const auto logged = TakeLoggedMessages();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("Incompatible blit from format R32_FLOAT to D32_FLOAT"),
              std::string::npos)
        << logged[0];
}

TEST_F(CopyBlitTest, ConversionsDrawOnlyThePairsTheyKnow) {
    Make();
    TestSurface& depth = Surface(PixelFormat::D32_FLOAT, 4, 4);
    TestSurface& r32 = Surface(PixelFormat::R32_FLOAT, 4, 4);
    TestSurface& abgr8 = Surface(PixelFormat::A8B8G8R8_UNORM, 4, 4);
    TestSurface& bloom = Surface(PixelFormat::B8G8R8A8_UNORM, 4, 4);
    TestSurface& d24s8 = Surface(PixelFormat::D24_UNORM_S8_UINT, 4, 4);
    Fill(depth, DEPTH, Repeat({0, 0, 0x80, 0x3F}, 16)); // 1.0
    struct Case {
        // A case names its surfaces by pointer, which works because the fixture keeps each one at
        // a fixed address.
        TestSurface* dst;
        TestSurface* src;
        bool bloom_fix;
        // The number of vkCmdDraw calls expected: one for a known pair, none for a refused one.
        u64 draws;
    };
    const Case cases[]{
        {&bloom, &depth, false, 0},  // other colour targets only with the bloom fix
        {&bloom, &depth, true, 1},
        {&bloom, &r32, true, 0},     // only from D32_FLOAT
        {&d24s8, &abgr8, false, 1},
        {&d24s8, &r32, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.src->view.format));
        // Set anew for each case, since the value from the previous case would otherwise still
        // apply.
        Settings::values.fix_bloom_effects.SetValue(c.bloom_fix);
        interposer->ResetCounts();
        // The D24S8 surface is the one depth destination in the table; every other one goes into
        // colour slot 0.
        const bool is_depth = c.dst == &d24s8;
        runtime->ConvertImage(&MakeFramebuffer(is_depth ? std::vector<TestSurface*>{}
                                                        : std::vector<TestSurface*>{c.dst},
                                               is_depth ? c.dst : nullptr),
                              c.dst->view, c.src->view);
        Finish();
        EXPECT_EQ(interposer->Count("vkCmdDraw"), c.draws);
        // A pair left undone is told once (each pair here is a new one).
        EXPECT_EQ(TakeLoggedMessages().size(), c.draws == 0 ? 1u : 0u);
    }
}

TEST_F(CopyBlitTest, UnknownConversionWarnsOnceForItsPair) {
    Make();
    TestSurface& src = Surface(PixelFormat::R32_FLOAT, 4, 4);
    TestSurface& dst = Surface(PixelFormat::D32_FLOAT, 4, 4);
    interposer->ResetCounts();
    // Converts the same pair twice, with a new framebuffer each time, so the single warning is
    // tied to the formats and not to the framebuffer.
    for (int i = 0; i < 2; ++i) runtime->ConvertImage(&MakeFramebuffer({}, &dst), dst.view, src.view);
    Finish();
    EXPECT_EQ(interposer->Count("vkCmdDraw"), 0u);
    // The captured lines carry level and class besides the text, which the plain messages used
    // elsewhere do not show.
    const std::vector<LogLine> lines = CapturedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message,
              "Unimplemented texture conversion from R32_FLOAT to D32_FLOAT: the destination keeps its contents");
    EXPECT_EQ(lines[0].level, Common::Log::Level::Warning);
    EXPECT_EQ(lines[0].log_class, Common::Log::Class::Render_Vulkan);
    // The warning was expected, so it is removed from the captured lines once checked.
    ClearCapturedLines();
}

} // namespace CopyBlitTests
} // namespace VkBench
