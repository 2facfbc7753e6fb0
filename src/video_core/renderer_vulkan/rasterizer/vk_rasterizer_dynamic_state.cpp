// The dynamic state core Vulkan always allows: viewports, scissors, depth
// bias values, blend constants, depth bounds, stencil reference and masks,
// line width; and the order in which every update runs before a draw.
#include <algorithm>
#include <array>
#include <cmath>

#include "common/settings.h"
#include "video_core/renderer_vulkan/maxwell_to_vk.h"
#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer_dynamic_state.h"
#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer_regs.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

namespace R = DynamicRegs;

namespace {

// Halves away from zero, sign kept (the rounding of a down-scaled viewport).
float RoundDownScaled(float value) {
    return std::round(value);
}

// Applies to viewport depths and to depth bounds alike. Without the unrestricted-range extension
// Vulkan accepts only depths in [0, 1], so 1.5 becomes 1.0 and -0.25 becomes 0.0; with it the
// value passes through as it is.
float ClampDepth(const Device& device, float depth) {
    if (device.Extensions().depth_range_unrestricted) {
        return depth;
    }
    // NaN needs its own test, because std::clamp compares with less-than, every comparison with
    // NaN is false, and the NaN would come back unchanged.
    return std::isnan(depth) ? 0.0f : std::clamp(depth, 0.0f, 1.0f);
}

// Bit 0 alone decides. Viewports and scissors both ask this function, so the two are flipped under
// the same condition.
bool IsYFlipped(const Tegra::Engines::Maxwell3DRegisters& regs) {
    return (regs.Get(R::ORIGIN_CONTROL) & 1) != 0;
}

// The registers hold a scale (s) and a centre (t) per axis, while Vulkan wants a corner and a
// size. The corner is t - s and the size is 2 * s: sx = 640 and tx = 640 give x = 0 and width =
// 1280. A negative sy gives a negative height, which Vulkan reads as a viewport turned upside
// down.
VkViewport GetViewportState(const Device& device, const Tegra::Engines::Maxwell3DRegisters& regs,
                            size_t index, float scale) {
    // Viewports lie 8 registers apart, so index 2 starts 16 registers after the first. The first
    // six hold the floats read below, the seventh holds the swizzle bits.
    const size_t base = R::VIEWPORT_TRANSFORM_0 + 8 * index;
    const float sx = regs.GetFloat(base + 0);
    const float sy = regs.GetFloat(base + 1);
    const float sz = regs.GetFloat(base + 2);
    const float tx = regs.GetFloat(base + 3);
    const float ty = regs.GetFloat(base + 4);
    const float tz = regs.GetFloat(base + 5);
    const bool down_scaled = scale < 1.0f;
    // Results are rounded to whole pixels only when shrinking: a size of 1281 at 0.5 is 640.5 and
    // becomes 641, while 1281 at 1.5 stays 1921.5.
    const auto scaled = [&](float value) {
        const float result = value * scale;
        return down_scaled ? RoundDownScaled(result) : result;
    };
    float x = scaled(tx - sx);
    float y = scaled(ty - sy);
    float width = scaled(2.0f * sx);
    float height = scaled(2.0f * sy);
    const bool flip = IsYFlipped(regs);
    // The clip height goes through the same scaling as y and height, as the three are added
    // together below and must be in the same pixels.
    const float clip_height =
        scaled(static_cast<float>(R::High16(regs.Get(R::SURFACE_CLIP_Y))));
    // Bits 4 to 6 of the register: 0x30 gives 3.
    const u32 y_swizzle = (regs.Get(base + 6) >> 4) & 7;
    // Without the swizzle extension, value 3 is reproduced through the viewport itself. With the
    // extension this branch is skipped, so that the turn is not applied here as well.
    if (!device.Extensions().viewport_swizzle && y_swizzle == 3) {
        if (!flip) {
            // Starting at the far edge with a negated height covers the same rows in reverse: y =
            // 0 and height = 720 become y = 720 and height = -720. The addition must come first,
            // while height still has its old sign.
            y += height;
            height = -height;
        } else {
            // Two turns cancel out, so height keeps its sign and only the position moves. With a
            // clip height of 1080, y = 0 and height = 720 the viewport starts at 360, covering the
            // rows 360 to 1080 that the flip alone would cover from y = 1080 with height = -720.
            y += clip_height - height;
        }
    } else if (flip) {
        y += clip_height;
        height = -height;
    }
    // Vulkan requires a width above zero, and scaling down can round a small one away: 0.8 at 0.5
    // is 0.4, which rounds to 0.
    if (width == 0.0f) {
        width = 1.0f;
    }
    if (height == 0.0f) {
        height = 1.0f;
    }
    // The near end is the depth that clip-space z = -1 maps to in mode 0, and z = 0 otherwise; the
    // far end is z = 1 in both. Mode 0 with sz = tz = 0.5 gives 0 to 1, and so does another mode
    // with sz = 1 and tz = 0.
    const float min_depth = regs.Get(R::DEPTH_MODE) == 0 ? tz - sz : tz;
    return VkViewport{
        .x = x,
        .y = y,
        .width = width,
        .height = height,
        .minDepth = ClampDepth(device, min_depth),
        .maxDepth = ClampDepth(device, tz + sz),
    };
}

// The resolution scale of a signed length or offset.
s32 ScaleScissor(s32 value, u32 up_scale, u32 down_shift) {
    // Zero has to leave here: further down it would fall into the branch for values that are not
    // positive and come out as -1, turning an empty extent or a zero offset into something else.
    if (value == 0) {
        return 0;
    }
    const u32 scaled = static_cast<u32>(value) * up_scale;
    const s32 quotient = static_cast<s32>(scaled >> down_shift);
    // True for factors below one, such as 1 >> 1 or 3 >> 2, but not for 3 >> 1, which is 1.5.
    const bool below_one = (up_scale >> down_shift) == 0;
    // When shrinking, an odd product adds one to the quotient. At 3 >> 2 a length of 5 gives 15,
    // quotient 3, remainder 1, so 4; a length of 6 gives 18, quotient 4, remainder 0, so 4.
    const s32 remainder = below_one ? static_cast<s32>(scaled) % 2 : 0;
    if (value > 0) {
        // A positive length never shrinks to nothing: 2 at 1 >> 2 has quotient 0 and remainder 0,
        // and is raised to 1.
        return std::max(quotient + remainder, 1);
    }
    const s32 result = quotient - remainder;
    return result < 0 ? result : -1;
}

} // namespace

