// Write tracking: page records in 2 MiB chunks, the watch, the release of a
// page by a fault or an announced write, and the interval statistics.
#include "memory/write_track.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sched.h>
#include <shared_mutex>
#include <vector>

#include "env.h"
#include "memory/memory.h"
#include "platform/posix.h"
#include "rt.h"

namespace rt::writetrack {
namespace {

constexpr uint64_t kChunkPages = 512; // 2 MiB of pages per chunk
constexpr uint64_t kChunks = kWindowSize / (kChunkPages * kPageSize);
constexpr uint64_t kPageCount = kWindowSize / kPageSize;

// MarkPages takes a page from kFree to kWatched; Release takes it through kReleasing back to
// kFree. The middle state gives one thread the job of lifting the protection while others wait.
enum State : uint8_t { kFree = 0, kWatched = 1, kReleasing = 2 };

// The tracking record of one guest page. The fields are separate atomics because the fault
// handler, announced writes and watches touch them without a common lock.
struct Page {
    // Value of g_now drawn at the last release, Forget or lifted exclusion.
    std::atomic<uint32_t> gen{0};
    // Generation of the watch that last took the page from free to watched; 0 means it was never
    // watched.
    std::atomic<uint32_t> watched_at{0};
    std::atomic<uint8_t> state{kFree};
    std::atomic<uint8_t> excluded{0};
    // How many watches in a row found the page released since the one before.
    std::atomic<uint8_t> streak{0};
    // Watches passed over since the page became hot.
    std::atomic<uint8_t> hot_skips{0};
    // Content at the last check, kept up only when CheckOn is true.
    std::atomic<uint64_t> hash{0};
};

// The clock of the tracker. Each watch and each release draws a new number, so comparing two
// numbers tells which came first.
std::atomic<uint32_t> g_now{0};
// Set by the first Watch and not cleared again; until then HostWrite, Forget and the fault hook
// return at once.
std::atomic<bool> g_any{false};
uint8_t* g_host = nullptr;
// An installed chunk is not freed, so pointers to its records stay valid without a lock.
std::atomic<Page*> g_chunks[kChunks];

// Interval counters (reset by the statistics line), the cumulative missed
// writes and the cumulative write faults.
enum Stat { kFaults, kHostReleased, kProtected, kSkippedHot, kMissed, kProtectNs, kUnprotected, kStatCount };
std::atomic<uint64_t> g_stats[kStatCount];
std::atomic<uint64_t> g_faults_total{0};
std::atomic<double> g_next_report{0.0};

struct Run {
    uint64_t start;
    uint64_t end; // pages
};
thread_local std::vector<Run> t_runs;
thread_local uintptr_t t_last = 0;
thread_local uint32_t t_repeats = 0;

// Tracking is on unless the text starts with 0; an empty text counts as on.
bool ReadOn() { return env::Text("RT_WRITE_TRACK").rfind('0', 0) != 0; }

// The chunk of a page, created when asked and missing. A thread that loses
// the race to install one frees its own.
Page* Chunk(uint64_t page, bool create) {
    std::atomic<Page*>& slot = g_chunks[page / kChunkPages];
    Page* chunk = slot.load(std::memory_order_acquire);
    if (chunk != nullptr || !create) {
        return chunk;
    }
    Page* fresh = new Page[kChunkPages];
    if (slot.compare_exchange_strong(chunk, fresh, std::memory_order_acq_rel)) {
        return fresh;
    }
    // The failed exchange has put the winner's chunk into chunk, which is returned instead.
    delete[] fresh;
    return chunk;
}

Page* Record(uint64_t page, bool create) {
    Page* chunk = Chunk(page, create);
    return chunk != nullptr ? &chunk[page % kChunkPages] : nullptr;
}

// Whole pages [first, last) of a range, cut at the window's end.
std::pair<uint64_t, uint64_t> PagesOf(uint64_t address, uint64_t size) {
    const uint64_t first = address / kPageSize;
    // An end that wraps past 2^64 is taken as the end of the window. In the plain case, 0x20 bytes
    // at 0x1ff0 end at 0x2010 and give pages 1 and 2, so last is 3.
    const uint64_t end = address + size < address ? kWindowSize : address + size;
    const uint64_t last = std::min<uint64_t>((end + kPageSize - 1) / kPageSize, kPageCount);
    return {std::min(first, kPageCount), last};
}

// Calls visit(page, record) for each page of the range whose chunk exists
// (or is created); a missing chunk skips to the next 2 MiB.
template <typename Visit>
void ForEachPage(uint64_t address, uint64_t size, bool create, Visit visit) {
    auto [page, last] = PagesOf(address, size);
    while (page < last) {
        Page* chunk = Chunk(page, create);
        if (chunk == nullptr) {
            page = (page / kChunkPages + 1) * kChunkPages;
            continue;
        }
        visit(page, chunk[page % kChunkPages]);
        ++page;
    }
}

// Mixes the page in as 8-byte words, multiplying after each one so that their order counts too.
// Two different contents can share a hash, so an equal hash is strong evidence but no proof.
uint64_t ContentHash(const uint8_t* bytes) {
    uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (uint64_t i = 0; i < kPageSize; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        h ^= word;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 32;
    }
    return h;
}

uint8_t* HostPage(uint64_t page) { return g_host + page * kPageSize; }

// Makes a watched page writable again; a page another thread is releasing
// is waited for. Afterwards the page is free either way.
void Release(uint64_t page, Page& record) {
    uint8_t expected = kWatched;
    if (record.state.compare_exchange_strong(expected, kReleasing, std::memory_order_acq_rel)) {
        // Stamped before the page becomes writable, so no store can land while the record still
        // looks unchanged.
        record.gen.store(g_now.fetch_add(1) + 1);
        platform::ProtectReadWrite(HostPage(page), kPageSize);
        // Published after the protection is lifted, so a waiting thread goes on only when its
        // store can succeed.
        record.state.store(kFree, std::memory_order_release);
        return;
    }
    // Also reached when the page was free already; then the loop ends at once.
    while (record.state.load(std::memory_order_acquire) == kReleasing) {
        sched_yield();
    }
}

void Count(Stat stat, uint64_t amount = 1) { g_stats[stat].fetch_add(amount, std::memory_order_relaxed); }

// Verifies a page that should not have changed since its hash was taken. The first 20 differences
// are logged, then each thousandth.
void CheckStillUnchanged(uint64_t page, Page& record) {
    const uint64_t hash = ContentHash(HostPage(page));
    if (hash == record.hash.load()) {
        return;
    }
    const uint64_t missed = g_stats[kMissed].fetch_add(1) + 1;
    if (missed <= 20 || missed % 1000 == 0) {
        Log("writetrack: MISSED WRITE #%llu: page 0x%llx changed while watched (generation %u)",
            static_cast<unsigned long long>(missed), static_cast<unsigned long long>(page * kPageSize),
            record.gen.load());
    }
    // Takes over the new content, so one change is reported once and not at each later watch.
    record.hash.store(hash);
}

// Decides for a free page whether this watch protects it; a page released
// in three cycles running is hot and left alone for 59 watches.
bool ShouldWatchFree(Page& record) {
    const uint32_t watched_at = record.watched_at.load();
    uint8_t streak = record.streak.load();
    // A generation above watched_at means the page was released after its last watch, so one more
    // cycle was wasted on it.
    if (watched_at != 0 && watched_at < record.gen.load() && streak != 255) {
        record.streak.store(++streak);
    }
    if (streak <= 2) {
        return true;
    }
    const uint8_t skips = static_cast<uint8_t>(record.hot_skips.load() + 1);
    // For a page written after each watch: watches 1 to 3 protect it, the fourth finds a streak of
    // 3, watches 4 to 62 pass it over, and watch 63 clears both counters and protects it again.
    if (skips < 60) {
        record.hot_skips.store(skips);
        Count(kSkippedHot);
        return false;
    }
    record.streak.store(0);
    record.hot_skips.store(0);
    return true;
}

// Pages arrive in ascending order, so looking at the last run is enough. Pages 4, 5, 6 and 9
// become [4, 7) and [9, 10), which saves a protection call per page.
void AppendToRuns(uint64_t page) {
    if (!t_runs.empty() && t_runs.back().end == page) {
        t_runs.back().end = page + 1;
    } else {
        t_runs.push_back({page, page + 1});
    }
}

// Marks the pages of a region's part of the range for this watch.
void MarkPages(uint64_t first, uint64_t last, uint32_t generation, bool check) {
    for (uint64_t page = first; page < last; ++page) {
        Page& record = *Record(page, true);
        if (record.excluded.load() != 0) {
            continue;
        }
        const uint8_t state = record.state.load(std::memory_order_acquire);
        if (state == kWatched) {
            // Nobody wrote since the previous watch, so the page is not hot. Its watched_at stays
            // as it was, which keeps older generations valid in ChangedSince.
            record.streak.store(0);
            if (check) {
                CheckStillUnchanged(page, record);
            }
            continue;
        }
        // A page in release is about to be written, so it is left for a later watch.
        if (state == kReleasing || !ShouldWatchFree(record)) {
            continue;
        }
        // Stored before the state, whose release order guarantees that a reader who sees kWatched
        // also sees this generation.
        record.watched_at.store(generation);
        // Set before ProtectRun makes the page read-only, so a fault right after that finds a page
        // it may release.
        record.state.store(kWatched, std::memory_order_release);
        AppendToRuns(page);
    }
}

void ProtectRun(const Run& run, bool check) {
    uint64_t protected_pages = run.end - run.start;
    if (!platform::ProtectReadOnly(HostPage(run.start), protected_pages * kPageSize)) {
        protected_pages = 0;
        // One page can make the call for the whole run fail, so each is tried alone. Those that
        // still fail go back to free, and ChangedSince then reports them as changed.
        for (uint64_t page = run.start; page < run.end; ++page) {
            if (platform::ProtectReadOnly(HostPage(page), kPageSize)) {
                ++protected_pages;
                continue;
            }
            Record(page, false)->state.store(kFree, std::memory_order_release);
            Count(kUnprotected);
        }
    }
    Count(kProtected, protected_pages);
    if (check) {
        for (uint64_t page = run.start; page < run.end; ++page) {
            Page& record = *Record(page, false);
            if (record.state.load() == kWatched) {
                // Hashed after the protection is in place; pages released in the meantime are left
                // out.
                record.hash.store(ContentHash(HostPage(page)));
            }
        }
    }
}

void MaybeLogStats() {
    if (!StatsOn()) {
        return;
    }
    const double now = Uptime().second;
    double next = g_next_report.load();
    // The exchange lets one thread per interval write the line; a loser returns.
    if (now < next || !g_next_report.compare_exchange_strong(next, now + 5.0)) {
        return;
    }
    uint64_t v[kStatCount];
    for (int i = 0; i < kStatCount; ++i) {
        // Missed writes are not reset, as their running number also controls the logging in
        // CheckStillUnchanged.
        v[i] = i == kMissed ? g_stats[i].load() : g_stats[i].exchange(0);
    }
    using ull = unsigned long long;
    Log("writetrack: last 5 s: %llu write faults, %llu host writes released, %llu pages protected (%.1f ms "
        "protecting), %llu skipped as hot, %llu could not be protected; missed writes found %llu "
        "(RT_WRITE_TRACK_CHECK)",
        static_cast<ull>(v[kFaults]), static_cast<ull>(v[kHostReleased]), static_cast<ull>(v[kProtected]),
        static_cast<double>(v[kProtectNs]) / 1e6, static_cast<ull>(v[kSkippedHot]), static_cast<ull>(v[kUnprotected]),
        static_cast<ull>(v[kMissed]));
}

void CountFault() {
    Count(kFaults);
    g_faults_total.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

bool On() {
    static const bool on = ReadOn();
    return on;
}

bool CheckOn() {
    static const bool on = env::On("RT_WRITE_TRACK_CHECK");
    return on;
}

bool StatsOn() {
    static const bool on = env::On("RT_WRITE_TRACK_STATS");
    return on;
}

void Init() {
    g_host = g_mem.WindowBase();
    // Read the switches now, not first inside the signal handler.
    On();
    CheckOn();
    StatsOn();
    // Installed last, because a fault can call the hook from here on and it needs g_host.
    platform::SetWriteFaultHook(OnWriteFault);
}

uint32_t Now() { return g_now.load(); }

uint64_t FaultsHandled() { return g_faults_total.load(); }

void Watch(uint64_t address, uint64_t size) {
    if (!On() || size == 0 || g_host == nullptr) {
        return;
    }
    g_any.store(true);
    // One number for the whole call: it goes into watched_at of each page that this watch newly
    // protects.
    const uint32_t generation = g_now.fetch_add(1) + 1;
    const bool check = CheckOn();
    t_runs.clear();
    {
        // The shared lock is held until the runs are protected, so the region list cannot change
        // between choosing the pages and protecting them.
        std::shared_lock guard(g_mem.Lock());
        const auto [first_page, last_page] = PagesOf(address, size);
        const uint64_t lo = first_page * kPageSize;
        const uint64_t hi = last_page * kPageSize;
        const auto [first, last] = g_mem.OverlapLocked(lo, hi);
        for (size_t i = first; i < last; ++i) {
            const Region& region = g_mem.RegionLocked(i);
            // Release makes pages read-write, which would open a region that the guest may not
            // write.
            if ((region.permissions & kWrite) == 0) {
                continue;
            }
            // Only pages wholly inside the region.
            const uint64_t from = (std::max(lo, region.base) + kPageSize - 1) / kPageSize;
            // Rounds inwards: a region from 0x1800 to 0x4000 gives pages 2 and 3. For one from
            // 0x1800 to 0x1900 from is 2 and to is 1, and the max below turns that into an empty
            // range.
            const uint64_t to = std::min(hi, region.end()) / kPageSize;
            MarkPages(from, std::max(from, to), generation, check);
        }
        const auto started = std::chrono::steady_clock::now();
        for (const Run& run : t_runs) {
            ProtectRun(run, check);
        }
        const auto spent = std::chrono::steady_clock::now() - started;
        Count(kProtectNs, static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count()));
    }
    t_runs.clear();
    MaybeLogStats();
}

// Answers false only if each page has stayed watched since generation; any doubt, such as a
// missing record or a range beyond the window, counts as changed. If a watch draws 5 and a write
// then releases the page with 6, asking with 5 gives true, and still does after a new watch with
// 7, since watched_at is then 7.
bool ChangedSince(uint64_t address, uint64_t size, uint32_t generation) {
    if (!On() || size == 0) {
        return true;
    }
    const uint64_t first = address / kPageSize;
    const uint64_t end = address + size;
    if (end < address || end > kWindowSize) {
        return true;
    }
    const uint64_t last = (end + kPageSize - 1) / kPageSize;
    for (uint64_t page = first; page < last; ++page) {
        const Page* record = Record(page, false);
        if (record == nullptr || record->state.load(std::memory_order_acquire) != kWatched ||
            record->gen.load() > generation || record->watched_at.load() > generation) {
            return true;
        }
    }
    return false;
}

// Returns true when the faulting store should be retried and false when the fault is not the
// tracker's. It looks records up without creating them, so nothing is allocated inside the signal
// handler.
bool OnWriteFault(uintptr_t host_address) {
    if (!g_any.load(std::memory_order_relaxed) || g_host == nullptr) {
        return false;
    }
    const uintptr_t base = reinterpret_cast<uintptr_t>(g_host);
    if (host_address < base || host_address - base >= kWindowSize) {
        return false;
    }
    const uint64_t page = (host_address - base) / kPageSize;
    Page* record = Record(page, false);
    if (record == nullptr) {
        return false;
    }
    const uint8_t state = record->state.load(std::memory_order_acquire);
    // For a page already in release, Release just waits until the other thread is done.
    if (state == kWatched || state == kReleasing) {
        Release(page, *record);
        CountFault();
        return true;
    }
    // A page that was never watched cannot have been made read-only here.
    if (record->watched_at.load() == 0) {
        return false;
    }
    // Another thread released the page between this fault and now: retry,
    // but a fault that repeats a thousand times at one address is real.
    bool retry = true;
    if (host_address == t_last) {
        // The first fault and 999 repeats are retried; the thousandth repeat is passed on as a
        // real fault.
        retry = ++t_repeats <= 999;
    } else {
        t_repeats = 0;
    }
    t_last = host_address;
    return retry;
}

// Releases the pages ahead of a write that the host announces, as Memory::Access does, so that the
// write itself does not fault.
void HostWrite(uint64_t address, uint64_t size) {
    if (!g_any.load(std::memory_order_relaxed) || size == 0) {
        return;
    }
    ForEachPage(address, size, false, [](uint64_t page, Page& record) {
        if (record.state.load(std::memory_order_acquire) != kFree) {
            Release(page, record);
            Count(kHostReleased);
        }
    });
}

// Ends the watch on a range and restarts its hot history. Pages already free get a new generation
// as well.
void Forget(uint64_t address, uint64_t size) {
    if (!g_any.load(std::memory_order_relaxed) || size == 0) {
        return;
    }
    ForEachPage(address, size, false, [](uint64_t page, Page& record) {
        if (record.state.load(std::memory_order_acquire) != kFree) {
            Release(page, record);
        } else {
            record.gen.store(g_now.fetch_add(1) + 1);
        }
        record.streak.store(0);
        record.hot_skips.store(0);
    });
}

void Exclude(uint64_t address, uint64_t size, bool excluded) {
    // Chunks are created only to set the flag, as a missing one has no flag to clear. There is no
    // early return on g_any here, because an exclusion made before the first watch has to last.
    ForEachPage(address, size, excluded, [excluded](uint64_t page, Page& record) {
        if (excluded) {
            if (record.state.load(std::memory_order_acquire) != kFree) {
                // Lifts the protection at once; MarkPages then passes the page over, so
                // ChangedSince keeps reporting it as changed.
                Release(page, record);
            }
        } else {
            record.gen.store(g_now.fetch_add(1) + 1);
        }
        record.excluded.store(excluded ? 1 : 0);
    });
}

std::string Describe(uint64_t address) {
    const Page* record = address < kWindowSize ? Record(address / kPageSize, false) : nullptr;
    if (record == nullptr) {
        return "untracked";
    }
    static const char* const kStates[] = {"free", "watched", "releasing"};
    char line[128];
    // The remainder keeps the index within the three names. The fields are loaded one by one, so a
    // line taken during a release can mix old and new values.
    std::snprintf(line, sizeof line, "%s gen %u watched_at %u streak %u%s", kStates[record->state.load() % 3],
                  record->gen.load(), record->watched_at.load(), static_cast<unsigned>(record->streak.load()),
                  record->excluded.load() != 0 ? " excluded" : "");
    return line;
}

} // namespace rt::writetrack
