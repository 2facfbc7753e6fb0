// The driver-call timers on lavapipe: which members get wrappers, what a
// wrapped call returns and counts with and without a record, and that a
// second installation wraps nothing.
#include <cstring>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

#include "../../sanitizer.h"
#include "../bench.h"
#include "nvn/commands/driver_timers.h"
#include "nvn/services.h"
#include "nvn/vk_core.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace driver_timers_test {

using nvn_test::InChild;

// The names the timers wrap, in the table's member order.
const char* const kTimed[] = {
    "vkAcquireNextImageKHR",
    "vkAllocateCommandBuffers",
    "vkAllocateDescriptorSets",
    "vkAllocateMemory",
    "vkBeginCommandBuffer",
    "vkBindBufferMemory",
    "vkBindImageMemory",
    "vkCmdBeginConditionalRenderingEXT",
    "vkCmdBeginDebugUtilsLabelEXT",
    "vkCmdBeginQuery",
    "vkCmdBeginRenderPass",
    "vkCmdBeginTransformFeedbackEXT",
    "vkCmdBindDescriptorSets",
    "vkCmdBindIndexBuffer",
    "vkCmdBindPipeline",
    "vkCmdBindTransformFeedbackBuffersEXT",
    "vkCmdBindVertexBuffers",
    "vkCmdBindVertexBuffers2EXT",
    "vkCmdBlitImage",
    "vkCmdClearAttachments",
    "vkCmdClearColorImage",
    "vkCmdCopyBuffer",
    "vkCmdCopyBufferToImage",
    "vkCmdCopyImage",
    "vkCmdCopyImageToBuffer",
    "vkCmdCopyQueryPoolResults",
    "vkCmdDispatch",
    "vkCmdDispatchIndirect",
    "vkCmdDraw",
    "vkCmdDrawIndexed",
    "vkCmdDrawIndirect",
    "vkCmdDrawIndexedIndirect",
    "vkCmdDrawIndirectCount",
    "vkCmdDrawIndexedIndirectCount",
    "vkCmdDrawIndirectByteCountEXT",
    "vkCmdEndConditionalRenderingEXT",
    "vkCmdEndDebugUtilsLabelEXT",
    "vkCmdEndQuery",
    "vkCmdEndRenderPass",
    "vkCmdEndTransformFeedbackEXT",
    "vkCmdFillBuffer",
    "vkCmdPipelineBarrier",
    "vkCmdPipelineBarrier2",
    "vkCmdPushConstants",
    "vkCmdPushDescriptorSetWithTemplateKHR",
    "vkCmdResetQueryPool",
    "vkCmdResolveImage",
    "vkCmdSetBlendConstants",
    "vkCmdSetCullModeEXT",
    "vkCmdSetDepthBias",
    "vkCmdSetDepthBias2EXT",
    "vkCmdSetDepthBounds",
    "vkCmdSetDepthBoundsTestEnableEXT",
    "vkCmdSetDepthCompareOpEXT",
    "vkCmdSetDepthTestEnableEXT",
    "vkCmdSetDepthWriteEnableEXT",
    "vkCmdSetPrimitiveRestartEnableEXT",
    "vkCmdSetRasterizerDiscardEnableEXT",
    "vkCmdSetAlphaToCoverageEnableEXT",
    "vkCmdSetAlphaToOneEnableEXT",
    "vkCmdSetConservativeRasterizationModeEXT",
    "vkCmdSetLineRasterizationModeEXT",
    "vkCmdSetLineStippleEnableEXT",
    "vkCmdSetLineStippleEXT",
    "vkCmdSetDepthBiasEnableEXT",
    "vkCmdSetLogicOpEnableEXT",
    "vkCmdSetDepthClampEnableEXT",
    "vkCmdSetEvent",
    "vkCmdSetFrontFaceEXT",
    "vkCmdSetPatchControlPointsEXT",
    "vkCmdSetLogicOpEXT",
    "vkCmdSetLineWidth",
    "vkCmdSetPrimitiveTopologyEXT",
    "vkCmdSetScissor",
    "vkCmdSetStencilCompareMask",
    "vkCmdSetStencilOpEXT",
    "vkCmdSetStencilReference",
    "vkCmdSetStencilTestEnableEXT",
    "vkCmdSetStencilWriteMask",
    "vkCmdSetVertexInputEXT",
    "vkCmdSetViewport",
    "vkCmdSetColorWriteMaskEXT",
    "vkCmdSetColorWriteEnableEXT",
    "vkCmdSetColorBlendEnableEXT",
    "vkCmdSetColorBlendEquationEXT",
    "vkCmdWaitEvents",
    "vkCreateBuffer",
    "vkCreateBufferView",
    "vkCreateCommandPool",
    "vkCreateComputePipelines",
    "vkCreateDescriptorPool",
    "vkCreateDescriptorSetLayout",
    "vkCreateDescriptorUpdateTemplate",
    "vkCreateEvent",
    "vkCreateFence",
    "vkCreateFramebuffer",
    "vkCreateGraphicsPipelines",
    "vkCreateImage",
    "vkCreateImageView",
    "vkCreatePipelineCache",
    "vkCreatePipelineLayout",
    "vkCreateQueryPool",
    "vkCreateRenderPass",
    "vkCreateSampler",
    "vkCreateSemaphore",
    "vkCreateShaderModule",
    "vkCreateSwapchainKHR",
    "vkDestroyBuffer",
    "vkDestroyBufferView",
    "vkDestroyCommandPool",
    "vkDestroyDescriptorPool",
    "vkDestroyDescriptorSetLayout",
    "vkDestroyDescriptorUpdateTemplate",
    "vkDestroyEvent",
    "vkDestroyFence",
    "vkDestroyFramebuffer",
    "vkDestroyImage",
    "vkDestroyImageView",
    "vkDestroyPipeline",
    "vkDestroyPipelineCache",
    "vkDestroyPipelineLayout",
    "vkDestroyQueryPool",
    "vkDestroyRenderPass",
    "vkDestroySampler",
    "vkDestroySemaphore",
    "vkDestroyShaderModule",
    "vkDestroySwapchainKHR",
    "vkDeviceWaitIdle",
    "vkEndCommandBuffer",
    "vkFreeCommandBuffers",
    "vkFreeDescriptorSets",
    "vkFreeMemory",
    "vkGetBufferMemoryRequirements2",
    "vkGetDeviceQueue",
    "vkGetEventStatus",
    "vkGetFenceStatus",
    "vkGetImageMemoryRequirements",
    "vkGetPipelineCacheData",
    "vkGetQueryPoolResults",
    "vkGetSemaphoreCounterValue",
    "vkMapMemory",
    "vkQueueSubmit",
    "vkQueueSubmit2",
    "vkResetFences",
    "vkResetQueryPool",
    "vkUnmapMemory",
    "vkUpdateDescriptorSetWithTemplate",
    "vkUpdateDescriptorSets",
    "vkWaitForFences",
    "vkWaitSemaphores",
};

