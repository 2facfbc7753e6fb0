// Parcels and graphic buffers for the display tests: hex fixtures, the
// request parcels of the buffer queue's transactions, and fresh queues.
#pragma once

#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/gpu_display.h"
#include "services/nvdrv/nvmap.h"
#include "services/vi/buffer_queue.h"

namespace display_test {

// Bytes from hex text; blanks and '|' separate groups and are skipped.
inline std::vector<uint8_t> Hex(std::string_view text) {
    std::vector<uint8_t> bytes;
    int high = -1;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) continue;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    return bytes;
}

inline std::vector<uint32_t> Words(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

inline std::vector<uint8_t> FromWords(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// A request parcel with an empty interface name (the policy word, the
// length 0 and the padded terminator), so the arguments start at 12.
inline std::vector<uint8_t> Request(const std::vector<uint32_t>& arguments) {
    const auto size = static_cast<uint32_t>(12 + 4 * arguments.size());
    std::vector<uint32_t> words = {size, 16, 0, 16 + size, 0, 0, 0};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return FromWords(words);
}

// A flattened object's words: length, descriptor count 0, padded bytes.
inline std::vector<uint32_t> Flattened(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> padded = bytes;
    padded.resize((bytes.size() + 3) & ~size_t{3}, 0);
    std::vector<uint32_t> words = {static_cast<uint32_t>(bytes.size()), 0};
    for (const uint32_t word : Words(padded)) words.push_back(word);
    return words;
}

struct BufferFields {
    uint32_t magic = rt::vi::kGraphicBufferMagic;
    uint32_t nvmap_id = 7;
    uint32_t width = 64;
    uint32_t height = 32;
    uint32_t stride = 64;
    uint32_t pitch = 256;
    uint32_t format = 1;
    uint32_t external_format = 0x101;
    uint32_t offset = 0x400;
    uint32_t block_height = 4;
    size_t length = 0x84;
};

// The flattened bytes of a graphic buffer.
inline std::vector<uint8_t> GraphicBuffer(const BufferFields& f) {
    std::vector<uint8_t> bytes(0x84, 0xEE);
    const auto put = [&bytes](size_t offset, uint32_t value) { std::memcpy(bytes.data() + offset, &value, 4); };
    put(0, f.magic);
    put(0x0c, f.stride);
    put(0x10, f.format);
    put(0x2c, f.nvmap_id);
    put(0x48, f.external_format);
    put(0x5c, f.width);
    put(0x60, f.height);
    put(0x70, f.pitch);
    put(0x78, f.offset);
    put(0x80, f.block_height);
    bytes.resize(f.length, 0xEE);
    return bytes;
}

inline std::vector<uint8_t> SetBuffer(uint32_t slot, const std::vector<uint8_t>& buffer) {
    std::vector<uint32_t> arguments = {slot, 1};
    for (const uint32_t word : Flattened(buffer)) arguments.push_back(word);
    return Request(arguments);
}

// The queue-buffer input object: crop, transform and up to 4 fences are
// read; the fence count may claim more.
inline std::vector<uint8_t> QueueInput(const std::vector<rt::gpu::DisplayFence>& fences, uint32_t count) {
    std::vector<uint32_t> words(0x54 / 4, 0);
    words[0x0c / 4] = 1;   // crop left
    words[0x10 / 4] = 2;   // top
    words[0x14 / 4] = 640; // right
    words[0x18 / 4] = 360; // bottom
    words[0x20 / 4] = 4;   // transform
    words[0x30 / 4] = count;
    for (size_t i = 0; i < fences.size() && i < 4; ++i) {
        words[0x34 / 4 + 2 * i] = static_cast<uint32_t>(fences[i].id);
        words[0x38 / 4 + 2 * i] = fences[i].value;
    }
    return FromWords(words);
}

inline std::vector<uint8_t> QueueBuffer(uint32_t slot, const std::vector<uint8_t>& input = QueueInput({}, 0)) {
    std::vector<uint32_t> arguments = {slot};
    for (const uint32_t word : Flattened(input)) arguments.push_back(word);
    return Request(arguments);
}

// The transaction codes under the tests' shorter names.
inline constexpr uint32_t kRequestBuffer = rt::vi::kRequestBuffer;
inline constexpr uint32_t kDequeue = rt::vi::kDequeueBuffer;
inline constexpr uint32_t kQueue = rt::vi::kQueueBuffer;
inline constexpr uint32_t kCancel = rt::vi::kCancelBuffer;
inline constexpr uint32_t kQuery = rt::vi::kQuery;
inline constexpr uint32_t kConnect = rt::vi::kConnect;
inline constexpr uint32_t kSetPreallocated = rt::vi::kSetPreallocatedBuffer;

// A queue of its own for each test (the presenter thread that a test
// starts keeps using it, so it is never freed).
inline rt::vi::BufferQueue& NewQueue() {
    static auto* made = new std::vector<rt::vi::BufferQueue*>; // kept past exit: reachable, not leaked
    made->push_back(new rt::vi::BufferQueue);
    return *made->back();
}

// An nvmap handle under the given id with memory attached, as the game's
// Create and Alloc leave it (kept when the id is there already); its device
// address comes with its first pin.
inline rt::nvdrv::NvMapHandle& EnterNvMap(uint32_t id) {
    rt::nvdrv::NvMapHandle handle;
    handle.size = handle.requested_size = handle.mapped_size = 0x10000;
    handle.address = 0x30000000;
    handle.alignment = 0x1000;
    handle.allocated = true;
    return rt::nvdrv::NvMapHandles().handles.try_emplace(id, handle).first->second;
}

// Registers a buffer in the slot whose nvmap id pins to a device address.
inline void Register(rt::vi::BufferQueue& queue, uint32_t slot, BufferFields fields = {}) {
    EnterNvMap(fields.nvmap_id);
    rt::vi::Transact(queue, kSetPreallocated, SetBuffer(slot, GraphicBuffer(fields)));
}

inline uint32_t Dequeue(rt::vi::BufferQueue& queue) {
    return Words(rt::vi::Transact(queue, kDequeue, Request({})))[4];
}

// Threads of this process with the given name (from /proc).
inline int ThreadsNamed(const std::string& name) {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string text;
        std::getline(comm, text);
        count += text == name;
    }
    closedir(tasks);
    return count;
}

} // namespace display_test
