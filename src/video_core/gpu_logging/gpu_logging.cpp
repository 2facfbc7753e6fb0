/*
 * Writes GPU events to a text log and keeps recent calls, memory figures and last states in memory
 * for crash dumps. Initialize opens the file and sizes the call ring; until it succeeds the Log
 * methods return at their first test. Those that keep state update it under the mutex for that
 * state, release it, and then pass a finished line to WriteToLog, so no two mutexes are held
 * together. DumpStateToFile takes a snapshot of the kept state and writes it to a file of its own,
 * whether or not logging is on. DumpSpirvShader works without the logger.
 */
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "common/fs/file.h"
#include "common/fs/fs.h"
#include "common/fs/fs_paths.h"
#include "common/logging/log.h"
#include "common/settings.h"
#include "video_core/gpu_logging/gpu_logging.h"

namespace GPU::Logging {

namespace {

constexpr u64 kFlushInterval = 0x100000;

// Steady time counts from an arbitrary start, so the log's timestamps give intervals, not the time
// of day, and do not jump when the system clock is set.
s64 NowMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

u32 CurrentThreadId() {
    // A hash cut to 32 bits: constant for a running thread, but not the system's thread id, and
    // two threads could share a value.
    return static_cast<u32>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

std::filesystem::path LogDir() {
    return Common::FS::GetZuntPath(Common::FS::ZuntPath::LogDir);
}

// The whole chain is made: on a fresh machine the data folder is missing.
bool CreateDirectories(const std::filesystem::path& path) {
    return Common::FS::CreateDirs(path);
}

// Moves the previous log aside, keeping one generation. A first run has
// nothing to move.
void RotateLog(const std::filesystem::path& log_dir) {
    const auto log_path = log_dir / "zunt_gpu.log";
    const auto old_path = log_dir / "zunt_gpu.log.old.txt";
    // Clears the old name for the rename. The rotation must come before Initialize opens a new log
    // under the same name.
    Common::FS::RemoveFile(old_path);
    if (Common::FS::Exists(log_path)) {
        Common::FS::RenameFile(log_path, old_path);
    }
}

// Opens a new crash dump file without replacing an existing one: the second
// dump of a second gets "_1" after the seconds, the third "_2", and so on.
std::pair<std::FILE*, std::filesystem::path> OpenNewCrashDump(const std::filesystem::path& dir) {
    using namespace std::chrono;
    // Wall-clock time here, because steady time may start over after a reboot and would repeat
    // names from earlier runs.
    const auto seconds = duration_cast<std::chrono::seconds>(system_clock::now().time_since_epoch())
                             .count();
    // The bound ends the search: the last name tried for one second ends in "_9999".
    for (u32 counter = 0; counter < 10000; ++counter) {
        const std::string name = counter == 0
                                     ? fmt::format("crash_{}.gpu-dump", seconds)
                                     : fmt::format("crash_{}_{}.gpu-dump", seconds, counter);
        const auto path = dir / name;
        // "x": fails when the file exists, so a concurrent dump cannot take
        // the same name either.
        if (std::FILE* file = std::fopen(path.c_str(), "wx")) {
            return {file, path};
        }
        // Only a taken name is worth another try. Other errors, such as missing rights, would meet
        // the next name too, so the caller gets null.
        if (errno != EEXIST) {
            return {nullptr, path};
        }
    }
    return {nullptr, dir};
}

GPULogger* g_instance = nullptr;

} // Anonymous namespace

// InitializeFromSettings casts a setting to LogLevel, so a value outside the enumerators is
// possible and gives "Unknown".
const char* GetLogLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::Off:
        return "Off";
    case LogLevel::Errors:
        return "Errors";
    case LogLevel::Standard:
        return "Standard";
    case LogLevel::Verbose:
        return "Verbose";
    case LogLevel::All:
        return "All";
    }
    return "Unknown";
}

const char* GetDriverTypeName(DriverType type) {
    // Without a default label, compilers can warn when a new driver type is not handled here.
    switch (type) {
    case DriverType::Turnip:
        return "Turnip (Mesa Freedreno)";
    case DriverType::Qualcomm:
        return "Qualcomm Proprietary";
    case DriverType::Unknown:
        break;
    }
    return "Unknown";
}

// Reads the setting, not the logger's own level, so it can be true before Initialize has run or
// after it has failed.
bool IsActive() {
    return Settings::values.gpu_log_level.GetValue() != Settings::GpuLogLevel::Off;
}

