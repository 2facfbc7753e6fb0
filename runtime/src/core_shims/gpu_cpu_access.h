// CPU accesses to GPU-cached guest memory, as the emulated GPU needs them:
// each guest range cut at 4 KiB boundaries, translated through the device
// backing into device addresses, then flushed (reads) or recorded for the
// GPU's next gather (writes).
#pragma once

#include <cstdint>

#include "video_core/rasterizer_interface.h"

namespace rt::gpu {

// What the access path asks the GPU; the emulated GPU's OnCPURead and
// OnCPUWrite once it runs (tests and benchmarks put their own in place).
struct CpuAccessQueries {
    ZirerOvod::FlushArea (*read)(uint64_t device_address, uint64_t size) = nullptr;
    bool (*write)(uint64_t device_address, uint64_t size) = nullptr;
};

// Routes guest memory's reports through the translation to these queries.
// The state's host1x block must exist (its device memory manager
// translates).
void StartCpuAccess(CpuAccessQueries queries);
// Stops the routing (guest memory reports nothing again).
void StopCpuAccess();

// The handlers StartCpuAccess installs, callable directly.
void TranslateCpuRead(uint64_t address, uint64_t size);
void TranslateCpuWrite(uint64_t address, uint64_t size);

} // namespace rt::gpu
