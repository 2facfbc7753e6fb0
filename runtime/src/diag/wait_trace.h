// How guest threads wait. The wait trace (RT_TRACE_WAITS=<ids or name
// words>) writes waits.csv: one row per waiting supervisor call of the
// chosen threads, one per presented frame, and the NVN layer's submit and
// retire rows, so lined up by time they show which wait held up a frame.
// The wait statistics (RT_WAIT_STATS=1) log once a second how many sleeps,
// timed waits and yields the guest made, asked against actual durations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "guest_abi.h"

namespace rt {

// Whether waits.csv is open (opened on the first call when asked for).
bool TraceWaitsOn();
// Appends the line and a line feed, then flushes; nothing when the trace
// is off.
void TraceWaitsLine(const std::string& line);
// Appends "present,<uptime ms>,,,,<frame>", then flushes.
void TraceWaitsPresent(uint64_t frame);

// The dispatcher's wait row of one supervisor call: taken before the
// kernel is entered, the waker cleared right after, the row written after
// the call's work while the kernel lock is still held. Does nothing for
// calls that do not wait and threads that are not traced.
class WaitRow {
public:
    WaitRow(uint32_t id, const GuestContext* context);
    void Entered();
    void Finish();

private:
    bool traced_ = false;
    uint32_t id_ = 0;
    double start_s_ = 0;
    uint64_t value_ = 0;
    std::vector<uint64_t> chain_;
};

// Whether the wait statistics are on; the first call starts their thread.
bool WaitStatsOn();
// What the thread layer reports while they are on.
void NoteYield();
void NoteSleep(uint64_t asked_ns, uint64_t took_ns);
void NoteTimedWait(uint64_t limit_ns, uint64_t took_ns);

// The line of one second's growth of the counters (for the report thread).
struct WaitCounts {
    uint64_t count = 0;
    uint64_t asked = 0;
    uint64_t took = 0;
    uint64_t short_waits = 0;
};
std::string WaitStatsLine(unsigned long long t, const WaitCounts& sleeps, const WaitCounts& timed, uint64_t yields);

} // namespace rt
