// Reads served from the queue's buffer cache: the entry holding the range
// is found or made, refused while a write in flight covers the read, and
// brought up to date page by page: a page copied or confirmed in this
// submission is valid, one unchanged since its copy is confirmed, and runs
// of the others are copied again before the part runs.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "memory/memory.h"
#include "memory/write_track.h"
#include "nvn/commands/buffer_cache.h"
#include "nvn/commands/draw_profile.h"
#include "nvn/commands/read_reuse.h"
#include "nvn/objects/render.h"
#include "nvn/vk_core.h"
#include "rt.h"

namespace rt::nvn {

namespace {

using ull = unsigned long long;

// Reads above 64 MiB are left out of the GPU check, which keeps a host copy of the expected bytes
// for each read it takes.
constexpr uint64_t kGpuCheckLimit = 0x4000000;
constexpr uint32_t kGpuCheckEvery = 16;

bool SetOn(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' && value[0] != '0';
}

// Read once per process. MakeEntry gives an entry a `check_copy` only when this is on, so
// elsewhere a non-empty `check_copy` stands for the check being enabled.
bool CheckOn() {
    static const bool on = SetOn("RT_NVN_BUFFER_CACHE_CHECK");
    return on;
}

// The upper limit on what is served, 0x19c as a mask. The environment settings can only narrow it:
// naming "textures" sets a bit that PhaseServed refuses anyway.
constexpr uint32_t kServedPhases = 1u << kPhaseCbufs | 1u << kPhaseStorage | 1u << kPhaseTexel |
                                   1u << kPhaseVertex | 1u << kPhaseIndex;

// The phases RT_NVN_BUFFER_CACHE_KINDS names (all when unset or empty).
uint32_t KindsMask() {
    static const uint32_t mask = [] {
        const char* value = std::getenv("RT_NVN_BUFFER_CACHE_KINDS");
        if (value == nullptr || value[0] == '\0') return ~0u;
        uint32_t bits = 0;
        for (uint32_t p = 0; p < kPhaseCount; ++p) {
            // A substring match, so any separator works: "vertex,index" gives bits 7 and 8, 0x180.
            if (std::strstr(value, kPhaseNames[p]) != nullptr) bits |= 1u << p;
        }
        Log("nvn: buffer cache serves only: %s (RT_NVN_BUFFER_CACHE_KINDS)", value);
        return bits;
    }();
    return mask;
}

// RT_NVN_BUFFER_CACHE_BISECT: six-second periods serving vertex, index,
// texel, cbufs, storage alone, then all kinds.
uint32_t BisectMask() {
    static std::atomic<int64_t> logged{-1};
    static const uint32_t kSettings[6] = {1u << kPhaseVertex, 1u << kPhaseIndex, 1u << kPhaseTexel,
                                          1u << kPhaseCbufs,  1u << kPhaseStorage, ~0u};
    static const char* const kNames[6] = {"vertex", "index", "texel", "cbufs", "storage", "all kinds"};
    const double uptime = Uptime().second;
    // At 15.0 s the period is 2, so texel reads are served alone; the cycle starts over after 36
    // s.
    const int64_t period = static_cast<int64_t>(uptime / 6.0);
    const int64_t setting = period % 6;
    int64_t last = logged.load();
    // Several threads may notice a new period together; the exchange succeeds for one of them, so
    // each change is logged once.
    if (last != period && logged.compare_exchange_strong(last, period)) {
        Log("nvn: buffer cache bisect: t=%.1f s: now %s", uptime, kNames[setting]);
    }
    return kSettings[setting];
}

bool PhaseServed(uint32_t phase) {
    // The range test comes first because shifting a 32-bit mask by 32 or more is undefined.
    if (phase >= kPhaseCount || (kServedPhases >> phase & 1) == 0) return false;
    static const bool bisect = SetOn("RT_NVN_BUFFER_CACHE_BISECT");
    // The bisect setting replaces the kinds setting rather than combining with it.
    return ((bisect ? BisectMask() : KindsMask()) >> phase & 1) != 0;
}

uint64_t RoundDown(uint64_t value, uint64_t unit) { return value - value % unit; }
uint64_t RoundUp(uint64_t value, uint64_t unit) { return RoundDown(value + unit - 1, unit); }

// The entry whose copy of the read lands at a usable offset.
BufferCache::Entry* Lookup(BufferCache& cache, uint64_t address, uint64_t size, uint64_t alignment, uint64_t lead) {
    // This is the first entry starting above the address, so the walk steps back before it looks
    // at one.
    auto it = cache.entries.upper_bound(address);
    while (it != cache.entries.begin()) {
        --it;
        BufferCache::Entry& entry = *it->second;
        // Entries are ordered by start and none is longer than `largest_span`, so from here down
        // none can reach the address. The span is not lowered on eviction, which at worst makes
        // the walk longer.
        if (address >= entry.start + cache.largest_span) break;
        const uint64_t offset = address - entry.start + entry.offset;
        // One entry must hold the whole read; a read that straddles two entries is not pieced
        // together. The offset tests can reject an entry that does cover the range, because its
        // shift was chosen for another read.
        if (entry.end >= address + size && offset % alignment == 0 && offset >= lead) return &entry;
    }
    return nullptr;
}

// A new entry over the 256 KiB blocks of the read, shifted so that the
// read lands on its alignment; null when there is no room or it cannot
// land at `lead` or above.
BufferCache::Entry* MakeEntry(Translator& t, uint64_t address, uint64_t size, uint64_t alignment, uint64_t lead) {
    BufferCache& cache = *t.buffer_cache;
    const bool profile = ProfileDrawsOn();
    const uint64_t start = RoundDown(address, kCacheBlock);
    const uint64_t end = RoundUp(address + size, kCacheBlock);
    // The cache offset must be aligned even where the guest address is not. For an address 0x1004
    // into its block and an alignment of 16, the remainder is 4 and the shift 12, so the read
    // lands at 0x1010.
    const uint64_t shift = (alignment - (address % kCacheBlock) % alignment) % alignment;
    // The shift counts towards the size: a one-block range shifted by 12 bytes takes two blocks.
    const uint64_t blocks = (end - start + shift + kCacheBlock - 1) / kCacheBlock;
    // The comparison with `block_count` comes before the narrowing to 32 bits, so an oversized
    // request cannot wrap into a small one. Passing `t.retired` limits eviction to entries whose
    // last submission has finished.
    const int64_t first = blocks > cache.block_count ? -1 : cache.Allocate(static_cast<uint32_t>(blocks), t.retired);
    if (first < 0) {
        if (profile) ++g_profile.cache_no_room;
        return nullptr;
    }
    auto entry = std::make_unique<BufferCache::Entry>();
    entry->start = start;
    entry->end = end;
    entry->offset = static_cast<uint64_t>(first) * kCacheBlock + shift;
    entry->first_block = static_cast<uint32_t>(first);
    entry->blocks = static_cast<uint32_t>(blocks);
    // The run is given back before leaving. No entry names these blocks yet, so eviction could
    // never free them.
    if ((address % kCacheBlock) + entry->offset < lead) {
        std::fill_n(cache.block_use.begin() + first, blocks, uint8_t{0});
        if (profile) ++g_profile.cache_too_early;
        return nullptr;
    }
    // An entry already at this start could not hold the read: it gives way
    // only when no submission in flight still reads its blocks.
    if (auto old = cache.entries.find(start); old != cache.entries.end()) {
        const BufferCache::Entry& kept = *old->second;
        if (kept.last_use > t.retired) {
            std::fill_n(cache.block_use.begin() + first, blocks, uint8_t{0});
            if (profile) ++g_profile.cache_no_room;
            return nullptr;
        }
        // The replaced entry's blocks are cleared before it is erased, since its record is the
        // only one of where they are.
        std::fill_n(cache.block_use.begin() + kept.first_block, kept.blocks, uint8_t{0});
        cache.entries.erase(old);
    }
    const uint64_t pages = (end - start) / kCachePage;
    entry->page_generation.assign(pages, 0);
    // Submission 0 means never copied, so the first read of each page copies it whatever its
    // generation says.
    entry->page_submission.assign(pages, 0);
    if (CheckOn()) entry->check_copy.assign(end - start, 0);
    cache.largest_span = std::max(cache.largest_span, end - start);
    if (profile) ++g_profile.cache_made;
    // The entry lives on the heap, so this pointer stays good after the move into the map, until
    // the entry is erased.
    BufferCache::Entry* made = entry.get();
    cache.entries[start] = std::move(entry);
    return made;
}

void AddPending(BufferCache::Entry& entry, const WriteBack& write) {
    // A write of size 0 is treated as touching one byte.
    const uint64_t end = write.address + std::max<uint64_t>(write.size, 1);
    // Clipped to the entry, because later reads of other ranges in it use the same list; writes
    // wholly outside it are dropped.
    const uint64_t from = std::max(write.address, entry.start);
    const uint64_t to = std::min(end, entry.end);
    if (from < to) entry.pending_ranges.emplace_back(from, to);
}

// Whether a write of an in-flight or the current submission covers the read.
bool WrittenInFlight(Translator& t, BufferCache::Entry& entry, uint64_t address, uint64_t size) {
    // Writes of earlier submissions are collected once per entry and submission. The current
    // submission's list is still growing, so `pending_scanned` remembers how far it was read and
    // later calls add only the new writes.
    if (entry.pending_for != t.submission) {
        entry.pending_for = t.submission;
        entry.pending_scanned = 0;
        entry.pending_ranges.clear();
        for (const EarlierWrites& earlier : t.earlier) {
            if (earlier.list == nullptr) continue;
            for (const WriteBack& write : *earlier.list) AddPending(entry, write);
        }
    }
    if (t.write_backs != nullptr) {
        for (; entry.pending_scanned < t.write_backs->size(); ++entry.pending_scanned) {
            AddPending(entry, (*t.write_backs)[entry.pending_scanned]);
        }
    }
    // Both ranges exclude their end, so a write ending exactly where the read starts does not
    // count.
    return std::any_of(entry.pending_ranges.begin(), entry.pending_ranges.end(),
                       [&](const auto& range) { return range.first < address + size && address < range.second; });
}

// Copies the run of pages [first, last) of the entry again.
void CopyPages(Translator& t, BufferCache::Entry& entry, uint64_t first, uint64_t last) {
    const uint64_t address = entry.start + first * kCachePage;
    const uint64_t length = (last - first) * kCachePage;
    // Watching starts and the generation is taken before the bytes are read. A guest write landing
    // during the read then counts as a change after this copy; taken afterwards, the generation
    // would hide it.
    writetrack::Watch(address, length);
    const uint32_t generation = writetrack::Now();
    const UploadRing::Slice slice = t.upload->Allocate(length, 16, 0);
    if (slice.pointer == nullptr) Fatal("nvn: buffer cache: the upload ring is not mapped");
    g_mem.Read(address, slice.pointer, length);
    // Only queued here: the cache buffer receives the bytes when the copies run, ahead of the
    // part's commands.
    t.cache_copies->push_back({slice.buffer, {slice.offset, entry.offset + (address - entry.start), length}});
    if (!entry.check_copy.empty()) std::memcpy(entry.check_copy.data() + (address - entry.start), slice.pointer, length);
    for (uint64_t page = first; page < last; ++page) {
        entry.page_generation[page] = generation;
        entry.page_submission[page] = t.submission;
    }
    if (t.copy_stats != nullptr) t.copy_stats->read_fill_bytes += length;
}

// One write-tracking query for pages [first, last) when each was copied
// before and none is stamped for this submission yet: unchanged since the
// oldest of their generations means unchanged since each one's own. Stamps
// them when so.
bool AllUnchanged(const Translator& t, BufferCache::Entry& entry, uint64_t first, uint64_t last) {
    uint32_t oldest = UINT32_MAX;
    for (uint64_t page = first; page < last; ++page) {
        // A page that was never copied has no generation to compare, so the caller falls back to
        // going page by page.
        if (entry.page_submission[page] == 0) return false;
        oldest = std::min(oldest, entry.page_generation[page]);
    }
    // With generations 5 and 9 the query asks about changes since 5. A change at 7 to the second
    // page fails it although that copy is newer; the page-by-page pass then sorts that out.
    if (writetrack::ChangedSince(entry.start + first * kCachePage, (last - first) * kCachePage, oldest)) return false;
    for (uint64_t page = first; page < last; ++page) entry.page_submission[page] = t.submission;
    return true;
}

// Stamps or copies the pages of the read; the pages reused and copied.
std::pair<uint64_t, uint64_t> BringUpToDate(Translator& t, BufferCache::Entry& entry, uint64_t address, uint64_t size) {
    // Page indices within the entry, `last` exclusive. In an entry starting at 0, a read of 0x20
    // bytes at 0x1ff0 touches pages 1 and 2, giving first = 1 and last = 3.
    const uint64_t first = (RoundDown(address, kCachePage) - entry.start) / kCachePage;
    const uint64_t last = (RoundUp(address + size, kCachePage) - entry.start) / kCachePage;
    auto current = [&](uint64_t page) {
        // A page already stamped by this submission is accepted without another query.
        if (entry.page_submission[page] == t.submission) return true;
        if (entry.page_submission[page] != 0 &&
            !writetrack::ChangedSince(entry.start + page * kCachePage, kCachePage, entry.page_generation[page])) {
            entry.page_submission[page] = t.submission;
            return true;
        }
        return false;
    };
    // The usual case of nothing changed costs one query instead of one per page.
    if (AllUnchanged(t, entry, first, last)) return {last - first, 0};
    uint64_t reused = 0, copied = 0;
    for (uint64_t page = first; page < last;) {
        if (current(page)) {
            ++reused;
            ++page;
            continue;
        }
        // Neighbouring stale pages are gathered so that they share one upload slice and one copy.
        // With pages 0 to 5 and only 2 and 3 stale, the run is [2, 4), page 4 ends it, and the
        // totals are 4 reused and 2 copied.
        uint64_t end = page + 1;
        while (end < last && !current(end)) ++end;
        // The page that ended the run was found current.
        reused += end < last;
        CopyPages(t, entry, page, end);
        copied += end - page;
        // Steps past the page that ended the run, which has been counted already; at the end of
        // the read there is no such page.
        page = end + (end < last);
    }
    return {reused, copied};
}

// RT_NVN_BUFFER_CACHE_CHECK: the served bytes against guest memory as the
// GPU sees it; differing pages not written since their copy are missed.
void CheckServed(Translator& t, const BufferCache::Entry& entry, uint64_t address, uint64_t size) {
    static std::atomic<uint64_t> missed_logged{0};
    DrawProfile& count = g_profile;
    std::vector<uint8_t> fresh(size);
    std::vector<GpuPart> parts;
    ReadAsGpuSees(t, address, size, fresh.data(), &parts);
    const uint64_t compared = ++count.check_compared;
    const uint8_t* copy = entry.check_copy.data() + (address - entry.start);
    // Compares with the host-side `check_copy`, not with the cache buffer itself. A read with GPU
    // parts goes on to the page comparison even when the bytes match.
    if (parts.empty() && std::memcmp(fresh.data(), copy, size) == 0) {
        if (compared % 100000 == 0) {
            Log("nvn: buffer cache check: %llu served reads compared, %llu differ", static_cast<ull>(compared),
                static_cast<ull>(count.check_differ.load()));
        }
        return;
    }
    const uint64_t differing = ++count.check_differ;
    uint64_t seen = 0, missed = 0;
    for (uint64_t page = RoundDown(address, kCachePage); page < address + size; page += kCachePage) {
        // The first and last page are clipped to the read, since `fresh` holds only its bytes.
        const uint64_t from = std::max(page, address);
        const uint64_t to = std::min(page + kCachePage, address + size);
        uint64_t at = from;
        while (at < to && fresh[at - address] == copy[at - address]) ++at;
        if (at == to) continue;
        const uint64_t index = (page - entry.start) / kCachePage;
        // A page reported as changed since its copy was written after it was served, which
        // tracking did notice. A page that differs without such a report is one that tracking
        // missed.
        if (writetrack::ChangedSince(page, kCachePage, entry.page_generation[index])) {
            ++seen;
            continue;
        }
        ++missed;
        ++count.check_missed;
        if (++missed_logged <= 12) {
            Log("nvn: buffer cache check: MISSED page 0x%llx (entry 0x%llx-0x%llx, copied at generation %u in submission "
                "%llu, now submission %llu; writetrack: %s); first difference at +0x%llx: copy %02x, guest %02x",
                static_cast<ull>(page), static_cast<ull>(entry.start), static_cast<ull>(entry.end),
                entry.page_generation[index], static_cast<ull>(entry.page_submission[index]),
                static_cast<ull>(t.submission), writetrack::Describe(page).c_str(), static_cast<ull>(at - page),
                copy[at - address], fresh[at - address]);
        }
    }
    // Reads with missed pages are always logged; the others only for the first 20 and then every
    // thousandth.
    if (missed > 0 || differing <= 20 || differing % 1000 == 0) {
        Log("nvn: buffer cache check: a served read of 0x%llx+0x%llx differs from guest memory as the GPU sees it "
            "(#%llu; %zu GPU parts; pages differing: %llu written during this translation (seen), %llu MISSED)",
            static_cast<ull>(address), static_cast<ull>(size), static_cast<ull>(differing), parts.size(),
            static_cast<ull>(seen), static_cast<ull>(missed));
    }
}

// One served read in 16 is also copied back from the cache on the GPU and
// compared at retirement.
void VerifyOnGpu(Translator& t, const BufferCache& cache, uint64_t address, uint64_t size, uint64_t offset) {
    static std::atomic<uint64_t> served{0};
    if (t.cache_verifications == nullptr || t.readback == nullptr || size > kGpuCheckLimit) return;
    // Counts only the reads that passed the tests above, so the 16th, 32nd and so on are verified.
    if (++served % kGpuCheckEvery != 0) return;
    std::vector<uint8_t> bytes(size);
    std::vector<GpuPart> parts;
    ReadAsGpuSees(t, address, size, bytes.data(), &parts);
    // Reads with GPU parts are skipped; the comparison needs expected bytes that are complete on
    // the host.
    if (!parts.empty()) return;
    // Vulkan does not allow a buffer copy inside a render pass, so an open one is ended first.
    EndOpenPass(t.cmd);
    const UploadRing::Slice slice = t.readback->Allocate(size, 16, 0);
    if (slice.pointer == nullptr) return;
    const VkBufferCopy region{offset, slice.offset, size};
    Vk().device->GetDispatchLoader().vkCmdCopyBuffer(*t.cmd, CacheBuffer(cache), slice.buffer, 1, &region);
    CacheVerify verify;
    verify.address = address;
    verify.phase = t_phase;
    verify.checked = slice.pointer;
    // The expected bytes are kept with the record because guest memory may change before the GPU
    // copy can be compared.
    verify.expected = std::move(bytes);
    t.cache_verifications->push_back(std::move(verify));
}

} // namespace

bool CachedRead(Translator& t, uint64_t address, uint64_t size, uint64_t alignment, uint64_t lead,
                UploadRing::Slice& slice) {
    // On each false return `slice` is left as it was, and the caller has to get the bytes another
    // way.
    if (!t.buffer_cache || t.cache_copies == nullptr || size == 0 || ThreadReadNotes().collecting) return false;
    if (!PhaseServed(t_phase)) return false;
    BufferCache& cache = *t.buffer_cache;
    const uint64_t align = std::max<uint64_t>(alignment, 1);
    // With these limits address + size, even rounded up to a block, stays below 2^64, so the range
    // arithmetic that follows cannot wrap.
    if (size > UINT64_MAX / 4 || address > UINT64_MAX / 2) return false;
    BufferCache::Entry* entry = Lookup(cache, address, size, align, lead);
    if (entry == nullptr) entry = MakeEntry(t, address, size, align, lead);
    if (entry == nullptr) return false;
    const bool profile = ProfileDrawsOn();
    // Tested before any page is stamped or copied: guest memory may not yet hold what the GPU is
    // writing, and a copy taken now would keep the old bytes. An entry made just above stays,
    // ready for later reads.
    if (WrittenInFlight(t, *entry, address, size)) {
        if (profile) ++g_profile.cache_pending;
        return false;
    }
    const auto [reused, copied] = BringUpToDate(t, *entry, address, size);
    // Holds the entry's blocks until this submission retires, since eviction and replacement both
    // compare `last_use` with the retired submission.
    entry->last_use = t.submission;
    if (profile) {
        ++g_profile.cache_served;
        g_profile.cache_pages_reused += reused;
        g_profile.cache_pages_copied += copied;
        g_profile.cache_copied_bytes += copied * kCachePage;
    }
    if (!entry->check_copy.empty()) CheckServed(t, *entry, address, size);
    const uint64_t offset = address - entry->start + entry->offset;
    // The null pointer marks a slice with no host mapping; its bytes can be reached only through
    // the buffer and offset.
    slice = {CacheBuffer(cache), offset, nullptr};
    if (!entry->check_copy.empty()) VerifyOnGpu(t, cache, address, size, offset);
    return true;
}

} // namespace rt::nvn
