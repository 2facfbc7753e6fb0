#include "core_shims/gpu_composite.h"

#include "core/hle/service/nvdrv/nvdata.h"
#include "core_shims/gpu_bridge.h"
#include "core_shims/gpu_state.h"
#include "rt.h"
#include "video_core/framebuffer_config.h"
#include "video_core/host1x/host1x.h"

namespace rt::gpu {
namespace {

Tegra::FramebufferConfig ToFramebuffer(const DisplayLayer& layer) {
    Tegra::FramebufferConfig config{};
    config.address = layer.device_address;
    config.offset = layer.offset;
    config.width = layer.width;
    config.height = layer.height;
    config.stride = layer.stride;
    config.pixel_format = static_cast<Service::android::PixelFormat>(layer.pixel_format);
    config.transform_flags = layer.transform;
    config.crop_left = static_cast<u32>(layer.crop_left);
    config.crop_top = static_cast<u32>(layer.crop_top);
    config.crop_right = static_cast<u32>(layer.crop_right);
    config.crop_bottom = static_cast<u32>(layer.crop_bottom);
    config.blending = layer.blending;
    return config;
}

} // namespace

bool ComposeOnGpu(const std::vector<DisplayLayer>& layers) {
    if (!VulkanIsUp()) return false;
    std::vector<Tegra::FramebufferConfig> configs;
    configs.reserve(layers.size());
    for (const DisplayLayer& layer : layers) configs.push_back(ToFramebuffer(layer));
    State().gpu->RequestComposite(std::move(configs), {});
    return true;
}

bool WaitForFencesOnGpu(const std::vector<DisplayFence>& fences) {
    if (!VulkanIsUp()) return false;
    auto& syncpoints = State().gpu->Host1x().GetSyncpointManager();
    for (const DisplayFence& fence : fences) {
        if (fence.id < 0) continue;
        if (static_cast<std::size_t>(fence.id) >= Tegra::Host1x::SyncpointManager::num_syncpoints) {
            Log("gpu  display fence names syncpoint %d, which does not exist: not waited for", fence.id);
            continue;
        }
        syncpoints.WaitHost(static_cast<u32>(fence.id), fence.value);
    }
    return true;
}

} // namespace rt::gpu
