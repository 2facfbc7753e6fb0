// The GPU ASTC decoder on lavapipe: textures compressed by astcenc, put in
// the guest's block-linear layout, decoded by the pass and compared with
// astcenc's own decode (LDR and HDR), and hand-made special blocks.
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include "compute_pass_fixture.h"
#include "video_core/renderer_vulkan/vk_compute_pass.h"
#include "video_core/textures/decoders.h"

namespace VkBench {
namespace AstcPassTests {

using PixelFormat = ZirerOvod::Surface::PixelFormat;
using Block = std::array<u8, 16>;

// The block size in texels and the pixel format have to agree: DecodeOnGpu counts and lays out
// blocks from the first and creates the image from the second.
struct Footprint {
    u32 width;
    u32 height;
    PixelFormat format;
};

// The LDR and the HDR test both run through this list. The HDR test uses the UNORM formats as
// well, since the decoded texels are read back as floats either way.
constexpr std::array<Footprint, 5> FOOTPRINTS{{
    {4, 4, PixelFormat::ASTC_2D_4X4_UNORM},
    {6, 6, PixelFormat::ASTC_2D_6X6_UNORM},
    {8, 8, PixelFormat::ASTC_2D_8X8_UNORM},
    {10, 10, PixelFormat::ASTC_2D_10X10_UNORM},
    {12, 12, PixelFormat::ASTC_2D_12X12_UNORM},
}};

// A void-extent block of four 16-bit values (half floats with `hdr`).
Block VoidExtent(std::array<u16, 4> rgba, bool hdr = false) {
    Block block{};
    // The low nine bits of a void-extent block are 0x1FC: 0xFC here and the lowest bit of the next
    // byte. Bit 9, which is 0x02 in that byte, selects half floats instead of 16-bit UNORM values.
    block[0] = 0xFC;
    block[1] = static_cast<u8>(0xFD | (hdr ? 0x02 : 0)); // bits 10, 11 and the extents set
    // Extent coordinates of all ones mean that no extent is given, so the colour holds for this
    // block and says nothing about its neighbours.
    for (int i = 2; i < 8; ++i) {
        block[i] = 0xFF;
    }
    // The colour fills bytes 8 to 15, low byte first: 0x4500 is stored as 0x00, 0x45.
    for (int c = 0; c < 4; ++c) {
        block[8 + 2 * c] = static_cast<u8>(rgba[c]);
        block[9 + 2 * c] = static_cast<u8>(rgba[c] >> 8);
    }
    return block;
}

// Adds to the base fixture a decoder pass, a scratch directory and a way to run astcenc. A test
// typically makes blocks, sends them through DecodeOnGpu and compares the float texels it returns.
class AstcPassTest : public ComputePassTest {
protected:
    void SetUp() override {
        ComputePassTest::SetUp();
        MakeRuntime();
        // The pass takes the objects behind these pointers, so it can't be built before they are
        // set up. That is why it is an optional filled here and not a plain member.
        astc_pass.emplace(*device, *scheduler, *descriptor_pool, *staging_pool, *update_queue,
                          *allocator);
        directory = std::filesystem::temp_directory_path() /
                    ("astc_pass_" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory);
    }
    void TearDown() override {
        // The scheduler may be null if the setup ended early. Otherwise the GPU has to be done
        // before the pass is destroyed, and the pass has to go before the base class takes down
        // the rest.
        if (scheduler) {
            scheduler->Finish();
        }
        astc_pass.reset();
        std::filesystem::remove_all(directory);
        ComputePassTest::TearDown();
    }

    // Returns the status from std::system, 0 for success, which the callers assert. The tool's
    // output goes to a log in the scratch directory, so it disappears with the directory in
    // TearDown.
    int Astcenc(const std::string& arguments) const {
        const std::string command = std::string(ASTCENC) + " " + arguments + " -silent > " +
                                    (directory / "astcenc.log").string() + " 2>&1";
        return std::system(command.c_str());
    }

    std::string Path(const char* name) const {
        return (directory / name).string();
    }

