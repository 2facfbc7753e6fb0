// The base of the nvdrv devices: one object per open descriptor, named by
// the path the guest opened. A device overrides the ioctl variants and the
// events it has; everything else stops the run naming the device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kernel/kernel.h"
#include "services/nvdrv/ioctl.h"

namespace rt::nvdrv {

class Device {
public:
    explicit Device(std::string path) : name(std::move(path)) {}
    virtual ~Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // `command` is the low 16 bits of the command word (group and number).
    virtual NvResult Ioctl1(uint32_t command, IoctlBufs& bufs);
    virtual NvResult Ioctl2(uint32_t command, IoctlBufs& bufs);
    virtual NvResult Ioctl3(uint32_t command, IoctlBufs& bufs);
    virtual std::shared_ptr<KEvent> QueryEvent(uint32_t event_id);

    std::string name;

protected:
    [[noreturn]] void Unknown(int variant, uint32_t command) const;
};

// A new, not signalled kernel event carrying `name` for diagnostics.
std::shared_ptr<KEvent> NewEvent(const std::string& name);

} // namespace rt::nvdrv
