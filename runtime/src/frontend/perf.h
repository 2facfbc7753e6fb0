// Frame statistics: every presented frame is reported once; the figures of
// each whole second of uptime go to fps.csv, the log and the overlay.
#pragma once

#include <cstdint>
#include <vector>

namespace rt::perf {

struct Second {
    uint32_t frames = 0;
    double p50_ms = 0;
    double p95_ms = 0;
    double max_ms = 0;
};

// Counts one presented frame, now.
void OnPresent();

// Presents so far; needs no lock.
uint64_t Frames();

// The last completed second's figures (all zero before one completes).
Second LastSecond();

// Uptime in seconds of the last present (0 before the first); lock-free.
double LastFrameUptime();

// The value at index min(n - 1, floor(n * q)) of the values in ascending
// order (n > 0); may reorder the values.
double Percentile(std::vector<double>& values, double q);

} // namespace rt::perf
