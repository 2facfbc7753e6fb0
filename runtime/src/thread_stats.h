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

// Evaluated once per process.
bool ThreadStatsOn();
bool SvcTimesOn();

// The calling guest thread's record, made on first use; null on a thread
// that is no guest thread.
ThreadSvcStats* MyThreadStats();

// Every record in the order they were made (records are never freed).
std::vector<ThreadSvcStats*> ThreadStatsRecords();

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

// The dispatcher's recording steps around one supervisor call.
class SvcTiming {
public:
    // On entry, before the kernel lock.
    explicit SvcTiming(uint32_t id);
    // Right after the kernel lock was acquired.
    void Locked();
    // After the call's work, still holding the lock.
    void Worked();
    // After the lock was released.
    void Left();

private:
    uint32_t id_;
    bool timed_ = false;
    ThreadSvcStats* record_ = nullptr;
    uint64_t start_ = 0;
    uint64_t locked_at_ = 0;
    uint64_t unlocked_before_ = 0;
};

} // namespace rt
