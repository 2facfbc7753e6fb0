// The packed image of the 3D engine's fixed-function state that a graphics
// pipeline bakes in: refreshed from the registers before every draw, hashed
// and compared over its significant prefix, and written byte for byte into
// the pipeline cache file (so every offset and bit below is fixed; all
// multi-byte fields are little-endian).
#pragma once

#include <array>
#include <cstddef>

#include "common/bit_field.h"
#include "common/common_types.h"
#include "video_core/transform_feedback.h"

namespace Tegra::Engines {
class Maxwell3DRegisters;
}

namespace Vulkan {

using Maxwell3DRegisters = Tegra::Engines::Maxwell3DRegisters;

// The device's dynamic-state capabilities, deciding which fields of the
// state are left to dynamic state.
struct DynamicFeatures {
    u32 driver_id;
    u32 driver_version;
    bool has_extended_dynamic_state;
    bool has_extended_dynamic_state_2;
    bool has_extended_dynamic_state_2_extra;
    bool has_extended_dynamic_state_3_blend;
    bool has_extended_dynamic_state_3_enables;
    bool has_dynamic_depth_clamp_enable;
    bool has_dynamic_logic_op_enable;
    bool has_dynamic_line_stipple_enable;
    bool has_dynamic_vertex_input;
    bool has_color_write_enable;
    bool has_provoking_vertex;
    bool has_provoking_vertex_first;
    bool has_provoking_vertex_last;
    bool has_xfb_preserves_provoking_vertex;
};

// Every byte can end up in a hash, a comparison or a file, so members are laid out with no padding
// between them: the words before the 64-bit union add up to exactly 64 bytes, which is already
// 8-aligned. A field's position also decides whether a prefix reaches it, so moving one changes
// which states count as equal.
struct FixedPipelineState {
    // Each Pack function has an Unpack counterpart, and the packed value has to fit the narrow
    // field that stores it: comparison, stencil and blend equation codes have 3 bits (0 to 7),
    // blend factors 5, logic ops 4, cull face and polygon mode 2, front face 1.
    static u32 PackComparisonOp(u32 op) noexcept;
    static u32 UnpackComparisonOp(u32 packed) noexcept;
    static u32 PackStencilOp(u32 op) noexcept;
    static u32 UnpackStencilOp(u32 packed) noexcept;
    static u32 PackCullFace(u32 cull) noexcept;
    static u32 UnpackCullFace(u32 packed) noexcept;
    static u32 PackFrontFace(u32 face) noexcept;
    static u32 UnpackFrontFace(u32 packed) noexcept;
    static u32 PackPolygonMode(u32 mode) noexcept;
    static u32 UnpackPolygonMode(u32 packed) noexcept;
    static u32 PackLogicOp(u32 op) noexcept;
    static u32 UnpackLogicOp(u32 packed) noexcept;
    static u32 PackBlendEquation(u32 equation) noexcept;
    static u32 UnpackBlendEquation(u32 packed) noexcept;
    static u32 PackBlendFactor(u32 factor) noexcept;
    static u32 UnpackBlendFactor(u32 packed) noexcept;

    // One 32-bit word per attachment, bits 0 to 30 assigned, so eight of them fill the 32 bytes
    // from offset 80 up to the attributes at 112.
    struct BlendingAttachment {
        union {
            u32 raw;
            Common::BitField<0, 1> mask_r;
            Common::BitField<1, 1> mask_g;
            Common::BitField<2, 1> mask_b;
            Common::BitField<3, 1> mask_a;
            Common::BitField<4, 3> equation_rgb;
            Common::BitField<7, 3> equation_a;
            Common::BitField<10, 5> factor_source_rgb;
            Common::BitField<15, 5> factor_dest_rgb;
            Common::BitField<20, 5> factor_source_a;
            Common::BitField<25, 5> factor_dest_a;
            Common::BitField<30, 1> enable;
        };

        void Refresh(const Maxwell3DRegisters& regs, std::size_t index);

        u32 Mask() const noexcept {
            // The four write-mask bits sit lowest, red first, in the same order as Vulkan's colour
            // component flags. With red and blue enabled the result is 0b0101 = 5, whatever the
            // blend fields above hold.
            return raw & 0xF;
        }
    };

    union VertexAttribute {
        u32 raw;
        Common::BitField<0, 1> enabled;
        // Five bits address streams 0 to 31, matching the 32 entries of binding_divisors and
        // vertex_strides.
        Common::BitField<1, 5> buffer;
        // Fourteen bits, so the largest offset that can be represented is 16383.
        Common::BitField<6, 14> offset;
        Common::BitField<20, 3> type;
        Common::BitField<23, 6> size;
    };

