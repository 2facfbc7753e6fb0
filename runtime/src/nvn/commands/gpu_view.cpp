// The GPU's view of guest memory: the scan of the write lists, the write
// indexes, slices filled with GPU copies of GPU-only bytes, shader-writable
// ranges, buffer-to-buffer copies and the notes of reads.
#include "nvn/commands/gpu_view.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "memory/memory.h"
#include "nvn/commands/buffer_cache.h"
#include "nvn/commands/draw_profile.h"
#include "nvn/objects/render.h"
#include "nvn/commands/transfer.h"
#include "nvn/commands/translator.h"
#include "nvn/vk_core.h"
#include "rt.h"

namespace rt::nvn {

// Finds the bytes a command would read at a guest address while earlier writes are still on their
// way to guest memory. A read starts from guest memory and lays over it the writes of earlier
// submissions, then those of the current one; bytes that only the GPU has come back as GpuParts.
// FillAsGpuSees chooses between the index and the full scan, notes the read and records the copies
// of the parts. ShaderWrite and TranslateCopyBufferToBuffer fill a slice through it, then append a
// write-back that later reads will find.
std::atomic<uint64_t> g_earlier_reads{0};
// Counts the fills that needed GPU copies; the first four are logged.
std::atomic<uint64_t> g_gpu_reads{0};

namespace {

using ull = unsigned long long;

std::atomic<uint64_t> g_report_reads{0};

// Unset means on, and only a value that starts with '0' turns it off.
bool OnUnlessZero(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr || value[0] != '0';
}

// Any value turns this on, even "0", unlike the two rules around it.
bool OnWhenSet(const char* name) { return std::getenv(name) != nullptr; }

bool OnWhenNonZero(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' && value[0] != '0';
}

bool WriteIndexOn() {
    static const bool on = [] {
        // The static initialiser runs once, so the choice is fixed and logged at the first read.
        const bool index = OnUnlessZero("RT_NVN_WRITE_INDEX");
        Log("nvn: reads %s (RT_NVN_WRITE_INDEX)", index ? "through the write index" : "scan the write lists");
        return index;
    }();
    return on;
}

bool WriteIndexCheck() {
    static const bool on = OnWhenSet("RT_NVN_WRITE_INDEX_CHECK");
    return on;
}

// When on, overlapping parts are all kept and copied in order, which also rules out the index,
// since that holds only the newest writer of a byte.
bool AllGpuParts() {
    static const bool on = OnWhenNonZero("RT_NVN_ALL_GPU_PARTS");
    return on;
}

// The fill pattern: the byte at a is byte (a - fill start) mod 4 of the
// little-endian word.
void FillPattern(uint8_t* destination, uint64_t from, uint64_t to, uint64_t fill_start, uint32_t word) {
    // Counting from the fill's start keeps a clipped read in step: for a fill at 0x1000 with word
    // 0x44332211, address 0x1006 has remainder 2 and gets 0x33.
    for (uint64_t a = from; a < to; ++a) destination[a - from] = static_cast<uint8_t>(word >> (8 * ((a - fill_start) % 4)));
}

// Both ranges are half-open and relative to the start of the read, so parts that merely touch do
// not overlap.
bool Overlaps(const std::vector<GpuPart>& parts, uint64_t from, uint64_t to) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](const GpuPart& p) { return p.position < to && p.position + p.size > from; });
}

void TellReport(uint64_t address, uint64_t size, const WriteBack& write, bool earlier) {
    const uint64_t n = ++g_report_reads;
    // Logs the first 20 such reads, then one in 10000.
    if (n > 20 && n % 10000 != 0) return;
    Log("nvn draw: read 0x%llx+0x%llx covers a counter report at 0x%llx not retired yet (%s): the bytes from before it "
        "are used (#%llu)",
        static_cast<ull>(address), static_cast<ull>(size), static_cast<ull>(write.address),
        earlier ? "an earlier submission" : "this submission", static_cast<ull>(n));
}