bool LogsVulkanCalls() {
    return IsActive() && Settings::values.gpu_log_vulkan_calls.GetValue();
}

GPULogger& GPULogger::GetInstance() {
    // Created once, even when two threads ask first at the same time, and
    // never destroyed: reports may come until the process ends.
    static std::once_flag created;
    std::call_once(created, [] { g_instance = new GPULogger(); });
    return *g_instance;
}

GPULogger::GPULogger() = default;

GPULogger::~GPULogger() {
    Shutdown();
}

void GPULogger::Initialize(LogLevel level, DriverType type) {
    if (initialized) {
        LOG_WARNING(Render_Vulkan, "[GPU Logging] Already initialized");
        return;
    }
    // Stored even when the level is Off, because a crash dump names the driver in that case too.
    log_level = level;
    driver_type = type;
    // With Off nothing is opened and initialized stays false, so a later call can still start
    // logging. A failed open below ends the same way.
    if (level == LogLevel::Off) {
        return;
    }
    const auto log_dir = LogDir();
    CreateDirectories(log_dir);
    CreateDirectories(log_dir / "gpu_crashes");
    RotateLog(log_dir);
    bool opened;
    {
        // The block releases the mutex before WriteToLog takes it for the heading.
        std::scoped_lock lock{log_mutex};
        log_file = std::make_unique<Common::FS::IOFile>(
            log_dir / "zunt_gpu.log", Common::FS::FileAccessMode::Write,
            Common::FS::FileType::TextFile);
        opened = log_file->IsOpen();
        if (!opened) {
            log_file.reset();
        }
        // The byte count starts anew with the file; the call and memory counters carry over from
        // an earlier session.
        bytes_written = 0;
    }
    if (!opened) {
        LOG_ERROR(Render_Vulkan, "[GPU Logging] Failed to open GPU log file");
        return;
    }
    std::size_t size;
    {
        std::scoped_lock lock{ring_mutex};
        // LogVulkanCall indexes the ring directly, so it needs its ring_size entries before
        // initialized is set.
        ResizeRing(ring_size);
        size = ring_size;
    }
    WriteToLog(fmt::format("=== zunt GPU Logging Started ===\nTimestamp: {}\nLog Level: {}\n"
                           "Driver: {}\nRing Buffer Size: {}\n"
                           "================================\n\n",
                           FormatTimestamp(NowMicroseconds()), GetLogLevelName(level),
                           GetDriverTypeName(type), size));
    // Set only once file and ring are ready, since the Log methods take it as permission to use
    // them.
    initialized = true;
    LOG_INFO(Render_Vulkan, "[GPU Logging] Initialized with level: {}, driver: {}",
             GetLogLevelName(level), GetDriverTypeName(type));
}

void GPULogger::InitializeFromSettings(DriverType type) {
    const auto& settings = Settings::values;
    // The cast relies on LogLevel and Settings::GpuLogLevel numbering their levels alike. The
    // switches below are set even if Initialize returned early, and then have no effect on the
    // log.
    Initialize(static_cast<LogLevel>(settings.gpu_log_level.GetValue()), type);
    EnableVulkanCallTracking(settings.gpu_log_vulkan_calls.GetValue());
    EnableMemoryTracking(settings.gpu_log_memory_tracking.GetValue());
    EnableDriverDebugInfo(settings.gpu_log_driver_debug.GetValue());
    SetRingBufferSize(ClampRingSize(settings.gpu_log_ring_buffer_size.GetValue()));
}

void GPULogger::Shutdown() {
    // Makes a repeated Shutdown, or one without a successful Initialize, do nothing.
    if (!initialized) {
        return;
    }
    // Each figure is read under its own mutex, one mutex at a time.
    u64 calls;
    {
        std::scoped_lock lock{ring_mutex};
        calls = total_vulkan_calls;
    }
    std::string statistics;
    {
        std::scoped_lock lock{memory_mutex};
        statistics = fmt::format(
            "\n=== GPU Logging Statistics ===\nTotal Vulkan Calls: {}\n"
            "Total Memory Allocations: {}\nTotal Memory Deallocations: {}\n"
            "Peak Memory Usage: {}\nCurrent Memory Usage: {}\n",
            calls, total_allocations, total_deallocations, FormatMemorySize(peak_memory_used),
            FormatMemorySize(current_memory_used));
    }
    {
        std::scoped_lock lock{log_mutex};
        // Counts what was written before this closing block, not the block itself.
        statistics += fmt::format("Log Size: {} bytes\n==============================\n",
                                  bytes_written);
    }
    WriteToLog(statistics);
    {
        std::scoped_lock lock{log_mutex};
        // initialized implies an open file, so the pointer is set. Closing under the mutex means
        // that a thread in WriteToLog either finishes first or finds no file and returns.
        log_file->Flush();
        log_file.reset();
    }
    initialized = false;
    LOG_INFO(Render_Vulkan, "[GPU Logging] Shutdown complete");
}

