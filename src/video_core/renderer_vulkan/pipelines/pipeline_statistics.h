// The driver's per-executable statistics of pipelines built while the disk
// cache loads, and one log message with their averages.
#pragma once

#include <mutex>
#include <vector>

#include "common/common_types.h"
#include "video_core/vulkan_common/vulkan.h"

namespace Vulkan {

class Device;

class PipelineStatistics {
public:
    explicit PipelineStatistics(const Device& device);

    // One record per executable of `pipeline` that reports statistics; may
    // run on several build workers at once.
    void Collect(const Device& device, VkPipeline pipeline);

    void Report() const;

private:
    struct Stats {
        u64 code_size{};
        u64 register_count{};
        u64 sgpr_count{};
        u64 vgpr_count{};
        u64 branches_count{};
        u64 basic_block_count{};
    };

    mutable std::mutex mutex;
    std::vector<Stats> collected_stats;
};

} // namespace Vulkan
