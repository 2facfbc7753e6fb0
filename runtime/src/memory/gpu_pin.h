// Guest memory the runtime itself shows through the emulated GPU (the
// overlay's surface): made device-visible and given a device address.
#pragma once

#include <cstdint>

namespace rt {

// Makes the guest range visible to the GPU and maps it at a fresh device
// address (the size rounded up to 64 KiB), which it returns. Fatal "nvmap:
// SMMU address space exhausted" when no device address space is left.
uint64_t PinHostRegion(uint64_t guest_address, uint64_t size);

// The guest address behind a pinned device address, or 0.
uint64_t PinnedGuestAddress(uint64_t device_address);

} // namespace rt
