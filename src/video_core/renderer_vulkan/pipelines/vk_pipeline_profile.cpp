// The host description the pipeline cache gives the shader compiler.
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_cache.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {
namespace PipelineProfileDetail {

// Keeps the six low Vulkan stage bits, vertex (bit 0) to compute (bit 5), and repeats the vertex
// bit as bit 6. Vulkan's own bit 6 is masked off first, so bit 6 of the result follows the vertex
// bit alone: 0x31 gives 0x71, while 0x30 stays 0x30.
constexpr u32 SubgroupStageMask(VkShaderStageFlags supported) {
    const u32 stages = supported & 0x3F;
    return stages | ((stages & 1) << 6);
}

// Vulkan packs the minor version from bit 12 and the patch below it, so 0x402FFF is the highest
// possible 1.2 version and anything above it is 1.3 or later. Below that the spirv_1_4 extension
// flag decides, and without it the result is the 1.3 encoding, 0x10300.
u32 SpirvVersion(const Device& device) {
    if (device.ApiVersion() > 0x402FFF) {
        return 0x10600;
    }
    return device.Extensions().spirv_1_4 ? 0x10400 : 0x10300;
}

// Replaces a limit reported as 0 with 1024. A non-zero limit passes unchanged even when it is
// smaller, so 16 stays 16.
u32 OrDefault(u32 limit) {
    return limit == 0 ? 1024 : limit;
}

} // namespace PipelineProfileDetail

// Translates the device's extensions, features, properties and driver id into the flags of the
// profile. VkBool32 features are compared with VK_FALSE to become bool, while the extension flags
// are taken over directly.
Shader::Profile MakeShaderProfile(const Device& device) {
    const DeviceExtensions& extensions = device.Extensions();
    const DeviceFeatures& features = device.Features();
    const DeviceProperties& properties = device.Properties();
    const VkPhysicalDeviceFloatControlsProperties& float_controls = properties.float_controls;
    const VkDriverId driver = device.GetDriverID();
    const bool is_nvidia = driver == VK_DRIVER_ID_NVIDIA_PROPRIETARY;
    // Value-initialised, so a field that is not assigned below keeps its default.
    Shader::Profile profile{};
    profile.spirv_version = PipelineProfileDetail::SpirvVersion(device);
    profile.unified_bindings = true;
    profile.has_descriptor_aliasing = driver != VK_DRIVER_ID_QUALCOMM_PROPRIETARY;
    profile.has_int8 = features.shader_float16_int8.shaderInt8 != VK_FALSE;
    profile.has_8bit_buffer_access =
        features.bit8_storage.uniformAndStorageBuffer8BitAccess != VK_FALSE;
    profile.has_int16 = features.features.shaderInt16 != VK_FALSE;
    profile.has_16bit_buffer_access =
        features.bit16_storage.uniformAndStorageBuffer16BitAccess != VK_FALSE;
    profile.has_int64 = features.features.shaderInt64 != VK_FALSE;
    profile.has_float_controls = extensions.shader_float_controls;
    // Independence has three levels in Vulkan; a device that offers it for 32-bit floats only does
    // not count as separate, here or for the rounding mode.
    profile.has_separate_denorm_behavior =
        float_controls.denormBehaviorIndependence == VK_SHADER_FLOAT_CONTROLS_INDEPENDENCE_ALL;
    profile.has_separate_rounding_mode =
        float_controls.roundingModeIndependence == VK_SHADER_FLOAT_CONTROLS_INDEPENDENCE_ALL;
    profile.has_fp16_denorm_preserve = float_controls.shaderDenormPreserveFloat16 != VK_FALSE;
    profile.has_fp32_denorm_preserve = float_controls.shaderDenormPreserveFloat32 != VK_FALSE;
    profile.has_fp16_denorm_flush = float_controls.shaderDenormFlushToZeroFloat16 != VK_FALSE;
    profile.has_fp32_denorm_flush = float_controls.shaderDenormFlushToZeroFloat32 != VK_FALSE;
    profile.has_fp16_signed_zero_nan_preserve =
        float_controls.shaderSignedZeroInfNanPreserveFloat16 != VK_FALSE;
    profile.has_fp32_signed_zero_nan_preserve =
        float_controls.shaderSignedZeroInfNanPreserveFloat32 != VK_FALSE;
    profile.has_fp64_signed_zero_nan_preserve =
        float_controls.shaderSignedZeroInfNanPreserveFloat64 != VK_FALSE;
    profile.has_explicit_workgroup_layout = extensions.workgroup_memory_explicit_layout;
    // supportedOperations is a bit set, so the vote bit is masked out rather than compared with
    // the whole value.
    profile.has_subgroup_vote =
        (properties.subgroup_properties.supportedOperations & VK_SUBGROUP_FEATURE_VOTE_BIT) != 0;
    profile.subgroup_stage_mask =
        PipelineProfileDetail::SubgroupStageMask(properties.subgroup_properties.supportedStages);
    profile.has_viewport_index_layer = extensions.shader_viewport_index_layer;
    profile.has_viewport_mask = extensions.viewport_array2;
    profile.has_typeless_image_loads =
        features.features.shaderStorageImageReadWithoutFormat != VK_FALSE;
    profile.has_demote_to_helper = extensions.shader_demote_to_helper_invocation;
    profile.has_int64_atomics = extensions.shader_atomic_int64;
    profile.has_unread_feature = true;
    profile.has_geometry_passthrough = extensions.geometry_shader_passthrough;
    profile.has_native_ndc = extensions.depth_clip_control;
    // Inverted: the device reports that scaled formats must be emulated, the profile that they are
    // available.
    profile.has_scaled_attributes = !device.MustEmulateScaledFormats();
    profile.has_multi_viewport = features.features.multiViewport != VK_FALSE;
    profile.has_geometry_streams = features.transform_feedback.geometryStreams != VK_FALSE;
    // Non-uniform indexing of sampled image arrays alone decides this flag; the other descriptor
    // indexing features are not consulted.
    profile.has_descriptor_indexing =
        features.descriptor_indexing.shaderSampledImageArrayNonUniformIndexing != VK_FALSE;
    profile.subgroup_wider_than_warp = device.IsWarpSizePotentiallyBiggerThanGuest();
    // Chosen by driver id, not by a queried feature: the three AMD drivers and the two Intel ones.
    // A driver added to Vulkan later stays out until it is listed here.
    profile.needs_gather_nudge =
        driver == VK_DRIVER_ID_AMD_PROPRIETARY || driver == VK_DRIVER_ID_AMD_OPEN_SOURCE ||
        driver == VK_DRIVER_ID_MESA_RADV || driver == VK_DRIVER_ID_INTEL_PROPRIETARY_WINDOWS ||
        driver == VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA;
    profile.clamp_as_min_max = driver == VK_DRIVER_ID_INTEL_PROPRIETARY_WINDOWS;
    // VkDriverId values start at 1, so 0 means that no driver id was obtained.
    profile.driver_unidentified = static_cast<u32>(driver) == 0;
    profile.skip_fp16_float_controls = is_nvidia;
    // The generation is compared by its numeric value, so reordering that enumeration moves the
    // cutoff. The driver test comes first, which keeps the generation query to NVIDIA devices.
    profile.needs_cbuf_bounds_select =
        is_nvidia && static_cast<u32>(device.GetNvidiaGeneration()) <= 2;
    profile.ssbo_offset_alignment = device.GetLimits().minStorageBufferOffsetAlignment;
    profile.max_clip_distances = device.GetLimits().maxClipDistances;
    return profile;
}

// Gathers the limits and capabilities for shader translation, separately from MakeShaderProfile.
// The descriptor limits go through OrDefault, so none of them is handed on as 0.
Shader::HostTranslateInfo MakeHostTranslateInfo(const Device& device) {
    using PipelineProfileDetail::OrDefault;
    const VkPhysicalDeviceLimits& limits = device.GetLimits();
    const VkPhysicalDeviceFeatures& features = device.Features().features;
    const VkDriverId driver = device.GetDriverID();
    const u64 alignment = limits.minStorageBufferOffsetAlignment;
    // Designated initialisers must keep the order in which HostTranslateInfo declares its members.
    // An alignment of 0 becomes 1, which constrains no offset, while 256 stays 256. The demote
    // reorder list differs from the gather nudge list above: it has Samsung's driver but not RADV
    // or Intel's.
    return {
        .min_ssbo_alignment = alignment == 0 ? 1 : alignment,
        .max_per_stage_sampled_images = OrDefault(limits.maxPerStageDescriptorSampledImages),
        .max_per_stage_resources = OrDefault(limits.maxPerStageResources),
        .max_set_samplers = OrDefault(limits.maxDescriptorSetSamplers),
        .max_set_uniform_buffers = OrDefault(limits.maxDescriptorSetUniformBuffers),
        .max_set_uniform_buffers_dynamic = OrDefault(limits.maxDescriptorSetUniformBuffersDynamic),
        .max_set_storage_buffers = OrDefault(limits.maxDescriptorSetStorageBuffers),
        .max_set_storage_buffers_dynamic = OrDefault(limits.maxDescriptorSetStorageBuffersDynamic),
        .max_set_sampled_images = OrDefault(limits.maxDescriptorSetSampledImages),
        .max_set_storage_images = OrDefault(limits.maxDescriptorSetStorageImages),
        .max_set_input_attachments = OrDefault(limits.maxDescriptorSetInputAttachments),
        .support_float64 = features.shaderFloat64 != VK_FALSE,
        .support_float16 = device.Features().shader_float16_int8.shaderFloat16 != VK_FALSE,
        .support_int64 = features.shaderInt64 != VK_FALSE,
        .needs_demote_reorder = driver == VK_DRIVER_ID_AMD_PROPRIETARY ||
                                driver == VK_DRIVER_ID_AMD_OPEN_SOURCE ||
                                driver == VK_DRIVER_ID_SAMSUNG_PROPRIETARY,
        .support_snorm_texel_buffers = true,
        .support_viewport_index_layer = device.Extensions().shader_viewport_index_layer,
        .support_geometry_shader_passthrough = device.Extensions().geometry_shader_passthrough,
        .support_conditional_barrier = device.SupportsConditionalBarriers(),
    };
}

} // namespace Vulkan
