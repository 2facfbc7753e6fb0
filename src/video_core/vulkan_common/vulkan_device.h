// The one Vulkan logical device of the system: the capability probe of the
// physical device, the pruning of extensions it cannot use, per-driver
// workarounds, format support and the device queries every Vulkan user reads.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "common/common_types.h"
#include "video_core/vulkan_common/vulkan_sub_allocator.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

// Which feature bits of VkFormatProperties a format query reads.
enum class FormatType : u32 { Linear = 0, Optimal = 1, Buffer = 2 };

// The values rise with the age order of the chips, so callers can compare generations with < and
// >=. Both ends are open: KeplerOrOlder covers everything before Maxwell, and AmpereOrNewer also
// takes in later chips.
enum class NvidiaGeneration : u32 {
    KeplerOrOlder = 0,
    Maxwell = 1,
    Pascal = 2,
    Volta = 3,
    Turing = 4,
    AmpereOrNewer = 5,
};

// Vulkan 1.1 core feature records: always chained, never scanned.
#define FOR_EACH_VK_FEATURE_1_1(FEATURE)                                                          \
    FEATURE(VkPhysicalDevice16BitStorageFeatures, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_16BIT_STORAGE_FEATURES, bit16_storage) \
    FEATURE(VkPhysicalDeviceShaderAtomicInt64Features, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_ATOMIC_INT64_FEATURES, shader_atomic_int64) \
    FEATURE(VkPhysicalDeviceShaderDrawParametersFeatures, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_DRAW_PARAMETERS_FEATURES, shader_draw_parameters) \
    FEATURE(VkPhysicalDeviceShaderFloat16Int8Features, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_FLOAT16_INT8_FEATURES, shader_float16_int8) \
    FEATURE(VkPhysicalDeviceUniformBufferStandardLayoutFeatures, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_UNIFORM_BUFFER_STANDARD_LAYOUT_FEATURES, uniform_buffer_standard_layout) \
    FEATURE(VkPhysicalDeviceVariablePointersFeatures, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VARIABLE_POINTERS_FEATURES, variable_pointer)

// Promoted to core in Vulkan 1.2: scanned below 1.2 only.
#define FOR_EACH_VK_FEATURE_1_2(FEATURE)                                                          \
    FEATURE(VkPhysicalDeviceDescriptorIndexingFeatures, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES, "VK_EXT_descriptor_indexing", descriptor_indexing) \
    FEATURE(VkPhysicalDeviceHostQueryResetFeatures, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_HOST_QUERY_RESET_FEATURES, "VK_EXT_host_query_reset", host_query_reset) \
    FEATURE(VkPhysicalDevice8BitStorageFeatures, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_8BIT_STORAGE_FEATURES, "VK_KHR_8bit_storage", bit8_storage) \
    FEATURE(VkPhysicalDeviceTimelineSemaphoreFeatures, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TIMELINE_SEMAPHORE_FEATURES, "VK_KHR_timeline_semaphore", timeline_semaphore)

// Promoted to core in Vulkan 1.3: scanned below 1.3 only.
#define FOR_EACH_VK_FEATURE_1_3(FEATURE)                                                          \
    FEATURE(VkPhysicalDeviceImageRobustnessFeatures, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_ROBUSTNESS_FEATURES, "VK_EXT_image_robustness", image_robustness) \
    FEATURE(VkPhysicalDeviceShaderDemoteToHelperInvocationFeatures, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_DEMOTE_TO_HELPER_INVOCATION_FEATURES, "VK_EXT_shader_demote_to_helper_invocation", shader_demote_to_helper_invocation) \
    FEATURE(VkPhysicalDeviceSubgroupSizeControlFeatures, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_SIZE_CONTROL_FEATURES, "VK_EXT_subgroup_size_control", subgroup_size_control) \
    FEATURE(VkPhysicalDeviceMaintenance4Features, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_4_FEATURES, "VK_KHR_maintenance4", maintenance4) \
    FEATURE(VkPhysicalDeviceSynchronization2Features, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SYNCHRONIZATION_2_FEATURES, "VK_KHR_synchronization2", synchronization2)