    // The blocks of an .astc file, row-major.
    static std::vector<u8> ReadBlocks(const std::string& path, const Footprint& footprint) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<u8> bytes((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
        // Bytes 4 and 5 of the header are the block width and height. The length is tested first,
        // so a file that is missing or too short is reported without being indexed.
        if (bytes.size() < 16 || bytes[4] != footprint.width || bytes[5] != footprint.height) {
            ADD_FAILURE() << "not an .astc file of " << footprint.width << "x" << footprint.height;
            return {};
        }
        return std::vector<u8>(bytes.begin() + 16, bytes.end());
    }

    // Decodes row-major blocks of a width x height image (layer after
    // layer) through the pass; RGBA float texels of layer `read_layer`.
    std::vector<float> DecodeOnGpu(const Footprint& footprint, u32 width, u32 height,
                                   std::span<const u8> blocks, u32 layers = 1,
                                   u32 read_layer = 0) {
        const auto info = MakeInfo(footprint.format, VideoCommon::ImageType::e2D, width, height,
                                   1, 1, static_cast<s32>(layers));
        Vulkan::Image image(*runtime, info, 0, 0);
        const auto swizzle_list = VideoCommon::FullUploadSwizzles(info);
        const std::span<const VideoCommon::SwizzleParameters> swizzles(swizzle_list.data(),
                                                                       swizzle_list.size());
        // Both counts round up to take in partial blocks. For 61 x 47 texels of 6x6 blocks they
        // are 66 / 6 = 11 and 52 / 6 = 8, so a layer has 11 * 8 * 16 = 1408 bytes.
        const u32 blocks_x = (width + footprint.width - 1) / footprint.width;
        const u32 blocks_y = (height + footprint.height - 1) / footprint.height;
        const std::size_t layer_blocks = std::size_t{blocks_x} * blocks_y * 16;
        std::vector<u8> guest(image.guest_size_bytes);
        for (u32 layer = 0; layer < layers; ++layer) {
            // Source and destination step differently: the linear blocks are packed layer after
            // layer, while guest layers start layer_stride bytes apart. Bytes that no block lands
            // on stay zero.
            Tegra::Texture::SwizzleTexture(
                std::span(guest).subspan(layer * info.layer_stride),
                blocks.subspan(layer * layer_blocks, layer_blocks), 16, blocks_x, blocks_y, 1,
                swizzles[0].block.height, 0, 0);
        }
        // One call decodes all the layers, although just read_layer is copied back afterwards.
        astc_pass->Assemble(image, UploadBytes(guest), swizzles);
        // A decoded texel is four 32-bit floats, hence 16 bytes. The channel c of texel (x, y)
        // ends up at index (y * width + x) * 4 + c.
        const std::vector<u8> bytes =
            ReadLayer(image.Handle(), width, height, read_layer, std::size_t{width} * height * 16);
        std::vector<float> texels(bytes.size() / sizeof(float));
        std::memcpy(texels.data(), bytes.data(), bytes.size());
        return texels;
    }

    // Width and height are those of the level being read, not of level 0, and size has to be the
    // byte count of exactly that area, at 16 bytes a texel.
    std::vector<u8> ReadLayer(VkImage image, u32 width, u32 height, u32 layer, std::size_t size,
                              u32 level = 0);

    std::optional<Vulkan::ASTCDecoderPass> astc_pass;
    std::filesystem::path directory;
};

// Copies one level of one layer into a download buffer and waits for it. The image has to be in
// the general layout, and it is put back there so that it can be read again.
std::vector<u8> AstcPassTest::ReadLayer(VkImage image, u32 width, u32 height, u32 layer,
                                        std::size_t size, u32 level) {
    const auto download = staging_pool->Request(size, Vulkan::MemoryUsage::Download);
    // Vulkan doesn't allow an image-to-buffer copy inside a render pass, so any open one is left
    // first.
    scheduler->RequestOutsideRenderPassOperationContext();
    // Everything is captured by value, so the recorded function doesn't depend on the locals of
    // this call.
    scheduler->Record([image, width, height, layer, level, buffer = download.buffer,
                       offset = download.offset](Vulkan::vk::CommandBuffer cmdbuf) {
        // The staging range may start anywhere in its buffer, so its offset is passed on. Zero row
        // length and image height mean tightly packed texels, which is the layout the callers
        // index.
        const VkBufferImageCopy copy{
            .bufferOffset = offset,
            .bufferRowLength = 0,
            .bufferImageHeight = 0,
            .imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, layer, 1},
            .imageOffset = {0, 0, 0},
            .imageExtent = {width, height, 1},
        };
        // The pass leaves its writes visible to compute and graphics in
        // the general layout; the copy reads in the transfer layout.
        auto to_layout = [&](VkImageLayout from, VkImageLayout to, VkAccessFlags src_access,
                             VkAccessFlags dst_access) {
            // The barrier covers all levels and layers although the copy reads one. This keeps the
            // whole image in a single layout, which a later call for another level or layer relies
            // on.
            return VkImageMemoryBarrier{
                .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                .pNext = nullptr,
                .srcAccessMask = src_access,
                .dstAccessMask = dst_access,
                .oldLayout = from,
                .newLayout = to,
                .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                .image = image,
                .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0,
                                     VK_REMAINING_ARRAY_LAYERS},
            };
        };
        // The copy has to wait for the shader writes of the decoder; without this it could read
        // texels that aren't written yet.
        cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                               VK_PIPELINE_STAGE_TRANSFER_BIT, 0, {}, {},
                               to_layout(VK_IMAGE_LAYOUT_GENERAL,
                                         VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                         VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT));
        cmdbuf.CopyImageToBuffer(image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, copy);
        // The copy just read the image, so there are no writes to make available and the source
        // access is 0. The barrier is still needed for the order and for the change of layout.
        cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT,
                               VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, {}, {},
                               to_layout(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                         VK_IMAGE_LAYOUT_GENERAL, 0,
                                         VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT));
    });
    // The mapped memory holds the texels once the GPU has run the copy, so this wait has to come
    // before the read below.
    scheduler->Finish();
    // The result is a copy cut to the requested size, independent of the staging memory.
    return std::vector<u8>(download.mapped_span.begin(), download.mapped_span.begin() + size);
}

