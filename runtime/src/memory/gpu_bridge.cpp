/*
 * Keeps one atomic handler for reads and one for writes, and passes each reported range to the
 * matching one on the calling thread.
 */
#include "memory/gpu_bridge.h"

#include <atomic>

namespace rt::gpu {
namespace {

std::atomic<CpuAccessHandler> g_read_handler{nullptr};
std::atomic<CpuAccessHandler> g_write_handler{nullptr};

} // namespace

void OnCpuRead(uint64_t address, uint64_t size) {
    if (const CpuAccessHandler handler = g_read_handler.load(std::memory_order_acquire)) handler(address, size);
}

void OnCpuWrite(uint64_t address, uint64_t size) {
    if (const CpuAccessHandler handler = g_write_handler.load(std::memory_order_acquire)) handler(address, size);
}

void SetCpuAccessHandlers(CpuAccessHandler read, CpuAccessHandler write) {
    // Release pairs with the acquire loads above: a thread that sees a handler also sees what was
    // written before it was installed.
    g_read_handler.store(read, std::memory_order_release);
    g_write_handler.store(write, std::memory_order_release);
}

} // namespace rt::gpu
