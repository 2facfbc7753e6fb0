// The window filters on lavapipe against CPU versions of their formulas,
// and the fragment modules the cubic ones build without cubic filtering.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "common/settings.h"
#include "cpu_filters.h"
#include "host_shaders/present_bicubic_frag_spv.h"
#include "host_shaders/present_bspline_frag_spv.h"
#include "host_shaders/present_mitchell_frag_spv.h"
#include "host_shaders/present_zero_tangent_frag_spv.h"
#include "host_shaders/vulkan_present_frag_spv.h"
#include "present_fixture.h"
#include "video_core/renderer_vulkan/present/filters.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace filters_test {

using namespace Vulkan;
using PresentFixture::FullLayout;
using PresentFixture::Pixels;
using PresentFixture::PlaceFramebuffer;
using Settings::ScalingFilter;

constexpr u64 kFrameAddress = GpuMemoryFixture::kDeviceBase;

// Gradients with a checkerboard of hard edges in blue.
Pixels Chart() {
    Pixels pixels{64, 64, std::vector<u8>(64 * 64 * 4)};
    for (u32 y = 0; y < 64; ++y) {
        for (u32 x = 0; x < 64; ++x) {
            u8* p = &pixels.bytes[(y * 64 + x) * 4];
            // Over 64 texels red runs from 0 to 252 and green from 255 down to 3, so neither
            // wraps.
            p[0] = static_cast<u8>(x * 4);
            p[1] = static_cast<u8>(255 - y * 4);
            p[2] = ((x / 8 + y / 8) % 2) != 0 ? 230 : 20;
            p[3] = 255;
        }
    }
    return pixels;
}

Pixels Flat(u32 width, u32 height, std::array<u8, 4> colour) {
    Pixels pixels{width, height, {}};
    for (u32 i = 0; i < width * height; ++i) {
        pixels.bytes.insert(pixels.bytes.end(), colour.begin(), colour.end());
    }
    return pixels;
}

// The numeric value, to identify the filter in failure messages.
std::string Name(ScalingFilter filter) {
    return std::to_string(static_cast<int>(filter));
}

class FiltersTest : public PresentFixture::PresentTest {
protected:
    // Each call builds a new pass, writes the source into guest memory at the same address and
    // renders one frame, so filters can be compared on equal input.
    Pixels Draw(ScalingFilter filter, const Pixels& source, u32 width, u32 height) {
        auto pass = MakeWindowAdaptPass(*device, VK_FORMAT_R8G8B8A8_UNORM, filter);
        const Tegra::FramebufferConfig framebuffer = PlaceFramebuffer(*world, kFrameAddress, source);
        return Render(*pass, {&framebuffer, 1}, FullLayout(width, height));
    }
};

TEST_F(FiltersTest, UpscalerFiltersAndUnknownValuesDrawBilinearly) {
    const Pixels chart = Chart();
    const Pixels bilinear = Draw(ScalingFilter::Bilinear, chart, 200, 150);
    // Byte equality with no tolerance: these values have to draw exactly what Bilinear draws, not
    // something close to it.
    for (const int value : {6, 13, 14, 99}) {
        EXPECT_EQ(Draw(static_cast<ScalingFilter>(value), chart, 200, 150).bytes, bilinear.bytes) << value;
    }
}

// lavapipe has no cubic filtering, so every weight set takes its shader.
TEST_F(FiltersTest, BicubicUsesTheShaderWithoutCubicFiltering) {
    // A precondition: on a device with cubic filtering this test would not exercise the shader it
    // is about.
    ASSERT_FALSE(device->Extensions().filter_cubic);
    const Pixels chart = Chart();
    EXPECT_NE(Draw(ScalingFilter::Bicubic, chart, 200, 150).bytes, Draw(ScalingFilter::Bilinear, chart, 200, 150).bytes);
}

// The code of every shader module the device was given.
std::vector<std::vector<u32>> g_modules;

