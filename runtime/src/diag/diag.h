// Diagnostics of guest threads: how every report names a thread and a guest
// code position, the thread dumps, and the diagnostics thread that serves
// dump requests and watches for frames that stop coming.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rt {
class KThread;
}

namespace rt::diag {

// ---- Names of threads and code positions (safe from any thread: every
// guest read is checked to be mapped first) ----

// The name the guest OS gave the thread: the first run of at least 4
// printable bytes ended by a NUL (or the end) in the first 512 bytes of the
// OS thread structure that TLS+0x1F8 points to; empty when there is none.
std::string OsThreadName(const KThread& thread);

// Up to count return addresses, innermost first, from the frame records
// (caller's frame pointer, return address) starting at frame_pointer. The
// walk stops at an unmapped record and at a link that does not point to a
// higher address.
std::vector<uint64_t> GuestCallChain(uint64_t frame_pointer, int count);

// Describe(address), but "0x..." alone when the nearest symbol lies 0x10000
// bytes or more below the address.
std::string NearName(uint64_t address);
// The same text applied to an already described address.
std::string NearText(const std::string& described);

// NearName cut to at most 60 characters (57 and "...").
std::string ShortName(uint64_t address);
std::string ShortText(const std::string& text);

// ---- Thread dumps ----

// Installs the SIGUSR1 dump request and starts the diagnostics thread.
void Start();

// Asks the diagnostics thread for a dump; a single flag store, safe in a
// signal handler.
void RequestDump();

// Every guest thread, then every host thread's stack, to the log.
void DumpAll();

// One guest thread's part of a dump, to the log.
void DumpGuestThread(const KThread& thread);
// Its lines: the thread line, the wait and memory lines, the call chain.
std::vector<std::string> GuestThreadLines(const KThread& thread);

// ---- Frame gaps ----

// The gap-snapshot threshold in seconds, chosen (and logged) at the first
// frame: RT_GAP_SNAPSHOT milliseconds, else 0.4 s with a window, else 0
// (off); always 0 without thread statistics.
double ChooseGapThreshold();

// The lines of one gap snapshot, gap_s seconds after the last frame: the
// "gap: no frame for ..." line, then ActiveThreadsSince's lines; none when
// thread statistics are off.
std::vector<std::string> SnapshotLines(int number, double gap_s);

// What the diagnostics thread does as the time since the last frame grows:
// one or two snapshots of the active threads per gap (at the threshold and
// at four times it) and one watchdog pair of dumps. Kept apart from the
// clock so its decisions can be followed step by step.
class GapWatch {
public:
    // threshold_s <= 0: no snapshots; watchdog_s <= 0: no watchdog.
    GapWatch(double threshold_s, double watchdog_s) : threshold_(threshold_s), watchdog_(watchdog_s) {}

    struct Step {
        int snapshot = 0;      // 1 or 2: take that snapshot now; 0: none
        bool watchdog = false; // dump the threads, wait 3 s, dump again
    };
    // One look, gap_s seconds after the last frame.
    Step Look(double gap_s);

private:
    double threshold_;
    double watchdog_;
    int snapshots_ = 0;
    bool fired_ = false;
};

} // namespace rt::diag
