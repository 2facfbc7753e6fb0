// The wrappers of the driver-call timers. Each wrapped function gets one
// instance of Timed, which keeps the driver's pointer and the function's id;
// the table's member then points at the instance's Call.
#include <chrono>

#include "nvn/commands/driver_timers.h"
#include "nvn/services.h"
#include "rt.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace rt::nvn {

// Measures the time spent in Vulkan driver calls by swapping function pointers in a dispatch
// table. InstallDriverTimers passes each listed member to WrapMember, which saves the driver's
// pointer, hands out the next id and puts Timed::Call in its place. Call looks at the thread's
// t_driver: with null it goes straight to the driver, otherwise an Account on the stack charges
// the elapsed time to that record. Ids, names and the measured cost are plain globals, so the
// installation must be finished before other threads use the table or ask for names.
thread_local DriverTimes* t_driver = nullptr;

namespace {

using Clock = std::chrono::steady_clock;

// The cost of one reading is an average over this many: a loop of 2.5 ms means 25 ns each.
inline constexpr int kClockReadings = 100000;

// Indexed by function id and filled from 0 without gaps. The entries are string literals from the
// macro's #name, so the pointers stay valid for the whole run.
const char* g_fn_names[kMaxDriverFns] = {};
uint32_t g_fn_count = 0;
double g_timer_ns = 0;

// Adds the time since its start to the record, also when the call leaves
// by an exception.
struct Account {
    // Bound when the call begins, so the time goes to this record whatever t_driver points at when
    // the call ends. The record has to outlive the call.
    DriverTimes& times;
    uint32_t id;
    // Members are initialised in declaration order, so the clock is read last, right before the
    // driver is called.
    Clock::time_point start = Clock::now();

    ~Account() {
        const uint64_t ns = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
        // Plain additions without synchronisation: two threads must not time into the same record
        // at once.
        times.ns[id] += ns;
        times.calls[id] += 1;
        times.total_ns += ns;
        times.total_calls += 1;
    }
};

// Left undefined, so that a member which is not a VKAPI_PTR function pointer fails to compile.
template <auto Member, typename Pointer>
struct Timed;

// The member pointer is part of the type, so two Vulkan functions with the same signature still
// have separate statics. Keyed by signature alone they would share one original, and one would
// call the other's function.
template <auto Member, typename Result, typename... Args>
struct Timed<Member, Result(VKAPI_PTR*)(Args...)> {
    // Static, because the table holds bare function pointers, which cannot carry an object along.
    static inline Result(VKAPI_PTR* original)(Args...) = nullptr;
    static inline uint32_t id = 0;

    static Result VKAPI_PTR Call(Args... args) {
        DriverTimes* times = t_driver;
        // The wrappers stay in the table for every thread; one without a record pays for this test
        // and one more call.
        if (times == nullptr) return original(args...);
        // The object needs a name to live until the return: its destructor then runs after the
        // driver's call, for void results too.
        const Account account{*times, id};
        return original(args...);
    }
};

template <auto Member>
void WrapMember(Vulkan::vk::DeviceDispatch& dispatch, const char* name) {
    auto& member = dispatch.*Member;
    using Wrapper = Timed<Member, std::remove_reference_t<decltype(member)>>;
    // A null member stays null, so a test for the function's presence still works. Once
    // kMaxDriverFns ids are given out, further members stay untimed. A set original means this
    // member was wrapped before; wrapping the same table again would make Call its own original
    // and recurse without end.
    if (member == nullptr || g_fn_count == kMaxDriverFns || Wrapper::original != nullptr) return;
    // The pointer and id are stored before the table changes, so Call finds both ready. The first
    // function wrapped gets id 0 and leaves g_fn_count at 1.
    Wrapper::original = member;
    Wrapper::id = g_fn_count;
    g_fn_names[g_fn_count++] = name;
    member = &Wrapper::Call;
}

// Two clock readings per timed call; the sum keeps the readings from being
// optimised away.
void MeasureTimerCost() {
    const Clock::time_point t0 = Clock::now();
    uint64_t sum = 0;
    for (int i = 0; i < kClockReadings; ++i) sum += static_cast<uint64_t>(Clock::now().time_since_epoch().count());
    const Clock::time_point t1 = Clock::now();
    const double reading_ns = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()) /
                              static_cast<double>(kClockReadings);
    // One reading is Account's start, the other its destructor's. At 25 ns each the estimate is 50
    // ns; the extra call and the additions to the record are not part of it.
    g_timer_ns = 2 * reading_ns;
    Log("nvn: %u Vulkan functions timed (RT_PROFILE_HEAVY); a timed call adds ~%.0f ns%s", g_fn_count, g_timer_ns,
        sum != 0 ? "" : " ");
}

} // namespace

