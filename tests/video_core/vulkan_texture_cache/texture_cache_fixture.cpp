#include "texture_cache_fixture.h"

#include <algorithm>
#include <cstring>

#include "common/settings.h"
#include "log_capture.h"
#include "video_core/vulkan_common/vulkan_debug_callback.h"
#include "video_core/texture_cache/util.h"
#include "video_core/vulkan_common/vulkan_instance.h"

namespace VkBench {

namespace {

DeviceRestrictions g_restrictions;
PFN_vkGetPhysicalDeviceFeatures2 g_real_features2 = nullptr;
PFN_vkEnumerateDeviceExtensionProperties g_real_extensions = nullptr;
PFN_vkGetPhysicalDeviceProperties g_real_properties = nullptr;
PFN_vkGetPhysicalDeviceProperties2 g_real_properties2 = nullptr;
PFN_vkCmdPipelineBarrier g_real_barrier = nullptr;
PFN_vkCmdPipelineBarrier2 g_real_barrier2 = nullptr;
PFN_vkCmdCopyBufferToImage g_real_copy_to_image = nullptr;
PFN_vkCmdCopyImageToBuffer g_real_copy_to_buffer = nullptr;
PFN_vkCreateImage g_real_create_image = nullptr;
PFN_vkCreateImageView g_real_create_view = nullptr;
PFN_vkCreateBuffer g_real_create_buffer = nullptr;
PFN_vkCreateSampler g_real_create_sampler = nullptr;
PFN_vkCreateFramebuffer g_real_create_framebuffer = nullptr;
std::vector<SeenBarrier> g_barriers;
std::vector<SeenCopy> g_copies;
std::vector<std::string> g_commands;
std::vector<VkBench::SeenStages> g_barrier_stages;
std::vector<SeenImage> g_images;
std::vector<SeenView> g_views;
std::vector<VkDeviceSize> g_buffer_sizes;
std::vector<SeenSampler> g_samplers;
std::vector<VkFramebufferCreateInfo> g_framebuffers;

template <typename Record>
const Record* FindChained(const void* next, VkStructureType type) {
    for (auto* in = static_cast<const VkBaseInStructure*>(next); in; in = in->pNext) {
        if (in->sType == type) {
            return reinterpret_cast<const Record*>(in);
        }
    }
    return nullptr;
}

VKAPI_ATTR VkResult VKAPI_CALL SpyCreateImage(VkDevice device, const VkImageCreateInfo* info,
                                              const VkAllocationCallbacks* callbacks,
                                              VkImage* image) {
    const VkResult result = g_real_create_image(device, info, callbacks, image);
    SeenImage seen{*info, {}, false, *image};
    seen.info.pNext = nullptr;
    if (const auto* list = FindChained<VkImageFormatListCreateInfo>(
            info->pNext, VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO)) {
        seen.has_format_list = true;
        seen.view_formats.assign(list->pViewFormats, list->pViewFormats + list->viewFormatCount);
    }
    g_images.push_back(std::move(seen));
    return result;
}

VKAPI_ATTR VkResult VKAPI_CALL SpyCreateImageView(VkDevice device,
                                                  const VkImageViewCreateInfo* info,
                                                  const VkAllocationCallbacks* callbacks,
                                                  VkImageView* view) {
    const VkResult result = g_real_create_view(device, info, callbacks, view);
    SeenView seen{*info, 0, *view};
    seen.info.pNext = nullptr;
    if (const auto* usage = FindChained<VkImageViewUsageCreateInfo>(
            info->pNext, VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO)) {
        seen.usage = usage->usage;
    }
    g_views.push_back(seen);
    return result;
}

VKAPI_ATTR VkResult VKAPI_CALL SpyCreateBuffer(VkDevice device, const VkBufferCreateInfo* info,
                                               const VkAllocationCallbacks* callbacks,
                                               VkBuffer* buffer) {
    g_buffer_sizes.push_back(info->size);
    return g_real_create_buffer(device, info, callbacks, buffer);
}

VKAPI_ATTR VkResult VKAPI_CALL SpyCreateSampler(VkDevice device, const VkSamplerCreateInfo* info,
                                                const VkAllocationCallbacks* callbacks,
                                                VkSampler* sampler) {
    const VkResult result = g_real_create_sampler(device, info, callbacks, sampler);
    SeenSampler seen{*info,
                     FindChained<VkSamplerCustomBorderColorCreateInfoEXT>(
                         info->pNext,
                         VK_STRUCTURE_TYPE_SAMPLER_CUSTOM_BORDER_COLOR_CREATE_INFO_EXT) != nullptr,
                     FindChained<VkSamplerReductionModeCreateInfo>(
                         info->pNext, VK_STRUCTURE_TYPE_SAMPLER_REDUCTION_MODE_CREATE_INFO) !=
                         nullptr,
                     *sampler};
    seen.info.pNext = nullptr;
    g_samplers.push_back(seen);
    return result;
}

VKAPI_ATTR VkResult VKAPI_CALL SpyCreateFramebuffer(VkDevice device,
                                                    const VkFramebufferCreateInfo* info,
                                                    const VkAllocationCallbacks* callbacks,
                                                    VkFramebuffer* framebuffer) {
    VkFramebufferCreateInfo seen = *info;
    seen.pAttachments = nullptr;
    g_framebuffers.push_back(seen);
    return g_real_create_framebuffer(device, info, callbacks, framebuffer);
}

VKAPI_ATTR void VKAPI_CALL RestrictedFeatures2(VkPhysicalDevice physical,
                                               VkPhysicalDeviceFeatures2* features) {
    g_real_features2(physical, features);
    if (g_restrictions.no_bc_compression) {
        features->features.textureCompressionBC = VK_FALSE;
    }
    for (auto* next = static_cast<VkBaseOutStructure*>(features->pNext); next;
         next = next->pNext) {
        if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT &&
            g_restrictions.no_null_descriptor) {
            reinterpret_cast<VkPhysicalDeviceRobustness2FeaturesEXT*>(next)->nullDescriptor =
                VK_FALSE;
        }
        if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_FLOAT16_INT8_FEATURES &&
            g_restrictions.no_float16) {
            reinterpret_cast<VkPhysicalDeviceShaderFloat16Int8Features*>(next)->shaderFloat16 =
                VK_FALSE;
        }
        if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_LINE_RASTERIZATION_FEATURES_EXT &&
            g_restrictions.no_smooth_lines) {
            auto* lines = reinterpret_cast<VkPhysicalDeviceLineRasterizationFeaturesEXT*>(next);
            lines->smoothLines = VK_FALSE;
            lines->stippledSmoothLines = VK_FALSE;
        }
        if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CUSTOM_BORDER_COLOR_FEATURES_EXT &&
            g_restrictions.no_custom_border_color) {
            auto* border = reinterpret_cast<VkPhysicalDeviceCustomBorderColorFeaturesEXT*>(next);
            border->customBorderColors = VK_FALSE;
            border->customBorderColorWithoutFormat = VK_FALSE;
        }
    }
}

