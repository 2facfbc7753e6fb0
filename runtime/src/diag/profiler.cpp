/*
 * Samples chosen guest threads at short intervals and logs where their time goes. GuestProfiler's
 * loop holds the thread statistics lock while Sample sorts each thread into guest code, a working
 * SVC or a waiting one, and it builds and logs the report after letting go. Counts are kept per
 * statistics record and cleared by each report, so every report covers only its own period. The
 * Profiler lives inside that one loop, so its own maps need no lock.
 */
#include "diag/profiler.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "diag/diag.h"
#include "env.h"
#include "hle/load.h"
#include "platform/posix.h"
#include "rt.h"
#include "kernel/svc.h"
#include "kernel/threads.h"

namespace rt {
namespace {

// The values index Counts::kinds, so they must stay consecutive from 0.
enum Kind { kGuest = 0, kWorking = 1, kWaiting = 2 };

constexpr size_t kShownFunctions = 25;
constexpr size_t kShownSvcs = 4;
constexpr size_t kShownSites = 3;
// At most 2000 samples per second and thread, or 20,000 in a period of 10 s. The real number is
// lower, as the time spent sampling adds to each interval.
constexpr auto kSampleInterval = std::chrono::microseconds(500);

// The lifted function that holds an image offset: the table entry with the
// largest offset not above it, or 0 below the first.
uint64_t FunctionOf(uint64_t position) {
    if (!GameLoaded()) return 0;
    const RtFunc* begin = Game()->funcs;
    const RtFunc* end = begin + Game()->func_count;
    // Relies on the table being sorted by offset. With entries at 0x100 and 0x200, position 0x1ff
    // finds 0x200 as the first above it and steps back to 0x100; position 0x80 gives 0.
    const RtFunc* after =
        std::upper_bound(begin, end, position, [](uint64_t value, const RtFunc& f) { return value < f.offset; });
    return after == begin ? 0 : (after - 1)->offset;
}

// whole must not be 0. ReportThread sees to that by returning early when a thread has no samples.
double Percent(uint64_t part, uint64_t whole) { return static_cast<double>(part) * 100.0 / static_cast<double>(whole); }

// Largest count first, ties by the larger key first.
template <typename Key> std::vector<std::pair<uint64_t, Key>> ByCount(const std::map<Key, uint64_t>& counts) {
    std::vector<std::pair<uint64_t, Key>> order;
    for (const auto& [key, count] : counts) order.emplace_back(count, key);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a > b; });
    return order;
}

} // namespace

uint64_t ProfilePeriodSeconds() {
    const std::optional<std::string> value = env::Get("RT_PROFILE_PERIOD");
    if (!value.has_value()) return 10;
    uint64_t seconds = 0;
    for (const char c : *value) {
        // Reads leading digits only: "5s" gives 5, and text without a leading digit gives 0, which
        // makes GuestProfiler report after every sample.
        if (c < '0' || c > '9') break;
        seconds = seconds * 10 + static_cast<uint64_t>(c - '0');
    }
    return seconds;
}

bool Profiler::Selected(const ThreadSvcStats& record) {
    // 0 means undecided, the value a new map entry starts with; 1 is chosen and 2 is not. Once a
    // name was found the answer is final, so the guest memory scan for the name is not repeated at
    // every sample.
    int& selection = selection_[&record];
    if (selection == 0) {
        const std::string name = diag::OsThreadName(*record.thread);
        if (name.empty()) return false; // decided once the guest OS has named it
        const bool chosen = std::any_of(words_.begin(), words_.end(),
                                        [&](const std::string& word) { return name.find(word) != std::string::npos; });
        selection = chosen ? 1 : 2;
        if (chosen) Log("profile: sampling %s (id %llu)", name.c_str(), static_cast<unsigned long long>(record.thread->id));
    }
    return selection == 1;
}

void Profiler::Sample(const std::vector<ThreadSvcStats*>& records) {
    for (const ThreadSvcStats* record : records) {
        if (!Selected(*record) || record->trace_pc == nullptr) continue;
        Counts& counts = counts_[record];
        const uint64_t word = record->current.load(std::memory_order_relaxed);
        // A current word of 0 means the thread is in guest code, and only then is its trace
        // position counted. Otherwise the word yields the id of the SVC it is in.
        if (word == 0) {
            // A thread joins the reports with its first guest code sample. TakeReport clears the
            // counts, so after each report the first two tests hold again and the search is what
            // prevents a second entry.
            if (counts.kinds[kGuest] == 0 && counts.positions.empty() &&
                std::find(reported_.begin(), reported_.end(), record) == reported_.end()) {
                reported_.push_back(record);
            }
            counts.kinds[kGuest] += 1;
            counts.positions[*record->trace_pc] += 1;
        } else {
            const uint32_t id = CurrentId(word);
            counts.kinds[WaitingSvc(id) ? kWaiting : kWorking] += 1;
            counts.svcs[id] += 1;
        }
    }
}