// Gradients, noise, flat and grey areas and varying alpha, so that the
// encoder picks many block modes and partitionings.
std::vector<u8> LdrImage(u32 width, u32 height) {
    // With a fixed seed the image is the same on each run, so a mismatch can be reproduced.
    std::mt19937 random{6147};
    std::vector<u8> rgba(std::size_t{width} * height * 4);
    for (u32 y = 0; y < height; ++y) {
        for (u32 x = 0; x < width; ++x) {
            u8* const texel = &rgba[4 * (y * width + x)];
            const u32 noise = random() & 31;
            if (x < width / 3) {
                // The cast wraps large sums, which adds hard edges to the gradient: at width 61
                // the last column here is x = 19, and 19 * 12 + 31 = 259 is stored as 3.
                texel[0] = static_cast<u8>(x * 12 + noise);
                texel[1] = static_cast<u8>(y * 5);
                texel[2] = static_cast<u8>((x * y) ^ noise);
                texel[3] = 255;
            } else if (x < 2 * width / 3) {
                // Equal colour channels with an alpha that varies on its own: grey follows y while
                // alpha follows x.
                texel[0] = texel[1] = texel[2] = static_cast<u8>(y * 5 + noise);
                texel[3] = static_cast<u8>(x * 6);
            } else if (y < height / 2) {
                // Nearly flat: red stays within 200 to 207 and alpha within 252 to 255.
                texel[0] = static_cast<u8>(200 + (noise & 7));
                texel[1] = static_cast<u8>(40 + x);
                texel[2] = 90;
                texel[3] = static_cast<u8>(255 - (noise & 3));
            } else {
                // Red is pure noise and alpha jumps in steps of 16, while green and blue stay
                // smooth.
                texel[0] = static_cast<u8>(random());
                texel[1] = static_cast<u8>(x * 9);
                texel[2] = static_cast<u8>(255 - y * 3);
                texel[3] = static_cast<u8>(random() & 0xF0);
            }
        }
    }
    return rgba;
}

// Linear RGB from 0.001 to about 60: dark noise, bright gradients and
// saturated colours.
std::vector<float> HdrImage(u32 width, u32 height) {
    std::mt19937 random{2025};
    std::uniform_real_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> rgb(std::size_t{width} * height * 3);
    for (u32 y = 0; y < height; ++y) {
        for (u32 x = 0; x < width; ++x) {
            float* const texel = &rgb[3 * (y * width + x)];
            if (x < width / 2) {
                // The level doubles every four texels. At width 61 it runs from 2^-8, about 0.004,
                // at x = 0 to 2^-0.75, about 0.59, at x = 29.
                const float level = std::exp2(static_cast<float>(x) / 4.0f - 8.0f);
                texel[0] = level;
                texel[1] = level * (0.5f + 0.5f * noise(random));
                texel[2] = 0.001f + 0.01f * static_cast<float>(y);
            } else {
                texel[0] = 4.0f * noise(random);
                texel[1] = 60.0f * static_cast<float>(y) / static_cast<float>(height);
                // Blue jumps between 0.05 and 20 along diagonals seven texels apart, so
                // neighbouring texels differ by a factor of 400.
                texel[2] = (x + y) % 7 == 0 ? 20.0f : 0.05f;
            }
        }
    }
    return rgb;
}

