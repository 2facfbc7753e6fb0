// The Vulkan side of a queue: its timeline semaphore and command pool, the
// waits on the timeline, and the device's timestamp support.
#include "nvn/commands/queue.h"

#include "nvn/vk_core.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// Runs once, on the first Vkq() call. The entry point is fetched through vkGetDeviceProcAddr, and
// a null result is fatal, as is a graphics family with zero valid timestamp bits.
TimestampSupport BuildTimestampSupport() {
    const auto write = reinterpret_cast<PFN_vkCmdWriteTimestamp>(
        Vk().dld.vkGetDeviceProcAddr(*Vk().device->GetLogical(), "vkCmdWriteTimestamp"));
    const Vulkan::vk::PhysicalDevice physical = Vk().device->GetPhysical();
    const VkPhysicalDeviceProperties properties = physical.GetProperties();
    const auto families = physical.GetQueueFamilyProperties();
    const uint32_t family = Vk().device->GetGraphicsFamily();
    // A family index outside the list counts as zero bits, so it ends in the same fatal message
    // rather than an out-of-range read.
    const uint32_t bits = family < families.size() ? families[family].timestampValidBits : 0;
    if (bits == 0 || write == nullptr) Fatal("nvn: the Vulkan device has no timestamps on its graphics queue");
    if (!Vk().device->Features().timeline_semaphore.timelineSemaphore) {
        Fatal("nvn: the Vulkan device has no timeline semaphores");
    }
    // Shifting a 64-bit value by 64 is undefined, hence the separate case. With 36 valid bits the
    // mask is 2^36 - 1.
    const uint64_t mask = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    return {write, static_cast<double>(properties.limits.timestampPeriod), mask};
}

} // namespace

void MakeQueueVulkanObjects(Queue& queue) {
    const Vulkan::vk::Device& device = Vk().device->GetLogical();
    // Chained into the create info below; without it Vulkan would make a binary semaphore. The
    // counter starts at 0, so a wait for value 0 succeeds at once.
    VkSemaphoreTypeCreateInfo type{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO, nullptr, VK_SEMAPHORE_TYPE_TIMELINE,
                                   0};
    queue.timeline = device.CreateSemaphore({VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, &type, 0});
    queue.command_pool = device.CreateCommandPool({VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr,
                                                   VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
                                                   Vk().device->GetGraphicsFamily()});
}

// True once the counter has reached value, false on timeout; other results go to VulkanFailed. A
// timeout of 0 just polls.
bool WaitTimeline(const Queue& queue, uint64_t value, uint64_t timeout_ns) {
    const VkSemaphore semaphore = *queue.timeline;
    const VkSemaphoreWaitInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO, nullptr, 0, 1, &semaphore, &value};
    const auto& vk = Vk().device->GetDispatchLoader();
    const VkResult result = vk.vkWaitSemaphores(*Vk().device->GetLogical(), &info, timeout_ns);
    if (result != VK_SUCCESS && result != VK_TIMEOUT) VulkanFailed("vkWaitSemaphores", result);
    return result == VK_SUCCESS;
}

void VulkanFailed(const char* call, VkResult result) {
    Fatal("nvn: %s failed: VkResult %d", call, static_cast<int>(result));
}

const TimestampSupport& Vkq() {
    static const TimestampSupport support = BuildTimestampSupport();
    return support;
}

// Masks both ticks to the valid bits and returns 0 when later is not above earlier, which includes
// a counter that wrapped in between. With a period of 1 ns, 2,000,000 ticks give 2.0 ms.
double TicksToMs(uint64_t earlier, uint64_t later) {
    const uint64_t mask = Vkq().mask;
    if ((later & mask) <= (earlier & mask)) return 0.0;
    return static_cast<double>(((later - earlier) & mask)) * Vkq().period / 1'000'000.0;
}

} // namespace rt::nvn
