/*
 * Records how long each guest thread spends in each supervisor call and hands the figures to the
 * reports. SvcTiming's steps run in order around a call: the constructor publishes the call in the
 * record's `current`, Locked and Worked measure the lock, and Left adds the time and clears
 * `current`. Each record is written by its owning thread with relaxed atomics and found by readers
 * through a mutex-guarded registry. The switches are evaluated once, on first use, which also
 * calibrates the clock and starts the background threads.
 */
#include "diag/thread_stats.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <thread>
#if defined(__x86_64__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

#include "diag/diag.h"
#include "env.h"
#include "hle/load.h"
#include "rt.h"
#include "kernel/svc.h"
#include "kernel/threads.h"

namespace rt {

LongestHold g_longest_hold;

namespace {

// The mutex guards the list; the counters inside the records are atomics that their owners update
// without it.
struct Registry {
    std::mutex mutex;
    std::vector<ThreadSvcStats*> records;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

struct SvcTimes {
    uint64_t ns[kSvcIds]{};
    uint64_t count[kSvcIds]{};
};

// Caches the calling thread's record, so the registry is locked only once per thread.
thread_local ThreadSvcStats* t_thread_stats = nullptr;
thread_local SvcTimes t_svc_times;

// Only the owning thread adds to its record: a plain load and store keep
// readers' values whole without a locked instruction.
inline void AddOwn(std::atomic<uint64_t>& counter, uint64_t value) {
    counter.store(counter.load(std::memory_order_relaxed) + value, std::memory_order_relaxed);
}

uint64_t SteadyNs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The time-stamp counter against the steady clock: ns = base_ns + ticks *
// scale / 2^32. A reading of the steady clock costs several times a counter
// read on a virtual machine, and the dispatcher reads the clock at least
// twice a call.
__extension__ typedef unsigned __int128 Wide;

struct TscClock {
    bool usable = false;
    uint64_t base_tsc = 0;
    uint64_t base_ns = 0;
    uint64_t scale = 0;
};
TscClock g_tsc;

#if defined(__x86_64__)
bool InvariantTsc() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 0x80000000 returns the highest extended leaf in eax; the feature leaf is read only if
    // the CPU has it. Bit 8 of its edx says that the counter runs at a constant rate in all power
    // states.
    if (__get_cpuid(0x80000000u, &eax, &ebx, &ecx, &edx) == 0 || eax < 0x80000007u) return false;
    __get_cpuid(0x80000007u, &eax, &ebx, &ecx, &edx);
    return (edx & (1u << 8)) != 0;
}
#endif

// Once, before the first statistics reading: 20 ms of steady clock against
// the counter.
void CalibrateClock() {
#if defined(__x86_64__)
    // Both switches ask for calibration, and the second request must not change the base of a
    // clock already in use.
    static std::once_flag once;
    std::call_once(once, [] {
        if (!InvariantTsc()) return;
        const uint64_t ns0 = SteadyNs();
        const uint64_t tsc0 = __rdtsc();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const uint64_t ns1 = SteadyNs();
        const uint64_t tsc1 = __rdtsc();
        if (tsc1 <= tsc0 || ns1 <= ns0) return;
        // The scale is nanoseconds per tick as a 32.32 fixed-point number. At 3 GHz, 60,000,000
        // ticks in 20,000,000 ns give 1,431,655,765, a third of 2^32.
        g_tsc.scale = static_cast<uint64_t>((static_cast<Wide>(ns1 - ns0) << 32) / (tsc1 - tsc0));
        g_tsc.base_tsc = tsc1;
        g_tsc.base_ns = ns1;
        g_tsc.usable = g_tsc.scale != 0;
    });
#endif
}

uint64_t NowNs() { return StatsNowNs(); }

// The waiting calls and ExitThread: time in them is not time the lock is held.
bool WaitsOrExits(uint32_t id) { return id == 0x0A || WaitingSvc(id); }

// RT_PROFILE_GUEST present but empty turns on the records and the thread report without a
// profiler. Calibration comes before the threads start, so that every reading they compare comes
// from the same clock.
bool StartThreadStats() {
    const std::optional<std::string> profile = env::Get("RT_PROFILE_GUEST");
    if (!env::On("RT_THREAD_STATS") && !profile.has_value()) return false;
    CalibrateClock();
    std::thread(ThreadStatsReporter).detach();
    if (profile.has_value() && !profile->empty()) std::thread(GuestProfiler, SplitWords(*profile)).detach();
    return true;
}

} // namespace

uint64_t StatsNowNs() {
#if defined(__x86_64__)
    if (g_tsc.usable) {
        // A core whose counter lags the calibrating one by a few ticks
        // reads the base, not a time far in the future.
        const uint64_t now = __rdtsc();
        const uint64_t ticks = now > g_tsc.base_tsc ? now - g_tsc.base_tsc : 0;
        // The product needs 128 bits: at 3 GHz it would overflow 64 bits about 4.3 seconds after
        // calibration.
        return g_tsc.base_ns + static_cast<uint64_t>((static_cast<Wide>(ticks) * g_tsc.scale) >> 32);
    }
#endif
    return SteadyNs();
}

// A missing last comma is treated as one at the end of the text, and start then moves past the
// size to end the loop. For "a,,b" the words are "a" and "b"; an empty list gives none.
std::vector<std::string> SplitWords(const std::string& list) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        if (comma > start) words.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return words;
}

