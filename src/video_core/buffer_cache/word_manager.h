// Page state of one 4 MiB region of the device address space for the buffer
// cache: five bits per 4 KiB page (see Type), 64 pages to a word. Pages
// entering or leaving the set whose CPU writes must be reported (the
// watched pages) are handed to the device tracker in one batch per
// operation, as GPU-cached page count changes.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <utility>

#include <boost/container/small_vector.hpp>

#include "common/common_types.h"

namespace VideoCommon {

constexpr u64 DEVICE_PAGEBITS = 12;
constexpr u64 DEVICE_PAGESIZE = u64{1} << DEVICE_PAGEBITS;
constexpr u64 PAGES_PER_WORD = 64;
constexpr u64 BYTES_PER_WORD = PAGES_PER_WORD * DEVICE_PAGESIZE;
constexpr u64 WORDS_PER_REGION = 16;
constexpr u64 PAGES_PER_REGION = WORDS_PER_REGION * PAGES_PER_WORD;
constexpr u64 REGION_BITS = 22;
constexpr u64 REGION_SIZE = u64{1} << REGION_BITS;
// The device address space the tracker covers (34 bits, 16 GiB).
constexpr u64 DEVICE_ADDRESS_BITS = 34;
constexpr u64 DEVICE_ADDRESS_SPACE = u64{1} << DEVICE_ADDRESS_BITS;
constexpr u64 NUM_REGIONS = DEVICE_ADDRESS_SPACE >> REGION_BITS;
static_assert(REGION_SIZE == WORDS_PER_REGION * BYTES_PER_WORD);

enum class Type : u32 {
    CpuWritten = 0,  // the CPU wrote the page since its last upload
    GpuWritten = 1,  // the GPU wrote the page; not yet downloaded
    CpuDeferred = 2, // a CPU write recorded but not yet promoted
    Unwatched = 3,   // CPU writes to the page need not be reported
    Preflush = 4,    // handed out as part of a flush area
};
constexpr size_t NUM_TYPES = 5;

// (device address, bytes) pairs of count changes for the device tracker.
using CollectedRanges = boost::container::small_vector<std::pair<u64, size_t>, 16>;

// Sorts and joins the ranges, sends them in one batch and empties them.
template <typename DeviceTracker>
void ApplyCollectedRanges(DeviceTracker& tracker, CollectedRanges& ranges, s32 delta) {
    if (ranges.empty()) {
        return;
    }
    std::ranges::sort(ranges, {}, &std::pair<u64, size_t>::first);
    CollectedRanges joined;
    for (const auto& range : ranges) {
        if (!joined.empty() && joined.back().first + joined.back().second == range.first) {
            joined.back().second += range.second;
        } else {
            joined.push_back(range);
        }
    }
    tracker.UpdatePagesCachedBatch(std::span<const std::pair<u64, size_t>>(joined.data(), joined.size()),
                                   delta);
    ranges.clear();
}

template <typename DeviceTracker>
class WordManager {
public:
    // A fresh region counts as entirely CPU-written and unwatched.
    WordManager() {
        words[Index(Type::CpuWritten)].fill(~u64{0});
        words[Index(Type::Unwatched)].fill(~u64{0});
    }

    void Reset(DeviceTracker* tracker, u64 base) {
        device_tracker = tracker;
        base_address = base;
    }

    u64 BaseAddress() const {
        return base_address;
    }

    // func(word, page mask) for each word the byte range (relative to the
    // region, clipped to it) touches, ascending.
    template <typename Func>
    static void IterateWords(s64 offset, s64 size, Func&& func) {
        const s64 start = std::max<s64>(offset, 0);
        const s64 end = std::max<s64>(offset + size, 0);
        if (start >= static_cast<s64>(REGION_SIZE) || end <= start) {
            return;
        }
        const u64 first_page = static_cast<u64>(start) >> DEVICE_PAGEBITS;
        const u64 end_page = std::min((static_cast<u64>(end) + DEVICE_PAGESIZE - 1) >> DEVICE_PAGEBITS,
                                      PAGES_PER_REGION);
        for (u64 word = first_page / PAGES_PER_WORD; word * PAGES_PER_WORD < end_page; ++word) {
            const u64 word_first = word * PAGES_PER_WORD;
            const u64 low = std::max(first_page, word_first) - word_first;
            const u64 high = std::min(end_page, word_first + PAGES_PER_WORD) - word_first;
            func(static_cast<size_t>(word), RunMask(low, high - low));
        }
    }

    // Sets or clears the pages of one kind over the device range.
    void ChangeRegionState(Type type, bool set, u64 address, s64 size) {
        CollectedRanges ranges;
        IterateWords(Offset(address), size, [&](size_t word, u64 mask) {
            u64& bits = Word(type, word);
            if (!MovesWatchedSet(type)) {
                bits = set ? (bits | mask) : (bits & ~mask);
                return;
            }
            u64& unwatched = Word(Type::Unwatched, word);
            CollectRuns(word, set ? (mask & ~unwatched) : (mask & unwatched), ranges);
            if (set) {
                bits |= mask;
                unwatched |= mask;
                if (type == Type::CpuWritten) {
                    Word(Type::CpuDeferred, word) &= ~mask;
                }
            } else {
                if (type == Type::CpuWritten) {
                    Word(Type::CpuDeferred, word) &= ~(mask & bits);
                }
                bits &= ~mask;
                unwatched &= ~mask;
            }
        });
        ApplyCollectedRanges(*device_tracker, ranges, set ? -1 : 1);
    }

