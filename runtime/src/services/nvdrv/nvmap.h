// "/dev/nvmap": the game's descriptions of the guest memory it gives to the
// GPU. Handles live in one process-wide table whichever descriptor made
// them; ids count from 1 and are never reused.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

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
};

struct NvMapFile {
    std::map<uint32_t, NvMapHandle> handles;
    uint32_t next_id = 1;

    NvMapHandle* Find(uint32_t id);
};

// The process's handle table (used under the runtime's global lock).
NvMapFile& NvMapHandles();

class NvMapDevice : public Device {
public:
    using Device::Device;
    NvResult Ioctl1(uint32_t command, IoctlBufs& bufs) override;
};

} // namespace rt::nvdrv