bool WaitingSvc(uint32_t id) {
    switch (id) {
    case 0x0B: case 0x18: case 0x1A: case 0x1C: case 0x34: case 126: case 127: return true;
    default: return false;
    }
}

bool ThreadStatsOn() {
    static const bool on = StartThreadStats();
    return on;
}

bool SvcTimesOn() {
    static const bool on = [] {
        const bool present = env::Get("RT_TRACE_PRESENT").has_value();
        // The present totals can be on without the records, so this switch has to calibrate for
        // itself.
        if (present) CalibrateClock();
        return present;
    }();
    return on;
}

ThreadSvcStats* MyThreadStats() {
    if (t_thread_stats != nullptr) return t_thread_stats;
    KThread* thread = CurrentThread();
    // The null result is not cached, so a thread that becomes a guest thread later still gets its
    // record.
    if (thread == nullptr) return nullptr;
    auto* record = new ThreadSvcStats; // lives to the end of the process
    record->thread = thread;
    record->created = NowNs();
    if (GameLoaded() && Game()->trace_pc_slot != nullptr) record->trace_pc = Game()->trace_pc_slot();
    t_thread_stats = record;
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.mutex);
    // Published last: a reader that finds the record in the list, under the mutex, sees its thread
    // and creation time already set.
    registry.records.push_back(record);
    return record;
}

// Returns a copy of the list, which can be walked without the mutex; the pointers stay valid
// because records are never freed.
std::vector<ThreadSvcStats*> ThreadStatsRecords() {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.mutex);
    return registry.records;
}

std::mutex& ThreadStatsMutex() { return TheRegistry().mutex; }

// The reference is to the live list, so the caller must hold ThreadStatsMutex() for as long as it
// uses it; a registration could otherwise reallocate the vector.
const std::vector<ThreadSvcStats*>& ThreadStatsRecordsLocked() { return TheRegistry().records; }

void RunHostWait(HostWaitKind kind, const std::function<void()>& wait) {
    ThreadSvcStats* record = ThreadStatsOn() ? MyThreadStats() : nullptr;
    // A nonzero `current` means the thread is inside an SVC; writing it here would erase that
    // call's start and id.
    if (record == nullptr || record->current.load(std::memory_order_relaxed) != 0) {
        RunWithoutGil(wait);
        return;
    }
    const uint32_t id = static_cast<uint32_t>(kind);
    const uint64_t start = NowNs();
    // The low 7 bits hold the id, the rest the start: 1000 ns with id 11 gives 128,011, from which
    // & 127 returns 11 and >> 7 returns 1000.
    record->current.store(start << 7 | id, std::memory_order_relaxed);
    RunWithoutGil(wait);
    AddOwn(record->svc_ns[id], NowNs() - start);
    record->current.store(0, std::memory_order_relaxed);
}

