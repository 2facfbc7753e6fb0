/*
 * Fills a channel's two dirty tables, through which one 3D register can mark two flags, often a
 * coarse one in one table and a finer one in the other. SetupTables runs the common setup first
 * and then the helpers here, whose entries replace common ones in the same slots. The constructor
 * builds the set of flags that InvalidateCommandBufferState raises again, and ChangeChannel
 * selects the channel whose flags the tracker tests and clears.
 */
#include "video_core/renderer_vulkan/vk_state_tracker.h"

namespace Vulkan {

namespace {

using Tegra::Control::DirtyTable;
using Tegra::Control::DirtyTables;
using VideoCommon::Dirty::FillBlock;

// Marks registers first..last (inclusive) with `flag`.
void FillRange(DirtyTable& table, std::size_t first, std::size_t last, u8 flag) {
    // FillBlock takes a count, hence the + 1: 0x370 to 0x372 passes 3.
    FillBlock(table, first, last - first + 1, flag);
}

// Marks `count` registers from `first`, `stride` apart, with `flag`.
void FillStrided(DirtyTable& table, std::size_t first, std::size_t stride, std::size_t count,
                 u8 flag) {
    for (std::size_t i = 0; i < count; ++i) {
        table[first + i * stride] = flag;
    }
}

void SetupVertexInput(DirtyTables& tables) {
    // Attribute formats 0x458.., stream formats 0x700 + 4k (every 4th from
    // 0x703 is the divisor word) and the instancing enables 0x620...
    FillRange(tables[0], 0x620, 0x63F, Dirty::VertexInput);
    FillStrided(tables[0], 0x703, 4, 32, Dirty::VertexInput);
    FillRange(tables[1], 0x458, 0x477, Dirty::VertexInput);
    // The per-index flags go into whichever table VertexInput left free. Register 0x45A (k = 2)
    // thus holds VertexAttribute0 + 2 = 55 in table 0 and VertexInput = 52 in table 1.
    for (u8 k = 0; k < 32; ++k) {
        tables[0][0x458 + k] = static_cast<u8>(Dirty::VertexAttribute0 + k);
        tables[1][0x620 + k] = static_cast<u8>(Dirty::VertexBinding0 + k);
        tables[1][0x703 + 4 * k] = static_cast<u8>(Dirty::VertexBinding0 + k);
    }
}

void SetupViewportsAndScissors(DirtyTables& tables) {
    FillRange(tables[0], 0x280, 0x33F, Dirty::Viewports);
    tables[0][0x64B] = Dirty::Viewports;
    FillRange(tables[1], 0x3FD, 0x3FE, Dirty::Viewports);
    // Table 0 holds FrontFace for this register, so a single write marks both flags.
    tables[1][0x4EB] = Dirty::Viewports;
    FillRange(tables[0], 0x380, 0x3BF, Dirty::Scissors);
}

void SetupFixedState(DirtyTables& tables) {
    DirtyTable& t0 = tables[0];
    t0[0x55B] = t0[0x56F] = t0[0x61F] = Dirty::DepthBias;
    FillRange(t0, 0x4C7, 0x4CA, Dirty::BlendConstants);
    FillRange(t0, 0x3E7, 0x3E8, Dirty::DepthBounds);
    FillRange(t0, 0x4EC, 0x4ED, Dirty::LineWidth);
    t0[0x646] = t0[0x648] = Dirty::CullMode;
    t0[0x66F] = Dirty::DepthBoundsEnable;
    t0[0x4B3] = Dirty::DepthTestEnable;
    t0[0x4BA] = Dirty::DepthWriteEnable;
    t0[0x4C3] = Dirty::DepthCompareOp;
    t0[0x4EB] = t0[0x647] = Dirty::FrontFace;
    t0[0x591] = Dirty::PrimitiveRestartEnable;
    t0[0x0DF] = Dirty::RasterizerDiscardEnable;
    t0[0x452] = Dirty::ConservativeRasterizationMode;
    t0[0x55C] = Dirty::LineRasterizationMode;
    t0[0x59B] = Dirty::LineStippleEnable;
    t0[0x5A0] = Dirty::LineStippleParams;
    FillRange(t0, 0x370, 0x372, Dirty::DepthBiasEnable);
    t0[0x672] = Dirty::LogicOp;
    t0[0x671] = Dirty::LogicOpEnable;
    t0[0x64F] = Dirty::DepthClampEnable;
    t0[0x54F] = Dirty::AlphaToOneEnable;
}

void SetupStencil(DirtyTables& tables) {
    DirtyTable& t0 = tables[0];
    t0[0x565] = Dirty::StencilProperties;
    FillRange(tables[1], 0x3D5, 0x3D7, Dirty::StencilProperties);
    FillRange(tables[1], 0x4E5, 0x4E7, Dirty::StencilProperties);
    t0[0x3D5] = t0[0x4E5] = Dirty::StencilReference;
    // The two register groups order their masks differently: 0x3D6 is a write mask and 0x3D7 a
    // compare mask, but 0x4E6 is the compare mask and 0x4E7 the write mask.
    t0[0x3D6] = t0[0x4E7] = Dirty::StencilWriteMask;
    t0[0x3D7] = t0[0x4E6] = Dirty::StencilCompare;
    FillRange(t0, 0x4E1, 0x4E4, Dirty::StencilOp);
    FillRange(t0, 0x566, 0x569, Dirty::StencilOp);
    tables[1][0x565] = Dirty::StencilOp;
    t0[0x4E0] = Dirty::StencilTestEnable;
}

// The enables grouped under one flag for pipelines with dynamic state.
void SetupStateEnable(DirtyTables& tables) {
    DirtyTable& t1 = tables[1];
    // Each of these registers also has its own flag in table 0, so StateEnable comes in addition
    // to it.
    for (const std::size_t reg : {0x0DF, 0x4B3, 0x4BA, 0x4E0, 0x54F, 0x591, 0x59B, 0x64F, 0x66F,
                                  0x671}) {
        t1[reg] = Dirty::StateEnable;
    }
    FillRange(t1, 0x370, 0x372, Dirty::StateEnable);
}

// Table 0 marks the coarse Blending flag for the same registers that table 1 divides among
// BlendEnable, BlendEquations and ColorMask.
void SetupBlending(DirtyTables& tables) {
    DirtyTable& t0 = tables[0];
    t0[0x3E4] = t0[0x4B9] = Dirty::Blending;
    FillRange(t0, 0x4CF, 0x4DF, Dirty::Blending);
    FillRange(t0, 0x680, 0x687, Dirty::Blending);
    FillRange(t0, 0x780, 0x7BF, Dirty::Blending);
    DirtyTable& t1 = tables[1];
    FillRange(t1, 0x4D8, 0x4DF, Dirty::BlendEnable);
    t1[0x4B9] = Dirty::BlendEquations;
    FillRange(t1, 0x4CF, 0x4D7, Dirty::BlendEquations);
    FillRange(t1, 0x780, 0x7BF, Dirty::BlendEquations);
    t1[0x3E4] = Dirty::ColorMask;
    FillRange(t1, 0x680, 0x687, Dirty::ColorMask);
}

void SetupPipelineKey(DirtyTables& tables) {
    // Covers 0x286, 0x28E and so on up to 0x2FE; table 0 marks the same registers as Viewports.
    FillStrided(tables[1], 0x286, 8, 16, Dirty::PipelineKey);
}

} // Anonymous namespace

// Until ChangeChannel is called, flags points at the tracker's own set, so marking and testing
// work without a channel.
StateTracker::StateTracker() : flags{&default_flags} {
    for (u8 flag = VideoCommon::Dirty::VertexBuffers; flag <= VideoCommon::Dirty::VertexBuffer31;
         ++flag) {
        invalidation_flags.set(flag);
    }
    // Stops at ColorMask (151), which leaves PipelineKey out of the set: a new command buffer does
    // not by itself mark the key dirty.
    for (u8 flag = Dirty::First; flag <= Dirty::ColorMask; ++flag) {
        invalidation_flags.set(flag);
    }
}

void StateTracker::SetupTables(Tegra::Control::ChannelState& channel_state) {
    DirtyTables& tables = channel_state.maxwell_3d_dirty.tables;
    // Has to come first, or it could overwrite the Vulkan entries. The helpers after it write
    // disjoint slots, so their order among themselves is free.
    VideoCommon::Dirty::SetupDirtyFlags(tables);
    SetupVertexInput(tables);
    SetupViewportsAndScissors(tables);
    SetupFixedState(tables);
    SetupStencil(tables);
    SetupStateEnable(tables);
    SetupBlending(tables);
    SetupPipelineKey(tables);
}

void StateTracker::ChangeChannel(Tegra::Control::ChannelState& channel_state) {
    // Only the pointer is kept, so the channel state must stay alive while it is selected.
    flags = &channel_state.maxwell_3d_dirty.flags;
}

} // namespace Vulkan
