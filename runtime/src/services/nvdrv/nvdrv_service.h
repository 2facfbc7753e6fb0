// The nvdrv service: the game's NVN driver opens device nodes by path and
// issues ioctls on the descriptors it gets. The descriptor table and its
// counter are process-wide, shared by every connection to every port.
#pragma once

#include <memory>
#include <string>

#include "services/nvdrv/device.h"

namespace rt::nvdrv {

// The device made for a path the guest opens; fatal for any other path.
std::shared_ptr<Device> MakeDevice(const std::string& path);
// The device open under a descriptor, or null.
std::shared_ptr<Device> DeviceOf(int32_t fd);

} // namespace rt::nvdrv
