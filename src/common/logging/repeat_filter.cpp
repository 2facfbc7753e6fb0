#include "common/logging/repeat_filter.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace Common::Log {
namespace {

constexpr std::size_t NumSites = 256;
constexpr s64 RepeatWindowNs = 5'000'000'000;
constexpr u64 LinesPerWindow = 32;

// Every field is atomic so that threads sharing a slot race only on which
// message gets through, never on memory. A slot taken over by another site
// drops the previous site's pending count.
struct RepeatSite {
    std::atomic<const char*> file{nullptr};
    std::atomic<u32> line{0};
    std::atomic<s64> window_start{0};
    std::atomic<u64> count{0};
    std::atomic<u64> suppressed{0};
};

std::array<RepeatSite, NumSites> sites;

std::size_t SlotIndex(const char* file, u32 line) {
    const u64 hash = (static_cast<u64>(reinterpret_cast<std::uintptr_t>(file)) >> 4) ^
                     (static_cast<u64>(line) * 0x9E3779B1ULL);
    return static_cast<std::size_t>(hash % NumSites);
}

} // namespace

Admission AdmitLogMessage(const char* file, u32 line, s64 now_ns) {
    constexpr auto relaxed = std::memory_order_relaxed;
    RepeatSite& site = sites[SlotIndex(file, line)];
    if (site.file.load(relaxed) != file || site.line.load(relaxed) != line) {
        site.file.store(file, relaxed);
        site.line.store(line, relaxed);
        site.window_start.store(now_ns, relaxed);
        site.count.store(1, relaxed);
        site.suppressed.store(0, relaxed);
        return {true, 0};
    }
    if (now_ns - site.window_start.load(relaxed) > RepeatWindowNs) {
        const u64 dropped = site.suppressed.exchange(0, relaxed);
        site.window_start.store(now_ns, relaxed);
        site.count.store(1, relaxed);
        return {true, dropped};
    }
    if (site.count.fetch_add(1, relaxed) >= LinesPerWindow) {
        site.suppressed.fetch_add(1, relaxed);
        return {false, 0};
    }
    return {true, 0};
}

} // namespace Common::Log
