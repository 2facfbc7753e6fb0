// Thin ownership layer over the Vulkan API. No entry point is linked: each
// is fetched by name into one of two dispatch tables, and every object is
// owned by a move-only handle that destroys it through the table it was
// made with. A failed call is raised as vk::Exception with its VkResult.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/common_types.h"
#include "video_core/vulkan_common/vulkan.h"
#include "video_core/vulkan_common/vulkan_dispatch_lists.h"

namespace Vulkan::vk {

// Non-owning view of contiguous elements; handed to Vulkan as a 32-bit
// count and a pointer.
template <typename T>
class Span {
public:
    using value_type = T;
    using const_iterator = const T*;

    constexpr Span() noexcept = default;
    constexpr Span(const T& value) noexcept : ptr{&value}, num{1} {}
    constexpr Span(const T* data, std::size_t count) noexcept : ptr{data}, num{count} {}
    template <typename Range>
        requires(!std::is_same_v<std::remove_cvref_t<Range>, Span> &&
                 requires(const Range& r) {
                     { std::data(r) } -> std::convertible_to<const T*>;
                     std::size(r);
                 })
    constexpr Span(const Range& range) noexcept : ptr{std::data(range)}, num{std::size(range)} {}

    constexpr const T* data() const noexcept { return ptr; }
    constexpr std::size_t size() const noexcept { return num; }
    constexpr u32 size32() const noexcept { return static_cast<u32>(num); }
    constexpr bool empty() const noexcept { return num == 0; }
    constexpr const T& operator[](std::size_t i) const noexcept { return ptr[i]; }
    constexpr const T* begin() const noexcept { return ptr; }
    constexpr const T* end() const noexcept { return ptr + num; }

private:
    const T* ptr = nullptr;
    std::size_t num = 0;
};

// The one exception type of the wrapper: a failed VkResult.
class Exception final : public std::exception {
public:
    explicit Exception(VkResult result_) noexcept : result{result_} {}
    ~Exception() override = default;