void Profiler::ReportThread(const ThreadSvcStats& record, Counts& counts, std::vector<std::string>& lines) const {
    const uint64_t total = counts.kinds[kGuest] + counts.kinds[kWorking] + counts.kinds[kWaiting];
    if (total == 0) return;
    struct Function {
        uint64_t samples = 0;
        std::map<uint64_t, uint64_t> positions;
    };
    std::map<uint64_t, Function> functions;
    for (const auto& [position, samples] : counts.positions) {
        // Gathers the sampled positions under the function that holds them. Each position occurs
        // once in the map, so its count can be assigned while the function's total is summed.
        Function& function = functions[FunctionOf(position)];
        function.samples += samples;
        function.positions[position] = samples;
    }
    std::vector<std::pair<uint64_t, uint64_t>> function_order;
    for (const auto& [offset, function] : functions) function_order.emplace_back(function.samples, offset);
    std::sort(function_order.begin(), function_order.end(), [](const auto& a, const auto& b) { return a > b; });

    std::string svc_text;
    const auto svc_order = ByCount(counts.svcs);
    for (size_t i = 0; i < svc_order.size() && i < kShownSvcs; ++i) {
        const char* name = SvcName(svc_order[i].second);
        char entry[64];
        // Shares are of all the thread's samples, not of its SVC samples: 30 of 200 show as 15.0
        // %.
        std::snprintf(entry, sizeof entry, "%s%s %.1f %%", i == 0 ? " (" : ", ", name != nullptr ? name : "?",
                      Percent(svc_order[i].first, total));
        svc_text += entry;
    }
    if (!svc_text.empty()) svc_text += ")";

    char line[512];
    std::snprintf(line, sizeof line,
                  "profile: %s, %llu samples: guest code %.1f %%, working SVCs %.1f %%, waiting %.1f %%%s; %zu functions",
                  diag::OsThreadName(*record.thread).c_str(), static_cast<unsigned long long>(total),
                  Percent(counts.kinds[kGuest], total), Percent(counts.kinds[kWorking], total),
                  Percent(counts.kinds[kWaiting], total), svc_text.c_str(), functions.size());
    lines.push_back(line);

    for (size_t i = 0; i < function_order.size() && i < kShownFunctions; ++i) {
        const auto [samples, offset] = function_order[i];
        const Function& function = functions[offset];
        std::string sites;
        const auto site_order = ByCount(function.positions);
        for (size_t s = 0; s < site_order.size() && s < kShownSites; ++s) {
            char entry[48];
            // Here the share is of the function's own samples. For a function at 0x100 with 40
            // samples, 30 of them at 0x120, the entry reads "+0x20 75 %".
            std::snprintf(entry, sizeof entry, "%s+0x%llx %.0f %%", s == 0 ? "" : ", ",
                          static_cast<unsigned long long>(site_order[s].second - offset),
                          Percent(site_order[s].first, samples));
            sites += entry;
        }
        std::snprintf(line, sizeof line, "profile:   %5.1f %%  %s; sites %s", Percent(samples, total),
                      diag::NearName(offset + kImageBase).c_str(), sites.c_str());
        lines.push_back(line);
    }
}

std::vector<std::string> Profiler::TakeReport() {
    std::vector<std::string> lines;
    for (const ThreadSvcStats* record : reported_) {
        Counts& counts = counts_[record];
        ReportThread(*record, counts, lines);
        // The thread stays in reported_ with empty counts. If no sample comes in the next period,
        // ReportThread adds no lines for it, and later it returns in the same place.
        counts = Counts{};
    }
    return lines;
}

void GuestProfiler(std::vector<std::string> words) {
    platform::SetCurrentThreadName("rt profiler");
    Profiler profiler(std::move(words));
    const auto period = std::chrono::seconds(ProfilePeriodSeconds());
    auto next_report = std::chrono::steady_clock::now() + period;
    for (;;) {
        platform::SleepUntil(std::chrono::steady_clock::now() + kSampleInterval);
        {
            std::lock_guard guard(ThreadStatsMutex());
            profiler.Sample(ThreadStatsRecordsLocked());
        }
        if (std::chrono::steady_clock::now() < next_report) continue;
        // Advances from the planned time and not from now, so a late report does not shift the
        // ones after it.
        next_report += period;
        for (const std::string& line : profiler.TakeReport()) Log("%s", line.c_str());
    }
}

} // namespace rt
