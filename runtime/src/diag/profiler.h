// The guest profiler (RT_PROFILE_GUEST=<name words>): samples the chosen
// guest threads every 0.5 ms, guest code position or supervisor call, and
// every RT_PROFILE_PERIOD seconds logs per thread the share of guest code,
// working calls and waits, and the 25 hottest lifted functions.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "diag/thread_stats.h"

namespace rt {

class Profiler {
public:
    explicit Profiler(std::vector<std::string> words) : words_(std::move(words)) {}

    // One look at every record; the caller holds ThreadStatsMutex().
    void Sample(const std::vector<ThreadSvcStats*>& records);

    // The report's lines of every thread that ever ran guest code while
    // sampled, and a fresh start of the counts.
    std::vector<std::string> TakeReport();

private:
    struct Counts {
        std::array<uint64_t, 3> kinds{}; // guest code, working calls, waits
        std::map<uint32_t, uint64_t> svcs;
        std::map<uint64_t, uint64_t> positions;
    };
    bool Selected(const ThreadSvcStats& record);
    void ReportThread(const ThreadSvcStats& record, Counts& counts, std::vector<std::string>& lines) const;

    std::vector<std::string> words_;
    std::unordered_map<const ThreadSvcStats*, int> selection_; // 1 sampled, 2 not
    std::unordered_map<const ThreadSvcStats*, Counts> counts_;
    std::vector<const ThreadSvcStats*> reported_; // records with a guest-code sample ever, in first-sample order
};

// Seconds between reports from RT_PROFILE_PERIOD's leading digits (10 when
// unset; 0, reporting after every sample, when it starts with no digit).
uint64_t ProfilePeriodSeconds();

} // namespace rt
