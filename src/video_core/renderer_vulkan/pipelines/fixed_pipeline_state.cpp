/*
 * Condenses the guest's 3D-engine registers and the host's dynamic-state features into a compact
 * key used to tell graphics pipelines apart. Refresh fills the key for a draw. State the host can
 * set dynamically is left zero or placed beyond the compared length, so that it does not multiply
 * pipelines. Some parts are reread only when their dirty flag is set, so the same object has to be
 * kept from draw to draw. Size picks how many leading bytes count, and Hash and operator== both
 * work on that prefix. The Pack helpers fold register encodings into small codes, and each Unpack
 * returns one register encoding for a code.
 */
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/assert.h"
#include "common/cityhash.h"
#include "video_core/engines/maxwell_3d_registers.h"
#include "video_core/renderer_vulkan/pipelines/fixed_pipeline_state.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"

namespace Vulkan {

using Maxwell3D = Tegra::Engines::Maxwell3DRegisters;

namespace {

// Draws whose topologies share a class share a pipeline when the topology
// itself is dynamic state.
constexpr std::array<u8, 15> TOPOLOGY_CLASS_REPRESENTATIVE_LUT{0, 1, 2,  3,  4,  4,  4, 4,
                                                               4, 4, 10, 10, 12, 12, 14};
// Which polygon-offset enable a topology reads: 0 point, 1 line, 2 fill.
constexpr std::array<u8, 15> POLYGON_OFFSET_ENABLE_LUT{0, 1, 1, 1, 2, 2, 2, 2,
                                                       2, 2, 1, 1, 2, 2, 2};
// Vertex attribute type code -> 0 none, 1 float-like, 2 signed, 3 unsigned.
constexpr std::array<u8, 8> ATTRIBUTE_TYPE_CLASS{0, 1, 1, 2, 3, 1, 1, 1};

// Register words (indices into the 3D register file).
namespace Reg {
constexpr std::size_t EarlyFragmentTests = 0x84;
constexpr std::size_t TessellationParameters = 0xC8;
constexpr std::size_t RasterizeEnable = 0xDF;
// Each layout takes four words, of which Refresh reads the first three: stream, varying count and
// stride.
constexpr std::size_t TransformFeedbackLayouts = 0x1C0;
constexpr std::size_t TransformFeedbackEnable = 0x1D1;
constexpr std::size_t ColorTargetFormat = 0x204; // + 16 * i
constexpr std::size_t ViewportSwizzle = 0x286;   // + 8 * k
constexpr std::size_t DepthMode = 0x35F;
constexpr std::size_t FrontPolygonMode = 0x36B;
// The line and fill enables follow in the next two words, so Refresh2 can add the class from
// POLYGON_OFFSET_ENABLE_LUT (0, 1 or 2) to this index.
constexpr std::size_t PolygonOffsetPointEnable = 0x370;
constexpr std::size_t PatchVertices = 0x373;
constexpr std::size_t ColorMaskCommon = 0x3E4;
constexpr std::size_t DepthBoundsMin = 0x3E7;
constexpr std::size_t DepthBoundsMax = 0x3E8;
constexpr std::size_t ZetaFormat = 0x3FA;
constexpr std::size_t ConservativeRaster = 0x452;
constexpr std::size_t VertexAttributeFormat = 0x458; // + i
constexpr std::size_t DepthTestEnable = 0x4B3;
constexpr std::size_t IndependentBlend = 0x4B9;
constexpr std::size_t DepthWriteEnable = 0x4BA;
constexpr std::size_t AlphaTestEnable = 0x4BB;
constexpr std::size_t DepthTestFunc = 0x4C3;
constexpr std::size_t AlphaTestRef = 0x4C4;
constexpr std::size_t AlphaTestFunc = 0x4C5;
constexpr std::size_t BlendColorEquation = 0x4D0;
constexpr std::size_t BlendColorSource = 0x4D1;
constexpr std::size_t BlendColorDest = 0x4D2;
constexpr std::size_t BlendAlphaEquation = 0x4D3;
constexpr std::size_t BlendAlphaSource = 0x4D4;
// Not adjacent to the alpha source word, unlike the other common blend words, so the common block
// cannot be walked with the consecutive offsets used for a per-target block.
constexpr std::size_t BlendAlphaDest = 0x4D6;
constexpr std::size_t BlendEnable = 0x4D8; // + i
constexpr std::size_t StencilEnable = 0x4E0;
constexpr std::size_t StencilFrontOps = 0x4E1; // fail, depth fail, pass, func
constexpr std::size_t WindowOrigin = 0x4EB;
constexpr std::size_t PointSize = 0x546;
constexpr std::size_t ZetaEnable = 0x54E;
constexpr std::size_t MultisampleControl = 0x54F;
constexpr std::size_t LineAntiAlias = 0x55C;
constexpr std::size_t StencilTwoSided = 0x565;
constexpr std::size_t StencilBackOps = 0x566; // fail, depth fail, pass, func
constexpr std::size_t MultisampleMode = 0x574;
constexpr std::size_t PrimitiveRestart = 0x591;
constexpr std::size_t LineStippleEnable = 0x59B;
constexpr std::size_t LineStipple = 0x5A0;
constexpr std::size_t ProvokingVertex = 0x5A1;
constexpr std::size_t InstancingEnable = 0x620; // + i
constexpr std::size_t CullEnable = 0x646;
constexpr std::size_t FrontFace = 0x647;
constexpr std::size_t CullFace = 0x648;
constexpr std::size_t ViewVolumeClip = 0x64F;
constexpr std::size_t DepthBoundsEnable = 0x66F;
constexpr std::size_t LogicOpEnable = 0x671;
constexpr std::size_t LogicOp = 0x672;
constexpr std::size_t ColorMask = 0x680;     // + i
constexpr std::size_t VertexStream = 0x700;  // + 4 * i: format word
constexpr std::size_t VertexDivisor = 0x703; // + 4 * i
// Within each block, word 1 is the colour equation, 2 and 3 the colour source and destination
// factors, 4 the alpha equation, 5 and 6 the alpha factors.
constexpr std::size_t BlendPerTarget = 0x780; // + 8 * i
constexpr std::size_t TransformFeedbackVaryings = 0xA00;
} // namespace Reg

// A guest float converted to a 64-bit integer by truncation, low 32 bits
// kept. NaN gives 0 and values beyond the 64-bit range saturate, so no
// register value reaches an undefined conversion.
u32 DepthBoundsValue(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    // A float holds 2^63 exactly but not the largest s64, so the upper test is >= against the
    // power of two. The lower test is strict because -2^63 itself converts without overflow.
    constexpr float limit = 9223372036854775808.0f; // 2^63
    if (value >= limit) {
        // The low half of the largest s64 is all ones, so the result is 0xFFFFFFFF; the negative
        // end below gives 0.
        return static_cast<u32>(std::numeric_limits<s64>::max());
    }
    if (value < -limit) {
        return static_cast<u32>(std::numeric_limits<s64>::min());
    }
    // Going through s64 first keeps negative values defined: -1.0 becomes 0xFFFFFFFF, and 1.9
    // becomes 1.
    return static_cast<u32>(static_cast<s64>(value));
}

// Matches the same eight register values that PackBlendFactor turns into codes 11 to 14; the two
// have to stay in step.
bool IsSecondSourceFactor(u32 factor) {
    return (factor >= 16 && factor <= 19) || (factor >= 0xC900 && factor <= 0xC903);
}

// Looks at render target 0 alone: its blend enable, then its four factors, taken from the
// per-target block or the common registers as the independent-blend switch says. A factor left in
// the registers while blending is off does not count.
bool UsesDualSourceBlend(const Maxwell3D& regs) {
    if (regs.Get(Reg::BlendEnable) == 0) {
        return false;
    }
    const bool independent = regs.Get(Reg::IndependentBlend) != 0;
    const std::array<std::size_t, 4> factors =
        independent ? std::array<std::size_t, 4>{Reg::BlendPerTarget + 2, Reg::BlendPerTarget + 3,
                                                 Reg::BlendPerTarget + 5, Reg::BlendPerTarget + 6}
                    : std::array<std::size_t, 4>{Reg::BlendColorSource, Reg::BlendColorDest,
                                                 Reg::BlendAlphaSource, Reg::BlendAlphaDest};
    for (const std::size_t word : factors) {
        if (IsSecondSourceFactor(regs.Get(word))) {
            return true;
        }
    }
    return false;
}

} // Anonymous namespace

// The order matters here. The feature bits and xfb_enabled are stored first, because
// RefreshProvokingVertex, RefreshDynamicState and Size read them back from the key instead of from
// the features or registers.
void FixedPipelineState::Refresh(Maxwell3D& maxwell3d, const DynamicFeatures& features) {
    const Maxwell3D& regs = maxwell3d;
    driver_id = features.driver_id;
    driver_version = features.driver_version;

    const u32 draw_topology = maxwell3d.draw_topology;
    const u32 tessellation = regs.Get(Reg::TessellationParameters);
    // Clearing the whole word first keeps bits that no field below covers at zero; the key is
    // compared as raw bytes, so leftovers would make equal states differ.
    raw1 = 0;
    extended_dynamic_state = features.has_extended_dynamic_state ? 1 : 0;
    extended_dynamic_state_2 = features.has_extended_dynamic_state_2 ? 1 : 0;
    extended_dynamic_state_2_extra = features.has_extended_dynamic_state_2_extra ? 1 : 0;
    extended_dynamic_state_3_blend = features.has_extended_dynamic_state_3_blend ? 1 : 0;
    extended_dynamic_state_3_enables = features.has_extended_dynamic_state_3_enables ? 1 : 0;
    dynamic_vertex_input = features.has_dynamic_vertex_input ? 1 : 0;
    xfb_enabled = regs.Get(Reg::TransformFeedbackEnable) != 0 ? 1 : 0;
    ndc_minus_one_to_one = regs.Get(Reg::DepthMode) == 0 ? 1 : 0;
    polygon_mode = PackPolygonMode(regs.Get(Reg::FrontPolygonMode));
    tessellation_primitive = tessellation & 3;
    tessellation_spacing = (tessellation >> 4) & 3;
    // Only the value 2 in bits 8-9 counts as clockwise. A register of 0x211 gives primitive 1,
    // spacing 1 and clockwise 1.
    tessellation_clockwise = ((tessellation >> 8) & 3) == 2 ? 1 : 0;
    // Stored less one, so a register of 3 becomes 2; code that reads the key has to add the one
    // back.
    patch_control_points_minus_one = regs.Get(Reg::PatchVertices) - 1;
    color_write_enable = features.has_color_write_enable ? 1 : 0;
    // Both feature sets are required before topologies may be merged. Topology 5 is then stored as
    // 4 and shares a pipeline with it, while without them 5 stays 5. The size check keeps values
    // of 15 and above from indexing past the table; they are stored unchanged.
    const bool topology_is_dynamic =
        features.has_extended_dynamic_state && features.has_extended_dynamic_state_2;
    topology = topology_is_dynamic && draw_topology < TOPOLOGY_CLASS_REPRESENTATIVE_LUT.size()
                   ? TOPOLOGY_CLASS_REPRESENTATIVE_LUT[draw_topology]
                   : draw_topology;
    msaa_mode = regs.Get(Reg::MultisampleMode);
    dual_source_blend = UsesDualSourceBlend(regs) ? 1 : 0;

    raw2 = 0;
    // A disabled alpha test is stored as 7, the code that an enabled test with function 8 or 0x207
    // also packs to, so the function register has no effect on the key while the test is off.
    alpha_test_func =
        regs.Get(Reg::AlphaTestEnable) != 0 ? PackComparisonOp(regs.Get(Reg::AlphaTestFunc)) : 7;
    early_fragment_tests = regs.Get(Reg::EarlyFragmentTests) != 0 ? 1 : 0;
    depth_enabled = regs.Get(Reg::ZetaEnable) != 0 ? 1 : 0;
    depth_format = regs.Get(Reg::ZetaFormat);
    y_negate = regs.Get(Reg::WindowOrigin) & 1;
    conservative_raster_enable = regs.Get(Reg::ConservativeRaster) != 0 ? 1 : 0;
    smooth_lines = regs.Get(Reg::LineAntiAlias) != 0 ? 1 : 0;
    alpha_to_coverage_enabled = regs.Get(Reg::MultisampleControl) & 1;
    alpha_to_one_enabled = (regs.Get(Reg::MultisampleControl) >> 4) & 1;
    engine_hint = maxwell3d.engine_hint;
    // Has to follow the assignment of xfb_enabled, which it consults.
    RefreshProvokingVertex(regs, features);

    depth_bounds_min = DepthBoundsValue(regs.GetFloat(Reg::DepthBoundsMin));
    depth_bounds_max = DepthBoundsValue(regs.GetFloat(Reg::DepthBoundsMax));
    // The factor is the low byte and the pattern the 16 bits above it: 0x00F0F002 gives factor 2
    // and pattern 0xF0F0.
    line_stipple_factor = regs.Get(Reg::LineStipple) & 0xFF;
    line_stipple_pattern = (regs.Get(Reg::LineStipple) >> 8) & 0xFFFF;
    for (std::size_t i = 0; i < color_formats.size(); ++i) {
        color_formats[i] = static_cast<u8>(regs.Get(Reg::ColorTargetFormat + 16 * i));
    }
    alpha_test_ref = regs.Get(Reg::AlphaTestRef);
    point_size = regs.Get(Reg::PointSize);

    RefreshVertexInput(maxwell3d, features);
    auto& flags = maxwell3d.Flags();
    // With the flag clear, the swizzles from an earlier call are kept. Whatever writes those
    // registers must set the flag, or the key goes stale.
    if (flags[Dirty::PipelineKey]) {
        flags[Dirty::PipelineKey] = false;
        for (std::size_t k = 0; k < viewport_swizzles.size(); ++k) {
            viewport_swizzles[k] = static_cast<u16>(regs.Get(Reg::ViewportSwizzle + 8 * k));
        }
    }
    RefreshDynamicState(maxwell3d, features);

    // With transform feedback off, xfb_state keeps its old contents. That does not disturb
    // comparisons, since Size then ends the key before it.
    if (xfb_enabled) {
        for (std::size_t k = 0; k < xfb_state.layouts.size(); ++k) {
            xfb_state.layouts[k] = {
                .stream = regs.Get(Reg::TransformFeedbackLayouts + 4 * k),
                .varying_count = regs.Get(Reg::TransformFeedbackLayouts + 4 * k + 1),
                .stride = regs.Get(Reg::TransformFeedbackLayouts + 4 * k + 2),
            };
        }
        for (std::size_t word = 0; word < 128; ++word) {
            const u32 value = regs.Get(Reg::TransformFeedbackVaryings + word);
            for (std::size_t byte = 0; byte < 4; ++byte) {
                // Unpacks 128 words, low byte first, into rows of 128 bytes. Word 33, byte 2 is
                // slot 134, which lands in varyings[1][6].
                const std::size_t slot = word * 4 + byte;
                xfb_state.varyings[slot / 128][slot % 128] = static_cast<u8>(value >> (8 * byte));
            }
        }
    }
}

// Settles on a convention the host can provide, which may differ from the guest's. The result
// stays 0 (first vertex) when the feature is absent or neither mode is offered.
void FixedPipelineState::RefreshProvokingVertex(const Maxwell3D& regs,
                                                const DynamicFeatures& features) {
    provoking_vertex_last = 0;
    if (!features.has_provoking_vertex ||
        !(features.has_provoking_vertex_first || features.has_provoking_vertex_last)) {
        return;
    }
    const bool guest_wants_last = regs.Get(Reg::ProvokingVertex) == 1;
    // When the host does not preserve the provoking vertex under transform feedback, the guest's
    // choice is ignored and the first-vertex mode is preferred, with last used only if first is
    // missing.
    if (xfb_enabled && !features.has_xfb_preserves_provoking_vertex) {
        provoking_vertex_last = features.has_provoking_vertex_first ? 0 : 1;
    } else if (!features.has_provoking_vertex_last && guest_wants_last) {
        provoking_vertex_last = 0;
    } else if (!features.has_provoking_vertex_first) {
        provoking_vertex_last = 1;
    } else {
        // Both modes are available at this point, so the register decides; a value other than 1
        // means first.
        provoking_vertex_last = guest_wants_last ? 1 : 0;
    }
}

// Does its work only when the vertex-input flag is set, in one of two forms. With dynamic vertex
// input just a type class per attribute is stored; otherwise the full attribute formats and
// divisors become part of the key.
void FixedPipelineState::RefreshVertexInput(Maxwell3D& maxwell3d,
                                            const DynamicFeatures& features) {
    auto& flags = maxwell3d.Flags();
    if (!flags[Dirty::VertexInput]) {
        return;
    }
    const Maxwell3D& regs = maxwell3d;
    if (features.has_dynamic_vertex_input) {
        // The renderer's dynamic vertex-input update consumes the flag.
        attribute_types = 0;
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            const u32 format = regs.Get(Reg::VertexAttributeFormat + i);
            const bool constant = ((format >> 6) & 1) != 0;
            // A constant attribute is recorded as class 0, whatever its type field holds.
            const u64 type_class = constant ? 0 : ATTRIBUTE_TYPE_CLASS[(format >> 27) & 7];
            // Two bits per attribute: attribute 5 with type code 4 has class 3, stored in bits
            // 10-11. The class is a u64 so that shifts of 32 and more, from attribute 16 on, stay
            // valid.
            attribute_types |= type_class << (i * 2);
        }
        return;
    }
    // On this path nothing later needs the flag, so it is cleared here; in the dynamic branch
    // above it is deliberately left set.
    flags[Dirty::VertexInput] = false;
    enabled_divisors = 0;
    for (std::size_t i = 0; i < binding_divisors.size(); ++i) {
        const bool instanced = regs.Get(Reg::InstancingEnable + i) != 0;
        enabled_divisors |= (instanced ? u64{1} : u64{0}) << i;
        // Without instancing the divisor is stored as 0, so an unused value in the register cannot
        // split otherwise equal keys.
        binding_divisors[i] = instanced ? regs.Get(Reg::VertexDivisor + 4 * i) : 0;
    }
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const u32 format = regs.Get(Reg::VertexAttributeFormat + i);
        auto& attribute = attributes[i];
        attribute.raw = 0;
        // Bit 6 marks a constant attribute, so enabled is its inverse. A format of 0x802 has that
        // bit clear and yields buffer 2 and offset 16.
        attribute.enabled = ((format >> 6) & 1) == 0 ? 1 : 0;
        attribute.buffer = format & 0x1F;
        attribute.offset = (format >> 7) & 0x3FFF;
        attribute.type = (format >> 27) & 7;
        attribute.size = (format >> 21) & 0x3F;
    }
}