// Lays one write list over the bytes; true when it added a GPU part.
bool Overlay(Translator& t, const std::vector<WriteBack>& list, uint64_t address, uint64_t size, uint8_t* destination,
             std::vector<GpuPart>* parts, bool earlier) {
    if (ProfileDrawsOn()) g_profile.writes_scanned += list.size();
    bool gpu = false;
    const uint64_t end = address + size;
    for (const WriteBack& write : list) {
        // Clips the write to the read: a write of 0x20 bytes at 0x10f0 gives a read of
        // 0x1000+0x100 its last 16 bytes. Kinds numbered above kReport are passed over, so the
        // order of the enum's values matters here.
        const uint64_t i = std::max(write.address, address);
        const uint64_t j = std::min(write.address + write.size, end);
        if (write.size == 0 || i >= j || write.kind > WriteBack::kReport) continue;
        if (write.kind == WriteBack::kBytes) {
            // Without a parts list the caller wants the bytes on the host, where they are not yet
            // known, so the read is given up.
            if (parts == nullptr) {
                throw NotYet(std::string("a CPU-side read of data the GPU wrote (") + WriteOrigin(write) +
                             (earlier ? ", an earlier submission)" : ", this submission)"));
            }
            // The source moves on by the part cut off in front: a write at 0x1000 with buffer
            // offset 0x200, read from 0x1010, gives source 0x210 at position 0.
            parts->push_back({write.buffer, write.offset + (i - write.address), i - address, j - i, false});
            gpu = true;
            continue;
        }
        // Asked before this write adds a part of its own; the answer decides whether its bytes
        // must also be uploaded.
        const bool over_gpu = parts != nullptr && Overlaps(*parts, i - address, j - address);
        uint8_t* at = destination + (i - address);
        switch (write.kind) {
        case WriteBack::kData: std::memcpy(at, write.data.data() + (i - write.address), j - i); break;
        case WriteBack::kFill: FillPattern(at, i, j, write.address, write.value); break;
        case WriteBack::kStore:
        case WriteBack::kAdd: {
            // An event is applied as one whole word, so all four of its bytes have to lie inside
            // the read.
            if (write.address < address || j - i != 4) {
                throw NotYet("a draw reading part of an event written earlier in its submission");
            }
            uint32_t word = write.value;
            if (write.kind == WriteBack::kAdd) {
                // The sum is worked out on the host, which does not have the word when the GPU
                // wrote it.
                if (over_gpu) throw NotYet("an event add to a word the GPU wrote");
                uint32_t base = 0;
                // The destination already holds guest memory and the older writes, so adds build
                // on each other: 5 in memory with adds of 1 and 2 gives 8. memcpy is used because
                // the address may be unaligned.
                std::memcpy(&base, at, sizeof base);
                word += base;
            }
            std::memcpy(at, &word, sizeof word);
            break;
        }
        default:
            // A report's value is not known yet, so the destination keeps the bytes it had; a page
            // fill does not accept that and gives up.
            if (t_page_fill) throw NotYet("a page holding a counter report not retired yet");
            TellReport(address, size, write, earlier);
            break;
        }
        // GPU copies land on the slice after the host has written it, so an older GPU part would
        // bury this newer write. Uploading the bytes as a later part puts them back on top.
        if (over_gpu) {
            const UploadRing::Slice slice = t.upload->Allocate(j - i, 4, 0);
            if (slice.pointer == nullptr) Fatal("nvn: a read as the GPU sees it: the upload ring is not mapped");
            std::memcpy(slice.pointer, at, j - i);
            parts->push_back({slice.buffer, slice.offset, i - address, j - i, true});
        }
    }
    return gpu;
}

// Adds [from, to) to a set of covered intervals, merging touching ones.
void Cover(std::map<uint64_t, uint64_t>& covered, uint64_t from, uint64_t to) {
    // Only the interval before the first one starting past from can reach back to it. Adding [4,
    // 8) to {[0, 4), [8, 12)} joins the left one, then the right one, and leaves [0, 12).
    auto it = covered.upper_bound(from);
    if (it != covered.begin() && std::prev(it)->second >= from) {
        --it;
        from = it->first;
        to = std::max(to, it->second);
        it = covered.erase(it);
    }
    while (it != covered.end() && it->first <= to) {
        to = std::max(to, it->second);
        it = covered.erase(it);
    }
    covered.emplace(from, to);
}

