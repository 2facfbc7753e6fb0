// The formats of the bound render targets a pipeline is built for.
#pragma once

#include <array>
#include <cstdint>

namespace rt::nvn {

struct TargetSet {
    uint64_t render_pass = 0;  // a compatible VkRenderPass for these formats
    uint32_t colour_count = 0; // at most 8
    std::array<uint32_t, 8> colour_formats{}; // VkFormat, 0 for none
    uint32_t depth_format = 0; // VkFormat, 0 for none
};

} // namespace rt::nvn
