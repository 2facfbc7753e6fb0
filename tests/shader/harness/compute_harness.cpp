/*
 * Runs compute shaders on a real Vulkan device so that tests can compare what they write with what
 * is expected. One process-wide ComputeDevice owns the instance, the logical device and a single
 * compute queue. A ComputeJob gathers buffers, images and push constants, and Dispatch builds a
 * pipeline around them, submits it and waits for it to end. Read then copies a resource's bytes
 * back, addressed by the index its Add call returned. Vulkan failures and validation messages both
 * surface as std::runtime_error, and the handles of a job or a dispatch are released by
 * destructors, so a throw part-way still cleans up what they hold.
 */
#include "compute_harness.h"

#include <dlfcn.h>

#include <algorithm>
#include <utility>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string_view>

#include "validation.h"

namespace ShaderTest {

namespace {

// A Vulkan structure with its type set and every other member zero.
template <typename T>
T Make(VkStructureType type) {
    T value{};
    value.sType = type;
    return value;
}

// Anything but VK_SUCCESS throws, including positive status codes such as VK_TIMEOUT. The code is
// printed as a plain number, so running out of device memory reads as "failed with VkResult -2".
void Check(VkResult result, const char* what) {
    if (result != VK_SUCCESS) {
        throw std::runtime_error(std::string(what) + " failed with VkResult " + std::to_string(result));
    }
}

// A layout change of a whole one-level colour image.
VkImageMemoryBarrier LayoutBarrier(VkImage image, VkAccessFlags src_access, VkAccessFlags dst_access,
                                   VkImageLayout old_layout, VkImageLayout new_layout) {
    auto barrier = Make<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    barrier.srcAccessMask = src_access;
    barrier.dstAccessMask = dst_access;
    barrier.oldLayout = old_layout;
    barrier.newLayout = new_layout;
    // Both families must be set to IGNORED: the zero left by Make would name queue family 0
    // instead of saying that no ownership transfer takes place.
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    // Colour aspect, one mip level from level 0, one array layer from layer 0, which is the whole
    // of the images that ComputeJob creates.
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    return barrier;
}

// The real loader's vkGetInstanceProcAddr, asked of the loader library
// itself: a program may also link the Vulkan bench's stand-in loader, which
// exports the same name first in the link order (null until a test gives it
// a provider), so a plain reference would reach the stand-in.
PFN_vkGetInstanceProcAddr LoaderGetInstanceProcAddr() {
    // The handle is not closed, because the returned pointer leads into this library and needs it
    // to stay loaded. RTLD_LOCAL keeps the library's symbols from being offered to libraries
    // loaded later.
    void* const library = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        throw std::runtime_error("the Vulkan loader is not installed");
    }
    return reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(library, "vkGetInstanceProcAddr"));
}

}  // namespace

ComputeDevice& ComputeDevice::Get() {
    // Built on the first call and destroyed at program exit. If the constructor throws, the static
    // counts as not initialised and the next call tries again. Jobs must be destroyed before it,
    // since their handles belong to its VkDevice.
    static ComputeDevice device;
    return device;
}

