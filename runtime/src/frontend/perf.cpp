// Frame statistics: the time between presents, gathered per whole second of
// uptime into fps.csv, a "perf:" log line and the last second's figures.
#include "frontend/perf_stats.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

#include "env.h"
#include "options.h"
#include "rt.h"

namespace rt::perf {

FrameStats::FrameStats(std::string csv_path) : csv_path_(std::move(csv_path)) {}

FrameStats::~FrameStats() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void FrameStats::Open() {
    file_ = std::fopen(csv_path_.c_str(), "w");
    if (file_ == nullptr) {
        Fatal("cannot write fps.csv (%s: %s)", csv_path_.c_str(), std::strerror(errno));
    }
    std::fputs("second,frames,mean_ms,p50_ms,p95_ms,max_ms\n", file_);
    // Off only for exactly "0".
    log_ = env::Get("RT_PERF_LOG") != std::optional<std::string>("0");
}

void FrameStats::CloseSecond() {
    last_second_ = {};
    const auto n = static_cast<uint32_t>(frame_times_.size());
    const auto second = static_cast<long long>(second_);
    if (n > 0) {
        const double mean = std::accumulate(frame_times_.begin(), frame_times_.end(), 0.0) / n;
        const double max = std::max(0.0, *std::max_element(frame_times_.begin(), frame_times_.end()));
        const double p50 = Percentile(frame_times_, 0.5);
        const double p95 = Percentile(frame_times_, 0.95);
        last_second_ = {n, p50, p95, max};
        std::fprintf(file_, "%lld,%u,%.2f,%.2f,%.2f,%.2f\n", second, n, mean, p50, p95, max);
        if (log_) {
            Log("perf: t=%lld s, %u fps, frame time p50/p95/max %.1f/%.1f/%.1f ms", second, n, p50, p95, max);
        }
    } else {
        std::fprintf(file_, "%lld,0,,,,\n", second);
    }
    frame_times_.clear();
    ++second_;
}

void FrameStats::Present(double uptime) {
    std::lock_guard lock(mutex_);
    // Presenting threads read the clock before they take the lock, so a
    // reading can arrive after a later one: it counts as at the same time,
    // never as a negative frame time or a second gone back.
    uptime = std::max(uptime, last_present_);
    if (file_ == nullptr) {
        Open();
    }
    const auto whole = static_cast<int64_t>(uptime);
    if (second_ < 0) {
        second_ = whole;
    } else if (second_ < whole) {
        while (second_ < whole) {
            CloseSecond();
        }
        // Once for all rows written, so a stall's empty rows reach the file
        // with the row before them.
        std::fflush(file_);
    }
    if (last_present_ >= 0) {
        frame_times_.push_back((uptime - last_present_) * 1000.0);
    }
    last_present_ = uptime;
    last_frame_uptime_.store(uptime, std::memory_order_relaxed);
    frames_.fetch_add(1, std::memory_order_relaxed);
}

Second FrameStats::LastSecond() {
    std::lock_guard lock(mutex_);
    return last_second_;
}

double Percentile(std::vector<double>& values, double q) {
    const size_t n = values.size();
    const auto index = std::min(n - 1, static_cast<size_t>(static_cast<double>(n) * q));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
    return values[index];
}

FrameStats& Global() {
    static FrameStats state(options::OutputPath("fps.csv"));
    return state;
}

void OnPresent() {
    Global().Present(Uptime().second);
}

uint64_t Frames() {
    return Global().Frames();
}

Second LastSecond() {
    return Global().LastSecond();
}

double LastFrameUptime() {
    return Global().LastFrameUptime();
}

} // namespace rt::perf
