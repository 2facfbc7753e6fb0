// The dynamic states that exist only with extensions: extended dynamic
// state 1 to 3, logic op, blending, colour write enables, vertex input, and
// the transform-feedback switch of each draw.
#include <algorithm>
#include <array>
#include <mutex>

#include "common/assert.h"
#include "common/logging/log.h"
#include "video_core/gpu_logging/gpu_logging.h"
#include "video_core/renderer_vulkan/maxwell_to_vk.h"
#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer_dynamic_state.h"
#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer_regs.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"
#include "video_core/surface.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

namespace R = DynamicRegs;

namespace {

// Polygon-offset enable register (point, line, fill) per topology code.
constexpr std::array<u32, 15> DEPTH_BIAS_ENABLE_REGISTER_OF_TOPOLOGY{
    0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 1, 1, 2, 2, 2,
};

constexpr u32 TRANSFORM_FEEDBACK_QUERY = 26;

// The register value is read by the caller before recording, and both the flag and the setter are
// captured by value. The recorded command therefore holds its own copy and does not depend on the
// caller's frame or on registers that change afterwards. The setter must be callable as
// set(cmdbuf, VkBool32).
template <typename Func>
void RecordBool(Scheduler& scheduler, bool value, Func set) {
    scheduler.Record([value, set](vk::CommandBuffer cmdbuf) {
        set(cmdbuf, value ? VK_TRUE : VK_FALSE);
    });
}

// The colour mask register of a render target (mask 0 for all when the
// common mask is on).
u32 ColorMaskOf(const Tegra::Engines::Maxwell3DRegisters& regs, size_t target) {
    const bool common = regs.Get(R::COLOR_MASK_COMMON) != 0;
    return regs.Get(R::COLOR_MASK_0 + (common ? 0 : target));
}

// Tells which topologies need the list-restart feature before primitive restart may be on. Patch
// lists return false here because UpdatePrimitiveRestartEnable handles them first, with a feature
// bit of their own.
bool IsListTopology(VkPrimitiveTopology topology) {
    switch (topology) {
    case VK_PRIMITIVE_TOPOLOGY_POINT_LIST:
    case VK_PRIMITIVE_TOPOLOGY_LINE_LIST:
    case VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST:
    case VK_PRIMITIVE_TOPOLOGY_LINE_LIST_WITH_ADJACENCY:
    case VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST_WITH_ADJACENCY:
        return true;
    default:
        return false;
    }
}

} // namespace

// The pattern shared by the updates here: Touch reports whether the state's dirty flag was set and
// consumes it, so an unchanged state records nothing. The registers are then read at once and only
// plain values travel into the recorded command.
void RasterizerDynamicState::UpdateCullMode(Regs& regs) {
    if (!state_tracker.Touch(Dirty::CullMode)) {
        return;
    }
    const bool enabled = regs.Get(R::CULL_ENABLE) != 0;
    const u32 face = regs.Get(R::CULL_FACE);
    scheduler.Record([enabled, face](vk::CommandBuffer cmdbuf) {
        // The face code is translated only when culling is on, so whatever the face register holds
        // while culling is off has no effect.
        const VkCullModeFlags mode = enabled ? MaxwellToVK::CullFace(face) : VK_CULL_MODE_NONE;
        cmdbuf.Dispatch().vkCmdSetCullModeEXT(*cmdbuf, mode);
    });
}

void RasterizerDynamicState::UpdateDepthBoundsTestEnable(Regs& regs) {
    if (!state_tracker.Touch(Dirty::DepthBoundsEnable)) {
        return;
    }
    bool enabled = regs.Get(R::DEPTH_BOUNDS_ENABLE) != 0;
    // Vulkan does not allow the depth bounds test to be enabled without the depthBounds feature.
    // The request is turned into an explicit "off" rather than skipped, so the command buffer
    // still gets a defined value for this state.
    if (enabled && !device.Features().features.depthBounds) {
        LOG_WARNING(Render_Vulkan, "Depth bounds is enabled but not supported");
        enabled = false;
    }
    RecordBool(scheduler, enabled, [](vk::CommandBuffer cmdbuf, VkBool32 value) {
        cmdbuf.Dispatch().vkCmdSetDepthBoundsTestEnableEXT(*cmdbuf, value);
    });
}