// Extensions with a feature record: always scanned, chained when present.
#define FOR_EACH_VK_FEATURE_EXT(FEATURE)                                                          \
    FEATURE(VkPhysicalDeviceBorderColorSwizzleFeaturesEXT, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BORDER_COLOR_SWIZZLE_FEATURES_EXT, "VK_EXT_border_color_swizzle", border_color_swizzle) \
    FEATURE(VkPhysicalDeviceConditionalRenderingFeaturesEXT, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CONDITIONAL_RENDERING_FEATURES_EXT, "VK_EXT_conditional_rendering", conditional_rendering_features) \
    FEATURE(VkPhysicalDeviceColorWriteEnableFeaturesEXT, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_COLOR_WRITE_ENABLE_FEATURES_EXT, "VK_EXT_color_write_enable", color_write_enable) \
    FEATURE(VkPhysicalDeviceCustomBorderColorFeaturesEXT, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CUSTOM_BORDER_COLOR_FEATURES_EXT, "VK_EXT_custom_border_color", custom_border_color) \
    FEATURE(VkPhysicalDeviceDepthBiasControlFeaturesEXT, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_BIAS_CONTROL_FEATURES_EXT, "VK_EXT_depth_bias_control", depth_bias_control) \
    FEATURE(VkPhysicalDeviceDepthClipControlFeaturesEXT, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_CLIP_CONTROL_FEATURES_EXT, "VK_EXT_depth_clip_control", depth_clip_control) \
    FEATURE(VkPhysicalDeviceExtendedDynamicStateFeaturesEXT, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_FEATURES_EXT, "VK_EXT_extended_dynamic_state", extended_dynamic_state) \
    FEATURE(VkPhysicalDeviceExtendedDynamicState2FeaturesEXT, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_2_FEATURES_EXT, "VK_EXT_extended_dynamic_state2", extended_dynamic_state2) \
    FEATURE(VkPhysicalDeviceExtendedDynamicState3FeaturesEXT, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_3_FEATURES_EXT, "VK_EXT_extended_dynamic_state3", extended_dynamic_state3) \
    FEATURE(VkPhysicalDeviceGraphicsPipelineLibraryFeaturesEXT, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_GRAPHICS_PIPELINE_LIBRARY_FEATURES_EXT, "VK_EXT_graphics_pipeline_library", graphics_pipeline_library) \
    FEATURE(VkPhysicalDevice4444FormatsFeaturesEXT, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_4444_FORMATS_FEATURES_EXT, "VK_EXT_4444_formats", format_a4b4g4r4) \
    FEATURE(VkPhysicalDeviceIndexTypeUint8FeaturesEXT, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_INDEX_TYPE_UINT8_FEATURES_EXT, "VK_EXT_index_type_uint8", index_type_uint8) \
    FEATURE(VkPhysicalDeviceLineRasterizationFeaturesEXT, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_LINE_RASTERIZATION_FEATURES_EXT, "VK_EXT_line_rasterization", line_rasterization) \
    FEATURE(VkPhysicalDevicePrimitiveTopologyListRestartFeaturesEXT, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRIMITIVE_TOPOLOGY_LIST_RESTART_FEATURES_EXT, "VK_EXT_primitive_topology_list_restart", primitive_topology_list_restart) \
    FEATURE(VkPhysicalDeviceProvokingVertexFeaturesEXT, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROVOKING_VERTEX_FEATURES_EXT, "VK_EXT_provoking_vertex", provoking_vertex) \
    FEATURE(VkPhysicalDeviceRobustness2FeaturesEXT, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT, "VK_EXT_robustness2", robustness2) \
    FEATURE(VkPhysicalDeviceTransformFeedbackFeaturesEXT, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TRANSFORM_FEEDBACK_FEATURES_EXT, "VK_EXT_transform_feedback", transform_feedback) \
    FEATURE(VkPhysicalDeviceVertexInputDynamicStateFeaturesEXT, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VERTEX_INPUT_DYNAMIC_STATE_FEATURES_EXT, "VK_EXT_vertex_input_dynamic_state", vertex_input_dynamic_state) \
    FEATURE(VkPhysicalDeviceMaintenance5FeaturesKHR, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_5_FEATURES_KHR, "VK_KHR_maintenance5", maintenance5) \
    FEATURE(VkPhysicalDeviceMaintenance6FeaturesKHR, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_6_FEATURES_KHR, "VK_KHR_maintenance6", maintenance6) \
    FEATURE(VkPhysicalDevicePipelineExecutablePropertiesFeaturesKHR, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PIPELINE_EXECUTABLE_PROPERTIES_FEATURES_KHR, "VK_KHR_pipeline_executable_properties", pipeline_executable_properties) \
    FEATURE(VkPhysicalDeviceWorkgroupMemoryExplicitLayoutFeaturesKHR, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_WORKGROUP_MEMORY_EXPLICIT_LAYOUT_FEATURES_KHR, "VK_KHR_workgroup_memory_explicit_layout", workgroup_memory_explicit_layout) \
    FEATURE(VkPhysicalDeviceTextureCompressionASTCHDRFeaturesEXT, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TEXTURE_COMPRESSION_ASTC_HDR_FEATURES_EXT, "VK_EXT_texture_compression_astc_hdr", texture_compression_astc_hdr)

