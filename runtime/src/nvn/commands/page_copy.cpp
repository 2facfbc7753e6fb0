// Page copies: 256 KiB-aligned spans of upload memory filled page by page
// with guest memory as the GPU sees it, shared by every read of the part
// that falls into them. A span is passed over for a read when a write of
// the part landed on one of the read's pages after that page was filled.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>

#include "memory/write_track.h"
#include "nvn/commands/buffer_cache.h"
#include "nvn/commands/draw_profile.h"
#include "nvn/commands/gpu_view.h"
#include "nvn/commands/read_reuse.h"
#include "nvn/objects/render.h"
#include "nvn/vk_core.h"
#include "rt.h"

namespace rt::nvn {

namespace {

using ull = unsigned long long;
using Span = Translator::Span;

bool CheckOn() {
    static const bool on = std::getenv("RT_NVN_PAGE_COPY_CHECK") != nullptr;
    return on;
}

// Works by remainder, so the unit only has to be non-zero: 1000 in units of 256 goes down to 768,
// and RoundUp makes it 1024.
uint64_t RoundDown(uint64_t value, uint64_t unit) { return value - value % unit; }
uint64_t RoundUp(uint64_t value, uint64_t unit) { return RoundDown(value + unit - 1, unit); }

uint64_t ListLength(const Translator& t) { return t.write_backs == nullptr ? 0 : t.write_backs->size(); }
// The mark kept in page_fill: one more than the index of the first write the fill is taken not to
// hold, so that 0 stays free for an unfilled page. With write_mark 5 and 8 writes listed the mark
// is 6: write 4 counts as held, write 5 does not. A write_mark past the list's end is cut to its
// length.
uint64_t FillMark(const Translator& t) { return std::min(t.write_mark, ListLength(t)) + 1; }

// A write of size 0 counts as one byte, so it still overlaps the page it lies on.
uint64_t WriteEnd(const WriteBack& write) { return write.address + std::max<uint64_t>(write.size, 1); }

// Records the list's writes over the span that it has not looked at yet.
void ScanWrites(const Translator& t, uint64_t start, Span& span) {
    // span.scanned lives on between calls, so a write is compared with a span once, however many
    // reads try that span. This needs a list that only grows while spans exist, since the recorded
    // indices point into it.
    for (const uint64_t length = ListLength(t); span.scanned < length; ++span.scanned) {
        const WriteBack& write = (*t.write_backs)[span.scanned];
        // Clipping keeps every recorded range inside the span; StaleKind relies on that when it
        // subtracts start and indexes page_fill.
        const uint64_t from = std::max(write.address, start);
        const uint64_t to = std::min(WriteEnd(write), span.end);
        if (from < to) span.writes.push_back({from, to, span.scanned});
    }
}

// The kind of a write that makes the span stale for the read; -1 when the
// read's filled pages all hold their bytes.
int StaleKind(const Translator& t, uint64_t start, const Span& span, uint64_t address, uint64_t size) {
    for (const Span::Write& write : span.writes) {
        const uint64_t from = std::max(write.start, RoundDown(address, kCachePage));
        const uint64_t to = std::min(write.end, address + size);
        if (from >= to) continue;
        for (uint64_t page = (from - start) / kCachePage; page <= (to - 1 - start) / kCachePage; ++page) {
            const uint64_t mark = span.page_fill[page];
            // An unfilled page cannot be stale, as FillPages has yet to fill it. For a filled one,
            // mark 6 makes write 5 and later writes stale and lets write 4 pass.
            if (mark != 0 && mark - 1 <= write.index) return (*t.write_backs)[write.index].kind;
        }
    }
    return -1;
}

// Whether the span can serve the read: it holds it at a usable offset and
// no write landed on a filled page of the read.
bool Serves(Translator& t, uint64_t start, Span& span, uint64_t address, uint64_t size, uint64_t alignment,
            uint64_t lead) {
    const bool profile = ProfileDrawsOn();
    if (span.end < address + size) {
        if (profile) ++g_profile.blocks_not_holding;
        return false;
    }
    const uint64_t offset = address - start + span.offset;
    if (offset < lead || offset % alignment != 0) {
        if (profile) ++g_profile.blocks_too_early;
        return false;
    }
    // The scan follows the two cheap tests, so a span that cannot hold or place the read costs no
    // walk over the writes. It must precede StaleKind, which sees only recorded writes.
    ScanWrites(t, start, span);
    if (const int kind = StaleKind(t, start, span, address, size); kind >= 0) {
        if (profile) {
            ++g_profile.stale_blocks;
            ++g_profile.stale_by_kind[static_cast<size_t>(std::min(kind, 5))];
        }
        return false;
    }
    return true;
}

// The first span that serves the read, from the highest start down (spans
// of one start oldest first).
Translator::Span* FindSpan(Translator& t, uint64_t address, uint64_t size, uint64_t alignment, uint64_t lead,
                           uint64_t& start) {
    auto group_end = t.spans.upper_bound(address);
    while (group_end != t.spans.begin()) {
        const uint64_t key = std::prev(group_end)->first;
        // No span is longer than largest_span, so neither this start nor a lower one can reach the
        // address.
        if (address >= key + t.largest_span) break;
        const auto group_begin = t.spans.lower_bound(key);
        for (auto it = group_begin; it != group_end; ++it) {
            if (Serves(t, key, it->second, address, size, alignment, lead)) {
                start = key;
                return &it->second;
            }
        }
        group_end = group_begin;
    }
    return nullptr;
}

// Adds an unfilled span for a read that no existing one serves. Stale spans remain in the map,
// because earlier slices point into them and they can still serve reads of their other pages.
Translator::Span& MakeSpan(Translator& t, uint64_t address, uint64_t size, uint64_t alignment, uint64_t lead,
                           uint64_t& start) {
    // Moves the whole span up so that the read lands on an aligned offset. With alignment 16 and a
    // read 260 bytes into its block, 260 % 16 is 4 and the shift is 12, which puts the read at
    // 272, or 17 * 16. The outer remainder turns a full step into 0 when the read is aligned
    // already.
    const uint64_t shift = (alignment - (address % kCacheBlock) % alignment) % alignment;
    if (shift != 0 && ProfileDrawsOn() && t_phase < kProfilePhases) ++g_profile.shifted_blocks[t_phase];
    start = RoundDown(address, kCacheBlock);
    // A read that crosses a block boundary gets a longer span: 64 KiB read from 224 KiB into a
    // block end at 288 KiB, so the span covers 512 KiB. Hence FindSpan bounds its search by
    // largest_span and not by one block.
    const uint64_t end = RoundUp(RoundUp(address + size, kCachePage), kCacheBlock);
    const uint64_t into = address % kCacheBlock + shift;
    // The read sits `into` bytes past the slice's start, so the slice itself only needs the rest
    // of the lead: lead 4096 with into 1024 asks for 3072.
    const uint64_t least = lead > into ? lead - into : 0;
    UploadRing::Slice slice = t.upload->Allocate(end - start + shift, std::max<uint64_t>(kCachePage, alignment), least);
    if (slice.pointer == nullptr) Fatal("nvn: a page copy: the upload ring is not mapped");
    Span span;
    span.end = end;
    span.buffer = slice.buffer;
    span.offset = slice.offset + shift;
    span.pointer = slice.pointer + shift;
    span.page_fill.assign((end - start) / kCachePage, 0);
    // As long as write_mark does not go back, every fill of this span gets a mark above this
    // index, so earlier writes could never make a page stale and are skipped.
    span.scanned = std::min(t.write_mark, ListLength(t));
    t.largest_span = std::max(t.largest_span, end - start);
    if (ProfileDrawsOn()) ++g_profile.blocks_reserved;
    return t.spans.emplace(start, std::move(span))->second;
}

// RT_NVN_PAGE_COPY_CHECK: what the read found, kept for its comparison.
void Describe(const Translator& t, bool made, uint64_t start, const Span& span, uint64_t address, uint64_t size) {
    std::string& note = PageNote();
    char item[96];
    std::snprintf(item, sizeof item, "%s block 0x%llx, writes now %zu, pending from %lld; fill index per page:",
                  made ? "new" : "old", static_cast<ull>(start), static_cast<size_t>(ListLength(t)),
                  static_cast<long long>(t.write_mark));
    note = item;
    const uint64_t first = (RoundDown(address, kCachePage) - start) / kCachePage;
    const uint64_t last = (RoundUp(address + size, kCachePage) - start) / kCachePage;
    for (uint64_t page = first; page < last; ++page) note += " " + std::to_string(span.page_fill[page]);
    note += "; writes over the read (index kind origin stage):";
    for (uint64_t i = 0; i < ListLength(t); ++i) {
        const WriteBack& write = (*t.write_backs)[i];
        if (write.address >= address + size || WriteEnd(write) <= address) continue;
        std::snprintf(item, sizeof item, " %zu/%u/%u/%u", static_cast<size_t>(i), write.kind, write.flags, write.tag);
        note += item;
    }
    note += "; earlier submissions' writes over it:";
    for (size_t e = 0; e < t.earlier.size(); ++e) {
        if (t.earlier[e].list == nullptr) continue;
        for (const WriteBack& write : *t.earlier[e].list) {
            if (write.address >= address + size || WriteEnd(write) <= address) continue;
            // Counted back from the newest: of three earlier entries, index 2 prints as s-1 and
            // index 0 as s-3.
            note += " s-" + std::to_string(t.earlier.size() - e);
        }
    }
}

// Fills the read's unfilled pages; false when a run could not be filled.
bool FillPages(Translator& t, uint64_t start, Span& span, uint64_t address, uint64_t size, bool& filled) {
    const uint64_t first = (RoundDown(address, kCachePage) - start) / kCachePage;
    const uint64_t last = (RoundUp(address + size, kCachePage) - start) / kCachePage;
    for (uint64_t page = first; page < last; ++page) {
        if (span.page_fill[page] != 0) continue;
        // Unfilled neighbours are joined into one run, so FillAsGpuSees is called once per gap and
        // not once per page.
        uint64_t end = page + 1;
        while (end < last && span.page_fill[end] == 0) ++end;
        const uint64_t at = start + page * kCachePage;
        const uint64_t length = (end - page) * kCachePage;
        const UploadRing::Slice run{span.buffer, span.offset + page * kCachePage,
                                    span.pointer == nullptr ? nullptr : span.pointer + page * kCachePage};
        try {
            t_page_fill = true;
            FillAsGpuSees(t, at, length, run);
            t_page_fill = false;
        } catch (const NotYet&) {
            t_page_fill = false;
            if (ProfileDrawsOn()) ++g_profile.fallback_reads;
            // The run's marks stay 0, so a later read tries it again; runs filled earlier in this
            // call keep their marks.
            return false;
        }
        const uint64_t mark = FillMark(t);
        for (uint64_t p = page; p < end; ++p) span.page_fill[p] = mark;
        if (writetrack::CheckOn()) writetrack::Watch(at, length);
        if (t.copy_stats != nullptr) t.copy_stats->read_fill_bytes += length;
        if (ProfileDrawsOn()) g_profile.copied_bytes += length;
        filled = true;
        // The loop's ++page then steps over page `end`, which needs no visit: it is either the end
        // of the range or already filled.
        page = end;
    }
    return true;
}

} // namespace

// Describe overwrites the note on each checked read and VerifyPageCopy copies it, so a
// verification has to follow its own read on the same thread, before the next one.
std::string& PageNote() {
    thread_local std::string note;
    return note;
}

// Fills a second copy of the range directly, without spans, and records GPU copies of both into
// readback memory. Nothing is compared here: the CacheVerify entry keeps the pointers for later,
// since the recorded copies have not run yet.
void VerifyPageCopy(Translator& t, uint64_t address, uint64_t size, const UploadRing::Slice& slice) {
    constexpr uint64_t kLargest = 0x1000000;
    constexpr uint64_t kEvery = 8;
    static std::atomic<uint64_t> reads{0};
    if (!CheckOn() || t.cache_verifications == nullptr || t.readback == nullptr || t.upload == nullptr ||
        size == 0 || size > kLargest) {
        return;
    }
    // Counts only reads that passed the tests above, over all threads: the 8th, the 16th and so on
    // are checked.
    if (++reads % kEvery != 0) return;
    const UploadRing::Slice own = t.upload->Allocate(size, 16, 0);
    if (own.pointer == nullptr) return;
    bool with_gpu_parts = false;
    try {
        with_gpu_parts = FillAsGpuSees(t, address, size, own);
    } catch (const NotYet&) {
        return;
    }
    const UploadRing::Slice checked = t.readback->Allocate(size, 16, 0);
    const UploadRing::Slice own_back = t.readback->Allocate(size, 16, 0);
    if (checked.pointer == nullptr || own_back.pointer == nullptr) return;
    // Vulkan does not allow vkCmdCopyBuffer inside a render pass.
    EndOpenPass(t.cmd);
    FullBarrier(t.cmd); // the own copy's GPU parts land first
    const auto& dld = Vk().device->GetDispatchLoader();
    const VkBufferCopy from_span{slice.offset, checked.offset, size};
    dld.vkCmdCopyBuffer(*t.cmd, slice.buffer, checked.buffer, 1, &from_span);
    const VkBufferCopy from_own{own.offset, own_back.offset, size};
    dld.vkCmdCopyBuffer(*t.cmd, own.buffer, own_back.buffer, 1, &from_own);
    CacheVerify verify;
    verify.address = address;
    verify.phase = t_phase;
    verify.checked = checked.pointer;
    verify.expected.resize(size);
    verify.own_copy = own_back.pointer;
    verify.with_gpu_parts = with_gpu_parts ? 1 : 0;
    verify.description = PageNote();
    t.cache_verifications->push_back(std::move(verify));
}

bool PageCopy(Translator& t, uint64_t address, uint64_t size, uint64_t alignment, uint64_t lead,
              UploadRing::Slice& slice) {
    // With the address below 2^63 and the size below 2^62, address + size and its rounding up to a
    // block cannot overflow.
    if (size == 0 || t.upload == nullptr || size > UINT64_MAX / 4 || address > UINT64_MAX / 2) return false;
    // The alignment is used as a divisor, so 0 has to become 1.
    const uint64_t align = std::max<uint64_t>(alignment, 1);
    uint64_t start = 0;
    Span* span = nullptr;
    {
        // The fill below times its own parts (guest read, overlay, ...).
        const PartTimer part(kPartPageSearch);
        span = FindSpan(t, address, size, align, lead, start);
        const bool made = span == nullptr;
        if (made) span = &MakeSpan(t, address, size, align, lead, start);
        // Runs before FillPages, so the note shows the marks as the read found them, with 0 for
        // pages about to be filled.
        if (CheckOn()) Describe(t, made, start, *span, address, size);
    }
    bool filled = false;
    // On false the caller's slice is left untouched, while a span made above stays in the map for
    // later reads.
    if (!FillPages(t, start, *span, address, size, filled)) return false;
    if (ProfileDrawsOn()) ++(filled ? g_profile.filling_reads : g_profile.filled_reads);
    slice = {span->buffer, address - start + span->offset,
             span->pointer == nullptr ? nullptr : span->pointer + (address - start)};
    return true;
}

} // namespace rt::nvn