    // func(device address, bytes) for each maximal run of pages of the kind
    // in the range, ascending; with clear the pages lose the kind before
    // func sees them.
    template <typename Func>
    void ForEachModifiedRange(Type type, bool clear, u64 address, s64 size, Func&& func) {
        CollectedRanges ranges;
        u64 pending_begin = 0;
        u64 pending_end = 0;
        IterateWords(Offset(address), size, [&](size_t word, u64 mask) {
            u64& kind = Word(type, word);
            if (type == Type::GpuWritten) {
                mask &= ~Word(Type::Unwatched, word);
            }
            const u64 bits = kind & mask;
            if (clear) {
                if (MovesWatchedSet(type)) {
                    u64& unwatched = Word(Type::Unwatched, word);
                    CollectRuns(word, mask & unwatched, ranges);
                    unwatched &= ~mask;
                    if (type == Type::CpuWritten) {
                        Word(Type::CpuDeferred, word) &= ~bits;
                    }
                }
                kind &= ~mask;
            }
            ForEachRun(bits, [&](u64 first, u64 count) {
                const u64 begin = word * PAGES_PER_WORD + first;
                if (pending_end != pending_begin && pending_end == begin) {
                    pending_end = begin + count;
                    return;
                }
                if (pending_end != pending_begin) {
                    func(PageAddress(pending_begin), (pending_end - pending_begin) * DEVICE_PAGESIZE);
                }
                pending_begin = begin;
                pending_end = begin + count;
            });
        });
        if (pending_end != pending_begin) {
            func(PageAddress(pending_begin), (pending_end - pending_begin) * DEVICE_PAGESIZE);
        }
        ApplyCollectedRanges(*device_tracker, ranges, 1);
    }

    // Whether any page of the kind is set in the range; GPU-written pages
    // count only while watched.
    bool TestRegion(Type type, u64 address, s64 size) const {
        bool found = false;
        IterateWords(Offset(address), size, [&](size_t word, u64 mask) {
            u64 bits = words[Index(type)][word] & mask;
            if (type == Type::GpuWritten) {
                bits &= ~words[Index(Type::Unwatched)][word];
            }
            found = found || bits != 0;
        });
        return found;
    }

    // CPU writes recorded as deferred become CPU-written.
    void PromoteDeferredWrites() {
        CollectedRanges ranges;
        for (size_t word = 0; word < WORDS_PER_REGION; ++word) {
            const u64 deferred = Word(Type::CpuDeferred, word);
            u64& unwatched = Word(Type::Unwatched, word);
            CollectRuns(word, deferred & ~unwatched, ranges);
            Word(Type::CpuWritten, word) |= deferred;
            unwatched |= deferred;
            Word(Type::CpuDeferred, word) = 0;
        }
        ApplyCollectedRanges(*device_tracker, ranges, -1);
    }

    // One word of a kind, for tests and diagnostics.
    u64 Bits(Type type, size_t word) const {
        return words[Index(type)][word];
    }

private:
    static constexpr size_t Index(Type type) {
        return static_cast<size_t>(type);
    }
    static constexpr bool MovesWatchedSet(Type type) {
        return type == Type::CpuWritten || type == Type::CpuDeferred;
    }
    static constexpr u64 RunMask(u64 first, u64 count) {
        return count >= 64 ? ~u64{0} : ((u64{1} << count) - 1) << first;
    }

    // func(first bit, count) for each run of set bits, ascending.
    template <typename Func>
    static void ForEachRun(u64 bits, Func&& func) {
        u64 position = 0;
        while (bits != 0) {
            const u64 skip = static_cast<u64>(std::countr_zero(bits));
            position += skip;
            bits = skip < 64 ? bits >> skip : 0;
            const u64 count = static_cast<u64>(std::countr_one(bits));
            func(position, count);
            position += count;
            bits = count < 64 ? bits >> count : 0;
        }
    }

    void CollectRuns(size_t word, u64 bits, CollectedRanges& ranges) const {
        ForEachRun(bits, [&](u64 first, u64 count) {
            ranges.emplace_back(PageAddress(word * PAGES_PER_WORD + first), count * DEVICE_PAGESIZE);
        });
    }

    u64 PageAddress(u64 page) const {
        return base_address + page * DEVICE_PAGESIZE;
    }
    s64 Offset(u64 address) const {
        return static_cast<s64>(address - base_address);
    }
    u64& Word(Type type, size_t word) {
        return words[Index(type)][word];
    }

    std::array<std::array<u64, WORDS_PER_REGION>, NUM_TYPES> words{};
    DeviceTracker* device_tracker = nullptr;
    u64 base_address = 0;
};

} // namespace VideoCommon