// Clamping while the value is signed turns -5 into 1; converted first, it would become a huge size
// and end up as kMaxRingSize.
std::size_t GPULogger::ClampRingSize(s64 requested) {
    return static_cast<std::size_t>(std::clamp<s64>(requested, 1, kMaxRingSize));
}

void GPULogger::SetRingBufferSize(std::size_t entries) {
    std::scoped_lock lock{ring_mutex};
    // At least one entry must remain, because LogVulkanCall takes the index modulo ring_size.
    ring_size = std::clamp<std::size_t>(entries, 1, kMaxRingSize);
    ResizeRing(ring_size);
    // Shrinking from 8 entries to 4 could leave the index at 6, past the end, so writing restarts
    // at 0.
    ring_index = 0;
}

// The caller holds ring_mutex. Added entries have an empty call_name, which GetCurrentSnapshot
// takes as the mark of an unused slot.
void GPULogger::ResizeRing(std::size_t entries) {
    call_ring.resize(entries);
}

// Below verbose, only commands and the creation or destruction of objects pass: vkCmdDraw does,
// vkQueueSubmit does not. The text may stand anywhere in the name.
bool GPULogger::PassesCallFilter(const std::string& call_name) const {
    if (IsVerbose()) {
        return true;
    }
    return call_name.find("vkCmd") != std::string::npos ||
           call_name.find("vkCreate") != std::string::npos ||
           call_name.find("vkDestroy") != std::string::npos;
}

void GPULogger::LogVulkanCall(const std::string& call_name, const std::string& params,
                              int result) {
    if (!initialized || log_level == LogLevel::Off || !track_vulkan_calls) {
        return;
    }
    if (!PassesCallFilter(call_name)) {
        return;
    }
    // Time and thread are read once, so that the ring entry and the log line agree.
    const s64 now = NowMicroseconds();
    const u32 thread_id = CurrentThreadId();
    {
        std::scoped_lock lock{ring_mutex};
        // Once the ring is full this replaces the oldest call. With 4 entries and index 3, the
        // call goes into entry 3 and the index wraps to 0, now the oldest.
        call_ring[ring_index] = VulkanCallEntry{now, call_name, params, result, thread_id};
        ++total_vulkan_calls;
        ring_index = (ring_index + 1) % ring_size;
    }
    // Written after the ring lock has ended, so calls from two threads may appear in the log in
    // another order than in the ring.
    WriteToLog(fmt::format("[{}] [Vulkan] [Thread:{}] {}({}) -> {}\n", FormatTimestamp(now),
                           thread_id, call_name, params, result));
}

void GPULogger::LogMemoryAllocation(u64 address, u64 size, u32 memory_flags) {
    if (!initialized || log_level == LogLevel::Off || !track_memory) {
        return;
    }
    const s64 now = NowMicroseconds();
    // Bits 0 and 1 follow Vulkan's memory property flags. Flags of 3 give Yes for both, flags of 6
    // only for Host.
    const bool device_local = (memory_flags & 1) != 0;
    const bool host_visible = (memory_flags & 2) != 0;
    {
        std::scoped_lock lock{memory_mutex};
        // The size is kept because LogMemoryDeallocation receives just the address and must know
        // how much to subtract.
        allocations[address] = MemoryAllocationEntry{
            address, size, memory_flags, static_cast<u64>(now), device_local, host_visible};
        ++total_allocations;
        current_memory_used += size;
        peak_memory_used = std::max(peak_memory_used, current_memory_used);
    }
    WriteToLog(fmt::format("[{}] [Memory] Allocated {} at 0x{:x} (Device:{}, Host:{})\n",
                           FormatTimestamp(now), FormatMemorySize(size), address,
                           device_local ? "Yes" : "No", host_visible ? "Yes" : "No"));
}

