// The device memory manager of the emulated Maxwell GPU: 34-bit device
// addresses, the renderer's rasterizer told about invalidations and
// flushes, and guest pages marked GPU-cached through the game's memory.
#pragma once

#include <cstddef>

#include "common/common_types.h"
#include "core/device_memory_manager.h"

namespace ZirerOvod {
class RasterizerInterface;
}

namespace Tegra {

struct MaxwellDeviceMethods {
    static void MarkRegionCaching(Core::Memory::Memory* memory, u64 address, std::size_t size, bool caching);
};

struct MaxwellDeviceTraits {
    static constexpr std::size_t device_virtual_bits = 34;
    using DeviceInterface = ZirerOvod::RasterizerInterface;
    using DeviceMethods = MaxwellDeviceMethods;
};

using MaxwellDeviceMemoryManager = Core::DeviceMemoryManager<MaxwellDeviceTraits>;

} // namespace Tegra

namespace Core {
extern template class DeviceMemoryManager<Tegra::MaxwellDeviceTraits>;
}