ComputeDevice::ComputeDevice() {
    auto app = Make<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    app.pApplicationName = "shader-test";
    // Version 1.3 is asked for because the feature chain below includes the 1.3 feature structure.
    app.apiVersion = VK_API_VERSION_1_3;
    auto instance_info = Make<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    instance_info.pApplicationInfo = &app;
    // The bench adds the validation layer and its messenger.
    Check(VkBench::CreateValidatedInstance(LoaderGetInstanceProcAddr(), &instance_info, nullptr, &instance),
          "vkCreateInstance");

    // This one variable serves two count-then-fill queries, first for devices and then for queue
    // families, so its value changes meaning half-way through.
    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    if (count == 0) {
        throw std::runtime_error("no Vulkan device (is VK_ICD_FILENAMES set to lavapipe's json?)");
    }
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance, &count, devices.data());
    // The first device listed is used without comparing it with others, so on a machine with
    // several drivers the loader's configuration decides where the tests run.
    physical = devices[0];

    vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, families.data());
    // Takes the first family with the compute bit, whether or not it also does graphics.
    const auto compute = std::find_if(families.begin(), families.end(), [](const VkQueueFamilyProperties& f) {
        return (f.queueFlags & VK_QUEUE_COMPUTE_BIT) != 0;
    });
    if (compute == families.end()) {
        throw std::runtime_error("the Vulkan device has no compute queue");
    }
    // The position in the array is the queue family index. With family 0 lacking compute and
    // family 1 having it, the difference is 1.
    queue_family = static_cast<std::uint32_t>(compute - families.begin());

    // Each structure needs its sType and its link before the query, since the driver walks the
    // pNext chain and fills in the structures it recognises. The same chain then goes to
    // vkCreateDevice, so each feature reported as supported in it is enabled, apart from those
    // cleared below.
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    features11.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES;
    features12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
    features13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    features.pNext = &features11;
    features11.pNext = &features12;
    features12.pNext = &features13;
    vkGetPhysicalDeviceFeatures2(physical, &features);
    // Robust access changes what out-of-range accesses do; tests see the raw behaviour.
    features.features.robustBufferAccess = VK_FALSE;
    features13.robustImageAccess = VK_FALSE;

    // Vulkan reads this through a pointer while creating the device, so it has to be a variable
    // that lives past that call.
    const float priority = 1.0f;
    auto queue_info = Make<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    queue_info.queueFamilyIndex = queue_family;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    auto device_info = Make<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    // The features travel in the pNext chain, so pEnabledFeatures has to stay null; Vulkan does
    // not allow both at once.
    device_info.pNext = &features;
    device_info.queueCreateInfoCount = 1;
    device_info.pQueueCreateInfos = &queue_info;
    Check(vkCreateDevice(physical, &device_info, nullptr, &device), "vkCreateDevice");
    // Index 0 is the one queue requested above. It needs no destroying, as it goes away with the
    // device.
    vkGetDeviceQueue(device, queue_family, 0, &queue);
}

ComputeDevice::~ComputeDevice() {
    // The device has to go before the instance it was created from.
    vkDestroyDevice(device, nullptr);
    VkBench::DestroyValidatedInstance(instance, nullptr);
}

std::string ComputeDevice::DeviceName() const {
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(physical, &properties);
    return properties.deviceName;
}

// Keeps just the text of each message, in the order received. Dispatch uses this both to drop
// earlier messages and to collect its own.
std::vector<std::string> ComputeDevice::TakeValidationErrors() {
    std::vector<std::string> texts;
    for (const VkBench::ValidationMessage& message : VkBench::TakeValidationMessages()) {
        texts.push_back(message.text);
    }
    return texts;
}

// Returns the lowest memory type that the resource accepts and that has all the requested flags.
// With type_bits 0b110, type 0 is skipped and types 1 and 2 are tested in turn. Flags of 0 match
// the first accepted type, which is how the optimal-tiling image asks for memory without needing
// to map it.
std::uint32_t ComputeDevice::MemoryType(std::uint32_t type_bits, VkMemoryPropertyFlags flags) const {
    VkPhysicalDeviceMemoryProperties memory;
    vkGetPhysicalDeviceMemoryProperties(physical, &memory);
    for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
        // Comparing with flags, not with zero, demands all of them: a type that is host-visible
        // but not coherent fails a request for both.
        if ((type_bits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & flags) == flags) {
            return i;
        }
    }
    throw std::runtime_error("no host-visible coherent memory type");
}

