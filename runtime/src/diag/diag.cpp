// The diagnostics thread: thread dumps on request (SIGUSR1), snapshots of
// the active threads when frames stop coming, and the watchdog's dumps
// after a long stall.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "diag/diag.h"
#include "env.h"
#include "hle/load.h"
#include "memory/memory.h"
#include "frontend/perf.h"
#include "platform/posix.h"
#include "rt.h"
#include "diag/thread_stats.h"
#include "kernel/threads.h"
#include "frontend/window.h"

namespace rt::diag {
namespace {

using ull = unsigned long long;

// Bounds how late everything is noticed: a dump request, or a gap that crosses its threshold, is
// acted on at the next look, about 100 ms later at most when no dump is being written.
constexpr auto kLookInterval = std::chrono::milliseconds(100);
constexpr auto kWatchdogPause = std::chrono::seconds(3);
constexpr double kDefaultWatchdogS = 30;
constexpr double kWindowGapS = 0.4;
constexpr int kDumpChainFrames = 16;
// 64 bytes are 16 words, so a memory line covers address-64 up to address+63. The "-0x40" in
// MemoryLine's text is the same distance written out and has to change with this constant.
constexpr uint64_t kMemoryReach = 64; // bytes shown on each side of the waited-on word

// Holds one pending request, not a number of them: several requests before the next look give a
// single dump.
std::atomic<uint8_t> g_dump_requested{0};

void SleepFor(std::chrono::steady_clock::duration duration) {
    platform::SleepUntil(std::chrono::steady_clock::now() + duration);
}

// A decimal number from the environment, or the fallback when unset or
// not a number.
double NumberSetting(const char* name, double fallback) {
    const std::optional<std::string> value = env::Get(name);
    if (!value.has_value() || value->empty()) return fallback;
    char* end = nullptr;
    const double number = std::strtod(value->c_str(), &end);
    // strtod stops at the first character that does not fit, so "12x" gives 12. The fallback is
    // used only when nothing at all could be read.
    return end == value->c_str() ? fallback : number;
}

const char* StateText(const KThread& thread) {
    if (thread.state == 0) return "created";
    if (thread.state == 2) return "exited";
    // States other than 0 and 2 are told apart by the waiting field, as a thread that waits has
    // not changed its state.
    return thread.waiting.load() != 0 ? "blocked" : "running";
}

// "    memory at 0x...-0x40: w w w [w w ...": the 32 words around address,
// 0xdeaddead where unmapped; no words for an address below 64.
std::string MemoryLine(uint64_t address) {
    char text[512];
    int length = std::snprintf(text, sizeof text, "    memory at 0x%llx-0x40:", static_cast<ull>(address));
    // An address within 64 bytes of either end of the window gets the heading alone. The first
    // test also keeps the subtraction in the loop from wrapping below zero.
    if (address >= kMemoryReach && address < kWindowSize - kMemoryReach) {
        for (uint64_t at = address - kMemoryReach; at < address + kMemoryReach; at += 4) {
            uint32_t word = 0xdeaddead;
            // Both the first and the last byte are checked, because an address that is not a
            // multiple of 4 can make a word straddle the end of a mapping.
            if (g_mem.Find(at).has_value() && g_mem.Find(at + 3).has_value()) {
                std::memcpy(&word, g_mem.WindowBase() + at, sizeof word);
            }
            // The text cannot overflow: the heading takes at most 38 characters and 32 words take
            // 9 each plus one bracket, 327 of the 512 bytes.
            length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length), "%s%08x",
                                    at == address ? " [" : " ", word);
        }
    }
    return text;
}

void Snapshot(int number, double gap) {
    for (const std::string& line : SnapshotLines(number, gap)) Log("%s", line.c_str());
}

// Two dumps a few seconds apart can be compared: a thread with the same call chain in both is
// probably stuck, one whose chain differs is moving. The diagnostics thread sleeps in between, so
// a dump requested meanwhile stays in the flag until this returns.
void Watchdog(double gap) {
    Log("watchdog: no frame for %.1f s (after frame %llu, t=%.1f s); dumping threads", gap,
        static_cast<ull>(perf::Frames()), Uptime().second);
    DumpAll();
    SleepFor(kWatchdogPause);
    DumpAll();
}

[[noreturn]] void Run() {
    platform::SetCurrentThreadName("rt diagnostics");
    const double watchdog = NumberSetting("RT_WATCHDOG", kDefaultWatchdogS);
    std::optional<GapWatch> watch;
    for (;;) {
        SleepFor(kLookInterval);
        // The flag is cleared before the dump is written, so a request that arrives during the
        // dump leads to another one.
        if (g_dump_requested.exchange(0) != 0) DumpAll();
        if (perf::Frames() == 0) continue; // before the first frame only dumps are served
        // Built once, at the first look after a frame has been counted. The threshold depends on
        // whether a window is open at that moment and stays fixed from then on.
        if (!watch.has_value()) watch.emplace(ChooseGapThreshold(), watchdog);
        const double gap = Uptime().second - perf::LastFrameUptime();
        const GapWatch::Step step = watch->Look(gap);
        if (step.snapshot != 0) Snapshot(step.snapshot, gap);
        if (step.watchdog) Watchdog(gap);
    }
}

} // namespace

