// The outer layers of the Oodle format: 256 KiB blocks with 2-byte headers,
// quanta with their headers (stored, fill, whole-match, compressed), the
// 128 KiB chunks of the LZ codecs, and the per-call decoder.
#include "seed/oodle.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "seed/oodle_internal.h"

namespace rt::seed {
namespace oodle {
namespace {

// Decodes an Oodle stream into a buffer of known size. Kraken_Decompress sets up a KrakenDecoder
// in one allocation and calls Kraken_DecodeStep once per quantum, moving on by the counters each
// step leaves in it. A step reads a block header at 256 KiB boundaries of the output, keeps it in
// force until the next one, and then stores, fills, copies or decodes the quantum. LZ codecs go
// through Lz_DecodeQuantum chunk by chunk, while the model codecs keep state in the scratch
// between quanta. Malformed input ends as -1, or as false from OodleDecompress.
constexpr size_t kBlockSize = 0x40000;
constexpr size_t kLzQuantumSize = 0x40000;
constexpr size_t kSmallQuantumSize = 0x4000;
constexpr size_t kChunkSize = 0x20000;

enum Codec : int { kLzna = 5, kKraken = 6, kMermaid = 10, kBitknit = 11, kLeviathan = 12 };

struct KrakenHeader {
    int codec = 0;
    bool restart = false;
    bool stored = false;
    bool checksummed = false;
};

// A compressed_size of 0 marks a quantum without data: a whole match when the distance is nonzero,
// otherwise a fill.
struct KrakenQuantumHeader {
    u32 compressed_size = 0;
    u32 checksum = 0; // also the fill byte
    u32 whole_match_distance = 0;
};

// The decoder object: its counters, the block header in force and the
// scratch, all in one allocation.
struct KrakenDecoder {
    int src_used = 0;
    int dst_used = 0;
    u8* scratch = nullptr;
    u64 scratch_size = 0;
    KrakenHeader header;
};

// The model codecs keep their state in the scratch, from quantum to quantum.
static_assert(sizeof(LznaState) + sizeof(BitknitState) + 16 <= kScratchSize);

LznaState* LznaStateOf(KrakenDecoder* dec) {
    return reinterpret_cast<LznaState*>(dec->scratch);
}

BitknitState* BitknitStateOf(KrakenDecoder* dec) {
    // Rounded up to 16 for alignment, which is what the 16 in the size assertion above pays for.
    const size_t at = (sizeof(LznaState) + 15) & ~size_t{15};
    return reinterpret_cast<BitknitState*>(dec->scratch + at);
}

// A codec other than kLzna gets the Bitknit models, so callers must keep the LZ codecs out.
void InitModels(KrakenDecoder* dec, int codec) {
    if (codec == kLzna) {
        LZNA_InitLookup(LznaStateOf(dec));
    } else {
        BitknitState_Init(BitknitStateOf(dec));
    }
}

bool IsLzCodec(int codec) {
    return codec == kKraken || codec == kMermaid || codec == kLeviathan;
}

const u8* Kraken_ParseHeader(KrakenHeader* h, const u8* p, const u8* end) {
    if (end - p < 2) return nullptr;
    const u8 b0 = p[0], b1 = p[1];
    // The low nibble is a fixed mark and bits 4 and 5 must be clear. The bytes 8C 06 mean codec 6
    // with restart set, neither stored nor checksummed.
    if ((b0 & 0x0F) != 0x0C || (b0 & 0x30) != 0) return nullptr;
    const int codec = b1 & 0x7F;
    if (codec != kLzna && codec != kKraken && codec != kMermaid && codec != kBitknit && codec != kLeviathan) {
        return nullptr;
    }
    *h = KrakenHeader{codec, (b0 & 0x80) != 0, (b0 & 0x40) != 0, (b1 & 0x80) != 0};
    return p + 2;
}

const u8* Kraken_ParseQuantumHeader(KrakenQuantumHeader* q, const u8* p, const u8* end, bool checksummed) {
    if (end - p < 3) return nullptr;
    const u32 v = (u32(p[0]) << 16) | (u32(p[1]) << 8) | p[2];
    *q = KrakenQuantumHeader{};
    // The size field holds size - 1, and its highest value is kept for fills. The bytes 07 FF FF
    // 20 fill the quantum with 0x20, and compressed_size stays 0.
    if ((v & 0x3FFFF) == 0x3FFFF) {
        if ((v >> 18) != 1 || end - p < 4) return nullptr;
        q->checksum = p[3];
        return p + 4;
    }
    q->compressed_size = (v & 0x3FFFF) + 1;
    if (!checksummed) return p + 3;
    if (end - p < 6) return nullptr;
    q->checksum = (u32(p[3]) << 16) | (u32(p[4]) << 8) | p[5];
    return p + 6;
}

const u8* LZNA_ParseQuantumHeader(KrakenQuantumHeader* q, const u8* p, const u8* end, bool checksummed,
                                  u32 quantum_size) {
    if (end - p < 2) return nullptr;
    const u32 v = (u32(p[0]) << 8) | p[1];
    *q = KrakenQuantumHeader{};
    if ((v & 0x3FFF) != 0x3FFF) {
        q->compressed_size = (v & 0x3FFF) + 1;
        if (!checksummed) return p + 2;
        if (end - p < 5) return nullptr;
        q->checksum = (u32(p[2]) << 16) | (u32(p[3]) << 8) | p[4];
        return p + 5;
    }
    // With the size field at its highest value, the top two bits choose the kind. Kind 2 is a raw
    // quantum: its full 16384 bytes would need exactly the field value that is reserved here. It
    // carries no checksum bytes.
    switch (v >> 14) {
    case 0: return LZNA_ParseWholeMatchInfo(p + 2, end, &q->whole_match_distance);
    case 1:
        if (end - p < 3) return nullptr;
        q->checksum = p[2];
        return p + 3;
    case 2: q->compressed_size = quantum_size; return p + 2;
    default: return nullptr;
    }
}

void Kraken_CopyWholeMatch(u8* dst, u32 distance, size_t count) {
    const u8* src = dst - distance;
    size_t i = 0;
    // From distance 8 up, the 8 source bytes are already written when they are read. Shorter
    // distances must go byte by byte, so that the copy repeats its own output.
    if (distance >= 8) {
        for (; i + 8 <= count; i += 8) std::memcpy(dst + i, src + i, 8);
    }
    for (; i < count; ++i) dst[i] = src[i];
}

int DecodeLzChunkByCodec(int codec, int mode, const u8* src, const u8* src_end, u8* dst, int dst_size,
                         size_t offset, u8* scratch, u8* scratch_end) {
    switch (codec) {
    case kKraken: return Kraken_DecodeLzChunk(mode, src, src_end, dst, dst_size, offset, scratch, scratch_end);
    case kMermaid: return Mermaid_DecodeLzChunk(mode, src, src_end, dst, dst_size, offset, scratch, scratch_end);
    default: return Leviathan_DecodeLzChunk(mode, src, src_end, dst, dst_size, offset, scratch, scratch_end);
    }
}

// The end of the stream area of one chunk's LZ stage, or null when the
// budget is at or below the codec's minimum.
u8* ScratchBound(int codec, size_t chunk_size, u8* scratch, u8* scratch_end) {
    const size_t scratch_size = static_cast<size_t>(scratch_end - scratch);
    if (codec == kMermaid) return scratch + std::min({2 * chunk_size + 32, size_t{0x40000}, scratch_size});
    // For a 128 KiB chunk the formula gives 446496, so the cap of 0x6C000 (442368) applies if the
    // scratch is that large.
    const size_t bound = std::min({3 * chunk_size + 53280, size_t{0x6C000}, scratch_size});
    const size_t minimum = codec == kKraken ? 63 : 375;
    return bound <= minimum ? nullptr : scratch + bound;
}

// One step: one quantum at dst + offset. False on malformed input; true
// with both counters 0 when the input ends before the quantum's data.
bool Kraken_DecodeStep(KrakenDecoder* dec, u8* dst_start, size_t offset, size_t dst_left, const u8* src,
                       size_t src_size) {
    const u8* const src_in = src;
    const u8* const src_end = src + src_size;
    dec->src_used = 0;
    dec->dst_used = 0;
    // The header is parsed at block starts only; quanta in between use the one left in dec.
    if (offset % kBlockSize == 0) {
        src = Kraken_ParseHeader(&dec->header, src, src_end);
        if (!src) return false;
        // Without a restart the models carry on from earlier quanta. The LZ codecs have none to
        // reset.
        if (dec->header.restart && !IsLzCodec(dec->header.codec)) InitModels(dec, dec->header.codec);
    }
    const KrakenHeader& h = dec->header;
    const bool lz = IsLzCodec(h.codec);
    // The last quantum may be shorter. Limiting it to dst_left also keeps the writes below inside
    // the output.
    const size_t quantum = std::min(dst_left, lz ? kLzQuantumSize : kSmallQuantumSize);
    u8* const dst = dst_start + offset;
    // A stored block has no quantum headers; its bytes follow one another directly.
    if (h.stored) {
        if (static_cast<size_t>(src_end - src) < quantum) return true;
        std::memcpy(dst, src, quantum);
        dec->src_used = static_cast<int>(src + quantum - src_in);
        dec->dst_used = static_cast<int>(quantum);
        return true;
    }
    KrakenQuantumHeader q;
    src = lz ? Kraken_ParseQuantumHeader(&q, src, src_end, h.checksummed)
             : LZNA_ParseQuantumHeader(&q, src, src_end, h.checksummed, static_cast<u32>(quantum));
    if (!src || src > src_end) return false;
    // The counters are still 0 here, which the caller takes as the end of usable input.
    if (static_cast<size_t>(src_end - src) < q.compressed_size) return true;
    if (q.compressed_size > quantum) return false;
    if (q.compressed_size == 0) {
        if (q.whole_match_distance != 0) {
            // The match may reach back over earlier quanta, but not before the start of the
            // output.
            if (q.whole_match_distance > offset) return false;
            Kraken_CopyWholeMatch(dst, q.whole_match_distance, quantum);
        } else {
            std::memset(dst, static_cast<int>(q.checksum), quantum);
        }
    } else {
        // No checksum is computed here: a quantum with data is refused if its header carries a
        // nonzero one. Fills never get here, as their checksum field is the fill byte.
        if (h.checksummed && q.checksum != 0) return false;
        // Data as long as the output is a plain copy, so the decoders below see strictly smaller
        // input.
        if (q.compressed_size == quantum) {
            std::memcpy(dst, src, quantum);
        } else if (lz) {
            const int used = Lz_DecodeQuantum(h.codec, dst, dst + quantum, dst_start, src, src + q.compressed_size,
                                              dec->scratch, dec->scratch + dec->scratch_size);
            // The decoder must use up exactly the announced bytes, since the next header is looked
            // for right behind them.
            if (used < 0 || static_cast<u32>(used) != q.compressed_size) return false;
        } else {
            const int used = h.codec == kLzna
                                 ? LZNA_DecodeQuantum(dst, dst + quantum, dst_start, src, src + q.compressed_size,
                                                      LznaStateOf(dec))
                                 : Bitknit_Decode(src, src + q.compressed_size, dst, dst + quantum, dst_start,
                                                  BitknitStateOf(dec));
            if (used < 0 || static_cast<u32>(used) != q.compressed_size) return false;
        }
    }
    dec->src_used = static_cast<int>(src + q.compressed_size - src_in);
    dec->dst_used = static_cast<int>(quantum);
    return true;
}

} // namespace

const u8* LZNA_ParseWholeMatchInfo(const u8* p, const u8* end, u32* distance) {
    if (end - p < 2) return nullptr;
    const u32 w = (u32(p[0]) << 8) | p[1];
    p += 2;
    // The short form covers distances 1 to 32768: w = 0x8000 gives 1. The result is never 0, which
    // the caller relies on to tell a whole match from a fill.
    if (w >= 0x8000) {
        *distance = w - 0x7FFF;
        return p;
    }
    u64 sum = 0;
    for (int i = 0;; ++i) {
        if (p >= end || i > 4) return nullptr;
        const u8 b = *p++;
        if (b >= 0x80) {
            sum += u64(b - 128) << (7 * i);
            break;
        }
        // A byte below 0x80 means that more follow. Adding 128 to it keeps the encodings distinct:
        // the single byte FF gives 127, and the pair 00 80 gives 128.
        sum += u64(b + 128) << (7 * i);
    }
    // Continues right after the short form: w = 5 followed by the byte 80 gives 5 + 32769 = 32774.
    const u64 value = sum * 32768 + w + 0x8001;
    if (value > 0xFFFFFFFF) return nullptr; // can never be valid: refused
    *distance = static_cast<u32>(value);
    return p;
}

int Lz_DecodeQuantum(int codec, u8* dst, u8* dst_end, u8* dst_start, const u8* src, const u8* src_end, u8* scratch,
                     u8* scratch_end) {
    const u8* const src_in = src;
    while (dst < dst_end) {
        const size_t chunk = std::min(static_cast<size_t>(dst_end - dst), kChunkSize);
        if (src_end - src < 4) return -1;
        const u32 c = (u32(src[0]) << 16) | (u32(src[1]) << 8) | src[2];
        // With the top bit clear, the chunk is one coded run of bytes without matches. src has not
        // moved, because these bytes are that run's own header.
        if (!(c & 0x800000)) {
            u8* out = dst;
            int written = 0;
            const int used = Kraken_DecodeBytes(&out, src, src_end, &written, chunk, true, scratch, scratch_end);
            if (used < 0 || static_cast<size_t>(written) != chunk) return -1;
            src += used;
        } else {
            src += 3;
            // c = 0x881000 has the top bit set, mode 1 and size 4096.
            const size_t size = c & 0x7FFFF;
            const int mode = (c >> 19) & 0xF;
            if (static_cast<size_t>(src_end - src) < size) return -1;
            // A size below the chunk means LZ data. An equal size is a raw copy and needs mode 0;
            // a larger one is refused.
            if (size < chunk) {
                u8* bound = ScratchBound(codec, chunk, scratch, scratch_end);
                if (!bound) return -1;
                if (!DecodeLzChunkByCodec(codec, mode, src, src + size, dst, static_cast<int>(chunk),
                                          static_cast<size_t>(dst - dst_start), scratch, bound)) {
                    return -1;
                }
            } else if (size > chunk || mode != 0) {
                return -1;
            } else {
                std::memcpy(dst, src, size);
            }
            src += size;
        }
        dst += chunk;
    }
    return static_cast<int>(src - src_in);
}

void* OodleAllocate(size_t size) {
    return std::malloc(size);
}

namespace {

// The default allocation is kept per thread for the thread's next call: a
// worker decoding block after block then neither maps nor faults in 432 KiB
// each time (with several workers the mappings contended). Every call sets
// up what it reads of it, so nothing carries from one call to the next.
struct ThreadMemory {
    void* memory = nullptr;
    // Set while a call uses the memory, so that a second call nested on the same thread gets an
    // allocation of its own.
    bool busy = false;
    ~ThreadMemory() {
        std::free(memory);
    }
};
thread_local ThreadMemory t_memory;

class DecoderMemory {
public:
    DecoderMemory(OodleAllocator allocate, size_t size) {
        if (allocate == OodleAllocate && !t_memory.busy) {
            // The block is kept without its size, so each call that may reuse it must ask for the
            // same size, as Kraken_Decompress does with its constant.
            if (!t_memory.memory) t_memory.memory = std::malloc(size);
            memory_ = t_memory.memory;
            kept_ = memory_ != nullptr;
            t_memory.busy = kept_;
        } else {
            memory_ = allocate(size);
        }
    }
    ~DecoderMemory() {
        if (kept_) {
            t_memory.busy = false;
        } else {
            // Memory from a caller's allocator also ends here, so it must be memory that std::free
            // accepts.
            std::free(memory_);
        }
    }
    // A copy would release the same memory twice.
    DecoderMemory(const DecoderMemory&) = delete;
    DecoderMemory& operator=(const DecoderMemory&) = delete;
    void* get() const {
        return memory_;
    }

private:
    void* memory_ = nullptr;
    bool kept_ = false;
};

} // namespace

int Kraken_Decompress(const u8* src, size_t src_size, u8* dst, size_t dst_size, OodleAllocator allocate) {
    // Output offsets are 32-bit throughout the format.
    if (dst_size > INT_MAX || src_size > INT_MAX) return -1;
    const DecoderMemory decoder_memory(allocate, kDecoderAllocation + 16);
    void* memory = decoder_memory.get();
    if (!memory) return -1;
    // Rounding up moves the start by at most 15 bytes, which the extra 16 in the request cover.
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(memory) + 15) & ~uintptr_t{15};
    KrakenDecoder* dec = new (reinterpret_cast<void*>(aligned)) KrakenDecoder();
    // The object must fit in these 32 bytes. On a 64-bit target its two counters, pointer, size
    // and header take 8 bytes each, so a new field means moving the scratch.
    dec->scratch = reinterpret_cast<u8*>(aligned) + 32;
    dec->scratch_size = kScratchSize;
    // A stream without a restart then reads the starting models.
    InitModels(dec, kLzna);
    InitModels(dec, kBitknit);

    const u8* const src_end = src + src_size;
    size_t produced = 0;
    int result = static_cast<int>(dst_size);
    while (produced < dst_size) {
        // A step that used no input ends the loop as a failure; otherwise it would repeat forever.
        if (!Kraken_DecodeStep(dec, dst, produced, dst_size - produced, src, static_cast<size_t>(src_end - src)) ||
            dec->src_used == 0) {
            result = -1;
            break;
        }
        src += dec->src_used;
        produced += static_cast<size_t>(dec->dst_used);
    }
    // Input left over after the last quantum is an error too. An empty output therefore succeeds
    // only with empty input.
    if (src != src_end) result = -1;
    // Placement new needs an explicit destructor call; decoder_memory gives up the bytes
    // themselves afterwards.
    dec->~KrakenDecoder();
    return result;
}

} // namespace oodle

bool OodleDecompress(const void* source, uint64_t source_size, void* destination, uint64_t destination_size) {
    const int result = oodle::Kraken_Decompress(static_cast<const uint8_t*>(source), source_size,
                                                static_cast<uint8_t*>(destination), destination_size);
    // True only when the whole source was used and the destination was filled exactly.
    return result >= 0 && static_cast<uint64_t>(result) == destination_size;
}

} // namespace rt::seed
