// The emulated GPU is not in this program yet: it never runs, so a CPU
// access to a GPU-cached page has nothing to flush. The calls are counted.
#include "memory/gpu_bridge.h"

namespace rt::gpu {

std::atomic<uint64_t> g_cpu_read_calls{0};
std::atomic<uint64_t> g_cpu_write_calls{0};

void OnCpuRead(uint64_t, uint64_t) { g_cpu_read_calls.fetch_add(1); }
void OnCpuWrite(uint64_t, uint64_t) { g_cpu_write_calls.fetch_add(1); }

} // namespace rt::gpu