void GPULogger::LogMemoryDeallocation(u64 address) {
    if (!initialized || log_level == LogLevel::Off || !track_memory) {
        return;
    }
    u64 size;
    {
        std::scoped_lock lock{memory_mutex};
        const auto it = allocations.find(address);
        // An address that was not recorded, for instance one allocated while tracking was off, is
        // ignored. Subtracting only recorded sizes keeps the unsigned total from wrapping below
        // zero.
        if (it == allocations.end()) {
            return;
        }
        // Read before the erase, which invalidates the iterator.
        size = it->second.size;
        current_memory_used -= size;
        allocations.erase(it);
        ++total_deallocations;
    }
    // A zero-sized allocation is counted as freed but gets no line.
    if (size != 0) {
        WriteToLog(fmt::format("[{}] [Memory] Deallocated {} at 0x{:x}\n",
                               FormatTimestamp(NowMicroseconds()), FormatMemorySize(size),
                               address));
    }
}

// Shaders, descriptors and barriers need IsVerbose; render passes, pipeline binds, image
// operations and clears ask WritesEvents. None of these keeps state, so the log line is their only
// trace and a crash dump does not show them.
void GPULogger::LogShaderCompilation(const std::string& shader, const std::string& details) {
    if (!initialized || !IsVerbose()) {
        return;
    }
    WriteToLog(fmt::format("[{}] [Shader] Compiled: {} ({})\n", FormatTimestamp(NowMicroseconds()),
                           shader, details));
}

void GPULogger::LogRenderPassBegin(const std::string& render_pass) {
    if (!initialized || !WritesEvents()) {
        return;
    }
    WriteToLog(fmt::format("[{}] [RenderPass] Begin: {}\n", FormatTimestamp(NowMicroseconds()),
                           render_pass));
}

// The line carries no name, so it has to be matched with the Begin line before it.
void GPULogger::LogRenderPassEnd() {
    if (!initialized || !WritesEvents()) {
        return;
    }
    WriteToLog(fmt::format("[{}] [RenderPass] End\n", FormatTimestamp(NowMicroseconds())));
}

void GPULogger::LogPipelineBind(bool is_compute, const std::string& pipeline) {
    if (!initialized || !WritesEvents()) {
        return;
    }
    WriteToLog(fmt::format("[{}] [Pipeline] Bind {} pipeline: {}\n",
                           FormatTimestamp(NowMicroseconds()), is_compute ? "Compute" : "Graphics",
                           pipeline));
}

// The text arrives already built: the test here saves the write, not the caller's formatting.
void GPULogger::LogDescriptorSetBind(const std::string& text) {
    if (!initialized || !IsVerbose()) {
        return;
    }
    WriteToLog(
        fmt::format("[{}] [Descriptor] Bind: {}\n", FormatTimestamp(NowMicroseconds()), text));
}

void GPULogger::LogPipelineBarrier(const std::string& text) {
    if (!initialized || !IsVerbose()) {
        return;
    }
    WriteToLog(fmt::format("[{}] [Barrier] {}\n", FormatTimestamp(NowMicroseconds()), text));
}

void GPULogger::LogImageOperation(const std::string& operation, const std::string& details) {
    if (!initialized || !WritesEvents()) {
        return;
    }
    WriteToLog(fmt::format("[{}] [Image] {}: {}\n", FormatTimestamp(NowMicroseconds()), operation,
                           details));
}

void GPULogger::LogClearOperation(const std::string& text) {
    if (!initialized || !WritesEvents()) {
        return;
    }
    WriteToLog(fmt::format("[{}] [Clear] {}\n", FormatTimestamp(NowMicroseconds()), text));
}

void GPULogger::LogExtensionUsage(const std::string& extension, const std::string& context) {
    if (!initialized || log_level == LogLevel::Off) {
        return;
    }
    bool first_use;
    {
        std::scoped_lock lock{extension_mutex};
        // insert reports true only for a name not yet in the set. That first report goes to the
        // GPU log and the general log; repeats go to the GPU log alone, and only when verbose.
        // Shutdown does not clear the set, so a new session does not repeat first uses.
        first_use = used_extensions.insert(extension).second;
    }
    if (first_use) {
        WriteToLog(fmt::format("[{}] [Extension] First use of {} in {}\n",
                               FormatTimestamp(NowMicroseconds()), extension, context));
        LOG_INFO(Render_Vulkan, "[GPU Logging] First use of extension {} in {}", extension,
                 context);
    } else if (IsVerbose()) {
        WriteToLog(fmt::format("[{}] [Extension] {} used in {}\n",
                               FormatTimestamp(NowMicroseconds()), extension, context));
    }
}