void RasterizerDynamicState::UpdateDepthTestEnable(Regs& regs) {
    if (!state_tracker.Touch(Dirty::DepthTestEnable)) {
        return;
    }
    RecordBool(scheduler, regs.Get(R::DEPTH_TEST_ENABLE) != 0,
               [](vk::CommandBuffer cmdbuf, VkBool32 value) {
                   cmdbuf.Dispatch().vkCmdSetDepthTestEnableEXT(*cmdbuf, value);
               });
}

void RasterizerDynamicState::UpdateDepthWriteEnable(Regs& regs) {
    if (!state_tracker.Touch(Dirty::DepthWriteEnable)) {
        return;
    }
    RecordBool(scheduler, regs.Get(R::DEPTH_WRITE_ENABLE) != 0,
               [](vk::CommandBuffer cmdbuf, VkBool32 value) {
                   cmdbuf.Dispatch().vkCmdSetDepthWriteEnableEXT(*cmdbuf, value);
               });
}

void RasterizerDynamicState::UpdateDepthCompareOp(Regs& regs) {
    if (!state_tracker.Touch(Dirty::DepthCompareOp)) {
        return;
    }
    // The raw comparison code is captured and translated when the command runs; the stencil
    // compare codes go through the same ComparisonOp mapping.
    const u32 func = regs.Get(R::DEPTH_TEST_FUNC);
    scheduler.Record([func](vk::CommandBuffer cmdbuf) {
        cmdbuf.Dispatch().vkCmdSetDepthCompareOpEXT(*cmdbuf, MaxwellToVK::ComparisonOp(func));
    });
}

void RasterizerDynamicState::UpdateFrontFace(Regs& regs) {
    if (!state_tracker.Touch(Dirty::FrontFace)) {
        return;
    }
    VkFrontFace face = MaxwellToVK::FrontFace(regs.Get(R::FRONT_FACE));
    // Bit 4 of the origin control reverses the winding. For example, a front face that translates
    // to clockwise is recorded as counter-clockwise when the bit is set, and as clockwise when it
    // is clear. Without this swap, culling and two-sided stencil would pick the wrong side of such
    // draws.
    if ((regs.Get(R::ORIGIN_CONTROL) & 0x10) != 0) {
        face = face == VK_FRONT_FACE_CLOCKWISE ? VK_FRONT_FACE_COUNTER_CLOCKWISE
                                               : VK_FRONT_FACE_CLOCKWISE;
    }
    scheduler.Record([face](vk::CommandBuffer cmdbuf) {
        cmdbuf.Dispatch().vkCmdSetFrontFaceEXT(*cmdbuf, face);
    });
}

void RasterizerDynamicState::UpdateStencilOp(Regs& regs) {
    if (!state_tracker.Touch(Dirty::StencilOp)) {
        return;
    }
    struct Ops {
        u32 fail, depth_fail, pass, compare;
    };
    // Each face has four consecutive registers in the order fail, depth fail, pass, compare, which
    // is the order of the fields of Ops.
    const auto read = [&](size_t base) {
        return Ops{regs.Get(base), regs.Get(base + 1), regs.Get(base + 2), regs.Get(base + 3)};
    };
    const Ops front = read(R::STENCIL_FRONT_OPS);
    const Ops back = read(R::STENCIL_BACK_OPS);
    const bool two_sided = regs.Get(R::STENCIL_TWO_SIDE_ENABLE) != 0;
    scheduler.Record([front, back, two_sided](vk::CommandBuffer cmdbuf) {
        const auto set = [&](VkStencilFaceFlags faces, const Ops& ops) {
            // Vulkan takes the pass operation before the depth-fail operation, while the registers
            // hold depth fail first. The arguments are therefore not in the field order of Ops,
            // and putting them in that order would swap the two operations.
            cmdbuf.Dispatch().vkCmdSetStencilOpEXT(
                *cmdbuf, faces, MaxwellToVK::StencilOp(ops.fail), MaxwellToVK::StencilOp(ops.pass),
                MaxwellToVK::StencilOp(ops.depth_fail), MaxwellToVK::ComparisonOp(ops.compare));
        };
        // With two-sided stencil off, the front operations apply to both faces and the back
        // registers are ignored, even though they were read.
        if (two_sided) {
            set(VK_STENCIL_FACE_FRONT_BIT, front);
            set(VK_STENCIL_FACE_BACK_BIT, back);
        } else {
            set(VK_STENCIL_FACE_FRONT_AND_BACK, front);
        }
    });
}

