/*
 * Serves guest memory reads from copies made earlier in the same translation, after testing that
 * no later write spoiled them. Snapshot looks for a kept copy of exactly the same address and
 * size, then tries the buffer cache, the page copies and last a fresh fill of the upload ring.
 * UniformWindow builds on Snapshot, and both it and IndexRange judge their kept answers by a hash
 * of per-block write counters. Those counters follow the translation's write list, so GensUpTo has
 * to count the list up to the wanted length before a hash is taken. The check switches compute
 * reused results again and log differences.
 */
#include "nvn/commands/read_reuse.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "nvn/commands/draw_profile.h"
#include "nvn/commands/gpu_view.h"
#include "nvn/objects/memory_pools.h"
#include "nvn/commands/range_stats.h"
#include "nvn/objects/render.h"
#include "rt.h"

namespace rt::nvn {

namespace {

using ull = unsigned long long;

constexpr uint64_t kBlockShift = 16;
// A write of this size spans at least 256 blocks, so GensUpTo adds it to the single `big` count
// instead of bumping a slot for each block.
constexpr uint64_t kBig = 16ull << 20;
constexpr uint64_t kGolden = 0x9e3779b97f4a7c15ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

// Only the first character decides, so "01" reads as off just like "0".
bool SwitchOn(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' && value[0] != '0';
}

// The variable's presence is enough here: even "0" turns the check on, unlike with SwitchOn. It is
// read once, at the first call.
bool SnapshotCheck() {
    static const bool on = std::getenv("RT_NVN_SNAPSHOT_CHECK") != nullptr;
    return on;
}

// On unless the value starts with 0; unset and empty both leave page copies on.
bool PageCopyOn() {
    static const bool on = [] {
        const char* value = std::getenv("RT_NVN_PAGE_COPY");
        return value == nullptr || value[0] != '0';
    }();
    return on;
}

// A missing list counts as empty, which lets the loops below index the list without a null test of
// their own.
uint64_t ListLength(const Translator& t) { return t.write_backs == nullptr ? 0 : t.write_backs->size(); }

// Ranges are half open: a write of 0x1000+0x100 does not touch a read that starts at 0x1100. A
// write of size 0 is tested by its start alone, because the overlap test below would miss one that
// starts exactly at `address`.
bool Touches(const WriteBack& write, uint64_t address, uint64_t size) {
    if (write.size == 0) return write.address >= address && write.address < address + size;
    return write.address < address + size && address < write.address + write.size;
}

// The first entry from `from` on that touches the range; the list length
// when none does.
uint64_t FirstWriteOver(const Translator& t, uint64_t from, uint64_t address, uint64_t size) {
    const uint64_t length = ListLength(t);
    for (uint64_t i = from; i < length; ++i) {
        if (Touches((*t.write_backs)[i], address, size)) return i;
    }
    return length;
}

// The range read as the GPU sees it; false when it took GPU parts.
bool HostView(Translator& t, uint64_t address, uint64_t size, std::vector<uint8_t>& bytes) {
    bytes.resize(size);
    std::vector<GpuPart> parts;
    ReadAsGpuSees(t, address, size, bytes.data(), &parts);
    return parts.empty();
}

// Totals over all translations rather than per Translator, atomic so that concurrent increments
// are not lost.
std::atomic<uint64_t> g_snapshot_checks{0}, g_snapshot_differ{0};
std::atomic<uint64_t> g_page_copy_checks{0}, g_page_copy_differ{0};
std::atomic<uint64_t> g_gens_checks{0}, g_gens_differ{0};

// Compares a reused copy (a kept snapshot, or a page copy when `page`)
// with the range read afresh as the GPU sees it.
void CheckKept(Translator& t, uint64_t address, uint64_t size, const uint8_t* kept, bool page) {
    std::vector<uint8_t> fresh;
    std::atomic<uint64_t>& differ = page ? g_page_copy_differ : g_snapshot_differ;
    const uint64_t checks = ++(page ? g_page_copy_checks : g_snapshot_checks);
    // A range with GPU parts is counted as checked but not compared, since HostView returns false
    // for it.
    if (HostView(t, address, size, fresh) && std::memcmp(fresh.data(), kept, size) != 0) {
        const ull a = address, n = size, count = ++differ;
        if (page) {
            Log("nvn: page copy check: the span's copy of 0x%llx+0x%llx differs from guest memory (#%llu)", a, n, count);
        } else {
            Log("nvn: snapshot check: a reused copy of 0x%llx+0x%llx differs from guest memory (#%llu)", a, n, count);
        }
    }
    // `checks` is the number this call drew from the increment, so just one caller sees each
    // multiple of 100000 and logs the summary.
    if (checks % 100000 == 0) {
        const ull total = checks, differing = differ.load();
        if (page) {
            Log("nvn: page copy check: %llu reads checked, %llu differ", total, differing);
        } else {
            Log("nvn: snapshot check: %llu reused copies checked, %llu differ", total, differing);
        }
    }
}

// Whether the kept entry still holds the range's bytes.
bool StillValid(Translator& t, Translator::SnapshotEntry& entry, uint64_t address, uint64_t size) {
    // Equal counter hashes are taken to mean that nothing was written since the copy. Unequal ones
    // prove little, because a counter covers a whole block and slots can be shared, so the exact
    // scan then decides. For a copy of 0x20000+0x100, a write at 0x28000 changes the counter of
    // block 2, yet the scan finds no overlap and the copy stays valid.
    const uint64_t length = ListLength(t);
    if (ReuseKindOn("gens") && entry.hash_valid) {
        const uint64_t hash = GensHash(GensUpTo(t, length), address, size);
        if (hash == entry.counters_hash) {
            if (!ReuseCheckOn()) return true;
            const uint64_t checks = ++g_gens_checks;
            const bool written = FirstWriteOver(t, entry.scanned, address, size) < length;
            // The counter moves only when the scan found a write; it keeps counting after the
            // first 20 have been logged.
            if (written && ++g_gens_differ <= 20) {
                Log("nvn: draw reuse check: write counters said 0x%llx+0x%llx was not written, the scan found a write",
                    static_cast<ull>(address), static_cast<ull>(size));
            }
            if (checks % 100000 == 0) {
                Log("nvn: draw reuse check: %llu snapshots kept by the write counters checked, %llu differed",
                    static_cast<ull>(checks), static_cast<ull>(g_gens_differ.load()));
            }
            // With the check on the scan's answer wins over the counters, so a copy they disagree
            // about is not reused.
            return !written;
        }
    }
    return FirstWriteOver(t, entry.scanned, address, size) == length;
}

// Records a copy under its address and size, replacing an older one. Writes past the write mark
// are not taken as covered: with the mark at 5 and 8 entries in the list, `scanned` is 5 and the
// next StillValid looks at entries 5 to 7 again.
void Enter(Translator& t, uint64_t address, uint64_t size, const UploadRing::Slice& slice) {
    Translator::SnapshotEntry& entry = t.snapshots[{address, size}];
    entry.slice = slice;
    entry.scanned = std::min(t.write_mark, ListLength(t));
    entry.hash_valid = false;
    if (ReuseKindOn("gens")) {
        const WriteGens& gens = GensUpTo(t, entry.scanned);
        // The counters cannot go back. If they already stand at 8 when `scanned` is 5, their hash
        // would hide writes 5 to 7, so the hash stays invalid and StillValid falls back to the
        // scan.
        if (gens.up_to == entry.scanned) {
            entry.counters_hash = GensHash(gens, address, size);
            entry.hash_valid = true;
        }
    }
}

} // namespace

// Made on first use, so a translation that never asks does not pay for the counter table of 16384
// entries, 64 KiB in all.
ReadReuse& ReuseOf(Translator& t) {
    if (!t.reuse) t.reuse = std::make_shared<ReadReuse>();
    return *t.reuse;
}

// Unset or empty means every kind is on, and exactly "0" means none. Otherwise the commas put
// around both strings make whole names match: "gens,index" becomes ",gens,index,", which contains
// ",index," but not ",ind,". Spaces are not trimmed.
bool ReuseKindIn(const char* value, const char* kind) {
    if (value == nullptr || value[0] == '\0') return true;
    if (std::strcmp(value, "0") == 0) return false;
    const std::string list = "," + std::string(value) + ",";
    return list.find("," + std::string(kind) + ",") != std::string::npos;
}

bool ReuseKindOn(const char* kind) {
    // Read and logged once. The pointer from getenv is kept for the life of the process, so the
    // environment variable must not be changed afterwards.
    static const char* const value = [] {
        const char* v = std::getenv("RT_NVN_DRAW_REUSE");
        if (v != nullptr && v[0] != '\0') Log("nvn: draw reuse: RT_NVN_DRAW_REUSE=%s", v);
        return v;
    }();
    return ReuseKindIn(value, kind);
}

bool ReuseCheckOn() {
    static const bool on = [] {
        const bool set = SwitchOn("RT_NVN_DRAW_REUSE_CHECK");
        if (set) Log("nvn: draw reuse: every reused result computed again and compared (RT_NVN_DRAW_REUSE_CHECK)");
        return set;
    }();
    return on;
}

void RequireInPool(uint64_t address, uint64_t size) {
    const PoolSpan pool = FindPool(address);
    // Compares the size with the room left instead of adding it to the address, so a huge size
    // cannot wrap around. In a pool of 0x1000+0x1000, address 0x1800 leaves 0x800 bytes and a size
    // of 0x801 throws.
    if (pool.size == 0 || size > pool.start + pool.size - address) throw NotYet("a buffer range outside its memory pool");
}


// Counts only the entries added since the last call, so the list may grow but entries already
// counted must not change. Asking for a smaller n than before returns counters that include later
// writes; a caller that cares compares `up_to` with its n, as Enter does.
WriteGens& GensUpTo(Translator& t, uint64_t n) {
    WriteGens& gens = ReuseOf(t).gens;
    const uint64_t until = std::min(n, ListLength(t));
    for (; gens.up_to < until; ++gens.up_to) {
        const WriteBack& write = (*t.write_backs)[gens.up_to];
        // `big` is part of every hash, so one such write changes the hash of all ranges. Size 0
        // belongs here because it has no last byte to take a block from.
        if (write.size == 0 || write.size >= kBig) {
            ++gens.big;
            continue;
        }
        // The last byte, not the end, picks the last block: 0x1fff0+0x20 bumps blocks 1 and 2,
        // while a write ending at 0x20000 bumps only block 1.
        const uint64_t last = (write.address + write.size - 1) >> kBlockShift;
        for (uint64_t block = write.address >> kBlockShift; block <= last; ++block) ++gens.counters[GensSlot(block)];
    }
    return gens;
}

// Multiplying before each addition makes the order count, so the same number of writes in another
// block of the range gives a different hash.
uint64_t GensHash(const WriteGens& gens, uint64_t address, uint64_t size) {
    uint64_t hash = 1 + gens.big * kGolden;
    // An empty range still hashes the block of its address. At 0x20000 with size 0, the
    // subtraction alone would give block 1 as the last and the loop from block 2 would not run.
    const uint64_t last = (address + std::max<uint64_t>(size, 1) - 1) >> kBlockShift;
    for (uint64_t block = address >> kBlockShift; block <= last; ++block) {
        hash = hash * kFnvPrime + gens.counters[GensSlot(block)];
    }
    return hash;
}

UploadRing::Slice Snapshot(Translator& t, uint64_t address, uint64_t size, uint64_t alignment, uint64_t lead,
                           uint64_t element_size) {
    // A shared copy needs only an offset that is a multiple of `element`; the full alignment is
    // asked for when this read gets its own allocation.
    const uint64_t element = element_size == 0 ? alignment : element_size;
    const bool profiled = ProfileDrawsOn();
    auto found = t.snapshots.end();
    {
        const PartTimer part(kPartLookup);
        found = t.snapshots.find({address, size});
    }
    if (found != t.snapshots.end()) {
        Translator::SnapshotEntry& entry = found->second;
        // A copy at offset 48 serves an element of 16 and a lead of 32, but not an element of 32
        // or a lead of 64. An unusable copy is replaced under the same key by Enter below.
        const bool usable = entry.slice.offset % element == 0 && entry.slice.offset >= lead;
        const bool valid = usable && StillValid(t, entry, address, size);
        if (profiled) ++(valid ? g_profile.snapshot_hits : usable ? g_profile.snapshot_stale : g_profile.snapshot_unusable);
        if (valid) {
            // The list was just found harmless up to its end, so the next lookup starts there.
            // Renewing the hash matters too: otherwise a harmless write in the same block would
            // force the scan on every later lookup.
            entry.scanned = ListLength(t);
            if (ReuseKindOn("gens")) {
                const WriteGens& gens = GensUpTo(t, entry.scanned);
                entry.counters_hash = GensHash(gens, address, size);
                entry.hash_valid = gens.up_to == entry.scanned;
            }
            if (SnapshotCheck() && entry.slice.pointer != nullptr) CheckKept(t, address, size, entry.slice.pointer, false);
            NoteRead(address, size, entry.slice.pointer, nullptr, true);
            return entry.slice;
        }
    }
    // Stale and unusable entries also arrive here, so they are counted as misses as well.
    if (profiled) ++g_profile.snapshot_misses;
    UploadRing::Slice slice;
    const bool cached = CachedRead(t, address, size, element, lead, slice);
    if (cached || (PageCopyOn() && PageCopy(t, address, size, element, lead, slice))) {
        if (!cached) {
            if (SnapshotCheck() && slice.pointer != nullptr) CheckKept(t, address, size, slice.pointer, true);
            NoteRead(address, size, slice.pointer, nullptr, true);
            VerifyPageCopy(t, address, size, slice);
        }
        RangeStatsNote(address, size, false);
        Enter(t, address, size, slice);
        return slice;
    }
    slice = t.upload->Allocate(size, alignment, lead);
    if (slice.pointer == nullptr) Fatal("nvn: a snapshot: the upload ring is not mapped");
    // The fill itself happens inside this argument, so the call must stay even when range
    // statistics are off.
    RangeStatsNote(address, size, FillAsGpuSees(t, address, size, slice));
    if (t.copy_stats != nullptr) t.copy_stats->read_fill_bytes += size;
    Enter(t, address, size, slice);
    return slice;
}

// Keeps one copy per block and hands out slices into it. On false, `slice` is untouched and the
// caller has to read the range another way.
bool UniformWindow(Translator& t, uint64_t address, uint64_t size, uint64_t alignment, UploadRing::Slice& slice) {
    static std::atomic<uint64_t> calls{0}, served{0}, copied{0}, pending{0}, past{0}, outside{0}, misaligned{0};
    if (!ReuseKindOn("windows")) return false;
    const uint64_t call = ++calls;
    if (call == 1000 || call % 1000000 == 0) {
        Log("nvn: uniform windows: %llu bindings read from a window (%llu windows copied); not used: %llu with writes "
            "pending, %llu past the 64 KB block, %llu outside a pool, %llu misaligned for an offset",
            static_cast<ull>(served.load()), static_cast<ull>(copied.load()), static_cast<ull>(pending.load()),
            static_cast<ull>(past.load()), static_cast<ull>(outside.load()), static_cast<ull>(misaligned.load()));
    }
    if (ListLength(t) > t.write_mark) return ++pending, false;
    // For address 0x12345 the block is 0x10000 to 0x20000, which leaves 0xdcbb bytes; a larger
    // binding would cross into the next block and is refused.
    const uint64_t block = address & ~((uint64_t{1} << kBlockShift) - 1);
    const uint64_t block_end = block + (uint64_t{1} << kBlockShift);
    if (size > block_end - address) return ++past, false;
    // A refusal further down leaves a new entry with `end` 0, which `serves` treats as not made,
    // so a later binding tries again.
    UniformWin& window = ReuseOf(t).windows[block];
    const WriteGens& gens = GensUpTo(t, ListLength(t));
    const bool serves = window.end != 0 && address >= window.start && address + size <= window.end &&
                        (address - window.start) % alignment == 0 &&
                        GensHash(gens, window.start, window.end - window.start) == window.counters_hash;
    if (!serves) {
        const PoolSpan pool = FindPool(address);
        if (pool.size == 0) return ++outside, false;
        // The window is cut to the pool, so the copy does not read beyond it: with a pool starting
        // at 0x14000, block 0x10000 gets a window from 0x14000.
        const uint64_t start = std::max(block, pool.start);
        const uint64_t end = std::min(block_end, pool.start + pool.size);
        if (address + size > end) return ++past, false;
        // The binding ends up at the copy's offset plus its distance from the window start, so
        // that distance must be aligned: with start 0x10000 and alignment 0x100, 0x10200 fits and
        // 0x10280 does not.
        if ((address - start) % alignment != 0) return ++misaligned, false;
        window.start = start;
        window.end = end;
        ++copied;
        window.slice = Snapshot(t, start, end - start, alignment, 0, 0);
        // The hash covers the whole window, so a write anywhere in its blocks sends the next
        // binding back to Snapshot, which may still return the same copy if the scan finds no
        // overlap.
        window.counters_hash = GensHash(GensUpTo(t, ListLength(t)), start, end - start);
        if (ReuseCheckOn()) window.check_valid = HostView(t, start, end - start, window.check_bytes);
    }
    slice = window.slice;
    slice.offset += address - window.start;
    if (slice.pointer != nullptr) slice.pointer += address - window.start;
    ++served;
    if (ReuseCheckOn() && window.check_valid) {
        static std::atomic<uint64_t> checks{0}, differ{0};
        const uint64_t check = ++checks;
        std::vector<uint8_t> fresh;
        if (HostView(t, address, size, fresh) &&
            std::memcmp(fresh.data(), window.check_bytes.data() + (address - window.start), size) != 0 &&
            ++differ <= 20) {
            Log("nvn: draw reuse check: the uniform window's bytes for 0x%llx+0x%llx differ from a fresh read",
                static_cast<ull>(address), static_cast<ull>(size));
        }
        if (check % 100000 == 0) {
            Log("nvn: draw reuse check: %llu uniform window reads checked, %llu differed", static_cast<ull>(check),
                static_cast<ull>(differ.load()));
        }
    }
    return true;
}

bool IndexRangeRead(Translator& t, uint64_t address, uint32_t shift, uint64_t count, uint32_t& smallest,
                    uint32_t& largest) {
    thread_local std::vector<uint8_t> bytes;
    // Only index sizes of 1, 2 and 4 bytes are read. On any false return the two outputs are left
    // as they were.
    if (count == 0 || shift > 2) return false;
    const uint64_t size = count << shift;
    bytes.resize(size);
    std::vector<GpuPart> parts;
    ReadAsGpuSees(t, address, size, bytes.data(), &parts);
    if (!parts.empty()) return false;
    uint32_t low = UINT32_MAX, high = 0;
    for (uint64_t i = 0; i < count; ++i) {
        // Starts at zero because fewer than four bytes may be copied in: the bytes 05 01 with
        // shift 1 give 0x0105, or 261.
        uint32_t value = 0;
        std::memcpy(&value, bytes.data() + (i << shift), size_t{1} << shift); // little-endian host
        low = std::min(low, value);
        high = std::max(high, value);
    }
    smallest = low;
    largest = high;
    return true;
}

bool IndexRange(Translator& t, uint64_t address, uint32_t shift, uint64_t count, uint32_t& smallest,
                uint32_t& largest) {
    // With writes past the write mark the range is read directly, and the answer is neither looked
    // up nor kept.
    if (!ReuseKindOn("index") || ListLength(t) > t.write_mark) {
        return IndexRangeRead(t, address, shift, count, smallest, largest);
    }
    // An empty range has no blocks to hash, so only the `big` seed is used; the kept answer for it
    // is false.
    const uint64_t hash = count == 0 ? 1 + GensUpTo(t, ListLength(t)).big * kGolden
                                     : GensHash(GensUpTo(t, ListLength(t)), address, count << shift);
    auto& answers = ReuseOf(t).indices;
    // The shift is part of the key because the same bytes give other values when read as 2-byte or
    // 4-byte indices.
    const auto key = std::tuple{address, count, uint64_t{shift}};
    // Unlike a snapshot there is no scan to fall back on: a changed hash means the range is read
    // again and the old answer overwritten.
    if (auto found = answers.find(key); found != answers.end() && found->second.counters_hash == hash) {
        const IndexAnswer& kept = found->second;
        if (ReuseCheckOn()) {
            static std::atomic<uint64_t> checks{0}, differ{0};
            const uint64_t check = ++checks;
            uint32_t low = 0, high = 0;
            const bool ok = IndexRangeRead(t, address, shift, count, low, high);
            if ((ok != kept.ok || (ok && (low != kept.smallest || high != kept.largest))) && ++differ <= 20) {
                Log("nvn: draw reuse check: kept index range of 0x%llx (%llu indices) %u..%u, read now %u..%u (%s / %s)",
                    static_cast<ull>(address), static_cast<ull>(count), kept.smallest, kept.largest, low, high,
                    kept.ok ? "ok" : "GPU part", ok ? "ok" : "GPU part");
            }
            if (check % 100000 == 0) {
                Log("nvn: draw reuse check: %llu kept index ranges checked, %llu differed", static_cast<ull>(check),
                    static_cast<ull>(differ.load()));
            }
        }
        smallest = kept.smallest;
        largest = kept.largest;
        return kept.ok;
    }
    IndexAnswer answer;
    answer.counters_hash = hash;
    // A false answer is kept too, so a range with GPU parts is not read again until its counters
    // change. The outputs mean something only when the result is true.
    answer.ok = IndexRangeRead(t, address, shift, count, answer.smallest, answer.largest);
    answers[key] = answer;
    smallest = answer.smallest;
    largest = answer.largest;
    return answer.ok;
}

} // namespace rt::nvn
