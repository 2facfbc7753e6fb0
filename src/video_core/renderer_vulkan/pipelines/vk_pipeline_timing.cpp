/*
 * Parses two variables into a switch with an optional hash filter and tests a key hash against it;
 * the process-wide check and the testable rule share both steps.
 */
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "video_core/renderer_vulkan/pipelines/vk_pipeline_timing.h"

namespace Vulkan {
namespace {

struct PipelineTimingSwitch {
    bool on = false;
    std::optional<u64> filter;
};

PipelineTimingSwitch ParsePipelineTimingSwitch(const char* timing, const char* hash_filter) {
    PipelineTimingSwitch result;
    // The first character alone decides: "01" is off, "off" is on.
    result.on = timing != nullptr && timing[0] != '\0' && timing[0] != '0';
    if (hash_filter != nullptr && hash_filter[0] != '\0') {
        // strtoull leaves errno alone on success, so an older error would otherwise make a good
        // value look invalid.
        errno = 0;
        char* end = nullptr;
        const unsigned long long value = std::strtoull(hash_filter, &end, 16);
        // A value that is not wholly hexadecimal, or out of range, filters
        // for hash 0.
        const bool valid = errno == 0 && end != nullptr && *end == '\0';
        result.filter = valid ? static_cast<u64>(value) : 0;
    }
    return result;
}

bool PipelineTimingApplies(const PipelineTimingSwitch& timing, u64 key_hash) {
    return timing.on && (!timing.filter || *timing.filter == key_hash);
}

} // namespace

bool PipelineTimingEnabled(u64 key_hash) {
    // Initialised on the first call; later changes to the environment have no effect.
    static const PipelineTimingSwitch timing = ParsePipelineTimingSwitch(
        std::getenv("ZUNT_VK_PIPELINE_TIMING"), std::getenv("ZUNT_VK_PIPELINE_TIMING_HASH"));
    return PipelineTimingApplies(timing, key_hash);
}

bool Detail::PipelineTimingRule(const char* timing, const char* hash_filter, u64 key_hash) {
    return PipelineTimingApplies(ParsePipelineTimingSwitch(timing, hash_filter), key_hash);
}

} // namespace Vulkan
