// The GPU's view of guest memory during translation: the guest bytes with
// every pending write of the in-flight submissions and of the one being
// translated laid over them in command order. Bytes that exist only on
// the GPU (shader writes, buffer copies) come back as GPU parts that are
// copied on the GPU into the slice that reads them.
#pragma once

#include <atomic>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <vulkan/vulkan_core.h>

#include "nvn/commands/rings.h"
#include "nvn/commands/write_back.h"

namespace rt::nvn {

struct Translator;
struct CopyBufferRecord;

// A piece of a read whose bytes are in a buffer on the GPU. position is
// the piece's offset from the start of the read.
struct GpuPart {
    VkBuffer buffer = VK_NULL_HANDLE;
    uint64_t source = 0;
    uint64_t position = 0;
    uint64_t size = 0;
    bool uploaded = false; // bytes the host computed, laid down in command order
};

// An incremental interval map over one write list: for every byte it
// covers, the index of the last entry (in list order) that writes it.
// Only the entries added since the last update are indexed.
// Non-overlapping intervals: start -> {end (exclusive), value}.
template <typename V>
using IntervalMap = std::map<uint64_t, std::pair<uint64_t, V>>;

// Enters [start, end) with its value, replacing whatever it covers: an
// interval reaching into it from before is cut at its start (and keeps the
// part beyond its end), intervals starting inside it are removed (the last
// keeping the part beyond its end).
template <typename V>
void InsertReplacing(IntervalMap<V>& map, uint64_t start, uint64_t end, const V& value) {
    auto it = map.lower_bound(start);
    if (it != map.begin()) {
        auto before = std::prev(it);
        const auto [old_end, old_value] = before->second;
        if (old_end > start) {
            before->second.first = start;
            if (old_end > end) map.emplace(end, std::pair{old_end, old_value});
        }
    }
    while (it != map.end() && it->first < end) {
        const auto [old_end, old_value] = it->second;
        it = map.erase(it);
        if (old_end > end) {
            map.emplace(end, std::pair{old_end, old_value});
            break;
        }
    }
    map.insert_or_assign(start, std::pair{end, value});
}

// An incremental interval map over one write list: for every byte it
// covers, the index of the last entry (in list order) that writes it.
// Only the entries added since the last update are indexed; entries of
// size 0 are not entered.
class WriteIndex {
public:
    void Update(const std::vector<WriteBack>& list);
    void Clear();
    const IntervalMap<uint32_t>& intervals() const { return intervals_; }

private:
    IntervalMap<uint32_t> intervals_;
    uint64_t indexed_ = 0;
};

// An in-flight submission's writes as a translation sees them.
struct EarlierWrites {
    const std::vector<WriteBack>* list = nullptr;
    WriteIndex* index = nullptr;
    bool read = false; // a read of this translation took a GPU part from it
};

// The description of a write in messages: "CPU-known" or what produced
// the GPU-only bytes.
const char* WriteOrigin(const WriteBack& write);

// Reads that took bytes on the GPU, and of those the reads of an earlier
// submission's writes (process-wide).
extern std::atomic<uint64_t> g_gpu_reads;
extern std::atomic<uint64_t> g_earlier_reads;

// The scan: the view of [address, address + size) into destination.
// Without parts a read meeting GPU-only bytes throws NotYet; with them the
// GPU-only pieces are listed (only the visible ones, later over earlier).
void ReadAsGpuSees(Translator& t, uint64_t address, uint64_t size, uint8_t* destination, std::vector<GpuPart>* parts);
// The same view through the write indexes; false when they cannot answer
// (no index, or an event or counter report among the writers).
bool IndexedRead(Translator& t, uint64_t address, uint64_t size, uint8_t* destination, std::vector<GpuPart>& parts);
// Fills a mapped slice with the view, recording GPU copies into it for the
// GPU-only pieces; true when it recorded copies.
bool FillAsGpuSees(Translator& t, uint64_t address, uint64_t size, const UploadRing::Slice& slice);
// A shader-writable copy of a guest range, recorded as a GPU-only write.
// A compute stage writes into device memory (unless RT_NVN_HOST_WRITES)
// that the dispatch copies back into the read-back slice after its work;
// *ring (when asked) is the ring the returned slice belongs to.
UploadRing::Slice ShaderWrite(Translator& t, uint64_t address, uint64_t size, uint64_t alignment, uint8_t stage,
                              uint8_t origin, UploadRing** ring = nullptr);
// RT_NVN_HOST_WRITES (set, not empty, not starting with "0"; read once):
// compute writes stay in host-visible memory.
bool HostWritesOn();
// Op 35: a copy on the GPU whose bytes reach guest memory at retirement.
void TranslateCopyBufferToBuffer(Translator& t, const CopyBufferRecord& record);

// Set while a page copy is filled: a counter report not yet retired then
// fails the read instead of leaving the bytes from before it.
extern thread_local bool t_page_fill;

// The per-thread notes of reads, kept while the draw log collects them.
struct ReadNotes {
    bool collecting = false;
    std::string text;
    std::string dump_prefix;
    uint32_t read_number = 0;
};
ReadNotes& ThreadReadNotes();
// Notes one read (does nothing unless collecting); bytes may be null when
// the read's bytes are not on the host.
void NoteRead(uint64_t address, uint64_t size, const uint8_t* bytes, const std::vector<GpuPart>* parts, bool reused);
// 64-bit FNV-1a folded to 32 bits (low half xor high half).
uint32_t FoldedFnv(const uint8_t* bytes, uint64_t size);

// The write-index check's comparison of two reads: the differing byte
// count (0 when equal) and its description.
std::pair<uint64_t, std::string> CompareReads(const uint8_t* scan, const std::vector<GpuPart>& scan_parts,
                                              const uint8_t* index, const std::vector<GpuPart>& index_parts,
                                              uint64_t size);

} // namespace rt::nvn
