/*
 * Writes guest waits to waits.csv and logs a count of sleeps, timed waits and yields once a
 * second, each under its own switch. A WaitRow follows one call: the constructor decides whether
 * the thread is traced and notes the arguments and call chain, Entered clears the waker, and
 * Finish writes the row. Rows from all threads share one file behind the trace's mutex. The Note
 * functions only bump atomic totals, which WaitStatsReporter turns into differences per second.
 */
#include "diag/wait_trace.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "diag/diag.h"
#include "env.h"
#include "kernel/kernel.h"
#include "memory/memory.h"
#include "options.h"
#include "platform/posix.h"
#include "rt.h"
#include "kernel/svc.h"
#include "diag/thread_stats.h"
#include "kernel/threads.h"

namespace rt {
namespace {

constexpr int kRowChainFrames = 8;
// One nanosecond under 1 ms, because Add compares with <=: a request of exactly 1,000,000 ns is
// not short.
constexpr uint64_t kShortWaitNs = 999'999;

struct WaitTrace {
    std::mutex mutex;
    FILE* file = nullptr;
    std::vector<std::string> filters;
};

// An unset or empty variable gives null, which every user of Waits() takes as tracing being off.
WaitTrace* Open() {
    const std::string value = env::Text("RT_TRACE_WAITS");
    if (value.empty()) return nullptr;
    auto* trace = new WaitTrace; // open to the end of the process
    trace->filters = SplitWords(value);
    const std::string path = options::OutputPath("waits.csv");
    trace->file = std::fopen(path.c_str(), "w");
    if (trace->file == nullptr) Fatal("cannot write waits.csv (%s)", path.c_str());
    std::fputs("kind,t_ms,ms,thread,svc,what,woken_by,chain\n", trace->file);
    std::fflush(trace->file);
    Log("waits: tracing the waits of [%s] to %s", value.c_str(), path.c_str());
    return trace;
}

WaitTrace* Waits() {
    // The static runs Open once, on first use, even when several threads arrive together; a null
    // result is kept as well.
    static WaitTrace* const trace = Open();
    return trace;
}

// 0 undecided, 1 traced, 2 not traced.
thread_local int t_traced = 0;

// A word must equal the whole thread id but may be any part of the name: "1" picks thread 1, not
// thread 12, yet also every thread with a 1 in its name. The decision is cached per thread.
bool TracedThread(const WaitTrace& trace) {
    if (t_traced != 0) return t_traced == 1;
    const KThread* thread = CurrentThread();
    if (thread == nullptr) return false;
    const std::string name = diag::OsThreadName(*thread);
    const std::string id = std::to_string(thread->id);
    const auto matches = [&](const std::string& word) {
        return word == id || (!name.empty() && name.find(word) != std::string::npos);
    };
    const bool traced = std::any_of(trace.filters.begin(), trace.filters.end(), matches);
    // An unnamed thread not chosen by its id is decided again once named.
    if (traced) t_traced = 1;
    else if (!name.empty()) t_traced = 2;
    return traced;
}

// The object waited on, without commas (the row keeps its columns).
std::string WhatText(uint32_t id, uint64_t value) {
    std::string what;
    if (id == 0x18) {
        uint32_t handle = 0;
        // The handle is read from guest memory, so its address must lie inside the window with its
        // first and last byte mapped; otherwise handle 0 is described. For this call only the
        // first handle of the list is looked at.
        if (value != 0 && value < kWindowSize - 4 && g_mem.Find(value).has_value() &&
            g_mem.Find(value + 3).has_value()) {
            std::memcpy(&handle, g_mem.WindowBase() + value, sizeof handle);
        }
        what = g_handles.Describe(handle);
    } else {
        char text[24];
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
        what = text;
    }
    std::erase(what, ',');
    return what;
}

// Addresses are joined with semicolons so that the chain stays one CSV column: 0x10 and 0x2a give
// "10;2a".
std::string ChainText(const std::vector<uint64_t>& chain) {
    std::string text;
    for (const uint64_t address : chain) {
        char hex[24];
        std::snprintf(hex, sizeof hex, "%s%llx", text.empty() ? "" : ";", static_cast<unsigned long long>(address));
        text += hex;
    }
    return text;
}

struct AtomicCounts {
    std::atomic<uint64_t> count{0};
    std::atomic<uint64_t> asked{0};
    std::atomic<uint64_t> took{0};
    std::atomic<uint64_t> short_waits{0};