// Adds only what the host cannot set while recording commands. It relies on the feature bits that
// Refresh has already stored in the key.
void FixedPipelineState::RefreshDynamicState(Maxwell3D& maxwell3d,
                                             const DynamicFeatures& features) {
    const Maxwell3D& regs = maxwell3d;
    // Both words are cleared on every call, so fields skipped below because they are dynamic read
    // as zero and are equal across draws.
    dynamic_state.raw1 = 0;
    dynamic_state.raw2 = 0;
    if (!extended_dynamic_state) {
        dynamic_state.Refresh(regs);
        for (std::size_t i = 0; i < vertex_strides.size(); ++i) {
            vertex_strides[i] = static_cast<u16>(regs.Get(Reg::VertexStream + 4 * i) & 0xFFF);
        }
    }
    if (!extended_dynamic_state_2_extra) {
        // The last argument limits the work: when the base feature set is present but the extra
        // one is not, only the logic operation is baked in.
        dynamic_state.Refresh2(regs, maxwell3d.draw_topology, extended_dynamic_state_2 != 0);
    }
    auto& flags = maxwell3d.Flags();
    // If blending is dynamic, the flag is not touched here and the attachments are not updated;
    // Size leaves them out when vertex input is dynamic as well.
    if (!extended_dynamic_state_3_blend && flags[Dirty::Blending]) {
        flags[Dirty::Blending] = false;
        for (std::size_t index = 0; index < attachments.size(); ++index) {
            attachments[index].Refresh(regs, index);
            if (color_write_enable && attachments[index].Mask() == 0) {
                // Writes are switched off through the dynamic colour-write
                // enables instead.
                attachments[index].raw |= 0xF;
            }
        }
    }
    // Called unconditionally because it tests each dynamic feature itself.
    dynamic_state.Refresh3(regs, features);
}