u16 HalfBits(float value) {
    return std::bit_cast<u16>(static_cast<_Float16>(value));
}

// Widening a half to a float is exact. It serves to print the reference value in a failure
// message.
float HalfValue(u16 bits) {
    return static_cast<float>(std::bit_cast<_Float16>(bits));
}

// Neither size is a multiple of any block size in FOOTPRINTS. With 12x12 blocks, 61 = 5 * 12 + 1
// leaves a last column one texel wide, and 47 = 3 * 12 + 11 leaves a last row of 11.
constexpr u32 IMAGE_WIDTH = 61; // partial blocks at the right and bottom edges
constexpr u32 IMAGE_HEIGHT = 47;

// Compresses one image at each footprint, then decodes the same .astc file twice, with astcenc and
// with the pass. Errors of the compression itself thus appear on both sides and cancel out.
TEST_F(AstcPassTest, LdrTexturesDecodeLikeAstcenc) {
    const std::vector<u8> image = LdrImage(IMAGE_WIDTH, IMAGE_HEIGHT);
    ASSERT_NE(stbi_write_png(Path("in.png").c_str(), IMAGE_WIDTH, IMAGE_HEIGHT, 4, image.data(),
                             IMAGE_WIDTH * 4),
              0);
    for (const Footprint& footprint : FOOTPRINTS) {
        const std::string size =
            std::to_string(footprint.width) + "x" + std::to_string(footprint.height);
        SCOPED_TRACE(size);
        ASSERT_EQ(Astcenc("-cl " + Path("in.png") + " " + Path("t.astc") + " " + size +
                          " -thorough -j 2"),
                  0);
        ASSERT_EQ(Astcenc("-dl " + Path("t.astc") + " " + Path("ref.png") + " -j 2"), 0);
        const std::vector<u8> blocks = ReadBlocks(Path("t.astc"), footprint);
        const std::vector<float> ours = DecodeOnGpu(footprint, IMAGE_WIDTH, IMAGE_HEIGHT, blocks);

        int width = 0, height = 0, channels = 0;
        // Asking for four channels gives RGBA bytes whatever the PNG holds, so the index i means
        // the same in both images.
        stbi_uc* const reference = stbi_load(Path("ref.png").c_str(), &width, &height, &channels, 4);
        ASSERT_NE(reference, nullptr);
        // The sizes have to match before the loop, which indexes the reference by the length of
        // our own result.
        ASSERT_EQ(width * height * 4, static_cast<int>(ours.size()));
        int mismatches = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            // The float is brought to the 8-bit scale of the PNG with rounding: 0.5 becomes 127.5
            // and then 128. A difference of 1 is accepted.
            const int value = static_cast<int>(std::lround(ours[i] * 255.0f));
            // The count goes up for each texel channel that is off, but a message is printed just
            // for the first five. The loop carries on after a failure, so the reference is freed
            // below.
            if (std::abs(value - int{reference[i]}) > 1 && ++mismatches <= 5) {
                ADD_FAILURE() << "texel (" << (i / 4) % IMAGE_WIDTH << ", " << (i / 4) / IMAGE_WIDTH
                              << ") channel " << i % 4 << ": ours " << value << ", astcenc "
                              << int{reference[i]};
            }
        }
        stbi_image_free(reference);
        EXPECT_EQ(mismatches, 0);
    }
}

// The DDS astcenc writes for -dh: a 148-byte header, then RGBA half floats.
std::vector<u16> ReadDdsHalfs(const std::string& path, std::size_t count) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<u8> bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
    // The size is 4 bytes of magic, the 124-byte DDS header and its 20-byte DX10 extension.
    constexpr std::size_t HEADER = 148;
    // The length has to match exactly, and a file that can't be opened ends up here too, with 0
    // bytes. For 61 x 47 texels count is 11468, so 148 + 22936 = 23084 bytes are expected.
    if (bytes.size() != HEADER + count * 2) {
        ADD_FAILURE() << path << " has " << bytes.size() << " bytes";
        return {};
    }
    std::vector<u16> halfs(count);
    std::memcpy(halfs.data(), bytes.data() + HEADER, count * 2);
    return halfs;
}

