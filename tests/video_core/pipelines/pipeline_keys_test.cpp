/*
 * Checks which bytes of a pipeline cache key take part in its hash and comparison, and how device
 * support becomes dynamic feature flags. FLAG_CLASSES pairs a flag word with the length of the
 * significant prefix, RandomKey fills a key with noise for such a word, and CityHash64 from Abseil
 * over the same prefix serves as the reference. The feature tests set up device tables by hand;
 * one of them also runs a state refresh to see which registers end up baked into the state.
 */
#include <cstring>
#include <random>

#include <absl/hash/internal/city.h>
#include <gtest/gtest.h>

#include "fixed_state_fixture.h"
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_cache_keys.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace {

using Vulkan::ComputePipelineCacheKey;
using Vulkan::GraphicsPipelineCacheKey;

// The flag word of each size class, with the bytes hashed by the key.
struct FlagClass {
    // Written to state.raw1, which decides how much of the key is significant.
    u32 flags;
    // Counted from the start of the whole key, so it includes the 48 bytes that precede the state.
    // A class of 160 means 112 bytes of state.
    std::size_t hashed;
};
constexpr u32 EDS1 = 1u << 0;
constexpr u32 EDS3_BLEND = 1u << 3;
constexpr u32 DYNAMIC_VERTEX_INPUT = 1u << 5;
constexpr u32 XFB = 1u << 6;
// Flags combine: transform feedback makes the full 1056 bytes count even with dynamic vertex input
// set, while dynamic vertex input alone needs 160 and drops to 128 once dynamic blending joins it.
constexpr FlagClass FLAG_CLASSES[] = {
    {XFB | DYNAMIC_VERTEX_INPUT | EDS1, 1056},
    {DYNAMIC_VERTEX_INPUT | EDS3_BLEND, 128},
    {DYNAMIC_VERTEX_INPUT, 160},
    {EDS1 | EDS3_BLEND, 416},
    {0, 480},
};
// The state starts at byte 48 and this word lies 72 bytes into it, at byte 120. It ends at 124,
// inside even the shortest prefix of 128, so the stipple enable bit is significant in every class.
constexpr std::size_t RASTER_WORD = 48 + 72; // dynamic_state's first word in the key
constexpr u32 LINE_STIPPLE_ENABLE = 1u << 12;

// Noise goes into every byte, including those no field names, so a hash that skipped or added a
// byte would differ from the reference.
GraphicsPipelineCacheKey RandomKey(std::mt19937_64& rng, u32 flags) {
    GraphicsPipelineCacheKey key;
    auto* bytes = reinterpret_cast<u8*>(&key);
    for (std::size_t i = 0; i < sizeof key; ++i) {
        bytes[i] = static_cast<u8>(rng());
    }
    // This has to follow the fill, or noise would choose the size class.
    key.state.raw1 = flags;
    // The Part's plain rule; the stipple words are tested on their own.
    u32 raster;
    // The word is copied out and back with memcpy, which avoids reading it through a pointer of
    // another type. Left random, the enable bit would be set in about half of the keys and make
    // the stipple words count beyond the prefix.
    std::memcpy(&raster, bytes + RASTER_WORD, 4);
    raster &= ~LINE_STIPPLE_ENABLE;
    std::memcpy(bytes + RASTER_WORD, &raster, 4);
    return key;
}

TEST(PipelineKeysTest, HashIsCityHash64OverTheSignificantPrefix) {
    // A fixed seed gives the same keys on each run, so a failure can be repeated.
    std::mt19937_64 rng(99);
    for (const FlagClass& c : FLAG_CLASSES) {
        for (int i = 0; i < 1000; ++i) {
            const auto key = RandomKey(rng, c.flags);
            ASSERT_EQ(key.Size(), c.hashed);
            ASSERT_EQ(key.Hash(), absl::hash_internal::CityHash64(
                                      reinterpret_cast<const char*>(&key), c.hashed))
                << c.hashed;
            // The state hashes alone, without the 48 bytes before it: 1056 becomes 1008 and 128
            // becomes 80.
            ASSERT_EQ(key.state.Hash(),
                      absl::hash_internal::CityHash64(reinterpret_cast<const char*>(&key.state),
                                                      c.hashed - 48));
        }
    }
}

TEST(PipelineKeysTest, BytesBeyondThePrefixAreNotPartOfTheKey) {
    std::mt19937_64 rng(7);
    for (const FlagClass& c : FLAG_CLASSES) {
        auto a = RandomKey(rng, c.flags);
        auto b = a;
        auto* tail = reinterpret_cast<u8*>(&b) + c.hashed;
        for (std::size_t i = c.hashed; i < sizeof b; ++i) {
            // XOR with a nonzero value changes each tail byte for certain, where fresh noise could
            // repeat the old one.
            tail[i - c.hashed] ^= 0x5A;
        }
        if (c.hashed == sizeof a) {
            continue; // transform feedback: every byte counts
        }
        EXPECT_TRUE(a == b) << c.hashed;
        EXPECT_EQ(a.Hash(), b.Hash());
        EXPECT_EQ(a.state.Hash(), b.state.Hash());
        EXPECT_TRUE(a.state == b.state);
    }
    // With transform feedback the last word counts.
    auto a = RandomKey(rng, XFB);
    auto b = a;
    // RandomKey left stipple disabled, so this one-bit change counts only because transform
    // feedback makes every byte significant.
    b.state.line_stipple_pattern ^= 1;
    EXPECT_FALSE(a == b);
    EXPECT_NE(a.Hash(), b.Hash());
}

TEST(PipelineKeysTest, DifferentFlagsNeverCompareEqual) {
    GraphicsPipelineCacheKey a{};
    GraphicsPipelineCacheKey b{};
    a.state.raw1 = DYNAMIC_VERTEX_INPUT | EDS3_BLEND;
    b.state.raw1 = DYNAMIC_VERTEX_INPUT;
    // The keys differ in their flag word alone, and that word selects prefixes of 128 and 160
    // bytes. Both orders are compared, so the answer cannot depend on whose length is used.
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(b == a);
    b.state.raw1 = a.state.raw1;
    EXPECT_TRUE(a == b);
}

TEST(PipelineKeysTest, LineStippleWordsCountWhenStippleIsOn) {
    for (const FlagClass& c : FLAG_CLASSES) {
        GraphicsPipelineCacheKey a{};
        a.state.raw1 = c.flags;
        a.state.line_stipple_factor = 2;
        a.state.line_stipple_pattern = 0xF0F0;
        auto b = a;
        b.state.line_stipple_pattern = 0x0F0F;
        // Stipple off: only transform feedback keys see the words.
        EXPECT_EQ(a == b, c.hashed != 1056) << c.hashed;
        // With the enable bit set the patterns matter in every class, even where the prefix ends
        // at byte 128 and the stipple words lie beyond it.
        a.state.dynamic_state.line_stipple_enable = 1;
        b.state.dynamic_state.line_stipple_enable = 1;
        EXPECT_FALSE(a == b) << c.hashed;
        EXPECT_FALSE(a.state == b.state) << c.hashed;
        EXPECT_NE(a.Hash(), b.Hash()) << c.hashed;
        EXPECT_NE(a.state.Hash(), b.state.Hash()) << c.hashed;
        // Making the patterns equal restores equality, which shows that nothing else told the two
        // keys apart.
        b.state.line_stipple_pattern = a.state.line_stipple_pattern;
        EXPECT_TRUE(a == b);
        EXPECT_EQ(a.Hash(), b.Hash());
    }
}

TEST(PipelineKeysTest, ComputeKeyCoversAllBytes) {
    std::mt19937_64 rng(3);
    for (int i = 0; i < 1000; ++i) {
        ComputePipelineCacheKey key;
        auto* bytes = reinterpret_cast<u8*>(&key);
        for (std::size_t j = 0; j < sizeof key; ++j) {
            bytes[j] = static_cast<u8>(rng());
        }
        ASSERT_EQ(key.Hash(),
                  absl::hash_internal::CityHash64(reinterpret_cast<const char*>(&key), 24));
    }
    const ComputePipelineCacheKey a{
        .unique_hash = 1, .shared_memory_size = 0, .workgroup_size = {8, 8, 1}};
    auto b = a;
    // Only the last element of the last field set above changes, so a hash or comparison that
    // stopped short of it would fail here.
    b.workgroup_size[2] = 2;
    EXPECT_FALSE(a == b);
    EXPECT_NE(a.Hash(), b.Hash());
    EXPECT_EQ(std::hash<ComputePipelineCacheKey>{}(a), a.Hash());
}

} // namespace