// Takes four registers per scissor and reads three: the enable word, then x and y, each with the
// minimum in the low half and the maximum in the high half. The flip is done in unscaled pixels,
// before ScaleScissor sees the values.
VkRect2D GetScissorState(const Tegra::Engines::Maxwell3DRegisters& regs, size_t index,
                         u32 up_scale, u32 down_shift) {
    const size_t base = R::SCISSOR_0 + 4 * index;
    // With the offset at zero this is the largest extent Vulkan allows, since offset plus extent
    // must not overflow a signed 32-bit integer.
    if (regs.Get(base) == 0) {
        return VkRect2D{.offset{0, 0}, .extent{0x7FFFFFFF, 0x7FFFFFFF}};
    }
    const s32 min_x = static_cast<s32>(R::Low16(regs.Get(base + 1)));
    const s32 max_x = static_cast<s32>(R::High16(regs.Get(base + 1)));
    s32 min_y = static_cast<s32>(R::Low16(regs.Get(base + 2)));
    s32 max_y = static_cast<s32>(R::High16(regs.Get(base + 2)));
    // Mirroring swaps the roles of the two edges: with a clip height of 720, rows 100 to 300
    // become 420 to 620. The new minimum is computed from the old maximum, so it is taken before
    // max_y is overwritten.
    if (IsYFlipped(regs)) {
        const s32 clip_height = static_cast<s32>(R::High16(regs.Get(R::SURFACE_CLIP_Y)));
        const s32 flipped_min = clip_height - max_y;
        max_y = clip_height - min_y;
        min_y = flipped_min;
    }
    // A flipped edge can go negative when the scissor reaches past the clip height, and Vulkan
    // forbids negative scissor offsets. Rows 0 to 1080 with a clip height of 720 flip to -360 to
    // 720; top becomes 0 and the height 720, so the lower edge stays in place.
    const s32 top = std::max(min_y, 0);
    const auto scale = [&](s32 value) { return ScaleScissor(value, up_scale, down_shift); };
    return VkRect2D{
        .offset{scale(min_x), scale(top)},
        .extent{static_cast<u32>(scale(max_x - min_x)),
                static_cast<u32>(scale(std::max(max_y, 0) - top))},
    };
}

