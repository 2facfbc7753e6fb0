// The capture shadows. Every size, count and address of a command list
// comes from guest memory, so each range is checked against its mapping
// before it is read: a range past it ends the list with a cut item, as does
// a list that jumps more than kMaxListJumps times (a cycle).
#include "nvn/diag/research.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "env.h"
#include "frontend/perf.h"
#include "memory/memory.h"
#include "nvn/objects/memory_pools.h"
#include "nvn/services.h"
#include "rt.h"

namespace rt::nvn {

namespace {

inline constexpr uint64_t kControlMax = 2048;
// The smallest control block that holds the whole code size field: 4 bytes at offset 1796 end at
// 1800.
inline constexpr uint64_t kControlWithSize = 1800;
inline constexpr uint64_t kCodeSizeOffset = 1796;
inline constexpr uint64_t kCodeMax = 0x100000;
inline constexpr uint32_t kMaxStages = 6;
inline constexpr uint64_t kSegmentEntryBytes = 24;
// Stands where an item's kind goes. Real kinds are read from a single byte, so they cannot collide
// with it.
inline constexpr uint32_t kCutItem = 0xFFFF;
inline constexpr uint64_t kCutBefore = 16;
inline constexpr uint64_t kCutMax = 512;
// Chunk sizes by kind 5..22; 0 for kinds without one.
constexpr uint8_t kChunkSizes[] = {16, 16, 16, 16, 16, 16, 16, 24, 24, 16, 16, 0, 0, 16, 16, 16, 40, 8};

std::atomic<uint64_t> g_capture_first{0};
// Zero makes CaptureSubmit return at once, so nothing is captured until InstallCaptureShadows
// stores a count.
std::atomic<uint64_t> g_capture_frames{0};
std::atomic<std::FILE*> g_submits{nullptr};
// Held for a whole submission, so that records of different threads don't interleave and the file
// position stays put while an item count is patched.
std::mutex g_submit_mu;
std::set<uint64_t> g_shaders_seen;
std::mutex g_shaders_mu;

// The 64-bit FNV-1a hash. Empty input returns the starting constant, so all stages whose control
// can't be read share one hash.
uint64_t Fnv1a64(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
    return hash;
}

// Whether [address, address + size) lies inside one mapped region.
bool Mapped(uint64_t address, uint64_t size) {
    const auto region = g_mem.Find(address);
    if (!region.has_value()) return false;
    const uint64_t room = region->base + region->size - address;
    // Comparing with the room left, instead of computing address + size, keeps a huge guest size
    // from wrapping round and passing. A size of 0 still needs a mapped address.
    return size <= room;
}

// An empty vector's data may be null, which fwrite must not be given.
void PutBytes(std::FILE* file, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    PutBytes(file, bytes);
    std::fclose(file);
}

// Values go out in host byte order with no padding between them.
void Put32(std::FILE* file, uint32_t value) { std::fwrite(&value, 4, 1, file); }
void Put64(std::FILE* file, uint64_t value) { std::fwrite(&value, 8, 1, file); }

template <typename T>
T ReadGuest(uint64_t address) {
    T value{};
    g_mem.Read(address, &value, sizeof value);
    return value;
}

// One list of a captured submission; counts the items it writes.
class ListWalk {
public:
    ListWalk(std::FILE* file, uint64_t handle) : file_(file), handle_(handle) {}

    uint32_t Items() const { return items_; }

    // Bit 0 of the handle picks the form: set, the handle itself packs an entry array and its
    // count; clear, it is the address of a chain of control chunks.
    void Walk() {
        if ((handle_ & 1) != 0) {
            WalkDirect();
        } else {
            WalkControl(handle_);
        }
    }

private:
    void WalkDirect() {
        // The low 48 bits without bit 0 are the address, the top 16 the count: 0x0002000000001001
        // means 2 entries at 0x1000, 48 bytes to check. A count of at most 65535 stays below
        // kMaxListItems, so this form needs no item limit.
        const uint64_t entries = (handle_ & 0xFFFFFFFFFFFFull) & ~1ull;
        const uint64_t count = handle_ >> 48;
        if (!Mapped(entries, count * kSegmentEntryBytes)) return Cut("segment entries", entries, count);
        for (uint64_t i = 0; i < count; ++i) {
            if (!PutSegment(entries + kSegmentEntryBytes * i)) return;
        }
    }

