// The runtime's own pins into the GPU's device memory, handed to the pinner
// the device memory's owner installed at start-up.
#include "memory/gpu_pin.h"

#include <atomic>

#include "rt.h"

namespace rt {
namespace {

std::atomic<HostRegionPinner> g_pinner{nullptr};

} // namespace

void SetHostRegionPinner(HostRegionPinner pinner) { g_pinner.store(pinner, std::memory_order_release); }

uint64_t PinHostRegion(uint64_t guest_address, uint64_t size) {
    const HostRegionPinner pinner = g_pinner.load(std::memory_order_acquire);
    if (pinner == nullptr) {
        Fatal("gpu: cannot pin 0x%llx+0x%llx: no device memory in this program",
              static_cast<unsigned long long>(guest_address), static_cast<unsigned long long>(size));
    }
    return pinner(guest_address, size);
}

} // namespace rt