// Extensions without a feature record.
#define FOR_EACH_VK_EXTENSION(EXTENSION)                                                          \
    EXTENSION("VK_EXT_conditional_rendering", conditional_rendering)                              \
    EXTENSION("VK_EXT_conservative_rasterization", conservative_rasterization)                    \
    EXTENSION("VK_EXT_depth_range_unrestricted", depth_range_unrestricted)                        \
    EXTENSION("VK_EXT_memory_budget", memory_budget)                                              \
    EXTENSION("VK_EXT_robustness2", robustness_2)                                                 \
    EXTENSION("VK_EXT_sampler_filter_minmax", sampler_filter_minmax)                              \
    EXTENSION("VK_EXT_shader_stencil_export", shader_stencil_export)                              \
    EXTENSION("VK_EXT_shader_viewport_index_layer", shader_viewport_index_layer)                  \
    EXTENSION("VK_EXT_tooling_info", tooling_info)                                                \
    EXTENSION("VK_EXT_vertex_attribute_divisor", vertex_attribute_divisor)                        \
    EXTENSION("VK_KHR_draw_indirect_count", draw_indirect_count)                                  \
    EXTENSION("VK_KHR_driver_properties", driver_properties)                                      \
    EXTENSION("VK_KHR_pipeline_library", pipeline_library)                                        \
    EXTENSION("VK_KHR_push_descriptor", push_descriptor)                                          \
    EXTENSION("VK_KHR_sampler_mirror_clamp_to_edge", sampler_mirror_clamp_to_edge)                \
    EXTENSION("VK_KHR_shader_float_controls", shader_float_controls)                              \
    EXTENSION("VK_KHR_spirv_1_4", spirv_1_4)                                                      \
    EXTENSION("VK_KHR_swapchain", swapchain)                                                      \
    EXTENSION("VK_KHR_swapchain_mutable_format", swapchain_mutable_format)                        \
    EXTENSION("VK_KHR_image_format_list", image_format_list)                                      \
    EXTENSION("VK_KHR_maintenance1", maintenance1)                                                \
    EXTENSION("VK_KHR_maintenance2", maintenance2)                                                \
    EXTENSION("VK_KHR_maintenance3", maintenance3)                                                \
    EXTENSION("VK_KHR_maintenance7", maintenance7)                                                \
    EXTENSION("VK_KHR_maintenance8", maintenance8)                                                \
    EXTENSION("VK_NV_device_diagnostics_config", device_diagnostics_config)                       \
    EXTENSION("VK_NV_geometry_shader_passthrough", geometry_shader_passthrough)                   \
    EXTENSION("VK_NV_viewport_array2", viewport_array2)                                           \
    EXTENSION("VK_NV_viewport_swizzle", viewport_swizzle)                                         \
    EXTENSION("VK_EXT_filter_cubic", filter_cubic)                                                \
    EXTENSION("VK_IMG_filter_cubic", filter_cubic_img)                                            \
    EXTENSION("VK_QCOM_filter_cubic_weights", filter_cubic_weights)