void RasterizerDynamicState::UpdateStencilTestEnable(Regs& regs) {
    if (!state_tracker.Touch(Dirty::StencilTestEnable)) {
        return;
    }
    RecordBool(scheduler, regs.Get(R::STENCIL_ENABLE) != 0,
               [](vk::CommandBuffer cmdbuf, VkBool32 value) {
                   cmdbuf.Dispatch().vkCmdSetStencilTestEnableEXT(*cmdbuf, value);
               });
}

void RasterizerDynamicState::UpdatePrimitiveRestartEnable(Regs& regs) {
    if (!state_tracker.Touch(Dirty::PrimitiveRestartEnable)) {
        return;
    }
    // On MoltenVK restart is recorded as enabled whatever the guest register says, because Metal
    // has no way to turn it off. On other drivers the register decides first, and the device
    // features can only turn an enabled restart off.
    bool enabled = true;
    if (device.GetDriverID() != VK_DRIVER_ID_MOLTENVK) {
        if (regs.Get(R::PRIMITIVE_RESTART_ENABLE) == 0) {
            enabled = false;
        } else {
            const auto& restart = device.Features().primitive_topology_list_restart;
            // The result depends on the draw topology as well as on the enable register, so it is
            // current only if a change of topology has also marked PrimitiveRestartEnable dirty.
            const VkPrimitiveTopology topology =
                MaxwellToVK::PrimitiveTopology(device, regs.draw_topology);
            if (topology == VK_PRIMITIVE_TOPOLOGY_PATCH_LIST) {
                enabled = restart.primitiveTopologyPatchListRestart != VK_FALSE;
            } else if (restart.primitiveTopologyListRestart == VK_FALSE) {
                // Strips and fans may use restart without the list feature; list topologies may
                // not. With the feature missing, a triangle strip keeps restart on and a triangle
                // list gets it off.
                enabled = !IsListTopology(topology);
            }
        }
    }
    RecordBool(scheduler, enabled, [](vk::CommandBuffer cmdbuf, VkBool32 value) {
        cmdbuf.Dispatch().vkCmdSetPrimitiveRestartEnableEXT(*cmdbuf, value);
    });
}

void RasterizerDynamicState::UpdateRasterizerDiscardEnable(Regs& regs) {
    if (!state_tracker.Touch(Dirty::RasterizerDiscardEnable)) {
        return;
    }
    // The sense is inverted: the guest register enables rasterization, while Vulkan's state
    // discards it. A register value of 0 records VK_TRUE.
    RecordBool(scheduler, regs.Get(R::RASTERIZE_ENABLE) == 0,
               [](vk::CommandBuffer cmdbuf, VkBool32 value) {
                   cmdbuf.Dispatch().vkCmdSetRasterizerDiscardEnableEXT(*cmdbuf, value);
               });
}

void RasterizerDynamicState::UpdateDepthBiasEnable(Regs& regs) {
    if (!state_tracker.Touch(Dirty::DepthBiasEnable)) {
        return;
    }
    // A topology code past the table reads the fill enable.
    const u32 topology = regs.draw_topology;
    // The point, line and fill enables are consecutive registers, so the table entry is an offset
    // from the point enable. Topology 1 gives entry 1, the line enable; topology 4 gives entry 2,
    // the fill enable. As with primitive restart, a topology change has to mark the flag for this
    // to be evaluated again.
    const u32 index = topology < DEPTH_BIAS_ENABLE_REGISTER_OF_TOPOLOGY.size()
                          ? DEPTH_BIAS_ENABLE_REGISTER_OF_TOPOLOGY[topology]
                          : 2;
    RecordBool(scheduler, regs.Get(R::POLYGON_OFFSET_POINT_ENABLE + index) != 0,
               [](vk::CommandBuffer cmdbuf, VkBool32 value) {
                   cmdbuf.Dispatch().vkCmdSetDepthBiasEnableEXT(*cmdbuf, value);
               });
}