// With a threshold of 0.4 s, looks at 0.3, 0.4, 0.5 and 1.6 s yield nothing, snapshot 1, nothing
// and snapshot 2. snapshots_ then stays at 2, which matches neither case, until a look sees a gap
// below the threshold.
GapWatch::Step GapWatch::Look(double gap) {
    Step step;
    if (threshold_ > 0) {
        if (gap < threshold_) {
            snapshots_ = 0; // a frame came: the next gap starts afresh
        } else if (snapshots_ == 0 || (snapshots_ == 1 && gap >= 4 * threshold_)) {
            step.snapshot = ++snapshots_;
        }
    }
    if (watchdog_ > 0) {
        // The watchdog fires once per stall, at the first look with gap >= watchdog_. It is armed
        // again only when a look finds a shorter gap, which takes a new frame.
        if (watchdog_ > gap) {
            fired_ = false;
        } else if (!fired_) {
            step.watchdog = true;
            fired_ = true;
        }
    }
    return step;
}

double ChooseGapThreshold() {
    // Milliseconds become seconds: "250" gives 0.25, so snapshots come at 250 ms and at 1000 ms.
    // Text that is not a number gives -0.001, which counts as off.
    double threshold = NumberSetting("RT_GAP_SNAPSHOT", -1) / 1000;
    if (env::Text("RT_GAP_SNAPSHOT").empty()) threshold = window::IsOpen() ? kWindowGapS : 0;
    if (ActiveThreadsSince(0).empty()) threshold = 0; // thread statistics are off
    if (threshold > 0) {
        Log("diag: gap snapshots on, at %.0f ms without a frame and at four times it", threshold * 1000);
    } else {
        Log("diag: gap snapshots off (they need a window or RT_GAP_SNAPSHOT=<ms>, and RT_THREAD_STATS=1)");
    }
    return threshold;
}

std::vector<std::string> SnapshotLines(int number, double gap) {
    // The moment of the last frame on the statistics clock: a gap of 0.5 s goes back 500,000,000
    // ns. Only threads active since then are listed.
    const uint64_t since = StatsNowNs() - static_cast<uint64_t>(std::floor(gap * 1e9));
    const std::vector<std::string> active = ActiveThreadsSince(since);
    std::vector<std::string> lines;
    if (active.empty()) return lines;
    char text[200];
    std::snprintf(text, sizeof text, "gap: no frame for %.2f s (snapshot %d, after frame %llu, t=%.2f s)", gap, number,
                  static_cast<ull>(perf::Frames()), Uptime().second);
    lines.push_back(text);
    for (const std::string& line : active) lines.push_back("gap:   " + line);
    return lines;
}

void RequestDump() { g_dump_requested.store(1); }

void Start() {
    // The trigger is installed before the thread exists. A request in between is not lost, since
    // it waits in the flag for the first look.
    platform::InstallDumpTrigger(RequestDump);
    // Detached because Run never returns, so there is nothing to join.
    std::thread(Run).detach();
}

std::vector<std::string> GuestThreadLines(const KThread& thread) {
    std::vector<std::string> lines;
    const std::string os_name = OsThreadName(thread);
    const bool named = !os_name.empty();
    char text[512];
    std::snprintf(text, sizeof text, "--- guest thread %s%s%s%s (host tid %llu), %s, lr %s, sp 0x%llx",
                  thread.name.c_str(), named ? " \"" : "", os_name.c_str(), named ? "\"" : "",
                  static_cast<ull>(thread.host_thread_id), StateText(thread), Describe(thread.context.x[30]).c_str(),
                  static_cast<ull>(thread.context.x[31]));
    lines.push_back(text);
    const uint64_t waits[] = {thread.condition_key, thread.arbitration_address, thread.address_arbiter_address};
    if (waits[0] != 0 || waits[1] != 0 || waits[2] != 0) {
        std::snprintf(text, sizeof text, "    waiting: cv key 0x%llx, mutex 0x%llx, arbiter 0x%llx",
                      static_cast<ull>(waits[0]), static_cast<ull>(waits[1]), static_cast<ull>(waits[2]));
        lines.push_back(text);
        // One memory line only, for the first address that is set, in the order cv key, mutex,
        // arbiter.
        lines.push_back(MemoryLine(waits[0] != 0 ? waits[0] : waits[1] != 0 ? waits[1] : waits[2]));
    }
    // x29 is the frame pointer. The chain begins with the return address saved in that frame
    // record, while lr in the first line comes from x30.
    const std::vector<uint64_t> chain = GuestCallChain(thread.context.x[29], kDumpChainFrames);
    for (size_t i = 0; i < chain.size(); ++i) {
        std::snprintf(text, sizeof text, "    #%zu %s", i, Describe(chain[i]).c_str());
        lines.push_back(text);
    }
    return lines;
}

void DumpGuestThread(const KThread& thread) {
    for (const std::string& line : GuestThreadLines(thread)) Log("%s", line.c_str());
}

void DumpAll() {
    Log("thread dump at t=%.1f s, after frame %llu", Uptime().second, static_cast<ull>(perf::Frames()));
    // The snapshot holds shared pointers, so a thread that exits during the dump keeps its KThread
    // until the loop is done.
    for (const std::shared_ptr<KThread>& thread : ThreadsSnapshot()) {
        if (thread->state != 2) DumpGuestThread(*thread);
    }
    Log("host stacks (resolve ovit frames with addr2line -f -C -e ovit <offset>):");
    // Empties the stderr buffer before the host stacks are written, so that buffered lines do not
    // turn up after them.
    std::fflush(stderr);
    platform::DumpHostStacks();
    Log("end of thread dump");
    std::fflush(stderr);
}

} // namespace rt::diag
