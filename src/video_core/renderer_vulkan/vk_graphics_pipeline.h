// What the command scheduler reads of a graphics pipeline: whether its key
// asks for extended dynamic state.
#pragma once

#include "video_core/renderer_vulkan/fixed_pipeline_state.h"

namespace Vulkan {

class GraphicsPipeline {
public:
    explicit GraphicsPipeline(const FixedPipelineState& key_) : key{key_} {}

    const FixedPipelineState& Key() const noexcept { return key; }
    bool UsesExtendedDynamicState() const noexcept { return key.extended_dynamic_state != 0; }

private:
    FixedPipelineState key;
};

} // namespace Vulkan