    const char* what() const noexcept override;
    VkResult GetResult() const noexcept { return result; }

private:
    VkResult result;
};

// The static name of a result, "Unhandled VkResult" for unknown codes.
const char* ToString(VkResult result) noexcept;

// Throws vk::Exception unless the result is VK_SUCCESS.
inline void Check(VkResult result) {
    if (result != VK_SUCCESS) [[unlikely]] {
        throw Exception(result);
    }
}

#define ZUNT_VK_DECLARE_FIELD(name) PFN_##name name{};

// Instance-level entry points (and the device-level ones reached through
// the instance). All null until loaded; null means unavailable.
struct InstanceDispatch {
    ZUNT_VK_INSTANCE_FUNCTIONS(ZUNT_VK_DECLARE_FIELD)
};

// Device-level entry points. Its instance part holds the instance table's
// entries, so a device table can stand wherever an instance table is asked.
struct DeviceDispatch : InstanceDispatch {
    ZUNT_VK_DEVICE_FUNCTIONS(ZUNT_VK_DECLARE_FIELD)
};

#undef ZUNT_VK_DECLARE_FIELD

// Fetches the three entry points callable without an instance; false at the
// first missing one (later ones are not asked for).
bool Load(InstanceDispatch& dld) noexcept;
// Fetches the instance-level entry points; false when a required one is
// missing.
bool Load(VkInstance instance, InstanceDispatch& dld) noexcept;

// Instance-level API version the loader offers, in Vulkan's packed form.
u32 AvailableVersion(const InstanceDispatch& dld) noexcept;
std::optional<std::vector<VkExtensionProperties>> EnumerateInstanceExtensionProperties(
    const InstanceDispatch& dld);
std::optional<std::vector<VkLayerProperties>> EnumerateInstanceLayerProperties(
    const InstanceDispatch& dld);

void Destroy(VkInstance, const InstanceDispatch&) noexcept;
void Destroy(VkDevice, const InstanceDispatch&) noexcept;
void Destroy(VkDevice, VkBuffer, const DeviceDispatch&) noexcept;
void Destroy(VkDevice, VkBufferView, const DeviceDispatch&) noexcept;
void Destroy(VkDevice, VkCommandPool, const DeviceDispatch&) noexcept;
void Destroy(VkDevice, VkDescriptorPool, const DeviceDispatch&) noexcept;
void Destroy(VkDevice, VkDescriptorSetLayout, const DeviceDispatch&) noexcept;
void Destroy(VkDevice, VkDescriptorUpdateTemplate, const DeviceDispatch&) noexcept;
void Destroy(VkDevice, VkEvent, const DeviceDispatch&) noexcept;
void Destroy(VkDevice, VkFence, const DeviceDispatch&) noexcept;
void Destroy(VkDevice, VkFramebuffer, const DeviceDispatch&) noexcept;
void Destroy(VkDevice, VkImage, const DeviceDispatch&) noexcept;
void Destroy(VkDevice, VkImageView, const DeviceDispatch&) noexcept;
void Destroy(VkDevice, VkPipeline, const DeviceDispatch&) noexcept;
void Destroy(VkDevice, VkPipelineCache, const DeviceDispatch&) noexcept;
void Destroy(VkDevice, VkPipelineLayout, const DeviceDispatch&) noexcept;
void Destroy(VkDevice, VkQueryPool, const DeviceDispatch&) noexcept;
void Destroy(VkDevice, VkRenderPass, const DeviceDispatch&) noexcept;
void Destroy(VkDevice, VkSampler, const DeviceDispatch&) noexcept;
void Destroy(VkDevice, VkSemaphore, const DeviceDispatch&) noexcept;
void Destroy(VkDevice, VkShaderModule, const DeviceDispatch&) noexcept;
void Destroy(VkDevice, VkSwapchainKHR, const DeviceDispatch&) noexcept;
void Destroy(VkDevice, VkDeviceMemory, const DeviceDispatch&) noexcept;
void Destroy(VkInstance, VkDebugUtilsMessengerEXT, const InstanceDispatch&) noexcept;
void Destroy(VkInstance, VkDebugReportCallbackEXT, const InstanceDispatch&) noexcept;
void Destroy(VkInstance, VkSurfaceKHR, const InstanceDispatch&) noexcept;

VkResult Free(VkDevice, VkDescriptorPool, Span<VkDescriptorSet>, const DeviceDispatch&) noexcept;
VkResult Free(VkDevice, VkCommandPool, Span<VkCommandBuffer>, const DeviceDispatch&) noexcept;

// Owner type of the instance and device handles, which have none.
struct NoOwner {};

// Names an object for debugging tools; nothing without the debug-utils
// entry. Throws vk::Exception when the driver refuses.
void SetObjectName(VkDevice device, const DeviceDispatch& dld, VkObjectType type, u64 handle,
                   const char* name);

// The object type of a device-owned handle that can carry a debug name.
template <typename Type>
struct NamedObjectType;
#define ZUNT_VK_NAMED_OBJECT(Type, value)                                                        \
    template <>                                                                                  \
    struct NamedObjectType<Type> {                                                               \
        static constexpr VkObjectType type = value;                                              \
    };
ZUNT_VK_NAMED_OBJECT(VkBufferView, VK_OBJECT_TYPE_BUFFER_VIEW)
ZUNT_VK_NAMED_OBJECT(VkImageView, VK_OBJECT_TYPE_IMAGE_VIEW)
ZUNT_VK_NAMED_OBJECT(VkDeviceMemory, VK_OBJECT_TYPE_DEVICE_MEMORY)
ZUNT_VK_NAMED_OBJECT(VkFence, VK_OBJECT_TYPE_FENCE)
ZUNT_VK_NAMED_OBJECT(VkFramebuffer, VK_OBJECT_TYPE_FRAMEBUFFER)
ZUNT_VK_NAMED_OBJECT(VkDescriptorPool, VK_OBJECT_TYPE_DESCRIPTOR_POOL)
ZUNT_VK_NAMED_OBJECT(VkCommandPool, VK_OBJECT_TYPE_COMMAND_POOL)
ZUNT_VK_NAMED_OBJECT(VkEvent, VK_OBJECT_TYPE_EVENT)
ZUNT_VK_NAMED_OBJECT(VkShaderModule, VK_OBJECT_TYPE_SHADER_MODULE)
ZUNT_VK_NAMED_OBJECT(VkPipelineCache, VK_OBJECT_TYPE_PIPELINE_CACHE)
ZUNT_VK_NAMED_OBJECT(VkSemaphore, VK_OBJECT_TYPE_SEMAPHORE)
#undef ZUNT_VK_NAMED_OBJECT

// Owns one Vulkan object made by `owner`, destroyed through `dld`.
template <typename Type, typename OwnerType, typename Dispatch>
class Handle {
public:
    Handle() = default;
    explicit Handle(Type handle_, OwnerType owner_, const Dispatch& dld_) noexcept
        : handle{handle_}, owner{owner_}, dld{&dld_} {}

    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    Handle(Handle&& rhs) noexcept
        : handle{std::exchange(rhs.handle, nullptr)}, owner{rhs.owner}, dld{rhs.dld} {}
    Handle& operator=(Handle&& rhs) noexcept {
        Release();
        handle = std::exchange(rhs.handle, nullptr);
        owner = rhs.owner;
        dld = rhs.dld;
        return *this;
    }