// Finds the id under which a function's calls and nanoseconds are counted. Ids cover only the
// functions that were wrapped, so a position in kTimed cannot stand in for one. The timers have to
// be installed first; a name that was not wrapped gives -1, which callers must rule out before
// using it as an index.
int IdOf(const char* name) {
    for (uint32_t id = 0; id < rt::nvn::DriverFnCount(); ++id) {
        if (std::strcmp(rt::nvn::DriverFnName(id), name) == 0) return static_cast<int>(id);
    }
    return -1;
}

// The checks run in a child process, each with its own exit code from 11 to 22, so a failing run
// tells which one stopped it. What the child learns reaches the parent through its exit code and
// its output lines.
TEST(DriverTimers, WrapEveryOfferedFunctionOnceAndTimeOnlyWithARecord) {
    SKIP_WITHOUT_WINDOW();
    // Catches a name dropped from the list or added to it without this count being changed.
    ASSERT_EQ(std::size(kTimed), 150u);
    nvn_test::InstallLayer();
    int offered = 0;
    const auto run = InChild([&] {
        const Vulkan::vk::DeviceDispatch& driver = rt::nvn::Vk().device->GetDispatchLoader();
        const VkDevice device = *rt::nvn::Vk().device->GetLogical();
        // vkGetDeviceProcAddr gives null for a function the device does not offer. Such a function
        // gets no wrapper, so the expected count comes from the driver and not from the length of
        // kTimed.
        for (const char* name : kTimed) offered += driver.vkGetDeviceProcAddr(device, name) != nullptr ? 1 : 0;
        // The timers are installed in a copy, which leaves the driver's own pointers at hand for
        // the comparisons below.
        Vulkan::vk::DeviceDispatch table = driver;
        rt::nvn::InstallDriverTimers(table);
        if (rt::nvn::DriverFnCount() != static_cast<uint32_t>(offered)) std::_Exit(11);
        // Samples one function without a result and one that returns a VkResult; both pointers
        // must have been replaced.
        if (table.vkCmdDraw == driver.vkCmdDraw || table.vkGetFenceStatus == driver.vkGetFenceStatus) std::_Exit(12);
        // The swapchain function may not be offered, and then the next name in the order takes id
        // 0.
        if (std::strcmp(rt::nvn::DriverFnName(0), "vkAcquireNextImageKHR") != 0 &&
            std::strcmp(rt::nvn::DriverFnName(0), "vkAllocateCommandBuffers") != 0) {
            std::_Exit(13);
        }
        // The count is one past the last id, and asking for that name must give the placeholder.
        if (std::strcmp(rt::nvn::DriverFnName(rt::nvn::DriverFnCount()), "?") != 0) std::_Exit(14);

        // With flags 0 the fence starts unsignalled, so its status is VK_NOT_READY. A wrapper that
        // dropped the driver's result and returned VK_SUCCESS would be noticed.
        const VkFenceCreateInfo info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, 0};
        VkFence fence = VK_NULL_HANDLE;
        if (table.vkCreateFence(device, &info, nullptr, &fence) != VK_SUCCESS) std::_Exit(15);
        rt::nvn::DriverTimes times;
        // A second record in its initial state, to compare with after a call made while times is
        // not yet in use.
        const rt::nvn::DriverTimes untouched;
        if (table.vkGetFenceStatus(device, fence) != VK_NOT_READY) std::_Exit(16);
        if (std::memcmp(&times, &untouched, sizeof times) != 0) std::_Exit(17);

        // From here to the reset, calls through the table are counted in times. The pointer has to
        // be cleared before times goes out of scope, or a later wrapped call would write to a dead
        // object.
        rt::nvn::t_driver = &times;
        const VkResult timed = table.vkGetFenceStatus(device, fence);
        table.vkDestroyFence(device, fence, nullptr);
        rt::nvn::t_driver = nullptr;
        const int status = IdOf("vkGetFenceStatus"), destroy = IdOf("vkDestroyFence");
        // The ids are checked before the next line indexes the arrays with them.
        if (timed != VK_NOT_READY || status < 0 || destroy < 0) std::_Exit(18);
        // Only the status query and the destruction ran while the record was set, so the total is
        // 1 + 1 = 2; the creation and the first query came earlier and must not appear.
        if (times.calls[status] != 1 || times.calls[destroy] != 1 || times.total_calls != 2) std::_Exit(19);
        // The durations differ from run to run, so the test can only require that the total is the
        // sum of the two entries.
        if (times.total_ns != times.ns[status] + times.ns[destroy]) std::_Exit(20);

        // A second table: every function it offers was wrapped already.
        Vulkan::vk::DeviceDispatch second = driver;
        // This table starts again from the driver's own pointers. It must come out byte for byte
        // unchanged, and the number of ids must not grow.
        rt::nvn::InstallDriverTimers(second);
        if (std::memcmp(&second, &driver, sizeof second) != 0) std::_Exit(21);
        if (rt::nvn::DriverFnCount() != static_cast<uint32_t>(offered)) std::_Exit(22);
        // The count was made in the child, so it is printed for the parent to compare with the
        // log.
        std::fprintf(stderr, "offered %d\n", offered);
    });
    ASSERT_EQ(run.code, 0) << run.Text();
    // The cost per call is measured and varies, so any number is accepted there; only the function
    // count is captured.
    const std::regex line(R"(\[rt\] nvn: (\d+) Vulkan functions timed \(RT_PROFILE_HEAVY\); a timed call adds ~\d+ ns)");
    std::vector<std::string> counts;
    std::string offered_line;
    for (const std::string& text : run.lines) {
        std::smatch match;
        if (std::regex_match(text, match, line)) counts.push_back(match[1]);
        // The prefix "offered " is eight characters long, and what follows is the number.
        if (text.rfind("offered ", 0) == 0) offered_line = text.substr(8);
    }
    // Each of the two installations logs one line, and the second reports the same count although
    // it wraps nothing.
    ASSERT_EQ(counts.size(), 2u) << run.Text();
    EXPECT_EQ(counts[0], offered_line);
    EXPECT_EQ(counts[1], offered_line);
    // The comparisons above would also hold if nothing were offered and both sides were 0, so a
    // lower bound is needed.
    EXPECT_GT(std::stoi(offered_line), 100);
}

} // namespace driver_timers_test