// One flag per known extension; true when it is enabled.
struct DeviceExtensions {
// Three macros are needed because the lists have rows of different widths: the 1.1 rows have no
// extension name and the plain rows have no record type. The empty braces start each flag as
// false. The timeline semaphore row, for example, becomes: bool timeline_semaphore{};
#define DECLARE_FLAG_1_1(type, stype, name) bool name{};
#define DECLARE_FLAG(type, stype, extension, name) bool name{};
#define DECLARE_PLAIN_FLAG(extension, name) bool name{};
    // All five lists expand into this one struct, so a name may occur only once across them. That
    // is why VK_EXT_robustness2 has both robustness2 and robustness_2, and
    // VK_EXT_conditional_rendering has both conditional_rendering_features and
    // conditional_rendering. Each pair of flags describes a single extension, so both have to
    // agree.
    FOR_EACH_VK_FEATURE_1_1(DECLARE_FLAG_1_1)
    FOR_EACH_VK_FEATURE_1_2(DECLARE_FLAG)
    FOR_EACH_VK_FEATURE_1_3(DECLARE_FLAG)
    FOR_EACH_VK_FEATURE_EXT(DECLARE_FLAG)
    FOR_EACH_VK_EXTENSION(DECLARE_PLAIN_FLAG)
#undef DECLARE_FLAG_1_1
#undef DECLARE_FLAG
#undef DECLARE_PLAIN_FLAG
};

// The feature records, each kept with the sType and pNext of the chain.
struct DeviceFeatures {
// A record carries the same name as its flag in DeviceExtensions, so extensions.maintenance4 and
// features.maintenance4 belong together. The braces zero the whole record, which reads as every
// feature off because VK_FALSE is 0. They also leave sType at 0, so the list's sType value must be
// written before the record joins a chain.
#define DECLARE_RECORD_1_1(type, stype, name) type name{};
#define DECLARE_RECORD(type, stype, extension, name) type name{};
    FOR_EACH_VK_FEATURE_1_1(DECLARE_RECORD_1_1)
    FOR_EACH_VK_FEATURE_1_2(DECLARE_RECORD)
    FOR_EACH_VK_FEATURE_1_3(DECLARE_RECORD)
    FOR_EACH_VK_FEATURE_EXT(DECLARE_RECORD)
#undef DECLARE_RECORD_1_1
#undef DECLARE_RECORD
    VkPhysicalDeviceFeatures features{};
};

// Properties as the driver reports them. All records but the last have sType and pNext and can be
// chained to a properties query; VkPhysicalDeviceProperties has neither. A record that is not
// queried stays zero, so a limit of 0 can mean that nobody asked.
struct DeviceProperties {
    // No VkDriverId has the value 0, so an unfilled record matches no driver in a comparison.
    VkPhysicalDeviceDriverProperties driver{};
    VkPhysicalDeviceSubgroupProperties subgroup_properties{};
    VkPhysicalDeviceFloatControlsProperties float_controls{};
    VkPhysicalDevicePushDescriptorPropertiesKHR push_descriptor{};
    VkPhysicalDeviceSubgroupSizeControlProperties subgroup_size_control{};
    VkPhysicalDeviceTransformFeedbackPropertiesEXT transform_feedback{};
    VkPhysicalDeviceGraphicsPipelineLibraryPropertiesEXT graphics_pipeline_library{};
    VkPhysicalDeviceMaintenance5PropertiesKHR maintenance5{};
    VkPhysicalDeviceProperties properties{};
};

// Owns the logical device together with its allocator and the records that describe it. The probe
// methods fill the extension, feature and property members first, the construction steps then
// adjust them and create the device, and the public queries mostly just read the stored results.
class Device {
public:
    // Builds the device on `physical`. `surface` may be null (no
    // presentation); otherwise a present family and the swapchain extension
    // are required. Throws vk::Exception when no usable queue exists or
    // device creation fails.
    explicit Device(VkInstance instance, vk::PhysicalDevice physical, VkSurfaceKHR surface,
                    const vk::InstanceDispatch& table);
    // After the destructor body, members are destroyed in reverse order of declaration: the crash
    // dump tracker goes before the allocator, the allocator before the logical device, and the
    // dispatch table after that.
    ~Device();