    void Add(uint64_t asked_ns, uint64_t took_ns) {
        count.fetch_add(1, std::memory_order_relaxed);
        asked.fetch_add(asked_ns, std::memory_order_relaxed);
        took.fetch_add(took_ns, std::memory_order_relaxed);
        if (asked_ns <= kShortWaitNs) short_waits.fetch_add(1, std::memory_order_relaxed);
    }
    // The four loads are not one snapshot: an Add running alongside may show in some fields only.
    // The remainder appears in the next second's difference, as the totals are never reset.
    WaitCounts Read() const {
        return {count.load(std::memory_order_relaxed), asked.load(std::memory_order_relaxed),
                took.load(std::memory_order_relaxed), short_waits.load(std::memory_order_relaxed)};
    }
};

AtomicCounts g_sleep_stat;
AtomicCounts g_timed_stat;
std::atomic<uint64_t> g_yields{0};

WaitCounts Growth(const WaitCounts& now, const WaitCounts& before) {
    return {now.count - before.count, now.asked - before.asked, now.took - before.took,
            now.short_waits - before.short_waits};
}

[[noreturn]] void WaitStatsReporter() {
    platform::SetCurrentThreadName("rt wait stats");
    WaitCounts sleeps_before, timed_before;
    uint64_t yields_before = 0;
    for (unsigned long long t = 1;; ++t) {
        // The differences cover the time since the previous reading, so a late wake-up makes a
        // line cover slightly more than a second but loses no counts.
        platform::SleepUntil(std::chrono::steady_clock::now() + std::chrono::seconds(1));
        const WaitCounts sleeps = g_sleep_stat.Read();
        const WaitCounts timed = g_timed_stat.Read();
        const uint64_t yields = g_yields.load(std::memory_order_relaxed);
        Log("%s", WaitStatsLine(t, Growth(sleeps, sleeps_before), Growth(timed, timed_before), yields - yields_before)
                      .c_str());
        sleeps_before = sleeps;
        timed_before = timed;
        yields_before = yields;
    }
}

} // namespace

bool TraceWaitsOn() { return Waits() != nullptr; }

void TraceWaitsLine(const std::string& line) {
    WaitTrace* trace = Waits();
    if (trace == nullptr) return;
    // Keeps lines from different threads whole and in one order in the file.
    std::lock_guard guard(trace->mutex);
    std::fprintf(trace->file, "%s\n", line.c_str());
    std::fflush(trace->file);
}

void TraceWaitsPresent(uint64_t frame) {
    WaitTrace* trace = Waits();
    if (trace == nullptr) return;
    std::lock_guard guard(trace->mutex);
    // The frame number lands in the "what" column; the duration, thread and svc columns stay
    // empty.
    std::fprintf(trace->file, "present,%.3f,,,,%llu\n", Uptime().second * 1000, static_cast<unsigned long long>(frame));
    std::fflush(trace->file);
}

WaitRow::WaitRow(uint32_t id, const GuestContext* context) {
    // Checked first, so calls that do not wait never reach the trace or the thread's cached
    // decision.
    if (!WaitingSvc(id)) return;
    WaitTrace* trace = Waits();
    if (trace == nullptr || !TracedThread(*trace)) return;
    traced_ = true;
    id_ = id;
    start_s_ = Uptime().second;
    // Calls 0x0B and 0x34 have the value of interest in x0, the other waiting calls in x1. It is
    // copied at entry, so the row does not depend on what the call leaves in the registers.
    value_ = id == 0x0B || id == 0x34 ? context->x[0] : context->x[1];
    chain_.push_back(context->x[30]);
    for (const uint64_t address : diag::GuestCallChain(context->x[29], kRowChainFrames)) chain_.push_back(address);
}

void WaitRow::Entered() {
    // Without this, a wait that ends with nobody recorded as its waker would show the waker of an
    // earlier wait.
    if (traced_) CurrentThread()->waker_id = 0;
}

void WaitRow::Finish() {
    if (!traced_) return;
    const KThread* thread = CurrentThread();
    // The texts are built before the mutex is taken, so other traced threads wait only for the
    // write. A handle is therefore read and described after the wait, not at entry.
    const std::string what = WhatText(id_, value_);
    const std::string chain = ChainText(chain_);
    const char* name = SvcName(id_);
    WaitTrace* trace = Waits();
    std::lock_guard guard(trace->mutex);
    std::fprintf(trace->file, "wait,%.3f,%.3f,%llu,%s,%s,%llu,%s\n", start_s_ * 1000,
                 (Uptime().second - start_s_) * 1000, static_cast<unsigned long long>(thread->id),
                 name != nullptr ? name : "?", what.c_str(), static_cast<unsigned long long>(thread->waker_id),
                 chain.c_str());
    // Flushed at once: the process ends without closing the file, and the
    // rows of a run that stalls or crashes are the ones wanted most.
    std::fflush(trace->file);
}

// The first call with the switch on also starts the reporter, so the first Note function to run
// sets off the logging.
bool WaitStatsOn() {
    static const bool on = [] {
        if (!env::On("RT_WAIT_STATS")) return false;
        std::thread(WaitStatsReporter).detach();
        return true;
    }();
    return on;
}

void NoteYield() {
    if (WaitStatsOn()) g_yields.fetch_add(1, std::memory_order_relaxed);
}

void NoteSleep(uint64_t asked_ns, uint64_t took_ns) {
    if (WaitStatsOn()) g_sleep_stat.Add(asked_ns, took_ns);
}

// The limit takes the place of the requested time, so a wait that is woken early shows less time
// taken than asked.
void NoteTimedWait(uint64_t limit_ns, uint64_t took_ns) {
    if (WaitStatsOn()) g_timed_stat.Add(limit_ns, took_ns);
}

// Formats only the figures it is given and keeps no state; the caller passes one second's growth,
// in nanoseconds, which is printed as milliseconds.
std::string WaitStatsLine(unsigned long long t, const WaitCounts& sleeps, const WaitCounts& timed, uint64_t yields) {
    char line[400];
    using ull = unsigned long long;
    std::snprintf(line, sizeof line,
                  "waits: t=%llu s: sleep %llu (%llu < 1 ms; asked %.1f ms, took %.1f ms); timed wait %llu (%llu < 1 "
                  "ms; asked %.1f ms, took %.1f ms); yield %llu",
                  t, static_cast<ull>(sleeps.count), static_cast<ull>(sleeps.short_waits),
                  static_cast<double>(sleeps.asked) / 1e6, static_cast<double>(sleeps.took) / 1e6,
                  static_cast<ull>(timed.count), static_cast<ull>(timed.short_waits),
                  static_cast<double>(timed.asked) / 1e6, static_cast<double>(timed.took) / 1e6,
                  static_cast<ull>(yields));
    return line;
}

} // namespace rt