void FixedPipelineState::DynamicState::Refresh(const Maxwell3D& regs) {
    const auto op = [&](std::size_t word) { return PackStencilOp(regs.Get(word)); };
    cull_face = PackCullFace(regs.Get(Reg::CullFace));
    cull_enable = regs.Get(Reg::CullEnable) != 0 ? 1 : 0;
    front_fail = op(Reg::StencilFrontOps);
    front_depth_fail = op(Reg::StencilFrontOps + 1);
    front_depth_pass = op(Reg::StencilFrontOps + 2);
    front_test_func = PackComparisonOp(regs.Get(Reg::StencilFrontOps + 3));
    // With one-sided stencil the back face copies the front's packed values, so leftover back-face
    // registers do not influence the key.
    if (regs.Get(Reg::StencilTwoSided) != 0) {
        back_fail = op(Reg::StencilBackOps);
        back_depth_fail = op(Reg::StencilBackOps + 1);
        back_depth_pass = op(Reg::StencilBackOps + 2);
        back_test_func = PackComparisonOp(regs.Get(Reg::StencilBackOps + 3));
    } else {
        back_fail = front_fail.Value();
        back_depth_fail = front_depth_fail.Value();
        back_depth_pass = front_depth_pass.Value();
        back_test_func = front_test_func.Value();
    }
    stencil_enable = regs.Get(Reg::StencilEnable) & 1;
    depth_write_enable = regs.Get(Reg::DepthWriteEnable) & 1;
    depth_bounds_enable = regs.Get(Reg::DepthBoundsEnable) & 1;
    depth_test_enable = regs.Get(Reg::DepthTestEnable) & 1;
    const bool flip = ((regs.Get(Reg::WindowOrigin) >> 4) & 1) != 0;
    // The flip bit inverts the one-bit winding code: 0x900 packs to 0 and becomes 1 when flipped,
    // and 0x901 goes from 1 to 0.
    front_face = PackFrontFace(regs.Get(Reg::FrontFace)) ^ (flip ? 1u : 0u);
    depth_test_func = PackComparisonOp(regs.Get(Reg::DepthTestFunc));
}

