// The dynamic state the Vulkan rasterizer sets before each draw: every
// update reads the 3D engine's registers of the current channel when its
// dirty flag is set and records one dynamic-state command through the
// scheduler. The rasterizer (vk_rasterizer.h) derives from it.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "common/common_types.h"
#include "video_core/engines/maxwell_3d_registers.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

class Device;
class Scheduler;
class StateTracker;

// Scissor `index` of the registers, scaled; a disabled scissor covers
// everything (0x7FFFFFFF square).
VkRect2D GetScissorState(const Tegra::Engines::Maxwell3DRegisters& regs, std::size_t index,
                         u32 up_scale, u32 down_shift);

// What the dynamic state reads of the draw's graphics pipeline.
struct CurrentPipelineFacts {
    bool allows_alpha_to_coverage = false;
    bool has_dynamic_vertex_input = false;
};

class RasterizerDynamicState {
public:
    using Regs = Tegra::Engines::Maxwell3DRegisters;

    explicit RasterizerDynamicState(const Device& device, Scheduler& scheduler,
                                    StateTracker& state_tracker, Regs& regs);
    // Without registers until a channel is bound; the updates do nothing
    // until then.
    explicit RasterizerDynamicState(const Device& device, Scheduler& scheduler,
                                    StateTracker& state_tracker);

    // The register file of the bound channel's 3D engine.
    void BindRegisters(Regs& regs) { maxwell3d_regs = &regs; }

    // Before every draw, after the render targets: brings the command
    // buffer's dynamic state in line with the registers.
    void UpdateDynamicStates();
    // Once per draw: switches the transform-feedback counter.
    void HandleTransformFeedback();
    // The clear records the viewports alone.
    void UpdateViewportsState(Regs& regs);

    // Filled by the caches the draw path consults: whether the render
    // targets are rescaled, the current graphics pipeline (none before one
    // is bound), and the query cache's counter switch (query type, on).
    bool is_rescaling = false;
    std::optional<CurrentPipelineFacts> current_pipeline;
    std::function<void(u32, bool)> counter_enable;
    // Program ids of the titles whose 24-bit depth bias is corrected on
    // devices without D24S8 attachments; empty disables the correction.
    std::vector<u64> depth_bias_correction_titles;
    u64 program_id = 0;

protected:
    void UpdateScissorsState(Regs& regs);
    void UpdateDepthBias(Regs& regs);
    void UpdateBlendConstants(Regs& regs);
    void UpdateDepthBounds(Regs& regs);
    void UpdateStencilFaces(Regs& regs);
    void UpdateLineWidth(Regs& regs);

    void UpdateCullMode(Regs& regs);
    void UpdateDepthBoundsTestEnable(Regs& regs);
    void UpdateDepthTestEnable(Regs& regs);
    void UpdateDepthWriteEnable(Regs& regs);
    void UpdateDepthCompareOp(Regs& regs);
    void UpdateFrontFace(Regs& regs);
    void UpdateStencilOp(Regs& regs);
    void UpdateStencilTestEnable(Regs& regs);
    void UpdatePrimitiveRestartEnable(Regs& regs);
    void UpdateRasterizerDiscardEnable(Regs& regs);
    void UpdateDepthBiasEnable(Regs& regs);
    void UpdateLogicOp(Regs& regs);
    void UpdateLogicOpEnable(Regs& regs);
    void UpdateDepthClampEnable(Regs& regs);
    void UpdateLineRasterizationMode(Regs& regs);
    void UpdateLineStippleEnable(Regs& regs);
    void UpdateConservativeRasterizationMode(Regs& regs);
    void UpdateAlphaToCoverageEnable(Regs& regs);
    void UpdateAlphaToOneEnable(Regs& regs);
    void UpdateBlending(Regs& regs);
    void UpdateColorWriteEnable(Regs& regs);
    void UpdateVertexInput(Regs& regs);
    // The AMD drivers' logic-op workaround on the register file.
    void FixAmdLogicOpEnable(Regs& regs);

    const Device& device;
    Scheduler& scheduler;
    StateTracker& state_tracker;
    Regs* maxwell3d_regs = nullptr;
};

} // namespace Vulkan
