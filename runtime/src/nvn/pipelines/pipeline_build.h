// One Vulkan graphics pipeline for what a draw has bound: linked from
// shared pipeline-library parts or created whole.
#pragma once

#include <cstdint>

#include "nvn/objects/device.h"
#include "nvn/pipelines/pipeline_record.h"
#include "nvn/objects/render.h"
#include "nvn/objects/render_state.h"

namespace rt::nvn {

// Fills `pipeline` for the state, the draw's NVN primitive mode, the bound
// targets and the device's clip modes. Throws NotYet naming what the layer
// does not translate; Vulkan failures propagate.
void Build(GraphicsPipeline& pipeline, const RenderState& state, uint32_t primitive, const TargetSet& targets,
           const ClipModes& clip);

} // namespace rt::nvn
