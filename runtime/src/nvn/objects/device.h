// The NVN device: its host object, the device integers and clip modes.
#pragma once

#include <cstdint>

#include "guest_abi.h"
#include "nvn/object.h"

namespace rt::nvn {

class Device final : public Object {
public:
    uint64_t address = 0;
    uint32_t flags = 0;
    uint32_t depth_mode = 0;
    uint32_t window_origin_mode = 0;
    uint64_t debug_callback = 0;
    uint64_t debug_callback_data = 0;
};

struct ClipModes {
    uint32_t depth_mode;
    uint32_t window_origin_mode;
};

// The layer's own value of the key when it fixes one, else the game SDK's.
uint32_t DeviceInteger(GuestContext* context, uint32_t key);

// The depth and window origin modes of an initialised device.
ClipModes DeviceClipModes(uint64_t device);

} // namespace rt::nvn