namespace {

// Bounded by the device limit and by the size of the state arrays. Callers fill whole arrays but
// pass just this many entries to Vulkan.
u32 NumViewports(const Device& device) {
    return std::min<u32>(device.GetLimits().maxViewports,
                         static_cast<u32>(R::NUM_VIEWPORTS));
}

// The three titles' depth formats: the 24-bit depth codes.
bool IsDepth24Format(u32 format) {
    return format == 20 || format == 21 || format == 22 || format == 24;
}

} // namespace

// Keeps references and the address of the registers without owning them, so they must outlive this
// object.
RasterizerDynamicState::RasterizerDynamicState(const Device& device_, Scheduler& scheduler_,
                                               StateTracker& state_tracker_, Regs& regs_)
    : device{device_}, scheduler{scheduler_}, state_tracker{state_tracker_},
      maxwell3d_regs{&regs_} {}

RasterizerDynamicState::RasterizerDynamicState(const Device& device_, Scheduler& scheduler_,
                                               StateTracker& state_tracker_)
    : device{device_}, scheduler{scheduler_}, state_tracker{state_tracker_} {}

void RasterizerDynamicState::UpdateDynamicStates() {
    if (maxwell3d_regs == nullptr) {
        return;
    }
    Regs& regs = *maxwell3d_regs;
    const u32 topology = regs.draw_topology;
    // Asked once and kept, because the answer is needed both for the marks here and for the
    // topology command further down.
    const bool topology_changed = state_tracker.ChangePrimitiveTopology(topology);
    if (topology_changed) {
        // These marks must precede UpdatePrimitiveRestartEnable and UpdateDepthBiasEnable below,
        // so that both see the new topology within the same call.
        state_tracker.Mark(Dirty::PrimitiveRestartEnable);
        state_tracker.Mark(Dirty::DepthBiasEnable);
    }
    // Has to run before the scissors: it marks them dirty whenever it records viewports, and
    // UpdateScissorsState then picks that up in the same pass.
    UpdateViewportsState(regs);
    UpdateScissorsState(regs);
    UpdateDepthBias(regs);
    UpdateBlendConstants(regs);
    UpdateDepthBounds(regs);
    UpdateStencilFaces(regs);
    UpdateLineWidth(regs);
    const DeviceExtensions& extensions = device.Extensions();
    if (extensions.extended_dynamic_state) {
        UpdateCullMode(regs);
        UpdateDepthCompareOp(regs);
        UpdateFrontFace(regs);
        UpdateStencilOp(regs);
        // One flag stands for all four enables, so it is touched once here and not inside the four
        // updates.
        if (state_tracker.Touch(Dirty::StateEnable)) {
            UpdateDepthBoundsTestEnable(regs);
            UpdateDepthTestEnable(regs);
            UpdateDepthWriteEnable(regs);
            UpdateStencilTestEnable(regs);
        }
        if (topology_changed) {
            const VkPrimitiveTopology vk_topology = MaxwellToVK::PrimitiveTopology(device, topology);
            scheduler.Record([vk_topology](vk::CommandBuffer cmdbuf) {
                cmdbuf.Dispatch().vkCmdSetPrimitiveTopologyEXT(*cmdbuf, vk_topology);
            });
        }
    }
    if (extensions.extended_dynamic_state2) {
        UpdatePrimitiveRestartEnable(regs);
        UpdateRasterizerDiscardEnable(regs);
        UpdateDepthBiasEnable(regs);
    }
    // The logic operation is an optional feature of its own in Vulkan; having the extension is not
    // enough to allow the command.
    if (device.Features().extended_dynamic_state2.extendedDynamicState2LogicOp) {
        UpdateLogicOp(regs);
    }
    if (device.IsExtExtendedDynamicState3EnablesSupported()) {
        // Must come before UpdateLogicOpEnable, since it works on the registers that the update is
        // given.
        FixAmdLogicOpEnable(regs);
        UpdateLogicOpEnable(regs);
        UpdateDepthClampEnable(regs);
        UpdateLineRasterizationMode(regs);
        UpdateLineStippleEnable(regs);
        UpdateConservativeRasterizationMode(regs);
        UpdateAlphaToCoverageEnable(regs);
        UpdateAlphaToOneEnable(regs);
    }
    // The two routes exclude each other: colour write enables are used only on devices without
    // dynamic blending, not when the blending flag happens to be clear.
    if (device.IsExtExtendedDynamicState3BlendingSupported()) {
        if (state_tracker.Touch(Dirty::Blending)) {
            UpdateBlending(regs);
        }
    } else if (extensions.color_write_enable) {
        UpdateColorWriteEnable(regs);
    }
    // The optional is tested before it is dereferenced, as no pipeline may be bound yet.
    if (extensions.vertex_input_dynamic_state && current_pipeline &&
        current_pipeline->has_dynamic_vertex_input) {
        UpdateVertexInput(regs);
    }
}