// Takes the draw's real topology and not the key's field, which may already have been reduced to
// its class representative.
void FixedPipelineState::DynamicState::Refresh2(const Maxwell3D& regs, u32 topology,
                                                bool extended_dynamic_state_2) {
    logic_op = PackLogicOp(regs.Get(Reg::LogicOp));
    if (extended_dynamic_state_2) {
        return;
    }
    // Topology 1 has class 1 and reads word 0x371, while topology 4 has class 2 and reads 0x372.
    // Topologies outside the table are treated as fill.
    const std::size_t offset_class =
        topology < POLYGON_OFFSET_ENABLE_LUT.size() ? POLYGON_OFFSET_ENABLE_LUT[topology] : 2;
    primitive_restart_enable = regs.Get(Reg::PrimitiveRestart) != 0 ? 1 : 0;
    depth_bias_enable = regs.Get(Reg::PolygonOffsetPointEnable + offset_class) != 0 ? 1 : 0;
    rasterize_enable = regs.Get(Reg::RasterizeEnable) != 0 ? 1 : 0;
}

// Each field is filled only if the host lacks the matching dynamic switch; otherwise it keeps the
// zero written by RefreshDynamicState.
void FixedPipelineState::DynamicState::Refresh3(const Maxwell3D& regs,
                                                const DynamicFeatures& features) {
    if (!features.has_dynamic_logic_op_enable) {
        logic_op_enable = regs.Get(Reg::LogicOpEnable) != 0 ? 1 : 0;
    }
    if (!features.has_dynamic_depth_clamp_enable) {
        const u32 clamp_mode = (regs.Get(Reg::ViewVolumeClip) >> 11) & 7;
        // The constant serves as an eight-entry bit table with modes 1, 3 and 5 set. A register of
        // 0x1800 has mode 3, so clamping is recorded as disabled.
        depth_clamp_disabled = (0x2Au >> clamp_mode) & 1;
    }
    if (!features.has_dynamic_line_stipple_enable) {
        line_stipple_enable = regs.Get(Reg::LineStippleEnable) & 1;
    }
}

