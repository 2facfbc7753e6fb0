// The FSR and SGSR upscalers: FSR's constant records (and those a draw
// pushes for a crop), both passes on flat frames, the FP32 modules without
// shaderFloat16, SGSR's push constants and both SGSR variants against a CPU
// SGSR written from the filter's steps.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "common/settings.h"
#include "host_shaders/vulkan_fidelityfx_fsr_easu_fp32_frag_spv.h"
#include "host_shaders/vulkan_fidelityfx_fsr_rcas_fp32_frag_spv.h"
#include "pass_fixture.h"
#include "video_core/renderer_vulkan/present/fsr.h"
#include "video_core/renderer_vulkan/present/fsr_constants.h"
#include "video_core/renderer_vulkan/present/sgsr.h"

namespace upscale_pass_test {

using namespace Vulkan;
using present_pass_fixture::Picture;
using present_pass_fixture::Pixel;
using present_pass_fixture::RoundToHalf;
using VkBench::Interposer;

// Push constants are stored as raw 32-bit words; this reads one back as the float it holds.
float AsFloat(u32 bits) {
    return std::bit_cast<float>(bits);
}

TEST(FsrConstants, SharpnessInStopsAsFloatAndPackedHalves) {
    // The sharpness is two to the power of minus the stops. Slider 100 is one stop, so con0 is 0.5
    // (0x3F800000 would be 1.0), and con1 holds the same 0.5 as a half, 0x3800, in both of its
    // 16-bit parts.
    const struct {
        int slider;
        u32 con0, con1;
    } cases[] = {{0, 0x3F800000, 0x3C003C00}, {100, 0x3F000000, 0x38003800}, {200, 0x3E800000, 0x34003400}};
    for (const auto& c : cases) {
        // Starting from ones shows that words 2 and 3 are really written as zero.
        std::array<u32, 4> con{1, 1, 1, 1};
        ::FSR::FsrRcasCon(con.data(), static_cast<float>(c.slider) / 100.0f);
        EXPECT_EQ(con[0], c.con0) << c.slider;
        EXPECT_EQ(con[1], c.con1) << c.slider;
        EXPECT_EQ(con[2], 0u);
        EXPECT_EQ(con[3], 0u);
    }
}

TEST(FsrConstants, HalvesTruncateAndSaturate) {
    // 65504 is the largest finite half. Larger values and infinity stop there at 0x7BFF instead of
    // becoming the half infinity 0x7C00, and negative zero keeps its sign bit.
    const struct {
        float value;
        u16 half;
    } cases[] = {
        {1.0f, 0x3C00},       {-2.0f, 0xC000},      {65504.0f, 0x7BFF}, {1e9f, 0x7BFF},
        {INFINITY, 0x7BFF},   {1.0009765f, 0x3C00}, // just below the next half: truncated
        {6.1035156e-05f, 0x0400},                   // the smallest normal half
        {5.9604645e-08f, 0x0001},                   // the smallest subnormal half
        {2.9e-08f, 0x0000},   {-0.0f, 0x8000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(::FSR::FloatToHalf(c.value), c.half) << c.value;
    }
}

TEST(FsrConstants, EasuFromInputViewportAndOutput) {
    std::array<u32, 16> con{};
    ::FSR::FsrEasuConOffset(&con[0], &con[4], &con[8], &con[12], 1280, 720, 1280, 720, 1920, 1080, 0, 0);
    // The first two words are input over output, 1280 / 1920 and 720 / 1080. The next two move to
    // pixel centres: 0.5 * 0.6667 - 0.5 = -0.1667.
    EXPECT_FLOAT_EQ(AsFloat(con[0]), 0.6666667f);
    EXPECT_FLOAT_EQ(AsFloat(con[1]), 0.6666667f);
    EXPECT_FLOAT_EQ(AsFloat(con[2]), -0.16666667f);
    EXPECT_FLOAT_EQ(AsFloat(con[3]), -0.16666667f);
    // These are texel offsets as fractions of the input size. Each is a single division, so the
    // bits can be compared exactly, signs included.
    const std::array<float, 12> rest{1 / 1280.f, 1 / 720.f, 1 / 1280.f, -1 / 720.f, -1 / 1280.f, 2 / 720.f,
                                     1 / 1280.f, 2 / 720.f, 0.f,         4 / 720.f,  0.f,         0.f};
    for (size_t i = 0; i < rest.size(); ++i) {
        EXPECT_EQ(con[4 + i], std::bit_cast<u32>(rest[i])) << i;
    }
    // The crop (0.25, 0, 1, 1): a 960 x 720 viewport at (320, 0).
    ::FSR::FsrEasuConOffset(&con[0], &con[4], &con[8], &con[12], 960, 720, 1280, 720, 1920, 1080, 320, 0);
    // 960 / 1920 is 0.5, and the centre shift 0.5 * 0.5 - 0.5 = -0.25 is added to the viewport's
    // left edge at 320, giving 319.75.
    EXPECT_FLOAT_EQ(AsFloat(con[0]), 0.5f);
    EXPECT_FLOAT_EQ(AsFloat(con[2]), 319.75f);
}

TEST(SgsrConstants, FromTheCrop) {
    const SGSR::PushConstants full = SGSR::MakePushConstants({1280, 720}, {0.0f, 0.0f, 1.0f, 1.0f}, 25);
    EXPECT_FLOAT_EQ(full.scale[0], 1.0f / 1280);
    EXPECT_FLOAT_EQ(full.scale[1], 1.0f / 720);
    EXPECT_FLOAT_EQ(full.size[0], 1280.0f);
    EXPECT_FLOAT_EQ(full.size[1], 720.0f);
    EXPECT_FLOAT_EQ(full.resize_factor[0], 1.0f);
    EXPECT_FLOAT_EQ(full.resize_factor[1], 1.0f);
    EXPECT_FLOAT_EQ(full.edge_sharpness, 0.25f);
    // Top 1 and bottom 0 flip the picture. The resize factor keeps the sign, -1, while the size in
    // texels is the absolute value, 720; the scale depends on the whole input and not on the crop.
    const SGSR::PushConstants mirrored = SGSR::MakePushConstants({1280, 720}, {0.0f, 1.0f, 0.5f, 0.0f}, 0);
    EXPECT_FLOAT_EQ(mirrored.scale[1], 1.0f / 720);
    EXPECT_FLOAT_EQ(mirrored.size[0], 640.0f);
    EXPECT_FLOAT_EQ(mirrored.size[1], 720.0f);
    EXPECT_FLOAT_EQ(mirrored.resize_factor[0], 0.5f);
    EXPECT_FLOAT_EQ(mirrored.resize_factor[1], -1.0f);
    EXPECT_FLOAT_EQ(mirrored.edge_sharpness, 0.0f);
}

// ---- SGSR on the CPU ---------------------------------------------------------

// The green channel as a clamp-to-border (black) gather would read it.
float Green(const Picture& picture, int x, int y) {
    // Coordinates are signed so that taps left of or above the picture, such as -1, land here and
    // do not wrap to a huge index.
    if (x < 0 || y < 0 || x >= static_cast<int>(picture.extent.width) || y >= static_cast<int>(picture.extent.height)) {
        return 0.0f;
    }
    return picture.At(static_cast<u32>(x), static_cast<u32>(y))[1];
}

// textureGather of green at normalised (u, v): (i0, j1), (i1, j1), (i1, j0), (i0, j0).
std::array<float, 4> Gather(const Picture& picture, float u, float v) {
    // Texel centres lie at half coordinates, hence the 0.5. std::floor is needed before the cast
    // because a cast alone rounds towards zero: u = 0 gives -0.5, which has to become texel -1,
    // not 0.
    const int i0 = static_cast<int>(std::floor(u * static_cast<float>(picture.extent.width) - 0.5f));
    const int j0 = static_cast<int>(std::floor(v * static_cast<float>(picture.extent.height) - 0.5f));
    return {Green(picture, i0, j0 + 1), Green(picture, i0 + 1, j0 + 1), Green(picture, i0 + 1, j0),
            Green(picture, i0, j0)};
}

// One output pixel of a same-size, full-crop SGSR (texcoord at texel centres).
Pixel CpuSgsr(const Picture& in, u32 px, u32 py, bool edge_dir, float sharpness) {
    const float w = static_cast<float>(in.extent.width), h = static_cast<float>(in.extent.height);
    Pixel colour = in.At(px, py);
    const float tx = (static_cast<float>(px) + 0.5f) / w, ty = (static_cast<float>(py) + 0.5f) / h;
    // At the same size p_x comes to px and p_y to py + 1, up to rounding. The extra row puts the
    // gather between rows py and py + 1, so L[2] is the pixel itself, L[1] the one below it, and
    // L[3] and L[0] their left neighbours.
    const float p_x = tx * w - 0.5f, p_y = ty * h + 0.5f;
    const float pix_x = std::floor(p_x), pix_y = std::floor(p_y);
    const float cu = pix_x / w, cv = pix_y / h;
    const float pl_x = p_x - pix_x, pl_y = p_y - pix_y;
    std::array<float, 4> L = Gather(in, cu, cv);
    // Since L[2] is the pixel itself here, the vote is twice the green step to the pixel below: a
    // step of more than 4/255 starts the filter. Below that the colour passes through with only
    // its alpha changed. Past it the taps cannot all equal their mean, so sum_abs is not zero when
    // it divides.
    const float vote = std::fabs(L[2] - L[1]) + std::fabs(colour[1] - L[1]) + std::fabs(colour[1] - L[2]);
    if (vote > 8.0f / 255.0f) {
        std::array<float, 4> R = Gather(in, cu + 2 / w, cv);
        const auto up = Gather(in, cu + 1 / w, cv - 1 / h);
        const auto down = Gather(in, cu + 1 / w, cv + 1 / h);
        // Together with L and R this makes twelve taps around the 2 x 2 block at the pixel: two
        // from the row above the block, two from the row below, and four on each of the block's
        // own rows.
        std::array<float, 4> U{up[3], up[2], down[1], down[0]};
        // The mean covers just the inner 2 x 2 block. Taking it from all taps makes the filter
        // work on contrast, which is why the centre's green also has the mean subtracted when
        // delta is formed.
        const float mean = (L[1] + L[2] + R[0] + R[3]) / 4;
        for (auto* v4 : {&L, &R, &U}) {
            for (float& v : *v4) v -= mean;
        }
        // The limits are taken after the mean is removed, so they are on the same scale as the
        // filtered value they clamp later.
        const float lo = std::min({L[1], L[2], R[0], R[3]});
        const float hi = std::max({L[1], L[2], R[0], R[3]});
        // Each tap holds its x and y distance from the sample point and its green contrast. The
        // distances must stay paired with the gather order: U[2] is one column right and two rows
        // down, hence (pl_x - 1, pl_y - 2).
        const std::array<std::array<float, 3>, 12> taps{{
            {pl_x, pl_y + 1, U[0]}, {pl_x - 1, pl_y + 1, U[1]}, {pl_x - 1, pl_y - 2, U[2]}, {pl_x, pl_y - 2, U[3]},
            {pl_x + 1, pl_y - 1, L[0]}, {pl_x, pl_y - 1, L[1]}, {pl_x, pl_y, L[2]}, {pl_x + 1, pl_y, L[3]},
            {pl_x - 1, pl_y - 1, R[0]}, {pl_x - 2, pl_y - 1, R[1]}, {pl_x - 2, pl_y, R[2]}, {pl_x - 1, pl_y, R[3]},
        }};
        float sum_abs = 0;
        for (const auto& t : taps) sum_abs += std::fabs(t[2]);
        float weights = 0, filtered = 0;
        if (edge_dir) {
            const float std_dev = (10.14185f / sum_abs) * (10.14185f / sum_abs);
            // These are the two diagonal differences of the inner block. Their sum is the change
            // from left to right and their difference the change from top to bottom, each over
            // both rows or columns.
            const float a = R[0] - L[2], b = R[3] - L[1];
            const float dx = a + b, dy = a - b;
            // The small constant keeps the root above zero when both diagonals are flat, so the
            // division below stays finite.
            const float norm = std::sqrt(dx * dx + 3.07574e-5f + dy * dy);
            const float dir_x = dx / norm, dir_y = dy / norm;
            for (const auto& [x, y, c] : taps) {
                const float e = x * dir_y + y * dir_x;
                // The factor on e * e runs from -1 to -0.3, so a tap's distance along e shrinks,
                // most of all for taps of low contrast. With a purely horizontal change dir is
                // about (1, 0) and e is y: taps above and below then count as near.
                const float d = x * x + y * y + e * e * (std::clamp(c * c * std_dev, 0.0f, 1.0f) * 0.7f - 1.0f);
                // The weight is 64 at d = 0, crosses zero at 1 and is negative up to 4; that
                // negative part is what sharpens.
                const float wt = (d - 1) * (d - 4) * (d - 4) * (d - 4);
                weights += wt;
                filtered += wt * c;
            }
        } else {
            const float std_dev = 2.181818f / sum_abs;
            for (const auto& [x, y, c] : taps) {
                const float d = 0.55f * (x * x + y * y) + std::clamp(std::fabs(c) * std_dev, 0.0f, 1.0f);
                weights += 3.8125f * (d - 1) * (d - 4);
                filtered += c;
            }
        }
        // The filtered contrast may not leave the range of the four inner taps, which prevents
        // overshoot at edges. What remains after subtracting the centre's own contrast is the
        // change to apply.
        float delta = std::clamp(sharpness * filtered / weights, lo, hi) - (colour[1] - mean);
        // The change is limited to 23/255 either way and added equally to red, green and blue,
        // although it was computed from green alone.
        delta = std::clamp(delta, -23.0f / 255.0f, 23.0f / 255.0f);
        for (int c = 0; c < 3; ++c) colour[c] = std::clamp(colour[c] + delta, 0.0f, 1.0f);
    }
    // Alpha is set to 1 on both paths, filtered or not.
    colour[3] = 1.0f;
    return colour;
}

constexpr VkExtent2D kExtent{40, 24};

Picture Flat(Pixel colour, VkExtent2D extent = kExtent) {
    Picture picture{extent, {}};
    picture.pixels.assign(size_t{extent.width} * extent.height, colour);
    return picture;
}

// Values such as 1/255 have no exact half, so the CPU filter must start from rounded channels to
// be comparable with a pass that reads half floats.
Picture AsHalves(Picture picture) {
    for (Pixel& pixel : picture.pixels) {
        for (float& channel : pixel) channel = RoundToHalf(channel);
    }
    return picture;
}

class UpscalePass : public present_pass_fixture::PassTest {};

TEST_F(UpscalePass, FsrKeepsAFlatFrameFlatInside) {
    const Pixel colour{0.25f, 0.5f, 0.75f, 1.0f};
    Upload(Flat(colour));
    constexpr VkExtent2D output{64, 40};
    const Common::Rectangle<float> full{0.0f, 0.0f, 1.0f, 1.0f};
    Vulkan::FSR fsr(*device, Allocator(), 1, output);
    const Picture fsr_out = Read(fsr.Draw(*device, *scheduler, 0, *source, *source_view, kExtent, full), output);
    // The pass samples with the clamp-to-border (black) sampler: the taps
    // of the outermost pixels reach the border, so only the inside is flat.
    for (u32 y = 3; y + 3 < output.height; ++y) {
        for (u32 x = 3; x + 3 < output.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(fsr_out.At(x, y)[c], colour[c], 1.0f / 1024.0f) << x << "," << y;
            }
        }
    }
}

TEST_F(UpscalePass, SgsrKeepsAFlatFrameWithAlphaOne) {
    // The source alpha is 0.5 so that an alpha of 1 in the output can only have been written by
    // the pass.
    const Pixel colour{0.25f, 0.5f, 0.75f, 0.5f};
    Upload(Flat(colour));
    constexpr VkExtent2D output{64, 40};
    const Common::Rectangle<float> full{0.0f, 0.0f, 1.0f, 1.0f};
    for (const bool edge_dir : {false, true}) {
        SGSR sgsr(*device, Allocator(), 1, output, edge_dir);
        const Picture out = Read(sgsr.Draw(*device, *scheduler, 0, *source, *source_view, kExtent, full), output);
        // Inside the border band (whose samples mix in the black border)
        // nothing changes and alpha is 1.
        for (u32 y = 2; y + 2 < output.height; ++y) {
            for (u32 x = 2; x + 2 < output.width; ++x) {
                // The comparison can be exact: 0.25, 0.5 and 0.75 are all exact as halves, and a
                // flat area has no contrast for the filter to act on.
                EXPECT_EQ(out.At(x, y), (Pixel{0.25f, 0.5f, 0.75f, 1.0f})) << x << "," << y << " " << edge_dir;
            }
        }
    }
}

TEST_F(UpscalePass, SgsrMatchesTheCpuFilterOnRandomInput) {
    Picture noise{kExtent, {}};
    // A fixed seed gives the same frame on every run; the braced list also fixes the order in
    // which the channels draw their numbers.
    std::mt19937 random(124);
    for (u32 i = 0; i < kExtent.width * kExtent.height; ++i) {
        noise.pixels.push_back({static_cast<float>(random() % 256) / 255.0f, static_cast<float>(random() % 256) / 255.0f,
                                static_cast<float>(random() % 256) / 255.0f, 0.5f});
    }
    Upload(noise);
    const Picture source_halves = AsHalves(noise);
    // The slider counts hundredths, so 80 matches the 0.8 handed to the CPU filter below. It must
    // be set before Draw.
    Settings::values.fsr_sharpening_slider.SetValue(80);
    for (const bool edge_dir : {false, true}) {
        SCOPED_TRACE(edge_dir);
        SGSR sgsr(*device, Allocator(), 1, kExtent, edge_dir);
        const Picture out =
            Read(sgsr.Draw(*device, *scheduler, 0, *source, *source_view, kExtent, {0.0f, 0.0f, 1.0f, 1.0f}), kExtent);
        int changed = 0;
        for (u32 y = 0; y < kExtent.height; ++y) {
            for (u32 x = 0; x < kExtent.width; ++x) {
                const Pixel cpu = CpuSgsr(source_halves, x, y, edge_dir, 0.8f);
                const Pixel& gpu = out.At(x, y);
                for (int c = 0; c < 4; ++c) {
                    EXPECT_NEAR(gpu[c], cpu[c], 1.0f / 256.0f) << "at " << x << "," << y << " channel " << c;
                }
                // Counts the pixels whose green moved by more than 0.001. Without this check a
                // pass and a CPU filter that both left the picture alone would agree and the test
                // would prove nothing.
                changed += std::fabs(gpu[1] - source_halves.At(x, y)[1]) > 1e-3f;
            }
        }
        EXPECT_GT(changed, 100);
    }
    // The setting is shared by the whole process, and the FSR push constant test expects the value
    // 25.
    Settings::values.fsr_sharpening_slider.SetValue(25);
}

TEST_F(UpscalePass, SgsrMirrorsANegativeCropExtent) {
    // Red fills the upper half and blue the lower. Neither has any green, so the vote stays at
    // zero across the seam and the colours come through unfiltered and exact.
    Picture halves = Flat({1.0f, 0.0f, 0.0f, 1.0f});
    for (u32 y = kExtent.height / 2; y < kExtent.height; ++y) {
        for (u32 x = 0; x < kExtent.width; ++x) halves.At(x, y) = {0.0f, 0.0f, 1.0f, 1.0f};
    }
    Upload(halves);
    SGSR sgsr(*device, Allocator(), 1, kExtent, false);
    const Picture out =
        Read(sgsr.Draw(*device, *scheduler, 0, *source, *source_view, kExtent, {0.0f, 1.0f, 1.0f, 0.0f}), kExtent);
    // Under the flip, output row 2 reads source row 24 - 1 - 2 = 21, which is blue, and output row
    // 21 reads source row 2, which is red.
    EXPECT_EQ(out.At(5, 2), (Pixel{0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(out.At(5, kExtent.height - 3), (Pixel{1.0f, 0.0f, 0.0f, 1.0f}));
}

// The 64-byte fragment push constants of the recorded commands, in order.
std::vector<std::array<u32, 16>> g_fragment_pushes;

// Takes the place of vkCmdPushConstants: it copies the fragment pushes of exactly 64 bytes at
// offset 0 and forwards every call unchanged, so the draw is still recorded as usual.
VKAPI_ATTR void VKAPI_CALL SeePush(VkCommandBuffer cmdbuf, VkPipelineLayout layout, VkShaderStageFlags stages,
                                   uint32_t offset, uint32_t size, const void* values) {
    if (stages == VK_SHADER_STAGE_FRAGMENT_BIT && offset == 0 && size == 64) {
        std::array<u32, 16> words;
        // The words are copied because the caller's memory need only be valid during the call.
        std::memcpy(words.data(), values, size);
        g_fragment_pushes.push_back(words);
    }
    const auto real = reinterpret_cast<PFN_vkCmdPushConstants>(
        Interposer::Current().Real(Interposer::Current().LastInstance(), "vkCmdPushConstants"));
    real(cmdbuf, layout, stages, offset, size, values);
}

class FsrPushes : public UpscalePass {
protected:
    void Interpose() override {
        // The list is global and would otherwise still hold the pushes of an earlier test.
        g_fragment_pushes.clear();
        interposer->Override("vkCmdPushConstants", &SeePush);
    }
};

// A draw turns the normalised crop into the viewport and offset of the
// source's texels: (0.25, 0, 1, 1) of 1280 x 720 is 960 x 720 at (320, 0).
TEST_F(FsrPushes, TheDrawGivesEasuTheCropInTexels) {
    constexpr VkExtent2D input{1280, 720};
    constexpr VkExtent2D output{1920, 1080};
    Upload(Flat({0.5f, 0.5f, 0.5f, 1.0f}, input));
    Vulkan::FSR fsr(*device, Allocator(), 1, output);
    fsr.Draw(*device, *scheduler, 0, *source, *source_view, input, {0.25f, 0.0f, 1.0f, 1.0f});
    ASSERT_TRUE(scheduler->Finish());
    // This has to be an ASSERT, since both entries are indexed below.
    ASSERT_EQ(g_fragment_pushes.size(), 2u) << "EASU's constants, then RCAS's";
    const std::array<u32, 16>& easu = g_fragment_pushes[0];
    // The same numbers as in the constants test: 960 / 1920, 720 / 1080, and 320 - 0.25 for the
    // left edge. Here they have to come out of the normalised crop, through Draw.
    EXPECT_FLOAT_EQ(AsFloat(easu[0]), 0.5f);
    EXPECT_FLOAT_EQ(AsFloat(easu[1]), 0.6666667f);
    EXPECT_FLOAT_EQ(AsFloat(easu[2]), 319.75f);
    EXPECT_FLOAT_EQ(AsFloat(easu[3]), -0.16666667f);
    EXPECT_EQ(easu[4], std::bit_cast<u32>(1 / 1280.f)) << "the input's size, not the crop's";
    // RCAS: the record of the slider's default (25 hundredths of a stop), then zeros.
    std::array<u32, 16> rcas{};
    ::FSR::FsrRcasCon(rcas.data(), 0.25f);
    // All 16 words are compared, so the 12 that FsrRcasCon does not write must be zero in the push
    // as well.
    EXPECT_EQ(g_fragment_pushes[1], rcas);
}

// Which fragment modules the device was given, by size.
std::vector<size_t> g_module_sizes;

VKAPI_ATTR VkResult VKAPI_CALL SeeModule(VkDevice device, const VkShaderModuleCreateInfo* ci,
                                         const VkAllocationCallbacks* allocator, VkShaderModule* module) {
    // Sizes are noted for every module, whatever its stage; the test then looks for the two it
    // expects.
    g_module_sizes.push_back(ci->codeSize);
    const auto real = reinterpret_cast<PFN_vkCreateShaderModule>(
        Interposer::Current().Real(Interposer::Current().LastInstance(), "vkCreateShaderModule"));
    return real(device, ci, allocator, module);
}

VKAPI_ATTR void VKAPI_CALL NoFloat16(VkPhysicalDevice physical, VkPhysicalDeviceFeatures2* features) {
    const auto real = reinterpret_cast<PFN_vkGetPhysicalDeviceFeatures2>(
        Interposer::Current().Real(Interposer::Current().LastInstance(), "vkGetPhysicalDeviceFeatures2"));
    // The real query has to run first because it fills in the structures; clearing the flag before
    // it would be overwritten.
    real(physical, features);
    // The features arrive as a chain linked by pNext, each starting with its type, so the walk
    // finds the float16 structure wherever the caller placed it.
    for (auto* next = static_cast<VkBaseOutStructure*>(features->pNext); next; next = next->pNext) {
        if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_FLOAT16_INT8_FEATURES) {
            reinterpret_cast<VkPhysicalDeviceShaderFloat16Int8Features*>(next)->shaderFloat16 = VK_FALSE;
        }
    }
}

// Builds on RendererTest directly, so the test can install its overrides before it calls
// MakeDevice itself.
class FsrModules : public VkBench::RendererTest {
protected:
    void TearDown() override { RendererTest::TearDown(); }
};

TEST_F(FsrModules, WithoutFloat16TheFp32ModulesAreBuilt) {
    // The query exists under its core and its KHR name, and both lead to the same hook. The
    // overrides come before MakeDevice so that they are in place when the device's features are
    // read.
    interposer->Override("vkGetPhysicalDeviceFeatures2", &NoFloat16);
    interposer->Override("vkGetPhysicalDeviceFeatures2KHR", &NoFloat16);
    interposer->Override("vkCreateShaderModule", &SeeModule);
    MakeDevice();
    // Drops whatever was noted while the device was made, leaving the modules FSR creates.
    g_module_sizes.clear();
    {
        const Vulkan::FSR fsr(*device, Allocator(), 1, {16, 16});
        EXPECT_FALSE(fsr.UsesFloat16());
    }
    // codeSize and sizeof of the embedded array both count bytes, so the size serves as the
    // module's mark.
    EXPECT_NE(std::ranges::find(g_module_sizes, sizeof(VULKAN_FIDELITYFX_FSR_EASU_FP32_FRAG_SPV)), g_module_sizes.end());
    EXPECT_NE(std::ranges::find(g_module_sizes, sizeof(VULKAN_FIDELITYFX_FSR_RCAS_FP32_FRAG_SPV)), g_module_sizes.end());
}

} // namespace upscale_pass_test