void RasterizerDynamicState::UpdateViewportsState(Regs& regs) {
    // Both flags are touched before the test; joined in one condition, the second could be skipped
    // and stay set for the next call.
    const bool viewports = state_tracker.Touch(Dirty::Viewports);
    const bool rescaled = state_tracker.Touch(VideoCommon::Dirty::RescaleViewports);
    if (!viewports && !rescaled) {
        return;
    }
    // Also matters when a clear calls this function alone: the mark then waits for the next draw's
    // scissor update.
    state_tracker.Mark(Dirty::Scissors);
    const u32 count = NumViewports(device);
    std::array<VkViewport, R::NUM_VIEWPORTS> states{};
    // With the transform off, the viewport registers are ignored and all entries share one
    // viewport taken from the surface clip, at least 1 by 1 in size.
    if (regs.Get(R::VIEWPORT_TRANSFORM_ENABLE) == 0) {
        const u32 clip_x = regs.Get(R::SURFACE_CLIP_X);
        const u32 clip_y = regs.Get(R::SURFACE_CLIP_Y);
        VkViewport viewport{
            .x = static_cast<float>(R::Low16(clip_x)),
            .y = static_cast<float>(R::Low16(clip_y)),
            .width = std::max(static_cast<float>(R::High16(clip_x)), 1.0f),
            .height = std::max(static_cast<float>(R::High16(clip_y)), 1.0f),
            .minDepth = 0.0f,
            .maxDepth = 1.0f,
        };
        if (IsYFlipped(regs)) {
            viewport.y += viewport.height;
            viewport.height = -viewport.height;
        }
        states.fill(viewport);
    } else {
        // The factor is loaded once, so all viewports of this update use the same one. A factor of
        // 1.0 also keeps GetViewportState from rounding.
        const float scale = is_rescaling ? Settings::values.resolution_info.up_factor.load() : 1.0f;
        for (size_t index = 0; index < R::NUM_VIEWPORTS; ++index) {
            states[index] = GetViewportState(device, regs, index, scale);
        }
    }
    // The array is captured by value and the span is built inside the lambda, so it points into
    // the lambda's own copy and not at a local that is gone once this function returns.
    scheduler.Record([states, count](vk::CommandBuffer cmdbuf) {
        cmdbuf.SetViewport(0, vk::Span<VkViewport>(states.data(), count));
    });
}

void RasterizerDynamicState::UpdateScissorsState(Regs& regs) {
    const bool scissors = state_tracker.Touch(Dirty::Scissors);
    const bool rescaled = state_tracker.Touch(VideoCommon::Dirty::RescaleScissors);
    if (!scissors && !rescaled) {
        return;
    }
    const u32 count = NumViewports(device);
    std::array<VkRect2D, R::NUM_VIEWPORTS> states{};
    if (regs.Get(R::VIEWPORT_TRANSFORM_ENABLE) == 0) {
        const u32 clip_x = regs.Get(R::SURFACE_CLIP_X);
        const u32 clip_y = regs.Get(R::SURFACE_CLIP_Y);
        const u32 height = std::max(R::High16(clip_y), 1u);
        s32 y = static_cast<s32>(R::Low16(clip_y));
        if (IsYFlipped(regs)) {
            y = static_cast<s32>(R::High16(clip_y)) - y - static_cast<s32>(height);
        }
        states.fill(VkRect2D{
            .offset{static_cast<s32>(R::Low16(clip_x)), y},
            .extent{std::max(R::High16(clip_x), 1u), height},
        });
    } else {
        const auto& resolution = Settings::values.resolution_info;
        // The scale is a fraction, up_scale over two to the power of down_shift: 3 and 1 mean 1.5.
        // The pair 1 and 0 leaves values as they are.
        const u32 up_scale = is_rescaling ? resolution.up_scale.load() : 1u;
        const u32 down_shift = is_rescaling ? resolution.down_shift.load() : 0u;
        for (size_t index = 0; index < R::NUM_VIEWPORTS; ++index) {
            states[index] = GetScissorState(regs, index, up_scale, down_shift);
        }
    }
    scheduler.Record([states, count](vk::CommandBuffer cmdbuf) {
        cmdbuf.SetScissor(0, vk::Span<VkRect2D>(states.data(), count));
    });
}

