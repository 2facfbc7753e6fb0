// The GPU diagnostics log: a log file of its own with Vulkan calls, memory
// allocations, shader, render-pass and pipeline events; a ring of the most
// recent Vulkan calls and a map of live allocations for state snapshots and
// crash dumps; and dumps of SPIR-V modules.
#pragma once

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "common/common_types.h"
#include "common/fs/file.h"

namespace GPU::Logging {

enum class LogLevel : u8 { Off = 0, Errors = 1, Standard = 2, Verbose = 3, All = 4 };

enum class DriverType : u8 { Unknown = 0, Turnip = 1, Qualcomm = 2 };

const char* GetLogLevelName(LogLevel level);
const char* GetDriverTypeName(DriverType type);

// One recorded Vulkan call.
struct VulkanCallEntry {
    s64 timestamp = 0; // steady-clock microseconds
    std::string call_name;
    std::string params;
    s32 result = 0;
    u32 thread_id = 0; // low 32 bits of the hash of the thread's id
};

// One live device-memory allocation.
struct MemoryAllocationEntry {
    u64 address = 0;
    u64 size = 0;
    u32 memory_flags = 0;
    u64 timestamp = 0;
    bool is_device_local = false;
    bool is_host_visible = false;
};

struct GPUStateSnapshot {
    std::vector<VulkanCallEntry> recent_calls; // oldest first
    std::string pipeline_state;
    std::string memory_status;
    std::string driver_debug_info;
    s64 timestamp = 0;
    DriverType driver_type = DriverType::Unknown;
};

// True when the GPU log level setting is not Off.
bool IsActive();

// True when the GPU log is on and records Vulkan calls.
bool LogsVulkanCalls();

class GPULogger {
public:
    // Ring sizes are kept in [1, kMaxRingSize]: the setting is signed and
    // unbounded, and the ring needs at least one entry.
    static constexpr std::size_t kDefaultRingSize = 512;
    static constexpr std::size_t kMaxRingSize = 65536;

    static GPULogger& GetInstance();

    GPULogger();
    ~GPULogger();
    GPULogger(const GPULogger&) = delete;
    GPULogger& operator=(const GPULogger&) = delete;

    void Initialize(LogLevel level, DriverType driver_type);
    // What the logical device does at creation: initialise with the level
    // setting, then apply the switches and the ring size of the settings.
    void InitializeFromSettings(DriverType driver_type);
    void Shutdown();

    void SetLogLevel(LogLevel level) { log_level = level; }
    LogLevel GetLogLevel() const { return log_level; }
    DriverType GetDriverType() const { return driver_type; }
    bool IsInitialized() const { return initialized; }

    void EnableVulkanCallTracking(bool enable) { track_vulkan_calls = enable; }
    void EnableMemoryTracking(bool enable) { track_memory = enable; }
    void EnableDriverDebugInfo(bool enable) { capture_driver_debug = enable; }
    // Clamped to [1, kMaxRingSize]; resets the write index.
    void SetRingBufferSize(std::size_t entries);
    // The ring size for a signed setting value, clamped as above.
    static std::size_t ClampRingSize(s64 requested);

    void LogVulkanCall(const std::string& call_name, const std::string& params, int result);
    void LogMemoryAllocation(u64 address, u64 size, u32 memory_flags);
    void LogMemoryDeallocation(u64 address);
    void LogShaderCompilation(const std::string& shader, const std::string& details);
    void LogRenderPassBegin(const std::string& render_pass);
    void LogRenderPassEnd();
    void LogPipelineBind(bool is_compute, const std::string& pipeline);
    void LogDescriptorSetBind(const std::string& text);
    void LogPipelineBarrier(const std::string& text);
    void LogImageOperation(const std::string& operation, const std::string& details);
    void LogClearOperation(const std::string& text);
    void LogExtensionUsage(const std::string& extension, const std::string& context);
    void LogPipelineStateChange(const std::string& state);
    void LogDriverDebugInfo(const std::string& info);

    std::string GetStatistics() const;
    GPUStateSnapshot GetCurrentSnapshot() const;
    // Writes one crash dump into the log folder's "gpu_crashes"; dumps in
    // the same second get a counter after the seconds.
    void DumpStateToFile(const std::string& reason) const;

    void WriteToLog(const std::string& text);
    static std::string FormatTimestamp(s64 microseconds);
    static std::string FormatMemorySize(u64 bytes);

private:
    // Verbose or All; a level outside the enumeration counts as neither.
    bool IsVerbose() const {
        const LogLevel level = log_level;
        return level == LogLevel::Verbose || level == LogLevel::All;
    }
    bool WritesEvents() const {
        return log_level != LogLevel::Off && (track_vulkan_calls || IsVerbose());
    }
    bool PassesCallFilter(const std::string& call_name) const;
    void ResizeRing(std::size_t entries);

    // Set during start-up and read by every reporting thread without a
    // lock; atomic so that a late report racing a shutdown stays defined.
    std::atomic<bool> initialized = false;
    std::atomic<LogLevel> log_level = LogLevel::Off;
    std::atomic<DriverType> driver_type = DriverType::Unknown;

    mutable std::mutex ring_mutex;
    std::vector<VulkanCallEntry> call_ring;
    std::size_t ring_index = 0;
    std::size_t ring_size = kDefaultRingSize;

    mutable std::mutex memory_mutex;
    absl::flat_hash_map<u64, MemoryAllocationEntry> allocations;

    u64 total_vulkan_calls = 0;
    u64 total_allocations = 0;
    u64 total_deallocations = 0;
    u64 current_memory_used = 0;
    u64 peak_memory_used = 0;

    std::mutex log_mutex;
    std::unique_ptr<Common::FS::IOFile> log_file;
    u64 bytes_written = 0;

    std::atomic<bool> track_vulkan_calls = true;
    std::atomic<bool> track_memory = false;
    std::atomic<bool> capture_driver_debug = false;

    std::mutex extension_mutex;
    std::set<std::string> used_extensions;

    mutable std::mutex state_mutex;
    std::string last_driver_debug;
    std::string last_pipeline_state;
};

// Writes the words of a SPIR-V module to "<program id>_<hash>.spv" in the
// dump folder. Checks no setting: callers do.
void DumpSpirvShader(u64 shader_hash, std::span<const u32> code);

} // namespace GPU::Logging
