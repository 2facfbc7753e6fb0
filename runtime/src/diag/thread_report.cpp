/*
 * Turns the per-thread records into one log line a second. ThreadStatsReporter takes two clock
 * readings around a sleep and, under the registry's mutex, has TakeThreadReport ask TakeReportRow
 * for every record's row; that in turn relies on TakeSecondDeltas for the time per call. The
 * readers never reset the owning thread's counters: they keep previous totals in the record and
 * work with differences, so each record may be taken just once a report. HoldText adds the longest
 * hold and restarts it.
 */
#include "diag/thread_report.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

#include "diag/diag.h"
#include "platform/posix.h"
#include "rt.h"
#include "kernel/svc.h"
#include "kernel/threads.h"

namespace rt {
namespace {

constexpr double kIdleBusyMs = 20.0;
constexpr uint64_t kIdleWorkingNs = 20'000'000;
constexpr uint64_t kShownSvcNs = 1'000'000;
constexpr uint64_t kShownLockWaitNs = 1'000'000;
constexpr uint64_t kShownHoldNs = 5'000'000;
constexpr size_t kShownRows = 8;
constexpr int kShownSvcs = 2;
// The waiting calls of the report: the waiting set and ExitThread.
constexpr uint32_t kReportWaits[] = {0x0A, 0x0B, 0x18, 0x1A, 0x1C, 0x34, 126, 127};

// The part of the call in progress (word) that ran inside [t0, t1].
uint64_t PartInSecond(uint64_t word, uint64_t t0, uint64_t t1) {
    // Clamping the start to [t0, t1] gives a call older than the second the full second, and one
    // that began after t1 was read gives 0 instead of a wrapped difference. A call begun 400 ms
    // into the second counts 600 ms.
    return t1 - std::min(std::max(CurrentStart(word), t0), t1);
}

// The call's name, or "svc 0x.." for a call without one.
std::string SvcEntry(const char* separator, uint32_t id, uint64_t ns) {
    char text[160];
    const char* name = SvcName(id);
    if (name != nullptr) {
        std::snprintf(text, sizeof text, "%s %s %.0f ms", separator, name, static_cast<double>(ns) / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%s svc 0x%x %.0f ms", separator, id, static_cast<double>(ns) / 1e6);
    }
    return text;
}

std::string HoldText() {
    // The mutex keeps the time, record and id of one hold together while they are read.
    std::lock_guard guard(g_longest_hold.mutex);
    const uint64_t hold = g_longest_hold.ns.load(std::memory_order_relaxed);
    std::string text;
    if (hold >= kShownHoldNs) {
        const ThreadSvcStats* record = g_longest_hold.record;
        const char* holder = record != nullptr && !record->os_name.empty() ? record->os_name.c_str() : "?";
        const char* call = SvcName(g_longest_hold.id);
        char piece[160];
        std::snprintf(piece, sizeof piece, " || longest kernel-lock hold %.0f ms: %s in %s",
                      static_cast<double>(hold) / 1e6, holder, call != nullptr ? call : "?");
        text = piece;
    }
    // Reset even when the hold was too short to show, so the next report covers only its own
    // period.
    g_longest_hold.ns.store(0, std::memory_order_relaxed);
    return text;
}

} // namespace

// A call adds to svc_ns only when it ends, so a long one is credited piece by piece while it runs,
// and the credit is taken off once its full time arrives. Example with seconds back to back: a
// call starts 500 ms before a report and ends 200 ms after the following one. The reports credit
// 500 and then 1000 ms; at its end 1700 ms arrive, less 1500, which leaves 200.
void TakeSecondDeltas(ThreadSvcStats& r, uint64_t t0, uint64_t t1, uint64_t d[kSvcIds]) {
    for (uint32_t k = 0; k < kSvcIds; ++k) {
        const uint64_t total = r.svc_ns[k].load(std::memory_order_relaxed);
        d[k] = total - r.prev_svc_ns[k];
        r.prev_svc_ns[k] = total;
    }
    const uint64_t word = r.current.load(std::memory_order_relaxed);
    // The word holds start and id, so a new call with the same id still counts as a different
    // call.
    if (r.credited != 0 && r.credited_word != word) {
        // The credited call has ended: its whole time is in d now.
        uint64_t& ended = d[CurrentId(r.credited_word)];
        // The cap prevents an unsigned wrap when the call ended after its svc_ns entry was read
        // above but before `current` was.
        ended -= std::min(r.credited, ended);
        r.credited = 0;
    }
    if (word != 0) {
        const uint64_t part = PartInSecond(word, t0, t1);
        d[CurrentId(word)] += part;
        r.credited = (r.credited != 0 ? r.credited : 0) + part;
        r.credited_word = word;
    }
}

std::optional<ReportRow> TakeReportRow(ThreadSvcStats& r, uint64_t t0, uint64_t t1) {
    uint64_t d[kSvcIds];
    TakeSecondDeltas(r, t0, t1, d);
    const uint64_t sum = std::accumulate(d, d + kSvcIds, uint64_t{0});
    const uint64_t since = std::max(r.created, t0);
    const uint64_t lock_total = r.lock_wait_ns.load(std::memory_order_relaxed);
    const uint64_t lock_wait = lock_total - r.prev_lock_wait_ns;
    // The previous totals move on before any early return, so the time of a skipped second does
    // not leak into the next row.
    r.prev_lock_wait_ns = lock_total;
    if (t1 <= since) return std::nullopt;
    // Computed in double because sum can slightly exceed the span; the result then drops below
    // zero instead of wrapping.
    const double busy = (static_cast<double>(t1 - since) - static_cast<double>(sum)) / 1e6;
    uint64_t waiting = 0;
    for (const uint32_t id : kReportWaits) waiting += d[id];
    const uint64_t working = sum - waiting;
    // A thread that spent the second in waiting calls has both values near zero and gets no row.
    if (busy < kIdleBusyMs && working < kIdleWorkingNs) return std::nullopt;
    if (r.os_name.empty()) r.os_name = diag::OsThreadName(*r.thread);

    char start[160];
    std::snprintf(start, sizeof start, "%s (id %llu) busy %.0f ms", r.os_name.empty() ? "?" : r.os_name.c_str(),
                  static_cast<unsigned long long>(r.thread->id), busy);
    ReportRow row{static_cast<double>(working) / 1e6 + busy, start};
    uint32_t order[kSvcIds];
    std::iota(order, order + kSvcIds, 0u);
    // Only the first kShownSvcs places are sorted, which is all the loop below reads; it stops at
    // the first entry under 1 ms.
    std::partial_sort(order, order + kShownSvcs, order + kSvcIds, [&](uint32_t a, uint32_t b) { return d[a] > d[b]; });
    for (int i = 0; i < kShownSvcs && d[order[i]] >= kShownSvcNs; ++i) {
        row.text += SvcEntry(i == 0 ? "; in" : ",", order[i], d[order[i]]);
    }
    if (lock_wait >= kShownLockWaitNs) {
        char text[160];
        std::snprintf(text, sizeof text, "; kernel lock wait %.0f ms", static_cast<double>(lock_wait) / 1e6);
        row.text += text;
    }
    return row;
}

std::string TakeThreadReport(uint64_t t0, uint64_t t1) {
    std::vector<ReportRow> rows;
    for (ThreadSvcStats* record : ThreadStatsRecordsLocked()) {
        if (std::optional<ReportRow> row = TakeReportRow(*record, t0, t1)) rows.push_back(std::move(*row));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const ReportRow& a, const ReportRow& b) { return a.key > b.key; });
    std::string list;
    for (size_t i = 0; i < rows.size() && i < kShownRows; ++i) {
        if (i != 0) list += " | ";
        list += rows[i].text;
    }
    return list + HoldText();
}

void ThreadStatsReporter() {
    platform::SetCurrentThreadName("rt thread stats");
    for (unsigned long long t = 1;; ++t) {
        const uint64_t t0 = StatsNowNs();
        platform::SleepUntil(std::chrono::steady_clock::now() + std::chrono::seconds(1));
        const uint64_t t1 = StatsNowNs();
        // Taken after t1 was read, so a call may start between the two; PartInSecond allows for
        // that.
        std::lock_guard guard(ThreadStatsMutex());
        const std::string report = TakeThreadReport(t0, t1);
        Log("threads: t=%llu s (uptime %.1f s): %s", t, Uptime().second, report.c_str());
    }
}

} // namespace rt
