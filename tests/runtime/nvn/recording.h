// Recording helpers of the NVN bench: memory pools for command memory,
// command buffers with their memory, the out-of-memory callback as a host
// function whose behaviour a test sets, and guest bytes as hex text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace nvn_test {

// A memory pool on fresh 4 KiB-aligned storage of that size.
struct PoolMade {
    uint64_t pool;
    uint64_t storage;
};
PoolMade MakePool(uint64_t size);

// An initialised command buffer with `command` bytes of command memory at
// the start of a fresh pool and `control` bytes of fresh control memory
// (none when 0).
struct Recorder {
    uint64_t cb;
    PoolMade pool;
    uint64_t control;
};
Recorder MakeRecorder(uint64_t command = 0x1000, uint64_t control = 0x400);

// A 2D texture (RGBA8 unless another format is given) on a pool of its
// own, initialised through the entry points.
uint64_t MakeTexture(uint32_t width, uint32_t height, uint32_t format = 37);
// A copy region {x, y, z, width, height, depth} in fresh guest memory.
uint64_t Region(int32_t x, int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth);

// The game's out-of-memory callback: (command buffer, kind 0 command /
// 1 control, minimum size, callback data).
using MemoryCallback = std::function<void(uint64_t cb, uint32_t kind, uint64_t minimum, uint64_t data)>;
// Makes `callback` the command buffer's out-of-memory callback.
void SetCallback(uint64_t cb, MemoryCallback callback);

// "03 00 08 00 ..." of guest bytes.
std::string Hex(uint64_t address, size_t size);
// The eight bytes of a value as hex text, little-endian.
std::string HexU64(uint64_t value);

} // namespace nvn_test