    ~Handle() noexcept { Release(); }

    // Destroys the object now; the handle becomes empty.
    void reset() noexcept {
        Release();
        handle = nullptr;
    }

    // Names the object for debugging tools (the debug-utils extension).
    void SetObjectNameEXT(const char* name) const
        requires requires { NamedObjectType<Type>::type; }
    {
        SetObjectName(owner, *dld, NamedObjectType<Type>::type, reinterpret_cast<u64>(handle),
                      name);
    }

    Type address() const noexcept { return handle; }
    Type operator*() const noexcept { return handle; }
    explicit operator bool() const noexcept { return handle != nullptr; }
    OwnerType GetOwner() const noexcept { return owner; }
    const Dispatch* GetDispatch() const noexcept { return dld; }

protected:
    Type handle = nullptr;
    OwnerType owner = nullptr;
    const Dispatch* dld = nullptr;

private:
    void Release() noexcept {
        if (handle) {
            Destroy(owner, handle, *dld);
        }
    }
};

// The owner-less form: the instance and the device.
template <typename Type, typename Dispatch>
class Handle<Type, NoOwner, Dispatch> {
public:
    Handle() = default;
    explicit Handle(Type handle_, const Dispatch& dld_) noexcept : handle{handle_}, dld{&dld_} {}

    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    Handle(Handle&& rhs) noexcept : handle{std::exchange(rhs.handle, nullptr)}, dld{rhs.dld} {}
    Handle& operator=(Handle&& rhs) noexcept {
        Release();
        handle = std::exchange(rhs.handle, nullptr);
        dld = rhs.dld;
        return *this;
    }

    ~Handle() noexcept { Release(); }

    void reset() noexcept {
        Release();
        handle = nullptr;
    }

    Type address() const noexcept { return handle; }
    Type operator*() const noexcept { return handle; }
    explicit operator bool() const noexcept { return handle != nullptr; }
    const Dispatch* GetDispatch() const noexcept { return dld; }

protected:
    Type handle = nullptr;
    const Dispatch* dld = nullptr;

private:
    void Release() noexcept {
        if (handle) {
            Destroy(handle, *dld);
        }
    }
};

// Several objects allocated from one pool. Destroying this releases only
// the host array: the objects go back with their pool. A result whose
// device is null means the pool ran out of memory.
template <typename AllocationType, typename PoolType>
class PoolAllocations {
public:
    PoolAllocations() = default;
    PoolAllocations(std::unique_ptr<AllocationType[]> allocations_, std::size_t num_,
                    VkDevice device_, PoolType pool_, const DeviceDispatch& dld_) noexcept
        : allocations{std::move(allocations_)}, num{num_}, device{device_}, pool{pool_},
          dld{&dld_} {}

