/*
 * Puts hooks between the renderer and the Vulkan driver and builds the buffer cache runtime on top
 * of them. The hooks either trim what the device reports, following g_options, or note a call in
 * g_seen, and they reach the driver through the g_real pointers. Order matters while building:
 * options and overrides first, then the instance, then the real pointers that are looked up with
 * it, and last the device and the objects standing on it. This state is global because Vulkan
 * entry points are plain functions that carry no user pointer. Bytes travel to and from buffers
 * through staging memory, and teardown waits for the GPU before it destroys in reverse order.
 */
#include "buffer_runtime_fixture.h"

#include <algorithm>
#include <cstring>

#include "common/settings.h"
#include "log_capture.h"
#include "video_core/vulkan_common/vulkan_debug_callback.h"
#include "video_core/vulkan_common/vulkan_instance.h"

namespace BufferRuntimeBench {
namespace {

// Read by the two Restricted hooks whenever they are called, so it must be set before the device
// is created.
RuntimeOptions g_options;
// The spies append without a lock, so read or clear it only while nothing is being recorded, for
// example after Finish().
Spies g_seen;
// These pointers are null until MakeRuntime() has an instance to look them up with; the hooks call
// them unchecked.
PFN_vkGetPhysicalDeviceFeatures2 g_real_features2 = nullptr;
PFN_vkEnumerateDeviceExtensionProperties g_real_extensions = nullptr;
PFN_vkCreateBuffer g_real_create_buffer = nullptr;
PFN_vkCmdCopyBuffer g_real_copy_buffer = nullptr;
PFN_vkCmdBindIndexBuffer g_real_bind_index = nullptr;
PFN_vkCmdBindVertexBuffers g_real_bind_vertex = nullptr;
PFN_vkCmdBindVertexBuffers2 g_real_bind_vertex2 = nullptr;
PFN_vkQueueSubmit g_real_submit = nullptr;
PFN_vkQueueSubmit2 g_real_submit2 = nullptr;

// The driver fills the whole chain first, then single features are switched off in place, so the
// rest stays as the device reports it.
VKAPI_ATTR void VKAPI_CALL RestrictedFeatures2(VkPhysicalDevice physical, VkPhysicalDeviceFeatures2* features) {
    g_real_features2(physical, features);
    // Every structure in the chain starts with sType and pNext, so it can be walked without
    // knowing which ones the caller linked in or in what order.
    for (auto* next = static_cast<VkBaseOutStructure*>(features->pNext); next; next = next->pNext) {
        if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT && g_options.no_null_descriptor) {
            reinterpret_cast<VkPhysicalDeviceRobustness2FeaturesEXT*>(next)->nullDescriptor = VK_FALSE;
        }
        if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_8BIT_STORAGE_FEATURES && g_options.no_8bit_storage) {
            reinterpret_cast<VkPhysicalDevice8BitStorageFeatures*>(next)->storageBuffer8BitAccess = VK_FALSE;
        }
        // The same feature is reported either in its own structure or in the Vulkan 1.2 one,
        // depending on the caller's chain. Both are cleared, or the option would miss one kind of
        // caller.
        if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES && g_options.no_8bit_storage) {
            reinterpret_cast<VkPhysicalDeviceVulkan12Features*>(next)->storageBuffer8BitAccess = VK_FALSE;
        }
    }
}

// Follows Vulkan's two-call pattern on the filtered list: a null `out` asks for the count, a
// second call fetches the entries. The full list is read from the driver each time, as the count
// is known only after filtering.
VKAPI_ATTR VkResult VKAPI_CALL RestrictedExtensions(VkPhysicalDevice physical, const char* layer, u32* count,
                                                    VkExtensionProperties* out) {
    u32 real_count = 0;
    g_real_extensions(physical, layer, &real_count, nullptr);
    std::vector<VkExtensionProperties> all(real_count);
    g_real_extensions(physical, layer, &real_count, all.data());
    std::erase_if(all, [](const VkExtensionProperties& extension) {
        return g_options.hidden_extensions.contains(extension.extensionName);
    });
    if (out == nullptr) {
        *count = static_cast<u32>(all.size());
        return VK_SUCCESS;
    }
    // With 10 extensions left and room for 4, 4 are written, the count is set to 4 and
    // VK_INCOMPLETE is returned.
    const u32 written = std::min<u32>(*count, static_cast<u32>(all.size()));
    std::copy_n(all.begin(), written, out);
    *count = written;
    return written < all.size() ? VK_INCOMPLETE : VK_SUCCESS;
}

// Notes the size and usage asked for before the driver is called, so a creation that fails is in
// the list too.
VKAPI_ATTR VkResult VKAPI_CALL SpyCreateBuffer(VkDevice device, const VkBufferCreateInfo* info,
                                               const VkAllocationCallbacks* callbacks, VkBuffer* buffer) {
    g_seen.buffers.push_back({info->size, info->usage});
    return g_real_create_buffer(device, info, callbacks, buffer);
}