// Rebuilds one target's write mask and blend state from scratch; the caller may then alter the
// mask, so that adjustment has to come after this call.
void FixedPipelineState::BlendingAttachment::Refresh(const Maxwell3D& regs, std::size_t index) {
    raw = 0;
    // With a common mask, every target reads the mask word of target 0.
    const std::size_t mask_word =
        regs.Get(Reg::ColorMaskCommon) != 0 ? Reg::ColorMask : Reg::ColorMask + index;
    const u32 mask = regs.Get(mask_word);
    // Each channel has its own nibble, of which the lowest bit counts: 0x1011 enables red, green
    // and alpha but not blue.
    mask_r = mask & 1;
    mask_g = (mask >> 4) & 1;
    mask_b = (mask >> 8) & 1;
    mask_a = (mask >> 12) & 1;
    // Leaving here keeps equations and factors at zero, so two targets with blending off match
    // even if their blend registers differ. The mask is already stored, as it applies without
    // blending too.
    if (regs.Get(Reg::BlendEnable + index) == 0) {
        return;
    }
    const bool independent = regs.Get(Reg::IndependentBlend) != 0;
    // Target 2, for example, has its block at 0x790 and so its colour destination factor at 0x793.
    const std::size_t block = Reg::BlendPerTarget + 8 * index;
    const auto word = [&](std::size_t per_target, std::size_t common) {
        return regs.Get(independent ? block + per_target : common);
    };
    equation_rgb = PackBlendEquation(word(1, Reg::BlendColorEquation));
    factor_source_rgb = PackBlendFactor(word(2, Reg::BlendColorSource));
    factor_dest_rgb = PackBlendFactor(word(3, Reg::BlendColorDest));
    equation_a = PackBlendEquation(word(4, Reg::BlendAlphaEquation));
    factor_source_a = PackBlendFactor(word(5, Reg::BlendAlphaSource));
    factor_dest_a = PackBlendFactor(word(6, Reg::BlendAlphaDest));
    enable = 1;
}

