// The settings the Vulkan layer and the GPU log read, in one place. Until
// the common settings registry lands these are plain values here with the
// registry's defaults; callers read them only through this header.
#pragma once

#include "common/common_types.h"

namespace VideoCore::SettingsView {

// Values as those of the registry's GPU-log level enumeration.
enum class GpuLogLevel : u8 { Off = 0, Errors = 1, Standard = 2, Verbose = 3, All = 4 };

struct Values {
    bool debug = false;
    GpuLogLevel gpu_log_level = GpuLogLevel::Off;
    bool gpu_log_vulkan_calls = true;
    bool gpu_log_memory_tracking = true;
    bool gpu_log_driver_debug = true;
    s32 gpu_log_ring_buffer_size = 512;
    bool gpu_log_shader_dumps = false;
    u64 program_id = 0;
};

// The process's values; written during start-up (and by tests), read
// afterwards.
Values& Get();

} // namespace VideoCore::SettingsView