VKAPI_ATTR VkResult VKAPI_CALL RestrictedExtensions(VkPhysicalDevice physical, const char* layer,
                                                    u32* count, VkExtensionProperties* out) {
    u32 real_count = 0;
    g_real_extensions(physical, layer, &real_count, nullptr);
    std::vector<VkExtensionProperties> all(real_count);
    g_real_extensions(physical, layer, &real_count, all.data());
    std::erase_if(all, [](const VkExtensionProperties& extension) {
        return g_restrictions.hidden_extensions.contains(extension.extensionName);
    });
    if (out == nullptr) {
        *count = static_cast<u32>(all.size());
        return VK_SUCCESS;
    }
    const u32 written = std::min<u32>(*count, static_cast<u32>(all.size()));
    std::copy_n(all.begin(), written, out);
    *count = written;
    return written < all.size() ? VK_INCOMPLETE : VK_SUCCESS;
}

void RestrictVersion(VkPhysicalDeviceProperties& properties) {
    if (g_restrictions.api_1_1) {
        properties.apiVersion = VK_API_VERSION_1_1;
    }
}

VKAPI_ATTR void VKAPI_CALL RestrictedProperties(VkPhysicalDevice physical,
                                                VkPhysicalDeviceProperties* properties) {
    g_real_properties(physical, properties);
    RestrictVersion(*properties);
}

