// Guest ranges as the GPU sees them, copied once per translation: kept
// copies reused while no write of the submission touched them, write
// counters over 64 KiB blocks that let a reuse skip the scan of the write
// list, uniform bindings served from one copy of their 64 KiB window, and
// the smallest and largest index of an index range.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "nvn/commands/rings.h"
#include "nvn/commands/translator.h"

namespace rt::nvn {

// Counters of the writes of the current list over 64 KiB blocks.
struct WriteGens {
    uint64_t up_to = 0; // list entries counted
    uint64_t big = 0;   // entries of size 0 or at least 16 MiB
    std::array<uint32_t, 16384> counters{};
};

struct UniformWin {
    uint64_t start = 0;
    uint64_t end = 0; // 0 until made
    UploadRing::Slice slice{};
    uint64_t counters_hash = 0;
    std::vector<uint8_t> check_bytes;
    bool check_valid = false;
};

struct IndexAnswer {
    uint64_t counters_hash = 0;
    uint32_t smallest = 0;
    uint32_t largest = 0;
    bool ok = false;
};

// What one translation keeps of its reads.
struct ReadReuse {
    WriteGens gens;
    std::unordered_map<uint64_t, UniformWin> windows;
    std::map<std::tuple<uint64_t, uint64_t, uint64_t>, IndexAnswer> indices;
    std::unordered_set<const void*> linear_uploads; // images uploaded as linear textures
};
ReadReuse& ReuseOf(Translator& t);

// The counter slot of a 64 KiB block.
constexpr uint32_t GensSlot(uint64_t block) {
    return static_cast<uint32_t>((block * 0x9e3779b97f4a7c15ull) >> 50);
}

// A slice holding [address, address + size) as the GPU sees it, at an
// offset of at least `lead`; throws NotYet.
UploadRing::Slice Snapshot(Translator& t, uint64_t address, uint64_t size, uint64_t alignment, uint64_t lead,
                           uint64_t element_size);
// The translation's write counters, counted up to min(n, list length).
WriteGens& GensUpTo(Translator& t, uint64_t n);
// The hash of the counters over the 64 KiB blocks of [address, address + size).
uint64_t GensHash(const WriteGens& gens, uint64_t address, uint64_t size);
// The binding from a shared copy of its 64 KiB window; false when no
// window may serve it.
bool UniformWindow(Translator& t, uint64_t address, uint64_t size, uint64_t alignment, UploadRing::Slice& slice);
// The smallest and largest of `count` indices of 1 << shift bytes at
// `address`; false when the GPU writes them.
bool IndexRange(Translator& t, uint64_t address, uint32_t shift, uint64_t count, uint32_t& smallest,
                uint32_t& largest);
bool IndexRangeRead(Translator& t, uint64_t address, uint32_t shift, uint64_t count, uint32_t& smallest,
                    uint32_t& largest);
// A read for the heavy-submission reuse census (kind 0 uniform, 1 vertex,
// 2 index, 3 texel, 4 storage).
void ProbeRead(Translator& t, uint32_t kind, uint64_t address, uint64_t size);
// RT_NVN_DRAW_REUSE: whether the kind ("gens", "windows", "index",
// "targets") is on. `value` is the variable's (null when unset).
bool ReuseKindOn(const char* kind);
bool ReuseKindIn(const char* value, const char* kind);
// RT_NVN_DRAW_REUSE_CHECK.
bool ReuseCheckOn();

// Refuses a guest range that does not lie in one memory pool.
void RequireInPool(uint64_t address, uint64_t size);

// A read served from the queue's buffer cache at an offset that is a
// multiple of `element` and at least `lead`; false when it cannot be.
bool CachedRead(Translator& t, uint64_t address, uint64_t size, uint64_t element, uint64_t lead,
                UploadRing::Slice& slice);
// A read served from the part's page copies: a pointer into a span whose
// pages of the read hold guest memory as the GPU sees it; false when a
// page cannot be filled (the read then takes its own copy).
bool PageCopy(Translator& t, uint64_t address, uint64_t size, uint64_t element, uint64_t lead,
              UploadRing::Slice& slice);
// RT_NVN_PAGE_COPY_CHECK: the description of the thread's last page-copy read.
std::string& PageNote();
// RT_NVN_PAGE_COPY_CHECK: one page-copy read in 8 (of at most 16 MiB) is
// also filled into a copy of its own; both are copied back on the GPU and
// compared when the submission retires.
void VerifyPageCopy(Translator& t, uint64_t address, uint64_t size, const UploadRing::Slice& slice);

} // namespace rt::nvn