// Keeps only what is visible of the parts: later parts win over earlier
// ones, and the result has no overlaps.
void KeepVisible(std::vector<GpuPart>& parts) {
    // Walks from the newest part to the oldest and keeps what no newer part covers. If [4, 8) was
    // written over [0, 16), the older part is cut into [0, 4) and [8, 16), the second with its
    // source moved on by 8.
    std::map<uint64_t, uint64_t> covered;
    std::vector<GpuPart> visible;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        const uint64_t end = part->position + part->size;
        uint64_t at = part->position;
        while (at < end) {
            auto next = covered.upper_bound(at);
            if (next != covered.begin() && std::prev(next)->second > at) {
                at = std::prev(next)->second;
                continue;
            }
            const uint64_t stop = next == covered.end() ? end : std::min(next->first, end);
            visible.push_back({part->buffer, part->source + (at - part->position), at, stop - at, part->uploaded});
            at = stop;
        }
        Cover(covered, part->position, end);
    }
    // Puts older parts first again. As nothing overlaps now, CopyParts needs no barrier between
    // them.
    std::reverse(visible.begin(), visible.end());
    parts = std::move(visible);
}

struct Writer {
    // Points into a write list's storage, which an append may move, so a Writer must not be kept
    // beyond its read.
    const WriteBack* write;
    uint32_t order; // of its list: earlier submissions first, the current one last
};

// Enters the index's intervals overlapping the read, clipped to it.
void Collect(const WriteIndex& index, const std::vector<WriteBack>& list, uint32_t order, uint64_t address,
             uint64_t end, IntervalMap<Writer>& writers) {
    const auto& intervals = index.intervals();
    // Steps back by one because an interval starting at or before the address may reach into the
    // read; if it ends earlier, the from < to test drops it.
    auto it = intervals.upper_bound(address);
    if (it != intervals.begin()) --it;
    for (; it != intervals.end() && it->first < end; ++it) {
        const uint64_t from = std::max(it->first, address);
        const uint64_t to = std::min(it->second.first, end);
        if (from < to) InsertReplacing(writers, from, to, Writer{&list[it->second.second], order});
    }
}

// The GPU runs of a read: GPU-written parts in read positions, sorted, with
// continuing pieces of one buffer merged.
struct Run {
    uint64_t start, end;
    VkBuffer buffer;
    uint64_t source;
};

std::vector<Run> Runs(const std::vector<GpuPart>& parts) {
    std::vector<Run> runs;
    for (const GpuPart& p : parts) {
        // Uploaded parts hold bytes the host also has, so they are compared as CPU bytes and not
        // as GPU runs.
        if (!p.uploaded) runs.push_back({p.position, p.position + p.size, p.buffer, p.source});
    }
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.start < b.start; });
    std::vector<Run> merged;
    for (const Run& r : runs) {
        if (!merged.empty()) {
            Run& last = merged.back();
            // The scan and the index may cut the same bytes differently. Position 0-16 from source
            // 0x100 and 16-32 from 0x110 become one run, so the cut does not show up as a
            // difference.
            if (last.end == r.start && last.buffer == r.buffer && last.source + (last.end - last.start) == r.source) {
                last.end = r.end;
                continue;
            }
        }
        merged.push_back(r);
    }
    return merged;
}

struct CheckCounts {
    std::atomic<uint64_t> compared{0}, with_gpu{0}, gpu_bytes{0}, differ{0}, old_way{0};
};
CheckCounts g_check;

// Scans into a buffer of the thread, compares with the index's answer and
// copies the scan's bytes into the destination; the scan's parts.
void CheckedRead(Translator& t, uint64_t address, uint64_t size, uint8_t* destination, std::vector<GpuPart>& parts) {
    // Kept per thread so that repeated checks reuse the storage. Comparing here also avoids
    // reading back from the mapped destination.
    thread_local std::vector<uint8_t> scan, index;
    scan.resize(size);
    index.resize(size);
    // The scan is the reference: its bytes and parts are what the caller gets, while the index's
    // answer is only compared.
    ReadAsGpuSees(t, address, size, scan.data(), &parts);
    if (!parts.empty()) {
        ++g_check.with_gpu;
        for (const GpuPart& p : parts) g_check.gpu_bytes += p.size;
    }
    std::vector<GpuPart> index_parts;
    if (!IndexedRead(t, address, size, index.data(), index_parts)) {
        ++g_check.old_way;
    } else {
        const auto [differ, text] = CompareReads(scan.data(), parts, index.data(), index_parts, size);
        // Counts every read that differs but logs only the first 40.
        if (differ != 0 && ++g_check.differ <= 40) {
            Log("nvn: WRITE INDEX CHECK: the read of 0x%llx+0x%llx (phase %u) differs from the scan: %llu bytes; %s; "
                "old %zu GPU parts, index %zu",
                static_cast<ull>(address), static_cast<ull>(size), t_phase, static_cast<ull>(differ), text.c_str(),
                parts.size(), index_parts.size());
        }
    }
    const uint64_t n = ++g_check.compared;
    if (n % 20000 == 0) {
        Log("nvn: write index check: %llu reads compared (%llu with GPU parts, %.0f MB of them), %llu differ, %llu read "
            "the old way (an event or report)",
            static_cast<ull>(n), static_cast<ull>(g_check.with_gpu.load()),
            static_cast<double>(g_check.gpu_bytes.load()) / 1e6, static_cast<ull>(g_check.differ.load()),
            static_cast<ull>(g_check.old_way.load()));
    }
    std::memcpy(destination, scan.data(), size);
}

