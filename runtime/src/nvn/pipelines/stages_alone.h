// The stages of a graphics pipeline taken from the shared stage builds,
// each with a descriptor set of its own (fragment 0, vertex 1, geometry 2),
// and the pipeline layout over those sets.
#pragma once

#include <vector>

#include "nvn/pipelines/pipeline_record.h"
#include "shader_compiler/runtime_info.h"
#include "nvn/objects/render_state.h"
#include "nvn/objects/render.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace rt::nvn {

// What a stage is translated for under the bound state: all outputs of its
// previous stage assumed, the fragment stage's colour types (and its alpha
// test checked), the geometry input, the vertex attribute types and the
// depth conversion of the last pre-rasterisation stage.
Shader::RuntimeInfo StageRuntimeInfo(uint32_t stage, const RenderState& state, uint32_t primitive,
                                     const TargetSet& targets, bool depth_conversion);

// The set layout without bindings that fills every set no stage provides.
VkDescriptorSetLayout EmptySetLayout();

// Fills the pipeline's stages, reads and layout and appends one create
// info per stage; whether the pipeline has a fragment stage. Throws NotYet
// for what the layer does not translate.
bool BuildStagesAlone(GraphicsPipeline& pipeline, const RenderState& state, uint32_t primitive,
                      const TargetSet& targets, bool depth_conversion,
                      std::vector<VkPipelineShaderStageCreateInfo>& create_infos);

} // namespace rt::nvn