    // Two words kept apart from the rest of the state so that a prefix can stop before them when
    // the device sets these values itself. The three refresh methods fill it in groups, following
    // the tiers of dynamic state.
    struct DynamicState {
        union {
            u32 raw1;
            Common::BitField<0, 2> cull_face;
            Common::BitField<2, 1> cull_enable;
            Common::BitField<3, 1> primitive_restart_enable;
            Common::BitField<4, 1> depth_bias_enable;
            Common::BitField<5, 1> rasterize_enable;
            Common::BitField<6, 4> logic_op;
            Common::BitField<10, 1> logic_op_enable;
            Common::BitField<11, 1> depth_clamp_disabled;
            Common::BitField<12, 1> line_stipple_enable;
        };
        union {
            // This word is full: eight 3-bit stencil codes take bits 0 to 23, five flags 24 to 28
            // and the depth comparison 29 to 31. Each back-face field lies 12 bits above its
            // front-face twin, for example front_test_func at 9 and back_test_func at 21. A new
            // field has to go into raw1, where bits 13 to 31 are unassigned.
            u32 raw2;
            Common::BitField<0, 3> front_fail;
            Common::BitField<3, 3> front_depth_fail;
            Common::BitField<6, 3> front_depth_pass;
            Common::BitField<9, 3> front_test_func;
            Common::BitField<12, 3> back_fail;
            Common::BitField<15, 3> back_depth_fail;
            Common::BitField<18, 3> back_depth_pass;
            Common::BitField<21, 3> back_test_func;
            Common::BitField<24, 1> stencil_enable;
            Common::BitField<25, 1> depth_write_enable;
            Common::BitField<26, 1> depth_bounds_enable;
            Common::BitField<27, 1> depth_test_enable;
            Common::BitField<28, 1> front_face;
            Common::BitField<29, 3> depth_test_func;
        };

        void Refresh(const Maxwell3DRegisters& regs);
        void Refresh2(const Maxwell3DRegisters& regs, u32 topology, bool extended_dynamic_state_2);
        void Refresh3(const Maxwell3DRegisters& regs, const DynamicFeatures& features);
    };

    union {
        u32 raw1;
        // The capability bits are part of the key itself because they decide how the later bytes
        // are to be read and how many of them count; two states that differ here are different
        // pipelines even with equal registers.
        Common::BitField<0, 1> extended_dynamic_state;
        Common::BitField<1, 1> extended_dynamic_state_2;
        Common::BitField<2, 1> extended_dynamic_state_2_extra;
        Common::BitField<3, 1> extended_dynamic_state_3_blend;
        Common::BitField<4, 1> extended_dynamic_state_3_enables;
        Common::BitField<5, 1> dynamic_vertex_input;
        Common::BitField<6, 1> xfb_enabled;
        Common::BitField<7, 1> ndc_minus_one_to_one;
        Common::BitField<8, 2> polygon_mode;
        Common::BitField<10, 2> tessellation_primitive;
        Common::BitField<12, 2> tessellation_spacing;
        Common::BitField<14, 1> tessellation_clockwise;
        // Stored less one so that 1 to 32 control points fit in five bits: 32 is kept as 31, and a
        // reader has to add the one back.
        Common::BitField<15, 5> patch_control_points_minus_one;
        Common::BitField<20, 1> color_write_enable;
        Common::BitField<21, 1> dual_source_blend;
        // Bits 22 and 23 are unassigned; topology and msaa_mode each take a whole hexadecimal
        // digit at the top of the word, so their codes must stay within 0 to 15.
        Common::BitField<24, 4> topology;
        Common::BitField<28, 4> msaa_mode;
    };
    union {
        u32 raw2;
        // Bit 0 is unassigned, as are bits 20 to 31. Shifting the fields down to close the gap
        // would change the meaning of cached files.
        Common::BitField<1, 3> alpha_test_func;
        Common::BitField<4, 1> early_fragment_tests;
        Common::BitField<5, 1> depth_enabled;
        Common::BitField<6, 5> depth_format;
        Common::BitField<11, 1> y_negate;
        Common::BitField<12, 1> provoking_vertex_last;
        Common::BitField<13, 1> conservative_raster_enable;
        Common::BitField<14, 1> smooth_lines;
        Common::BitField<15, 1> alpha_to_coverage_enabled;
        Common::BitField<16, 1> alpha_to_one_enabled;
        Common::BitField<17, 3> engine_hint;
    };
    std::array<u8, 8> color_formats;
    // Copied into the image so that it is stored and compared with the state, which keeps entries
    // made under different drivers apart.
    u32 driver_id;
    u32 driver_version;
    u32 alpha_test_ref;
    u32 point_size;
    std::array<u16, 16> viewport_swizzles;
    // Both members share the 8 bytes at offset 64, and dynamic_vertex_input tells which one is
    // valid. Reading the other gives unrelated bits, so test that flag first.
    union {
        // With dynamic vertex input: the type class of each attribute.
        u64 attribute_types;
        // Without it: bit i set when stream i is instanced.
        u64 enabled_divisors;
    };
    DynamicState dynamic_state;
    std::array<BlendingAttachment, 8> attachments;
    std::array<VertexAttribute, 32> attributes;
    // Entry i belongs to stream i, the same index as bit i of enabled_divisors; the 32 streams
    // need only the low half of that 64-bit mask.
    std::array<u32, 32> binding_divisors;
    std::array<u16, 32> vertex_strides;
    VideoCommon::TransformFeedbackState xfb_state;
    u32 depth_bounds_min;
    u32 depth_bounds_max;
    u32 line_stipple_factor;
    u32 line_stipple_pattern;

