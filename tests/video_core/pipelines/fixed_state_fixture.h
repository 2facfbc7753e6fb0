// A 3D register file wired to the Vulkan renderer's dirty tables, as the
// fixed pipeline state refreshes from it.
#pragma once

#include "video_core/control/channel_state.h"
#include "video_core/engines/maxwell_3d_registers.h"
#include "video_core/renderer_vulkan/pipelines/fixed_pipeline_state.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"

namespace VkBench {

struct Maxwell3DFixture {
    Maxwell3DFixture() {
        tracker.SetupTables(channel);
        tracker.ChangeChannel(channel);
    }

    Tegra::Control::ChannelState channel;
    Vulkan::StateTracker tracker;
    Tegra::Engines::Maxwell3DRegisters regs{channel.maxwell_3d_dirty};
};

} // namespace VkBench
