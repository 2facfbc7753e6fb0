// The once-a-second thread report: which guest threads were busy, in which
// supervisor calls, how long they waited for the kernel lock, and the
// longest kernel-lock hold of the second.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "diag/thread_stats.h"

namespace rt {

// The record's SVC time in the second [t0, t1] by id, into d: what finished
// since the last report, plus the part of the call in progress that ran
// inside the second, less what earlier reports already counted of a call
// that has since ended. Advances the record's report fields.
void TakeSecondDeltas(ThreadSvcStats& record, uint64_t t0, uint64_t t1, uint64_t d[kSvcIds]);

struct ReportRow {
    double key = 0; // working plus busy milliseconds: the order of the rows
    std::string text;
};

// The record's row for the second [t0, t1], or nothing when the thread was
// idle or did not exist yet. Advances the record's report fields; the
// caller holds ThreadStatsMutex().
std::optional<ReportRow> TakeReportRow(ThreadSvcStats& record, uint64_t t0, uint64_t t1);

// The rows of every record, the busiest eight joined by " | ", and the
// longest-hold text (which it resets); the caller holds ThreadStatsMutex().
std::string TakeThreadReport(uint64_t t0, uint64_t t1);

} // namespace rt
