// Pool allocations through a scripted table: an exhausted pool gives no
// result, a lost device throws, success hands out every object.
#include <gtest/gtest.h>

#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace {

using namespace Vulkan;

// What both allocation stubs return. Dispatch entries are plain function pointers and can't
// capture state, so the test sets this global before the calls it affects.
VkResult g_result = VK_SUCCESS;

// Writes the handles 0x100, 0x101 and so on even when g_result is an error, so the caller has to
// go by the result and not by the array's contents.
VKAPI_ATTR VkResult VKAPI_CALL AllocateSets(VkDevice, const VkDescriptorSetAllocateInfo* ai,
                                            VkDescriptorSet* sets) {
    for (u32 i = 0; i < ai->descriptorSetCount; ++i) {
        sets[i] = reinterpret_cast<VkDescriptorSet>(std::uintptr_t{0x100} + i);
    }
    return g_result;
}

VKAPI_ATTR VkResult VKAPI_CALL AllocateBuffers(VkDevice, const VkCommandBufferAllocateInfo* ai,
                                               VkCommandBuffer* buffers) {
    for (u32 i = 0; i < ai->commandBufferCount; ++i) {
        buffers[i] = reinterpret_cast<VkCommandBuffer>(std::uintptr_t{0x200} + i);
    }
    return g_result;
}

// The pool handles in this test are made-up numbers with nothing behind them, so the destroy stubs
// have nothing to release.
VKAPI_ATTR void VKAPI_CALL DestroyDescriptorPool(VkDevice, VkDescriptorPool,
                                                 const VkAllocationCallbacks*) {}
VKAPI_ATTR void VKAPI_CALL DestroyCommandPool(VkDevice, VkCommandPool,
                                              const VkAllocationCallbacks*) {}

TEST(Pools, ExhaustionGivesNoResultOtherFailuresThrow) {
    // Declared before the pools, so it is destroyed after them and its destroy entries are still
    // there when they go.
    vk::DeviceDispatch dld{};
    dld.vkAllocateDescriptorSets = &AllocateSets;
    dld.vkAllocateCommandBuffers = &AllocateBuffers;
    dld.vkDestroyDescriptorPool = &DestroyDescriptorPool;
    dld.vkDestroyCommandPool = &DestroyCommandPool;
    const VkDevice device = reinterpret_cast<VkDevice>(std::uintptr_t{0x10});
    const vk::DescriptorPool descriptor_pool(reinterpret_cast<VkDescriptorPool>(std::uintptr_t{0x20}),
                                             device, dld);
    const vk::CommandPool command_pool(reinterpret_cast<VkCommandPool>(std::uintptr_t{0x30}),
                                       device, dld);
    // The set layouts stay null: AllocateSets reads only the count.
    VkDescriptorSetAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    ai.descriptorPool = *descriptor_pool;
    ai.descriptorSetCount = 3;

    // Both codes must give an empty result from both kinds of pool. An exception here would escape
    // the loop and fail the test.
    for (const VkResult exhausted : {VK_ERROR_OUT_OF_POOL_MEMORY, VK_ERROR_FRAGMENTED_POOL}) {
        g_result = exhausted;
        EXPECT_FALSE(descriptor_pool.Allocate(ai).has_value());
        EXPECT_FALSE(command_pool.Allocate(2).has_value());
    }
    g_result = VK_ERROR_DEVICE_LOST;
    // A try block instead of EXPECT_THROW, because the result code carried by the exception is
    // checked too.
    try {
        (void)descriptor_pool.Allocate(ai);
        ADD_FAILURE() << "no exception";
    } catch (const vk::Exception& e) {
        EXPECT_EQ(e.GetResult(), VK_ERROR_DEVICE_LOST);
    }
    // g_result is still VK_ERROR_DEVICE_LOST here.
    EXPECT_THROW((void)command_pool.Allocate(2), vk::Exception);

    // The same two pools are used again, so this also shows that the earlier failures don't stop a
    // later allocation.
    g_result = VK_SUCCESS;
    const auto sets = descriptor_pool.Allocate(ai);
    ASSERT_TRUE(sets.has_value());
    ASSERT_EQ(sets->size(), 3u);
    // The third of three handles: 0x100 + 2. It shows that the stub's values arrive in order.
    EXPECT_EQ((*sets)[2], reinterpret_cast<VkDescriptorSet>(std::uintptr_t{0x102}));
    // The stub ignores the level; what is checked is that two buffers come back and that the
    // result doesn't report an exhausted pool.
    const auto buffers = command_pool.Allocate(2, VK_COMMAND_BUFFER_LEVEL_SECONDARY);
    ASSERT_TRUE(buffers.has_value());
    EXPECT_EQ(buffers->size(), 2u);
    EXPECT_FALSE(buffers->IsOutOfPoolMemory());
}

} // namespace
