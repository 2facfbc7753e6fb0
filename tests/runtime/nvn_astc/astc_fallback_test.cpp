// ASTC textures of the NVN layer on a device without ASTC (lavapipe): the
// host formats, and a 6x6 texture made by astcenc, converted on upload,
// uploaded into a Vulkan image and fetched back with texelFetch, against
// what astcenc -dl gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <stb_image.h>
#include <stb_image_write.h>

#include "compute_harness.h"
#include "host_shaders/bc_fetch_comp_spv.h"
#include "nvn/objects/astc_fallback.h"

namespace {

using rt::nvn::AstcHostFormat;
using Settings::AstcDecompression;

// Checks the choice of host format with and without ASTC support, then the upload size each
// decompression mode asks for.
TEST(NvnAstcFallback, HostFormats) {
    struct Case {
        uint32_t format;
        bool has_astc;
        AstcDecompression mode;
        VkFormat expected;
    };
    // The cases sit at the edges of the range: 121 to 134 are the UNORM block sizes and 135 to 148
    // the SRGB ones, so 120 and 149 fall just outside and give no format. With ASTC present the
    // mode has no effect, as the Bc1 row shows: 2 x 125 - 85 = 165 is still the 6x6 UNORM format.
    const Case cases[] = {
        {121, true, AstcDecompression::Uncompressed, VK_FORMAT_ASTC_4x4_UNORM_BLOCK},   // 2 x 121 - 85
        {135, true, AstcDecompression::Uncompressed, VK_FORMAT_ASTC_4x4_SRGB_BLOCK},    // 2 x 135 - 112
        {125, true, AstcDecompression::Bc1, VK_FORMAT_ASTC_6x6_UNORM_BLOCK},
        {148, true, AstcDecompression::Uncompressed, VK_FORMAT_ASTC_12x12_SRGB_BLOCK},
        {125, false, AstcDecompression::Uncompressed, VK_FORMAT_R8G8B8A8_UNORM},
        {139, false, AstcDecompression::Uncompressed, VK_FORMAT_R8G8B8A8_SRGB},
        {125, false, AstcDecompression::Bc1, VK_FORMAT_BC1_RGBA_UNORM_BLOCK},
        {139, false, AstcDecompression::Bc3, VK_FORMAT_BC3_SRGB_BLOCK},
        {120, false, AstcDecompression::Uncompressed, VK_FORMAT_UNDEFINED},
        {149, false, AstcDecompression::Uncompressed, VK_FORMAT_UNDEFINED},
    };
    for (const Case& c : cases) {
        const AstcHostFormat host = rt::nvn::HostFormatOfAstc(c.format, c.has_astc, c.mode);
        EXPECT_EQ(host.format, c.expected) << c.format;
        // Only a known format on a device without ASTC counts as converted; an unknown one must
        // not claim to be.
        EXPECT_EQ(host.converted, !c.has_astc && c.expected != VK_FORMAT_UNDEFINED) << c.format;
    }
    const AstcHostFormat six = rt::nvn::HostFormatOfAstc(125, false, AstcDecompression::Uncompressed);
    EXPECT_EQ(six.block_width, 6u);
    EXPECT_EQ(six.block_height, 6u);
    // For 10x10 texels and 2 layers, RGBA8 takes 10 x 10 x 4 x 2 = 800 bytes. The BC modes round
    // up to 3x3 blocks of 4x4 texels: 9 x 8 x 2 = 144 for BC1 and 9 x 16 x 2 = 288 for BC3.
    EXPECT_EQ(rt::nvn::AstcUploadSize(six, 10, 10, 2, AstcDecompression::Uncompressed), 800u);
    EXPECT_EQ(rt::nvn::AstcUploadSize(six, 10, 10, 2, AstcDecompression::Bc1), 144u);
    EXPECT_EQ(rt::nvn::AstcUploadSize(six, 10, 10, 2, AstcDecompression::Bc3), 288u);
}

// One 4x4 block is 16 bytes in and 4 x 4 x 4 = 64 bytes out, so 15 and 63 are each one byte short.
// The 0x5A fill shows that a refused conversion leaves the output untouched.
TEST(NvnAstcFallback, ShortSpansAreRefused) {
    const AstcHostFormat host = rt::nvn::HostFormatOfAstc(121, false, AstcDecompression::Uncompressed);
    const std::vector<uint8_t> block(16, 0);
    std::vector<uint8_t> output(64, 0x5A);
    EXPECT_FALSE(rt::nvn::ConvertAstcUpload(host, std::span(block).first(15), 4, 4, 1,
                                            AstcDecompression::Uncompressed, output));
    EXPECT_FALSE(rt::nvn::ConvertAstcUpload(host, block, 4, 4, 1, AstcDecompression::Uncompressed,
                                            std::span(output).first(63)));
    EXPECT_EQ(output, std::vector<uint8_t>(64, 0x5A));
    EXPECT_TRUE(rt::nvn::ConvertAstcUpload(host, block, 4, 4, 1, AstcDecompression::Uncompressed, output));
    EXPECT_EQ(output, std::vector<uint8_t>(64, 0)); // an all-zero block is illegal: zeros
}

TEST(NvnAstcFallback, LavapipeGetsAstcencTexelsThroughRgba8) {
    ShaderTest::ComputeDevice& device = ShaderTest::ComputeDevice::Get();
    VkPhysicalDeviceFeatures features{};
    vkGetPhysicalDeviceFeatures(device.Physical(), &features);
    const AstcHostFormat host =
        rt::nvn::HostFormatOfAstc(125, features.textureCompressionASTC_LDR == VK_TRUE, AstcDecompression::Uncompressed);
    // With native ASTC the conversion would be bypassed and the rest of the test would prove
    // nothing, so it stops here.
    ASSERT_TRUE(host.converted) << "lavapipe has no ASTC";
    ASSERT_EQ(host.format, VK_FORMAT_R8G8B8A8_UNORM);

    // Neither side is a multiple of 6, so the 11 x 8 blocks include partly used ones at the right
    // and bottom edges, whose surplus texels must be dropped.
    constexpr uint32_t kWidth = 61;
    constexpr uint32_t kHeight = 47;
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("nvn_astc_" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    // The fixed seed gives the same image on each run.
    std::mt19937 random{125};
    std::vector<uint8_t> image(kWidth * kHeight * 4);
    for (size_t i = 0; i < image.size(); ++i) {
        // Alpha falls with the column, from 255 at the left to 195 at column 60. The colour
        // channels are a ramp that wraps at 256, with 4 bits of noise on top.
        image[i] = static_cast<uint8_t>((i % 4 == 3) ? 255 - (i / 4) % 61 : (i * 7 + (random() & 15)));
    }
    const std::string png = (directory / "in.png").string();
    const std::string astc = (directory / "t.astc").string();
    const std::string ref = (directory / "ref.png").string();
    ASSERT_NE(stbi_write_png(png.c_str(), kWidth, kHeight, 4, image.data(), kWidth * 4), 0);
    // Both commands use the linear LDR profile, so no sRGB curve enters the comparison. The
    // reference is astcenc's own decoding of the file, which keeps compression loss out of the
    // result.
    ASSERT_EQ(std::system((std::string(ASTCENC) + " -cl " + png + " " + astc + " 6x6 -medium -j 2 -silent").c_str()),
              0);
    ASSERT_EQ(std::system((std::string(ASTCENC) + " -dl " + astc + " " + ref + " -j 2 -silent").c_str()), 0);
    std::ifstream file(astc, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    int w = 0, h = 0, channels = 0;
    stbi_uc* const expected = stbi_load(ref.c_str(), &w, &h, &channels, 4);
    // Both files are in memory by now, so the directory can go before the checks that may end the
    // test.
    std::filesystem::remove_all(directory);
    ASSERT_NE(expected, nullptr);

    std::vector<uint8_t> texels(rt::nvn::AstcUploadSize(host, kWidth, kHeight, 1, AstcDecompression::Uncompressed));
    // An .astc file starts with a 16-byte header; the converter wants just the blocks behind it.
    ASSERT_TRUE(rt::nvn::ConvertAstcUpload(host, std::span(bytes).subspan(16), kWidth, kHeight, 1,
                                           AstcDecompression::Uncompressed, texels));
    ShaderTest::ComputeJob job(device);
    const std::vector<float> zeros(kWidth * kHeight * 4);
    const size_t out = job.AddStorageBuffer(0, std::as_bytes(std::span{zeros}));
    job.AddUploadedSampledImage(1, host.format, kWidth, kHeight, std::as_bytes(std::span{texels}));
    const uint32_t size[2]{kWidth, kHeight};
    job.SetPushConstants(std::as_bytes(std::span{size}));
    // The division rounds up, giving 8 x 6 groups, so the last columns and rows are fetched too.
    job.Dispatch(BC_FETCH_COMP_SPV, (kWidth + 7) / 8, (kHeight + 7) / 8);
    const std::vector<float> fetched = job.ReadAs<float>(out);
    int mismatches = 0;
    for (size_t i = 0; i < fetched.size(); ++i) {
        const long value = std::lround(fetched[i] * 255.0f);
        // One step of difference is allowed for rounding. The count rises only for larger
        // differences, and just the first five are printed, so a broken conversion does not flood
        // the log.
        if (std::labs(value - long{expected[i]}) > 1 && ++mismatches <= 5) {
            ADD_FAILURE() << "texel " << i / 4 << " channel " << i % 4 << ": " << value << ", astcenc "
                          << int{expected[i]};
        }
    }
    stbi_image_free(expected);
    EXPECT_EQ(mismatches, 0);
}

} // namespace