// Returns the number of leading bytes that matter, which makes the member order part of the
// contract: moving a member across one of these offsets changes what tells pipelines apart.
// Transform feedback is tested first because it needs the whole object, whichever features are
// present. The flags read here must themselves lie inside every prefix, so that keys of different
// lengths do not match.
std::size_t FixedPipelineState::Size() const noexcept {
    if (xfb_enabled) {
        return sizeof(FixedPipelineState);
    }
    if (dynamic_vertex_input) {
        return extended_dynamic_state_3_blend ? offsetof(FixedPipelineState, attachments)
                                              : offsetof(FixedPipelineState, attributes);
    }
    return extended_dynamic_state ? offsetof(FixedPipelineState, vertex_strides)
                                  : offsetof(FixedPipelineState, xfb_state);
}

// True when stippling is enabled but the byte prefix is cut short, in which case the factor and
// pattern need separate treatment.
bool FixedPipelineState::StippleOutsidePrefix() const noexcept {
    return dynamic_state.line_stipple_enable && Size() < sizeof(FixedPipelineState);
}

// Extends the prefix hash by using it as the seed for the stipple data; keys that need no extra
// treatment keep the prefix hash as it is. It has to cover the same fields as StippleEqual, so
// that equal keys hash equally.
u64 FixedPipelineState::HashStipple(u64 prefix_hash) const noexcept {
    if (!StippleOutsidePrefix()) {
        return prefix_hash;
    }
    // Reads eight bytes starting at the factor, so the pattern must directly follow it in the
    // object.
    return Common::CityHash64WithSeed(reinterpret_cast<const char*>(&line_stipple_factor),
                                      2 * sizeof(u32), prefix_hash);
}