// Records the GPU copies of the parts into the slice, in order, with a
// transfer barrier before a copy that lands on an earlier one.
void CopyParts(Translator& t, const UploadRing::Slice& slice, std::vector<GpuPart>& parts) {
    const auto& dld = Vk().device->GetDispatchLoader();
    // Vulkan does not allow buffer copies inside a render pass.
    EndOpenPass(t.cmd);
    for (size_t k = 0; k < parts.size(); ++k) {
        const uint64_t position = parts[k].position;
        // Turns the position from slice-relative into buffer-relative, in the caller's vector.
        // Parts before k are already converted, so the overlap test compares like with like.
        parts[k].position = slice.offset + position;
        const bool lands_on_earlier = std::any_of(parts.begin(), parts.begin() + static_cast<ptrdiff_t>(k), [&](const GpuPart& p) {
            return p.position < parts[k].position + parts[k].size && p.position + p.size > parts[k].position;
        });
        // Without a barrier Vulkan does not order the writes of two copies, so the older part
        // could end up on top.
        if (lands_on_earlier) {
            const VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_WRITE_BIT,
                                          VK_ACCESS_TRANSFER_WRITE_BIT};
            dld.vkCmdPipelineBarrier(*t.cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1,
                                     &barrier, 0, nullptr, 0, nullptr);
        }
        const VkBufferCopy copy{parts[k].source, parts[k].position, parts[k].size};
        dld.vkCmdCopyBuffer(*t.cmd, parts[k].buffer, slice.buffer, 1, &copy);
        if (t.copy_stats != nullptr) t.copy_stats->gpu_copied_fill_bytes += parts[k].size;
    }
    FullBarrier(t.cmd);
}

} // namespace

void WriteIndex::Update(const std::vector<WriteBack>& list) {
    // Only entries added since the last call are entered, so the list may grow but must not be
    // changed or shortened without a Clear. Positions are stored instead of pointers because
    // growth may move the entries.
    for (; indexed_ < list.size(); ++indexed_) {
        const WriteBack& write = list[indexed_];
        if (write.size == 0) continue;
        InsertReplacing(intervals_, write.address, write.address + write.size, static_cast<uint32_t>(indexed_));
    }
}

void WriteIndex::Clear() {
    intervals_.clear();
    indexed_ = 0;
}

const char* WriteOrigin(const WriteBack& write) {
    // The flags are read as an origin for kBytes writes alone.
    if (write.kind != WriteBack::kBytes) return "CPU-known";
    switch (write.flags) {
    case kWriteFromStorageBuffer:
        return write.tag == 5 ? "a compute shader's storage buffer" : "a graphics shader's storage buffer";
    case kWriteFromBufferTexture:
        return write.tag == 5 ? "a compute shader's buffer texture" : "a graphics shader's buffer texture";
    case kWriteFromBufferCopy: return "CopyBufferToBuffer";
    case kWriteFromTextureCopy: return "CopyTextureToBuffer";
    default: return "an unknown command";
    }
}