void RasterizerDynamicState::UpdateLogicOp(Regs& regs) {
    if (!state_tracker.Touch(Dirty::LogicOp)) {
        return;
    }
    // The guest uses the OpenGL codes, which start at 0x1500 and follow the same order as
    // VkLogicOp, so 0x1503 becomes 3, VK_LOGIC_OP_COPY. The subtraction is unsigned: a register
    // below 0x1500, such as 0, wraps to a large number, fails the range test and ends as a no-op
    // like any code above 0x150F.
    const u32 code = regs.Get(R::LOGIC_OP) - 0x1500;
    const VkLogicOp op = code < 16 ? static_cast<VkLogicOp>(code) : VK_LOGIC_OP_NO_OP;
    scheduler.Record([op](vk::CommandBuffer cmdbuf) {
        cmdbuf.Dispatch().vkCmdSetLogicOpEXT(*cmdbuf, op);
    });
}

// On the two AMD desktop drivers, turns logic op off when a vertex attribute has the float type.
// The result goes back into the register that UpdateLogicOpEnable reads, so this has to run before
// that update for the corrected value to be recorded.
void RasterizerDynamicState::FixAmdLogicOpEnable(Regs& regs) {
    const VkDriverId driver = device.GetDriverID();
    if (driver != VK_DRIVER_ID_AMD_PROPRIETARY && driver != VK_DRIVER_ID_AMD_OPEN_SOURCE) {
        return;
    }
    // A disabled logic op is left alone; without this test the store at the end would switch it on
    // for draws that have no float attribute.
    if (regs.Get(R::LOGIC_OP_ENABLE) == 0) {
        return;
    }
    bool has_float_attribute = false;
    for (size_t index = 0; index < R::NUM_VERTEX_ATTRIBUTES; ++index) {
        // Bits 27 to 29 of an attribute word hold its numeric type, the same field
        // UpdateVertexInput passes to VertexFormat; the value 7 is the float type.
        has_float_attribute |= ((regs.Get(R::VERTEX_ATTRIB_0 + index) >> 27) & 7) == 7;
    }
    // Stored without marking a dirty flag.
    regs.Data()[R::LOGIC_OP_ENABLE] = has_float_attribute ? 0 : 1;
}

void RasterizerDynamicState::UpdateLogicOpEnable(Regs& regs) {
    if (!state_tracker.Touch(Dirty::LogicOpEnable)) {
        return;
    }
    // The dirty flag is consumed before the support test, so on a device without this dynamic
    // state the flag does not stay set and nothing is recorded. The other extended dynamic state 3
    // updates with a support test after Touch work the same way.
    if (!device.SupportsDynamicState3LogicOpEnable()) {
        return;
    }
    RecordBool(scheduler, regs.Get(R::LOGIC_OP_ENABLE) != 0,
               [](vk::CommandBuffer cmdbuf, VkBool32 value) {
                   cmdbuf.Dispatch().vkCmdSetLogicOpEnableEXT(*cmdbuf, value);
               });
}

void RasterizerDynamicState::UpdateDepthClampEnable(Regs& regs) {
    if (!state_tracker.Touch(Dirty::DepthClampEnable)) {
        return;
    }
    if (!device.SupportsDynamicState3DepthClampEnable()) {
        return;
    }
    const u32 mode = (regs.Get(R::VIEW_VOLUME_CLIP_CONTROL) >> 11) % 64;
    // Clip modes 1, 3 and 5 turn depth clamping off; the remaining values turn it on. A register
    // of 0x1800 shifts down to 3 and gives off, while 0x1000 gives 2 and on.
    const bool enabled = !(mode == 1 || mode == 3 || mode == 5);
    RecordBool(scheduler, enabled, [](vk::CommandBuffer cmdbuf, VkBool32 value) {
        cmdbuf.Dispatch().vkCmdSetDepthClampEnableEXT(*cmdbuf, value);
    });
}

