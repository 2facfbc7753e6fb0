/*
 * Creates the Vulkan objects the renderer tests run on and destroys them in reverse order.
 * MakeDevice fills the dispatch table and builds instance, messenger and device from it; Allocator
 * depends on that device. OneTimeCommands starts recording when constructed, and Run ends the
 * recording and blocks until the work is done.
 */
#include "renderer_fixture.h"
#include "video_core/vulkan_common/vulkan_debug_callback.h"
#include "video_core/vulkan_common/vulkan_instance.h"
#include "video_core/vulkan_common/vulkan_library.h"

namespace VkBench {

void RendererTest::MakeDevice(bool validation) {
    instance = Vulkan::CreateInstance(*library, dld, VK_API_VERSION_1_3,
                                      Core::Frontend::WindowSystemType::Headless, validation);
    if (validation) {
        messenger = Vulkan::CreateDebugUtilsCallback(instance);
    }
    const auto physicals = instance.EnumeratePhysicalDevices();
    ASSERT_FALSE(physicals.empty());
    device.emplace(*instance, Vulkan::vk::PhysicalDevice(physicals.front(), dld), nullptr, dld);
    // The probe's own findings are not what these tests look at.
    ClearCapturedLines();
}

Vulkan::MemoryAllocator& RendererTest::Allocator() {
    // Built on the first call, which must come after MakeDevice; later calls return the same
    // object.
    if (!allocator) {
        allocator.emplace(device->GetLogical(), device->GetAllocator(),
                          Vulkan::MemoryAllocatorDeviceInfo{});
    }
    return *allocator;
}

void RendererTest::TearDown() {
    // Each object goes before the one it was created from.
    allocator.reset();
    device.reset();
    messenger.reset();
    instance.reset();
    InterposedLavapipeTest::TearDown();
}

OneTimeCommands::OneTimeCommands(const Vulkan::Device& device_) : device{device_} {
    pool = device.GetLogical().CreateCommandPool({
        .sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .queueFamilyIndex = device.GetGraphicsFamily(),
    });
    const auto buffers = pool.Allocate(1);
    // The pool owns this command buffer, so it lives no longer than the pool member.
    cmdbuf = Vulkan::vk::CommandBuffer((*buffers)[0], device.GetDispatchLoader());
    cmdbuf.Begin({
        .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
        .pNext = nullptr,
        .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT,
        .pInheritanceInfo = nullptr,
    });
}

// Call once, since the buffer was begun for a single submission.
void OneTimeCommands::Run() {
    cmdbuf.End();
    SubmitAndWait(device.GetDispatchLoader(), *device.GetLogical(), *device.GetGraphicsQueue(),
                  *cmdbuf);
}

} // namespace VkBench