    PoolAllocations(const PoolAllocations&) = delete;
    PoolAllocations& operator=(const PoolAllocations&) = delete;
    PoolAllocations(PoolAllocations&& rhs) noexcept { *this = std::move(rhs); }
    PoolAllocations& operator=(PoolAllocations&& rhs) noexcept {
        allocations = std::move(rhs.allocations);
        num = std::exchange(rhs.num, 0);
        device = std::exchange(rhs.device, nullptr);
        pool = std::exchange(rhs.pool, nullptr);
        dld = rhs.dld;
        return *this;
    }

    std::size_t size() const noexcept { return num; }
    bool IsOutOfPoolMemory() const noexcept { return device == nullptr; }
    const AllocationType* data() const noexcept { return allocations.get(); }
    const AllocationType& operator[](std::size_t index) const noexcept {
        return allocations[index];
    }

private:
    std::unique_ptr<AllocationType[]> allocations;
    std::size_t num = 0;
    VkDevice device = nullptr;
    PoolType pool = nullptr;
    const DeviceDispatch* dld = nullptr;
};

using DescriptorSets = PoolAllocations<VkDescriptorSet, VkDescriptorPool>;
using CommandBuffers = PoolAllocations<VkCommandBuffer, VkCommandPool>;

using DebugUtilsMessenger = Handle<VkDebugUtilsMessengerEXT, VkInstance, InstanceDispatch>;
using DebugReportCallback = Handle<VkDebugReportCallbackEXT, VkInstance, InstanceDispatch>;
using SurfaceKHR = Handle<VkSurfaceKHR, VkInstance, InstanceDispatch>;

using ShaderModule = Handle<VkShaderModule, VkDevice, DeviceDispatch>;
using PipelineCache = Handle<VkPipelineCache, VkDevice, DeviceDispatch>;
using ImageView = Handle<VkImageView, VkDevice, DeviceDispatch>;
using BufferView = Handle<VkBufferView, VkDevice, DeviceDispatch>;
using Fence = Handle<VkFence, VkDevice, DeviceDispatch>;
using Semaphore = Handle<VkSemaphore, VkDevice, DeviceDispatch>;
using Event = Handle<VkEvent, VkDevice, DeviceDispatch>;
using Framebuffer = Handle<VkFramebuffer, VkDevice, DeviceDispatch>;
using Pipeline = Handle<VkPipeline, VkDevice, DeviceDispatch>;
using RenderPass = Handle<VkRenderPass, VkDevice, DeviceDispatch>;
using Sampler = Handle<VkSampler, VkDevice, DeviceDispatch>;
using QueryPool = Handle<VkQueryPool, VkDevice, DeviceDispatch>;
using PipelineLayout = Handle<VkPipelineLayout, VkDevice, DeviceDispatch>;
using DescriptorSetLayout = Handle<VkDescriptorSetLayout, VkDevice, DeviceDispatch>;
using DescriptorUpdateTemplate = Handle<VkDescriptorUpdateTemplate, VkDevice, DeviceDispatch>;

// Hands out descriptor sets. An exhausted or fragmented pool gives no
// result (never an empty list that later code could index); any other
// failure throws.
class DescriptorPool : public Handle<VkDescriptorPool, VkDevice, DeviceDispatch> {
    using Handle<VkDescriptorPool, VkDevice, DeviceDispatch>::Handle;

public:
    // The caller fills the whole allocate info, this pool included.
    std::optional<DescriptorSets> Allocate(const VkDescriptorSetAllocateInfo& ai) const;
};

class CommandPool : public Handle<VkCommandPool, VkDevice, DeviceDispatch> {
    using Handle<VkCommandPool, VkDevice, DeviceDispatch>::Handle;

public:
    // No result when the pool is out of memory; other failures throw.
    std::optional<CommandBuffers> Allocate(std::size_t num_buffers,
                                           VkCommandBufferLevel level =
                                               VK_COMMAND_BUFFER_LEVEL_PRIMARY) const;
};

class DeviceMemory : public Handle<VkDeviceMemory, VkDevice, DeviceDispatch> {
    using Handle<VkDeviceMemory, VkDevice, DeviceDispatch>::Handle;

public:
    // An opaque file descriptor the caller then owns.
    int GetMemoryFdKHR() const;
};

class SwapchainKHR : public Handle<VkSwapchainKHR, VkDevice, DeviceDispatch> {
    using Handle<VkSwapchainKHR, VkDevice, DeviceDispatch>::Handle;

public:
    // The swapchain's own images (not wrapped); VK_INCOMPLETE throws too.
    std::vector<VkImage> GetImages() const;
};

class Instance : public Handle<VkInstance, NoOwner, InstanceDispatch> {
    using Handle<VkInstance, NoOwner, InstanceDispatch>::Handle;

public:
    // Creates an instance asking for API version 1.3.0 whatever `version`
    // says; stores vkDestroyInstance into the table. `next` chains
    // structures (the validation features) into the create info.
    static Instance Create(u32 version, Span<const char*> layers, Span<const char*> extensions,
                           InstanceDispatch& dispatch, const void* next = nullptr);