// One buffer or image with host-visible memory (lavapipe's memory is all
// host memory, so images are linear and mapped directly), or an optimal-tiling
// image with the staging buffer it is copied from.
struct ComputeJob::Resource {
    // Must be set before anything that can throw, because the destructor passes it to each destroy
    // call.
    VkDevice device = VK_NULL_HANDLE;
    std::uint32_t binding = 0;
    VkDescriptorType type{};
    // Non-null marks the resource as a buffer; Dispatch and Read choose between buffer and image
    // handling by it.
    VkBuffer buffer = VK_NULL_HANDLE;
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    // Stays null for storage images, whose descriptors do not use a sampler.
    VkSampler sampler = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    // Non-null marks an optimal-tiling image. RecordUploads copies only such resources, the
    // host-write barrier in Dispatch skips them and Read refuses them.
    VkBuffer staging = VK_NULL_HANDLE;
    VkDeviceMemory staging_memory = VK_NULL_HANDLE;
    // Filled in just for staged images, where it sizes the copy.
    VkExtent3D extent{};
    // For buffers, the caller's byte count once AddBuffer is done, which may be less than the
    // buffer's real size. It stays 0 for images.
    VkDeviceSize size = 0;
    // Images: the texel rows as laid out in memory.
    VkDeviceSize offset = 0;
    // The distance between row starts in mapped memory, which may exceed row_bytes when the driver
    // pads its rows.
    VkDeviceSize row_pitch = 0;
    std::size_t row_bytes = 0;
    std::uint32_t rows = 0;

    // Vulkan ignores null handles here, so a resource abandoned half-built releases just what it
    // had. The view goes before its image, and each image or buffer before the memory bound to it.
    ~Resource() {
        vkDestroySampler(device, sampler, nullptr);
        vkDestroyImageView(device, view, nullptr);
        vkDestroyImage(device, image, nullptr);
        vkDestroyBuffer(device, buffer, nullptr);
        vkFreeMemory(device, memory, nullptr);
        vkDestroyBuffer(device, staging, nullptr);
        vkFreeMemory(device, staging_memory, nullptr);
    }

    // The caller owns the returned memory and should store it in a Resource at once, so that a
    // later throw frees it.
    static VkDeviceMemory Allocate(ComputeDevice& owner, const VkMemoryRequirements& requirements,
                                   VkMemoryPropertyFlags flags) {
        auto info = Make<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
        info.allocationSize = requirements.size;
        info.memoryTypeIndex = owner.MemoryType(requirements.memoryTypeBits, flags);
        VkDeviceMemory allocated = VK_NULL_HANDLE;
        Check(vkAllocateMemory(owner.Device(), &info, nullptr, &allocated), "vkAllocateMemory");
        return allocated;
    }

    void Allocate(ComputeDevice& owner, const VkMemoryRequirements& requirements) {
        memory = Allocate(owner, requirements, kHostMemory);
    }

    // Coherent memory lets the host write and read through a mapping without flush or invalidate
    // calls, and this code makes none.
    static constexpr VkMemoryPropertyFlags kHostMemory =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

    // Maps the whole allocation. Vulkan allows one mapping of a memory object at a time, so each
    // caller unmaps before the next Map. It suits memory allocated with kHostMemory, not that of a
    // staged image.
    void* Map() const {
        void* data = nullptr;
        Check(vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, &data), "vkMapMemory");
        return data;
    }
};

ComputeJob::ComputeJob(ComputeDevice& owner) : device{owner} {}
// Defined here because destroying the owned resources needs the full definition of Resource.
ComputeJob::~ComputeJob() = default;

std::size_t ComputeJob::AddBuffer(std::uint32_t binding, VkDescriptorType type, std::span<const std::byte> contents) {
    auto resource = std::make_unique<Resource>();
    resource->device = device.Device();
    resource->binding = binding;
    resource->type = type;
    // Vulkan does not allow buffers of size zero, so the buffer has at least 16 bytes. Contents of
    // 4 bytes give a 16-byte buffer with 4 bytes copied and 12 left zero.
    resource->size = std::max<VkDeviceSize>(contents.size(), 16);
    auto info = Make<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = resource->size;
    info.usage = type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER ? VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT
                                                           : VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    Check(vkCreateBuffer(resource->device, &info, nullptr, &resource->buffer), "vkCreateBuffer");
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(resource->device, resource->buffer, &requirements);
    resource->Allocate(device, requirements);
    Check(vkBindBufferMemory(resource->device, resource->buffer, resource->memory, 0), "vkBindBufferMemory");
    void* data = resource->Map();
    // Clears the padding too, so a shader that reads past short contents but inside the buffer
    // finds zeros.
    std::memset(data, 0, resource->size);
    std::memcpy(data, contents.data(), contents.size());
    vkUnmapMemory(resource->device, resource->memory);
    // Switches from the allocated size to the caller's size, so Read returns as many bytes as were
    // passed in. It must come after the memset, which needs the allocated size.
    resource->size = contents.size();
    resources.push_back(std::move(resource));
    return resources.size() - 1;
}