void ReadAsGpuSees(Translator& t, uint64_t address, uint64_t size, uint8_t* destination, std::vector<GpuPart>* parts) {
    ProfileReadBytes(size);
    {
        const PartTimer part(kPartGuestRead);
        // Guest memory is the bottom layer for the whole range; the lists follow from oldest to
        // newest, the current submission last, so a newer write replaces an older one.
        g_mem.Read(address, destination, size);
    }
    {
        const PartTimer part(kPartOverlay);
        for (EarlierWrites& earlier : t.earlier) {
            if (Overlay(t, *earlier.list, address, size, destination, parts, true)) {
                // Set only when the list supplied bytes that the GPU has to copy, not for its
                // CPU-known writes.
                earlier.read = true;
                ++g_earlier_reads;
            }
        }
        if (t.write_backs != nullptr) Overlay(t, *t.write_backs, address, size, destination, parts, false);
    }
    if (parts != nullptr && !AllGpuParts() && parts->size() >= 2) {
        const PartTimer part(kPartVisibleParts);
        KeepVisible(*parts);
    }
}

bool IndexedRead(Translator& t, uint64_t address, uint64_t size, uint8_t* destination, std::vector<GpuPart>& parts) {
    // Each false return comes before the destination or the parts are touched, so the caller can
    // fall back to the scan.
    if (t.index == nullptr || t.write_backs == nullptr) return false;
    for (const EarlierWrites& earlier : t.earlier) {
        if (earlier.index == nullptr) return false;
    }
    const uint64_t end = address + size;
    IntervalMap<Writer> writers;
    uint32_t order = 0;
    // The current list is entered last and gets an order equal to t.earlier.size(), which later
    // tells it from the earlier ones.
    for (EarlierWrites& earlier : t.earlier) {
        earlier.index->Update(*earlier.list);
        Collect(*earlier.index, *earlier.list, order++, address, end, writers);
    }
    t.index->Update(*t.write_backs);
    Collect(*t.index, *t.write_backs, order, address, end, writers);
    for (const auto& [start, span] : writers) {
        const uint8_t kind = span.second.write->kind;
        // An add needs the value beneath it, and the index knows just the newest writer of each
        // byte. Visible stores and reports are left to the scan as well.
        if (kind == WriteBack::kStore || kind == WriteBack::kAdd || kind == WriteBack::kReport) return false;
    }
    std::vector<bool> counted(t.earlier.size(), false);
    // Runs through the read in address order, so guest memory is read only in the gaps. For a read
    // of 0x100-0x140 with a fill at 0x110-0x120, those are 0x100-0x110 and 0x120-0x140.
    uint64_t at = address;
    for (const auto& [start, span] : writers) {
        const auto [stop, writer] = span;
        const WriteBack& write = *writer.write;
        if (start > at) g_mem.Read(at, destination + (at - address), start - at);
        uint8_t* out = destination + (start - address);
        switch (write.kind) {
        case WriteBack::kData: std::memcpy(out, write.data.data() + (start - write.address), stop - start); break;
        case WriteBack::kFill: FillPattern(out, start, stop, write.address, write.value); break;
        case WriteBack::kBytes:
            // The destination bytes of this span stay unwritten here; CopyParts supplies them on
            // the GPU.
            parts.push_back({write.buffer, write.offset + (start - write.address), start - address, stop - start, false});
            // A submission is counted once per read, however many of its writes are visible.
            if (writer.order < t.earlier.size() && !counted[writer.order]) {
                counted[writer.order] = true;
                t.earlier[writer.order].read = true;
                ++g_earlier_reads;
            }
            break;
        default: g_mem.Read(start, out, stop - start); break;
        }
        at = stop;
    }
    if (at < end) g_mem.Read(at, destination + (at - address), end - at);
    // Reported only on success, because after a false return ReadAsGpuSees reports the size
    // itself.
    ProfileReadBytes(size);
    return true;
}

bool FillAsGpuSees(Translator& t, uint64_t address, uint64_t size, const UploadRing::Slice& slice) {
    std::vector<GpuPart> parts;
    // Notes hash the whole slice, and the index leaves the bytes under GPU parts unwritten,
    // whereas the scan puts guest memory there. Collecting notes therefore uses the scan.
    const bool indexed = WriteIndexOn() && !ThreadReadNotes().collecting && !AllGpuParts() && size > 0;
    if (indexed && WriteIndexCheck()) {
        CheckedRead(t, address, size, slice.pointer, parts);
    } else if (!indexed || !IndexedRead(t, address, size, slice.pointer, parts)) {
        parts.clear();
        ReadAsGpuSees(t, address, size, slice.pointer, &parts);
    }
    {
        const PartTimer part(kPartNote);
        // Has to come before CopyParts, which changes the positions from read-relative to
        // buffer-relative.
        NoteRead(address, size, slice.pointer, &parts, false);
    }
    // False means the slice is complete as the host wrote it and no command was recorded.
    if (parts.empty()) return false;
    {
        const PartTimer part(kPartGpuCopies);
        CopyParts(t, slice, parts);
    }
    if (++g_gpu_reads <= 4) {
        Log("nvn: a read of 0x%llx bytes at 0x%llx takes %zu part(s) the GPU wrote (copied on the GPU)",
            static_cast<ull>(size), static_cast<ull>(address), parts.size());
    }
    return true;
}

