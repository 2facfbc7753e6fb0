// The shader-blob scanner: finds the "LSLGS" blobs (stored or LZ4) in a
// buffer of container data, decodes each distinct payload once and cuts
// each distinct stage into its stage files.
#include <algorithm>
#include <cstring>

#include "seed/extract.h"

namespace rt::seed {
namespace {

int32_t LoadI32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return static_cast<int32_t>(v);
}

uint32_t LoadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

struct Frame {
    int64_t start = 0;   // S
    int64_t length = 0;  // L
    int64_t decoded = 0; // V
};

// The frame of try t (-1 stored, 0 to 4 compressed) of the marker at p.
bool FrameOf(const Bytes& data, uint64_t p, int t, Frame* frame) {
    const int64_t size = static_cast<int64_t>(data.size());
    const int64_t s = t < 0 ? static_cast<int64_t>(p) : static_cast<int64_t>(p) - 1 - t;
    if (s <= 3) return false;
    const int64_t l = LoadI32(&data[s - 4]);
    if (l <= 15 || l >= size - s - 4) return false;
    if (data[s + l + 4] > 15) return false;
    const int64_t v = LoadI32(&data[s + l]);
    if (t < 0 ? v != l : !(l < v && v < 64 * l)) return false;
    if (v > kMaxBlob) return false;
    *frame = Frame{s, l, v};
    return true;
}

bool IsBlob(const Bytes& blob) {
    return blob.size() > 4 && std::memcmp(blob.data(), kLslgs, 5) == 0;
}

// Takes the blob of one marker; false when no try fits.
void TakeMarker(Shared& shared, const Bytes& data, uint64_t p) {
    Bytes blob;
    for (int t = -1; t <= 4; ++t) {
        Frame f;
        if (!FrameOf(data, p, t, &f)) continue;
        const uint8_t* payload = data.data() + f.start;
        const size_t length = static_cast<size_t>(f.length);
        const Digest digest = Sha1Of(payload, length);
        const std::string key = Hex(digest.data(), digest.size());
        {
            std::lock_guard lock(shared.mu);
            if (shared.seen.count(key) != 0) return;
        }
        if (t < 0) {
            blob.assign(payload, payload + length);
        } else if (!Lz4Decode(payload, length, static_cast<size_t>(f.decoded), &blob)) {
            continue;
        }
        if (!IsBlob(blob)) continue;
        bool fresh;
        {
            std::lock_guard lock(shared.mu);
            fresh = shared.seen.insert(key).second;
        }
        if (fresh) TakeBlob(shared, blob);
        return;
    }
}

uint64_t FindWord(const Bytes& blob, uint32_t word) {
    uint8_t bytes[4];
    std::memcpy(bytes, &word, 4);
    return Find(blob, bytes, 4, 0);
}

struct Stage {
    uint64_t code = kNotFound; // C
    uint64_t control = 0;      // K
    uint64_t code_size = 0;    // N
};

bool SplitBlob(const Bytes& blob, Stage* stage) {
    stage->code = std::min(FindWord(blob, 0x12345678), FindWord(blob, 0x12345679));
    stage->control = Find(blob, kControlMagic, 4, 0);
    if (stage->code == kNotFound || stage->control == kNotFound) return false;
    const uint64_t k = stage->control;
    if (blob.size() < k + kControlSize) return false;
    const uint8_t* control = blob.data() + k;
    const uint32_t kind = LoadU32(control + 1800);
    stage->code_size = LoadU32(control + 1796);
    return LoadU32(control + 12) == 0x120 && LoadU32(control + 16) == 0xB && (kind == 0x100 || kind == 0x30) &&
           stage->code + stage->code_size <= k;
}

// The blob's assembly text: from the first header found up to a zero byte.
Bytes AssemblyText(const Bytes& blob) {
    static const char* const kHeaders[] = {"!!NVvp5.0", "!!NVfp5.0", "!!NVgp5.0",
                                           "!!NVcp5.0", "!!NVtcp5.0", "!!NVtep5.0"};
    for (const char* header : kHeaders) {
        const uint64_t at = Find(blob, reinterpret_cast<const uint8_t*>(header), std::strlen(header), 0);
        if (at == kNotFound) continue;
        const auto begin = blob.begin() + static_cast<std::ptrdiff_t>(at);
        return Bytes(begin, std::find(begin, blob.end(), uint8_t{0}));
    }
    return {};
}

// Writes the three files; the ".ctrl" file goes last, so that a stage
// whose ".ctrl" file is present is complete.
bool WriteStage(const Shared& shared, const std::string& name, const Bytes& code, const Bytes& control,
                const Bytes& assembly, std::string* error) {
    const std::string base = shared.out + "/" + name;
    return WriteFileAtomically(base + ".code", code.data(), code.size(), shared.writer, error) &&
           WriteFileAtomically(base + ".asm", assembly.data(), assembly.size(), shared.writer, error) &&
           WriteFileAtomically(base + ".ctrl", control.data(), control.size(), shared.writer, error);
}

} // namespace

uint64_t Find(const Bytes& data, const uint8_t* needle, uint64_t needle_length, uint64_t from) {
    if (from > data.size()) return kNotFound;
    const void* at = memmem(data.data() + from, data.size() - from, needle, needle_length);
    return at == nullptr ? kNotFound : static_cast<uint64_t>(static_cast<const uint8_t*>(at) - data.data());
}

void Scan(Shared& shared, const Bytes& data) {
    for (uint64_t p = Find(data, kLslgs, 5, 0); p != kNotFound; p = Find(data, kLslgs, 5, p + 5)) {
        TakeMarker(shared, data, p);
    }
}

void TakeBlob(Shared& shared, const Bytes& blob) {
    Stage stage;
    if (!SplitBlob(blob, &stage)) {
        std::lock_guard lock(shared.mu);
        ++shared.stats.entries;
        ++shared.stats.blobs_not_split;
        return;
    }
    const auto code_begin = blob.begin() + static_cast<std::ptrdiff_t>(stage.code);
    const Bytes code(code_begin, code_begin + static_cast<std::ptrdiff_t>(stage.code_size));
    const auto control_begin = blob.begin() + static_cast<std::ptrdiff_t>(stage.control);
    const Bytes control(control_begin, control_begin + kControlSize);
    const Bytes assembly = AssemblyText(blob);
    Sha1 sha;
    sha.Update(code.data(), code.size());
    sha.Update(control.data(), control.size());
    const std::string name = Hex(sha.Finish().data(), 8);
    bool fresh;
    {
        std::lock_guard lock(shared.mu);
        ++shared.stats.entries;
        fresh = shared.names.insert(name).second;
    }
    if (!fresh) return;
    std::string error;
    const bool written = WriteStage(shared, name, code, control, assembly, &error);
    std::lock_guard lock(shared.mu);
    if (written) {
        ++shared.stats.stages_written;
    } else if (shared.error.empty()) {
        shared.error = error;
    }
}

} // namespace rt::seed
