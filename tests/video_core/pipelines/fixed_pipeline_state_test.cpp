/*
 * Writes raw register words, refreshes a FixedPipelineState from them and compares the packed
 * fields. The registers belong to the fixture and keep their values through a test, so later steps
 * build on earlier writes. The Refresh helper starts from a zero state each time, while tests
 * about dirty flags or kept values hold on to one state. Blending and vertex input are read again
 * only when their dirty flag is set, which is why some tests set it by hand. The last test calls
 * the pack and unpack functions directly.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "fixed_state_fixture.h"
#include "log_capture.h"

namespace {

using Vulkan::DynamicFeatures;
using Vulkan::FixedPipelineState;

class FixedPipelineStateTest : public ::testing::Test {
protected:
    // Several tests count log lines or expect none, so lines left by earlier tests have to go
    // first.
    void SetUp() override { VkBench::ClearCapturedLines(); }

    // Refreshes a fresh state (all zero, as the pipeline cache starts it).
    FixedPipelineState Refresh(const DynamicFeatures& features = {}) {
        FixedPipelineState state{};
        state.Refresh(fixture.regs, features);
        return state;
    }

    VkBench::Maxwell3DFixture fixture;
    // Refers into fixture and therefore has to be declared after it.
    Tegra::Engines::Maxwell3DRegisters& regs = fixture.regs;
};

// The stored words match a conversion to a signed 64-bit integer that saturates, of which the low
// 32 bits are kept. So 0.75 truncates to 0, -1 becomes 0xFFFFFFFF, and both infinity and 1e30 hit
// the maximum, whose low half is all ones. Negative infinity hits the minimum, whose low half is
// 0, and 2^32 + 2^20 keeps only 0x100000.
TEST_F(FixedPipelineStateTest, DepthBoundsConvertWithSaturation) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        u32 stored;
    } cases[] = {
        {0.75f, 0},          {1.0f, 1},
        {-1.0f, 0xFFFFFFFF}, {std::numeric_limits<float>::quiet_NaN(), 0},
        {inf, 0xFFFFFFFF},   {-inf, 0},
        {1e30f, 0xFFFFFFFF}, {4294967296.0f + 1024.0f * 1024.0f, 0x100000},
    };
    for (const auto& c : cases) {
        regs.WriteFloat(0x3E7, c.value);
        regs.WriteFloat(0x3E8, c.value);
        const auto state = Refresh();
        EXPECT_EQ(state.depth_bounds_min, c.stored) << c.value;
        EXPECT_EQ(state.depth_bounds_max, c.stored) << c.value;
    }
}

// With both levels, topologies 5 and 7 fold into the same value 4. With one level or none, the
// exact code stays in the state.
TEST_F(FixedPipelineStateTest, TopologyClassOnlyWithBothDynamicLevels) {
    const struct {
        bool eds1;
        bool eds2;
        u32 strip;
        u32 quads;
    } cases[] = {
        {true, true, 4, 4}, {true, false, 5, 7}, {false, true, 5, 7}, {false, false, 5, 7}};
    for (const auto& c : cases) {
        DynamicFeatures features{};
        features.has_extended_dynamic_state = c.eds1;
        features.has_extended_dynamic_state_2 = c.eds2;
        regs.draw_topology = 5;
        EXPECT_EQ(Refresh(features).topology, c.strip);
        regs.draw_topology = 7;
        EXPECT_EQ(Refresh(features).topology, c.quads);
    }
}

TEST_F(FixedPipelineStateTest, TopologyCodeBeyondTheTablesStaysInside) {
    DynamicFeatures features{};
    features.has_extended_dynamic_state = true;
    features.has_extended_dynamic_state_2 = true;
    regs.Write(0x372, 1); // fill polygon offset
    // Only the low four bits are stored: 14 stays 14, while 15 and 0xFFFFFFFF both give 15.
    for (const u32 code : {14u, 15u, 0xFFFFFFFFu}) {
        regs.draw_topology = code;
        const auto state = Refresh(features);
        EXPECT_EQ(state.topology, code & 0xF);
        // Refresh2 runs (no logic-op feature): a bad code reads the fill enable.
        features.has_extended_dynamic_state_2 = false;
        EXPECT_EQ(Refresh(features).dynamic_state.depth_bias_enable, 1u);
        // Switched back on because the next code again starts with both levels.
        features.has_extended_dynamic_state_2 = true;
    }
}

TEST_F(FixedPipelineStateTest, PackedFieldEdges) {
    // Alpha test off: always, whatever the function register holds.
    regs.Write(0x4C5, 0x201);
    // The register holds 0x201, which packs to 1, but that shows only once 0x4BB turns the test
    // on.
    EXPECT_EQ(Refresh().alpha_test_func, 7u);
    regs.Write(0x4BB, 1);
    EXPECT_EQ(Refresh().alpha_test_func, 1u);

    // Depth function 0 packs to 7 in three bits and reads back as 8.
    regs.Write(0x4C3, 0);
    const auto state = Refresh();
    // The packed value is the code minus one, so 0 wraps round to 7. Unpacking adds one, and the
    // result is 8 rather than the 0 that was written.
    EXPECT_EQ(state.dynamic_state.depth_test_func, 7u);
    EXPECT_EQ(FixedPipelineState::UnpackComparisonOp(state.dynamic_state.depth_test_func), 8u);

    // Patch register 0 gives 31; 4 gives 3.
    EXPECT_EQ(state.patch_control_points_minus_one, 31u);
    regs.Write(0x373, 4);
    EXPECT_EQ(Refresh().patch_control_points_minus_one, 3u);
}

TEST_F(FixedPipelineStateTest, ColorWriteEnableTurnsEmptyMaskIntoAll) {
    // The register keeps one flag per four bits. Bits 0 and 12 of 0x1001 become bits 0 and 3 of
    // the mask, hence 0x9 below.
    regs.Write(0x681, 0x1001); // target 1: red and alpha
    for (const bool color_write_enable : {false, true}) {
        DynamicFeatures features{};
        features.has_color_write_enable = color_write_enable;
        // The refresh in the first pass clears this flag, and the second pass writes no blend
        // register. Without setting it, the new zero state would keep empty attachments.
        fixture.regs.Flags().set(Vulkan::Dirty::Blending);
        const auto state = Refresh(features);
        EXPECT_EQ(state.attachments[0].Mask(), color_write_enable ? 0xFu : 0u);
        EXPECT_EQ(state.attachments[1].Mask(), 0x9u);
        EXPECT_FALSE(fixture.regs.Flags()[Vulkan::Dirty::Blending]);
    }
}

TEST_F(FixedPipelineStateTest, UnknownBlendFactorLogsPerFieldPerRefresh) {
    regs.Write(0x4D8, 1);
    regs.Write(0x680, 0x1111);
    // Four factor registers get a code that is in neither numbering. 0x1234 is 4660 in decimal,
    // the number searched for in the log.
    for (const std::size_t word : {0x4D1, 0x4D2, 0x4D4, 0x4D6}) {
        regs.Write(word, 0x1234);
    }
    FixedPipelineState state{};
    for (int refresh = 1; refresh <= 2; ++refresh) {
        fixture.regs.Flags().set(Vulkan::Dirty::Blending);
        state.Refresh(regs, {});
        // Captured lines pile up over the loop: 4 after the first refresh, 8 after the second. A
        // bad factor is thus reported on each refresh that reads it, not just once.
        EXPECT_EQ(VkBench::LinesContaining("Unknown blend factor 4660").size(), 4u * refresh);
    }
    // The zero factor, blending on, the full mask.
    const auto& attachment = state.attachments[0];
    EXPECT_EQ(attachment.raw, (1u << 30) | 0xFu);
}

TEST_F(FixedPipelineStateTest, BlendingReadsIndependentOrCommonRegisters) {
    regs.Write(0x4D8, 1);
    regs.Write(0x4D0, 0x800A); // common colour equation: subtract
    regs.Write(0x4D1, 0xC900); // common source colour: second source
    regs.Write(0x780 + 1, 5);  // per-target colour equation: max
    regs.Write(0x780 + 2, 2);  // per-target source colour: one
    fixture.regs.Flags().set(Vulkan::Dirty::Blending);
    auto state = Refresh();
    EXPECT_EQ(state.attachments[0].equation_rgb, 1u);
    EXPECT_EQ(state.attachments[0].factor_source_rgb, 11u);
    // Set because a second-source factor is in use. Once 0x4B9 selects the per-target registers,
    // the common factor no longer counts and the bit goes back to 0.
    EXPECT_EQ(state.dual_source_blend, 1u);
    regs.Write(0x4B9, 1);
    state = Refresh();
    EXPECT_EQ(state.attachments[0].equation_rgb, 4u);
    EXPECT_EQ(state.attachments[0].factor_source_rgb, 1u);
    EXPECT_EQ(state.dual_source_blend, 0u);
}

TEST_F(FixedPipelineStateTest, OneSidedStencilCopiesFrontToBack) {
    regs.Write(0x4E1, 0x1E01);
    regs.Write(0x4E2, 0x150A);
    regs.Write(0x4E3, 8);
    regs.Write(0x4E4, 0x203);
    regs.Write(0x566, 3); // back values ignored while one-sided
    const auto state = Refresh();
    const u32 word = state.dynamic_state.raw2;
    // The front fields fill bits 0 to 11 and the back fields bits 12 to 23, so equal halves mean
    // the front was copied, not the 3 in 0x566.
    EXPECT_EQ(word & 0xFFF, (word >> 12) & 0xFFF);
    EXPECT_EQ(state.dynamic_state.front_fail, 2u);
    EXPECT_EQ(state.dynamic_state.front_test_func, 3u);
    regs.Write(0x565, 1);
    // Writing 0x565 makes the back registers count: operation 3 packs to 2.
    EXPECT_EQ(Refresh().dynamic_state.back_fail, 2u);
}

TEST_F(FixedPipelineStateTest, VertexInputFollowsItsDirtyFlag) {
    auto& flags = fixture.regs.Flags();
    // Packs the stream in the low bits, the offset from bit 7, the size from bit 21 and the type
    // from bit 27. The checks below read back 2, 16, 1 and 3.
    regs.Write(0x458, (3u << 27) | (1u << 21) | (16u << 7) | 2u); // signed int, stream 2
    // Bit 6 marks the attribute as constant, so it ends up disabled in spite of its type bits.
    regs.Write(0x459, (1u << 6) | (7u << 27));                    // constant
    regs.Write(0x620, 1);
    regs.Write(0x703, 3);
    FixedPipelineState state{};
    state.Refresh(regs, {});
    EXPECT_FALSE(flags[Vulkan::Dirty::VertexInput]);
    EXPECT_EQ(state.attributes[0].enabled, 1u);
    EXPECT_EQ(state.attributes[0].buffer, 2u);
    EXPECT_EQ(state.attributes[0].offset, 16u);
    EXPECT_EQ(state.attributes[0].type, 3u);
    EXPECT_EQ(state.attributes[0].size, 1u);
    EXPECT_EQ(state.attributes[1].enabled, 0u);
    // One bit per stream: only stream 0 has its divisor enabled, through 0x620, and 0x703 gives it
    // the value 3.
    EXPECT_EQ(state.enabled_divisors, 1u);
    EXPECT_EQ(state.binding_divisors[0], 3u);

    // Not dirty: kept.
    const auto before = state;
    // With empty tables a register write no longer raises a dirty flag, so the refresh below has
    // no reason to look at the new 0 in 0x458.
    fixture.channel.maxwell_3d_dirty.tables = {};
    regs.Write(0x458, 0);
    state.Refresh(regs, {});
    EXPECT_EQ(state.attributes[0].raw, before.attributes[0].raw);
    EXPECT_EQ(state.enabled_divisors, before.enabled_divisors);

    // Dynamic vertex input: type classes, the flag stays for the renderer.
    DynamicFeatures features{};
    features.has_dynamic_vertex_input = true;
    regs.Write(0x458, (4u << 27));
    flags.set(Vulkan::Dirty::VertexInput);
    state.Refresh(regs, features);
    EXPECT_TRUE(flags[Vulkan::Dirty::VertexInput]);
    // Type 4 falls into class 3, and the constant attribute 1 gives class 0. These are stored
    // apart from the full attribute record, which this path leaves as it was.
    EXPECT_EQ(state.DynamicAttributeType(0), 3u);
    EXPECT_EQ(state.DynamicAttributeType(1), 0u);
    EXPECT_EQ(state.attributes[0].raw, before.attributes[0].raw);
}

// The cull fields and the logic operation share dynamic_state, and with no dynamic features one
// Refresh fills both, so neither step may wipe the bits of the other. Cull face 0x405 packs to 1
// and logic operation 0x1503 to 3.
TEST_F(FixedPipelineStateTest, LogicOpRefreshKeepsCullBits) {
    regs.Write(0x646, 1);
    regs.Write(0x648, 0x405);
    regs.Write(0x672, 0x1503);
    regs.Write(0x64F, 3u << 11);
    const auto state = Refresh();
    EXPECT_EQ(state.dynamic_state.cull_enable, 1u);
    EXPECT_EQ(state.dynamic_state.cull_face, 1u);
    EXPECT_EQ(state.dynamic_state.logic_op, 3u);
    EXPECT_EQ(state.dynamic_state.depth_clamp_disabled, 1u);
}

// The last vertex is chosen if the guest asks for it, the device supports it and transform
// feedback does not stand in the way; feedback does when it is on and the device does not preserve
// the provoking vertex. A device without the first-vertex mode gets last whatever the guest asks,
// as in the final two cases. Without the extension the bit stays 0.
TEST_F(FixedPipelineStateTest, ProvokingVertexDecision) {
    const struct {
        bool pv, first, last, xfb_preserves, xfb, guest_last;
        u32 expected;
    } cases[] = {
        {false, true, true, true, false, true, 0},  {true, true, true, true, false, true, 1},
        {true, true, true, true, false, false, 0},  {true, true, false, true, false, true, 0},
        {true, true, true, false, true, true, 0},   {true, false, true, false, true, false, 1},
        {true, false, true, true, false, false, 1},
    };
    for (const auto& c : cases) {
        DynamicFeatures features{};
        features.has_provoking_vertex = c.pv;
        features.has_provoking_vertex_first = c.first;
        features.has_provoking_vertex_last = c.last;
        features.has_xfb_preserves_provoking_vertex = c.xfb_preserves;
        regs.Write(0x1D1, c.xfb ? 1 : 0);
        regs.Write(0x5A1, c.guest_last ? 1 : 0);
        EXPECT_EQ(Refresh(features).provoking_vertex_last, c.expected);
    }
}

TEST_F(FixedPipelineStateTest, TransformFeedbackCopiedOnlyWhenEnabled) {
    regs.Write(0x1C0 + 4, 1);
    regs.Write(0x1C1 + 4, 2);
    regs.Write(0x1C2 + 4, 8);
    // Each buffer has 32 words of four slots. The lowest byte is slot 0, so slot 0 reads 0x11 and
    // slot 3 reads 0x44.
    regs.Write(0xA00 + 32, 0x44332211); // buffer 1, slots 0-3
    FixedPipelineState state{};
    state.Refresh(regs, {});
    // The layout registers are already written, but feedback is off, so the state keeps its zeros.
    EXPECT_EQ(state.xfb_state.layouts[1].stride, 0u);
    regs.Write(0x1D1, 1);
    state.Refresh(regs, {});
    EXPECT_EQ(state.xfb_state.layouts[1].stream, 1u);
    EXPECT_EQ(state.xfb_state.layouts[1].varying_count, 2u);
    EXPECT_EQ(state.xfb_state.layouts[1].stride, 8u);
    EXPECT_EQ(state.xfb_state.varyings[1][0], 0x11);
    EXPECT_EQ(state.xfb_state.varyings[1][3], 0x44);
}

TEST_F(FixedPipelineStateTest, PackUnpackTables) {
    using F = FixedPipelineState;
    const struct {
        u32 small, gl, packed;
    } factors[] = {{1, 0x4000, 0},   {11, 0x4308, 10}, {16, 0xC900, 11}, {19, 0xC903, 14},
                   {14, 0xC001, 15}, {12, 0xC003, 17}, {13, 0xC004, 18}};
    for (const auto& f : factors) {
        // The guest may use either of two numberings, and both have to pack to the same value.
        // Unpacking returns the small code, so 0x4308 comes back as 11.
        EXPECT_EQ(F::PackBlendFactor(f.small), f.packed);
        EXPECT_EQ(F::PackBlendFactor(f.gl), f.packed);
        EXPECT_EQ(F::UnpackBlendFactor(f.packed), f.small);
    }
    EXPECT_EQ(F::PackStencilOp(0), 1u);
    EXPECT_EQ(F::PackStencilOp(0x1E00), 0u);
    // An unknown stencil operation falls back to 0 and logs nothing, as the check for an empty log
    // further down confirms.
    EXPECT_EQ(F::PackStencilOp(99), 0u);
    EXPECT_EQ(F::UnpackStencilOp(7), 8u);
    EXPECT_EQ(F::PackBlendEquation(0x800B), 2u);
    EXPECT_EQ(F::UnpackBlendEquation(4), 5u);
    EXPECT_EQ(F::PackCullFace(0x408), 2u);
    EXPECT_EQ(F::UnpackCullFace(2), 0x408u);
    EXPECT_EQ(F::PackComparisonOp(0x207), 7u);
    EXPECT_TRUE(VkBench::CapturedLines().empty());

    // A damaged cache file: the zero factor, one assertion line each.
    EXPECT_EQ(F::UnpackBlendFactor(18), 13u);
    EXPECT_TRUE(VkBench::CapturedLines().empty());
    EXPECT_EQ(F::UnpackBlendFactor(19), 1u);
    EXPECT_EQ(F::UnpackBlendFactor(0xFFFFFFFF), 1u);
    EXPECT_EQ(VkBench::LinesContaining("packed < LUT.size()").size(), 2u);
}

} // namespace
