/*
 * Measures how much of the data copied from guest memory was already copied, unchanged, a few
 * frames earlier. The first five frames of every 60 are recorded: each noted copy is hashed, whole
 * and by 4 KB page, and stored in the newest RangeFrame under the history's mutex. The first note
 * in a later cycle's frame 0 compares the fifth frame with the three before it, logs the result
 * and starts afresh. RangeStatsNote does nothing unless the environment switch is on, while
 * RangeStatsNoteAt takes the frame number from its caller and does not check the switch.
 */
#include "nvn/commands/range_stats.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "frontend/perf.h"
#include "memory/memory.h"
#include "nvn/commands/buffer_cache.h"
#include "nvn/commands/draw_profile.h"
#include "nvn/commands/queue.h"
#include "rt.h"

namespace rt::nvn {

namespace {

using ull = unsigned long long;

constexpr uint64_t kCycle = 60;
constexpr uint64_t kKept = 5; // four frames of history and the sampled one
// The log texts spell out three frames and list exactly three figures, so they must change
// together with this value.
constexpr uint64_t kBefore = 3;
constexpr uint64_t kPage = 4096;
constexpr double kMb = 1024.0 * 1024.0;

// What one frame last saw at an {address, size} key. The hash stays 0 when the latest copy had GPU
// parts or no bytes, so it means nothing while gpu is set.
struct RangeValue {
    uint64_t hash = 0;
    uint32_t phase = 0;
    bool gpu = false;
};

struct PageValue {
    uint64_t hash = 0;
    uint32_t phase = 0;
};

// Both maps keep one entry per key, so repeated copies in a frame collapse. Ranges that overlap
// but differ in address or size stay separate entries, while their shared pages are stored once.
struct RangeFrame {
    std::map<std::pair<uint64_t, uint64_t>, RangeValue> ranges; // {address, size}
    std::map<uint64_t, PageValue> pages;
};

// Everything here is guarded by mu. The byte and copy counters cover only the sampled frame, but
// hashing_ns adds up over all the kept frames.
struct RangeHistory {
    std::mutex mu;
    bool started = false;
    uint64_t frame = 0;
    std::deque<RangeFrame> frames;
    uint64_t hashing_ns = 0;
    uint64_t copies = 0;
    uint64_t copy_bytes = 0;
};

RangeHistory& History() {
    static RangeHistory history;
    return history;
}

uint64_t Step(uint64_t h, uint64_t word) {
    h ^= word;
    h *= 0xff51afd7ed558ccdull;
    // Multiplication carries changes only towards higher bits, so the upper half is folded back
    // down to let them reach the low bits too.
    return h ^ (h >> 32);
}

uint64_t PageHash(const uint8_t* page) {
    uint64_t h = 0x9e3779b97f4a7c15ull;
    for (uint64_t i = 0; i < kPage; i += 8) {
        uint64_t word;
        std::memcpy(&word, page + i, 8);
        h = Step(h, word);
    }
    return h;
}

// Seeds with the size, then takes 8-byte words and finishes byte by byte: 20 bytes make two words
// and four single bytes. memcpy is needed because a range may start at an unaligned address. The
// results can't be compared with those of PageHash.
uint64_t RangeHash(const uint8_t* bytes, uint64_t size) {
    uint64_t h = size ^ 0x9e3779b97f4a7c15ull;
    uint64_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        h = Step(h, word);
    }
    for (; i < size; ++i) {
        h ^= bytes[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

// Text beyond 767 characters is cut off, so the phase lists are built from one call per phase.
std::string Format(const char* format, auto... values) {
    char buffer[768];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

void LogPages(const std::deque<RangeFrame>& frames) {
    const RangeFrame& sampled = frames.back();
    const size_t last = frames.size() - 1;
    std::array<uint64_t, kPhaseCount> by_phase{}, unchanged_by_phase{};
    uint64_t pages = 0, covered = 0, unchanged = 0;
    for (const auto& [address, value] : sampled.pages) {
        ++pages;
        ++by_phase[value.phase];
        // Looks backwards and stops at the nearest frame that has the page, so only the latest
        // earlier copy decides. Contents A, then B, then A again count as changed.
        for (size_t back = 1; back <= kBefore && back <= last; ++back) {
            const auto found = frames[last - back].pages.find(address);
            if (found == frames[last - back].pages.end()) continue;
            ++covered;
            if (found->second.hash == value.hash) ++unchanged, ++unchanged_by_phase[value.phase];
            break;
        }
    }
    std::string phases;
    for (uint32_t p = 0; p < kPhaseCount; ++p) {
        if (by_phase[p] == 0) continue;
        phases += Format("%s%s %.1f MB (%.1f unchanged)", phases.empty() ? "" : ", ", kPhaseNames[p],
                         static_cast<double>(by_phase[p] * kPage) / kMb,
                         static_cast<double>(unchanged_by_phase[p] * kPage) / kMb);
    }
    const auto mb = [](uint64_t n) { return static_cast<double>(n * kPage) / kMb; };
    Log("nvn ranges: pages: %llu guest pages (%.1f MB) under the sampled frame's non-GPU copies; covered in the 3 "
        "frames before: %llu (%.1f MB); unchanged since then: %llu (%.1f MB); by phase: %s",
        static_cast<ull>(pages), mb(pages), static_cast<ull>(covered), mb(covered), static_cast<ull>(unchanged),
        mb(unchanged), phases.c_str());
}

struct RangeFigures {
    std::array<uint64_t, kBefore> copied{}, copied_bytes{}, identical_bytes{};
    uint64_t anywhere = 0, anywhere_bytes = 0, gpu = 0, gpu_bytes = 0, distinct_bytes = 0;
    std::array<uint64_t, kPhaseCount> phase_bytes{}, phase_same{}, phase_anywhere{};
};

// Needs at least one frame, as it reads back(). Ranges with GPU parts are counted apart and never
// compared, since their bytes were not hashed.
RangeFigures CompareRanges(const std::deque<RangeFrame>& frames) {
    const size_t last = frames.size() - 1;
    // Keyed without the address, so data that moved to another place still matches. Size is part
    // of the key to keep ranges of different lengths apart.
    std::map<std::pair<uint64_t, uint64_t>, bool> earlier_bytes; // {size, hash} of non-GPU ranges before
    for (size_t back = 1; back <= kBefore && back <= last; ++back) {
        for (const auto& [key, value] : frames[last - back].ranges) {
            if (!value.gpu) earlier_bytes[{key.second, value.hash}] = true;
        }
    }
    RangeFigures f;
    for (const auto& [key, value] : frames.back().ranges) {
        const uint64_t size = key.second;
        f.distinct_bytes += size;
        if (value.gpu) {
            ++f.gpu;
            f.gpu_bytes += size;
            continue;
        }
        f.phase_bytes[value.phase] += size;
        if (earlier_bytes.contains({size, value.hash})) {
            ++f.anywhere;
            f.anywhere_bytes += size;
            f.phase_anywhere[value.phase] += size;
        }
        // Each range lands in one distance bucket at most. If it was copied two and three frames
        // before but not one, only copied[1] grows, and the bytes are compared with that nearer
        // copy.
        for (size_t back = 1; back <= kBefore && back <= last; ++back) {
            const auto found = frames[last - back].ranges.find(key);
            if (found == frames[last - back].ranges.end() || found->second.gpu) continue;
            ++f.copied[back - 1];
            f.copied_bytes[back - 1] += size;
            if (found->second.hash == value.hash) {
                f.identical_bytes[back - 1] += size;
                f.phase_same[value.phase] += size;
            }
            break;
        }
    }
    return f;
}

// Copies counts every call in the sampled frame while the distinct ranges come from the map: one
// range copied three times gives 3 copies and 1 range. Phases below 0.05 MB are left out, and the
// hashing time is averaged over the kept frames.
void LogRanges(const RangeHistory& h) {
    const RangeFigures f = CompareRanges(h.frames);
    const auto mb = [](uint64_t bytes) { return static_cast<double>(bytes) / kMb; };
    std::string phases;
    for (uint32_t p = 0; p < kPhaseCount; ++p) {
        if (mb(f.phase_bytes[p]) < 0.05) continue;
        phases += Format("%s%s %.1f MB (%.1f same, %.1f same bytes anywhere)", phases.empty() ? "" : ", ",
                         kPhaseNames[p], mb(f.phase_bytes[p]), mb(f.phase_same[p]), mb(f.phase_anywhere[p]));
    }
    Log("nvn ranges: t=%.1f s, a sampled frame: %llu copies %.1f MB; %llu distinct ranges %.1f MB; copied 1/2/3 "
        "frames before (nearest): %llu/%llu/%llu ranges, %.1f/%.1f/%.1f MB; of those byte-identical: %.1f/%.1f/%.1f "
        "MB; the same bytes at any address in those frames: %llu ranges %.1f MB; with GPU parts %llu (%.1f MB); by "
        "phase: %s; hashing %.2f ms a sampled frame",
        Uptime().second, static_cast<ull>(h.copies), mb(h.copy_bytes),
        static_cast<ull>(h.frames.back().ranges.size()), mb(f.distinct_bytes), static_cast<ull>(f.copied[0]),
        static_cast<ull>(f.copied[1]), static_cast<ull>(f.copied[2]), mb(f.copied_bytes[0]), mb(f.copied_bytes[1]),
        mb(f.copied_bytes[2]), mb(f.identical_bytes[0]), mb(f.identical_bytes[1]), mb(f.identical_bytes[2]),
        static_cast<ull>(f.anywhere), mb(f.anywhere_bytes), static_cast<ull>(f.gpu), mb(f.gpu_bytes),
        phases.c_str(), static_cast<double>(h.hashing_ns) / 1e6 / static_cast<double>(h.frames.size()));
}

// A new frame: at a cycle's frame 0 the kept frames are compared (when
// all five are there) and dropped.
void NewFrame(RangeHistory& h, uint64_t frame) {
    if (frame % kCycle == 0) {
        // A cycle with fewer recorded frames, for example when noting began at its frame 3, is
        // dropped without a log line.
        if (h.frames.size() == kKept) {
            LogPages(h.frames);
            LogRanges(h);
        }
        h.frames.clear();
        h.hashing_ns = 0;
        h.copies = 0;
        h.copy_bytes = 0;
    }
    h.frames.emplace_back();
    h.frame = frame;
    h.started = true;
}

} // namespace

// The variable is read once, so later changes have no effect. Unset, empty or anything starting
// with '0' means off.
bool RangeStatsOn() {
    static const bool on = [] {
        const char* value = std::getenv("RT_NVN_RANGE_STATS");
        return value != nullptr && value[0] != '\0' && value[0] != '0';
    }();
    return on;
}

void RangeStatsNote(uint64_t address, uint64_t size, bool with_gpu_parts) {
    if (!RangeStatsOn()) return;
    const PartTimer part(kPartRangeStats);
    RangeStatsNoteAt(rt::perf::Frames(), address, size, with_gpu_parts);
}

void RangeStatsNoteAt(uint64_t frame, uint64_t address, uint64_t size, bool with_gpu_parts) {
    if (frame % kCycle >= kKept) return;
    const uint64_t start_ns = NowNs();
    // The phase later indexes arrays of kPhaseCount entries, so an out-of-range value is replaced
    // here.
    const uint32_t phase = t_phase < kPhaseCount ? t_phase : kPhaseBookkeeping;
    // Kept per thread so the buffer's capacity is reused, and so reading and hashing can run
    // before the lock is taken.
    thread_local std::vector<uint8_t> bytes;
    std::vector<std::pair<uint64_t, uint64_t>> page_hashes;
    uint64_t range_hash = 0;
    const bool hashed = !with_gpu_parts && size > 0;
    if (hashed) {
        // Widens the range to whole pages, because pages are hashed in full. Address 0x1F00 with
        // size 0x200 gives 0x1000 to 0x3000, two pages, and the range itself begins at
        // bytes[0xF00].
        const uint64_t first = address & ~(kPage - 1);
        const uint64_t end = (address + size + kPage - 1) & ~(kPage - 1);
        bytes.resize(end - first);
        g_mem.Read(first, bytes.data(), bytes.size());
        for (uint64_t page = first; page < end; page += kPage) page_hashes.emplace_back(page, PageHash(&bytes[page - first]));
        range_hash = RangeHash(&bytes[address - first], size);
    }
    const uint64_t hashing = NowNs() - start_ns;
    RangeHistory& h = History();
    const std::lock_guard lock(h.mu);
    // Must come before the counters are touched, since NewFrame may reset them and adds the frame
    // that back() refers to below.
    if (!h.started || frame != h.frame) NewFrame(h, frame);
    h.hashing_ns += hashing;
    if (frame % kCycle == kKept - 1) {
        ++h.copies;
        h.copy_bytes += size;
    }
    RangeValue& range = h.frames.back().ranges[{address, size}];
    range.hash = range_hash;
    range.phase = phase;
    // Sticky within a frame: one copy with GPU parts keeps the range out of the comparisons even
    // if a later copy has none. Hash and phase come from the latest copy.
    range.gpu = range.gpu || with_gpu_parts;
    for (const auto& [page, hash] : page_hashes) h.frames.back().pages[page] = {hash, phase};
}

} // namespace rt::nvn
