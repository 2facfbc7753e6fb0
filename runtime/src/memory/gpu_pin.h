// Guest memory the runtime itself shows through the emulated GPU (the
// overlay's surface): made device-visible and given a device address by
// the pinner nvmap installs (services/nvdrv), which maps it into the GPU's
// device memory.
#pragma once

#include <cstdint>

namespace rt {

// Makes the guest range visible to the GPU and maps it at a fresh device
// address (the range rounded up to 64 KiB), which it returns; the mapping
// is never released. Fatal "nvmap: SMMU address space exhausted" when no
// device address space is left, and a fatal stop naming the range when no
// pinner is in the program.
uint64_t PinHostRegion(uint64_t guest_address, uint64_t size);

using HostRegionPinner = uint64_t (*)(uint64_t guest_address, uint64_t size);
// Installs the function PinHostRegion hands its ranges to.
void SetHostRegionPinner(HostRegionPinner pinner);

} // namespace rt