    // The feature records link to each other through raw pNext pointers, so a copy would point
    // into the object it came from. Deleting the copy operations also suppresses the implicit
    // moves, which keeps the device at one address; users hold it by reference or pointer.
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Format support and replacement formats.
    bool IsFormatSupported(VkFormat wanted_format, VkFormatFeatureFlags wanted_usage,
                           FormatType format_type) const;
    // The returned format may differ from wanted_format, so the caller has to use the result, and
    // not its own request, for whatever it creates.
    VkFormat GetSupportedFormat(VkFormat wanted_format, VkFormatFeatureFlags wanted_usage,
                                FormatType format_type) const;
    bool TestDepthStencilBlits(VkFormat format) const;

    std::string GetDriverName() const;
    bool ShouldBoostClocks() const;
    bool HasTimelineSemaphore() const;
    bool MustEmulateBGR565() const;
    // An empty optional is a different answer from a budget of 0, so test it before reading the
    // value.
    std::optional<u64> GetSamplerHeapBudget() const;
    u64 GetDeviceMemoryUsage() const;
    // Logs the loss and marks the device lost.
    void ReportLoss() const;
    // Marks the device lost without a log line (for callers that logged
    // the cause themselves). Users stop waiting on a lost device.
    void MarkLost() const noexcept { lost.store(true, std::memory_order_release); }
    // The acquire load pairs with the release store in MarkLost: a thread that reads true here
    // also sees what the marking thread wrote before it set the flag.
    bool IsLost() const noexcept { return lost.load(std::memory_order_acquire); }
    // The span counts 32-bit words, not bytes: 256 words are 1024 bytes. It does not own them, so
    // the caller's buffer must stay alive during the call.
    void SaveShader(std::span<const u32> words) const;
    // Counterpart of the private InitializeGPULogging. It is not const, so unlike SaveShader and
    // ReportLoss it cannot be called through a const Device.
    void ShutdownGPULogging();

    // Vulkan accepts a queue family only once in this list. If graphics and present are both
    // family 0, one entry is needed; families 0 and 2 need two. Each entry holds a raw pointer to
    // its queue priorities, and copying the vector does not copy them, so they must stay valid
    // until the device has been created.
    std::vector<VkDeviceQueueCreateInfo> GetDeviceQueueCreateInfos() const;