// Ids have no gaps, so the comparison with the count is enough to rule out an empty entry.
const char* DriverFnName(unsigned id) { return id < g_fn_count ? g_fn_names[id] : "?"; }
uint32_t DriverFnCount() { return g_fn_count; }
double DriverTimerNs() { return g_timer_ns; }

// Uses the name twice, as the member to wrap and as its text. It expects a variable called
// dispatch where it is used.
#define RT_NVN_TIME(name) WrapMember<&Vulkan::vk::DeviceDispatch::name>(dispatch, #name);

// Ids follow the order of this list, less the members that are null, so an id may mean another
// function on another device; go by DriverFnName. MeasureTimerCost comes last because it logs the
// final count.
void InstallDriverTimers(Vulkan::vk::DeviceDispatch& dispatch) {
    RT_NVN_TIME(vkAcquireNextImageKHR)
    RT_NVN_TIME(vkAllocateCommandBuffers)
    RT_NVN_TIME(vkAllocateDescriptorSets)
    RT_NVN_TIME(vkAllocateMemory)
    RT_NVN_TIME(vkBeginCommandBuffer)
    RT_NVN_TIME(vkBindBufferMemory)
    RT_NVN_TIME(vkBindImageMemory)
    RT_NVN_TIME(vkCmdBeginConditionalRenderingEXT)
    RT_NVN_TIME(vkCmdBeginDebugUtilsLabelEXT)
    RT_NVN_TIME(vkCmdBeginQuery)
    RT_NVN_TIME(vkCmdBeginRenderPass)
    RT_NVN_TIME(vkCmdBeginTransformFeedbackEXT)
    RT_NVN_TIME(vkCmdBindDescriptorSets)
    RT_NVN_TIME(vkCmdBindIndexBuffer)
    RT_NVN_TIME(vkCmdBindPipeline)
    RT_NVN_TIME(vkCmdBindTransformFeedbackBuffersEXT)
    RT_NVN_TIME(vkCmdBindVertexBuffers)
    RT_NVN_TIME(vkCmdBindVertexBuffers2EXT)
    RT_NVN_TIME(vkCmdBlitImage)
    RT_NVN_TIME(vkCmdClearAttachments)
    RT_NVN_TIME(vkCmdClearColorImage)
    RT_NVN_TIME(vkCmdCopyBuffer)
    RT_NVN_TIME(vkCmdCopyBufferToImage)
    RT_NVN_TIME(vkCmdCopyImage)
    RT_NVN_TIME(vkCmdCopyImageToBuffer)
    RT_NVN_TIME(vkCmdCopyQueryPoolResults)
    RT_NVN_TIME(vkCmdDispatch)
    RT_NVN_TIME(vkCmdDispatchIndirect)
    RT_NVN_TIME(vkCmdDraw)
    RT_NVN_TIME(vkCmdDrawIndexed)
    RT_NVN_TIME(vkCmdDrawIndirect)
    RT_NVN_TIME(vkCmdDrawIndexedIndirect)
    RT_NVN_TIME(vkCmdDrawIndirectCount)
    RT_NVN_TIME(vkCmdDrawIndexedIndirectCount)
    RT_NVN_TIME(vkCmdDrawIndirectByteCountEXT)
    RT_NVN_TIME(vkCmdEndConditionalRenderingEXT)
    RT_NVN_TIME(vkCmdEndDebugUtilsLabelEXT)
    RT_NVN_TIME(vkCmdEndQuery)
    RT_NVN_TIME(vkCmdEndRenderPass)
    RT_NVN_TIME(vkCmdEndTransformFeedbackEXT)
    RT_NVN_TIME(vkCmdFillBuffer)
    RT_NVN_TIME(vkCmdPipelineBarrier)
    RT_NVN_TIME(vkCmdPipelineBarrier2)
    RT_NVN_TIME(vkCmdPushConstants)
    RT_NVN_TIME(vkCmdPushDescriptorSetWithTemplateKHR)
    RT_NVN_TIME(vkCmdResetQueryPool)
    RT_NVN_TIME(vkCmdResolveImage)
    RT_NVN_TIME(vkCmdSetBlendConstants)
    RT_NVN_TIME(vkCmdSetCullModeEXT)
    RT_NVN_TIME(vkCmdSetDepthBias)
    RT_NVN_TIME(vkCmdSetDepthBias2EXT)
    RT_NVN_TIME(vkCmdSetDepthBounds)
    RT_NVN_TIME(vkCmdSetDepthBoundsTestEnableEXT)
    RT_NVN_TIME(vkCmdSetDepthCompareOpEXT)
    RT_NVN_TIME(vkCmdSetDepthTestEnableEXT)
    RT_NVN_TIME(vkCmdSetDepthWriteEnableEXT)
    RT_NVN_TIME(vkCmdSetPrimitiveRestartEnableEXT)
    RT_NVN_TIME(vkCmdSetRasterizerDiscardEnableEXT)
    RT_NVN_TIME(vkCmdSetAlphaToCoverageEnableEXT)
    RT_NVN_TIME(vkCmdSetAlphaToOneEnableEXT)
    RT_NVN_TIME(vkCmdSetConservativeRasterizationModeEXT)
    RT_NVN_TIME(vkCmdSetLineRasterizationModeEXT)
    RT_NVN_TIME(vkCmdSetLineStippleEnableEXT)
    RT_NVN_TIME(vkCmdSetLineStippleEXT)
    RT_NVN_TIME(vkCmdSetDepthBiasEnableEXT)
    RT_NVN_TIME(vkCmdSetLogicOpEnableEXT)
    RT_NVN_TIME(vkCmdSetDepthClampEnableEXT)
    RT_NVN_TIME(vkCmdSetEvent)
    RT_NVN_TIME(vkCmdSetFrontFaceEXT)
    RT_NVN_TIME(vkCmdSetPatchControlPointsEXT)
    RT_NVN_TIME(vkCmdSetLogicOpEXT)
    RT_NVN_TIME(vkCmdSetLineWidth)
    RT_NVN_TIME(vkCmdSetPrimitiveTopologyEXT)
    RT_NVN_TIME(vkCmdSetScissor)
    RT_NVN_TIME(vkCmdSetStencilCompareMask)
    RT_NVN_TIME(vkCmdSetStencilOpEXT)
    RT_NVN_TIME(vkCmdSetStencilReference)
    RT_NVN_TIME(vkCmdSetStencilTestEnableEXT)
    RT_NVN_TIME(vkCmdSetStencilWriteMask)
    RT_NVN_TIME(vkCmdSetVertexInputEXT)
    RT_NVN_TIME(vkCmdSetViewport)
    RT_NVN_TIME(vkCmdSetColorWriteMaskEXT)
    RT_NVN_TIME(vkCmdSetColorWriteEnableEXT)
    RT_NVN_TIME(vkCmdSetColorBlendEnableEXT)
    RT_NVN_TIME(vkCmdSetColorBlendEquationEXT)
    RT_NVN_TIME(vkCmdWaitEvents)
    RT_NVN_TIME(vkCreateBuffer)
    RT_NVN_TIME(vkCreateBufferView)
    RT_NVN_TIME(vkCreateCommandPool)
    RT_NVN_TIME(vkCreateComputePipelines)
    RT_NVN_TIME(vkCreateDescriptorPool)
    RT_NVN_TIME(vkCreateDescriptorSetLayout)
    RT_NVN_TIME(vkCreateDescriptorUpdateTemplate)
    RT_NVN_TIME(vkCreateEvent)
    RT_NVN_TIME(vkCreateFence)
    RT_NVN_TIME(vkCreateFramebuffer)
    RT_NVN_TIME(vkCreateGraphicsPipelines)
    RT_NVN_TIME(vkCreateImage)
    RT_NVN_TIME(vkCreateImageView)
    RT_NVN_TIME(vkCreatePipelineCache)
    RT_NVN_TIME(vkCreatePipelineLayout)
    RT_NVN_TIME(vkCreateQueryPool)
    RT_NVN_TIME(vkCreateRenderPass)
    RT_NVN_TIME(vkCreateSampler)
    RT_NVN_TIME(vkCreateSemaphore)
    RT_NVN_TIME(vkCreateShaderModule)
    RT_NVN_TIME(vkCreateSwapchainKHR)
    RT_NVN_TIME(vkDestroyBuffer)
    RT_NVN_TIME(vkDestroyBufferView)
    RT_NVN_TIME(vkDestroyCommandPool)
    RT_NVN_TIME(vkDestroyDescriptorPool)
    RT_NVN_TIME(vkDestroyDescriptorSetLayout)
    RT_NVN_TIME(vkDestroyDescriptorUpdateTemplate)
    RT_NVN_TIME(vkDestroyEvent)
    RT_NVN_TIME(vkDestroyFence)
    RT_NVN_TIME(vkDestroyFramebuffer)
    RT_NVN_TIME(vkDestroyImage)
    RT_NVN_TIME(vkDestroyImageView)
    RT_NVN_TIME(vkDestroyPipeline)
    RT_NVN_TIME(vkDestroyPipelineCache)
    RT_NVN_TIME(vkDestroyPipelineLayout)
    RT_NVN_TIME(vkDestroyQueryPool)
    RT_NVN_TIME(vkDestroyRenderPass)
    RT_NVN_TIME(vkDestroySampler)
    RT_NVN_TIME(vkDestroySemaphore)
    RT_NVN_TIME(vkDestroyShaderModule)
    RT_NVN_TIME(vkDestroySwapchainKHR)
    RT_NVN_TIME(vkDeviceWaitIdle)
    RT_NVN_TIME(vkEndCommandBuffer)
    RT_NVN_TIME(vkFreeCommandBuffers)
    RT_NVN_TIME(vkFreeDescriptorSets)
    RT_NVN_TIME(vkFreeMemory)
    RT_NVN_TIME(vkGetBufferMemoryRequirements2)
    RT_NVN_TIME(vkGetDeviceQueue)
    RT_NVN_TIME(vkGetEventStatus)
    RT_NVN_TIME(vkGetFenceStatus)
    RT_NVN_TIME(vkGetImageMemoryRequirements)
    RT_NVN_TIME(vkGetPipelineCacheData)
    RT_NVN_TIME(vkGetQueryPoolResults)
    RT_NVN_TIME(vkGetSemaphoreCounterValue)
    RT_NVN_TIME(vkMapMemory)
    RT_NVN_TIME(vkQueueSubmit)
    RT_NVN_TIME(vkQueueSubmit2)
    RT_NVN_TIME(vkResetFences)
    RT_NVN_TIME(vkResetQueryPool)
    RT_NVN_TIME(vkUnmapMemory)
    RT_NVN_TIME(vkUpdateDescriptorSetWithTemplate)
    RT_NVN_TIME(vkUpdateDescriptorSets)
    RT_NVN_TIME(vkWaitForFences)
    RT_NVN_TIME(vkWaitSemaphores)
    MeasureTimerCost();
}

#undef RT_NVN_TIME

} // namespace rt::nvn
