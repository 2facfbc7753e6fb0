// Headless Vulkan compute on lavapipe for shader tests: loads SPIR-V words,
// binds storage and uniform buffers and images in descriptor set 0, pushes
// constants, dispatches, waits and reads the results back. The instance
// comes from the Vulkan test bench: the Khronos validation layer with
// synchronization validation; its messages at warning or above fail the
// dispatch (and the running test).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

namespace ShaderTest {

class ComputeDevice;

// The resources and result of one dispatch. Every resource sits at a binding
// of set 0; several resources at one binding form a descriptor array in the
// order they were added.
class ComputeJob {
public:
    explicit ComputeJob(ComputeDevice& device);
    ~ComputeJob();
    ComputeJob(const ComputeJob&) = delete;
    ComputeJob& operator=(const ComputeJob&) = delete;

    // Each returns a handle for reading the resource back.
    std::size_t AddStorageBuffer(std::uint32_t binding, std::span<const std::byte> contents);
    std::size_t AddUniformBuffer(std::uint32_t binding, std::span<const std::byte> contents);
    // A 2D storage image in the GENERAL layout, filled with the given texels.
    std::size_t AddStorageImage(std::uint32_t binding, VkFormat format, std::uint32_t width,
                                std::uint32_t height, std::span<const std::byte> texels);
    // A 2D sampled image with a nearest, clamped sampler (combined).
    std::size_t AddSampledImage(std::uint32_t binding, VkFormat format, std::uint32_t width,
                                std::uint32_t height, std::span<const std::byte> texels);
    // The same in optimal tiling, copied from a staging buffer before the
    // dispatch: for formats without linear images, block-compressed ones
    // (`data` then holds the blocks row after row). It cannot be read back.
    std::size_t AddUploadedSampledImage(std::uint32_t binding, VkFormat format, std::uint32_t width,
                                        std::uint32_t height, std::span<const std::byte> data);
    void SetPushConstants(std::span<const std::byte> bytes);

    // Builds the pipeline from the module's "main" and runs it. Throws
    // std::runtime_error with the Vulkan result or the validation messages.
    void Dispatch(std::span<const std::uint32_t> spirv, std::uint32_t x, std::uint32_t y = 1,
                  std::uint32_t z = 1);

    std::vector<std::byte> Read(std::size_t resource) const;

    template <typename T>
    std::vector<T> ReadAs(std::size_t resource) const {
        const std::vector<std::byte> bytes = Read(resource);
        std::vector<T> values(bytes.size() / sizeof(T));
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
        return values;
    }

private:
    struct Resource;
    std::size_t AddImage(std::uint32_t binding, VkDescriptorType type, VkFormat format,
                         std::uint32_t width, std::uint32_t height, std::span<const std::byte> texels);
    void AddViewAndSampler(Resource& resource, VkFormat format);
    void RecordUploads(VkCommandBuffer cmd) const;
    std::size_t AddBuffer(std::uint32_t binding, VkDescriptorType type, std::span<const std::byte> contents);

    ComputeDevice& device;
    std::vector<std::unique_ptr<Resource>> resources;
    std::vector<std::byte> push_constants;
};

// The process's Vulkan instance and lavapipe device, made on first use.
class ComputeDevice {
public:
    static ComputeDevice& Get();
    ~ComputeDevice();

    VkDevice Device() const {
        return device;
    }
    VkPhysicalDevice Physical() const {
        return physical;
    }
    VkQueue Queue() const {
        return queue;
    }
    std::uint32_t QueueFamily() const {
        return queue_family;
    }
    std::string DeviceName() const;
    // Validation messages (warning or above) since the last call.
    std::vector<std::string> TakeValidationErrors();

    std::uint32_t MemoryType(std::uint32_t type_bits, VkMemoryPropertyFlags flags) const;

private:
    ComputeDevice();

    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t queue_family = 0;
    // Every feature the driver offers is enabled.
    VkPhysicalDeviceFeatures2 features{};
    VkPhysicalDeviceVulkan11Features features11{};
    VkPhysicalDeviceVulkan12Features features12{};
    VkPhysicalDeviceVulkan13Features features13{};
};

}  // namespace ShaderTest