    // Follows the chunks until an end chunk (kind 2), a limit or a cut. The kind byte is checked
    // and read first, because it decides how many more bytes must be mapped.
    void WalkControl(uint64_t at) {
        uint64_t jumps = 0;
        for (;;) {
            if (!Mapped(at, 1)) return Cut("a control chunk", at, 1);
            const uint8_t kind = ReadGuest<uint8_t>(at);
            if (kind == 2) return;
            if (kind == 4) {
                if (!Mapped(at, 16)) return Cut("a jump chunk", at, 16);
                // Jumps write no items, so kMaxListItems alone would never stop a cycle made only
                // of jumps.
                if (++jumps > kMaxListJumps) {
                    Log("nvn capture: list 0x%" PRIx64 ": more than %" PRIu64 " jumps at 0x%" PRIx64
                        "; list cut there (raw bytes saved)",
                        handle_, kMaxListJumps, at);
                    return PutCut();
                }
                at = ReadGuest<uint64_t>(at + 8);
                continue;
            }
            if (kind == 3) {
                if (!Mapped(at, 8)) return Cut("a segment-list chunk", at, 8);
                const uint32_t count = ReadGuest<uint32_t>(at + 4);
                const uint64_t entries = at + 8;
                // Widened to 64 bits before multiplying: a 32-bit product could wrap to a small
                // size and pass the check.
                if (!Mapped(entries, uint64_t{count} * kSegmentEntryBytes)) return Cut("segment entries", entries, count);
                for (uint32_t i = 0; i < count; ++i) {
                    if (!PutSegment(entries + kSegmentEntryBytes * i)) return;
                }
                // The next chunk follows the entries directly: with 2 entries it lies at + 8 + 48.
                at = entries + uint64_t{count} * kSegmentEntryBytes;
                // Tested after the whole run, so a list can exceed the limit by the rest of one
                // chunk. Reaching the limit ends the list without a cut item.
                if (count != 0 && items_ >= kMaxListItems) return;
                continue;
            }
            // The range test keeps the index inside the table. Kinds outside it and those with a 0
            // entry are both treated as unknown, since without a size the next chunk can't be
            // found.
            const uint8_t size = kind >= 5 && kind <= 22 ? kChunkSizes[kind - 5] : 0;
            if (size == 0) {
                Log("nvn capture: list 0x%" PRIx64 ": unknown control kind %u at 0x%" PRIx64
                    "; list cut there (raw bytes saved)",
                    handle_, kind, at);
                return PutCut();
            }
            if (!Mapped(at, size)) return Cut("a control chunk", at, size);
            std::vector<uint8_t> chunk(size);
            g_mem.Read(at, chunk.data(), size);
            // The item is kind, size, then the chunk's raw bytes, its own kind byte included.
            Put32(file_, kind);
            Put32(file_, size);
            PutBytes(file_, chunk);
            ++items_;
            at += size;
            if (items_ >= kMaxListItems) return;
        }
    }