void RasterizerDynamicState::UpdateLineRasterizationMode(Regs& regs) {
    // The extension is tested before Touch here, so without it the flag is left dirty instead of
    // being consumed.
    if (!device.Extensions().line_rasterization) {
        return;
    }
    if (!state_tracker.Touch(Dirty::LineRasterizationMode)) {
        return;
    }
    if (!device.SupportsDynamicState3LineRasterizationMode()) {
        // The flag is a function-local static, so the warning appears once per process, while the
        // update is skipped each time.
        static std::once_flag warn_missing_rect;
        std::call_once(warn_missing_rect, [] {
            LOG_WARNING(Render_Vulkan, "Driver lacks rectangular line rasterization support; "
                                       "skipping dynamic line state updates");
        });
        return;
    }
    // Rectangular lines are the base mode. Smooth lines replace it only when the guest asks for
    // them and the device has smoothLines; otherwise the mode stays rectangular and the fallback
    // is logged once.
    VkLineRasterizationModeEXT mode = VK_LINE_RASTERIZATION_MODE_RECTANGULAR_EXT;
    if (regs.Get(R::LINE_SMOOTH_ENABLE) != 0) {
        if (device.Features().line_rasterization.smoothLines) {
            mode = VK_LINE_RASTERIZATION_MODE_RECTANGULAR_SMOOTH_EXT;
        } else {
            static std::once_flag warn_missing_smooth;
            std::call_once(warn_missing_smooth, [] {
                LOG_WARNING(Render_Vulkan, "Line anti-aliasing requested but smoothLines feature "
                                           "unavailable; using rectangular rasterization");
            });
        }
    }
    scheduler.Record([mode](vk::CommandBuffer cmdbuf) {
        cmdbuf.Dispatch().vkCmdSetLineRasterizationModeEXT(*cmdbuf, mode);
    });
}

void RasterizerDynamicState::UpdateLineStippleEnable(Regs& regs) {
    if (!state_tracker.Touch(Dirty::LineStippleEnable)) {
        return;
    }
    if (!device.SupportsDynamicState3LineStippleEnable()) {
        return;
    }
    RecordBool(scheduler, regs.Get(R::LINE_STIPPLE_ENABLE) != 0,
               [](vk::CommandBuffer cmdbuf, VkBool32 value) {
                   cmdbuf.Dispatch().vkCmdSetLineStippleEnableEXT(*cmdbuf, value);
               });
}

void RasterizerDynamicState::UpdateConservativeRasterizationMode(Regs& regs) {
    if (!state_tracker.Touch(Dirty::ConservativeRasterizationMode)) {
        return;
    }
    if (!device.SupportsDynamicState3ConservativeRasterizationMode()) {
        return;
    }
    const VkConservativeRasterizationModeEXT mode =
        regs.Get(R::CONSERVATIVE_RASTER_ENABLE) != 0
            ? VK_CONSERVATIVE_RASTERIZATION_MODE_OVERESTIMATE_EXT
            : VK_CONSERVATIVE_RASTERIZATION_MODE_DISABLED_EXT;
    scheduler.Record([mode](vk::CommandBuffer cmdbuf) {
        cmdbuf.Dispatch().vkCmdSetConservativeRasterizationModeEXT(*cmdbuf, mode);
    });
}

void RasterizerDynamicState::UpdateAlphaToCoverageEnable(Regs& regs) {
    if (!state_tracker.Touch(Dirty::AlphaToCoverageEnable)) {
        return;
    }
    if (!device.SupportsDynamicState3AlphaToCoverageEnable()) {
        return;
    }
    // The register alone is not enough: the bound pipeline must permit alpha to coverage, and
    // having no pipeline counts as not permitting it. current_pipeline must therefore already be
    // the one of the coming draw when this runs.
    const bool allowed = current_pipeline && current_pipeline->allows_alpha_to_coverage;
    RecordBool(scheduler, allowed && (regs.Get(R::ANTI_ALIAS_ALPHA_CONTROL) & 1) != 0,
               [](vk::CommandBuffer cmdbuf, VkBool32 value) {
                   cmdbuf.Dispatch().vkCmdSetAlphaToCoverageEnableEXT(*cmdbuf, value);
               });
}

