// The scheduler's bound-pipeline and rescaling state with real graphics
// pipelines: a pipeline without extended dynamic state makes the next one
// with it refresh the state enables once.
#include <gtest/gtest.h>

#include "pipeline_fixture.h"

namespace PipelineTests {
namespace {

class SchedulerTest : public PipelineTest {};

TEST_F(SchedulerTest, PipelineAndRescalingState) {
    MakeRenderer();
    Vulkan::Scheduler& scheduler = *this->scheduler;

    EXPECT_TRUE(scheduler.UpdateRescaling(false));
    EXPECT_FALSE(scheduler.UpdateRescaling(false));
    EXPECT_TRUE(scheduler.UpdateRescaling(true));
    scheduler.InvalidateState();
    EXPECT_TRUE(scheduler.UpdateRescaling(true));

    auto plain_key = BaseKey();
    auto dynamic_key = BaseKey();
    plain_key.state.extended_dynamic_state = 0;
    dynamic_key.state.extended_dynamic_state = 1;
    const auto plain_pipeline =
        MakePipeline(plain_key, TriangleVert(), RedFrag(), VertexInfo(false), FragmentInfo());
    const auto dynamic_pipeline =
        MakePipeline(dynamic_key, TriangleVert(), RedFrag(), VertexInfo(false), FragmentInfo());
    Vulkan::GraphicsPipeline& plain = *plain_pipeline;
    Vulkan::GraphicsPipeline& dynamic = *dynamic_pipeline;
    EXPECT_FALSE(scheduler.UpdateGraphicsPipeline(nullptr));
    channel.maxwell_3d_dirty.flags.reset();
    EXPECT_TRUE(scheduler.UpdateGraphicsPipeline(&plain));
    EXPECT_FALSE(channel.maxwell_3d_dirty.flags.test(Vulkan::Dirty::StateEnable));
    EXPECT_TRUE(scheduler.UpdateGraphicsPipeline(&dynamic));
    EXPECT_TRUE(state_tracker.Touch(Vulkan::Dirty::StateEnable));
    EXPECT_FALSE(scheduler.UpdateGraphicsPipeline(&dynamic));
    EXPECT_TRUE(scheduler.UpdateGraphicsPipeline(&plain));
    EXPECT_FALSE(channel.maxwell_3d_dirty.flags.test(Vulkan::Dirty::StateEnable));
    // Rebinding the same plain pipeline and then the dynamic one: once.
    EXPECT_FALSE(scheduler.UpdateGraphicsPipeline(&plain));
    EXPECT_TRUE(scheduler.UpdateGraphicsPipeline(&dynamic));
    EXPECT_TRUE(state_tracker.Touch(Vulkan::Dirty::StateEnable));
    EXPECT_FALSE(scheduler.UpdateGraphicsPipeline(&dynamic));
    EXPECT_FALSE(state_tracker.Touch(Vulkan::Dirty::StateEnable));

    // A new batch invalidates the command-buffer state.
    channel.maxwell_3d_dirty.flags.reset();
    (void)scheduler.Flush();
    EXPECT_TRUE(channel.maxwell_3d_dirty.flags.test(Vulkan::Dirty::Viewports));
    EXPECT_TRUE(scheduler.UpdateGraphicsPipeline(&dynamic));
    EXPECT_TRUE(scheduler.Finish());
}

} // namespace
} // namespace PipelineTests