    // The physical devices, most preferred first.
    std::vector<VkPhysicalDevice> EnumeratePhysicalDevices() const;

    DebugUtilsMessenger CreateDebugUtilsMessenger(
        const VkDebugUtilsMessengerCreateInfoEXT& create_info) const;
    DebugReportCallback CreateDebugReportCallback(
        const VkDebugReportCallbackCreateInfoEXT& create_info) const;
};

// Orders physical devices by preference: by name descending, discrete
// first, by vendor (NVIDIA, AMD, Intel, others) and names with "Microsoft"
// last, the last key being the primary one. Stable.
void SortPhysicalDevices(std::vector<VkPhysicalDevice>& devices, const InstanceDispatch& dld);

// Short name of a driver by its id, else the record's own driver name.
std::string GetDriverName(const VkPhysicalDeviceDriverProperties& driver);

class PhysicalDevice {
public:
    constexpr PhysicalDevice() noexcept = default;
    constexpr PhysicalDevice(VkPhysicalDevice physical_device_,
                             const InstanceDispatch& dld_) noexcept
        : physical_device{physical_device_}, dld{&dld_} {}

    constexpr operator VkPhysicalDevice() const noexcept { return physical_device; }

    VkPhysicalDeviceProperties GetProperties() const noexcept;
    void GetProperties2(VkPhysicalDeviceProperties2& properties) const noexcept;
    VkPhysicalDeviceFeatures GetFeatures() const noexcept;
    void GetFeatures2(VkPhysicalDeviceFeatures2& features) const noexcept;
    VkFormatProperties GetFormatProperties(VkFormat format) const noexcept;
    VkFormatProperties3 GetFormatProperties3(VkFormat format) const noexcept;
    std::vector<VkExtensionProperties> EnumerateDeviceExtensionProperties() const;
    std::vector<VkQueueFamilyProperties> GetQueueFamilyProperties() const;
    std::vector<VkPhysicalDeviceToolProperties> GetPhysicalDeviceToolProperties() const;
    bool GetSurfaceSupportKHR(u32 queue_family_index, VkSurfaceKHR surface) const;
    VkSurfaceCapabilitiesKHR GetSurfaceCapabilitiesKHR(VkSurfaceKHR surface) const;
    std::vector<VkSurfaceFormatKHR> GetSurfaceFormatsKHR(VkSurfaceKHR surface) const;
    std::vector<VkPresentModeKHR> GetSurfacePresentModesKHR(VkSurfaceKHR surface) const;
    VkPhysicalDeviceMemoryProperties2 GetMemoryProperties(void* next_structures = nullptr) const
        noexcept;

private:
    VkPhysicalDevice physical_device = nullptr;
    const InstanceDispatch* dld = nullptr;
};

// A device queue; its submit and present calls are made by its users.
class Queue {
public:
    constexpr Queue() noexcept = default;
    constexpr Queue(VkQueue queue_, const DeviceDispatch& dld_) noexcept
        : queue{queue_}, dld{&dld_} {}