void GPULogger::LogPipelineStateChange(const std::string& state) {
    if (!initialized || log_level == LogLevel::Off) {
        return;
    }
    {
        std::scoped_lock lock{state_mutex};
        // Kept at any level but Off, so a crash dump can show the last state even when no line was
        // written for it.
        last_pipeline_state = state;
    }
    if (IsVerbose()) {
        WriteToLog(fmt::format("[{}] [Pipeline] State change: {}\n",
                               FormatTimestamp(NowMicroseconds()), state));
    }
}

void GPULogger::LogDriverDebugInfo(const std::string& info) {
    if (!initialized || log_level == LogLevel::Off) {
        return;
    }
    {
        std::scoped_lock lock{state_mutex};
        last_driver_debug = info;
    }
    // The switch governs only the log line; the text above is kept for crash dumps either way.
    if (capture_driver_debug) {
        WriteToLog(fmt::format("[{}] [Driver] {}\n", FormatTimestamp(NowMicroseconds()), info));
    }
}

std::string GPULogger::GetStatistics() const {
    // The call counter changes under the ring mutex, so it is read there.
    u64 calls;
    {
        std::scoped_lock lock{ring_mutex};
        calls = total_vulkan_calls;
    }
    // Taken after the ring mutex was released, so the call count may be slightly older than the
    // memory figures.
    std::scoped_lock lock{memory_mutex};
    return fmt::format(
        "Vulkan Calls: {}, Allocations: {}, Deallocations: {}, Current Memory: {}, Peak Memory: {}",
        calls, total_allocations, total_deallocations,
        FormatMemorySize(current_memory_used), FormatMemorySize(peak_memory_used));
}

// Copies each part under its own mutex in turn. The parts may stem from slightly different
// moments, but logging threads are held up only briefly.
GPUStateSnapshot GPULogger::GetCurrentSnapshot() const {
    GPUStateSnapshot snapshot;
    snapshot.timestamp = NowMicroseconds();
    snapshot.driver_type = driver_type;
    {
        std::scoped_lock lock{ring_mutex};
        snapshot.recent_calls.reserve(ring_size);
        const auto copy_used = [&snapshot](auto first, auto last) {
            // Entries not yet written have no name and are left out, so a partly filled ring
            // yields just its real calls.
            std::copy_if(first, last, std::back_inserter(snapshot.recent_calls),
                         [](const VulkanCallEntry& entry) { return !entry.call_name.empty(); });
        };
        // ring_index is the next entry to be written and, in a full ring, the oldest. Copying from
        // it to the end and then from the start gives oldest to newest: in 4 entries, calls A to E
        // leave E in entry 0 and the index at 1, which yields B, C, D, E.
        const auto split = call_ring.begin() + static_cast<std::ptrdiff_t>(ring_index);
        copy_used(split, call_ring.end());
        copy_used(call_ring.begin(), split);
    }
    {
        std::scoped_lock lock{memory_mutex};
        snapshot.memory_status = fmt::format(
            "Total Allocations: {}\nCurrent Usage: {}\nPeak Usage: {}\nActive Allocations: {}\n",
            total_allocations, FormatMemorySize(current_memory_used),
            FormatMemorySize(peak_memory_used), allocations.size());
    }
    {
        std::scoped_lock lock{state_mutex};
        snapshot.pipeline_state =
            last_pipeline_state.empty() ? "No pipeline state logged yet" : last_pipeline_state;
        snapshot.driver_debug_info =
            last_driver_debug.empty() ? "No driver debug info logged yet" : last_driver_debug;
    }
    return snapshot;
}

