// "/dev/nvmap": the game's descriptions of the guest memory it gives to the
// GPU. Handles live in one process-wide table whichever descriptor made
// them; ids count from 1 and are never reused.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "core/device_memory_manager.h"
#include "services/nvdrv/device.h"

namespace rt::nvdrv {

struct NvMapHandle {
    uint64_t size = 0;           // requested size rounded up to 4 KiB
    uint64_t requested_size = 0;
    uint64_t mapped_size = 0;    // size rounded up to the alignment
    uint64_t address = 0;        // guest address of the attached memory
    uint32_t alignment = 0;
    uint32_t flags = 0;
    uint32_t references = 1;
    uint8_t kind = 0;
    bool allocated = false;
    uint64_t device_address = 0; // in the device (SMMU) address space; 0: not pinned
    int32_t pins = 0;
};

struct NvMapFile {
    std::map<uint32_t, NvMapHandle> handles;
    uint32_t next_id = 1;

    NvMapHandle* Find(uint32_t id);
};

// The process's handle table (used under the runtime's global lock).
NvMapFile& NvMapHandles();

// The handle's device address, mapping its memory into the device address
// space on the first pin (which brings the GPU up); counts the pin. Fatal
// "nvmap: SMMU address space exhausted" when no device range is left.
uint64_t PinHandle(NvMapHandle& handle);

// A guest range of the runtime's own (no handle) made device-visible and
// mapped at a fresh device range rounded up to 64 KiB, never released: what
// rt::PinHostRegion does in a program with this service.
uint64_t PinHostRegionIntoDevice(uint64_t guest_address, uint64_t size);

// The process id under which the game's memory is registered with the
// device memory manager (registered once, on the first call).
Core::Asid ProcessAsid();

class NvMapDevice : public Device {
public:
    using Device::Device;
    NvResult Ioctl1(uint32_t command, IoctlBufs& bufs) override;
};

} // namespace rt::nvdrv

namespace rt {

// The display service's ways to its buffers' handles (under the global lock).
// The guest address and size of a handle; false for an unknown id.
bool NvMapLookup(uint32_t id, uint64_t* address, uint64_t* size);
// Pins the handle's memory for the GPU: its device address, or 0 when the
// id is unknown or has no memory.
uint64_t NvMapPin(uint32_t id);
// Unpins a known handle; nothing for an unknown one.
void NvMapUnpin(uint32_t id);

} // namespace rt