VKAPI_ATTR void VKAPI_CALL RestrictedProperties2(VkPhysicalDevice physical,
                                                 VkPhysicalDeviceProperties2* properties) {
    g_real_properties2(physical, properties);
    RestrictVersion(properties->properties);
}

VKAPI_ATTR void VKAPI_CALL SpyBarrier(VkCommandBuffer cmdbuf, VkPipelineStageFlags src,
                                      VkPipelineStageFlags dst, VkDependencyFlags flags,
                                      u32 num_memory, const VkMemoryBarrier* memory,
                                      u32 num_buffer, const VkBufferMemoryBarrier* buffer,
                                      u32 num_image, const VkImageMemoryBarrier* image) {
    g_commands.emplace_back("barrier");
    g_barrier_stages.push_back({src, dst, num_memory,
                                num_memory > 0 ? memory[0].srcAccessMask : 0u,
                                num_memory > 0 ? memory[0].dstAccessMask : 0u});
    for (u32 i = 0; i < num_image; ++i) {
        g_barriers.push_back({image[i].image, image[i].oldLayout, image[i].newLayout,
                              image[i].subresourceRange.aspectMask});
    }
    g_real_barrier(cmdbuf, src, dst, flags, num_memory, memory, num_buffer, buffer, num_image,
                   image);
}

VKAPI_ATTR void VKAPI_CALL SpyBarrier2(VkCommandBuffer cmdbuf, const VkDependencyInfo* info) {
    g_commands.emplace_back("barrier");
    for (u32 i = 0; i < info->imageMemoryBarrierCount; ++i) {
        const VkImageMemoryBarrier2& barrier = info->pImageMemoryBarriers[i];
        g_barriers.push_back({barrier.image, barrier.oldLayout, barrier.newLayout,
                              barrier.subresourceRange.aspectMask});
    }
    g_real_barrier2(cmdbuf, info);
}

VKAPI_ATTR void VKAPI_CALL SpyCopyBufferToImage(VkCommandBuffer cmdbuf, VkBuffer buffer,
                                                VkImage image, VkImageLayout layout, u32 count,
                                                const VkBufferImageCopy* regions) {
    g_commands.emplace_back("vkCmdCopyBufferToImage");
    g_copies.push_back({"vkCmdCopyBufferToImage", buffer, {regions, regions + count}});
    g_real_copy_to_image(cmdbuf, buffer, image, layout, count, regions);
}

VKAPI_ATTR void VKAPI_CALL SpyCopyImageToBuffer(VkCommandBuffer cmdbuf, VkImage image,
                                                VkImageLayout layout, VkBuffer buffer, u32 count,
                                                const VkBufferImageCopy* regions) {
    g_commands.emplace_back("vkCmdCopyImageToBuffer");
    g_copies.push_back({"vkCmdCopyImageToBuffer", buffer, {regions, regions + count}});
    g_real_copy_to_buffer(cmdbuf, image, layout, buffer, count, regions);
}

template <typename PFN>
PFN RealOf(Interposer& interposer, VkInstance instance, const char* name) {
    return reinterpret_cast<PFN>(interposer.Real(instance, name));
}

} // namespace

std::vector<SeenBarrier>& TextureCacheTest::Barriers() {
    return g_barriers;
}

std::vector<SeenCopy>& TextureCacheTest::Copies() {
    return g_copies;
}

std::vector<std::string>& TextureCacheTest::RecordedCommands() {
    return g_commands;
}

std::vector<SeenStages>& TextureCacheTest::BarrierStages() {
    return g_barrier_stages;
}