// Does not ask for initialized, so a dump is possible with logging off and then holds whatever
// state was kept.
void GPULogger::DumpStateToFile(const std::string& reason) const {
    const auto crash_dir = LogDir() / "gpu_crashes";
    // Initialize makes this folder only when logging is on, so it is ensured here as well.
    CreateDirectories(crash_dir);
    const auto [raw_file, path] = OpenNewCrashDump(crash_dir);
    // Closes the file on return; a null pointer is not passed to fclose.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{raw_file, &std::fclose};
    if (!file) {
        LOG_ERROR(Render_Vulkan, "[GPU Logging] Failed to create crash dump file");
        return;
    }
    const GPUStateSnapshot snapshot = GetCurrentSnapshot();
    std::string text = fmt::format("=== GPU CRASH DUMP ===\nTimestamp: {}\nReason: {}\nDriver: {}\n\n",
                                   FormatTimestamp(snapshot.timestamp), reason,
                                   GetDriverTypeName(snapshot.driver_type));
    text += fmt::format("=== RECENT VULKAN API CALLS (Last {}) ===\n", snapshot.recent_calls.size());
    for (const VulkanCallEntry& call : snapshot.recent_calls) {
        text += fmt::format("[{}] [Thread:{}] {}({}) -> {}\n", FormatTimestamp(call.timestamp),
                            call.thread_id, call.call_name, call.params, call.result);
    }
    text += "\n";
    text += fmt::format("=== MEMORY STATUS ===\n{}\n", snapshot.memory_status);
    text += fmt::format("=== PIPELINE STATE ===\n{}\n", snapshot.pipeline_state);
    text += fmt::format("=== DRIVER DEBUG INFO ===\n{}\n", snapshot.driver_debug_info);
    // The report is built in full, written in one call and flushed, so that it has left the
    // process's buffers if a crash follows.
    std::fwrite(text.data(), 1, text.size(), file.get());
    std::fflush(file.get());
    LOG_CRITICAL(Render_Vulkan, "[GPU Logging] Crash dump written to: {}", path.string());
}

// Takes log_mutex, so callers must not hold it. One call writes its text as a whole, which keeps
// lines of different threads apart; without an open file the text is dropped.
void GPULogger::WriteToLog(const std::string& text) {
    std::scoped_lock lock{log_mutex};
    if (!log_file) {
        return;
    }
    bytes_written += log_file->WriteString(text);
    if (bytes_written % kFlushInterval == 0) {
        log_file->Flush();
    }
}

std::string GPULogger::FormatTimestamp(s64 microseconds) {
    // 1234567 becomes "   1.234567": seconds are padded to four places, and the zero-filled
    // fraction makes 5 microseconds read as 000005. Expects no negative value, whose remainder
    // would be negative too.
    return fmt::format("{:4d}.{:06d}", microseconds / 1000000, microseconds % 1000000);
}

std::string GPULogger::FormatMemorySize(u64 bytes) {
    constexpr u64 KiB = 1024;
    constexpr u64 MiB = KiB * 1024;
    constexpr u64 GiB = MiB * 1024;
    // The unit is chosen before rounding: 1023 gives "1023 B", 1536 gives "1.50 KiB", and 1048575,
    // one byte short of a MiB, gives "1024.00 KiB".
    if (bytes >= GiB) {
        return fmt::format("{:.2f} GiB", static_cast<double>(bytes) / static_cast<double>(GiB));
    }
    if (bytes >= MiB) {
        return fmt::format("{:.2f} MiB", static_cast<double>(bytes) / static_cast<double>(MiB));
    }
    if (bytes < KiB) {
        return fmt::format("{} B", bytes);
    }
    return fmt::format("{:.2f} KiB", static_cast<double>(bytes) / static_cast<double>(KiB));
}

void DumpSpirvShader(u64 shader_hash, std::span<const u32> code) {
    if (code.empty()) {
        return;
    }
    const auto dump_dir = Common::FS::GetZuntPath(Common::FS::ZuntPath::DumpDir);
    // The folder is made once per process, at the first shader that has code.
    static std::once_flag dump_dir_flag;
    std::call_once(dump_dir_flag, [&dump_dir] { CreateDirectories(dump_dir); });
    // Both numbers are padded to 16 hex digits, so hash 0xab ends the name in 00000000000000ab.
    // The same program and hash give the same name, and a later dump replaces the file.
    const auto path = dump_dir / fmt::format("{:016x}_{:016x}.spv",
                                             Settings::GetCurrentProgramID(), shader_hash);
    const Common::FS::IOFile file{path, Common::FS::FileAccessMode::Write,
                                  Common::FS::FileType::BinaryFile};
    if (!file.IsOpen()) {
        LOG_WARNING(Render_Vulkan, "[Shader Dump] Failed to open {}", path.string());
        return;
    }
    // Writes the words as raw bytes in the host's byte order, 5 words as 20 bytes. The explicit
    // length keeps zero bytes inside the code from ending the text early.
    file.WriteString({reinterpret_cast<const char*>(code.data()), code.size_bytes()});
}

} // namespace GPU::Logging