    // Accessors of the fixed members.
    const vk::DeviceDispatch& GetDispatchLoader() const { return dispatch; }
    // This and the other reference accessors hand out members of this object, so the references
    // are valid only as long as the Device is.
    const vk::Device& GetLogical() const { return logical; }
    // The sub-allocator of the logical device's memory.
    DeviceMemoryAllocator& GetAllocator() const { return *allocator; }
    vk::PhysicalDevice GetPhysical() const { return physical; }
    VkInstance GetInstance() const { return instance; }
    vk::Queue GetGraphicsQueue() const { return graphics_queue; }
    vk::Queue GetPresentQueue() const { return present_queue; }
    u32 GetGraphicsFamily() const { return graphics_family_index; }
    u32 GetPresentFamily() const { return present_family_index; }
    // Versions use Vulkan's packed form, so plain integer comparison orders them: 1.3.0 is (1 <<
    // 22) | (3 << 12) = 4206592, which is greater than 1.2.0 at 4202496.
    u32 ApiVersion() const { return instance_version; }
    // Identifies the driver, whereas GetVendorID identifies the maker of the hardware. One
    // vendor's chips can run under several drivers, so a driver quirk should be keyed on this
    // value.
    VkDriverId GetDriverID() const { return properties.driver.driverID; }
    u32 GetVendorID() const { return properties.properties.vendorID; }
    const VkPhysicalDeviceLimits& GetLimits() const { return properties.properties.limits; }
    const DeviceExtensions& Extensions() const { return extensions; }
    const DeviceFeatures& Features() const { return features; }
    const DeviceProperties& Properties() const { return properties; }
    const std::set<std::string, std::less<>>& GetEnabledExtensions() const {
        return enabled_extensions;
    }
    // What the physical device offers, before pruning. A name found here may be missing from the
    // enabled set, and its functions may be used only if it is enabled.
    const std::set<std::string, std::less<>>& GetReportedExtensions() const {
        return reported_extensions;
    }
    // Needs the exact full name, such as VK_KHR_swapchain. The set's std::less<> comparator allows
    // the lookup by string_view without building a std::string. Extensions promoted to core are
    // not scanned on newer API versions, so a missing name does not prove that the feature is
    // missing; Features() answers that.
    bool IsExtensionEnabled(std::string_view name) const {
        return enabled_extensions.contains(name);
    }
    // Reads the flag from the plain extension list, not the robustness2 flag of the feature list.
    // It says only that the extension is on; single abilities such as null descriptors have their
    // own bits in the record.
    bool IsRobustness2Enabled() const { return extensions.robustness_2; }
    // Null handles may stand in descriptors and vertex bindings.
    bool IsNullDescriptorSupported() const { return features.robustness2.nullDescriptor != VK_FALSE; }
    // Tests the feature bit and not the extension flag, because a driver can offer 8-bit storage
    // while leaving this kind of access off. VkBool32 is an integer, hence the comparison with
    // VK_FALSE.
    bool IsStorageBuffer8BitSupported() const {
        return features.bit8_storage.storageBuffer8BitAccess != VK_FALSE;
    }
    bool IsStorageBuffer16BitSupported() const {
        return features.bit16_storage.storageBuffer16BitAccess != VK_FALSE;
    }
    bool IsOptimalAstcSupported() const { return astc_all_optimal; }
    bool IsBlitDepth24Stencil8Supported() const { return blit_d24s8; }
    bool IsBlitDepth32Stencil8Supported() const { return blit_d32s8; }
    // Matters to shaders that depend on the lane index within a warp: a host subgroup of 64
    // invocations would span two groups of 32.
    bool IsWarpSizePotentiallyBiggerThanGuest() const { return warp_may_exceed_32; }
    bool IsIntegrated() const { return integrated_gpu; }
    bool IsVirtual() const { return virtual_gpu; }
    bool IsNotAGpu() const { return not_a_gpu; }
    bool HasBrokenCompute() const { return compute_broken; }
    bool HasBrokenCubeImageCompatibility() const { return cube_compatible_broken; }
    bool HasBrokenParallelShaderCompiling() const { return parallel_compile_broken; }
    bool SupportsD24DepthBuffer() const { return d24_depth_supported; }
    // Negative sense: true means that the blit is not available, the opposite of the Supports
    // queries around it.
    bool CantBlitMSAA() const { return msaa_blit_unsupported; }
    bool MustEmulateScaledFormats() const { return scaled_vertex_emulation; }
    bool SupportsConditionalBarriers() const { return conditional_barriers_supported; }
    u64 GetDeviceLocalMemory() const { return usable_device_memory; }
    u32 GetMaxDescriptorSetsPerPool() const { return descriptor_sets_per_pool; }
    // Check the driver first. The field starts as AmpereOrNewer, so a test like >= Turing holds
    // until ComputeNvidiaGeneration stores something lower.
    NvidiaGeneration GetNvidiaGeneration() const { return nvidia_generation; }
    const std::vector<u32>& GetTrackedHeaps() const { return tracked_heaps; }
    bool HasCrashDumpTracker() const { return crash_dump_tracker != nullptr; }
    // A frame-capture tool or profiler is attached.
    bool HasDebuggingToolAttached() const {
        // One attached tool is enough; callers do not learn which one it was.
        return renderdoc_attached || nsight_graphics_attached || radeon_profiler_attached;
    }

