// Reads of a stage's code: the bytes, their hash and a cheap fingerprint;
// the texture-type check of a recorded read.
#include "nvn/pipelines/pipeline_record.h"

#include <algorithm>

#include "nvn/pipelines/cbuf_words.h"
#include "memory/memory.h"
#include "nvn/objects/memory_pools.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// Copies a stage's code out of guest memory, clamped to the pool that holds it, and hashes the
// program and constant ranges of that copy. The fingerprint makes no copy: it reads at most four
// words straight from guest memory, so it costs far less than the hash but sees less of the code.
// The type check compares a recorded texture read with the bound state, resolving its handle again
// from constant buffers where it came from there.
constexpr uint64_t kFnvBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;
constexpr uint64_t kCodeAlign = 256;
constexpr uint64_t kRecordHeaderBytes = 80;

// Divides rather than masks, so the block need not be a power of two; 0 stays 0, and 257 becomes
// 512 for blocks of 256.
uint64_t RoundUpToBlock(uint64_t value, uint64_t align) { return (value + align - 1) / align * align; }

// Takes the running hash so that ranges can be chained; a range starting past the end leaves it
// unchanged.
uint64_t Fnv(uint64_t hash, const std::vector<uint8_t>& bytes, uint64_t offset, uint64_t size) {
    const uint64_t end = std::min<uint64_t>(offset + size, bytes.size());
    for (uint64_t at = offset; at < end; ++at) {
        hash ^= bytes[at];
        hash *= kFnvPrime;
    }
    return hash;
}

uint64_t GuestU64(uint64_t address) {
    uint64_t word = 0;
    g_mem.Read(address, &word, sizeof word);
    return word;
}

} // namespace

BuildNotes& ThisThreadsBuildNotes() {
    thread_local BuildNotes notes;
    return notes;
}

std::vector<uint8_t> ReadCode(const ProgramStage& stage) {
    // In 64 bits: control-section words near 2^32 must not wrap.
    const uint64_t reach = std::max(uint64_t{stage.program_offset} + stage.program_size,
                                    uint64_t{stage.constant_offset} + stage.constant_size);
    uint64_t length = RoundUpToBlock(reach, kCodeAlign);
    if (length == 0) return {};
    // Only the pool that holds the code is read; a section that claims more
    // gets zeros up to the pool's end, rounded, and nothing beyond.
    const PoolSpan pool = FindPool(stage.code);
    // A pool of size 0 leaves nothing readable, which makes the length 0 and the result empty.
    const uint64_t in_pool = pool.size == 0 ? 0 : pool.size - pool.offset;
    length = std::min(length, RoundUpToBlock(in_pool, kCodeAlign));
    std::vector<uint8_t> code(length, 0);
    // With 300 bytes left in the pool and 1024 asked for, the vector has 512 bytes: 300 read and
    // 212 left zero.
    const uint64_t readable = std::min(length, in_pool);
    if (readable != 0) g_mem.Read(stage.code, code.data(), readable);
    return code;
}

uint64_t CodeHash(const std::vector<uint8_t>& code, const ProgramStage& stage) {
    uint64_t hash = Fnv(kFnvBasis, code, stage.program_offset, stage.program_size);
    return Fnv(hash, code, stage.constant_offset, stage.constant_size);
}

uint64_t StageHash(const ProgramStage& stage) { return CodeHash(ReadCode(stage), stage); }
uint64_t StageContentHash(const ProgramStage& stage) { return StageHash(stage); }

std::array<uint64_t, 4> Fingerprint(const ProgramStage& stage) {
    const uint64_t base = stage.code + stage.program_offset;
    // Offset of the last whole word; the max keeps a program under 8 bytes from wrapping below
    // zero. For 200 bytes it is 192, and the program words come from offsets 80, 96 and 192.
    const uint64_t last = std::max<uint64_t>(stage.program_size, 8) - 8;
    std::array<uint64_t, 4> words{};
    words[0] = GuestU64(base + std::min(last, kRecordHeaderBytes));
    words[1] = GuestU64(base + last / 2 / 8 * 8);
    words[2] = GuestU64(base + last);
    words[3] = stage.constant_size >= 8 ? GuestU64(stage.code + stage.constant_offset) : 0;
    return words;
}

bool TypeHolds(const GraphicsPipeline::TypeRead& read, const RenderState& state) {
    uint32_t handle = read.handle;
    if (read.kind == 1) handle = CbufWord(state, read.stage, read.index1, read.offset1);
    if (read.kind == 2) {
        handle = CbufWord(state, read.stage, read.index1, read.offset1) |
                 CbufWord(state, read.stage, read.index2, read.offset2);
    }
    return static_cast<uint32_t>(TextureTypeOf(state, handle, nullptr)) == read.type;
}

} // namespace rt::nvn