std::size_t ComputeJob::AddStorageBuffer(std::uint32_t binding, std::span<const std::byte> contents) {
    return AddBuffer(binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, contents);
}

std::size_t ComputeJob::AddUniformBuffer(std::uint32_t binding, std::span<const std::byte> contents) {
    return AddBuffer(binding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, contents);
}

std::size_t ComputeJob::AddImage(std::uint32_t binding, VkDescriptorType type, VkFormat format,
                                 std::uint32_t width, std::uint32_t height, std::span<const std::byte> texels) {
    auto resource = std::make_unique<Resource>();
    resource->device = device.Device();
    resource->binding = binding;
    resource->type = type;
    auto info = Make<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    // Linear tiling gives rows at a known offset and pitch, which the host can write and read
    // directly.
    info.tiling = VK_IMAGE_TILING_LINEAR;
    info.usage = type == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE ? VK_IMAGE_USAGE_STORAGE_BIT : VK_IMAGE_USAGE_SAMPLED_BIT;
    // PREINITIALIZED keeps texels written by the host through the first layout change; from
    // UNDEFINED the driver may discard them. The barrier in Dispatch names this same layout as the
    // old one.
    info.initialLayout = VK_IMAGE_LAYOUT_PREINITIALIZED;
    Check(vkCreateImage(resource->device, &info, nullptr, &resource->image), "vkCreateImage");
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(resource->device, resource->image, &requirements);
    resource->Allocate(device, requirements);
    Check(vkBindImageMemory(resource->device, resource->image, resource->memory, 0), "vkBindImageMemory");
    VkImageSubresource subresource{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
    VkSubresourceLayout layout;
    vkGetImageSubresourceLayout(resource->device, resource->image, &subresource, &layout);
    resource->offset = layout.offset;
    resource->row_pitch = layout.rowPitch;
    resource->rows = height;
    // The row length comes from the data, not from the format, so texels should hold exactly
    // height equal rows with no padding. For a 4x2 image given 32 bytes it is 16. A remainder of
    // the division is not copied, and height 0 avoids dividing by zero.
    resource->row_bytes = height ? texels.size() / height : 0;
    // A row longer than the pitch would run into the next row, and on the last one possibly past
    // the mapping.
    if (resource->row_bytes > layout.rowPitch) {
        throw std::runtime_error("image texels larger than the image's rows");
    }
    auto* data = static_cast<std::byte*>(resource->Map());
    for (std::uint32_t row = 0; row < height; ++row) {
        // Source rows are tight and destination rows are a pitch apart. With row_bytes 16 and a
        // pitch of 64, row 1 goes from source byte 16 to layout.offset + 64.
        std::memcpy(data + layout.offset + row * layout.rowPitch, texels.data() + row * resource->row_bytes,
                    resource->row_bytes);
    }
    vkUnmapMemory(resource->device, resource->memory);
    AddViewAndSampler(*resource, format);
    resources.push_back(std::move(resource));
    return resources.size() - 1;
}

void ComputeJob::AddViewAndSampler(Resource& resource, VkFormat format) {
    auto view_info = Make<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    view_info.image = resource.image;
    view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view_info.format = format;
    view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    Check(vkCreateImageView(resource.device, &view_info, nullptr, &resource.view), "vkCreateImageView");
    if (resource.type == VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER) {
        auto sampler_info = Make<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
        // Nearest filtering returns unblended texel values, so tests can compare exact numbers.
        // Clamping makes coordinates outside the image give the edge texel.
        sampler_info.magFilter = VK_FILTER_NEAREST;
        sampler_info.minFilter = VK_FILTER_NEAREST;
        sampler_info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
        sampler_info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        sampler_info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        sampler_info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        Check(vkCreateSampler(resource.device, &sampler_info, nullptr, &resource.sampler), "vkCreateSampler");
    }
}

// Takes the route of a texture upload: the data waits in a staging buffer until Dispatch records
// the copy. Unlike AddSampledImage, the image has a driver-defined texel layout and cannot be read
// back. The data must be tightly packed rows, as the copy assumes no padding.
std::size_t ComputeJob::AddUploadedSampledImage(std::uint32_t binding, VkFormat format, std::uint32_t width,
                                                std::uint32_t height, std::span<const std::byte> data) {
    auto resource = std::make_unique<Resource>();
    resource->device = device.Device();
    resource->binding = binding;
    resource->type = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    resource->extent = {width, height, 1};
    auto info = Make<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = resource->extent;
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    // The old content may be discarded here because the copy overwrites the whole image.
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    Check(vkCreateImage(resource->device, &info, nullptr, &resource->image), "vkCreateImage");
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(resource->device, resource->image, &requirements);
    // No property flags are requested, as the host does not map this memory.
    resource->memory = Resource::Allocate(device, requirements, 0);
    Check(vkBindImageMemory(resource->device, resource->image, resource->memory, 0), "vkBindImageMemory");

    auto staging_info = Make<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    staging_info.size = std::max<VkDeviceSize>(data.size(), 16);
    staging_info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    Check(vkCreateBuffer(resource->device, &staging_info, nullptr, &resource->staging), "vkCreateBuffer");
    // Reuses the same variable; the image's requirements are no longer needed once its memory is
    // allocated.
    vkGetBufferMemoryRequirements(resource->device, resource->staging, &requirements);
    resource->staging_memory = Resource::Allocate(device, requirements, Resource::kHostMemory);
    Check(vkBindBufferMemory(resource->device, resource->staging, resource->staging_memory, 0), "vkBindBufferMemory");
    void* mapped = nullptr;
    Check(vkMapMemory(resource->device, resource->staging_memory, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory");
    std::memcpy(mapped, data.data(), data.size());
    vkUnmapMemory(resource->device, resource->staging_memory);

    AddViewAndSampler(*resource, format);
    resources.push_back(std::move(resource));
    return resources.size() - 1;
}

// Staged images: UNDEFINED -> TRANSFER_DST, the copy, then GENERAL for the
// shader.
void ComputeJob::RecordUploads(VkCommandBuffer cmd) const {
    for (const auto& resource : resources) {
        if (resource->staging == VK_NULL_HANDLE) {
            continue;
        }
        // No source access is given because nothing in the image has to be kept. The staging
        // buffer needs no barrier of its own: submitting to the queue makes earlier host writes
        // visible to the device.
        const VkImageMemoryBarrier to_transfer = LayoutBarrier(resource->image, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                                                               VK_IMAGE_LAYOUT_UNDEFINED,
                                                               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                             nullptr, 1, &to_transfer);
        // The zero bufferRowLength and bufferImageHeight tell Vulkan that the rows are packed
        // according to imageExtent. In a 4-wide image with one byte per texel, row 1 starts at
        // byte 4.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = resource->extent;
        vkCmdCopyBufferToImage(cmd, resource->staging, resource->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                               &region);
        // Makes the copied texels visible to the shader. Read access is enough, as the image was
        // created for sampling and not for storage.
        const VkImageMemoryBarrier to_general =
            LayoutBarrier(resource->image, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0, nullptr,
                             0, nullptr, 1, &to_general);
    }
}

std::size_t ComputeJob::AddStorageImage(std::uint32_t binding, VkFormat format, std::uint32_t width,
                                        std::uint32_t height, std::span<const std::byte> texels) {
    return AddImage(binding, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, format, width, height, texels);
}

// The result is a linear image in host memory, so Read also works on it.
std::size_t ComputeJob::AddSampledImage(std::uint32_t binding, VkFormat format, std::uint32_t width,
                                        std::uint32_t height, std::span<const std::byte> texels) {
    return AddImage(binding, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, format, width, height, texels);
}

// Replaces any earlier bytes. Dispatch uses the size for the pipeline layout's range, where Vulkan
// requires a multiple of 4, and an empty span means no push constants at all.
void ComputeJob::SetPushConstants(std::span<const std::byte> bytes) {
    push_constants.assign(bytes.begin(), bytes.end());
}

namespace {

// Vulkan objects of one dispatch, destroyed together.
struct DispatchObjects {
    VkDevice device;
    VkShaderModule module = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkCommandPool command_pool = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;

    // Runs on normal return and on a throw alike, and null handles are ignored. The descriptor set
    // and the command buffer are freed with their pools, so neither has a member here.
    ~DispatchObjects() {
        vkDestroyFence(device, fence, nullptr);
        vkDestroyCommandPool(device, command_pool, nullptr);
        vkDestroyDescriptorPool(device, pool, nullptr);
        vkDestroyPipeline(device, pipeline, nullptr);
        vkDestroyPipelineLayout(device, pipeline_layout, nullptr);
        vkDestroyDescriptorSetLayout(device, set_layout, nullptr);
        vkDestroyShaderModule(device, module, nullptr);
    }
};

// Throws std::runtime_error with the validation messages since the last
// call, if there were any.
void ThrowOnValidationMessages(ComputeDevice& device) {
    // Taking the messages also clears them, so each check reports just what came after the one
    // before. All of them are joined into one exception text, one to a line.
    const std::vector<std::string> errors = device.TakeValidationErrors();
    if (!errors.empty()) {
        std::string text = "Vulkan validation:";
        for (const std::string& error : errors) {
            text += "\n" + error;
        }
        throw std::runtime_error(text);
    }
}

}  // namespace

// Returns once the device has finished, so Read can follow directly. The pipeline is built afresh
// on each call, while the resources belong to the job. The counts x, y and z are workgroups, not
// invocations: with a local size of 8, an x of 4 covers 32 invocations along that axis.
void ComputeJob::Dispatch(std::span<const std::uint32_t> spirv, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    const VkDevice vk = device.Device();
    // Drops messages left from earlier work, so that an error thrown below belongs to this call.
    device.TakeValidationErrors();
    DispatchObjects objects{vk};

    // One layout binding per binding number; resources sharing a number are
    // its array elements in the order they were added.
    std::map<std::uint32_t, std::vector<const Resource*>> by_binding;
    // Resources added with bindings 3, 3 and 0 become binding 0 with one element and binding 3
    // with elements 0 and 1. Comparing with the front element is enough, since each element was
    // checked against it on the way in. The stored pointers are borrowed from resources, which
    // must not change during the call.
    for (const auto& resource : resources) {
        auto& elements = by_binding[resource->binding];
        if (!elements.empty() && elements.front()->type != resource->type) {
            throw std::runtime_error("binding " + std::to_string(resource->binding) + " holds two descriptor types");
        }
        elements.push_back(resource.get());
    }
    std::vector<VkDescriptorSetLayoutBinding> layout_bindings;
    std::vector<VkDescriptorPoolSize> pool_sizes;
    for (const auto& [binding, elements] : by_binding) {
        const auto count = static_cast<std::uint32_t>(elements.size());
        layout_bindings.push_back({binding, elements.front()->type, count, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
        // One entry per binding, so a descriptor type may occur more than once; Vulkan adds such
        // entries together.
        pool_sizes.push_back({elements.front()->type, count});
    }
    auto set_info = Make<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    set_info.bindingCount = static_cast<std::uint32_t>(layout_bindings.size());
    set_info.pBindings = layout_bindings.data();
    Check(vkCreateDescriptorSetLayout(vk, &set_info, nullptr, &objects.set_layout), "vkCreateDescriptorSetLayout");

    const VkPushConstantRange range{VK_SHADER_STAGE_COMPUTE_BIT, 0,
                                    static_cast<std::uint32_t>(push_constants.size())};
    auto layout_info = Make<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &objects.set_layout;
    // Vulkan rejects a range of size zero, so without push constants the range is left out.
    layout_info.pushConstantRangeCount = push_constants.empty() ? 0 : 1;
    layout_info.pPushConstantRanges = &range;
    Check(vkCreatePipelineLayout(vk, &layout_info, nullptr, &objects.pipeline_layout), "vkCreatePipelineLayout");

    auto module_info = Make<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    // Vulkan wants bytes here, not words: 5 words of SPIR-V give 20.
    module_info.codeSize = spirv.size_bytes();
    module_info.pCode = spirv.data();
    Check(vkCreateShaderModule(vk, &module_info, nullptr, &objects.module), "vkCreateShaderModule");
    auto pipeline_info = Make<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
    pipeline_info.stage = Make<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
    pipeline_info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pipeline_info.stage.module = objects.module;
    // The shader's entry point must have this name.
    pipeline_info.stage.pName = "main";
    pipeline_info.layout = objects.pipeline_layout;
    Check(vkCreateComputePipelines(vk, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &objects.pipeline),
          "vkCreateComputePipelines");
    // A pipeline the layer found inconsistent with its layout is not run:
    // what the driver (or the layer) would do with it is undefined.
    ThrowOnValidationMessages(device);

    VkDescriptorSet set = VK_NULL_HANDLE;
    // With no resources there is no pool, and the null set is not bound later. The pipeline layout
    // still holds the empty set layout.
    if (!pool_sizes.empty()) {
        auto pool_info = Make<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
        pool_info.maxSets = 1;
        pool_info.poolSizeCount = static_cast<std::uint32_t>(pool_sizes.size());
        pool_info.pPoolSizes = pool_sizes.data();
        Check(vkCreateDescriptorPool(vk, &pool_info, nullptr, &objects.pool), "vkCreateDescriptorPool");
        auto alloc = Make<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
        alloc.descriptorPool = objects.pool;
        alloc.descriptorSetCount = 1;
        alloc.pSetLayouts = &objects.set_layout;
        Check(vkAllocateDescriptorSets(vk, &alloc, &set), "vkAllocateDescriptorSets");
        std::vector<VkDescriptorBufferInfo> buffer_infos;
        std::vector<VkDescriptorImageInfo> image_infos;
        // The writes keep pointers to elements of these vectors, so they must not reallocate while
        // being filled. Each holds at most one entry per resource, so this capacity is enough.
        buffer_infos.reserve(resources.size());
        image_infos.reserve(resources.size());
        std::vector<VkWriteDescriptorSet> writes;
        for (const auto& [binding, elements] : by_binding) {
            for (std::size_t i = 0; i < elements.size(); ++i) {
                const Resource& r = *elements[i];
                auto write = Make<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
                write.dstSet = set;
                write.dstBinding = binding;
                write.dstArrayElement = static_cast<std::uint32_t>(i);
                write.descriptorCount = 1;
                write.descriptorType = r.type;
                if (r.buffer != VK_NULL_HANDLE) {
                    // The range covers the real buffer, padding included. A storage buffer given 4
                    // bytes therefore shows a runtime array of 32-bit values with length 4, not 1.
                    buffer_infos.push_back({r.buffer, 0, VK_WHOLE_SIZE});
                    write.pBufferInfo = &buffer_infos.back();
                } else {
                    // GENERAL has to match the layout that both image barriers leave behind, for
                    // linear and staged images alike.
                    image_infos.push_back({r.sampler, r.view, VK_IMAGE_LAYOUT_GENERAL});
                    write.pImageInfo = &image_infos.back();
                }
                writes.push_back(write);
            }
        }
        vkUpdateDescriptorSets(vk, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
    }

    auto pool_info = Make<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    pool_info.queueFamilyIndex = device.QueueFamily();
    Check(vkCreateCommandPool(vk, &pool_info, nullptr, &objects.command_pool), "vkCreateCommandPool");
    auto cmd_alloc = Make<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    cmd_alloc.commandPool = objects.command_pool;
    cmd_alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cmd_alloc.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    Check(vkAllocateCommandBuffers(vk, &cmd_alloc, &cmd), "vkAllocateCommandBuffers");
    auto begin = Make<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    Check(vkBeginCommandBuffer(cmd, &begin), "vkBeginCommandBuffer");
    // Images move from their host-written initial layout to GENERAL, host
    // writes made visible to the shader.
    std::vector<VkImageMemoryBarrier> to_general;
    RecordUploads(cmd);
    for (const auto& resource : resources) {
        // Buffers have no layout to change, and RecordUploads has already moved staged images to
        // GENERAL.
        if (resource->image == VK_NULL_HANDLE || resource->staging != VK_NULL_HANDLE) {
            continue;
        }
        to_general.push_back(LayoutBarrier(resource->image, VK_ACCESS_HOST_WRITE_BIT,
                                           VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT,
                                           VK_IMAGE_LAYOUT_PREINITIALIZED, VK_IMAGE_LAYOUT_GENERAL));
    }
    // With no linear images the barrier count is 0, which Vulkan accepts.
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0, nullptr, 0,
                         nullptr, static_cast<std::uint32_t>(to_general.size()), to_general.data());
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, objects.pipeline);
    if (set != VK_NULL_HANDLE) {
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, objects.pipeline_layout, 0, 1, &set, 0, nullptr);
    }
    if (!push_constants.empty()) {
        vkCmdPushConstants(cmd, objects.pipeline_layout, VK_SHADER_STAGE_COMPUTE_BIT, 0,
                           static_cast<std::uint32_t>(push_constants.size()), push_constants.data());
    }
    vkCmdDispatch(cmd, x, y, z);
    // One global memory barrier covers the shader's writes to buffers and images alike. The fence
    // shows that the work has ended but does not by itself make those writes visible to the host,
    // so Read relies on this barrier.
    auto to_host = Make<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    to_host.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &to_host, 0,
                         nullptr, 0, nullptr);
    Check(vkEndCommandBuffer(cmd), "vkEndCommandBuffer");

    auto fence_info = Make<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    Check(vkCreateFence(vk, &fence_info, nullptr, &objects.fence), "vkCreateFence");
    auto submit = Make<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    Check(vkQueueSubmit(device.Queue(), 1, &submit, objects.fence), "vkQueueSubmit");
    // The wait has no practical time limit. It must come before objects goes out of scope, since
    // Vulkan forbids destroying a pipeline or pool that the device is still using.
    Check(vkWaitForFences(vk, 1, &objects.fence, VK_TRUE, UINT64_MAX), "vkWaitForFences");

    // Catches messages raised since the pipeline check, from descriptor updates and recording
    // through to execution.
    ThrowOnValidationMessages(device);
}

// The index is the one returned by the Add call; any other beyond the end throws std::out_of_range
// from at().
std::vector<std::byte> ComputeJob::Read(std::size_t index) const {
    const Resource& resource = *resources.at(index);
    if (resource.staging != VK_NULL_HANDLE) {
        throw std::runtime_error("an uploaded image cannot be read back");
    }
    const auto* data = static_cast<const std::byte*>(resource.Map());
    std::vector<std::byte> bytes;
    if (resource.buffer != VK_NULL_HANDLE) {
        // Copies the caller's byte count, leaving out the padding that AddBuffer may have added.
        bytes.assign(data, data + resource.size);
    } else {
        for (std::uint32_t row = 0; row < resource.rows; ++row) {
            // Drops the pitch padding, so the result has the same packed form that AddImage took
            // in. With 2 rows of 16 bytes and a pitch of 64, it takes bytes 0 to 15 and 64 to 79
            // after the offset and returns 32 bytes.
            const std::byte* start = data + resource.offset + row * resource.row_pitch;
            bytes.insert(bytes.end(), start, start + resource.row_bytes);
        }
    }
    vkUnmapMemory(resource.device, resource.memory);
    return bytes;
}

}  // namespace ShaderTest