void RasterizerDynamicState::UpdateAlphaToOneEnable(Regs& regs) {
    if (!state_tracker.Touch(Dirty::AlphaToOneEnable)) {
        return;
    }
    if (!device.SupportsDynamicState3AlphaToOneEnable()) {
        static std::once_flag warn_alpha_to_one;
        std::call_once(warn_alpha_to_one, [] {
            LOG_WARNING(Render_Vulkan,
                        "Alpha-to-one is not supported on this device; forcing it disabled");
        });
        return;
    }
    // Alpha to one uses bit 4 of the same control register and is gated by the pipeline's
    // alpha-to-coverage permission; there is no separate permission for it.
    const bool allowed = current_pipeline && current_pipeline->allows_alpha_to_coverage;
    RecordBool(scheduler, allowed && (regs.Get(R::ANTI_ALIAS_ALPHA_CONTROL) & 0x10) != 0,
               [](vk::CommandBuffer cmdbuf, VkBool32 value) {
                   cmdbuf.Dispatch().vkCmdSetAlphaToOneEnableEXT(*cmdbuf, value);
               });
}

// Write masks, blend enables and blend equations have a dirty flag each and are recorded
// independently, so a change of one does not send the others again. Each command covers all render
// targets from index 0.
void RasterizerDynamicState::UpdateBlending(Regs& regs) {
    constexpr size_t TARGETS = R::NUM_RENDER_TARGETS;
    if (state_tracker.Touch(Dirty::ColorMask)) {
        std::array<VkColorComponentFlags, TARGETS> masks{};
        for (size_t target = 0; target < TARGETS; ++target) {
            const u32 mask = ColorMaskOf(regs, target);
            // Each channel has its own hexadecimal digit in the guest mask, from red in the lowest
            // to alpha in the highest. A mask of 0x0111 becomes R, G and B without A.
            masks[target] = ((mask & 0x1) ? VK_COLOR_COMPONENT_R_BIT : 0) |
                            ((mask & 0x10) ? VK_COLOR_COMPONENT_G_BIT : 0) |
                            ((mask & 0x100) ? VK_COLOR_COMPONENT_B_BIT : 0) |
                            ((mask & 0x1000) ? VK_COLOR_COMPONENT_A_BIT : 0);
        }
        scheduler.Record([masks](vk::CommandBuffer cmdbuf) {
            cmdbuf.Dispatch().vkCmdSetColorWriteMaskEXT(*cmdbuf, 0, TARGETS, masks.data());
        });
    }
    if (state_tracker.Touch(Dirty::BlendEnable)) {
        std::array<VkBool32, TARGETS> enables{};
        for (size_t target = 0; target < TARGETS; ++target) {
            const u32 format = regs.Get(R::RT_FORMAT_0 + 0x10 * target);
            // Vulkan does not allow blending on integer formats, so such targets get it off
            // whatever their enable register says. Format 0 is tested first so that an unset
            // target is not passed to the format lookup; it simply follows its enable register.
            const bool integer =
                format != 0 &&
                ZirerOvod::Surface::IsPixelFormatInteger(
                    ZirerOvod::Surface::PixelFormatFromRenderTargetFormat(
                        static_cast<Tegra::RenderTargetFormat>(format)));
            enables[target] = !integer && regs.Get(R::BLEND_ENABLE_0 + target) != 0;
        }
        scheduler.Record([enables](vk::CommandBuffer cmdbuf) {
            cmdbuf.Dispatch().vkCmdSetColorBlendEnableEXT(*cmdbuf, 0, TARGETS, enables.data());
        });
    }
    if (state_tracker.Touch(Dirty::BlendEquations)) {
        // Colour equation, source, destination; alpha equation, source,
        // destination.
        const auto equation = [](std::array<u32, 6> words) {
            return VkColorBlendEquationEXT{
                .srcColorBlendFactor = MaxwellToVK::BlendFactor(words[1]),
                .dstColorBlendFactor = MaxwellToVK::BlendFactor(words[2]),
                .colorBlendOp = MaxwellToVK::BlendEquation(words[0]),
                .srcAlphaBlendFactor = MaxwellToVK::BlendFactor(words[4]),
                .dstAlphaBlendFactor = MaxwellToVK::BlendFactor(words[5]),
                .alphaBlendOp = MaxwellToVK::BlendEquation(words[3]),
            };
        };
        std::array<VkColorBlendEquationEXT, TARGETS> equations{};
        if (regs.Get(R::INDEPENDENT_BLEND) != 0) {
            for (size_t target = 0; target < TARGETS; ++target) {
                // Per-target blocks are 8 registers apart, and the six words sit at offsets 1 to
                // 6. Target 2, for example, is read from offsets 17 to 22 of the first block.
                const size_t base = R::BLEND_PER_TARGET_0 + 8 * target;
                equations[target] = equation({regs.Get(base + 1), regs.Get(base + 2),
                                              regs.Get(base + 3), regs.Get(base + 4),
                                              regs.Get(base + 5), regs.Get(base + 6)});
            }
        } else {
            // The common block is laid out differently: it starts directly with the colour
            // equation, and the alpha destination is at offset 6, not 5. One equation is built and
            // copied to all targets.
            const size_t base = R::BLEND_COMMON;
            equations.fill(equation({regs.Get(base), regs.Get(base + 1), regs.Get(base + 2),
                                     regs.Get(base + 3), regs.Get(base + 4),
                                     regs.Get(base + 6)}));
        }
        scheduler.Record([equations](vk::CommandBuffer cmdbuf) {
            cmdbuf.Dispatch().vkCmdSetColorBlendEquationEXT(*cmdbuf, 0, TARGETS,
                                                            equations.data());
        });
    }
}