    // VK_EXT_extended_dynamic_state3 has a separate feature bit for each state, so the extension
    // flag alone does not tell which states may be left out of a pipeline. A state declared
    // dynamic must be set while recording, so pipeline creation and command recording have to
    // consult the same query.
    bool IsExtExtendedDynamicState3BlendingSupported() const { return eds3_blend_state; }
    bool IsExtExtendedDynamicState3EnablesSupported() const { return eds3_enable_state; }
    bool SupportsDynamicState3DepthClampEnable() const { return eds3_depth_clamp_enable; }
    bool SupportsDynamicState3LogicOpEnable() const { return eds3_logic_op_enable; }
    bool SupportsDynamicState3LineRasterizationMode() const { return eds3_line_rasterization_mode; }
    bool SupportsDynamicState3ConservativeRasterizationMode() const {
        return eds3_conservative_rasterization_mode;
    }
    bool SupportsDynamicState3LineStippleEnable() const { return eds3_line_stipple_enable; }
    bool SupportsDynamicState3AlphaToCoverageEnable() const {
        return eds3_alpha_to_coverage_enable;
    }
    bool SupportsDynamicState3AlphaToOneEnable() const { return eds3_alpha_to_one_enable; }

private:
    // Capability probe and extension pruning.
    bool GetSuitability(bool requires_swapchain);
    // Has to run before BuildFeatureChain, which may link in an extension's record only if the
    // extension was found.
    void ScanExtensions();
    void ChooseRobustness();
    // Links the records behind feature_query_head through pNext, so that one query can fill them
    // all. Each record needs its sType first, because the driver recognises a chained structure by
    // that value alone.
    void BuildFeatureChain();
    // Meaningful only after the feature query: until then the records are zero and every feature
    // looks absent.
    bool CheckMandatoryFeatures();
    void QueryProperties();
    bool CheckLimits();
    // Decides on the reported features and properties, so both queries must come first. It must
    // also finish before device creation, when the set of extensions becomes final.
    void RemoveUnsuitableExtensions();
    // Belongs after the pruning. Summarised earlier, the eds3 flags could promise a state whose
    // extension is then removed.
    void ComputeDynamicState3Summary();
    void RemoveExtensionIfUnsuitable(bool is_suitable, const std::string& extension_name);
    // A template because every record is a distinct Vulkan type. The record comes by reference
    // along with the name, since dropping an extension that has features involves its record as
    // well as its flag.
    template <typename Record>
    void RemoveExtensionFeatureIfUnsuitable(bool is_suitable, Record& record,
                                            const std::string& extension_name);
    // An extension is noted in two places, its flag in extensions and its name in
    // enabled_extensions. They must change together, or the flag-based and the name-based queries
    // contradict each other.
    void RemoveExtension(bool& extension, const std::string& extension_name);
    // A dropped record must not stay in the pNext chain, since Vulkan forbids passing the feature
    // structure of an extension that is not enabled. In a chain A, B, C, removing B means pointing
    // A at C before B's pNext is cleared; otherwise C and all that follows are lost.
    template <typename Record>
    void RemoveExtensionFeature(bool& extension, Record& record, const std::string& extension_name);

    // Construction steps.
    void FillFormatTable();
    void ComputeNvidiaGeneration();
    // Graphics and present support may lie in different queue families, so two indices are kept.
    // They must be settled before GetDeviceQueueCreateInfos is used.
    void SetupFamilies(VkSurfaceKHR surface);
    // Returns an untyped pointer because the chain may start with records of different types. It
    // is handed on to CreateLogicalDevice, so whatever it points to must outlive this call;
    // diagnostics_config is a member and meets that need.
    const void* BuildCreationChainHead();
    void ComputeDerivedFlags();
    // Float16 support arrives as an argument, so the workarounds can rely on the reported value
    // even if the record in features has changed by then.
    void ApplyDriverWorkarounds(bool reported_float16);
    void CheckBrokenCompute();
    void LimitVertexInputs();
    void ApplyDynamicStateSettings();
    void ApplyPipelineLibrarySetting();
    // Has to follow every step that removes an extension or turns off a feature, as neither can
    // change once the device exists. With VkPhysicalDeviceFeatures2 in the chain, Vulkan requires
    // pEnabledFeatures to be null.
    void CreateLogicalDevice(const std::vector<VkDeviceQueueCreateInfo>& queue_infos,
                             const void* chain_head);
    bool ComputeIsOptimalAstcSupported() const;
    void CollectPhysicalMemoryInfo();
    void CollectToolingInfo();
    void InitializeGPULogging();
    std::string BuildDriverDebugText() const;