// Tests only this object's enable bit, so it completes the prefix comparison in operator== and is
// no full comparison by itself.
bool FixedPipelineState::StippleEqual(const FixedPipelineState& rhs) const noexcept {
    return !StippleOutsidePrefix() || (line_stipple_factor == rhs.line_stipple_factor &&
                                       line_stipple_pattern == rhs.line_stipple_pattern);
}

u64 FixedPipelineState::Hash() const noexcept {
    return HashStipple(Common::CityHash64(reinterpret_cast<const char*>(this), Size()));
}

bool FixedPipelineState::operator==(const FixedPipelineState& rhs) const noexcept {
    // The length comes from the left-hand key. Bytes beyond it may hold values from earlier draws
    // and are not compared, except for the stipple fields.
    return std::memcmp(this, &rhs, Size()) == 0 && StippleEqual(rhs);
}

u32 FixedPipelineState::PackComparisonOp(u32 op) noexcept {
    // The 1-based and the 0x200-based encodings both give 0-7.
    return op < 0x200 ? op - 1 : op - 0x200;
}

// Returns the 1-based encoding whichever one was packed: 0x203 packs to 3 and comes back as 4.
u32 FixedPipelineState::UnpackComparisonOp(u32 packed) noexcept {
    return packed + 1;
}

// Folds two register encodings into 0-7. Register value 0 is the zero operation of the
// OpenGL-style encoding, so it joins 2 and must not fall through to the default, which is keep.
u32 FixedPipelineState::PackStencilOp(u32 op) noexcept {
    switch (op) {
    case 1:
    case 0x1E00:
        return 0;
    case 2:
    case 0:
        return 1;
    case 3:
    case 0x1E01:
        return 2;
    case 4:
    case 0x1E02:
        return 3;
    case 5:
    case 0x1E03:
        return 4;
    case 6:
    case 0x150A:
        return 5;
    case 7:
    case 0x8507:
        return 6;
    case 8:
    case 0x8508:
        return 7;
    default:
        return 0;
    }
}

// Yields the 1-8 encoding, so 0x8507, packed as 6, comes back as 7.
u32 FixedPipelineState::UnpackStencilOp(u32 packed) noexcept {
    return packed + 1;
}

u32 FixedPipelineState::PackCullFace(u32 cull) noexcept {
    switch (cull) {
    case 0x404:
        return 0;
    case 0x405:
        return 1;
    // Needs its own case: plain subtraction would give 4, which does not fit the two bits that
    // UnpackCullFace looks at.
    case 0x408:
        return 2;
    default:
        return cull - 0x404;
    }
}

