// What guest memory tells the emulated GPU: CPU reads and writes of pages
// the GPU caches, so the GPU writes its data back first or drops its copies.
#pragma once

#include <atomic>
#include <cstdint>

namespace rt::gpu {

// Before a CPU read or write of a range with a GPU-cached page. Nothing
// while the emulated GPU is not running.
void OnCpuRead(uint64_t address, uint64_t size);
void OnCpuWrite(uint64_t address, uint64_t size);

// Calls so far (the emulated GPU is not in this program yet; the counts show
// that guest memory reports what it must).
extern std::atomic<uint64_t> g_cpu_read_calls;
extern std::atomic<uint64_t> g_cpu_write_calls;

} // namespace rt::gpu