    VkInstance instance = nullptr;
    // Declared ahead of logical, so the function table still exists while the logical device is
    // being destroyed.
    vk::DeviceDispatch dispatch{};
    vk::PhysicalDevice physical;
    vk::Device logical;
    // Declared after the logical device, so its memory is freed first.
    std::unique_ptr<DeviceMemoryAllocator> allocator;
    // Queues belong to the logical device and are not destroyed on their own. Both members may
    // name the same queue, and Vulkan requires callers to synchronise their access to a shared
    // one.
    vk::Queue graphics_queue;
    vk::Queue present_queue;
    // 0 is a valid family index, so it cannot serve as a sign that no family was chosen.
    u32 graphics_family_index = 0;
    u32 present_family_index = 0;

    u32 instance_version = 0;
    std::set<std::string, std::less<>> reported_extensions;
    // A set also removes duplicates: VK_EXT_robustness2 and VK_EXT_conditional_rendering each
    // appear in two of the lists above, yet each is held here once.
    std::set<std::string, std::less<>> enabled_extensions;
    DeviceExtensions extensions{};
    DeviceFeatures features{};
    DeviceProperties properties{};
    VkPhysicalDeviceFeatures2 feature_query_head{};
    VkPhysicalDeviceProperties2 property_query_head{};
    VkDeviceDiagnosticsConfigCreateInfoNV diagnostics_config{};

    // Properties by format. A const query cannot use operator[], which would insert a missing
    // format. Growth moves the entries, so no reference into the table may be held while it is
    // being filled.
    absl::flat_hash_map<VkFormat, VkFormatProperties> format_table;

    // For the flags that report an ability, false means absent until a check proves otherwise. For
    // those that report a defect, such as compute_broken or msaa_blit_unsupported, false means
    // that no defect is known.
    bool astc_all_optimal = false;
    bool blit_d24s8 = false;
    bool blit_d32s8 = false;
    bool warp_may_exceed_32 = false;
    bool integrated_gpu = false;
    bool virtual_gpu = false;
    bool not_a_gpu = false;
    bool compute_broken = false;
    bool cube_compatible_broken = false;
    bool parallel_compile_broken = false;
    bool renderdoc_attached = false;
    bool nsight_graphics_attached = false;
    bool radeon_profiler_attached = false;
    bool d24_depth_supported = false;
    bool msaa_blit_unsupported = false;
    bool scaled_vertex_emulation = false;
    bool eds3_blend_state = false;
    bool eds3_enable_state = false;
    bool eds3_depth_clamp_enable = false;
    bool eds3_logic_op_enable = false;
    bool eds3_line_rasterization_mode = false;
    bool eds3_conservative_rasterization_mode = false;
    bool eds3_line_stipple_enable = false;
    bool eds3_alpha_to_coverage_enable = false;
    bool eds3_alpha_to_one_enable = false;
    bool conditional_barriers_supported = false;

    u64 sampler_heap_limit = 0;
    u64 usable_device_memory = 0;
    // Must be set before it sizes a descriptor pool, since Vulkan requires maxSets to be greater
    // than 0.
    u32 descriptor_sets_per_pool = 0;
    NvidiaGeneration nvidia_generation = NvidiaGeneration::AmpereOrNewer;
    std::vector<u32> tracked_heaps;

    // Present only when GPU crash diagnostics were asked for and available.
    struct CrashDumpTracker {};
    // The struct is empty, so the pointer serves as an on/off state: HasCrashDumpTracker tests
    // only whether it is null.
    std::unique_ptr<CrashDumpTracker> crash_dump_tracker;

    // Set once the device is lost (reported by a submission or by a worker
    // that could not go on); never cleared.
    mutable std::atomic<bool> lost{false};
};

} // namespace Vulkan
