#include "video_core/host1x/host1x.h"

#include "core/core.h"
#include "core/device_memory.h"

namespace Tegra::Host1x {

Host1x::Host1x(Core::System& system_) : Host1x(system_, system_.DeviceMemory()) {}

Host1x::Host1x(Core::System& system_, const Core::DeviceMemory& device_memory)
    : system{system_}, memory_manager{device_memory}, gmmu_manager{system, memory_manager, 32, 0, 12, 12},
      allocator{0x1000, 0xFFFFFFFF} {}

Host1x::~Host1x() = default;

} // namespace Tegra::Host1x