// The mask keeps the index inside the table, and the unused code 3 reads back as 0x408 like code
// 2.
u32 FixedPipelineState::UnpackCullFace(u32 packed) noexcept {
    static constexpr std::array<u32, 4> LUT{0x404, 0x405, 0x408, 0x408};
    return LUT[packed & 3];
}

// Gives 0 for 0x900 and 1 for 0x901; DynamicState::Refresh depends on this to reverse the winding
// with an XOR.
u32 FixedPipelineState::PackFrontFace(u32 face) noexcept {
    return face - 0x900;
}

u32 FixedPipelineState::UnpackFrontFace(u32 packed) noexcept {
    return packed + 0x900;
}

// The OpenGL-style values are consecutive, so subtraction is enough: 0x1B02 becomes 2.
u32 FixedPipelineState::PackPolygonMode(u32 mode) noexcept {
    return mode - 0x1B00;
}

u32 FixedPipelineState::UnpackPolygonMode(u32 packed) noexcept {
    return packed + 0x1B00;
}

// The sixteen operations run from 0x1500 to 0x150F and map to 0-15; for example 0x1503 becomes 3.
u32 FixedPipelineState::PackLogicOp(u32 op) noexcept {
    return op - 0x1500;
}

u32 FixedPipelineState::UnpackLogicOp(u32 packed) noexcept {
    return packed + 0x1500;
}

// A table of cases is needed because the two encodings order the operations differently: 0x8007
// belongs with 4, while 0x800A belongs with 2. An unknown value packs to 0, the same as add.
u32 FixedPipelineState::PackBlendEquation(u32 equation) noexcept {
    switch (equation) {
    case 1:
    case 0x8006:
        return 0;
    case 2:
    case 0x800A:
        return 1;
    case 3:
    case 0x800B:
        return 2;
    case 4:
    case 0x8007:
        return 3;
    case 5:
    case 0x8008:
        return 4;
    default:
        return 0;
    }
}

// Codes 5 to 7 are not produced by PackBlendEquation; they read back as 1, the same as code 0.
u32 FixedPipelineState::UnpackBlendEquation(u32 packed) noexcept {
    static constexpr std::array<u32, 8> LUT{1, 2, 3, 4, 5, 1, 1, 1};
    return LUT[packed & 7];
}

// Maps both encodings of a factor to one code from 0 to 18. The constant-colour factors at the end
// follow the order of the 0xC001 group, so registers 14, 15, 12 and 13 become 15, 16, 17 and 18.
// An unknown factor is reported and packed as 0.
u32 FixedPipelineState::PackBlendFactor(u32 factor) noexcept {
    switch (factor) {
    case 1:
    case 0x4000:
        return 0;
    case 2:
    case 0x4001:
        return 1;
    case 3:
    case 0x4300:
        return 2;
    case 4:
    case 0x4301:
        return 3;
    case 5:
    case 0x4302:
        return 4;
    case 6:
    case 0x4303:
        return 5;
    case 7:
    case 0x4304:
        return 6;
    case 8:
    case 0x4305:
        return 7;
    case 9:
    case 0x4306:
        return 8;
    case 10:
    case 0x4307:
        return 9;
    case 11:
    case 0x4308:
        return 10;
    case 16:
    case 0xC900:
        return 11;
    case 17:
    case 0xC901:
        return 12;
    case 18:
    case 0xC902:
        return 13;
    case 19:
    case 0xC903:
        return 14;
    case 14:
    case 0xC001:
        return 15;
    case 15:
    case 0xC002:
        return 16;
    case 12:
    case 0xC003:
        return 17;
    case 13:
    case 0xC004:
        return 18;
    default:
        UNIMPLEMENTED_MSG("Unknown blend factor {}", factor);
        return 0;
    }
}

u32 FixedPipelineState::UnpackBlendFactor(u32 packed) noexcept {
    // Must remain the exact inverse of the cases in PackBlendFactor, position by position: 0xC003
    // packs to 17, and entry 17 returns 12, the other encoding of the same factor.
    static constexpr std::array<u32, 19> LUT{1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                             11, 16, 17, 18, 19, 14, 15, 12, 13};
    ASSERT(packed < LUT.size());
    // A damaged cache file reads as the zero factor.
    return packed < LUT.size() ? LUT[packed] : LUT[0];
}

} // namespace Vulkan
