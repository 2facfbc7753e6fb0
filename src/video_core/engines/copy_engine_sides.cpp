/*
 * Serves byte ranges of large copies piece by piece, so that no side has to be held whole. Reads
 * and writes are cut at page or line ends by one shared helper, and each run is then moved on its
 * own. Guest pages go through a cache of 256 slots, and written ones reach memory only on
 * eviction, Finish or destruction. Gathered lines go straight to guest memory, while the scratch
 * side stays in a host page map.
 */
#include "video_core/engines/copy_engine_sides.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "video_core/memory_manager.h"

namespace Tegra::Engines::DmaSides {
namespace {

// A run of a rectangle copy stays inside one cached page.
static_assert(GuestPages::kPage % Texture::SubrectSide::kRunPage == 0);

// Calls part(offset, pointer offset, count) for each run of [offset, offset +
// count) inside one page of page_size bytes.
template <typename Part>
void ByPage(std::size_t offset, std::size_t count, std::size_t page_size, Part&& part) {
    std::size_t done = 0;
    while (done < count) {
        const std::size_t at = offset + done;
        // With 4096-byte pages, offset 4000 and count 200 give a run of 96 bytes at 4000, then one
        // of 104 at 4096.
        const std::size_t run = std::min(count - done, page_size - at % page_size);
        part(at, done, run);
        done += run;
    }
}

} // namespace

// Compares host runs rather than guest addresses, since two guest ranges can map the same host
// memory. A range without host runs is apart from everything.
bool Apart(const MemoryManager& memory, u64 first, u64 first_size, u64 second, u64 second_size) {
    const auto host_ranges = [&](u64 address, u64 size) {
        std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
        for (const MemoryManager::HostRun& run : memory.HostRuns(address, static_cast<std::size_t>(size))) {
            const auto start = reinterpret_cast<std::uintptr_t>(run.host);
            ranges.emplace_back(start, start + run.length);
        }
        std::sort(ranges.begin(), ranges.end());
        return ranges;
    };
    const auto a = host_ranges(first, first_size);
    const auto b = host_ranges(second, second_size);
    // Sorted by start: a range reaching past the start of the next one of
    // the other list overlaps it.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        // The ranges are half-open, so one ending where the other starts does not overlap it.
        if (a[i].first < b[j].second && b[j].first < a[i].second) {
            return false;
        }
        // The range that ends first lies wholly before the other one, and later ranges of that
        // list start no earlier, so it can be dropped.
        if (a[i].second <= b[j].second) {
            ++i;
        } else {
            ++j;
        }
    }
    return true;
}

GuestPages::GuestPages(MemoryManager& memory_, u64 address_, std::size_t size_, bool safe_read_)
    : memory{memory_}, address{address_}, size{size_}, safe_read{safe_read_} {}

GuestPages::~GuestPages() {
    Finish();
}

void GuestPages::Read(std::size_t offset, u8* out, std::size_t count) {
    ByPage(offset, count, kPage, [&](std::size_t at, std::size_t done, std::size_t run) {
        std::memcpy(out + done, PageOf(at / kPage, false) + at % kPage, run);
    });
}

void GuestPages::Write(std::size_t offset, const u8* in, std::size_t count) {
    ByPage(offset, count, kPage, [&](std::size_t at, std::size_t done, std::size_t run) {
        std::memcpy(PageOf(at / kPage, true) + at % kPage, in + done, run);
    });
}

// Pages stay cached. Evict clears the dirty mark, so a second call, such as the destructor's,
// writes back only what was written since.
void GuestPages::Finish() {
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
        Evict(slot);
    }
}

// Indices count from address, which need not be page-aligned itself. The pointer holds only until
// the next call, which may grow bytes or reuse the slot. Offsets must lie below size.
u8* GuestPages::PageOf(u64 index, bool dirty) {
    std::size_t slot;
    if (last_slot < slots.size() && slots[last_slot].index == index) {
        slot = last_slot; // the element next to the last one, most of the time
    } else if (const auto found = slot_of.find(index); found != slot_of.end()) {
        slot = found->second;
    } else {
        constexpr std::size_t kSlots = kSidePiece / kPage;
        if (slots.size() < kSlots) {
            slot = slots.size();
            slots.push_back({});
            bytes.resize(slots.size() * kPage);
        } else {
            slot = next_victim;
            next_victim = (next_victim + 1) % kSlots;
            // Slots are reused in turn. The write-back must come before the slot is relabelled,
            // because Evict takes the guest address from the old index.
            Evict(slot);
            slot_of.erase(slots[slot].index);
        }
        slots[slot] = {index, false};
        slot_of.emplace(index, slot);
        const u64 page_address = address + index * kPage;
        // The last page may be short: with a size of 10000, page 2 holds 1808 bytes.
        const std::size_t length = std::min<std::size_t>(kPage, size - index * kPage);
        u8* const page = bytes.data() + slot * kPage;
        if (safe_read) {
            memory.ReadBlock(page_address, page, length);
        } else {
            memory.ReadBlockUnsafe(page_address, page, length);
        }
    }
    // A later read must not clear the mark of an earlier write.
    slots[slot].dirty |= dirty;
    last_slot = slot;
    return bytes.data() + slot * kPage;
}

void GuestPages::Evict(std::size_t slot) {
    Slot& entry = slots[slot];
    if (!entry.dirty) {
        return;
    }
    entry.dirty = false;
    const std::size_t length = std::min<std::size_t>(kPage, size - entry.index * kPage);
    memory.WriteBlockCached(address + entry.index * kPage, bytes.data() + slot * kPage, length);
}

GatheredLines::GatheredLines(MemoryManager& memory_, u64 first_line_, s64 pitch_, u32 line_length_,
                             u32 line_count)
    : memory{memory_}, first_line{first_line_}, pitch{pitch_}, line_length{line_length_},
      size{static_cast<std::size_t>(u64{line_length_} * line_count)} {}

void GatheredLines::Read(std::size_t offset, u8* out, std::size_t count) {
    ByPage(offset, count, line_length, [&](std::size_t at, std::size_t done, std::size_t run) {
        const u64 line = at / line_length;
        const u64 line_address = first_line + static_cast<u64>(static_cast<s64>(line) * pitch);
        memory.ReadBlock(line_address + at % line_length, out + done, run);
    });
}

void SparseScratch::Read(std::size_t offset, u8* out, std::size_t count) {
    ByPage(offset, count, kPage, [&](std::size_t at, std::size_t done, std::size_t run) {
        const auto found = pages.find(at / kPage);
        if (found == pages.end()) {
            std::memset(out + done, 0, run);
        } else {
            std::memcpy(out + done, found->second.data() + at % kPage, run);
        }
    });
}

void SparseScratch::Write(std::size_t offset, const u8* in, std::size_t count) {
    ByPage(offset, count, kPage, [&](std::size_t at, std::size_t done, std::size_t run) {
        auto found = pages.find(at / kPage);
        if (found == pages.end()) {
            // Zeros for an absent page change nothing, as it already reads as zero. In a present
            // page they must be copied, since they may replace other bytes.
            if (std::all_of(in + done, in + done + run, [](u8 byte) { return byte == 0; })) {
                return;
            }
            found = pages.emplace(at / kPage, std::vector<u8>(kPage, 0)).first;
        }
        std::memcpy(found->second.data() + at % kPage, in + done, run);
    });
}

} // namespace Tegra::Engines::DmaSides
