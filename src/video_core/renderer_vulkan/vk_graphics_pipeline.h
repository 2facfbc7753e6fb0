// What the command scheduler reads of a graphics pipeline: whether its key
// asks for extended dynamic state (bit 0 of the key's first flags word).
#pragma once

#include "common/common_types.h"

namespace Vulkan {

struct FixedPipelineState {
    u32 raw1 = 0;

    bool UsesExtendedDynamicState() const noexcept { return (raw1 & 1) != 0; }
};

class GraphicsPipeline {
public:
    explicit GraphicsPipeline(const FixedPipelineState& key_) : key{key_} {}

    const FixedPipelineState& Key() const noexcept { return key; }
    bool UsesExtendedDynamicState() const noexcept { return key.UsesExtendedDynamicState(); }

private:
    FixedPipelineState key;
};

} // namespace Vulkan
