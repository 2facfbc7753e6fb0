/*
 * Initialize builds one Impl and publishes it through running_instance; logging, flushing and the
 * filter and console setters load that pointer first and do nothing while it is null.
 * FmtLogMessageImpl takes a message through the class filter and the repeat check, fills an Entry
 * and hands it to the console, then to the file. It takes no lock here: levels, clock and file
 * pointer are atomics. Filter and console changes made before Initialize are lost, so they belong
 * after it.
 */
#include "common/logging/backend.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "common/logging/file_backend.h"
#include "common/logging/log.h"
#include "common/logging/log_settings.h"
#include "common/logging/repeat_filter.h"
#include "common/logging/text_formatter.h"

namespace Common::Log {
namespace {

s64 SystemSteadyClockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<SteadyClockNs> steady_clock_ns{&SystemSteadyClockNs};

s64 NowNs() {
    return steady_clock_ns.load(std::memory_order_relaxed)();
}

// The running logger. The filter is kept as atomics so that replacing it
// while other threads log is not a data race.
struct Impl {
    std::array<std::atomic<Level>, NumClasses> class_levels{};
    ColorConsoleBackend console;
    std::unique_ptr<Backend> file_storage;
    // The pointer that logging threads read. It stays null until the file is open, and messages of
    // that time go to the console alone.
    std::atomic<Backend*> file{nullptr};
    s64 start_time_ns = 0;

    void SetFilter(const Filter& filter) {
        for (std::size_t i = 0; i < NumClasses; ++i) {
            class_levels[i].store(filter.GetClassLevel(static_cast<Class>(i)),
                                  std::memory_order_relaxed);
        }
    }

    bool Passes(Class log_class, Level level) const {
        const auto index = static_cast<std::size_t>(log_class);
        // A class outside the table has no threshold and passes, just as Filter::GetClassLevel
        // answers Trace for it.
        if (index >= NumClasses) {
            return true;
        }
        const Level minimum = class_levels[index].load(std::memory_order_relaxed);
        return static_cast<u8>(level) >= static_cast<u8>(minimum);
    }
};

std::atomic<Impl*> running_instance{nullptr};

// Owns the logger until process exit; created on the first Initialize so
// that its destruction (closing the log file) is registered then.
struct InstanceOwner {
    std::unique_ptr<Impl> impl;
    ~InstanceOwner() {
        // Runs before the member `impl` is destroyed, so a log call that starts after this finds
        // no logger and returns.
        running_instance.store(nullptr, std::memory_order_release);
    }
};

std::mutex initialize_mutex;

Impl* Running() {
    return running_instance.load(std::memory_order_acquire);
}

} // namespace

void ColorConsoleBackend::Write(const Entry& entry) {
    if (!enabled.load(std::memory_order_relaxed)) {
        return;
    }
    const std::string line = FormatColoredLogMessage(entry);
    std::fwrite(line.data(), 1, line.size(), stdout);
}

void ColorConsoleBackend::Flush() {
    std::fflush(stdout);
}

void ColorConsoleBackend::SetEnabled(bool enabled_) {
    enabled.exchange(enabled_);
}

void Initialize() {
    std::scoped_lock lock{initialize_mutex};
    if (Running() != nullptr) {
        LOG_WARNING(Log, "Reinitializing logging backend");
        return;
    }
    static InstanceOwner owner;
    owner.impl = std::make_unique<Impl>();
    Impl& impl = *owner.impl;
    impl.SetFilter(Filter{Level::Trace});
    // A plain integer, so it must be set before the release store below; a thread that loads the
    // pointer with acquire then sees it and the levels.
    impl.start_time_ns = NowNs();
    running_instance.store(&impl, std::memory_order_release);

    // Parsed into a local copy, so the running levels stay at Trace until the whole string has
    // been read.
    Filter filter{Level::Trace};
    filter.ParseFilterString(LogFilterSetting());
    impl.SetFilter(filter);

    impl.file_storage = OpenLogFileBackend();
    impl.file.store(impl.file_storage.get(), std::memory_order_release);
}

void Start() {}

void Stop() {
    Impl* impl = Running();
    if (impl == nullptr) {
        return;
    }
    // The console is flushed too: an abort right after must not lose the
    // last lines when standard output is a pipe.
    impl->console.Flush();
    if (Backend* file = impl->file.load(std::memory_order_acquire)) {
        file->Flush();
    }
}

void SetGlobalFilter(const Filter& filter) {
    if (Impl* impl = Running()) {
        impl->SetFilter(filter);
    }
}

void SetColorConsoleBackendEnabled(bool enabled) {
    if (Impl* impl = Running()) {
        impl->console.SetEnabled(enabled);
    }
}

void SetSteadyClockForTesting(SteadyClockNs clock) {
    // Null puts the system clock back. start_time_ns is not taken again, so a clock set after
    // Initialize is measured against a start from the earlier clock.
    steady_clock_ns.store(clock != nullptr ? clock : &SystemSteadyClockNs);
}

void FmtLogMessageImpl(Class log_class, Level log_level, const char* filename,
                       unsigned int line_num, const char* function, fmt::string_view format,
                       const fmt::format_args& args) {
    Impl* impl = Running();
    if (impl == nullptr || !impl->Passes(log_class, log_level)) {
        return;
    }
    const s64 now = NowNs();
    // Comes after the class filter, so refused messages are not counted as repeats, and before
    // formatting, so suppressed ones cost no formatting.
    const Admission admission = AdmitLogMessage(filename, line_num, now);
    if (!admission.admitted) {
        return;
    }
    const bool flush_line = FlushLineSetting();

    Entry entry;
    entry.text = fmt::vformat(format, args);
    if (admission.suppressed_before != 0) {
        entry.text = fmt::format("[{} repeats suppressed] {}", admission.suppressed_before,
                                 entry.text);
    }
    // Nanoseconds since the start become microseconds: 2,500,000 gives 2500.
    entry.time_us = (now - impl->start_time_ns) / 1000;
    entry.log_class = log_class;
    entry.level = log_level;
    const std::string_view trimmed = TrimSourcePath(filename != nullptr ? filename : "");
    // Only the pointer is kept, so the trimmed view has to reach to the NUL that ends `filename`.
    entry.source_file = filename != nullptr ? trimmed.data() : nullptr;
    entry.function = function;
    entry.source_line = line_num;

    impl->console.Write(entry);
    if (flush_line) {
        impl->console.Flush();
    }
    if (Backend* file = impl->file.load(std::memory_order_acquire)) {
        file->Write(entry);
        if (flush_line) {
            file->Flush();
        }
    }
}

} // namespace Common::Log
