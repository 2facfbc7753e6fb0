/*
 * Compiles the device memory manager for the Maxwell traits once, so that users of the header need
 * not instantiate it themselves, and forwards cache marking to the game's memory.
 */
#include "video_core/host1x/gpu_device_memory_manager.h"

#include "core/device_memory_manager.inc"
#include "video_core/rasterizer_interface.h"

namespace Tegra {

void MaxwellDeviceMethods::MarkRegionCaching(Core::Memory::Memory* memory, u64 address, std::size_t size,
                                             bool caching) {
    memory->RasterizerMarkRegionCached(address, size, caching);
}

} // namespace Tegra

namespace Core {

template class DeviceMemoryManager<Tegra::MaxwellDeviceTraits>;

// Read and Write are member templates, which the class instantiation above does not cover, so each
// access type is instantiated by name.
#define INSTANTIATE_TYPED_ACCESS(T)                                                                          \
    template T DeviceMemoryManager<Tegra::MaxwellDeviceTraits>::Read<T>(DAddr) const;                        \
    template void DeviceMemoryManager<Tegra::MaxwellDeviceTraits>::Write<T>(DAddr, T);

INSTANTIATE_TYPED_ACCESS(u8)
INSTANTIATE_TYPED_ACCESS(u16)
INSTANTIATE_TYPED_ACCESS(u32)
INSTANTIATE_TYPED_ACCESS(u64)
#undef INSTANTIATE_TYPED_ACCESS

} // namespace Core