    void Refresh(Maxwell3DRegisters& maxwell3d, const DynamicFeatures& features);

    // Bytes that take part in hashing and comparison: the rest is dynamic
    // state the device sets at draw time.
    std::size_t Size() const noexcept;

    // Has to cover the same bytes as operator==, since equal states must give equal hashes for
    // lookups to work. A change to the compared range belongs in both.
    u64 Hash() const noexcept;
    bool operator==(const FixedPipelineState& rhs) const noexcept;

    // The stipple factor and pattern lie beyond most prefixes but are baked
    // into the pipeline: with line stipple on they take part in hashing and
    // comparison too, so lines of different patterns never share one.
    bool StippleOutsidePrefix() const noexcept;
    u64 HashStipple(u64 prefix_hash) const noexcept;
    bool StippleEqual(const FixedPipelineState& rhs) const noexcept;

    // Type class of vertex attribute `index` under dynamic vertex input:
    // 0 none, 1 floating, normalised or scaled, 2 signed, 3 unsigned.
    u32 DynamicAttributeType(std::size_t index) const noexcept {
        // Two bits per attribute, so 32 attributes fill the 64 bits exactly. For index 5 the shift
        // is 10: attribute_types of 0xC00 gives 3, unsigned. The index must stay below 32, as a
        // shift by 64 is undefined.
        return static_cast<u32>((attribute_types >> (index * 2)) & 3);
    }

private:
    void RefreshVertexInput(Maxwell3DRegisters& maxwell3d, const DynamicFeatures& features);
    void RefreshDynamicState(Maxwell3DRegisters& maxwell3d, const DynamicFeatures& features);
    void RefreshProvokingVertex(const Maxwell3DRegisters& regs, const DynamicFeatures& features);
};
// The last word starts at 1004 and ends at 1008, so there is no tail padding either. If one of
// these checks fails, the file format has changed, not just the struct.
static_assert(sizeof(FixedPipelineState) == 1008);
static_assert(offsetof(FixedPipelineState, color_formats) == 8);
static_assert(offsetof(FixedPipelineState, driver_id) == 16);
static_assert(offsetof(FixedPipelineState, driver_version) == 20);
static_assert(offsetof(FixedPipelineState, alpha_test_ref) == 24);
static_assert(offsetof(FixedPipelineState, point_size) == 28);
static_assert(offsetof(FixedPipelineState, viewport_swizzles) == 32);
static_assert(offsetof(FixedPipelineState, attribute_types) == 64);
static_assert(offsetof(FixedPipelineState, enabled_divisors) == 64);
static_assert(offsetof(FixedPipelineState, dynamic_state) == 72);
static_assert(offsetof(FixedPipelineState, attachments) == 80);
static_assert(offsetof(FixedPipelineState, attributes) == 112);
static_assert(offsetof(FixedPipelineState, binding_divisors) == 240);
static_assert(offsetof(FixedPipelineState, vertex_strides) == 368);
static_assert(offsetof(FixedPipelineState, xfb_state) == 432);
static_assert(offsetof(FixedPipelineState, depth_bounds_min) == 992);
static_assert(offsetof(FixedPipelineState, depth_bounds_max) == 996);
static_assert(offsetof(FixedPipelineState, line_stipple_factor) == 1000);
static_assert(offsetof(FixedPipelineState, line_stipple_pattern) == 1004);
static_assert(sizeof(FixedPipelineState::DynamicState) == 8);
// Needed because the object is written, hashed and compared as raw bytes; a member with its own
// copy constructor, destructor or virtual functions would break that.
static_assert(std::is_trivially_copyable_v<FixedPipelineState>);

} // namespace Vulkan
