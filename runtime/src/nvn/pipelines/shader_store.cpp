/*
 * Keeps translated stages in one file of records and finds them through an index in memory that
 * maps a key to the place of its value. A detached thread builds the index once; lookups, puts and
 * drops go through Ready, which starts that load if needed, waits for it and returns with the
 * mutex that guards index, stream and end offset. Values are read from disk when asked for, and
 * new records go at the end offset. A header tag ties the file to a device, driver and translator;
 * when it does not fit, the first put starts the file anew.
 */
#include "nvn/pipelines/shader_store.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>
#include <unordered_map>

#include "env.h"
#include "ipc/npdm.h"
#include "nvn/pipelines/cbuf_words.h"
#include "nvn/pipelines/rescaling_pass.h"
#include "nvn/vk_core.h"
#include "rt.h"

namespace rt::nvn {

namespace shader_store {

// Changes whenever the translator's output for a stage may change, so that
// stages of an older translator are not reused.
constexpr const char* kTranslatorVersion = "5c0e91a7d342";

// The place of the value bytes, not of the record's start; Drop counts back from here to reach the
// key.
struct Where {
    uint64_t offset;
    uint32_t length;
};

struct StageStore {
    std::once_flag load_once;
    std::mutex mutex;
    std::condition_variable loaded_cv;
    bool loaded = false;
    // Atomic because WaitForShaderStoreLoad reads it before it takes the mutex.
    std::atomic<bool> started{false};
    std::filesystem::path file;
    std::string tag;
    // True once the file is known to carry a fitting header. While it is false the stream stays
    // closed and the next put recreates the file.
    bool valid = false;
    // Offset just past the last whole record. The next put writes here, over a cut-off tail if the
    // scan stopped at one.
    uint64_t end = 0;
    std::unordered_map<std::string, Where> index;
    std::fstream stream;
    uint64_t found = 0;
    uint64_t missed = 0;
    // These two flags keep a lasting failure from logging a line at every put.
    bool told_cannot_write = false;
    bool told_write_failed = false;
};

StageStore& TheStore() {
    static StageStore* store = new StageStore; // kept to the end: detached load thread
    return *store;
}

constexpr size_t kScanBufferBytes = size_t{1} << 20;

// Takes the four bytes in the host's byte order, as WriteU32 leaves them.
bool ReadU32(std::istream& in, uint32_t& value) {
    return static_cast<bool>(in.read(reinterpret_cast<char*>(&value), 4));
}

void WriteU32(std::ostream& out, uint32_t value) { out.write(reinterpret_cast<const char*>(&value), 4); }

// Reads the header; true when it carries the store's magic and `tag`.
bool HeaderFits(std::istream& in, const std::string& tag) {
    // The header is 8 bytes of magic, a 4-byte tag length and the tag, so records start at 12 +
    // the tag's size.
    char magic[8];
    uint32_t length = 0;
    if (!in.read(magic, 8) || std::memcmp(magic, kStoreMagic, 8) != 0) return false;
    // The length comes from the file, so it is checked before a string of that size is made. A
    // different length already means a different tag.
    if (!ReadU32(in, length) || length > kStoreTagMax || length != tag.size()) return false;
    std::string text(length, '\0');
    return in.read(text.data(), length) && text == tag;
}

// A dropped record keeps its place in the file with its key bytes all
// 0xFF: no stage's key is that (its fields would all be ~0).
bool Dropped(const std::string& key) {
    // An empty key needs its own test: find_first_not_of answers npos for it as well.
    return !key.empty() && key.find_first_not_of('\xFF') == std::string::npos;
}

// Indexes the records from `store.end` on; stops at the first one that is
// cut off or names a key longer than kStoreKeyMax.
void ScanRecords(StageStore& store, std::istream& in, uint64_t size) {
    // A record is a 4-byte key length, the key, a 4-byte value length and the value. `end` moves
    // on after a whole record has been accepted, so at a break it still names the start of the bad
    // one.
    in.seekg(static_cast<std::streamoff>(store.end));
    while (store.end + 8 <= size) {
        uint32_t key_length = 0, value_length = 0;
        if (!ReadU32(in, key_length) || key_length > kStoreKeyMax) break;
        std::string key(key_length, '\0');
        if (!in.read(key.data(), key_length) || !ReadU32(in, value_length)) break;
        // The 8 are the two length fields: a record at 200 with a key of 100 bytes has its value
        // at 308.
        const uint64_t value_offset = store.end + 8 + key_length;
        // Summed in 64 bits, so a huge value length cannot wrap past the check.
        if (value_offset + value_length > size) break;
        // Read through rather than seek: a seek drops the stream's buffer.
        in.ignore(static_cast<std::streamsize>(value_length));
        // For a key that appears twice, emplace keeps the first record. Dropped records are not
        // indexed, but `end` still passes over them.
        if (!Dropped(key)) store.index.emplace(std::move(key), Where{value_offset, value_length});
        store.end = value_offset + value_length;
    }
}

// Runs on the load thread with the store's mutex held. It asks for the device's tag, so the Vulkan
// device must exist before a load is started.
void Load(StageStore& store) {
    const auto start = std::chrono::steady_clock::now();
    store.tag = StoreTag();
    char name[40];
    std::snprintf(name, sizeof name, "%016llx.nvn.stages", static_cast<unsigned long long>(CacheProgramId()));
    store.file = std::filesystem::path(StoreFolder()) / name;
    const char* status = "none yet";
    {
        // One large buffer: the scan reads the file once, front to back.
        std::vector<char> buffer(kScanBufferBytes);
        // Declared after the buffer so that it is destroyed first, and given the buffer before
        // open, since some standard libraries ignore it on an open file.
        std::ifstream in;
        in.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        in.open(store.file, std::ios::binary);
        if (in.is_open()) {
            status = "made for another device, driver or translator: ignored";
            if (HeaderFits(in, store.tag)) {
                status = "loaded";
                store.valid = true;
                store.end = 12 + store.tag.size();
                // Goes to the end just to learn the size; ScanRecords seeks back to the first
                // record itself.
                in.seekg(0, std::ios::end);
                const uint64_t size = static_cast<uint64_t>(in.tellg());
                ScanRecords(store, in, size);
            }
        }
    }
    // Opened for reading and writing without truncation, which keeps the records. A file that does
    // not fit is left untouched until a put recreates it.
    if (store.valid) store.stream.open(store.file, std::ios::binary | std::ios::in | std::ios::out);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    Log("nvn: shader store %s: %s (%zu stages; %.0f ms, on a thread of its own)", store.file.c_str(), status,
        store.index.size(), ms);
}

// Starts the load when needed, then waits for it; returns with the lock.
std::unique_lock<std::mutex> Ready() {
    // Callers test ShaderStoreOn first: with the store off no load starts, and the wait below
    // would never end.
    StartShaderStoreLoad();
    StageStore& store = TheStore();
    std::unique_lock lock(store.mutex);
    store.loaded_cv.wait(lock, [&] { return store.loaded; });
    return lock;
}

// `advanced` is the counter that has just been raised. Logging at 1, 10, 100 and every 500th keeps
// the lines few in a long run.
void CountLookup(const StageStore& store, uint64_t advanced) {
    if (advanced == 1 || advanced == 10 || advanced == 100 || advanced % 500 == 0) {
        Log("nvn: shader store: %llu stages found, %llu not (RT_SHADER_STORE)",
            static_cast<unsigned long long>(store.found), static_cast<unsigned long long>(store.missed));
    }
}

// Opens the file anew, empty but for the header; false when it cannot be.
bool Recreate(StageStore& store) {
    // The error is not looked at, because a missing folder shows as a failed open below.
    std::error_code ignored;
    std::filesystem::create_directories(store.file.parent_path(), ignored);
    store.stream.close();
    // Closing a stream that was not open sets its fail bit, which is cleared before the new open.
    store.stream.clear();
    store.stream.open(store.file, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    if (!store.stream.is_open()) {
        if (!store.told_cannot_write) Log("nvn: shader store: cannot write %s", store.file.c_str());
        store.told_cannot_write = true;
        return false;
    }
    store.stream.write(kStoreMagic, 8);
    WriteU32(store.stream, static_cast<uint32_t>(store.tag.size()));
    store.stream.write(store.tag.data(), static_cast<std::streamsize>(store.tag.size()));
    // The truncated file no longer holds what the old offsets point to.
    store.index.clear();
    store.valid = true;
    store.end = 12 + store.tag.size();
    return true;
}

// Takes the entry out of the index and marks its record dropped in the
// file at once (a run of play never flushes otherwise): the next load
// passes over it, and a later put of the key writes a new record.
void Drop(StageStore& store, std::unordered_map<std::string, Where>::iterator entry) {
    const std::string ones(entry->first.size(), '\xFF');
    // Back over the 4-byte value length and the key: a value at 308 with a key of 100 bytes gives
    // 204, the first key byte. This and the key's size are taken before the erase, which ends the
    // entry's life.
    const uint64_t key_offset = entry->second.offset - 4 - ones.size();
    store.index.erase(entry);
    if (!store.stream.is_open()) return;
    // A failed read may have brought us here, and with its fail bit still set the seek and the
    // write would do nothing. The lengths in the record stay as they are, so a scan can still step
    // over it.
    store.stream.clear();
    store.stream.seekp(static_cast<std::streamoff>(key_offset));
    store.stream.write(ones.data(), static_cast<std::streamsize>(ones.size()));
    store.stream.flush();
}

// The entry's value read and decoded; empty when it cannot be.
std::optional<StoredStage> ReadEntry(StageStore& store, const Where& where) {
    std::vector<uint8_t> value(where.length);
    // Clears what an earlier failure left. The seek after it is also what lets one stream change
    // from writing to reading.
    store.stream.clear();
    store.stream.seekg(static_cast<std::streamoff>(where.offset));
    if (!store.stream.read(reinterpret_cast<char*>(value.data()), static_cast<std::streamsize>(value.size()))) {
        return std::nullopt;
    }
    return DecodeStoredStage(value.data(), value.size());
}

void Append(std::string& bytes, const void* data, size_t size) {
    bytes.append(static_cast<const char*>(data), size);
}

} // namespace shader_store

// The NPDM's program id, or 0 without a valid one: the cache files' names
// must not stop a run (the start screen comes up before any game is set).
uint64_t CacheProgramId() {
    // Worked out once: a later change of RT_NPDM does not change the id within a run.
    static const uint64_t id = [] {
        const std::string path = env::Text("RT_NPDM");
        if (path.empty()) return uint64_t{0};
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        NpdmError error{};
        const std::optional<Npdm> npdm = ParseNpdm(bytes, &error);
        return npdm ? npdm->program_id : uint64_t{0};
    }();
    return id;
}

bool ShaderStoreOn() {
    static const bool on = [] {
        // Unset and empty both count as on; a first character of '0' turns the store off. The
        // answer is settled at the first call.
        const auto value = env::Get("RT_SHADER_STORE");
        if (value.has_value() && !value->empty() && (*value)[0] == '0') return false;
        return RescalingPassOn();
    }();
    return on;
}

bool ShaderStoreCheck() {
    static const bool on = env::On("RT_SHADER_STORE_CHECK");
    return on;
}

void StartShaderStoreLoad() {
    if (!ShaderStoreOn()) return;
    shader_store::StageStore& store = shader_store::TheStore();
    // Later calls pass straight through, so every entry point may ask for the load.
    std::call_once(store.load_once, [&store] {
        store.started = true;
        std::thread([&store] {
            // Held through the whole load, so a caller that gets the mutex first waits on the
            // condition variable and a later one on the mutex. The reference in the detached
            // thread stays good because the store is never deleted.
            std::unique_lock lock(store.mutex);
            shader_store::Load(store);
            store.loaded = true;
            lock.unlock();
            store.loaded_cv.notify_all();
        }).detach();
    });
}

void WaitForShaderStoreLoad(std::chrono::milliseconds limit) {
    shader_store::StageStore& store = shader_store::TheStore();
    // Returns at once when no load was begun, where Ready would start one.
    if (!store.started.load()) return;
    std::unique_lock lock(store.mutex);
    store.loaded_cv.wait_for(lock, limit, [&store] { return store.loaded; });
}

std::string StoreFolder() {
    const auto folder = env::Get("RT_PIPELINE_CACHE");
    // A value of "0" is not taken as a folder name.
    if (folder.has_value() && !folder->empty() && *folder != "0") return *folder;
    return "cache";
}

std::string StoreTagOf(const char* device_name, uint32_t driver_version, const uint8_t (&cache_uuid)[16]) {
    char uuid[33];
    // Two digits per byte and a terminator that the next byte overwrites: 32 digits and a final
    // zero fill the 33 characters.
    for (size_t i = 0; i < 16; ++i) std::snprintf(uuid + 2 * i, 3, "%02x", cache_uuid[i]);
    char tag[512];
    // A long device name is cut to fit the buffer, so the tag stays below kStoreTagMax, which
    // HeaderFits insists on.
    std::snprintf(tag, sizeof tag, "store %u; malvor %s; %s; driver 0x%x; cache %s", kStoreVersion,
                  shader_store::kTranslatorVersion, device_name, driver_version, uuid);
    return tag;
}

std::string StoreTag() {
    const VkPhysicalDeviceProperties& properties = Vk().device->Properties().properties;
    return StoreTagOf(properties.deviceName, properties.driverVersion, properties.pipelineCacheUUID);
}

// The key is two hashes of the stage's code and constants, the record's fields in binary, then
// `text` as it is. Changing the order or width of a field makes every stored key unfindable, so
// kTranslatorVersion or kStoreVersion must change with it.
std::string StoreKey(const std::vector<uint8_t>& code, const ProgramStage& stage, uint32_t slot,
                     const std::string& text) {
    auto range = [&code](uint32_t offset, uint32_t size) {
        // A range that starts past the code is empty and one that runs over its end is cut, so a
        // bad record still gets a key without reading outside the vector.
        if (offset >= code.size()) return std::make_pair(code.data(), code.data());
        const size_t length = std::min<size_t>(size, code.size() - offset);
        return std::make_pair(code.data() + offset, code.data() + offset + length);
    };
    const auto a = range(stage.program_offset, stage.program_size);
    const auto b = range(stage.constant_offset, stage.constant_size);
    auto fnv = [](uint64_t state, std::pair<const uint8_t*, const uint8_t*> bytes) {
        for (const uint8_t* at = bytes.first; at != bytes.second; ++at) state = (state ^ *at) * 0x100000001b3ull;
        return state;
    };
    // The two hashes start from different values and take the ranges in opposite order, so that
    // inputs which collide in one are unlikely to collide in the other.
    const uint64_t h1 = fnv(fnv(0xcbf29ce484222325ull, a), b);
    const uint64_t h2 = fnv(fnv(0x84222325cbf29ce4ull, b) ^ 0x9e3779b97f4a7c15ull, a);
    const bool compute = stage.stage == 5;
    // Other stages put zeros here, so values left in their compute fields do not split equal
    // stages into different keys.
    const std::array<uint32_t, 3> workgroup = compute ? stage.workgroup_size : std::array<uint32_t, 3>{};
    const uint32_t shared = compute ? stage.shared_memory_size : 0;
    std::string key;
    // 16 bytes of hashes, 11 fields of 4 and the 8-byte tag value make 68. With kStoreKeyMax at
    // 4096, a `text` above 4028 bytes gives a key that StorePut refuses.
    key.reserve(68 + text.size());
    for (const auto* field : {&h1, &h2}) shader_store::Append(key, field, 8);
    for (const uint32_t field : {slot, stage.stage, stage.program_offset, stage.program_size, stage.constant_offset,
                                 stage.constant_size, stage.local_memory_size, workgroup[0], workgroup[1],
                                 workgroup[2], shared}) {
        shader_store::Append(key, &field, 4);
    }
    shader_store::Append(key, &stage.tag_value, 8);
    return key + text;
}

std::optional<StoredStage> StoreGet(const std::string& key) {
    if (!ShaderStoreOn()) return std::nullopt;
    auto lock = shader_store::Ready();
    shader_store::StageStore& store = shader_store::TheStore();
    const auto it = store.index.find(key);
    // An index entry is of no use without an open stream; that case counts as a miss.
    if (it != store.index.end() && store.stream.is_open()) {
        std::optional<StoredStage> stage = shader_store::ReadEntry(store, it->second);
        if (stage.has_value()) {
            shader_store::CountLookup(store, ++store.found);
            return stage;
        }
        // Dropped, so that the next seeding stores the stage anew.
        Log("nvn: shader store: an entry could not be read (damaged?): dropped, translated instead");
        // Ends the life of `it`; control then falls through and counts the lookup as missed.
        shader_store::Drop(store, it);
    }
    shader_store::CountLookup(store, ++store.missed);
    return std::nullopt;
}

void StorePut(const std::string& key, const StoredStage& stage) {
    if (!ShaderStoreOn()) return;
    // A longer key would stop the next load's scan before every later record.
    if (key.size() > kStoreKeyMax) return;
    // Encoded before the lock is taken, so other callers do not wait for it.
    const std::vector<uint8_t> value = EncodeStoredStage(stage);
    auto lock = shader_store::Ready();
    shader_store::StageStore& store = shader_store::TheStore();
    // The first value of a key stays. To replace one, StoreDrop must come first.
    if (store.index.contains(key)) return;
    if (!store.valid && !shader_store::Recreate(store)) return;
    store.stream.clear();
    store.stream.seekp(static_cast<std::streamoff>(store.end));
    shader_store::WriteU32(store.stream, static_cast<uint32_t>(key.size()));
    store.stream.write(key.data(), static_cast<std::streamsize>(key.size()));
    shader_store::WriteU32(store.stream, static_cast<uint32_t>(value.size()));
    store.stream.write(reinterpret_cast<const char*>(value.data()), static_cast<std::streamsize>(value.size()));
    // When a failure shows here, index and `end` are left alone, so the next put writes over the
    // same place.
    if (!store.stream) {
        if (!store.told_write_failed) Log("nvn: shader store: writing %s failed", store.file.c_str());
        store.told_write_failed = true;
        return;
    }
    // Uses `end` from before the record, with the same sum as ScanRecords; raising `end` first
    // would make the entry point past its value.
    store.index.emplace(key, shader_store::Where{store.end + 8 + key.size(), static_cast<uint32_t>(value.size())});
    store.end += 8 + key.size() + value.size();
}

void StoreDrop(const std::string& key) {
    if (!ShaderStoreOn()) return;
    auto lock = shader_store::Ready();
    shader_store::StageStore& store = shader_store::TheStore();
    const auto it = store.index.find(key);
    if (it == store.index.end()) return;
    Log("nvn: shader store: an entry the driver refused is dropped");
    shader_store::Drop(store, it);
}

size_t StoreFlush() {
    if (!ShaderStoreOn()) return 0;
    auto lock = shader_store::Ready();
    shader_store::StageStore& store = shader_store::TheStore();
    // The store object is never destroyed, so no destructor writes out what the stream still
    // buffers; records put lately reach the file here or at a drop.
    if (store.stream.is_open()) store.stream.flush();
    // The size is the end offset, which includes the header and the room of dropped records, as
    // that room is not used again.
    Log("nvn: shader store: %zu stages in %s (%.0f MB)", store.index.size(), store.file.c_str(),
        static_cast<double>(store.end) / (1 << 20));
    return store.index.size();
}

size_t StoreReadable() {
    if (!ShaderStoreOn()) return 0;
    auto lock = shader_store::Ready();
    shader_store::StageStore& store = shader_store::TheStore();
    if (!store.stream.is_open()) return 0;
    size_t dropped = 0;
    for (auto it = store.index.begin(); it != store.index.end();) {
        // Steps on before a possible Drop: erasing from the map invalidates the iterator of the
        // erased entry and leaves the others good.
        const auto entry = it++;
        if (shader_store::ReadEntry(store, entry->second).has_value()) continue;
        shader_store::Drop(store, entry);
        ++dropped;
    }
    if (dropped != 0) Log("nvn: shader store: %zu entries could not be read (damaged?): dropped", dropped);
    return store.index.size();
}

bool StoreFilled() {
    // With the store off the answer is yes. With it on, a file that has a header but no entries
    // counts as not filled.
    if (!ShaderStoreOn()) return true;
    auto lock = shader_store::Ready();
    const shader_store::StageStore& store = shader_store::TheStore();
    return store.valid && !store.index.empty();
}

// Repeats the reads recorded with the stage against the present state; the first that differs
// rejects it. A stage with no recorded reads holds for any state.
bool StoredHolds(const StoredStage& stage, const RenderState& state) {
    for (const auto& read : stage.cbuf_reads) {
        if (CbufWord(state, read.stage, read.index, read.offset) != read.value) return false;
    }
    for (const auto& read : stage.type_reads) {
        if (!TypeHolds(read, state)) return false;
    }
    return true;
}

} // namespace rt::nvn