    // A segment item; false (the list cut) when its words lie past their
    // mapping.
    bool PutSegment(uint64_t entry) {
        // The caller has already checked that the 24-byte entry is mapped; only the words it
        // points to still need checking.
        const uint64_t first = ReadGuest<uint64_t>(entry);
        const uint64_t words = ReadGuest<uint64_t>(entry + 8);
        const uint32_t count = ReadGuest<uint32_t>(entry + 16);
        if (!Mapped(words, uint64_t{count} * 4)) {
            Cut("command words", words, count);
            return false;
        }
        std::vector<uint8_t> data(uint64_t{count} * 4);
        g_mem.Read(words, data.data(), data.size());
        // A segment item has no size field: a reader takes the length from the count, so 3 words
        // make 24 bytes of header and 12 of data.
        Put32(file_, 3);
        Put64(file_, first);
        Put64(file_, words);
        Put32(file_, count);
        PutBytes(file_, data);
        ++items_;
        return true;
    }

    void Cut(const char* what, uint64_t address, uint64_t count) {
        Log("nvn capture: list 0x%" PRIx64 ": %s at 0x%" PRIx64 " (count %" PRIu64
            ") lie past their mapping; list cut there (raw bytes saved)",
            handle_, what, address, count);
        PutCut();
    }

    void PutCut() {
        // The bytes are taken around the handle, not where the walk stopped: up to 512, beginning
        // 16 before it. If that start is unmapped, the item is still written, with size 0.
        const std::vector<uint8_t> raw = ReadClamped((handle_ & ~1ull) - kCutBefore, kCutMax);
        Put32(file_, kCutItem);
        Put32(file_, static_cast<uint32_t>(raw.size()));
        PutBytes(file_, raw);
        ++items_;
    }

