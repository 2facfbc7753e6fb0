// The logger's sinks and its life cycle. Log calls run on the calling
// thread: filter, repeat suppression, then one line to each sink.
#pragma once

#include <atomic>

#include "common/common_types.h"
#include "common/logging/filter.h"
#include "common/logging/log_entry.h"

namespace Common::Log {

class Backend {
public:
    virtual ~Backend() = default;
    virtual void Write(const Entry& entry) = 0;
    virtual void Flush() = 0;
};

// Coloured lines on standard output, each printed with one stdio call.
class ColorConsoleBackend final : public Backend {
public:
    void Write(const Entry& entry) override;
    void Flush() override;
    void SetEnabled(bool enabled_);

private:
    std::atomic<bool> enabled{false};
};

// Starts the logger: filter from the log_filter setting, console off, the
// log file opened. A second call only warns.
void Initialize();
void Start();
// Flushes the sinks; logging goes on afterwards.
void Stop();
void SetGlobalFilter(const Filter& filter);
void SetColorConsoleBackendEnabled(bool enabled);

// Steady-clock source of the logger in nanoseconds; tests put a clock of
// their own in place to drive the repeat window.
using SteadyClockNs = s64 (*)();
void SetSteadyClockForTesting(SteadyClockNs clock);

} // namespace Common::Log
