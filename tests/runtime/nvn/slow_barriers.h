// Record translations whose cost a test controls: every barrier of the
// layer's device (in either form) sleeps 1 ms before the driver's own.
// Used in children only (the device's dispatch table is changed for good).
#pragma once

#include <chrono>
#include <thread>

#include "nvn/vk_core.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace nvn_test {

namespace slow_barriers {
inline PFN_vkCmdPipelineBarrier g_barrier = nullptr;
inline PFN_vkCmdPipelineBarrier2 g_barrier2 = nullptr;

inline VKAPI_ATTR void VKAPI_CALL Barrier(VkCommandBuffer cmd, VkPipelineStageFlags src, VkPipelineStageFlags dst,
                                          VkDependencyFlags flags, uint32_t memory_count, const VkMemoryBarrier* memory,
                                          uint32_t buffer_count, const VkBufferMemoryBarrier* buffers,
                                          uint32_t image_count, const VkImageMemoryBarrier* images) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_barrier(cmd, src, dst, flags, memory_count, memory, buffer_count, buffers, image_count, images);
}

inline VKAPI_ATTR void VKAPI_CALL Barrier2(VkCommandBuffer cmd, const VkDependencyInfo* info) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_barrier2(cmd, info);
}
} // namespace slow_barriers

// Puts the sleeping barriers in front of what the table holds now.
inline void SlowDownBarriers() {
    auto& dispatch = const_cast<Vulkan::vk::DeviceDispatch&>(rt::nvn::Vk().device->GetDispatchLoader());
    slow_barriers::g_barrier = dispatch.vkCmdPipelineBarrier;
    slow_barriers::g_barrier2 = dispatch.vkCmdPipelineBarrier2;
    dispatch.vkCmdPipelineBarrier = &slow_barriers::Barrier;
    if (slow_barriers::g_barrier2 != nullptr) dispatch.vkCmdPipelineBarrier2 = &slow_barriers::Barrier2;
}

} // namespace nvn_test