void RasterizerDynamicState::UpdateColorWriteEnable(Regs& regs) {
    if (!state_tracker.Touch(Dirty::ColorMask)) {
        return;
    }
    std::array<VkBool32, R::NUM_RENDER_TARGETS> enables{};
    for (size_t target = 0; target < enables.size(); ++target) {
        // A target counts as written if at least one of its four channel bits is set. A mask of
        // 0x1000 (alpha only) gives VK_TRUE, and 0 gives VK_FALSE; which channels are written is
        // not expressed here.
        enables[target] = (ColorMaskOf(regs, target) & 0x1111) != 0 ? VK_TRUE : VK_FALSE;
    }
    scheduler.Record([enables](vk::CommandBuffer cmdbuf) {
        cmdbuf.Dispatch().vkCmdSetColorWriteEnableEXT(*cmdbuf, static_cast<u32>(enables.size()),
                                                      enables.data());
    });
}

void RasterizerDynamicState::UpdateVertexInput(Regs& regs) {
    // Touch is called unconditionally so that the VertexInput flag is consumed in any case.
    // VertexBuffers is only looked at with IsDirty and stays set for whoever handles the buffers;
    // it triggers this update too because the stride is part of the state recorded here.
    const bool vertex_input = state_tracker.Touch(Dirty::VertexInput);
    if (!vertex_input && !state_tracker.IsDirty(VideoCommon::Dirty::VertexBuffers)) {
        return;
    }
    const VkPhysicalDeviceLimits& limits = device.GetLimits();
    // The cap of 32 matches the 32 attribute and binding flags cleared below, and a device with
    // lower limits lowers it further.
    const u32 attribute_limit = std::min<u32>(limits.maxVertexInputAttributes, 32);
    const u32 binding_limit = std::min<u32>(limits.maxVertexInputBindings, 32);
    std::array<VkVertexInputAttributeDescription2EXT, R::NUM_VERTEX_ATTRIBUTES> attributes{};
    std::array<VkVertexInputBindingDescription2EXT, R::NUM_VERTEX_STREAMS> bindings{};
    u32 num_attributes = 0;
    u32 num_bindings = 0;
    for (u32 index = 0; index < attribute_limit; ++index) {
        const u32 word = regs.Get(R::VERTEX_ATTRIB_0 + index);
        const u32 buffer = word & 0x1F;
        // Bit 6 marks an attribute that is not fetched from a buffer, so it gets no description.
        // One that names a binding past the limit is dropped as well, because that binding is not
        // described below and Vulkan requires it to be.
        if ((word & 0x40) != 0 || buffer >= binding_limit) {
            continue;
        }
        // The array is packed, but location keeps the guest's index, so skipped attributes do not
        // shift the later ones. A word of 0x38200803 decodes to buffer 3, offset 16, size code 1
        // and type 7.
        attributes[num_attributes++] = VkVertexInputAttributeDescription2EXT{
            .sType = VK_STRUCTURE_TYPE_VERTEX_INPUT_ATTRIBUTE_DESCRIPTION_2_EXT,
            .pNext = nullptr,
            .location = index,
            .binding = buffer,
            .format = MaxwellToVK::VertexFormat(device, (word >> 27) & 7, (word >> 21) & 0x3F),
            .offset = (word >> 7) & 0x3FFF,
        };
    }
    // Bindings are described up to the limit whether or not an attribute uses them, so an
    // attribute kept above finds its binding here.
    for (u32 index = 0; index < binding_limit; ++index) {
        const bool instanced = regs.Get(R::VERTEX_STREAM_INSTANCED_0 + index) != 0;
        const size_t stream = R::VERTEX_STREAM_0 + 4 * index;
        // A stream takes four registers: the low 12 bits of the first are the stride and the
        // fourth is the instance divisor. Vulkan requires a divisor of 1 for per-vertex input, so
        // the divisor register is ignored unless the stream is instanced.
        bindings[num_bindings++] = VkVertexInputBindingDescription2EXT{
            .sType = VK_STRUCTURE_TYPE_VERTEX_INPUT_BINDING_DESCRIPTION_2_EXT,
            .pNext = nullptr,
            .binding = index,
            .stride = regs.Get(stream) & 0xFFF,
            .inputRate = instanced ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX,
            .divisor = instanced ? regs.Get(stream + 3) : 1,
        };
    }
    // vkCmdSetVertexInputEXT replaces the whole vertex input state, so the changes of single
    // attributes and bindings are already covered. Their flags are consumed with the result
    // ignored; left set, they would still report changes that have been recorded.
    for (u8 flag = Dirty::VertexAttribute0; flag <= Dirty::VertexAttribute31; ++flag) {
        state_tracker.Touch(flag);
    }
    for (u8 flag = Dirty::VertexBinding0; flag <= Dirty::VertexBinding31; ++flag) {
        state_tracker.Touch(flag);
    }
    // The arrays are captured by value because the pointers given to Vulkan must be valid when the
    // command runs, after this function's locals may be gone.
    scheduler.Record([attributes, bindings, num_attributes,
                      num_bindings](vk::CommandBuffer cmdbuf) {
        cmdbuf.Dispatch().vkCmdSetVertexInputEXT(*cmdbuf, num_bindings, bindings.data(),
                                                 num_attributes, attributes.data());
    });
}