bool HostWritesOn() {
    static const bool on = OnWhenNonZero("RT_NVN_HOST_WRITES");
    return on;
}

// Gives a shader a writable slice standing for a range of guest memory. It is filled first because
// the shader may store to only some of the bytes, while the write-back covers them all. If ring is
// given, it receives the ring that the returned slice belongs to.
UploadRing::Slice ShaderWrite(Translator& t, uint64_t address, uint64_t size, uint64_t alignment, uint8_t stage,
                              uint8_t origin, UploadRing** ring) {
    UploadRing::Slice slice;
    {
        const PartTimer part(kPartWriteSetup);
        slice = t.readback->Allocate(size, alignment, 0);
    }
    if (slice.pointer == nullptr) Fatal("nvn: a shader write: the read-back ring is not mapped");
    FillAsGpuSees(t, address, size, slice);
    if (t.copy_stats != nullptr) {
        t.copy_stats->filled_bytes += size;
        ++t.copy_stats->fills;
        t.copy_stats->largest_fill = std::max(t.copy_stats->largest_fill, size);
    }
    // Appended after the fill: the other way round, the fill would find this entry as the newest
    // writer and copy the slice onto itself.
    t.write_backs->push_back(BytesWriteBack(address, size, slice.pointer, slice.buffer, slice.offset, origin, stage));
    if (ring != nullptr) *ring = t.readback;
    if (stage != rt::nvn::kComputeStage || HostWritesOn() || t.device == nullptr) return slice;
    // Device memory serves the shader's stores faster than host-visible
    // memory; the dispatch copies the result back after its work.
    const UploadRing::Slice device = t.device->Allocate(size, alignment, 0);
    EndOpenPass(t.cmd);
    // The slice already holds host bytes and GPU parts alike, so one copy brings the whole
    // contents over.
    const VkBufferCopy copy{slice.offset, device.offset, size};
    Vk().device->GetDispatchLoader().vkCmdCopyBuffer(*t.cmd, slice.buffer, device.buffer, 1, &copy);
    if (t.copy_stats != nullptr) t.copy_stats->compute_write_bytes += size;
    FullBarrier(t.cmd);
    // The two lists run in parallel and must grow together. The write-back still names the
    // read-back slice, so a later read gets the shader's result only after the copy back.
    t.after_dispatch.emplace_back(device, slice);
    t.after_dispatch_sizes.push_back(size);
    if (ring != nullptr) *ring = t.device;
    return device;
}

void TranslateCopyBufferToBuffer(Translator& t, const CopyBufferRecord& record) {
    if (t.write_backs == nullptr) Fatal("nvn: CopyBufferToBuffer translated without a write-back list");
    const UploadRing::Slice from = t.upload->Allocate(record.size, 16, 0);
    if (from.pointer == nullptr) Fatal("nvn: CopyBufferToBuffer: the upload ring is not mapped");
    // The whole source is gathered before the write-back is added, so overlapping source and
    // destination ranges still copy the old bytes.
    FillAsGpuSees(t, record.source, record.size, from);
    const UploadRing::Slice to = t.readback->Allocate(record.size, 16, 0);
    if (to.pointer == nullptr) Fatal("nvn: CopyBufferToBuffer: the read-back ring is not mapped");
    EndOpenPass(t.cmd);
    const VkBufferCopy copy{from.offset, to.offset, record.size};
    Vk().device->GetDispatchLoader().vkCmdCopyBuffer(*t.cmd, from.buffer, to.buffer, 1, &copy);
    FullBarrier(t.cmd);
    // Guest memory is not changed here; later reads find the copy through this entry.
    t.write_backs->push_back(
        BytesWriteBack(record.destination, record.size, to.pointer, to.buffer, to.offset, kWriteFromBufferCopy));
}

