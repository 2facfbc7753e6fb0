/*
 * Measures the time guest threads spend in supervisor calls and host waits, and how long calls
 * hold the kernel lock. SvcTiming is driven in the order constructor, Locked, Worked, Left, and
 * feeds two stores: a record for each guest thread, kept in a global registry, and thread-local
 * totals that TakeSvcTimes formats and clears. RunHostWait writes to the same records for waits
 * made outside a supervisor call. The record fields shared with readers are relaxed atomics, so
 * they give separate counts and not one consistent snapshot.
 */
#include "thread_stats.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>

#include "env.h"
#include "load.h"
#include "svc.h"
#include "threads.h"

namespace rt {

LongestHold g_longest_hold;

namespace {

// The mutex guards the list only, not the contents of the records it points to.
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

// Caches the thread's record, so the registry lock is taken once for each guest thread.
thread_local ThreadSvcStats* t_thread_stats = nullptr;
thread_local SvcTimes t_svc_times;

uint64_t NowNs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The waiting calls and ExitThread: time in them is not time the lock is held.
bool WaitsOrExits(uint32_t id) {
    // 126 and 127 are the HostWaitKind values, which share the id space with the supervisor calls.
    switch (id) {
    case 0x0A: case 0x0B: case 0x18: case 0x1A: case 0x1C: case 0x34: case 126: case 127: return true;
    default: return false;
    }
}

} // namespace

bool ThreadStatsOn() {
    static const bool on = env::On("RT_THREAD_STATS") || env::Get("RT_PROFILE_GUEST").has_value();
    return on;
}

bool SvcTimesOn() {
    static const bool on = env::Get("RT_TRACE_PRESENT").has_value();
    return on;
}

ThreadSvcStats* MyThreadStats() {
    if (t_thread_stats != nullptr) return t_thread_stats;
    KThread* thread = CurrentThread();
    if (thread == nullptr) return nullptr;
    auto* record = new ThreadSvcStats; // lives to the end of the process
    record->thread = thread;
    record->created = NowNs();
    if (GameLoaded() && Game()->trace_pc_slot != nullptr) record->trace_pc = Game()->trace_pc_slot();
    t_thread_stats = record;
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.mutex);
    registry.records.push_back(record);
    return record;
}

std::vector<ThreadSvcStats*> ThreadStatsRecords() {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.mutex);
    return registry.records;
}

void RunHostWait(HostWaitKind kind, const std::function<void()>& wait) {
    ThreadSvcStats* record = ThreadStatsOn() ? MyThreadStats() : nullptr;
    // A nonzero current means a call is already being timed; overwriting it would lose that call's
    // start and count the wait twice.
    if (record == nullptr || record->current.load(std::memory_order_relaxed) != 0) {
        RunWithoutGil(wait);
        return;
    }
    const uint32_t id = static_cast<uint32_t>(kind);
    const uint64_t start = NowNs();
    // Seven bits hold ids up to 127. Start 1000 with id 11 gives 1000 * 128 + 11 = 128011, so one
    // atomic load yields a matching pair.
    record->current.store(start << 7 | id, std::memory_order_relaxed);
    RunWithoutGil(wait);
    record->svc_ns[id].fetch_add(NowNs() - start, std::memory_order_relaxed);
    record->current.store(0, std::memory_order_relaxed);
}

std::string TakeSvcTimes() {
    SvcTimes& times = t_svc_times;
    uint32_t order[kSvcIds];
    std::iota(order, order + kSvcIds, 0u);
    // The sort moves only the indexes, so each id stays tied to its time and count; equal times
    // keep the lower id first.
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
    // The total covers all ids, not just the three listed, and must be taken before the clearing
    // below.
    const uint64_t total = std::accumulate(times.ns, times.ns + kSvcIds, uint64_t{0});
    times = SvcTimes{};
    char text[48]; // at most 47 characters
    std::snprintf(text, sizeof text, "%.1f ms in SVCs", static_cast<double>(total) / 1e6);
    return entries.empty() ? std::string(text) : std::string(text) + ": " + entries;
}

// An id out of range or both accountings off leaves timed_ false and record_ null, which turns the
// later steps into no-ops.
SvcTiming::SvcTiming(uint32_t id) : id_(id) {
    if (id >= kSvcIds || (!SvcTimesOn() && !ThreadStatsOn())) return;
    timed_ = true;
    start_ = NowNs();
    if (ThreadStatsOn()) record_ = MyThreadStats();
    if (record_ != nullptr) record_->current.store(start_ << 7 | id, std::memory_order_relaxed);
}

void SvcTiming::Locked() {
    if (record_ == nullptr) return;
    locked_at_ = NowNs();
    record_->lock_wait_ns.fetch_add(locked_at_ - start_, std::memory_order_relaxed);
    // Remembered so that Worked can subtract the time the lock was released during the call.
    unlocked_before_ = UnlockedNs();
}

void SvcTiming::Worked() {
    if (record_ == nullptr || WaitsOrExits(id_)) return;
    // Locked at 100, now 900, with the unlocked time grown from 50 to 350: 800 - 300 = 500 ns
    // held.
    const uint64_t hold = (NowNs() - locked_at_) - (UnlockedNs() - unlocked_before_);
    if (hold <= g_longest_hold.ns.load(std::memory_order_relaxed)) return;
    std::lock_guard guard(g_longest_hold.mutex);
    // Tested again under the mutex, since another thread may have stored a longer hold after the
    // first test.
    if (hold > g_longest_hold.ns.load(std::memory_order_relaxed)) {
        g_longest_hold.ns.store(hold, std::memory_order_relaxed);
        g_longest_hold.record = record_;
        g_longest_hold.id = id_;
    }
}

void SvcTiming::Left() {
    if (!timed_) return;
    const uint64_t spent = NowNs() - start_;
    if (SvcTimesOn()) {
        t_svc_times.ns[id_] += spent;
        t_svc_times.count[id_] += 1;
    }
    if (record_ != nullptr) {
        record_->svc_ns[id_].fetch_add(spent, std::memory_order_relaxed);
        record_->current.store(0, std::memory_order_relaxed);
    }
}

} // namespace rt