void RasterizerDynamicState::UpdateDepthBias(Regs& regs) {
    if (!state_tracker.Touch(Dirty::DepthBias) &&
        !state_tracker.Touch(VideoCommon::Dirty::DepthBiasGlobal)) {
        return;
    }
    // The register value is halved: 4.0 there is a constant factor of 2.0 here.
    float constant = 0.5f * regs.GetFloat(R::DEPTH_BIAS_UNITS);
    const float clamp = regs.GetFloat(R::DEPTH_BIAS_CLAMP);
    const float slope = regs.GetFloat(R::DEPTH_BIAS_SLOPE);
    const bool corrected_title =
        std::find(depth_bias_correction_titles.begin(), depth_bias_correction_titles.end(),
                  program_id) != depth_bias_correction_titles.end();
    if (corrected_title && IsDepth24Format(regs.Get(R::ZETA_FORMAT)) &&
        !device.SupportsD24DepthBuffer()) {
        constant = static_cast<float>(static_cast<double>(constant) * 0x1.1111111111111p-120);
    }
    // The unorm representation needs its feature besides the extension.
    const bool force_unorm =
        device.Extensions().depth_bias_control &&
        device.Features().depth_bias_control.leastRepresentableValueForceUnormRepresentation;
    scheduler.Record([constant, clamp, slope, force_unorm](vk::CommandBuffer cmdbuf) {
        if (!force_unorm) {
            cmdbuf.Dispatch().vkCmdSetDepthBias(*cmdbuf, constant, clamp, slope);
            return;
        }
        // Static storage lets the lambda use this without capturing it and keeps the address in
        // pNext valid.
        static constexpr VkDepthBiasRepresentationInfoEXT bias_info{
            .sType = VK_STRUCTURE_TYPE_DEPTH_BIAS_REPRESENTATION_INFO_EXT,
            .pNext = nullptr,
            .depthBiasRepresentation =
                VK_DEPTH_BIAS_REPRESENTATION_LEAST_REPRESENTABLE_VALUE_FORCE_UNORM_EXT,
            .depthBiasExact = VK_FALSE,
        };
        const VkDepthBiasInfoEXT info{
            .sType = VK_STRUCTURE_TYPE_DEPTH_BIAS_INFO_EXT,
            .pNext = &bias_info,
            .depthBiasConstantFactor = constant,
            .depthBiasClamp = clamp,
            .depthBiasSlopeFactor = slope,
        };
        cmdbuf.Dispatch().vkCmdSetDepthBias2EXT(*cmdbuf, &info);
    });
}

void RasterizerDynamicState::UpdateBlendConstants(Regs& regs) {
    if (!state_tracker.Touch(Dirty::BlendConstants)) {
        return;
    }
    // The four components sit in consecutive registers, starting at the red one.
    const std::array<float, 4> constants{
        regs.GetFloat(R::BLEND_COLOR_R), regs.GetFloat(R::BLEND_COLOR_R + 1),
        regs.GetFloat(R::BLEND_COLOR_R + 2), regs.GetFloat(R::BLEND_COLOR_R + 3)};
    scheduler.Record(
        [constants](vk::CommandBuffer cmdbuf) { cmdbuf.SetBlendConstants(constants.data()); });
}

void RasterizerDynamicState::UpdateDepthBounds(Regs& regs) {
    if (!state_tracker.Touch(Dirty::DepthBounds)) {
        return;
    }
    // Bounds outside [0, 1] are invalid without the unrestricted range.
    const float min = ClampDepth(device, regs.GetFloat(R::DEPTH_BOUNDS_MIN));
    const float max = ClampDepth(device, regs.GetFloat(R::DEPTH_BOUNDS_MAX));
    scheduler.Record([min, max](vk::CommandBuffer cmdbuf) {
        cmdbuf.Dispatch().vkCmdSetDepthBounds(*cmdbuf, min, max);
    });
}

