// The device backing as the emulated GPU sees it: one host block in which
// every device-visible guest page has a fixed place. Physical address 0 is
// its first byte.
#pragma once

#include "common/common_types.h"

namespace Core {

class DeviceMemory {
public:
    explicit DeviceMemory(u8* backing_base_) : backing_base{backing_base_} {}

    // Host address of physical address 0.
    u8* const backing_base;
};

} // namespace Core