    VkQueue operator*() const noexcept { return queue; }
    VkQueue address() const noexcept { return queue; }
    const DeviceDispatch* GetDispatch() const noexcept { return dld; }

private:
    VkQueue queue = nullptr;
    const DeviceDispatch* dld = nullptr;
};

class Device : public Handle<VkDevice, NoOwner, DeviceDispatch> {
    using Handle<VkDevice, NoOwner, DeviceDispatch>::Handle;

public:
    // Creates the logical device (features only through `next`) and fills
    // the device part of the table.
    static Device Create(VkPhysicalDevice physical_device, Span<VkDeviceQueueCreateInfo> queues,
                         Span<const char*> enabled_extensions, const void* next,
                         DeviceDispatch& dispatch);

    Queue GetQueue(u32 family_index) const noexcept;

    BufferView CreateBufferView(const VkBufferViewCreateInfo& ci) const;
    ImageView CreateImageView(const VkImageViewCreateInfo& ci) const;
    Semaphore CreateSemaphore() const;
    Semaphore CreateSemaphore(const VkSemaphoreCreateInfo& ci) const;
    Fence CreateFence(const VkFenceCreateInfo& ci) const;
    DescriptorPool CreateDescriptorPool(const VkDescriptorPoolCreateInfo& ci) const;
    RenderPass CreateRenderPass(const VkRenderPassCreateInfo& ci) const;
    DescriptorSetLayout CreateDescriptorSetLayout(const VkDescriptorSetLayoutCreateInfo& ci) const;
    PipelineCache CreatePipelineCache(const VkPipelineCacheCreateInfo& ci) const;
    PipelineLayout CreatePipelineLayout(const VkPipelineLayoutCreateInfo& ci) const;
    // VK_INCOMPLETE counts as success (the handle the driver wrote, if any).
    Pipeline CreateGraphicsPipeline(const VkGraphicsPipelineCreateInfo& ci,
                                    VkPipelineCache cache = nullptr) const;
    Pipeline CreateComputePipeline(const VkComputePipelineCreateInfo& ci,
                                   VkPipelineCache cache = nullptr) const;
    Sampler CreateSampler(const VkSamplerCreateInfo& ci) const;
    Framebuffer CreateFramebuffer(const VkFramebufferCreateInfo& ci) const;
    CommandPool CreateCommandPool(const VkCommandPoolCreateInfo& ci) const;
    DescriptorUpdateTemplate CreateDescriptorUpdateTemplate(
        const VkDescriptorUpdateTemplateCreateInfo& ci) const;
    QueryPool CreateQueryPool(const VkQueryPoolCreateInfo& ci) const;
    ShaderModule CreateShaderModule(const VkShaderModuleCreateInfo& ci) const;
    Event CreateEvent() const;
    SwapchainKHR CreateSwapchainKHR(const VkSwapchainCreateInfoKHR& ci) const;
    // Never throws: an empty handle tells that the allocation failed.
    DeviceMemory TryAllocateMemory(const VkMemoryAllocateInfo& ai) const noexcept;
    DeviceMemory AllocateMemory(const VkMemoryAllocateInfo& ai) const;

    VkMemoryRequirements GetBufferMemoryRequirements(VkBuffer buffer,
                                                     void* next = nullptr) const noexcept;
    VkMemoryRequirements GetImageMemoryRequirements(VkImage image) const noexcept;
    std::vector<VkPipelineExecutablePropertiesKHR> GetPipelineExecutablePropertiesKHR(
        VkPipeline pipeline) const;
    std::vector<VkPipelineExecutableStatisticKHR> GetPipelineExecutableStatisticsKHR(
        VkPipeline pipeline, u32 executable_index) const;
    void UpdateDescriptorSets(Span<VkWriteDescriptorSet> writes,
                              Span<VkCopyDescriptorSet> copies) const noexcept;
};

} // namespace Vulkan::vk
