// Where guest threads spend their time in supervisor calls. Two optional
// accountings, each costing one cached flag test when off: per-thread
// records (RT_THREAD_STATS, or RT_PROFILE_GUEST present) that the
// dispatcher fills around every call, and per-thread totals between two
// presents (RT_TRACE_PRESENT present).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace rt {

class KThread;

inline constexpr uint32_t kSvcIds = 128; // ids above 127 are not recorded

struct ThreadSvcStats {
    KThread* thread = nullptr; // kept alive by the thread layer for the whole run
    std::atomic<uint64_t> svc_ns[kSvcIds]{};
    uint64_t created = 0;
    // 0 outside any call; else (start ns << 7) | id of the call in progress.
    std::atomic<uint64_t> current{0};
    uint64_t prev_svc_ns[kSvcIds]{};
    uint64_t credited = 0;
    uint64_t credited_word = 0;
    std::string os_name;
    std::atomic<uint64_t> lock_wait_ns{0};
    uint64_t prev_lock_wait_ns = 0;
    uint64_t* trace_pc = nullptr;
};

// The longest kernel-lock hold since the thread report last took it.
struct LongestHold {
    std::mutex mutex;
    // Also readable without the mutex, so a shorter hold costs no lock.
    std::atomic<uint64_t> ns{0};
    ThreadSvcStats* record = nullptr;
    uint32_t id = 0;
};
extern LongestHold g_longest_hold;

// The clock of the statistics: steady-clock nanoseconds, read from the
// CPU's invariant time-stamp counter (scaled against the steady clock once)
// where there is one, so the per-call recording stays cheap; the steady
// clock itself elsewhere.
uint64_t StatsNowNs();

// Evaluated once per process. The first call of ThreadStatsOn also starts
// the thread report and, when RT_PROFILE_GUEST names threads, the profiler.
bool ThreadStatsOn();
bool SvcTimesOn();

// The calling guest thread's record, made on first use; null on a thread
// that is no guest thread.
ThreadSvcStats* MyThreadStats();

// Every record in the order they were made (records are never freed).
std::vector<ThreadSvcStats*> ThreadStatsRecords();

// The registry's lock, held by the readers of all records while they work
// (the thread report, the profiler's sample, ActiveThreadsSince), and the
// records it guards.
std::mutex& ThreadStatsMutex();
const std::vector<ThreadSvcStats*>& ThreadStatsRecordsLocked();

// The words of a comma-separated list (RT_PROFILE_GUEST, RT_TRACE_WAITS),
// empty words dropped.
std::vector<std::string> SplitWords(const std::string& list);

// Whether time in the call is waiting, not working (ExitThread is neither).
bool WaitingSvc(uint32_t id);

// The SVC a record is in right now: its id and start, from `current`.
inline uint32_t CurrentId(uint64_t word) { return static_cast<uint32_t>(word & 0x7F); }
inline uint64_t CurrentStart(uint64_t word) { return word >> 7; }

// One line per guest thread active at or after `since` (StatsNowNs time):
// in which call for how long and from where, or where it runs guest code;
// then "<n> other threads waiting since before the last frame". Empty when
// thread statistics are off.
std::vector<std::string> ActiveThreadsSince(uint64_t since);

// The detached threads' bodies: the once-a-second report and the sampling
// profiler of the threads whose guest OS name contains one of the words.
[[noreturn]] void ThreadStatsReporter();
[[noreturn]] void GuestProfiler(std::vector<std::string> words);

// The host waits of the NVN layer, recorded under two ids beside the SVCs.
enum class HostWaitKind : uint32_t {
    kPresent = 126, // the window's texture acquisition and show step
    kGpu = 127,     // until a queue has retired a submission
};

// Runs wait with the global lock released, counting its time under the
// kind when the calling guest thread is outside any SVC (a host wait inside
// an SVC is part of that SVC's time).
void RunHostWait(HostWaitKind kind, const std::function<void()>& wait);

// The calling thread's SVC time since the last call, as one short text:
// "<total> ms in SVCs: <name> <n>x <t> ms, ..." (the three largest); clears it.
std::string TakeSvcTimes();

// The dispatcher's recording steps around one supervisor call. Two clock
// readings in the common case: at entry and after the call's work (the end
// of the call is taken just before the kernel lock is released, a few
// nanoseconds early); a third only when the kernel lock had to be waited for.
class SvcTiming {
public:
    // On entry, before the kernel lock.
    explicit SvcTiming(uint32_t id);
    // Right after the kernel lock was acquired; waited: whether another
    // thread held it.
    void Locked(bool waited);
    // After the call's work, still holding the lock.
    void Worked();
    // After the lock was released.
    void Left();

private:
    uint32_t id_;
    bool timed_ = false;
    bool times_ = false; // the present-interval totals are on
    ThreadSvcStats* record_ = nullptr;
    uint64_t start_ = 0;
    uint64_t locked_at_ = 0;
    uint64_t end_ = 0;
    uint64_t unlocked_before_ = 0;
};

} // namespace rt