std::string TakeSvcTimes() {
    SvcTimes& times = t_svc_times;
    uint32_t order[kSvcIds];
    std::iota(order, order + kSvcIds, 0u);
    // The stable sort keeps calls with equal time in id order.
    std::stable_sort(order, order + kSvcIds, [&](uint32_t a, uint32_t b) { return times.ns[a] > times.ns[b]; });
    std::string entries;
    for (uint32_t i = 0; i < 3 && times.ns[order[i]] != 0; ++i) {
        const uint32_t id = order[i];
        const char* separator = entries.empty() ? "" : ", ";
        const char* name = SvcName(id);
        char entry[96]; // at most 95 characters an entry
        if (name != nullptr) {
            std::snprintf(entry, sizeof entry, "%s%s %llux %.1f ms", separator, name,
                          static_cast<unsigned long long>(times.count[id]), static_cast<double>(times.ns[id]) / 1e6);
        } else {
            std::snprintf(entry, sizeof entry, "%ssvc 0x%x %llux %.1f ms", separator, id,
                          static_cast<unsigned long long>(times.count[id]), static_cast<double>(times.ns[id]) / 1e6);
        }
        entries += entry;
    }
    // The total covers every id, not just the three listed, so it can exceed the sum of the
    // entries.
    const uint64_t total = std::accumulate(times.ns, times.ns + kSvcIds, uint64_t{0});
    times = SvcTimes{};
    char text[48]; // at most 47 characters
    std::snprintf(text, sizeof text, "%.1f ms in SVCs", static_cast<double>(total) / 1e6);
    return entries.empty() ? std::string(text) : std::string(text) + ": " + entries;
}

namespace {

// Both switches in one byte: one test on every call.
enum : uint8_t { kRecordsOn = 1, kTimesOn = 2 };
uint8_t TimingMode() {
    static const uint8_t mode = (ThreadStatsOn() ? kRecordsOn : 0) | (SvcTimesOn() ? kTimesOn : 0);
    return mode;
}

} // namespace

SvcTiming::SvcTiming(uint32_t id) : id_(id) {
    const uint8_t mode = TimingMode();
    // Ids of 128 and above stay untimed: they would index past the arrays and spill into the start
    // bits of `current`.
    if (mode == 0 || id >= kSvcIds) return;
    timed_ = true;
    times_ = (mode & kTimesOn) != 0;
    start_ = NowNs();
    // Stays null on a thread that is no guest thread; the later steps then skip the record but can
    // still fill the present totals.
    if ((mode & kRecordsOn) != 0) record_ = MyThreadStats();
    if (record_ != nullptr) record_->current.store(start_ << 7 | id, std::memory_order_relaxed);
}

void SvcTiming::Locked(bool waited) {
    if (record_ == nullptr) return;
    // An uncontended lock is taken in a few nanoseconds: no reading for it.
    locked_at_ = waited ? NowNs() : start_;
    if (waited) AddOwn(record_->lock_wait_ns, locked_at_ - start_);
    // Taken as a baseline, so that Worked subtracts only the unlocked time that accrued during
    // this call.
    if (!WaitsOrExits(id_)) unlocked_before_ = UnlockedNs();
}

void SvcTiming::Worked() {
    if (!timed_) return;
    end_ = NowNs();
    if (record_ == nullptr || WaitsOrExits(id_)) return;
    // Time in which the lock was given up during the call does not count as holding it. With 8 ms
    // since the lock was taken and 5 ms of growth in UnlockedNs(), the hold is 3 ms.
    const uint64_t hold = (end_ - locked_at_) - (UnlockedNs() - unlocked_before_);
    if (hold <= g_longest_hold.ns.load(std::memory_order_relaxed)) return;
    std::lock_guard guard(g_longest_hold.mutex);
    // Compared again under the mutex, since another hold or the report's reset may have changed
    // the value since the first look.
    if (hold > g_longest_hold.ns.load(std::memory_order_relaxed)) {
        g_longest_hold.ns.store(hold, std::memory_order_relaxed);
        g_longest_hold.record = record_;
        g_longest_hold.id = id_;
    }
}