void TextureCacheTest::ResetSpies() {
    g_commands.clear();
    g_barrier_stages.clear();
    g_barriers.clear();
    g_copies.clear();
    g_images.clear();
    g_views.clear();
    g_buffer_sizes.clear();
    g_samplers.clear();
    g_framebuffers.clear();
}

std::vector<SeenImage>& TextureCacheTest::CreatedImages() {
    return g_images;
}

std::vector<SeenView>& TextureCacheTest::CreatedViews() {
    return g_views;
}

std::vector<VkDeviceSize>& TextureCacheTest::CreatedBufferSizes() {
    return g_buffer_sizes;
}

std::vector<SeenSampler>& TextureCacheTest::CreatedSamplers() {
    return g_samplers;
}

std::vector<VkFramebufferCreateInfo>& TextureCacheTest::CreatedFramebuffers() {
    return g_framebuffers;
}

const SeenView* TextureCacheTest::FindView(VkImageView handle) {
    const auto it = std::ranges::find(g_views, handle, &SeenView::handle);
    return it == g_views.end() ? nullptr : &*it;
}

const SeenSampler* TextureCacheTest::FindSampler(VkSampler handle) {
    const auto it = std::ranges::find(g_samplers, handle, &SeenSampler::handle);
    return it == g_samplers.end() ? nullptr : &*it;
}

void TextureCacheTest::MakeRuntime(const DeviceRestrictions& restrictions) {
    g_restrictions = restrictions;
    ResetSpies();
    interposer->Override("vkGetPhysicalDeviceFeatures2", &RestrictedFeatures2);
    interposer->Override("vkGetPhysicalDeviceFeatures2KHR", &RestrictedFeatures2);
    interposer->Override("vkEnumerateDeviceExtensionProperties", &RestrictedExtensions);
    // Only when asked: the interposer's own override reports other drivers.
    if (restrictions.api_1_1) {
        interposer->Override("vkGetPhysicalDeviceProperties", &RestrictedProperties);
        interposer->Override("vkGetPhysicalDeviceProperties2", &RestrictedProperties2);
        interposer->Override("vkGetPhysicalDeviceProperties2KHR", &RestrictedProperties2);
    }
    interposer->Override("vkCmdPipelineBarrier", &SpyBarrier);
    interposer->Override("vkCmdPipelineBarrier2", &SpyBarrier2);
    interposer->Override("vkCmdPipelineBarrier2KHR", &SpyBarrier2);
    interposer->Override("vkCmdCopyBufferToImage", &SpyCopyBufferToImage);
    interposer->Override("vkCmdCopyImageToBuffer", &SpyCopyImageToBuffer);
    interposer->Override("vkCreateImage", &SpyCreateImage);
    interposer->Override("vkCreateImageView", &SpyCreateImageView);
    interposer->Override("vkCreateBuffer", &SpyCreateBuffer);
    interposer->Override("vkCreateSampler", &SpyCreateSampler);
    interposer->Override("vkCreateFramebuffer", &SpyCreateFramebuffer);
    instance = Vulkan::CreateInstance(*library, dld, VK_API_VERSION_1_3,
                                      Core::Frontend::WindowSystemType::Headless, true);
    messenger = Vulkan::CreateDebugUtilsCallback(instance);
    const VkInstance raw = *instance;
    g_real_features2 = RealOf<PFN_vkGetPhysicalDeviceFeatures2>(*interposer, raw,
                                                                "vkGetPhysicalDeviceFeatures2");
    g_real_extensions = RealOf<PFN_vkEnumerateDeviceExtensionProperties>(
        *interposer, raw, "vkEnumerateDeviceExtensionProperties");
    g_real_properties = RealOf<PFN_vkGetPhysicalDeviceProperties>(*interposer, raw,
                                                                  "vkGetPhysicalDeviceProperties");
    g_real_properties2 = RealOf<PFN_vkGetPhysicalDeviceProperties2>(
        *interposer, raw, "vkGetPhysicalDeviceProperties2");
    g_real_barrier = RealOf<PFN_vkCmdPipelineBarrier>(*interposer, raw, "vkCmdPipelineBarrier");
    g_real_barrier2 = RealOf<PFN_vkCmdPipelineBarrier2>(*interposer, raw, "vkCmdPipelineBarrier2");
    g_real_copy_to_image =
        RealOf<PFN_vkCmdCopyBufferToImage>(*interposer, raw, "vkCmdCopyBufferToImage");
    g_real_copy_to_buffer =
        RealOf<PFN_vkCmdCopyImageToBuffer>(*interposer, raw, "vkCmdCopyImageToBuffer");
    g_real_create_image = RealOf<PFN_vkCreateImage>(*interposer, raw, "vkCreateImage");
    g_real_create_view = RealOf<PFN_vkCreateImageView>(*interposer, raw, "vkCreateImageView");
    g_real_create_buffer = RealOf<PFN_vkCreateBuffer>(*interposer, raw, "vkCreateBuffer");
    g_real_create_sampler = RealOf<PFN_vkCreateSampler>(*interposer, raw, "vkCreateSampler");
    g_real_create_framebuffer =
        RealOf<PFN_vkCreateFramebuffer>(*interposer, raw, "vkCreateFramebuffer");
    const auto physicals = instance.EnumeratePhysicalDevices();
    ASSERT_FALSE(physicals.empty());
    device.emplace(*instance, Vulkan::vk::PhysicalDevice(physicals.front(), dld), nullptr, dld);
    // The probe's own findings are not what these tests look at.
    ClearCapturedLines();
    state_tracker.emplace();
    scheduler.emplace(*device, *state_tracker);
    staging_pool.emplace(*device, Allocator(), *scheduler);
    render_pass_cache.emplace(*device);
    descriptor_pool.emplace(*device, *scheduler);
    update_queue.emplace(*device);
    blit_helper.emplace(*device, *scheduler, *state_tracker, *descriptor_pool);
    runtime.emplace(*device, *scheduler, Allocator(), *staging_pool, *blit_helper,
                    *render_pass_cache, *descriptor_pool, *update_queue);
    // What the pools made up front, and the formats lavapipe lacks that
    // the view-format lists asked for, are not what the tests look at.
    ResetSpies();
    ClearCapturedLines();
}