    // Borrowed: CaptureSubmit keeps it open and positioned at the end of the file.
    std::FILE* file_;
    uint64_t handle_;
    uint32_t items_ = 0;
};

// Call with g_submit_mu held. The file is opened and given its header on the first captured
// submission, then reused; after a failed open nothing is stored, so the next one tries again.
std::FILE* OpenSubmits() {
    if (std::FILE* file = g_submits.load()) return file;
    std::FILE* file = std::fopen("nvn_submits.bin", "wb");
    if (file == nullptr) return nullptr;
    std::fwrite("NVSB", 1, 4, file);
    Put32(file, 1);
    const uint64_t first = g_capture_first.load();
    Log("nvn capture: saving the command lists of frames %" PRIu64 "..%" PRIu64 " to nvn_submits.bin", first,
        first + g_capture_frames.load() - 1);
    g_submits.store(file);
    return file;
}

// The code's length is known only from the control block. If that is too short, or the code
// address is 0, the .code file is still written, but empty.
void SaveStage(uint64_t hash, const std::vector<uint8_t>& control, uint64_t code_address) {
    uint64_t code_size = 0;
    if (control.size() >= kControlWithSize) {
        uint32_t size = 0;
        std::memcpy(&size, control.data() + kCodeSizeOffset, sizeof size);
        // The size is guest data, so it is capped at 1 MiB before it can drive an allocation.
        code_size = std::min<uint64_t>(size, kCodeMax);
    }
    const std::vector<uint8_t> code = code_address != 0 ? ReadClamped(code_address, code_size) : std::vector<uint8_t>();
    char path[64];
    std::snprintf(path, sizeof path, "nvn_shaders/%016" PRIx64 ".ctrl", hash);
    WriteBytes(path, control);
    std::snprintf(path, sizeof path, "nvn_shaders/%016" PRIx64 ".code", hash);
    WriteBytes(path, code);
}

} // namespace

std::vector<uint8_t> ReadClamped(uint64_t address, uint64_t n) {
    const auto region = g_mem.Find(address);
    if (!region.has_value()) return {};
    // For a region ending at 0x3000, asking for 512 bytes at 0x2F00 returns 256. Callers must use
    // the vector's size, not n.
    std::vector<uint8_t> bytes(std::min(n, region->base + region->size - address));
    g_mem.Read(address, bytes.data(), bytes.size());
    return bytes;
}

void CaptureShaders(const char*, const GuestContext& before, const GuestContext&) {
    // Covers both the set of seen hashes and the files, so index lines from different threads stay
    // whole.
    std::lock_guard lock(g_shaders_mu);
    const uint32_t count = static_cast<uint32_t>(before.x[1]);
    for (uint32_t i = 0; i < count && i < kMaxStages; ++i) {
        // x2 points to 16-byte records, each a GPU code address followed by the address of its
        // control block.
        const uint64_t record = before.x[2] + 16 * uint64_t{i};
        const uint64_t code_gpu = ReadGuest<uint64_t>(record);
        const uint64_t control_address = ReadGuest<uint64_t>(record + 8);
        const std::vector<uint8_t> control = ReadClamped(control_address, kControlMax);
        const uint64_t hash = Fnv1a64(control);
        // Resolves only inside pools that the memory shadows have recorded; otherwise it is 0, and
        // the index line shows that.
        const uint64_t code_address = DriverGpuToGuest(code_gpu);
        std::error_code ignored;
        std::filesystem::create_directories("nvn_shaders", ignored);
        // The hash covers the control block alone, so the files are saved once per distinct
        // control, while the index gains a line for every call and stage.
        if (g_shaders_seen.insert(hash).second) SaveStage(hash, control, code_address);
        std::FILE* index = std::fopen("nvn_shaders/index.tsv", "a");
        if (index == nullptr) continue;
        std::fprintf(index, "%016" PRIx64 "\t%u\t%u\t0x%" PRIx64 "\t0x%" PRIx64 "\t0x%" PRIx64 "\t%zu\t%" PRIu64 "\n",
                     hash, i, count, before.x[0], code_gpu, code_address, control.size(), perf::Frames());
        std::fclose(index);
    }
}

void CaptureSubmit(const char*, const GuestContext& before, const GuestContext&) {
    const uint64_t frame = perf::Frames();
    const uint64_t first = g_capture_first.load();
    // Subtracting avoids overflow in first + frames, and the first test keeps the subtraction from
    // wrapping. With 100:3, frame 102 gives 2 and is captured, 103 gives 3 and is not.
    if (frame < first || frame - first >= g_capture_frames.load()) return;
    std::lock_guard lock(g_submit_mu);
    std::FILE* file = OpenSubmits();
    if (file == nullptr) return;
    const uint32_t count = static_cast<uint32_t>(before.x[1]);
    std::fwrite("SUBM", 1, 4, file);
    Put32(file, static_cast<uint32_t>(frame));
    Put32(file, count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t handle = ReadGuest<uint64_t>(before.x[2] + 8 * uint64_t{i});
        std::fwrite("LIST", 1, 4, file);
        // The item count is known only after the walk, so a 0 holds its place and is overwritten
        // below. The seek back to the end must follow, or the next list would overwrite this one's
        // items.
        const long placeholder = std::ftell(file);
        Put32(file, 0);
        ListWalk walk(file, handle);
        walk.Walk();
        std::fseek(file, placeholder, SEEK_SET);
        Put32(file, walk.Items());
        std::fseek(file, 0, SEEK_END);
    }
    // The file stays open between submissions, so flushing hands each finished record to the
    // system even if the process dies later.
    std::fflush(file);
}

void InstallCaptureShadows() {
    // Shader capture is installed whether or not RT_NVN_CAPTURE is set; only submissions depend on
    // it.
    tap::AddShadow("nvnProgramSetShaders", &CaptureShaders);
    const auto value = env::Get("RT_NVN_CAPTURE");
    if (!value.has_value()) return;
    unsigned long long first = 0, frames = 0;
    if (std::sscanf(value->c_str(), "%llu:%llu", &first, &frames) < 2) {
        Fatal("RT_NVN_CAPTURE=%s: expected <first frame>:<frames>", value->c_str());
    }
    // The window is stored before the shadow is added, so its first call already sees the right
    // frames.
    g_capture_first.store(first);
    g_capture_frames.store(frames);
    tap::AddShadow("nvnQueueSubmitCommands", &CaptureSubmit);
}

} // namespace rt::nvn