// Works in two stages: the dirty flags choose which of the three value groups to look at, then the
// tracker decides from the front and back values whether a command is recorded.
void RasterizerDynamicState::UpdateStencilFaces(Regs& regs) {
    if (!state_tracker.Touch(Dirty::StencilProperties)) {
        return;
    }
    bool update_references = state_tracker.Touch(Dirty::StencilReference);
    bool update_write_masks = state_tracker.Touch(Dirty::StencilWriteMask);
    bool update_compare_masks = state_tracker.Touch(Dirty::StencilCompare);
    const bool two_sided = regs.Get(R::STENCIL_TWO_SIDE_ENABLE) != 0;
    // A switch between one-sided and two-sided changes where the back value comes from, so all
    // three groups are looked at again even if their own flags are clear.
    if (state_tracker.UpdateTwoSidedStencil(two_sided)) {
        update_references = true;
        update_write_masks = true;
        update_compare_masks = true;
    }
    using Setter = PFN_vkCmdSetStencilReference; // the three setters share one signature
    const auto record = [&](u32 front, u32 back, Setter vk::DeviceDispatch::*setter) {
        scheduler.Record([front, back, two_sided, setter](vk::CommandBuffer cmdbuf) {
            // The setter is a pointer to a member of the dispatch table, resolved against the
            // command buffer the lambda receives.
            const Setter set = cmdbuf.Dispatch().*setter;
            // Equal values need a single command for both faces.
            if (two_sided && front != back) {
                set(*cmdbuf, VK_STENCIL_FACE_FRONT_BIT, front);
                set(*cmdbuf, VK_STENCIL_FACE_BACK_BIT, back);
            } else {
                set(*cmdbuf, VK_STENCIL_FACE_FRONT_AND_BACK, front);
            }
        });
    };
    // With one-sided stencil the back face takes the front value, so the tracker compares what is
    // really set and the back registers have no effect.
    const auto back_of = [&](size_t back_reg, u32 front) {
        return two_sided ? regs.Get(back_reg) : front;
    };
    if (update_references) {
        const u32 front = regs.Get(R::STENCIL_FRONT_REF);
        const u32 back = back_of(R::STENCIL_BACK_REF, front);
        if (state_tracker.UpdateStencilReferences(front, back)) {
            record(front, back, &vk::DeviceDispatch::vkCmdSetStencilReference);
        }
    }
    if (update_write_masks) {
        const u32 front = regs.Get(R::STENCIL_FRONT_WRITE_MASK);
        const u32 back = back_of(R::STENCIL_BACK_WRITE_MASK, front);
        if (state_tracker.UpdateStencilWriteMask(front, back)) {
            record(front, back, &vk::DeviceDispatch::vkCmdSetStencilWriteMask);
        }
    }
    if (update_compare_masks) {
        const u32 front = regs.Get(R::STENCIL_FRONT_COMPARE_MASK);
        const u32 back = back_of(R::STENCIL_BACK_COMPARE_MASK, front);
        if (state_tracker.UpdateStencilCompareMask(front, back)) {
            record(front, back, &vk::DeviceDispatch::vkCmdSetStencilCompareMask);
        }
    }
    state_tracker.ClearStencilReset();
}

void RasterizerDynamicState::UpdateLineWidth(Regs& regs) {
    if (!state_tracker.Touch(Dirty::LineWidth)) {
        return;
    }
    // Smooth and aliased lines have separate width registers, and the smoothing switch selects
    // one.
    const float guest_width = regs.Get(R::LINE_SMOOTH_ENABLE) != 0
                                  ? regs.GetFloat(R::LINE_WIDTH_SMOOTH)
                                  : regs.GetFloat(R::LINE_WIDTH_ALIASED);
    // Only 1.0 is valid without wide lines, else the device's range.
    float width = 1.0f;
    if (device.Features().features.wideLines) {
        const float* range = device.GetLimits().lineWidthRange;
        // NaN would slip through std::clamp, so it takes the smallest width. With a range of 1 to
        // 8, a guest width of 20 becomes 8.
        width = std::isnan(guest_width) ? range[0] : std::clamp(guest_width, range[0], range[1]);
    }
    scheduler.Record([width](vk::CommandBuffer cmdbuf) {
        cmdbuf.Dispatch().vkCmdSetLineWidth(*cmdbuf, width);
    });
}

} // namespace Vulkan
