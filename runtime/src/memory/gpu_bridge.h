// What guest memory tells the emulated GPU: CPU reads and writes of pages
// the GPU caches, so the GPU writes its data back first or drops its copies.
// The GPU bridge sits above guest memory; it hands its handlers in here once
// the emulated GPU runs.
#pragma once

#include <cstdint>

namespace rt::gpu {

using CpuAccessHandler = void (*)(uint64_t address, uint64_t size);

// Before a CPU read or write of a range with a GPU-cached page. Nothing
// while no handler is installed (the emulated GPU is not running).
void OnCpuRead(uint64_t address, uint64_t size);
void OnCpuWrite(uint64_t address, uint64_t size);

// Installs the handlers the two calls above forward to (null: none).
void SetCpuAccessHandlers(CpuAccessHandler read, CpuAccessHandler write);

} // namespace rt::gpu
