// Tests of the renderer's submission layer on lavapipe: the loader goes
// through the interposer (counted and logged calls, overrides, another
// driver id), the instance has the validation layers, and every line the
// code writes is captured. A test fails when validation (or the code)
// reported a Warning or worse that the test did not expect and clear.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "lavapipe_checks.h"
#include "video_core/vulkan_common/vulkan_device.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace VkBench {

class RendererTest : public InterposedLavapipeTest {
protected:
    void TearDown() override;

    // Instance with validation (unless asked not to) and the messenger,
    // then the device. Call Interposer overrides and ReportDriver before.
    void MakeDevice(bool validation = true);
    // A memory allocator over the device's sub-allocator.
    Vulkan::MemoryAllocator& Allocator();

    Vulkan::vk::InstanceDispatch dld;
    Vulkan::vk::Instance instance;
    Vulkan::vk::DebugUtilsMessenger messenger;
    std::optional<Vulkan::Device> device;
    std::optional<Vulkan::MemoryAllocator> allocator;
};

// A one-time command buffer of the device's graphics family, begun.
class OneTimeCommands {
public:
    explicit OneTimeCommands(const Vulkan::Device& device);
    Vulkan::vk::CommandBuffer Buffer() const { return cmdbuf; }
    // Ends, submits and waits.
    void Run();

private:
    const Vulkan::Device& device;
    Vulkan::vk::CommandPool pool;
    Vulkan::vk::CommandBuffer cmdbuf;
};

// Waits up to `limit` for the predicate, which a thread the test started
// makes true when it gets there (on a busy machine, well after it was
// started); true when it held.
template <typename Predicate>
bool WaitFor(Predicate predicate, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace VkBench