// Stands in for vkCreateShaderModule: it records the code, then passes the call on so that the
// device still gets a real module. A plain function pointer carries no state, hence the global
// list.
VKAPI_ATTR VkResult VKAPI_CALL SeeModule(VkDevice device, const VkShaderModuleCreateInfo* ci,
                                         const VkAllocationCallbacks* allocator, VkShaderModule* module) {
    // codeSize is in bytes and pCode points to 32-bit words, hence the division.
    g_modules.emplace_back(ci->pCode, ci->pCode + ci->codeSize / sizeof(u32));
    const auto real = reinterpret_cast<PFN_vkCreateShaderModule>(
        VkBench::Interposer::Current().Real(VkBench::Interposer::Current().LastInstance(), "vkCreateShaderModule"));
    return real(device, ci, allocator, module);
}

class FilterModules : public FiltersTest {
protected:
    void Interpose() override { interposer->Override("vkCreateShaderModule", &SeeModule); }
    // Compares whole modules word for word, so a module counts only if it is exactly the embedded
    // one.
    bool Built(std::span<const u32> code) const {
        return std::ranges::any_of(g_modules, [code](const std::vector<u32>& module) {
            return std::ranges::equal(module, code);
        });
    }
};

// Without cubic filtering each weight set draws with its own fragment
// module through a bilinear sampler, never the plain present module.
TEST_F(FilterModules, CubicWeightsTakeTheirShaders) {
    ASSERT_FALSE(device->Extensions().filter_cubic);
    const struct {
        ScalingFilter filter;
        std::span<const u32> module;
    } cases[] = {
        {ScalingFilter::Bicubic, PRESENT_BICUBIC_FRAG_SPV},
        {ScalingFilter::ZeroTangent, PRESENT_ZERO_TANGENT_FRAG_SPV},
        {ScalingFilter::BSpline, PRESENT_BSPLINE_FRAG_SPV},
        {ScalingFilter::Mitchell, PRESENT_MITCHELL_FRAG_SPV},
    };
    for (const auto& c : cases) {
        // The list is global; without clearing it, modules from an earlier case or from setup
        // could satisfy or break the checks below.
        g_modules.clear();
        // Nothing is drawn: creating the pass is enough to have its modules built.
        const auto pass = MakeWindowAdaptPass(*device, VK_FORMAT_R8G8B8A8_UNORM, c.filter);
        EXPECT_TRUE(Built(c.module)) << Name(c.filter);
        EXPECT_FALSE(Built(VULKAN_PRESENT_FRAG_SPV)) << Name(c.filter);
    }
}

// Away from the border (whose taps read the black border colour) a flat
// frame stays flat.
TEST_F(FiltersTest, FlatFrameStaysFlat) {
    const std::array<u8, 4> colour{90, 160, 30, 255};
    const Pixels flat = Flat(64, 64, colour);
    for (const ScalingFilter filter :
         {ScalingFilter::Gaussian, ScalingFilter::Bicubic, ScalingFilter::Area, ScalingFilter::ScaleForce}) {
        const Pixels drawn = Draw(filter, flat, 200, 150);
        // A texel is about 3.1 pixels wide and 2.3 high here, so 20 pixels keep at least 6 texels
        // from the border, more than the 3.23 that Gaussian reaches.
        for (u32 y = 20; y < 130; ++y) {
            for (u32 x = 20; x < 180; ++x) {
                for (int c = 0; c < 4; ++c) {
                    ASSERT_NEAR(drawn.At(x, y)[c], colour[c], 1) << Name(filter) << " at " << x << "," << y;
                }
            }
        }
    }
}

// The source alpha is 77, so 255 in the result must come from the filter itself.
TEST_F(FiltersTest, LanczosIsOpaque) {
    const Pixels drawn = Draw(ScalingFilter::Lanczos, Flat(64, 64, {10, 20, 30, 77}), 200, 150);
    for (u32 i = 0; i < 200 * 150; ++i) {
        ASSERT_EQ(drawn.bytes[i * 4 + 3], 255) << i;
    }
}

// At equal sizes each window pixel covers exactly one texel: the near border weights are 1 and the
// far ones 0, so the bytes must match exactly.
TEST_F(FiltersTest, AreaAtEqualSizesGivesEachTexel) {
    const Pixels chart = Chart();
    EXPECT_EQ(Draw(ScalingFilter::Area, chart, 64, 64).bytes, chart.bytes);
}

