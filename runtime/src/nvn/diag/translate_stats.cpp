// The submit path's statistics: the translation time of each second of
// uptime by op, and the ops of a stretch of a traced submission.
#include <algorithm>
#include <cstdio>
#include <mutex>

#include "nvn/commands/queue.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// Sums translation time and record counts per op over one second of uptime and logs them as one
// line, costliest ops first. TranslateSecond adds each submission to a single shared Second under
// a mutex; the first call in a different second hands the old totals to LogSecond and starts
// afresh. OpSummary is separate: it keeps no state and only counts the ops in a range of one
// submission.
constexpr size_t kNamedOps = 8;

struct Second {
    uint64_t second = 0;
    uint64_t submissions = 0;
    uint64_t total_records = 0;
    uint64_t total_ns = 0;
    std::map<Op, std::pair<uint64_t, uint64_t>> sum;
};

void LogSecond(const Second& s) {
    // The op number follows the time in the key, so ops with equal times still come out in a fixed
    // order.
    std::vector<std::pair<std::pair<uint64_t, uint16_t>, Op>> order;
    for (const auto& [op, totals] : s.sum) order.push_back({{totals.first, static_cast<uint16_t>(op)}, op});
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string text;
    for (size_t i = 0; i < std::min(kNamedOps, order.size()); ++i) {
        // For example, 3,000,000 ns over 1500 records prints as "3 ms (1500, 2.00 us each)"; the
        // max with 1 below avoids dividing by zero records.
        const auto& [ns, records] = s.sum.at(order[i].second);
        char piece[96];
        std::snprintf(piece, sizeof piece, "%s%s %.0f ms (%llu, %.2f us each)", i == 0 ? "" : ", ",
                      OpName(order[i].second), static_cast<double>(ns) / 1e6, static_cast<unsigned long long>(records),
                      static_cast<double>(ns) / 1e3 / static_cast<double>(std::max<uint64_t>(records, 1)));
        text += piece;
    }
    Log("nvn translate: t=%llu s: %.0f ms in %llu submissions, %llu records: %s",
        static_cast<unsigned long long>(s.second), static_cast<double>(s.total_ns) / 1e6,
        static_cast<unsigned long long>(s.submissions), static_cast<unsigned long long>(s.total_records), text.c_str());
}

} // namespace

void TranslateSecond(const std::map<Op, std::pair<uint64_t, uint32_t>>& op_times, uint64_t translate_ns,
                     uint64_t records) {
    static std::mutex mu;
    // Allocated once and never destroyed, so a call during process exit still finds it.
    static Second& s = *new Second;
    std::lock_guard lock(mu);
    const auto now = static_cast<uint64_t>(Uptime().second);
    if (now != s.second) {
        // Zero submissions means no call has come before this one, since each call counts itself
        // below.
        if (s.submissions != 0) LogSecond(s);
        s = Second{};
        s.second = now;
    }
    for (const auto& [op, times] : op_times) {
        s.sum[op].first += times.first;
        s.sum[op].second += times.second;
    }
    ++s.submissions;
    s.total_ns += translate_ns;
    s.total_records += records;
}

// Both ends are inclusive and last is clipped to the ops present: for ops A, B, B, the range 0 to
// 9 gives "2 B, 1 A".
std::string OpSummary(const Submission& submission, uint64_t first, uint64_t last) {
    if (last < first) return {};
    std::map<Op, uint64_t> counts;
    for (uint64_t i = first; i <= last && i < submission.ops.size(); ++i) ++counts[submission.ops[i]];
    std::vector<std::pair<uint64_t, uint16_t>> order;
    for (const auto& [op, count] : counts) order.push_back({count, static_cast<uint16_t>(op)});
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a > b; });
    std::string text;
    for (const auto& [count, op] : order) {
        if (!text.empty()) text += ", ";
        text += std::to_string(count) + " " + OpName(static_cast<Op>(op));
    }
    return text;
}

} // namespace rt::nvn