// Needs Worked to have run first, as it sets end_; without it the unsigned difference would wrap.
void SvcTiming::Left() {
    if (!timed_) return;
    const uint64_t spent = end_ - start_;
    if (times_) {
        t_svc_times.ns[id_] += spent;
        t_svc_times.count[id_] += 1;
    }
    if (record_ != nullptr) {
        AddOwn(record_->svc_ns[id_], spent);
        // Cleared after the total has been added: while `current` still shows the call, the report
        // treats it as in progress.
        record_->current.store(0, std::memory_order_relaxed);
    }
}


namespace {

constexpr int kActiveChainFrames = 5;

std::string Formatted(const char* format, auto... values) {
    char text[200]; // at most 199 characters a piece
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// "<name> (id n) in <call> for <t> ms [wait fields] from <lr> <- <chain>".
std::string InCallLine(const ThreadSvcStats& record, const std::string& name, uint64_t word, uint64_t now) {
    const KThread& thread = *record.thread;
    const char* call = SvcName(CurrentId(word));
    // A call may have started after `now` was read; the minimum makes its duration 0 instead of a
    // wrapped value.
    const uint64_t start = std::min(now, CurrentStart(word));
    std::string line = Formatted("%s (id %llu) in %s for %.0f ms", name.c_str(),
                                 static_cast<unsigned long long>(thread.id), call != nullptr ? call : "an SVC",
                                 static_cast<double>(now - start) / 1e6);
    if (thread.condition_key != 0 || thread.arbitration_address != 0 || thread.address_arbiter_address != 0) {
        line += Formatted(" [key 0x%llx mutex 0x%llx address 0x%llx]",
                          static_cast<unsigned long long>(thread.condition_key),
                          static_cast<unsigned long long>(thread.arbitration_address),
                          static_cast<unsigned long long>(thread.address_arbiter_address));
    }
    // On AArch64 x30 is the link register and x29 the frame pointer, so the line starts with the
    // return address and then follows the frames.
    line += " from " + diag::ShortName(thread.context.x[30]);
    for (const uint64_t address : diag::GuestCallChain(thread.context.x[29], kActiveChainFrames)) {
        line += " <- " + diag::ShortName(address);
    }
    return line;
}

std::string RunningLine(const ThreadSvcStats& record, const std::string& name) {
    const uint64_t* trace_pc = record.trace_pc;
    // The slot's value is relative to the image, so the base is added before the name is looked
    // up.
    const std::string where = trace_pc != nullptr ? diag::NearName(*trace_pc + kImageBase) : "?";
    return Formatted("%s (id %llu) running guest code in %s", name.c_str(),
                     static_cast<unsigned long long>(record.thread->id), where.c_str());
}

} // namespace

std::vector<std::string> ActiveThreadsSince(uint64_t since) {
    std::vector<std::string> lines;
    if (!ThreadStatsOn()) return lines;
    const uint64_t now = StatsNowNs();
    std::lock_guard guard(ThreadStatsMutex());
    unsigned waiting = 0;
    for (const ThreadSvcStats* record : ThreadStatsRecordsLocked()) {
        if (record->thread->state == 2) continue;
        const uint64_t word = record->current.load(std::memory_order_relaxed);
        // A thread still in a call it entered before `since` has done nothing in the interval, so
        // it is only counted.
        if (word != 0 && CurrentStart(word) < since) {
            ++waiting;
            continue;
        }
        std::string name = diag::OsThreadName(*record->thread);
        if (name.empty()) name = "?";
        lines.push_back(word != 0 ? InCallLine(*record, name, word, now) : RunningLine(*record, name));
    }
    // Added even when the count is 0, so with statistics on the result is never empty.
    lines.push_back(Formatted("%u other threads waiting since before the last frame", waiting));
    return lines;
}

} // namespace rt