// A palette image with lines, corners and single pixels, magnified 2x.
TEST_F(FiltersTest, MmpxAtTwiceTheSizeEqualsTheRulesOnTheCpu) {
    constexpr std::array<std::array<u8, 4>, 4> palette{{{0, 0, 0, 255}, {255, 255, 255, 255}, {200, 40, 40, 255},
                                                       {40, 40, 200, 255}}};
    Pixels source{16, 16, std::vector<u8>(16 * 16 * 4)};
    for (u32 y = 0; y < 16; ++y) {
        for (u32 x = 0; x < 16; ++x) {
            // Later assignments win, so the lines and the single pixel overwrite the diagonals
            // where they meet.
            u32 index = (x + y) % 7 == 0 ? 1u : 0u; // diagonals
            if (x > 3 && x < 12 && y == 8) index = 2; // a horizontal line
            if (y > 2 && y < 13 && x == 12) index = 3; // a vertical line
            if (x == 5 && y == 4) index = 1; // a single pixel
            const auto& colour = palette[index];
            std::copy(colour.begin(), colour.end(), &source.bytes[(y * 16 + x) * 4]);
        }
    }
    const Pixels drawn = Draw(ScalingFilter::Mmpx, source, 32, 32);
    // The rules change the picture: it is not the plain 2x magnification.
    EXPECT_NE(drawn.bytes, Draw(ScalingFilter::NearestNeighbor, source, 32, 32).bytes);
    const CpuFilters::Texture texture(source);
    for (u32 y = 0; y < 32; ++y) {
        for (u32 x = 0; x < 32; ++x) {
            // Pixel centres fall at a quarter or three quarters of a texel (x = 5 gives 2.75),
            // clear of texel edges and of the midpoint where the rules switch quarters. That is
            // why exact equality can be asked for below.
            const auto expected =
                CpuFilters::Filter(ScalingFilter::Mmpx, texture, (x + 0.5f) / 32, (y + 0.5f) / 32, 32, 32);
            for (int c = 0; c < 4; ++c) {
                ASSERT_EQ(drawn.At(x, y)[c], static_cast<int>(std::lround(expected[c] * 255.0f)))
                    << x << "," << y << " channel " << c;
            }
        }
    }
}

// Whether the pixel's sample position lies near a texel edge, where a
// nearest-sampled filter may pick either texel.
bool NearTexelEdge(float u, float v, int width, int height) {
    // The midpoint counts as an edge too, because Mmpx changes quarter at 0.5.
    const auto near = [](float p) {
        const float f = p - std::floor(p);
        return f < 0.01f || f > 0.99f || std::fabs(f - 0.5f) < 0.01f;
    };
    return near(u * width) || near(v * height);
}

TEST_F(FiltersTest, EveryFilterMatchesItsFormula) {
    const Pixels chart = Chart();
    const CpuFilters::Texture texture(chart);
    // Covers values that have no formula of their own as well; Filter answers those with the
    // bilinear result.
    for (int value = 0; value <= 14; ++value) {
        const auto filter = static_cast<ScalingFilter>(value);
        const Pixels drawn = Draw(filter, chart, 200, 150);
        const bool nearest = filter == ScalingFilter::NearestNeighbor || filter == ScalingFilter::Mmpx;
        // The largest error over the whole image is kept, so a failing filter gives one message
        // and not thousands.
        int worst = 0;
        for (u32 y = 0; y < 150; ++y) {
            for (u32 x = 0; x < 200; ++x) {
                const float u = (x + 0.5f) / 200, v = (y + 0.5f) / 150;
                // For example x = 12 samples at 12.5 x 0.32 = 4.0, exactly between texels 3 and 4,
                // where rounding on either side decides the texel.
                if (nearest && NearTexelEdge(u, v, 64, 64)) continue;
                const auto expected = CpuFilters::Filter(filter, texture, u, v, 200, 150);
                for (int c = 0; c < 4; ++c) {
                    // Kernels with negative weights can overshoot the 0 to 1 range, which an 8-bit
                    // normalised target cannot store, so the expected value is clamped in the same
                    // way.
                    const int want = static_cast<int>(std::lround(std::clamp(expected[c], 0.0f, 1.0f) * 255.0f));
                    worst = std::max(worst, std::abs(drawn.At(x, y)[c] - want));
                }
            }
        }
        // Two steps of 255 leave room for differences in filtering precision and rounding.
        EXPECT_LE(worst, 2) << "filter " << value;
    }
}

} // namespace filters_test
