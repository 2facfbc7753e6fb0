// Host samplers of guest sampler descriptors on lavapipe with the
// validation layers: anisotropy under the setting, the variants, LOD
// ranges and border colours.
#include <bit>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/settings.h"
#include "texture_cache_fixture.h"

namespace {

using namespace Vulkan;
using VkBench::SeenBarrier;
using VkBench::SeenImage;
using VkBench::SeenSampler;
using VkBench::SeenView;
using Settings::AnisotropyMode;
using Tegra::Texture::TSCEntry;

// Linear filters, linear mipmaps and a full LOD range (0 to 1.0 and up).
TSCEntry Trilinear(u32 anisotropy_field) {
    TSCEntry tsc{};
    tsc.raw[0] = (anisotropy_field << 20) | (2 << 0) | (2 << 3) | (2 << 6);
    tsc.raw[1] = 2 | (2 << 4) | (3 << 6);
    tsc.raw[2] = (4096 - 1) << 12;
    return tsc;
}

void SetBorder(TSCEntry& tsc, float r, float g, float b, float a) {
    tsc.raw[4] = std::bit_cast<u32>(r);
    tsc.raw[5] = std::bit_cast<u32>(g);
    tsc.raw[6] = std::bit_cast<u32>(b);
    tsc.raw[7] = std::bit_cast<u32>(a);
}

class SamplerTest : public VkBench::TextureCacheTest {
protected:
    const VkSamplerCreateInfo& Info(VkSampler handle) {
        const SeenSampler* seen = FindSampler(handle);
        EXPECT_NE(seen, nullptr);
        return seen->info;
    }
};

TEST_F(SamplerTest, SettingAnisotropyAddsTheDescriptorsOwnVariant) {
    MakeRuntime();
    Settings::values.max_anisotropy.SetValue(AnisotropyMode::X4);
    const Sampler sampler(*runtime, Trilinear(0));
    EXPECT_EQ(Info(sampler.Handle()).maxAnisotropy, 4.0f);
    EXPECT_TRUE(Info(sampler.Handle()).anisotropyEnable);
    ASSERT_TRUE(sampler.HasAddedAnisotropy());
    EXPECT_EQ(Info(sampler.HandleWithDefaultAnisotropy()).maxAnisotropy, 1.0f);
    EXPECT_FALSE(Info(sampler.HandleWithDefaultAnisotropy()).anisotropyEnable);
    ASSERT_TRUE(sampler.HasForcePoint());
    const VkSamplerCreateInfo& point = Info(sampler.HandleWithForcePoint());
    EXPECT_EQ(point.magFilter, VK_FILTER_NEAREST);
    EXPECT_EQ(point.minFilter, VK_FILTER_NEAREST);
    EXPECT_EQ(point.mipmapMode, VK_SAMPLER_MIPMAP_MODE_NEAREST);
    EXPECT_FALSE(point.anisotropyEnable);
    EXPECT_EQ(sampler.HandleWithoutCompare(), nullptr);
    EXPECT_EQ(CreatedSamplers().size(), 3u);
}

struct AnisotropyCase {
    const char* what;
    AnisotropyMode mode;
    u32 field;
    u32 up_scale;
    u32 down_shift;
    float anisotropy;
    bool default_variant;
};

TEST_F(SamplerTest, AnisotropyIsClampedToOneToSixteen) {
    MakeRuntime();
    const std::vector<AnisotropyCase> cases{
        {"X4 on field 4", AnisotropyMode::X4, 4, 1, 0, 16.0f, false},
        {"default on field 4", AnisotropyMode::Default, 4, 1, 0, 16.0f, false},
        {"default on field 2", AnisotropyMode::Default, 2, 1, 0, 4.0f, false},
        {"none", AnisotropyMode::None, 3, 1, 0, 1.0f, false},
        {"automatic at 2x", AnisotropyMode::Automatic, 1, 2, 0, 4.0f, true},
        // Half scale: the exponent 0 + 0 - 1 is negative.
        {"automatic below 1x", AnisotropyMode::Automatic, 0, 1, 1, 1.0f, false},
        {"automatic below 1x, field 1", AnisotropyMode::Automatic, 1, 1, 1, 1.0f, false},
    };
    for (const AnisotropyCase& c : cases) {
        Settings::values.max_anisotropy.SetValue(c.mode);
        Settings::values.resolution_info.up_scale = c.up_scale;
        Settings::values.resolution_info.down_shift = c.down_shift;
        const Sampler sampler(*runtime, Trilinear(c.field));
        EXPECT_EQ(Info(sampler.Handle()).maxAnisotropy, c.anisotropy) << c.what;
        EXPECT_EQ(Info(sampler.Handle()).anisotropyEnable, c.anisotropy > 1.0f) << c.what;
        EXPECT_EQ(sampler.HasAddedAnisotropy(), c.default_variant) << c.what;
    }
}

TEST_F(SamplerTest, LodRanges) {
    MakeRuntime();
    TSCEntry no_mipmaps = Trilinear(0);
    no_mipmaps.raw[1] = 2 | (2 << 4) | (1 << 6);
    no_mipmaps.raw[2] = 512 | (1024 << 12);
    const Sampler none(*runtime, no_mipmaps);
    EXPECT_EQ(Info(none.Handle()).minLod, 0.0f);
    EXPECT_EQ(Info(none.Handle()).maxLod, 0.25f);

    TSCEntry clamped = Trilinear(0);
    clamped.raw[1] |= static_cast<u32>(-384 & 0x1fff) << 12; // bias -1.5
    clamped.raw[2] = 256 | (768 << 12);
    const Sampler ranged(*runtime, clamped);
    EXPECT_EQ(Info(ranged.Handle()).minLod, 1.0f);
    EXPECT_EQ(Info(ranged.Handle()).maxLod, 3.0f);
    EXPECT_EQ(Info(ranged.Handle()).mipLodBias, -1.5f);

    // A maximum below the minimum collapses onto the minimum.
    TSCEntry inverted = Trilinear(0);
    inverted.raw[2] = 1024 | (256 << 12);
    const Sampler collapsed(*runtime, inverted);
    EXPECT_EQ(Info(collapsed.Handle()).minLod, 4.0f);
    EXPECT_EQ(Info(collapsed.Handle()).maxLod, 4.0f);
}

TEST_F(SamplerTest, DepthCompareGetsAVariantWithoutIt) {
    MakeRuntime();
    TSCEntry tsc = Trilinear(0);
    tsc.raw[0] |= (1 << 9) | (3 << 10);
    const Sampler sampler(*runtime, tsc);
    EXPECT_TRUE(Info(sampler.Handle()).compareEnable);
    EXPECT_EQ(Info(sampler.Handle()).compareOp, VK_COMPARE_OP_LESS_OR_EQUAL);
    const VkSamplerCreateInfo& no_compare = Info(sampler.HandleWithoutCompare());
    EXPECT_FALSE(no_compare.compareEnable);
    EXPECT_EQ(no_compare.minFilter, VK_FILTER_LINEAR);
}

TEST_F(SamplerTest, CustomBorderColoursAreChained) {
    MakeRuntime();
    ASSERT_TRUE(device->Extensions().custom_border_color);
    TSCEntry tsc = Trilinear(0);
    SetBorder(tsc, 0.9f, 0.3f, 0.2f, 0.0f);
    const Sampler sampler(*runtime, tsc);
    EXPECT_EQ(Info(sampler.Handle()).borderColor, VK_BORDER_COLOR_FLOAT_CUSTOM_EXT);
    EXPECT_TRUE(FindSampler(sampler.Handle())->has_custom_border);
}

struct BorderCase {
    std::array<float, 4> color;
    VkBorderColor expected;
};

TEST_F(SamplerTest, FixedBorderColoursWithoutCustomBorders) {
    VkBench::DeviceRestrictions restrictions;
    restrictions.no_custom_border_color = true;
    MakeRuntime(restrictions);
    ASSERT_FALSE(device->Extensions().custom_border_color);
    const std::vector<BorderCase> cases{
        {{0.9f, 0.3f, 0.2f, 0.0f}, VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE},
        {{0.2f, 0.2f, 0.2f, 0.6f}, VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK},
        {{0.2f, 0.2f, 0.2f, 0.4f}, VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK},
        {{0.0f, 0.0f, 0.0f, 1.0f}, VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK},
        {{1.0f, 1.0f, 1.0f, 1.0f}, VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE},
        {{0.0f, 0.0f, 0.0f, 0.0f}, VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK},
    };
    for (const BorderCase& c : cases) {
        TSCEntry tsc = Trilinear(0);
        SetBorder(tsc, c.color[0], c.color[1], c.color[2], c.color[3]);
        const Sampler sampler(*runtime, tsc);
        EXPECT_EQ(Info(sampler.Handle()).borderColor, c.expected) << c.color[0];
        EXPECT_FALSE(FindSampler(sampler.Handle())->has_custom_border);
    }
}

TEST_F(SamplerTest, MinMaxReductionWithoutTheExtensionWarns) {
    VkBench::DeviceRestrictions restrictions;
    restrictions.hidden_extensions = {"VK_EXT_sampler_filter_minmax"};
    MakeRuntime(restrictions);
    ASSERT_FALSE(device->Extensions().sampler_filter_minmax);
    TSCEntry tsc = Trilinear(0);
    tsc.raw[1] |= 1 << 10; // min reduction
    const Sampler sampler(*runtime, tsc);
    EXPECT_FALSE(FindSampler(sampler.Handle())->has_reduction);
    const auto lines = VkBench::LinesContaining("VK_EXT_sampler_filter_minmax is required");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, Common::Log::Level::Warning);
    EXPECT_EQ(lines[0].log_class, Common::Log::Class::Render_Vulkan);
    VkBench::ClearCapturedLines();
}

} // namespace