namespace {

// The dynamic logic op counts only with extended dynamic state 2 in use; a
// logic-op feature bit alone would leave the rasterizer-discard and logic
// op fields out of the key while the pipeline cannot set them dynamically.
TEST(DynamicFeaturesTest, LogicOpNeedsExtendedDynamicState2) {
    Vulkan::DeviceProperties properties{};
    Vulkan::DeviceExtensions extensions{};
    Vulkan::DeviceFeatures features{};
    // The feature bit stays on for both passes; only the extension flag changes between them.
    features.extended_dynamic_state2.extendedDynamicState2LogicOp = VK_TRUE;
    for (const bool eds2 : {false, true}) {
        extensions.extended_dynamic_state2 = eds2;
        const auto dynamic = Vulkan::MakeDynamicFeatures(properties, extensions, features, {});
        EXPECT_EQ(dynamic.has_extended_dynamic_state_2_extra, eds2);
        // Without it the refresh bakes rasterizer discard and the logic op.
        VkBench::Maxwell3DFixture fixture;
        fixture.regs.Write(0xDF, 1);
        fixture.regs.Write(0x672, 0x1505);
        Vulkan::FixedPipelineState state{};
        state.Refresh(fixture.regs, dynamic);
        EXPECT_EQ(state.dynamic_state.rasterize_enable.Value(), eds2 ? 0u : 1u);
        // Without the dynamic logic op, register value 0x1505 is baked as 5. With it the field
        // stays 0, so keys do not multiply over a value set at draw time.
        EXPECT_EQ(state.dynamic_state.logic_op.Value(), eds2 ? 0u : 5u);
    }
    // The loop left the extension flag true, so the feature bit is now the only thing missing.
    features.extended_dynamic_state2.extendedDynamicState2LogicOp = VK_FALSE;
    EXPECT_FALSE(Vulkan::MakeDynamicFeatures(properties, extensions, features, {})
                     .has_extended_dynamic_state_2_extra);
}

TEST(DynamicFeaturesTest, DynamicState3EnablesNeedTheSummary) {
    const Vulkan::DeviceProperties properties{};
    const Vulkan::DeviceExtensions extensions{};
    const Vulkan::DeviceFeatures features{};
    // The individual enables are reported as present while the summary flag is off. Blending does
    // not depend on that summary and stays available.
    const Vulkan::DynamicState3Support without_enables{.blend = true,
                                                       .enables = false,
                                                       .depth_clamp_enable = true,
                                                       .logic_op_enable = true,
                                                       .line_stipple_enable = true};
    auto dynamic = Vulkan::MakeDynamicFeatures(properties, extensions, features, without_enables);
    EXPECT_TRUE(dynamic.has_extended_dynamic_state_3_blend);
    EXPECT_FALSE(dynamic.has_dynamic_depth_clamp_enable);
    EXPECT_FALSE(dynamic.has_dynamic_logic_op_enable);
    EXPECT_FALSE(dynamic.has_dynamic_line_stipple_enable);
    auto with_enables = without_enables;
    // Only the summary changes, so the enables that now appear were held back by it alone.
    with_enables.enables = true;
    dynamic = Vulkan::MakeDynamicFeatures(properties, extensions, features, with_enables);
    EXPECT_TRUE(dynamic.has_dynamic_depth_clamp_enable);
    EXPECT_TRUE(dynamic.has_dynamic_line_stipple_enable);
}

} // namespace