TEST_F(AstcPassTest, HdrTexturesDecodeLikeAstcencWithinOneHalfUlp) {
    const std::vector<float> image = HdrImage(IMAGE_WIDTH, IMAGE_HEIGHT);
    // The input has three channels and no alpha; both decoders return four, and alpha is compared
    // like the others.
    ASSERT_NE(stbi_write_hdr(Path("in.hdr").c_str(), IMAGE_WIDTH, IMAGE_HEIGHT, 3, image.data()), 0);
    for (const Footprint& footprint : FOOTPRINTS) {
        const std::string size =
            std::to_string(footprint.width) + "x" + std::to_string(footprint.height);
        SCOPED_TRACE(size);
        ASSERT_EQ(Astcenc("-ch " + Path("in.hdr") + " " + Path("t.astc") + " " + size +
                          " -medium -j 2"),
                  0);
        ASSERT_EQ(Astcenc("-dh " + Path("t.astc") + " " + Path("ref.dds") + " -j 2"), 0);
        const std::vector<u8> blocks = ReadBlocks(Path("t.astc"), footprint);
        const std::vector<float> ours = DecodeOnGpu(footprint, IMAGE_WIDTH, IMAGE_HEIGHT, blocks);
        const std::vector<u16> reference = ReadDdsHalfs(Path("ref.dds"), ours.size());
        // ReadDdsHalfs returns an empty vector on failure, which has to be caught before the loop
        // indexes it.
        ASSERT_EQ(reference.size(), ours.size());
        int mismatches = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            // Our floats are rounded to halves and compared as integers, so the tolerance scales
            // with the value: 0x3C00 against 0x3C01 is one step and passes. Going through int
            // keeps the difference signed until abs.
            const int ulps = std::abs(int{HalfBits(ours[i])} - int{reference[i]});
            if (ulps > 1 && ++mismatches <= 5) {
                ADD_FAILURE() << "texel (" << (i / 4) % IMAGE_WIDTH << ", " << (i / 4) / IMAGE_WIDTH
                              << ") channel " << i % 4 << ": ours " << ours[i] << ", astcenc "
                              << HalfValue(reference[i]);
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// 13 x 7 texels of 6x6 blocks: 3 x 2 blocks, the right and bottom ones
// partly outside; every texel takes its block's colour.
TEST_F(AstcPassTest, SpecialBlocksFillTheirFootprintInsideTheImage) {
    constexpr Footprint SIX{6, 6, PixelFormat::ASTC_2D_6X6_UNORM};
    Block reserved{}; // block mode bits 0-3 zero: reserved
    reserved[0] = 0x80;
    Block dual_plane_four_partitions{};
    // The block mode is the low 11 bits: 0x42 here and bit 10 from the 0x04 below. The next two
    // bits hold the partition count minus one, so the second byte is 0x04 | 0x18 = 0x1C. ASTC
    // doesn't allow two planes together with four partitions.
    dual_plane_four_partitions[0] = 0x42; // mode 0x442: dual plane
    dual_plane_four_partitions[1] = 0x04 | (3 << 3); // four partitions
    struct Case {
        const char* name;
        Block block;
        std::array<float, 4> rgba;
    };
    // The order is the row-major order of the blocks in the image. The invalid blocks are expected
    // to give zero in all channels, alpha included. In the HDR case the values are half floats:
    // 0x4500 is 5, 0x3C00 is 1 and 0x3800 is 0.5.
    const std::array<Case, 6> cases{{
        {"opaque red void extent", VoidExtent({65535, 0, 0, 65535}), {1, 0, 0, 1}},
        {"reserved block mode", reserved, {0, 0, 0, 0}},
        {"grey void extent", VoidExtent({0x8080, 0x4040, 0xFFFF, 0x0000}),
         {0x8080 / 65535.0f, 0x4040 / 65535.0f, 1, 0}},
        {"hdr void extent", VoidExtent({0x4500, 0x3C00, 0x0000, 0x3800}, true), {5, 1, 0, 0.5f}},
        {"dual plane with four partitions", dual_plane_four_partitions, {0, 0, 0, 0}},
        {"all zero", Block{}, {0, 0, 0, 0}},
    }};
    std::vector<u8> blocks;
    for (const Case& c : cases) {
        blocks.insert(blocks.end(), c.block.begin(), c.block.end());
    }
    const std::vector<float> texels = DecodeOnGpu(SIX, 13, 7, blocks);
    for (u32 y = 0; y < 7; ++y) {
        for (u32 x = 0; x < 13; ++x) {
            // Finds the block that covers the texel, with three blocks to a row. Texel (12, 6)
            // gives 1 * 3 + 2 = 5, the all-zero block, and is the one texel of that block inside
            // the image.
            const Case& expected = cases[(y / 6) * 3 + x / 6];
            for (u32 c = 0; c < 4; ++c) {
                EXPECT_FLOAT_EQ(texels[(y * 13 + x) * 4 + c], expected.rgba[c])
                    << expected.name << " at (" << x << ", " << y << ") channel " << c;
            }
        }
    }
}

// Layers are layer_stride apart in the guest data.
TEST_F(AstcPassTest, EveryLayerIsDecoded) {
    constexpr Footprint FOUR{4, 4, PixelFormat::ASTC_2D_4X4_UNORM};
    std::vector<u8> blocks;
    // An 8 x 8 layer is 2 x 2 blocks of 4x4, hence four equal blocks a layer. Red is 0x1111,
    // 0x2222 and 0x3333 by layer, so a layer decoded from the wrong place shows up as a wrong red.
    for (u16 layer = 0; layer < 3; ++layer) {
        for (int i = 0; i < 4; ++i) {
            const Block block = VoidExtent({static_cast<u16>(0x1111 * (layer + 1)), 0, 0, 65535});
            blocks.insert(blocks.end(), block.begin(), block.end());
        }
    }
    for (u32 layer = 0; layer < 3; ++layer) {
        // Each round uploads and decodes all three layers into a new image and reads back a
        // different one.
        const std::vector<float> texels = DecodeOnGpu(FOUR, 8, 8, blocks, 3, layer);
        EXPECT_FLOAT_EQ(texels[0], 0x1111 * (layer + 1) / 65535.0f) << layer;
        // The red channel of the last texel, index 63 * 4 = 252. Together with the first texel it
        // checks opposite corners, and so the first and the last block.
        EXPECT_FLOAT_EQ(texels[(8 * 8 - 1) * 4], 0x1111 * (layer + 1) / 65535.0f) << layer;
    }
}

// Every listed level is decoded from its own offset into its own view.
TEST_F(AstcPassTest, EveryLevelIsDecoded) {
    const auto info = MakeInfo(PixelFormat::ASTC_2D_4X4_UNORM, VideoCommon::ImageType::e2D, 16, 16,
                               1, 2);
    Vulkan::Image image(*runtime, info, 0, 0);
    const auto swizzle_list = VideoCommon::FullUploadSwizzles(info);
    // One entry per level is needed: the loop below fills the guest data from the entries, and
    // Assemble decodes from the same list.
    ASSERT_EQ(swizzle_list.size(), 2u);
    std::vector<u8> guest(image.guest_size_bytes);
    for (const VideoCommon::SwizzleParameters& swizzle : swizzle_list) {
        const u32 blocks = swizzle.num_tiles.width * swizzle.num_tiles.height;
        // Red tells the levels apart: 0x2000 for level 0 and 0x4000 for level 1.
        const Block block = VoidExtent({static_cast<u16>(0x2000 * (swizzle.level + 1)), 0, 0, 65535});
        std::vector<u8> linear;
        for (u32 i = 0; i < blocks; ++i) {
            linear.insert(linear.end(), block.begin(), block.end());
        }
        // Offset, size in blocks and block height are taken from the entry of the level, since a
        // smaller level may use a smaller block height than level 0.
        Tegra::Texture::SwizzleTexture(std::span(guest).subspan(swizzle.buffer_offset), linear, 16,
                                       swizzle.num_tiles.width, swizzle.num_tiles.height, 1,
                                       swizzle.block.height, 0, 0);
    }
    astc_pass->Assemble(image, UploadBytes(guest),
                        std::span(swizzle_list.data(), swizzle_list.size()));
    for (u32 level = 0; level < 2; ++level) {
        // The levels are 16 and 8 texels wide, and ReadLayer needs the size of the level it reads.
        const u32 size = 16 >> level;
        const std::vector<u8> bytes =
            ReadLayer(image.Handle(), size, size, 0, std::size_t{size} * size * 16, level);
        std::vector<float> texels(bytes.size() / sizeof(float));
        std::memcpy(texels.data(), bytes.data(), bytes.size());
        EXPECT_FLOAT_EQ(texels[0], 0x2000 * (level + 1) / 65535.0f) << level;
        // Four floats before the end is the red channel of the last texel; for level 1 that is
        // index 256 - 4 = 252.
        EXPECT_FLOAT_EQ(texels[texels.size() - 4], 0x2000 * (level + 1) / 65535.0f) << level;
    }
}

} // namespace AstcPassTests
} // namespace VkBench