// Keeps the command buffer with each copy, so that a test can match it against the submitted ones
// and tell which of them the copy went into.
VKAPI_ATTR void VKAPI_CALL SpyCopyBuffer(VkCommandBuffer cmdbuf, VkBuffer src, VkBuffer dst, u32 count,
                                         const VkBufferCopy* regions) {
    g_seen.copies.push_back({cmdbuf, src, dst, {regions, regions + count}});
    g_real_copy_buffer(cmdbuf, src, dst, count, regions);
}

VKAPI_ATTR void VKAPI_CALL SpyBindIndex(VkCommandBuffer cmdbuf, VkBuffer buffer, VkDeviceSize offset,
                                        VkIndexType type) {
    g_seen.index_binds.push_back({buffer, offset, type});
    g_real_bind_index(cmdbuf, buffer, offset, type);
}

VKAPI_ATTR void VKAPI_CALL SpyBindVertex(VkCommandBuffer cmdbuf, u32 first, u32 count, const VkBuffer* buffers,
                                         const VkDeviceSize* offsets) {
    g_seen.vertex_binds.push_back({first, count, {buffers, buffers + count}, {offsets, offsets + count}});
    g_real_bind_vertex(cmdbuf, first, count, buffers, offsets);
}

// Notes into the same list as SpyBindVertex, so a test need not know which of the two commands the
// runtime picked. Sizes and strides are passed on but not kept.
VKAPI_ATTR void VKAPI_CALL SpyBindVertex2(VkCommandBuffer cmdbuf, u32 first, u32 count, const VkBuffer* buffers,
                                          const VkDeviceSize* offsets, const VkDeviceSize* sizes,
                                          const VkDeviceSize* strides) {
    g_seen.vertex_binds.push_back({first, count, {buffers, buffers + count}, {offsets, offsets + count}});
    g_real_bind_vertex2(cmdbuf, first, count, buffers, offsets, sizes, strides);
}

// Adds one entry for each VkSubmitInfo, not for each queue call: a call with two infos adds two
// entries, and an info without command buffers adds an empty one.
VKAPI_ATTR VkResult VKAPI_CALL SpySubmit(VkQueue queue, u32 count, const VkSubmitInfo* submits, VkFence fence) {
    for (u32 i = 0; i < count; ++i) {
        g_seen.submits.emplace_back(submits[i].pCommandBuffers,
                                    submits[i].pCommandBuffers + submits[i].commandBufferCount);
    }
    return g_real_submit(queue, count, submits, fence);
}

// Here each handle sits inside a structure of its own, so the handles are gathered one by one into
// the same form that SpySubmit keeps.
VKAPI_ATTR VkResult VKAPI_CALL SpySubmit2(VkQueue queue, u32 count, const VkSubmitInfo2* submits, VkFence fence) {
    for (u32 i = 0; i < count; ++i) {
        std::vector<VkCommandBuffer>& cmdbufs = g_seen.submits.emplace_back();
        for (u32 j = 0; j < submits[i].commandBufferInfoCount; ++j) {
            cmdbufs.push_back(submits[i].pCommandBufferInfos[j].commandBuffer);
        }
    }
    return g_real_submit2(queue, count, submits, fence);
}

// The cast cannot check anything: the function type named by the caller must be the one that
// belongs to `name`.
template <typename PFN>
PFN RealOf(VkBench::Interposer& interposer, VkInstance instance, const char* name) {
    return reinterpret_cast<PFN>(interposer.Real(instance, name));
}

} // namespace

// Returned by reference, so a test can also clear a list between two steps.
Spies& BufferRuntimeTest::Seen() {
    return g_seen;
}

