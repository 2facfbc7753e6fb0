// The switch of the pipeline timing log lines: "ZUNT_VK_PIPELINE_TIMING"
// turns them on (set, not empty, not starting with '0');
// "ZUNT_VK_PIPELINE_TIMING_HASH" (hexadecimal) keeps them to one key.
#pragma once

#include "common/common_types.h"

namespace Vulkan {

// Both variables are read once per process.
bool PipelineTimingEnabled(u64 key_hash);

namespace Detail {
// The rule behind PipelineTimingEnabled over given variable values (null
// when unset); exposed so the parsing can be checked without the process
// environment.
bool PipelineTimingRule(const char* timing, const char* hash_filter, u64 key_hash);
} // namespace Detail

} // namespace Vulkan