// While true, Overlay refuses a read that covers a pending counter report.
thread_local bool t_page_fill = false;

ReadNotes& ThreadReadNotes() {
    // One per thread, made at first use, so threads do not mix their notes.
    thread_local ReadNotes notes;
    return notes;
}

uint32_t FoldedFnv(const uint8_t* bytes, uint64_t size) {
    // FNV-1a over 64 bits with the two halves xored together; empty input gives 0x4fd0bfc1.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint64_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return static_cast<uint32_t>(hash) ^ static_cast<uint32_t>(hash >> 32);
}

void NoteRead(uint64_t address, uint64_t size, const uint8_t* bytes, const std::vector<GpuPart>* parts, bool reused) {
    ReadNotes& notes = ThreadReadNotes();
    if (!notes.collecting) return;
    const bool gpu = parts != nullptr && !parts->empty();
    if (!notes.dump_prefix.empty() && bytes != nullptr) {
        char name[64];
        std::snprintf(name, sizeof name, "r%u_%llx%s.bin", notes.read_number++, static_cast<ull>(address),
                      gpu ? "_gpu" : "");
        if (std::FILE* file = std::fopen((notes.dump_prefix + name).c_str(), "wb")) {
            std::fwrite(bytes, 1, size, file);
            std::fclose(file);
        }
    }
    char text[96];
    // A read whose bytes are not on the host has no hash: "#--------".
    if (bytes != nullptr) {
        std::snprintf(text, sizeof text, " %s0x%llx+0x%llx#%08x", reused ? "=" : "", static_cast<ull>(address),
                      static_cast<ull>(size), FoldedFnv(bytes, size));
    } else {
        std::snprintf(text, sizeof text, " %s0x%llx+0x%llx#--------", reused ? "=" : "", static_cast<ull>(address),
                      static_cast<ull>(size));
    }
    notes.text += text;
    if (!gpu) return;
    // Adds the number of parts and the position and size of each: one part of 0x20 bytes at 0x10
    // gives "+gpu1[0x10:0x20]".
    notes.text += "+gpu" + std::to_string(parts->size()) + "[";
    for (size_t k = 0; k < parts->size(); ++k) {
        std::snprintf(text, sizeof text, "%s0x%llx:0x%llx", k == 0 ? "" : ",", static_cast<ull>((*parts)[k].position),
                      static_cast<ull>((*parts)[k].size));
        notes.text += text;
    }
    notes.text += "]";
}

// Returns how much differs and a text naming the first difference found, GPU runs before CPU
// bytes. The count is a measure and not an exact number of bytes: an unequal number of runs adds
// 1, and runs are paired by their place in the list.
std::pair<uint64_t, std::string> CompareReads(const uint8_t* scan, const std::vector<GpuPart>& scan_parts,
                                              const uint8_t* index, const std::vector<GpuPart>& index_parts,
                                              uint64_t size) {
    const std::vector<Run> a = Runs(scan_parts);
    const std::vector<Run> b = Runs(index_parts);
    std::string text;
    uint64_t count = 0;
    if (a.size() != b.size()) {
        text = std::to_string(a.size()) + " GPU runs, the index " + std::to_string(b.size()) + "; ";
        count = 1;
    }
    char where[96] = "";
    for (size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
        if (a[k].start == b[k].start && a[k].end == b[k].end && a[k].buffer == b[k].buffer && a[k].source == b[k].source) {
            continue;
        }
        const uint64_t from = std::min(a[k].start, b[k].start);
        // Counts the span of both runs together: [0, 16) against [0, 32) adds 32.
        count += std::max(a[k].end, b[k].end) - from;
        if (where[0] == '\0') std::snprintf(where, sizeof where, "a GPU run differs at +0x%llx", static_cast<ull>(from));
    }
    size_t run = 0;
    for (uint64_t i = 0; i < size; ++i) {
        while (run < a.size() && a[run].end <= i) ++run;
        // Under a GPU run the host bytes mean nothing, so they are not compared. The runs are
        // sorted, so run only moves forward.
        if (run < a.size() && a[run].start <= i) continue;
        if (scan[i] == index[i]) continue;
        ++count;
        if (where[0] == '\0') std::snprintf(where, sizeof where, "a CPU byte differs at +0x%llx", static_cast<ull>(i));
    }
    if (count == 0) return {0, {}};
    return {count, text + where};
}

} // namespace rt::nvn
