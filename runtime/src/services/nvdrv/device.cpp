/*
 * Supplies the fallbacks that end the run when a device lacks a call, plus the event maker.
 */
#include "services/nvdrv/device.h"

#include "rt.h"

namespace rt::nvdrv {

// Unknown does not return, so these bodies need no result.
NvResult Device::Ioctl1(uint32_t command, IoctlBufs&) { Unknown(1, command); }
NvResult Device::Ioctl2(uint32_t command, IoctlBufs&) { Unknown(2, command); }
NvResult Device::Ioctl3(uint32_t command, IoctlBufs&) { Unknown(3, command); }

std::shared_ptr<KEvent> Device::QueryEvent(uint32_t event_id) {
    Fatal("nvdrv QueryEvent(%u) on %s not implemented", event_id, name.c_str());
}

void Device::Unknown(int variant, uint32_t command) const {
    // Command 0x4108 is reported as group 0x41, cmd 0x08.
    Fatal("nvdrv Ioctl%d group 0x%02x cmd 0x%02x on %s not implemented", variant, (command >> 8) & 0xFF,
          command & 0xFF, name.c_str());
}

std::shared_ptr<KEvent> NewEvent(const std::string& name) { return std::make_shared<KEvent>(name); }

} // namespace rt::nvdrv