void RasterizerDynamicState::HandleTransformFeedback() {
    // Missing registers count as transform feedback being off, which also keeps the later register
    // reads from using a null pointer.
    const bool enabled =
        maxwell3d_regs != nullptr && maxwell3d_regs->Get(R::TRANSFORM_FEEDBACK_ENABLE) != 0;
    static std::once_flag warn_unsupported;
    if (!device.Extensions().transform_feedback) {
        // The message is logged once, and the state at the first call decides whether it is the
        // warning or the plain notice.
        std::call_once(warn_unsupported, [enabled] {
            if (enabled) {
                LOG_WARNING(Render_Vulkan, "Transform feedback requested by guest but "
                                           "VK_EXT_transform_feedback is unavailable; queries "
                                           "disabled");
            } else {
                LOG_INFO(Render_Vulkan, "VK_EXT_transform_feedback not available on device");
            }
        });
        return;
    }
    // The counter is told of both states, before the return for the disabled case, so that a draw
    // without transform feedback also switches the query off. An empty callback is skipped.
    if (counter_enable) {
        counter_enable(TRANSFORM_FEEDBACK_QUERY, enabled);
    }
    if (!enabled) {
        return;
    }
    if (GPU::Logging::IsActive()) {
        GPU::Logging::GPULogger::GetInstance().LogExtensionUsage("VK_EXT_transform_feedback",
                                                                 "HandleTransformFeedback");
    }
    // Each shader program slot has its own group of registers, and bit 0 of the first one is its
    // enable. This is reached only while feedback is enabled, so maxwell3d_regs is not null here.
    const auto stage_on = [this](std::size_t slot) {
        return (maxwell3d_regs->Get(R::SHADER_PROGRAM_0 + R::SHADER_PROGRAM_STRIDE * slot) & 1) != 0;
    };
    // Transform feedback together with either tessellation stage is reported as unimplemented.
    UNIMPLEMENTED_IF(stage_on(R::TESSELLATION_INIT_SLOT) || stage_on(R::TESSELLATION_SLOT));
}

} // namespace Vulkan
