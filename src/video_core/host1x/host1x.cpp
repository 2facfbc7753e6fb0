/*
 * Builds the shared host1x services and fills or looks up the slots of the multimedia devices.
 */
#include "video_core/host1x/host1x.h"

#include "core/core.h"
#include "core/device_memory.h"
#include "common/logging/log.h"
#include "video_core/cdma_pusher.h"
#include "video_core/host1x/nvdec.h"
#include "video_core/host1x/vic.h"

namespace Tegra::Host1x {

Host1x::Host1x(Core::System& system_) : Host1x(system_, system_.DeviceMemory()) {}

// gmmu_manager is built from memory_manager, so memory_manager has to stay declared before it in
// the class.
Host1x::Host1x(Core::System& system_, const Core::DeviceMemory& device_memory)
    : system{system_}, memory_manager{device_memory}, gmmu_manager{system, memory_manager, 32, 0, 12, 12},
      allocator{0x1000, 0xFFFFFFFF} {}

Host1x::~Host1x() = default;

void Host1x::StartDevice(s32 device_id, ChannelType type, u32 syncpoint) {
    switch (type) {
    case ChannelType::VIC:
        // Destroying the old device first stops its thread before the new one is constructed;
        // assignment alone would build the new one while the old still ran.
        devices[device_id].reset();
        devices[device_id] = std::make_unique<Vic>(*this, device_id, syncpoint);
        return;
    case ChannelType::NvDec:
        devices[device_id].reset();
        devices[device_id] = std::make_unique<Nvdec>(*this, device_id, syncpoint);
        return;
    default:
        LOG_ERROR(HW_GPU, "Unimplemented host1x device {}", static_cast<u32>(type));
        return;
    }
}

CDmaPusher* Host1x::GetDevice(s32 device_id) {
    // find, unlike operator[], leaves no empty slot behind for an unknown id.
    const auto found = devices.find(device_id);
    return found == devices.end() ? nullptr : found->second.get();
}

} // namespace Tegra::Host1x
