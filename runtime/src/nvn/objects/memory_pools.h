// NVN memory pools and buffers. A pool is a stretch of the game's own
// memory; GPU addresses are guest addresses, so nothing is allocated or
// copied when pools and buffers are made.
#pragma once

#include <cstdint>

#include "nvn/object.h"

namespace rt::nvn {

// Memory pool flag bits the layer acts on.
inline constexpr uint32_t kPoolCpuNoAccess = 0x1;
inline constexpr uint32_t kPoolGpuNoAccess = 0x8;
inline constexpr uint32_t kPoolVirtual = 0x200;

class MemoryPool final : public Object {
public:
    uint64_t address = 0;
    uint64_t storage = 0;
    uint64_t size = 0;
    uint32_t flags = 0;
};

class Buffer final : public Object {
public:
    uint64_t address = 0;
    uint64_t pool = 0;
    int64_t offset = 0;
    uint64_t size = 0;
    uint64_t gpu_address = 0; // 0 when the pool is not GPU-accessible
    uint64_t debug_id = 0;
};

// A pool found by an address: all zero when there is none.
struct PoolSpan {
    uint64_t pool = 0;
    uint64_t start = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
};

// The pool with the greatest storage start not above the address, when the
// address lies inside its storage.
PoolSpan FindPool(uint64_t address);

// The extent of an initialised pool object (stops the run otherwise).
PoolSpan PoolOf(uint64_t pool);

// The model shadows of the call tap on the game's own pool functions.
void InstallMemoryShadows();

// A GPU address of the game's driver as a guest address (0 when unknown).
uint64_t DriverGpuToGuest(uint64_t gpu);

// The model's verdict on one answer of the game's driver (logged at the 1st,
// 10th, 100th... check of a name and for the first ten differences).
void ModelResult(const char* name, bool agree, uint64_t pool, uint64_t driver, uint64_t layer);

} // namespace rt::nvn
