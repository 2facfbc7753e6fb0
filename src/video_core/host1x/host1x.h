// The emulated GPU's shared services: the syncpoint manager, the device
// memory manager, a GPU address space over that device memory and a 32-bit
// address allocator. One exists per run; the GPU bridge builds it before
// the GPU. No multimedia devices (video decoder, image compositor) exist in
// this system, so none can be started.
#pragma once

#include "common/address_space.h"
#include "video_core/host1x/gpu_device_memory_manager.h"
#include "video_core/host1x/syncpoint_manager.h"
#include "video_core/memory_manager.h"

namespace Core {
class DeviceMemory;
class System;
} // namespace Core

namespace Tegra::Host1x {

class Host1x {
public:
    // Over the system's device memory.
    explicit Host1x(Core::System& system);
    Host1x(Core::System& system, const Core::DeviceMemory& device_memory);
    ~Host1x();
    Host1x(const Host1x&) = delete;
    Host1x& operator=(const Host1x&) = delete;

    Core::System& System() { return system; }
    SyncpointManager& GetSyncpointManager() { return syncpoint_manager; }
    const SyncpointManager& GetSyncpointManager() const { return syncpoint_manager; }
    MaxwellDeviceMemoryManager& MemoryManager() { return memory_manager; }
    const MaxwellDeviceMemoryManager& MemoryManager() const { return memory_manager; }
    Tegra::MemoryManager& GMMU() { return gmmu_manager; }
    const Tegra::MemoryManager& GMMU() const { return gmmu_manager; }
    Common::FlatAllocator<u32, 32>& Allocator() { return allocator; }

private:
    Core::System& system;
    SyncpointManager syncpoint_manager;
    MaxwellDeviceMemoryManager memory_manager;
    Tegra::MemoryManager gmmu_manager;
    Common::FlatAllocator<u32, 32> allocator;
};

} // namespace Tegra::Host1x
