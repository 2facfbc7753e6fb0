// The frame statistics' state, one object for the process behind the
// functions of perf.h; tests make their own with a file path and feed it
// uptimes.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "frontend/perf.h"

namespace rt::perf {

class FrameStats {
public:
    // The figures go to csv_path, opened (truncated) at the first present.
    explicit FrameStats(std::string csv_path);
    ~FrameStats();
    FrameStats(const FrameStats&) = delete;
    FrameStats& operator=(const FrameStats&) = delete;

    // One frame presented at this uptime (seconds, not decreasing).
    void Present(double uptime);

    uint64_t Frames() const { return frames_.load(std::memory_order_relaxed); }
    Second LastSecond();
    double LastFrameUptime() const { return last_frame_uptime_; }

private:
    void Open();
    // Writes the row of the second being collected and starts the next one.
    void CloseSecond();

    const std::string csv_path_;
    std::mutex mutex_;
    FILE* file_ = nullptr;
    bool log_ = true;
    double last_present_ = -1.0;
    int64_t second_ = -1;
    std::vector<double> frame_times_;
    Second last_second_;
    std::atomic<uint64_t> frames_{0};
    // Read without the lock by the diagnostics thread, which tolerates a
    // stale value; kept atomic so such reads are well defined.
    std::atomic<double> last_frame_uptime_{0};
};

// The process's statistics behind OnPresent and the readers, writing to
// fps.csv in the output folder; made on first use.
FrameStats& Global();

} // namespace rt::perf