// The assertion inside leaves only this function when it fails; the caller goes on with `runtime`
// still empty.
void BufferRuntimeTest::MakeRuntime(const RuntimeOptions& options) {
    g_options = options;
    g_seen = {};
    if (options.driver) {
        interposer->ReportDriver(*options.driver, "reported driver");
    }
    interposer->Override("vkGetPhysicalDeviceFeatures2", &RestrictedFeatures2);
    // Core and suffixed names share one hook, as code may look a function up by either.
    interposer->Override("vkGetPhysicalDeviceFeatures2KHR", &RestrictedFeatures2);
    interposer->Override("vkEnumerateDeviceExtensionProperties", &RestrictedExtensions);
    interposer->Override("vkCreateBuffer", &SpyCreateBuffer);
    interposer->Override("vkCmdCopyBuffer", &SpyCopyBuffer);
    interposer->Override("vkCmdBindIndexBuffer", &SpyBindIndex);
    interposer->Override("vkCmdBindVertexBuffers", &SpyBindVertex);
    interposer->Override("vkCmdBindVertexBuffers2", &SpyBindVertex2);
    interposer->Override("vkCmdBindVertexBuffers2EXT", &SpyBindVertex2);
    interposer->Override("vkQueueSubmit", &SpySubmit);
    interposer->Override("vkQueueSubmit2", &SpySubmit2);
    interposer->Override("vkQueueSubmit2KHR", &SpySubmit2);
    instance = Vulkan::CreateInstance(*library, dld, VK_API_VERSION_1_3, Core::Frontend::WindowSystemType::Headless,
                                      true);
    messenger = Vulkan::CreateDebugUtilsCallback(instance);
    const VkInstance raw = *instance;
    // Looked up before the device is made, because creating it may already call the hooks. The
    // hooks under KHR and EXT names forward to the core functions, which have the same signatures.
    g_real_features2 = RealOf<PFN_vkGetPhysicalDeviceFeatures2>(*interposer, raw, "vkGetPhysicalDeviceFeatures2");
    g_real_extensions =
        RealOf<PFN_vkEnumerateDeviceExtensionProperties>(*interposer, raw, "vkEnumerateDeviceExtensionProperties");
    g_real_create_buffer = RealOf<PFN_vkCreateBuffer>(*interposer, raw, "vkCreateBuffer");
    g_real_copy_buffer = RealOf<PFN_vkCmdCopyBuffer>(*interposer, raw, "vkCmdCopyBuffer");
    g_real_bind_index = RealOf<PFN_vkCmdBindIndexBuffer>(*interposer, raw, "vkCmdBindIndexBuffer");
    g_real_bind_vertex = RealOf<PFN_vkCmdBindVertexBuffers>(*interposer, raw, "vkCmdBindVertexBuffers");
    g_real_bind_vertex2 = RealOf<PFN_vkCmdBindVertexBuffers2>(*interposer, raw, "vkCmdBindVertexBuffers2");
    g_real_submit = RealOf<PFN_vkQueueSubmit>(*interposer, raw, "vkQueueSubmit");
    g_real_submit2 = RealOf<PFN_vkQueueSubmit2>(*interposer, raw, "vkQueueSubmit2");
    const auto physicals = instance.EnumeratePhysicalDevices();
    ASSERT_FALSE(physicals.empty());
    device.emplace(*instance, Vulkan::vk::PhysicalDevice(physicals.front(), dld), nullptr, dld);
    VkBench::ClearCapturedLines();
    // Each object is handed the ones it uses, so they are made from the bottom up.
    state_tracker.emplace();
    scheduler.emplace(*device, *state_tracker);
    staging_pool.emplace(*device, Allocator(), *scheduler);
    descriptor_pool.emplace(*device, *scheduler);
    guest_queue.emplace(*device);
    compute_queue.emplace(*device);
    runtime.emplace(*device, Allocator(), *scheduler, *staging_pool, *guest_queue, *compute_queue,
                    *descriptor_pool);
    // Forgets the buffers made while the runtime was built, so the lists start with the test's own
    // calls.
    g_seen = {};
    VkBench::ClearCapturedLines();
}

// Records a copy into download memory, submits it and waits. The copy and the submission show up
// in Seen() like any other, so check those lists before reading back.
std::vector<u8> BufferRuntimeTest::ReadBack(VkBuffer buffer, u64 offset, u64 size) {
    const Vulkan::StagingBufferRef staging = runtime->DownloadStagingBuffer(size);
    // The staging buffer's handle needs the offset of this allocation, while mapped_span already
    // begins at it.
    const VideoCommon::BufferCopy copy{.src_offset = offset, .dst_offset = staging.offset, .size = size};
    runtime->CopyBuffer(staging.buffer, buffer, std::span(&copy, 1), true);
    Finish();
    return {staging.mapped_span.begin(), staging.mapped_span.begin() + static_cast<std::ptrdiff_t>(size)};
}

// Only records the copy: the bytes reach the buffer when the work is submitted later.
// `can_reorder` is handed on as given, so the caller answers for the upload being free to run
// ahead.
void BufferRuntimeTest::Upload(VkBuffer buffer, u64 offset, std::span<const u8> bytes, bool can_reorder) {
    const Vulkan::StagingBufferRef staging = runtime->UploadStagingBuffer(bytes.size());
    std::memcpy(staging.mapped_span.data(), bytes.data(), bytes.size());
    const VideoCommon::BufferCopy copy{.src_offset = staging.offset, .dst_offset = offset, .size = bytes.size()};
    runtime->CopyBuffer(buffer, staging.buffer, std::span(&copy, 1), true, can_reorder);
}

void BufferRuntimeTest::TearDown() {
    // Empty when the test never got as far as making the scheduler.
    if (scheduler) {
        scheduler->Finish();
    }
    // The exact reverse of the order in MakeRuntime(), so nothing outlives what it was built on.
    runtime.reset();
    compute_queue.reset();
    guest_queue.reset();
    descriptor_pool.reset();
    staging_pool.reset();
    scheduler.reset();
    state_tracker.reset();
    // The setting is global, so a test that changed it must not pass it on to the next.
    Settings::values.disable_buffer_reorder.SetValue(false);
    g_options = {};
    // The base comes last, since the objects destroyed above were built on its device.
    RendererTest::TearDown();
}

} // namespace BufferRuntimeBench
