#include "core_shims/gpu_cpu_access.h"

#include <algorithm>
#include <atomic>

#include "common/scratch_buffer.h"
#include "core_shims/gpu_state.h"
#include "kernel/threads.h"
#include "memory/gpu_bridge.h"
#include "memory/memory.h"

namespace rt::gpu {
namespace {

constexpr uint64_t kPageSize = 0x1000;
constexpr uint32_t kPageBits = 12;
// A physical page shown at several device pages keeps a chain of them.
constexpr uint32_t kChainedEntry = 0x80000000u;

std::atomic<ZirerOvod::FlushArea (*)(uint64_t, uint64_t)> g_read_query{nullptr};
std::atomic<bool (*)(uint64_t, uint64_t)> g_write_query{nullptr};
// Bumped by every start, so no thread keeps what an earlier GPU told it.
std::atomic<uint64_t> g_generation{1};

// Per thread: what the GPU last flushed for a read, the last device page it
// confirmed caching for a write, and the device pages of one physical page.
struct ThreadCache {
    uint64_t generation = 0;
    ZirerOvod::FlushArea last_download{0, 0, false};
    uint64_t last_confirmed_page = 0;
    Common::ScratchBuffer<uint32_t> read_pages;
    Common::ScratchBuffer<uint32_t> write_pages;
};
thread_local ThreadCache t_cache;

ThreadCache& Cache() {
    const uint64_t generation = g_generation.load(std::memory_order_acquire);
    if (t_cache.generation != generation) {
        t_cache.generation = generation;
        t_cache.last_download = {0, 0, false};
        t_cache.last_confirmed_page = 0;
    }
    return t_cache;
}

// Calls visit(device address, length) for every device address of every
// piece of [address, address + size), the pieces ending at 4 KiB guest
// boundaries. Pieces that are not device-visible are skipped.
template <typename Visit>
void ForEachDeviceAddress(uint64_t address, uint64_t size, Common::ScratchBuffer<uint32_t>& pages, Visit&& visit) {
    Tegra::MaxwellDeviceMemoryManager& device = State().host1x->MemoryManager();
    const uint64_t end = address + size;
    for (uint64_t piece = address; piece < end;) {
        const uint64_t piece_end = std::min(end, (piece & ~(kPageSize - 1)) + kPageSize);
        const uint64_t length = piece_end - piece;
        const uintptr_t host = g_mem.DevicePointer(piece);
        if (host != 0) {
            const uint64_t physical = host - reinterpret_cast<uintptr_t>(device.BackingBase());
            const uint64_t offset = physical & (kPageSize - 1);
            const uint32_t entry = device.PhysicalToDevice(physical >> kPageBits);
            if ((entry & kChainedEntry) == 0) {
                visit((uint64_t{entry} << kPageBits) + offset, length);
            } else {
                device.InnerGatherDeviceAddresses(pages, physical);
                for (const uint32_t page : pages) visit((uint64_t{page} << kPageBits) + offset, length);
            }
        }
        piece = piece_end;
    }
}

} // namespace

void TranslateCpuRead(uint64_t address, uint64_t size) {
    const auto query = g_read_query.load(std::memory_order_acquire);
    if (query == nullptr) return;
    ThreadCache& cache = Cache();
    ForEachDeviceAddress(address, size, cache.read_pages, [&](uint64_t device_address, uint64_t length) {
        const ZirerOvod::FlushArea& last = cache.last_download;
        if (last.start_address <= device_address && device_address + length <= last.end_address) return;
        // The GPU may wait for its own thread, which may need the global lock.
        ZirerOvod::FlushArea area{};
        RunWithoutGil([&] { area = query(device_address, length); });
        cache.last_download = area;
    });
}

void TranslateCpuWrite(uint64_t address, uint64_t size) {
    const auto query = g_write_query.load(std::memory_order_acquire);
    if (query == nullptr) return;
    ThreadCache& cache = Cache();
    ForEachDeviceAddress(address, size, cache.write_pages, [&](uint64_t device_address, uint64_t length) {
        const uint64_t page = device_address >> kPageBits;
        if (page != cache.last_confirmed_page) {
            if (!query(device_address, length)) return;
            cache.last_confirmed_page = page;
        }
        State().dirty_memory.Collect(device_address, length);
    });
}

void StartCpuAccess(CpuAccessQueries queries) {
    g_generation.fetch_add(1, std::memory_order_acq_rel);
    g_read_query.store(queries.read, std::memory_order_release);
    g_write_query.store(queries.write, std::memory_order_release);
    SetCpuAccessHandlers(TranslateCpuRead, TranslateCpuWrite);
}

void StopCpuAccess() {
    SetCpuAccessHandlers(nullptr, nullptr);
    g_read_query.store(nullptr, std::memory_order_release);
    g_write_query.store(nullptr, std::memory_order_release);
}

} // namespace rt::gpu