void TextureCacheTest::TearDown() {
    if (scheduler) {
        scheduler->Finish();
    }
    runtime.reset();
    blit_helper.reset();
    update_queue.reset();
    descriptor_pool.reset();
    render_pass_cache.reset();
    staging_pool.reset();
    scheduler.reset();
    state_tracker.reset();
    ResetTextureCacheSettings();
    g_restrictions = {};
    RendererTest::TearDown();
}

VideoCommon::ImageInfo MakeInfo(ZirerOvod::Surface::PixelFormat format,
                                VideoCommon::ImageType type, u32 width, u32 height, u32 depth,
                                s32 levels, s32 layers, u32 samples) {
    VideoCommon::ImageInfo info{};
    info.format = format;
    info.type = type;
    info.size = {width, height, depth};
    info.resources = {.levels = levels, .layers = layers};
    info.samples = samples;
    if (layers > 1) {
        info.layer_size = VideoCommon::CalculateLayerSize(info);
        info.layer_stride = VideoCommon::CalculateLayerStride(info);
    }
    return info;
}

std::vector<std::string> TakeLoggedMessages() {
    std::vector<std::string> messages;
    for (const LogLine& line : CapturedLines()) {
        messages.push_back(line.message);
    }
    ClearCapturedLines();
    return messages;
}

void ResetTextureCacheSettings() {
    Settings::values.accelerate_astc.SetValue(Settings::AstcDecodeMode::Gpu);
    Settings::values.astc_decompression.SetValue(Settings::AstcDecompression::Uncompressed);
    Settings::values.max_anisotropy.SetValue(Settings::AnisotropyMode::Automatic);
    Settings::values.gpu_unswizzle_enabled.SetValue(false);
    Settings::values.emulate_bgr565.SetValue(false);
    Settings::values.resolution_info.up_scale = 1;
    Settings::values.resolution_info.down_shift = 0;
}

} // namespace VkBench
