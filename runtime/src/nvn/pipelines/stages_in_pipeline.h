// The stages of a graphics pipeline translated for that pipeline alone,
// with one descriptor set for all of them.
#pragma once

#include <vector>

#include "nvn/pipelines/pipeline_record.h"
#include "nvn/objects/render.h"
#include "nvn/objects/render_state.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace rt::nvn {

// Translates every present stage into the pipeline's own modules, set
// layout, layout and template, appending one create info per stage;
// whether the pipeline has a fragment stage. Throws NotYet for what the
// layer does not translate; compiler exceptions reach the caller.
bool TranslateStagesInPipeline(GraphicsPipeline& pipeline, const RenderState& state, uint32_t primitive,
                               const TargetSet& targets, bool depth_conversion,
                               std::vector<VkPipelineShaderStageCreateInfo>& create_infos);

} // namespace rt::nvn
