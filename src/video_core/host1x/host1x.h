// The emulated GPU's shared services: the syncpoint manager, the device
// memory manager, a GPU address space over that device memory and a 32-bit
// address allocator, the multimedia devices (video decoder, image
// compositor) and the frame queue between them. One exists per run; the
// GPU bridge builds it before the GPU. No service opens a multimedia
// device: only StartDevice, which nothing in the runtime calls, makes one.
#pragma once

#include <map>
#include <memory>

#include "common/address_space.h"
#include "video_core/host1x/frame_queue.h"
#include "video_core/host1x/gpu_device_memory_manager.h"
#include "video_core/host1x/syncpoint_manager.h"
#include "video_core/memory_manager.h"

namespace Core {
class DeviceMemory;
class System;
} // namespace Core

namespace Tegra {
class CDmaPusher;
}

namespace Tegra::Host1x {

enum class ChannelType : u32 {
    MsEnc = 0,
    VIC = 1,
    GPU = 2,
    NvDec = 3,
    Display = 4,
    NvJpg = 5,
    TSec = 6,
};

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
    FrameQueue& GetFrameQueue() { return frame_queue; }

    // Builds the image compositor (type VIC) or the video decoder (NvDec)
    // in the device's slot, replacing a device already there.
    void StartDevice(s32 device_id, ChannelType type, u32 syncpoint);
    // The device in the slot, or null.
    CDmaPusher* GetDevice(s32 device_id);

private:
    Core::System& system;
    SyncpointManager syncpoint_manager;
    MaxwellDeviceMemoryManager memory_manager;
    Tegra::MemoryManager gmmu_manager;
    Common::FlatAllocator<u32, 32> allocator;
    FrameQueue frame_queue;
    // Last, so the devices' threads stop before what they use goes away.
    std::map<s32, std::unique_ptr<CDmaPusher>> devices;
};

} // namespace Tegra::Host1x
