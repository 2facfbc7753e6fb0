// The Vulkan renderer's dirty flags of the 3D engine: which register
// writes mark which flag, the active channel's flag view and the
// invalidation used when a new command buffer starts.
#pragma once

#include <utility>

#include "common/common_types.h"
#include "video_core/control/channel_state.h"
#include "video_core/dirty_flags.h"

namespace Vulkan {

namespace Dirty {

enum : u8 {
    First = VideoCommon::Dirty::LastCommonEntry,

    VertexInput = First,            // 52
    VertexAttribute0,               // 53 + k
    VertexAttribute31 = VertexAttribute0 + 31,
    VertexBinding0,                 // 85 + k
    VertexBinding31 = VertexBinding0 + 31,

    Viewports,                      // 117
    Scissors,
    DepthBias,
    BlendConstants,
    DepthBounds,
    StencilProperties,
    StencilReference,
    StencilWriteMask,
    StencilCompare,
    LineWidth,
    CullMode,
    DepthBoundsEnable,
    DepthTestEnable,
    DepthWriteEnable,
    DepthCompareOp,
    FrontFace,
    StencilOp,
    StencilTestEnable,
    PrimitiveRestartEnable,
    RasterizerDiscardEnable,
    ConservativeRasterizationMode,
    LineRasterizationMode,
    LineStippleEnable,
    LineStippleParams,
    DepthBiasEnable,
    StateEnable,                    // 142
    LogicOp,
    LogicOpEnable,
    DepthClampEnable,
    AlphaToCoverageEnable,
    AlphaToOneEnable,
    Blending,
    BlendEnable,
    BlendEquations,
    ColorMask,
    PipelineKey,                    // 152

    Last,
};
static_assert(StateEnable == 142 && PipelineKey == 152);

} // namespace Dirty

class StateTracker {
public:
    using Flags = Tegra::Control::DirtyFlags;

    StateTracker();

    // Common flags, then the Vulkan rows, into the channel's two tables.
    void SetupTables(Tegra::Control::ChannelState& channel_state);
    void ChangeChannel(Tegra::Control::ChannelState& channel_state);

    // Every active flag set.
    void InvalidateState() { flags->set(); }

    // A new command buffer: the state it needs again.
    void InvalidateCommandBufferState() {
        (*flags) |= invalidation_flags;
        current_topology = INVALID_TOPOLOGY;
        stencil_reset = true;
    }

    bool Touch(u8 flag) {
        const bool is_dirty = flags->test(flag);
        flags->reset(flag);
        return is_dirty;
    }
    void Mark(u8 flag) { flags->set(flag); }
    bool IsDirty(u8 flag) const { return flags->test(flag); }

    // True when the topology changed since the last call.
    bool ChangePrimitiveTopology(u32 new_topology) {
        return std::exchange(current_topology, new_topology) != new_topology;
    }

    // Remembered stencil values; true when recording is needed again.
    bool UpdateStencilReferences(u32 new_front, u32 new_back) {
        return ExchangePair(front.ref, back.ref, new_front, new_back);
    }
    bool UpdateStencilWriteMask(u32 new_front, u32 new_back) {
        return ExchangePair(front.write_mask, back.write_mask, new_front, new_back);
    }
    bool UpdateStencilCompareMask(u32 new_front, u32 new_back) {
        return ExchangePair(front.compare_mask, back.compare_mask, new_front, new_back);
    }
    bool UpdateTwoSidedStencil(bool new_two_sided) {
        return std::exchange(two_sided_stencil, new_two_sided) != new_two_sided || stencil_reset;
    }
    void ClearStencilReset() { stencil_reset = false; }

    const Flags& InvalidationFlags() const noexcept { return invalidation_flags; }

private:
    static constexpr u32 INVALID_TOPOLOGY = 0xFFFFFFFFu;

    struct StencilProperties {
        u32 ref = 0;
        u32 write_mask = 0;
        u32 compare_mask = 0;
    };

    bool ExchangePair(u32& front_value, u32& back_value, u32 new_front, u32 new_back) {
        const bool changed = front_value != new_front || back_value != new_back;
        front_value = new_front;
        back_value = new_back;
        return changed || stencil_reset;
    }

    Flags* flags;
    Flags default_flags;
    Flags invalidation_flags;
    u32 current_topology = INVALID_TOPOLOGY;
    bool two_sided_stencil = false;
    StencilProperties front;
    StencilProperties back;
    bool stencil_reset = false;
};

} // namespace Vulkan
