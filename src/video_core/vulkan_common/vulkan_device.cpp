// Capability probe, extension pruning, construction with per-driver
// workarounds, and the device queries.
#include "video_core/vulkan_common/vulkan_device.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>

#include "common/assert.h"
#include "common/logging/log.h"
#include "common/settings.h"
#include "video_core/gpu_logging/gpu_logging.h"

namespace Vulkan {
namespace {

// The probe compares these with the device's API version to tell features that are core there from
// those that have to come in as extensions.
constexpr u32 VERSION_1_2 = VK_API_VERSION_1_2;
constexpr u32 VERSION_1_3 = VK_API_VERSION_1_3;
// The u64 operand keeps products such as 6 * GiB (6442450944) out of 32-bit arithmetic, where they
// would wrap.
constexpr u64 GiB = u64{1} << 30;

// GetSuitability only logs a missing name from this list at info level. Neither its result nor a
// flag changes, so an entry here is a diagnostic and does not enable the extension.
constexpr std::array RECOMMENDED_EXTENSIONS{
    "VK_EXT_conditional_rendering",    "VK_EXT_conservative_rasterization",
    "VK_EXT_depth_bias_control",       "VK_EXT_depth_range_unrestricted",
    "VK_EXT_extended_dynamic_state",   "VK_EXT_extended_dynamic_state2",
    "VK_EXT_extended_dynamic_state3",  "VK_EXT_external_memory_host",
    "VK_EXT_4444_formats",             "VK_EXT_line_rasterization",
    "VK_EXT_robustness2",              "VK_EXT_vertex_input_dynamic_state",
    "VK_NV_geometry_shader_passthrough", "VK_NV_viewport_array2",
    "VK_NV_viewport_swizzle",
};

// A missing name here is logged as an error and makes GetSuitability return false. The test looks
// in enabled_extensions, not reported_extensions, so a name added to this list must also be one
// that ScanExtensions enables.
constexpr std::array MANDATORY_EXTENSIONS{
    "VK_EXT_vertex_attribute_divisor",
    "VK_KHR_driver_properties",
    "VK_KHR_sampler_mirror_clamp_to_edge",
    "VK_KHR_shader_float_controls",
};

// The formats whose properties are read once at construction.
constexpr std::array FORMAT_LIST{
    VK_FORMAT_A1R5G5B5_UNORM_PACK16, VK_FORMAT_A2B10G10R10_SINT_PACK32,
    VK_FORMAT_A2B10G10R10_SNORM_PACK32, VK_FORMAT_A2B10G10R10_SSCALED_PACK32,
    VK_FORMAT_A2B10G10R10_UINT_PACK32, VK_FORMAT_A2B10G10R10_UNORM_PACK32,
    VK_FORMAT_A2B10G10R10_USCALED_PACK32, VK_FORMAT_A2R10G10B10_UNORM_PACK32,
    VK_FORMAT_A8B8G8R8_SINT_PACK32, VK_FORMAT_A8B8G8R8_SNORM_PACK32,
    VK_FORMAT_A8B8G8R8_SRGB_PACK32, VK_FORMAT_A8B8G8R8_UINT_PACK32,
    VK_FORMAT_A8B8G8R8_UNORM_PACK32, VK_FORMAT_ASTC_10x10_SRGB_BLOCK,
    VK_FORMAT_ASTC_10x10_UNORM_BLOCK, VK_FORMAT_ASTC_10x5_SRGB_BLOCK,
    VK_FORMAT_ASTC_10x5_UNORM_BLOCK, VK_FORMAT_ASTC_10x6_SRGB_BLOCK,
    VK_FORMAT_ASTC_10x6_UNORM_BLOCK, VK_FORMAT_ASTC_10x8_SRGB_BLOCK,
    VK_FORMAT_ASTC_10x8_UNORM_BLOCK, VK_FORMAT_ASTC_12x10_SRGB_BLOCK,
    VK_FORMAT_ASTC_12x10_UNORM_BLOCK, VK_FORMAT_ASTC_12x12_SRGB_BLOCK,
    VK_FORMAT_ASTC_12x12_UNORM_BLOCK, VK_FORMAT_ASTC_4x4_SRGB_BLOCK,
    VK_FORMAT_ASTC_4x4_UNORM_BLOCK, VK_FORMAT_ASTC_5x4_SRGB_BLOCK,
    VK_FORMAT_ASTC_5x4_UNORM_BLOCK, VK_FORMAT_ASTC_5x5_SRGB_BLOCK,
    VK_FORMAT_ASTC_5x5_UNORM_BLOCK, VK_FORMAT_ASTC_6x5_SRGB_BLOCK,
    VK_FORMAT_ASTC_6x5_UNORM_BLOCK, VK_FORMAT_ASTC_6x6_SRGB_BLOCK,
    VK_FORMAT_ASTC_6x6_UNORM_BLOCK, VK_FORMAT_ASTC_8x5_SRGB_BLOCK,
    VK_FORMAT_ASTC_8x5_UNORM_BLOCK, VK_FORMAT_ASTC_8x6_SRGB_BLOCK,
    VK_FORMAT_ASTC_8x6_UNORM_BLOCK, VK_FORMAT_ASTC_8x8_SRGB_BLOCK,
    VK_FORMAT_ASTC_8x8_UNORM_BLOCK, VK_FORMAT_B10G11R11_UFLOAT_PACK32,
    VK_FORMAT_B4G4R4A4_UNORM_PACK16, VK_FORMAT_B5G5R5A1_UNORM_PACK16,
    VK_FORMAT_B5G6R5_UNORM_PACK16, VK_FORMAT_B8G8R8A8_SRGB,
    VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_BC1_RGBA_SRGB_BLOCK,
    VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_BC2_SRGB_BLOCK,
    VK_FORMAT_BC2_UNORM_BLOCK, VK_FORMAT_BC3_SRGB_BLOCK,
    VK_FORMAT_BC3_UNORM_BLOCK, VK_FORMAT_BC4_SNORM_BLOCK,
    VK_FORMAT_BC4_UNORM_BLOCK, VK_FORMAT_BC5_SNORM_BLOCK,
    VK_FORMAT_BC5_UNORM_BLOCK, VK_FORMAT_BC6H_SFLOAT_BLOCK,
    VK_FORMAT_BC6H_UFLOAT_BLOCK, VK_FORMAT_BC7_SRGB_BLOCK,
    VK_FORMAT_BC7_UNORM_BLOCK, VK_FORMAT_D16_UNORM,
    VK_FORMAT_D16_UNORM_S8_UINT, VK_FORMAT_X8_D24_UNORM_PACK32,
    VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT,
    VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_E5B9G9R9_UFLOAT_PACK32,
    VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_SINT,
    VK_FORMAT_R16G16B16A16_SNORM, VK_FORMAT_R16G16B16A16_SSCALED,
    VK_FORMAT_R16G16B16A16_UINT, VK_FORMAT_R16G16B16A16_UNORM,
    VK_FORMAT_R16G16B16A16_USCALED, VK_FORMAT_R16G16B16_SFLOAT,
    VK_FORMAT_R16G16B16_SINT, VK_FORMAT_R16G16B16_SNORM,
    VK_FORMAT_R16G16B16_SSCALED, VK_FORMAT_R16G16B16_UINT,
    VK_FORMAT_R16G16B16_UNORM, VK_FORMAT_R16G16B16_USCALED,
    VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R16G16_SINT,
    VK_FORMAT_R16G16_SNORM, VK_FORMAT_R16G16_SSCALED,
    VK_FORMAT_R16G16_UINT, VK_FORMAT_R16G16_UNORM,
    VK_FORMAT_R16G16_USCALED, VK_FORMAT_R16_SFLOAT,
    VK_FORMAT_R16_SINT, VK_FORMAT_R16_SNORM,
    VK_FORMAT_R16_SSCALED, VK_FORMAT_R16_UINT,
    VK_FORMAT_R16_UNORM, VK_FORMAT_R16_USCALED,
    VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32B32A32_SINT,
    VK_FORMAT_R32G32B32A32_UINT, VK_FORMAT_R32G32B32_SFLOAT,
    VK_FORMAT_R32G32B32_SINT, VK_FORMAT_R32G32B32_UINT,
    VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32_SINT,
    VK_FORMAT_R32G32_UINT, VK_FORMAT_R32_SFLOAT,
    VK_FORMAT_R32_SINT, VK_FORMAT_R32_UINT,
    VK_FORMAT_R4G4B4A4_UNORM_PACK16, VK_FORMAT_A4B4G4R4_UNORM_PACK16,
    VK_FORMAT_R4G4_UNORM_PACK8, VK_FORMAT_R5G5B5A1_UNORM_PACK16,
    VK_FORMAT_R5G6B5_UNORM_PACK16, VK_FORMAT_R8G8B8A8_SINT,
    VK_FORMAT_R8G8B8A8_SNORM, VK_FORMAT_R8G8B8A8_SRGB,
    VK_FORMAT_R8G8B8A8_SSCALED, VK_FORMAT_R8G8B8A8_UINT,
    VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_USCALED,
    VK_FORMAT_R8G8B8_SINT, VK_FORMAT_R8G8B8_SNORM,
    VK_FORMAT_R8G8B8_SSCALED, VK_FORMAT_R8G8B8_UINT,
    VK_FORMAT_R8G8B8_UNORM, VK_FORMAT_R8G8B8_USCALED,
    VK_FORMAT_R8G8_SINT, VK_FORMAT_R8G8_SNORM,
    VK_FORMAT_R8G8_SSCALED, VK_FORMAT_R8G8_UINT,
    VK_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8_USCALED,
    VK_FORMAT_R8_SINT, VK_FORMAT_R8_SNORM,
    VK_FORMAT_R8_SSCALED, VK_FORMAT_R8_UINT,
    VK_FORMAT_R8_UNORM, VK_FORMAT_R8_USCALED,
    VK_FORMAT_S8_UINT, VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK,
    VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK, VK_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK,
    VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK, VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK,
    VK_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK, VK_FORMAT_EAC_R11_UNORM_BLOCK,
    VK_FORMAT_EAC_R11_SNORM_BLOCK, VK_FORMAT_EAC_R11G11_UNORM_BLOCK,
    VK_FORMAT_EAC_R11G11_SNORM_BLOCK,
};
// Adding or dropping a format has to update this number, or the build stops. A format absent from
// the list is refused by IsFormatSupported, and TestDepthStencilBlits throws on it, so a format
// that is going to be queried needs an entry, the substitutes below included.
static_assert(FORMAT_LIST.size() == 149);

namespace Alternatives {
// Substitutes stand in order of preference. GetFormatAlternatives hands out only a pointer to the
// first element, so the closing VK_FORMAT_UNDEFINED is the sole end mark: a list without it would
// make GetSupportedFormat read past the array.
constexpr std::array R4G4{VK_FORMAT_R8_UNORM, VK_FORMAT_UNDEFINED};
// Both formats pack 5, 6 and 5 bits into 16, with red and blue in opposite places: the texel size
// is kept, the channel order is not.
constexpr std::array B5G6R5{VK_FORMAT_R5G6B5_UNORM_PACK16, VK_FORMAT_UNDEFINED};
// The three-component formats widen to four components. An element grows, here from 3 to 4 bytes,
// so data laid out for the wanted format does not fit the substitute as it stands.
constexpr std::array R8G8B8_SSCALED{VK_FORMAT_R8G8B8A8_SSCALED, VK_FORMAT_UNDEFINED};
constexpr std::array R16G16B16_SSCALED{VK_FORMAT_R16G16B16A16_SSCALED, VK_FORMAT_UNDEFINED};
constexpr std::array R16G16B16_SFLOAT{VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_UNDEFINED};
constexpr std::array R32G32B32_SFLOAT{VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_UNDEFINED};
// The first choice keeps floating-point range at 64 instead of 32 bits per texel; the 8-bit sRGB
// format is reached only when the first lacks the wanted usage.
constexpr std::array B10G11R11{VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_A8B8G8R8_SRGB_PACK32,
                               VK_FORMAT_UNDEFINED};
// The 32-bit float depth comes before the 16-bit one, which has 8 bits fewer than the 24 asked
// for.
constexpr std::array X8_D24{VK_FORMAT_D32_SFLOAT, VK_FORMAT_D16_UNORM, VK_FORMAT_UNDEFINED};
// All three substitutes are combined formats, so a stencil-only image gains a depth part. The one
// with the smallest depth part is tried first.
constexpr std::array S8{VK_FORMAT_D16_UNORM_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT,
                        VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_UNDEFINED};
constexpr std::array D16S8{VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT,
                           VK_FORMAT_UNDEFINED};
constexpr std::array D24S8{VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D16_UNORM_S8_UINT,
                           VK_FORMAT_UNDEFINED};
constexpr std::array A4B4G4R4{VK_FORMAT_R4G4B4A4_UNORM_PACK16, VK_FORMAT_UNDEFINED};
} // namespace Alternatives

// A null result means that no list is defined, which GetSupportedFormat reports differently from a
// list whose entries all fail. The arrays are constants at namespace scope, so the returned
// pointers stay valid for the whole run.
const VkFormat* GetFormatAlternatives(VkFormat format) {
    switch (format) {
    case VK_FORMAT_R4G4_UNORM_PACK8:
        return Alternatives::R4G4.data();
    case VK_FORMAT_B5G6R5_UNORM_PACK16:
        return Alternatives::B5G6R5.data();
    case VK_FORMAT_R8G8B8_SSCALED:
        return Alternatives::R8G8B8_SSCALED.data();
    case VK_FORMAT_R16G16B16_SSCALED:
        return Alternatives::R16G16B16_SSCALED.data();
    case VK_FORMAT_R16G16B16_SFLOAT:
        return Alternatives::R16G16B16_SFLOAT.data();
    case VK_FORMAT_R32G32B32_SFLOAT:
        return Alternatives::R32G32B32_SFLOAT.data();
    case VK_FORMAT_B10G11R11_UFLOAT_PACK32:
        return Alternatives::B10G11R11.data();
    case VK_FORMAT_X8_D24_UNORM_PACK32:
        return Alternatives::X8_D24.data();
    case VK_FORMAT_S8_UINT:
        return Alternatives::S8.data();
    case VK_FORMAT_D16_UNORM_S8_UINT:
        return Alternatives::D16S8.data();
    case VK_FORMAT_D24_UNORM_S8_UINT:
        return Alternatives::D24S8.data();
    case VK_FORMAT_A4B4G4R4_UNORM_PACK16:
        return Alternatives::A4B4G4R4.data();
    default:
        return nullptr;
    }
}

// Picks the feature mask that matches how the format will be used, since a format can support a
// usage with optimal tiling and lack it with linear tiling. A value outside the three cases yields
// 0, that is, no features.
VkFormatFeatureFlags FormatFeatures(const VkFormatProperties& props, FormatType type) {
    switch (type) {
    case FormatType::Linear:
        return props.linearTilingFeatures;
    case FormatType::Optimal:
        return props.optimalTilingFeatures;
    case FormatType::Buffer:
        return props.bufferFeatures;
    }
    return 0;
}

// Zeroes every member after sType and pNext, keeping the chain intact.
template <typename Record>
void ResetRecord(Record& record) {
    // Assigning {} wipes the link along with the feature bits, so both header members are saved
    // first. Without that, the records behind this one would drop out of the creation chain and
    // their features would not be requested.
    const VkStructureType type = record.sType;
    void* const next = record.pNext;
    record = {};
    record.sType = type;
    record.pNext = next;
}

// Appends `record` to the chain whose last link is `*next`.
template <typename Record>
void Chain(void**& next, Record& record, VkStructureType type) {
    // `next` is a reference to the caller's cursor. With the cursor at head.pNext, chaining A
    // makes head point to A and moves the cursor to A.pNext, where the following call stores its
    // record. Each record is ended with a null link on entry, so the list is well formed after
    // every call and an old link in a reused record is discarded.
    record.sType = type;
    record.pNext = nullptr;
    *next = &record;
    next = &record.pNext;
}

constexpr VkFormatFeatureFlags BLIT_BITS =
    VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT;

// One priority for every queue, alive as long as the program.
constexpr float QUEUE_PRIORITY = 1.0f;

} // namespace

// Probes the physical device, trims extensions and features to what will be used, then creates the
// logical device. CreateLogicalDevice is the point where the extension names and feature records
// take effect, so a step that removes something has to stand before it. The queues and the
// allocator need the logical device and come after. Missing queue families throw out of the
// constructor, while an unsuitable probe result does not.
Device::Device(VkInstance instance_, vk::PhysicalDevice physical_, VkSurfaceKHR surface,
               const vk::InstanceDispatch& table)
    : instance{instance_}, physical{physical_} {
    // Copies the instance-level functions into the base part of the table that is later passed to
    // vk::Device::Create.
    static_cast<vk::InstanceDispatch&>(dispatch) = table;
    // Filled before the first format query: the depth-stencil tests in ComputeDerivedFlags, and
    // later GetSupportedFormat, read this table instead of asking the driver again.
    FillFormatTable();
    // The result decides only whether the warning appears, but the call itself is essential: it
    // fills the properties, the features and the extension sets that the later steps read.
    if (!GetSuitability(surface != nullptr)) {
        LOG_WARNING(Render_Vulkan, "Unsuitable driver - continuing anyways");
    }
    if (surface == nullptr) {
        // Without a surface the instance may lack the surface extension the
        // swapchain extensions depend on; a device that never presents
        // does not enable them.
        RemoveExtension(extensions.swapchain, "VK_KHR_swapchain");
        RemoveExtension(extensions.swapchain_mutable_format, "VK_KHR_swapchain_mutable_format");
    }
    // ApplyDriverWorkarounds reads nvidia_generation, so it has to be known by then. On other
    // drivers the member keeps its initial value.
    if (properties.driver.driverID == VK_DRIVER_ID_NVIDIA_PROPRIETARY) {
        ComputeNvidiaGeneration();
    }
    SetupFamilies(surface);
    const std::vector<VkDeviceQueueCreateInfo> queue_infos = GetDeviceQueueCreateInfos();
    // Taken early but still current at creation: the pointer leads to members of this object, so
    // feature bits that the steps below clear in the chained records are already clear when
    // CreateLogicalDevice follows the chain.
    const void* const chain_head = BuildCreationChainHead();
    // Remembered before ApplyDriverWorkarounds may clear the bit, since that function needs the
    // driver's own answer to tell hardware apart even after the feature has been switched off.
    const bool reported_float16 = features.shader_float16_int8.shaderFloat16 != VK_FALSE;
    // Sets integrated_gpu, which CollectPhysicalMemoryInfo needs, and the blit flags that
    // ApplyDriverWorkarounds logs, so it runs ahead of both.
    ComputeDerivedFlags();
    CollectPhysicalMemoryInfo();
    CollectToolingInfo();
    ApplyDriverWorkarounds(reported_float16);
    CheckBrokenCompute();
    LimitVertexInputs();
    ApplyDynamicStateSettings();
    // The record is reset together with the name, because a feature bit left set in the creation
    // chain without its extension would be an invalid request.
    if (!Settings::values.vertex_input_dynamic_state.GetValue()) {
        RemoveExtensionFeature(extensions.vertex_input_dynamic_state,
                               features.vertex_input_dynamic_state,
                               "VK_EXT_vertex_input_dynamic_state");
    }
    ApplyPipelineLibrarySetting();
    CreateLogicalDevice(queue_infos, chain_head);
    graphics_queue = logical.GetQueue(graphics_family_index);
    present_queue = logical.GetQueue(present_family_index);
    // Built on the finished logical device, and told whether the memory budget extension survived
    // the steps above.
    allocator = std::make_unique<DeviceMemoryAllocator>(logical, physical,
                                                        extensions.memory_budget);
    InitializeGPULogging();
}

// The body runs before the members are destroyed, so the allocator is released while the logical
// device it was built on still exists. Resetting it explicitly keeps this independent of the order
// in which the members are declared.
Device::~Device() {
    ShutdownGPULogging();
    allocator.reset();
    crash_dump_tracker.reset();
    format_table.clear();
    tracked_heaps.clear();
    reported_extensions.clear();
    enabled_extensions.clear();
}

// ---- Capability probe -------------------------------------------------

bool Device::GetSuitability(bool requires_swapchain) {
    // Problems are gathered in this flag instead of returning at the first one. The constructor
    // carries on with an unsuitable device and needs the later steps of this probe to have run,
    // and the log then names all the missing items at once.
    bool suitable = true;
    properties.properties = physical.GetProperties();
    // Despite its name, this member holds the API version of the physical device. ScanExtensions
    // and BuildFeatureChain compare it with 1.2 and 1.3.
    instance_version = properties.properties.apiVersion;
    ASSERT(instance_version >= VK_API_VERSION_1_1);

    // The driver ID is needed before the full property query: CheckMandatoryFeatures uses it to
    // allow fallbacks, while QueryProperties has to wait until the extension flags and features
    // are known. QueryProperties fills this record a second time.
    properties.driver = {};
    properties.driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
    VkPhysicalDeviceProperties2 driver_query{};
    driver_query.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    driver_query.pNext = &properties.driver;
    physical.GetProperties2(driver_query);

    reported_extensions.clear();
    for (const VkExtensionProperties& extension : physical.EnumerateDeviceExtensionProperties()) {
        reported_extensions.insert(extension.extensionName);
    }
    // ChooseRobustness must follow the scan, because it edits the set that ScanExtensions clears
    // and rebuilds.
    ScanExtensions();
    ChooseRobustness();

    for (const char* name : RECOMMENDED_EXTENSIONS) {
        if (!enabled_extensions.contains(std::string_view{name})) {
            LOG_INFO(Render_Vulkan, "Device doesn't support extension {}", name);
        }
    }
    for (const char* name : MANDATORY_EXTENSIONS) {
        if (!enabled_extensions.contains(std::string_view{name})) {
            LOG_ERROR(Render_Vulkan, "Missing required extension {}", name);
            suitable = false;
        }
    }
    if (requires_swapchain && !enabled_extensions.contains(std::string_view{"VK_KHR_swapchain"})) {
        LOG_ERROR(Render_Vulkan, "Missing required extension {}", "VK_KHR_swapchain");
        suitable = false;
    }

    BuildFeatureChain();
    // One call fills all the chained records. The core features land in the head, not in
    // features.features, hence the copy on the next line.
    physical.GetFeatures2(feature_query_head);
    features.features = feature_query_head.features;

    // Reported for diagnosis only. The records hold the driver's own answers at this point, before
    // RemoveUnsuitableExtensions clears some of them.
    const std::array<std::pair<bool, const char*>, 20> recommended_features{{
        {features.bit16_storage.storageBuffer16BitAccess, "storageBuffer16BitAccess"},
        {features.bit8_storage.storageBuffer8BitAccess, "storageBuffer8BitAccess"},
        {features.custom_border_color.customBorderColors, "customBorderColors"},
        {features.depth_bias_control.depthBiasControl, "depthBiasControl"},
        {features.depth_bias_control.leastRepresentableValueForceUnormRepresentation,
         "leastRepresentableValueForceUnormRepresentation"},
        {features.depth_bias_control.depthBiasExact, "depthBiasExact"},
        {features.extended_dynamic_state.extendedDynamicState, "extendedDynamicState"},
        {features.format_a4b4g4r4.formatA4B4G4R4, "formatA4B4G4R4"},
        {features.image_robustness.robustImageAccess, "robustImageAccess"},
        {features.index_type_uint8.indexTypeUint8, "indexTypeUint8"},
        {features.primitive_topology_list_restart.primitiveTopologyListRestart,
         "primitiveTopologyListRestart"},
        {features.provoking_vertex.provokingVertexLast, "provokingVertexLast"},
        {features.robustness2.nullDescriptor, "nullDescriptor"},
        {features.shader_float16_int8.shaderFloat16, "shaderFloat16"},
        {features.shader_float16_int8.shaderInt8, "shaderInt8"},
        {features.synchronization2.synchronization2, "synchronization2"},
        {features.timeline_semaphore.timelineSemaphore, "timelineSemaphore"},
        {features.transform_feedback.transformFeedback, "transformFeedback"},
        {features.uniform_buffer_standard_layout.uniformBufferStandardLayout,
         "uniformBufferStandardLayout"},
        {features.vertex_input_dynamic_state.vertexInputDynamicState, "vertexInputDynamicState"},
    }};
    for (const auto& [supported, name] : recommended_features) {
        if (!supported) {
            LOG_INFO(Render_Vulkan, "Device doesn't support feature {}", name);
        }
    }
    // The compound assignment evaluates its right side even when `suitable` is already false, so
    // missing features are logged regardless of earlier failures.
    suitable &= CheckMandatoryFeatures();

    // The order is fixed. QueryProperties needs the features just read to decide on the
    // subgroup-size record, and RemoveUnsuitableExtensions judges subgroup sizes and
    // transform-feedback buffers from the properties it obtains.
    QueryProperties();
    RemoveUnsuitableExtensions();
    suitable &= CheckLimits();

    const VkDriverId driver = properties.driver.driverID;
    if (extensions.extended_dynamic_state3 && driver == VK_DRIVER_ID_SAMSUNG_PROPRIETARY) {
        LOG_WARNING(Render_Vulkan,
                    "Samsung: Disabling broken extendedDynamicState3ColorBlendEquation");
        features.extended_dynamic_state3.extendedDynamicState3ColorBlendEnable = VK_FALSE;
        features.extended_dynamic_state3.extendedDynamicState3ColorBlendEquation = VK_FALSE;
    } else if (extensions.vertex_input_dynamic_state &&
               (driver == VK_DRIVER_ID_NVIDIA_PROPRIETARY ||
                driver == VK_DRIVER_ID_INTEL_PROPRIETARY_WINDOWS)) {
        LOG_WARNING(Render_Vulkan, "Disabling broken VK_EXT_vertex_input_dynamic_state");
        RemoveExtensionFeature(extensions.vertex_input_dynamic_state,
                               features.vertex_input_dynamic_state,
                               "VK_EXT_vertex_input_dynamic_state");
    }
    // Clears only feature bits. The names and flags of these extensions go later, when
    // ApplyDynamicStateSettings acts on the same setting.
    if (Settings::values.dyna_state.GetValue() == Settings::ExtendedDynamicState::Disabled) {
        LOG_INFO(Render_Vulkan,
                 "Extended Dynamic State disabled by user setting, clearing all EDS features");
        features.extended_dynamic_state.extendedDynamicState = VK_FALSE;
        features.extended_dynamic_state2.extendedDynamicState2 = VK_FALSE;
        auto& eds3 = features.extended_dynamic_state3;
        eds3.extendedDynamicState3DepthClampEnable = VK_FALSE;
        eds3.extendedDynamicState3LogicOpEnable = VK_FALSE;
        eds3.extendedDynamicState3ColorBlendEnable = VK_FALSE;
        eds3.extendedDynamicState3ColorBlendEquation = VK_FALSE;
        eds3.extendedDynamicState3ColorWriteMask = VK_FALSE;
    }
    return suitable;
}

void Device::ScanExtensions() {
    enabled_extensions.clear();
    // Flags are only raised here; the flag of a name that is not reported keeps its earlier value.
    const auto scan = [this](const char* name, bool& flag) {
        if (reported_extensions.contains(std::string_view{name})) {
            enabled_extensions.insert(name);
            flag = true;
        }
    };
// The feature tables drive both this scan and BuildFeatureChain, so one table row is enough to
// have an extension enabled and its record queried.
#define SCAN_FEATURE(type, stype, name, member) scan(name, extensions.member);
#define SCAN_EXTENSION(name, member) scan(name, extensions.member);
    if (instance_version < VERSION_1_2) {
        FOR_EACH_VK_FEATURE_1_2(SCAN_FEATURE)
    }
    if (instance_version < VERSION_1_3) {
        FOR_EACH_VK_FEATURE_1_3(SCAN_FEATURE)
    }
    FOR_EACH_VK_FEATURE_EXT(SCAN_FEATURE)
    FOR_EACH_VK_EXTENSION(SCAN_EXTENSION)
#undef SCAN_FEATURE
#undef SCAN_EXTENSION
}

// Leaves at most one of the two robustness names enabled, with the KHR one preferred when both are
// reported. Whichever is chosen, later code uses the same flag, robustness_2, and the same record,
// features.robustness2.
void Device::ChooseRobustness() {
    if (reported_extensions.contains(std::string_view{"VK_KHR_robustness2"})) {
        enabled_extensions.erase("VK_EXT_robustness2");
        enabled_extensions.insert("VK_KHR_robustness2");
        extensions.robustness_2 = true;
    } else if (reported_extensions.contains(std::string_view{"VK_EXT_robustness2"})) {
        enabled_extensions.insert("VK_EXT_robustness2");
        extensions.robustness_2 = true;
    } else {
        extensions.robustness_2 = false;
    }
}

// Links the feature records into one list behind feature_query_head. The list serves twice: the
// driver first writes into it what it supports, and at device creation it is read as what is
// requested. For the 1.2 and 1.3 tables either the core version or the extension flag is enough to
// link a record. The links are addresses of members of this object, so they are valid only while
// it stays in place.
void Device::BuildFeatureChain() {
    feature_query_head = {};
    feature_query_head.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    void** next = &feature_query_head.pNext;
// The 1.1 records need no condition, since GetSuitability asserts an API version of at least 1.1.
#define CHAIN_ALWAYS_1_1(type, stype, member) Chain(next, features.member, stype);
    FOR_EACH_VK_FEATURE_1_1(CHAIN_ALWAYS_1_1)
#undef CHAIN_ALWAYS_1_1
    const bool robustness_record = extensions.robustness2 || extensions.robustness_2;
// The robustness record must also be linked when the driver reports only the KHR name, in which
// case its own table flag has not been raised by the EXT name. Comparing addresses singles out
// that one row while the macro expands for the whole table.
#define CHAIN_IF_FLAGGED(type, stype, name, member)                                                \
    if (extensions.member || (&features.member == static_cast<void*>(&features.robustness2) &&     \
                              robustness_record)) {                                                \
        Chain(next, features.member, stype);                                                       \
    }
    FOR_EACH_VK_FEATURE_EXT(CHAIN_IF_FLAGGED)
#undef CHAIN_IF_FLAGGED
#define CHAIN_1_2(type, stype, name, member)                                                       \
    if (instance_version >= VERSION_1_2 || extensions.member) {                                    \
        Chain(next, features.member, stype);                                                       \
    }
    FOR_EACH_VK_FEATURE_1_2(CHAIN_1_2)
#undef CHAIN_1_2
#define CHAIN_1_3(type, stype, name, member)                                                       \
    if (instance_version >= VERSION_1_3 || extensions.member) {                                    \
        Chain(next, features.member, stype);                                                       \
    }
    FOR_EACH_VK_FEATURE_1_3(CHAIN_1_3)
#undef CHAIN_1_3
}

// Reads the copy in features.features, so that copy has to be made first. On MoltenVK four of the
// names may be absent without making the device unsuitable: a missing wideLines is logged at info
// level there and is an error elsewhere, while a missing depthClamp is an error on every driver.
bool Device::CheckMandatoryFeatures() {
    const VkPhysicalDeviceFeatures& core = features.features;
    const std::array<std::pair<VkBool32, const char*>, 29> mandatory{{
        {core.depthBiasClamp, "depthBiasClamp"},
        {core.depthClamp, "depthClamp"},
        {core.drawIndirectFirstInstance, "drawIndirectFirstInstance"},
        {core.dualSrcBlend, "dualSrcBlend"},
        {core.fillModeNonSolid, "fillModeNonSolid"},
        {core.fragmentStoresAndAtomics, "fragmentStoresAndAtomics"},
        {core.geometryShader, "geometryShader"},
        {core.imageCubeArray, "imageCubeArray"},
        {core.independentBlend, "independentBlend"},
        {core.largePoints, "largePoints"},
        {core.logicOp, "logicOp"},
        {core.multiDrawIndirect, "multiDrawIndirect"},
        {core.multiViewport, "multiViewport"},
        {core.occlusionQueryPrecise, "occlusionQueryPrecise"},
        {core.robustBufferAccess, "robustBufferAccess"},
        {core.samplerAnisotropy, "samplerAnisotropy"},
        {core.sampleRateShading, "sampleRateShading"},
        {core.shaderClipDistance, "shaderClipDistance"},
        {core.shaderCullDistance, "shaderCullDistance"},
        {core.shaderImageGatherExtended, "shaderImageGatherExtended"},
        {core.shaderStorageImageWriteWithoutFormat, "shaderStorageImageWriteWithoutFormat"},
        {core.tessellationShader, "tessellationShader"},
        {core.vertexPipelineStoresAndAtomics, "vertexPipelineStoresAndAtomics"},
        {core.wideLines, "wideLines"},
        {features.host_query_reset.hostQueryReset, "hostQueryReset"},
        {features.shader_demote_to_helper_invocation.shaderDemoteToHelperInvocation,
         "shaderDemoteToHelperInvocation"},
        {features.shader_draw_parameters.shaderDrawParameters, "shaderDrawParameters"},
        {features.variable_pointer.variablePointers, "variablePointers"},
        {features.variable_pointer.variablePointersStorageBuffer, "variablePointersStorageBuffer"},
    }};
    const bool moltenvk = properties.driver.driverID == VK_DRIVER_ID_MOLTENVK;
    bool suitable = true;
    for (const auto& [supported, name] : mandatory) {
        if (supported) {
            continue;
        }
        const std::string_view feature{name};
        const bool has_fallback = feature == "geometryShader" || feature == "logicOp" ||
                                  feature == "shaderCullDistance" || feature == "wideLines";
        if (moltenvk && has_fallback) {
            LOG_INFO(Render_Vulkan, "MoltenVK missing feature {} - using fallback", name);
        } else {
            LOG_ERROR(Render_Vulkan, "Missing required feature {}", name);
            suitable = false;
        }
    }
    return suitable;
}

// Builds a second list, for properties, from the records whose extensions or features are present.
// A record that is left out keeps the contents it had, so its values mean something only together
// with the matching flag or feature.
void Device::QueryProperties() {
    property_query_head = {};
    property_query_head.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    void** next = &property_query_head.pNext;
    // Chain rewrites the type and the link, so the driver record can be used again here although
    // it already took part in the one-record query of GetSuitability.
    Chain(next, properties.driver, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES);
    Chain(next, properties.subgroup_properties,
          VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_PROPERTIES);
    if (extensions.shader_float_controls) {
        Chain(next, properties.float_controls,
              VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FLOAT_CONTROLS_PROPERTIES);
    }
    if (extensions.push_descriptor) {
        Chain(next, properties.push_descriptor,
              VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PUSH_DESCRIPTOR_PROPERTIES_KHR);
    }
    // Both conditions are needed: where subgroup size control is core, the scan leaves the
    // extension flag unset, yet the sizes are still required for the test in
    // RemoveUnsuitableExtensions.
    if (extensions.subgroup_size_control || features.subgroup_size_control.subgroupSizeControl) {
        Chain(next, properties.subgroup_size_control,
              VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_SIZE_CONTROL_PROPERTIES);
    }
    if (extensions.transform_feedback) {
        Chain(next, properties.transform_feedback,
              VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TRANSFORM_FEEDBACK_PROPERTIES_EXT);
    }
    if (extensions.graphics_pipeline_library) {
        Chain(next, properties.graphics_pipeline_library,
              VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_GRAPHICS_PIPELINE_LIBRARY_PROPERTIES_EXT);
    }
    if (extensions.maintenance5) {
        Chain(next, properties.maintenance5,
              VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_5_PROPERTIES_KHR);
    }
    physical.GetProperties2(property_query_head);
    // As with the features, the core part arrives in the head and is copied to where the rest of
    // the class reads it.
    properties.properties = property_query_head.properties;
}

bool Device::CheckLimits() {
    const VkPhysicalDeviceLimits& limits = properties.properties.limits;
    const std::array<std::tuple<const char*, u32, u32>, 4> minimums{{
        {"maxUniformBufferRange", 65536, limits.maxUniformBufferRange},
        {"maxViewports", 16, limits.maxViewports},
        {"maxColorAttachments", 8, limits.maxColorAttachments},
        {"maxClipDistances", 8, limits.maxClipDistances},
    }};
    bool suitable = true;
    // Each limit is tested even after a failure, so the log shows them all. A device reporting 8
    // for maxViewports, for example, fails against 16, while one reporting exactly 16 passes.
    for (const auto& [name, minimum, value] : minimums) {
        if (value < minimum) {
            LOG_ERROR(Render_Vulkan, "{} has to be {} or greater but it is {}", name, minimum,
                      value);
            suitable = false;
        }
    }
    return suitable;
}

// ---- Extension pruning ------------------------------------------------

void Device::RemoveUnsuitableExtensions() {
    auto& ext = extensions;
    auto& f = features;
    // Sets the flag from the condition and, when that is false, drops the name and zeroes the
    // record if the name was enabled. The flag's old value does not matter unless the condition
    // names it, so a feature that is core gets its flag raised here without an extension name: on
    // a 1.3 device a set shaderDemoteToHelperInvocation bit raises
    // ext.shader_demote_to_helper_invocation.
    const auto prune = [this](bool& flag, bool value, auto& record, const std::string& name) {
        flag = value;
        RemoveExtensionFeatureIfUnsuitable(flag, record, name);
    };

    prune(ext.color_write_enable, f.color_write_enable.colorWriteEnable, f.color_write_enable,
          "VK_EXT_color_write_enable");
    // Both bits are required, because without customBorderColorWithoutFormat a sampler would have
    // to state the format its border color is meant for.
    prune(ext.custom_border_color,
          ext.custom_border_color && f.custom_border_color.customBorderColors &&
              f.custom_border_color.customBorderColorWithoutFormat,
          f.custom_border_color, "VK_EXT_custom_border_color");
    // Reads ext.custom_border_color as the call above left it, so these two calls must keep their
    // order: losing custom border colors also takes away the swizzle.
    prune(ext.border_color_swizzle,
          ext.border_color_swizzle && ext.custom_border_color &&
              f.border_color_swizzle.borderColorSwizzle &&
              f.border_color_swizzle.borderColorSwizzleFromImage,
          f.border_color_swizzle, "VK_EXT_border_color_swizzle");
    prune(ext.depth_bias_control,
          f.depth_bias_control.depthBiasControl &&
              f.depth_bias_control.leastRepresentableValueForceUnormRepresentation,
          f.depth_bias_control, "VK_EXT_depth_bias_control");
    prune(ext.depth_clip_control, f.depth_clip_control.depthClipControl, f.depth_clip_control,
          "VK_EXT_depth_clip_control");
    prune(ext.extended_dynamic_state, f.extended_dynamic_state.extendedDynamicState,
          f.extended_dynamic_state, "VK_EXT_extended_dynamic_state");
    prune(ext.extended_dynamic_state2, f.extended_dynamic_state2.extendedDynamicState2,
          f.extended_dynamic_state2, "VK_EXT_extended_dynamic_state2");
    // The summary flags are the condition of the next call, so they must be computed first.
    ComputeDynamicState3Summary();
    prune(ext.extended_dynamic_state3, eds3_blend_state || eds3_enable_state,
          f.extended_dynamic_state3, "VK_EXT_extended_dynamic_state3");

    // Of this record only nullDescriptor stays requested. The record is part of the creation
    // chain, so clearing the two access bits here keeps them from being enabled on the device.
    f.robustness2.robustBufferAccess2 = VK_FALSE;
    f.robustness2.robustImageAccess2 = VK_FALSE;
    // The name passed has to be the one that ChooseRobustness enabled; with the other, an
    // unsuitable extension would stay in the set.
    prune(ext.robustness_2, f.robustness2.nullDescriptor, f.robustness2,
          enabled_extensions.contains(std::string_view{"VK_KHR_robustness2"})
              ? "VK_KHR_robustness2"
              : "VK_EXT_robustness2");
    prune(ext.image_robustness, f.image_robustness.robustImageAccess, f.image_robustness,
          "VK_EXT_image_robustness");
    // Buffer and shared-memory atomics are needed together; support for one alone counts as none.
    prune(ext.shader_atomic_int64,
          f.shader_atomic_int64.shaderBufferInt64Atomics &&
              f.shader_atomic_int64.shaderSharedInt64Atomics,
          f.shader_atomic_int64, "VK_KHR_shader_atomic_int64");
    prune(ext.shader_demote_to_helper_invocation,
          f.shader_demote_to_helper_invocation.shaderDemoteToHelperInvocation,
          f.shader_demote_to_helper_invocation, "VK_EXT_shader_demote_to_helper_invocation");
    // Kept only when 32 lies within the supported range. Sizes from 8 to 32 pass; 64 to 128 fails
    // on the lower bound and 4 to 16 on the upper one.
    prune(ext.subgroup_size_control,
          f.subgroup_size_control.subgroupSizeControl &&
              properties.subgroup_size_control.minSubgroupSize <= 32 &&
              properties.subgroup_size_control.maxSubgroupSize >= 32,
          f.subgroup_size_control, "VK_EXT_subgroup_size_control");
    // A driver that reports the feature with zero capture buffers is treated as lacking it.
    prune(ext.transform_feedback,
          f.transform_feedback.transformFeedback &&
              properties.transform_feedback.maxTransformFeedbackBuffers != 0,
          f.transform_feedback, "VK_EXT_transform_feedback");
    prune(ext.vertex_input_dynamic_state, f.vertex_input_dynamic_state.vertexInputDynamicState,
          f.vertex_input_dynamic_state, "VK_EXT_vertex_input_dynamic_state");
    // With the setting off the extension is dropped even when supported, and without a warning,
    // since that is a choice and not a shortcoming of the device.
    if (Settings::values.shader_feedback.GetValue()) {
        prune(ext.pipeline_executable_properties,
              f.pipeline_executable_properties.pipelineExecutableInfo,
              f.pipeline_executable_properties, "VK_KHR_pipeline_executable_properties");
    } else {
        RemoveExtensionFeature(ext.pipeline_executable_properties,
                               f.pipeline_executable_properties,
                               "VK_KHR_pipeline_executable_properties");
    }
    // These abilities are used as a set: if one access width, the scalar layout or plain
    // shaderInt16 is missing, the whole extension goes.
    const auto& workgroup = f.workgroup_memory_explicit_layout;
    prune(ext.workgroup_memory_explicit_layout,
          f.features.shaderInt16 && workgroup.workgroupMemoryExplicitLayout &&
              workgroup.workgroupMemoryExplicitLayout8BitAccess &&
              workgroup.workgroupMemoryExplicitLayout16BitAccess &&
              workgroup.workgroupMemoryExplicitLayoutScalarBlockLayout,
          f.workgroup_memory_explicit_layout, "VK_KHR_workgroup_memory_explicit_layout");
    // These extensions are handled without a feature record, so the flag simply mirrors whether
    // the name is in the enabled set.
    const auto keep_if_enabled = [this](bool& flag, const std::string& name) {
        flag = enabled_extensions.contains(name);
        RemoveExtensionIfUnsuitable(flag, name);
    };
    keep_if_enabled(ext.maintenance1, "VK_KHR_maintenance1");
    keep_if_enabled(ext.maintenance2, "VK_KHR_maintenance2");
    keep_if_enabled(ext.maintenance3, "VK_KHR_maintenance3");
    prune(ext.maintenance4, f.maintenance4.maintenance4, f.maintenance4, "VK_KHR_maintenance4");
    prune(ext.maintenance5, f.maintenance5.maintenance5, f.maintenance5, "VK_KHR_maintenance5");
    prune(ext.maintenance6, f.maintenance6.maintenance6, f.maintenance6, "VK_KHR_maintenance6");
    keep_if_enabled(ext.maintenance7, "VK_KHR_maintenance7");
    keep_if_enabled(ext.maintenance8, "VK_KHR_maintenance8");
    prune(ext.synchronization2, f.synchronization2.synchronization2, f.synchronization2,
          "VK_KHR_synchronization2");
}

// Reduces the individual dynamic-state bits to the flags that later decisions use. Blending is all
// or nothing: enable, equation and write mask must all be dynamic. The other states count singly,
// and those that refer to another extension also need that extension. One usable group keeps the
// extension: a device with only the LogicOpEnable bit ends with eds3_blend_state false and
// eds3_enable_state true.
void Device::ComputeDynamicState3Summary() {
    const auto& eds3 = features.extended_dynamic_state3;
    eds3_blend_state = eds3.extendedDynamicState3ColorBlendEnable &&
                       eds3.extendedDynamicState3ColorBlendEquation &&
                       eds3.extendedDynamicState3ColorWriteMask;
    eds3_depth_clamp_enable = eds3.extendedDynamicState3DepthClampEnable;
    eds3_logic_op_enable = eds3.extendedDynamicState3LogicOpEnable;
    // The dynamic line mode counts only if rectangular lines can really be selected; the stipple
    // flag below likewise asks for their stippled form.
    eds3_line_rasterization_mode = eds3.extendedDynamicState3LineRasterizationMode &&
                                   extensions.line_rasterization &&
                                   features.line_rasterization.rectangularLines;
    eds3_conservative_rasterization_mode =
        eds3.extendedDynamicState3ConservativeRasterizationMode &&
        extensions.conservative_rasterization;
    eds3_line_stipple_enable = eds3.extendedDynamicState3LineStippleEnable &&
                               extensions.line_rasterization &&
                               features.line_rasterization.stippledRectangularLines;
    eds3_alpha_to_coverage_enable = eds3.extendedDynamicState3AlphaToCoverageEnable;
    // Making alpha-to-one dynamic does not replace the core alphaToOne feature, so both are
    // required.
    eds3_alpha_to_one_enable =
        eds3.extendedDynamicState3AlphaToOneEnable && features.features.alphaToOne;
    eds3_enable_state = eds3_depth_clamp_enable || eds3_logic_op_enable ||
                        eds3_line_rasterization_mode || eds3_conservative_rasterization_mode ||
                        eds3_line_stipple_enable || eds3_alpha_to_coverage_enable ||
                        eds3_alpha_to_one_enable;
    if (!eds3_blend_state && !eds3_enable_state) {
        eds3_depth_clamp_enable = eds3_logic_op_enable = eds3_line_rasterization_mode = false;
        eds3_conservative_rasterization_mode = eds3_line_stipple_enable = false;
        eds3_alpha_to_coverage_enable = eds3_alpha_to_one_enable = false;
        extensions.extended_dynamic_state3 = false;
    }
}

// Does nothing for a name that is not enabled, so an absent extension causes no warning. The
// caller's own flag is not touched.
void Device::RemoveExtensionIfUnsuitable(bool is_suitable, const std::string& extension_name) {
    if (!is_suitable && enabled_extensions.contains(extension_name)) {
        LOG_WARNING(Render_Vulkan, "Removing unsuitable extension {}", extension_name);
        enabled_extensions.erase(extension_name);
    }
}

template <typename Record>
void Device::RemoveExtensionFeatureIfUnsuitable(bool is_suitable, Record& record,
                                                const std::string& extension_name) {
    // The name and the record go together, so that the creation chain does not request a feature
    // of an extension that is no longer enabled. A record whose name was not enabled is left as
    // the driver filled it.
    if (!is_suitable && enabled_extensions.contains(extension_name)) {
        LOG_WARNING(Render_Vulkan, "Removing features for unsuitable extension {}",
                    extension_name);
        enabled_extensions.erase(extension_name);
        ResetRecord(record);
    }
}

// Unlike the conditional pair above, this drops the extension without a test or a log line and
// clears the caller's flag too. Erasing a name that is not in the set has no effect, so it may be
// called twice.
void Device::RemoveExtension(bool& extension, const std::string& extension_name) {
    extension = false;
    enabled_extensions.erase(extension_name);
}

template <typename Record>
void Device::RemoveExtensionFeature(bool& extension, Record& record,
                                    const std::string& extension_name) {
    // The record is reset even if the name was not enabled, so a feature that is available through
    // the core version is switched off as well.
    RemoveExtension(extension, extension_name);
    ResetRecord(record);
}

// ---- Construction steps -----------------------------------------------

void Device::FillFormatTable() {
    // Asks the driver once per listed format; later lookups are served from the table.
    for (const VkFormat format : FORMAT_LIST) {
        format_table.emplace(format, physical.GetFormatProperties(format));
    }
}

// Infers the hardware generation from which extensions are reported and what their properties say,
// testing for the newest first. It looks in reported_extensions because these extensions serve
// only as markers and need not be enabled.
void Device::ComputeNvidiaGeneration() {
    const auto reported = [this](std::string_view name) {
        return reported_extensions.contains(name);
    };
    // Queries one record on its own. The record is a local of the caller and must not be linked
    // into property_query_head, which outlives it.
    const auto query = [this](auto& record, VkStructureType type) {
        record.sType = type;
        VkPhysicalDeviceProperties2 head{};
        head.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
        head.pNext = &record;
        physical.GetProperties2(head);
    };
    if (reported("VK_KHR_fragment_shading_rate")) {
        VkPhysicalDeviceFragmentShadingRatePropertiesKHR shading_rate{};
        query(shading_rate, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FRAGMENT_SHADING_RATE_PROPERTIES_KHR);
        nvidia_generation = shading_rate.primitiveFragmentShadingRateWithMultipleViewports
                                ? NvidiaGeneration::AmpereOrNewer
                                : NvidiaGeneration::Turing;
    } else if (reported("VK_EXT_blend_operation_advanced")) {
        VkPhysicalDeviceBlendOperationAdvancedPropertiesEXT blend{};
        query(blend, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BLEND_OPERATION_ADVANCED_PROPERTIES_EXT);
        // A limit of exactly 1 settles the matter. Any other value moves on to conservative
        // rasterization, where degenerateLinesRasterized separates the two newer results; if that
        // extension is absent, the oldest generation is assumed.
        if (blend.advancedBlendMaxColorAttachments == 1) {
            nvidia_generation = NvidiaGeneration::Maxwell;
        } else if (reported("VK_EXT_conservative_rasterization")) {
            VkPhysicalDeviceConservativeRasterizationPropertiesEXT conservative{};
            query(conservative,
                  VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CONSERVATIVE_RASTERIZATION_PROPERTIES_EXT);
            nvidia_generation = conservative.degenerateLinesRasterized ? NvidiaGeneration::Volta
                                                                       : NvidiaGeneration::Pascal;
        } else {
            nvidia_generation = NvidiaGeneration::KeplerOrOlder;
        }
    } else {
        nvidia_generation = NvidiaGeneration::KeplerOrOlder;
    }
}

// Finds a graphics family and, when there is a surface, a family that can present to it. The walk
// stops once both are known, but until then a later match replaces an earlier one, which favours a
// shared family. If family 0 has graphics only and family 1 has graphics and present, both indices
// become 1; if family 1 can only present, the result is 0 and 1.
void Device::SetupFamilies(VkSurfaceKHR surface) {
    const std::vector<VkQueueFamilyProperties> families = physical.GetQueueFamilyProperties();
    std::optional<u32> graphics;
    std::optional<u32> present;
    for (u32 index = 0; index < static_cast<u32>(families.size()); ++index) {
        // Without a surface the search for a present family is pointless, so the first graphics
        // family ends the loop.
        if (graphics && (present || surface == nullptr)) {
            break;
        }
        const VkQueueFamilyProperties& family = families[index];
        if (family.queueCount == 0) {
            continue;
        }
        if (family.queueFlags & VK_QUEUE_GRAPHICS_BIT) {
            graphics = index;
        }
        if (surface != nullptr && physical.GetSurfaceSupportKHR(index, surface)) {
            present = index;
        }
    }
    if (!graphics) {
        LOG_ERROR(Render_Vulkan, "Device lacks a graphics queue");
        throw vk::Exception(VK_ERROR_FEATURE_NOT_PRESENT);
    }
    if (surface != nullptr && !present) {
        LOG_ERROR(Render_Vulkan, "Device lacks a present queue");
        throw vk::Exception(VK_ERROR_FEATURE_NOT_PRESENT);
    }
    graphics_family_index = *graphics;
    if (present) {
        present_family_index = *present;
    }
}

// Vulkan wants each queue family named once in the creation list, so a shared family gives one
// entry and separate families give two. The priority pointer refers to a namespace constant, which
// keeps the returned entries valid after this function ends.
std::vector<VkDeviceQueueCreateInfo> Device::GetDeviceQueueCreateInfos() const {
    std::vector<u32> indices{graphics_family_index};
    if (present_family_index != graphics_family_index) {
        indices.push_back(present_family_index);
    }
    std::vector<VkDeviceQueueCreateInfo> infos;
    for (const u32 index : indices) {
        infos.push_back(VkDeviceQueueCreateInfo{
            .sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .queueFamilyIndex = index,
            .queueCount = 1,
            .pQueuePriorities = &QUEUE_PRIORITY,
        });
    }
    return infos;
}

// Returns the start of the chain for device creation. Normally that is the feature list itself;
// with crash dumps switched on and supported, the diagnostics record is put in front and links to
// the feature list. The record is a member because the returned pointer is used only later, in
// CreateLogicalDevice.
const void* Device::BuildCreationChainHead() {
    if (!Settings::values.nsight_aftermath.GetValue() || !extensions.device_diagnostics_config) {
        return &feature_query_head;
    }
    // Made here so that it exists before the logical device does. Its presence also tells
    // ReportLoss to wait for a report.
    crash_dump_tracker = std::make_unique<CrashDumpTracker>();
    diagnostics_config = VkDeviceDiagnosticsConfigCreateInfoNV{
        .sType = VK_STRUCTURE_TYPE_DEVICE_DIAGNOSTICS_CONFIG_CREATE_INFO_NV,
        .pNext = &feature_query_head,
        .flags = VK_DEVICE_DIAGNOSTICS_CONFIG_ENABLE_SHADER_DEBUG_INFO_BIT_NV |
                 VK_DEVICE_DIAGNOSTICS_CONFIG_ENABLE_RESOURCE_TRACKING_BIT_NV |
                 VK_DEVICE_DIAGNOSTICS_CONFIG_ENABLE_AUTOMATIC_CHECKPOINTS_BIT_NV,
    };
    return &diagnostics_config;
}

// Condenses features, properties and format support into flags, after the extensions have been
// pruned and before the driver-specific changes. The format tests need the table from
// FillFormatTable.
void Device::ComputeDerivedFlags() {
    blit_d24s8 = TestDepthStencilBlits(VK_FORMAT_D24_UNORM_S8_UINT);
    blit_d32s8 = TestDepthStencilBlits(VK_FORMAT_D32_SFLOAT_S8_UINT);
    astc_all_optimal = ComputeIsOptimalAstcSupported();
    // Without size control the subgroup size cannot be fixed at 32, so a larger one has to be
    // assumed. With it, only the maximum matters: a range of 8 to 32 gives false, 32 to 128 gives
    // true.
    warp_may_exceed_32 = !extensions.subgroup_size_control ||
                         properties.subgroup_size_control.maxSubgroupSize > 32;
    const VkPhysicalDeviceType type = properties.properties.deviceType;
    integrated_gpu = type == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
    virtual_gpu = type == VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU;
    // CPU implementations and devices of type OTHER share one flag; a discrete GPU leaves all
    // three flags false.
    not_a_gpu = type == VK_PHYSICAL_DEVICE_TYPE_OTHER || type == VK_PHYSICAL_DEVICE_TYPE_CPU;
    d24_depth_supported = IsFormatSupported(VK_FORMAT_D24_UNORM_S8_UINT,
                                            VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT,
                                            FormatType::Optimal);
    const VkDriverId driver = properties.driver.driverID;
    conditional_barriers_supported = driver != VK_DRIVER_ID_INTEL_PROPRIETARY_WINDOWS &&
                                     driver != VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA;
}

// Adjusts flags, limits and feature records to the driver in use. It has to run before
// CreateLogicalDevice, because extensions removed here must be missing from the creation request.
// `reported_float16` is the driver's answer from before the changes made in this function.
void Device::ApplyDriverWorkarounds(bool reported_float16) {
    // A quarter of the driver's sampler limit stays in reserve for
    // everything outside the texture cache.
    if (const u64 count = properties.properties.limits.maxSamplerAllocationCount; count != 0) {
        // A limit of 4000 gives 4000 - 1000 = 3000. The result is never set below 1024, and a
        // reported limit of 0 leaves the member untouched, which GetSamplerHeapBudget takes as no
        // budget.
        sampler_heap_limit = std::max<u64>(count - count / 4, 1024);
    }
    const VkDriverId driver = properties.driver.driverID;
    // A reference into the chained record, so clearing it below also withdraws the request for the
    // feature at device creation.
    VkBool32& float16 = features.shader_float16_int8.shaderFloat16;
    switch (driver) {
    case VK_DRIVER_ID_QUALCOMM_PROPRIETARY: {
        LOG_WARNING(Render_Vulkan, "Qualcomm drivers require scaled vertex format emulation");
        scaled_vertex_emulation = true;
        LOG_WARNING(Render_Vulkan, "Qualcomm drivers have broken custom border color.");
        // Goes together with the swizzle removal below, since RemoveUnsuitableExtensions ties the
        // swizzle to custom border colors and does not run again after this point.
        RemoveExtensionFeature(extensions.custom_border_color, features.custom_border_color,
                               "VK_EXT_custom_border_color");
        LOG_WARNING(Render_Vulkan, "Qualcomm drivers have broken border color swizzle.");
        RemoveExtensionFeature(extensions.border_color_swizzle, features.border_color_swizzle,
                               "VK_EXT_border_color_swizzle");
        LOG_WARNING(Render_Vulkan, "Qualcomm drivers have broken color write enable.");
        RemoveExtensionFeature(extensions.color_write_enable, features.color_write_enable,
                               "VK_EXT_color_write_enable");
        LOG_WARNING(Render_Vulkan, "Qualcomm drivers have broken shader float controls.");
        RemoveExtension(extensions.shader_float_controls, "VK_KHR_shader_float_controls");
        LOG_WARNING(Render_Vulkan, "Qualcomm drivers have broken shader atomic int64.");
        RemoveExtensionFeature(extensions.shader_atomic_int64, features.shader_atomic_int64,
                               "VK_KHR_shader_atomic_int64");
        features.features.shaderInt64 = VK_FALSE;
        LOG_WARNING(Render_Vulkan, "Qualcomm drivers have broken storage buffer access.");
        // The storage access bits are cleared one by one, which leaves the other members of these
        // two records as the driver reported them.
        features.bit8_storage.storageBuffer8BitAccess = VK_FALSE;
        features.bit8_storage.uniformAndStorageBuffer8BitAccess = VK_FALSE;
        features.bit16_storage.storageBuffer16BitAccess = VK_FALSE;
        features.bit16_storage.uniformAndStorageBuffer16BitAccess = VK_FALSE;
        descriptor_sets_per_pool = 64;
        if (const u64 count = properties.properties.limits.maxSamplerAllocationCount;
            count != 0) {
            // Recomputed for the message alone; the limit itself was already set above the switch.
            const u64 reserve = count / 4;
            LOG_WARNING(Render_Vulkan,
                        "Qualcomm driver reports max {} samplers; reserving {} (25%) and "
                        "allowing zunt to use {} (75%) to avoid heap exhaustion",
                        count, reserve, sampler_heap_limit);
        }
        break;
    }
    case VK_DRIVER_ID_NVIDIA_PROPRIETARY:
        if (nvidia_generation == NvidiaGeneration::AmpereOrNewer) {
            LOG_WARNING(Render_Vulkan, "Ampere and newer have broken float16 math");
            float16 = VK_FALSE;
        }
        // This block only logs which depth-stencil paths remain; it changes no state.
        if (!extensions.shader_stencil_export) {
            LOG_INFO(Render_Vulkan, "NVIDIA: VK_EXT_shader_stencil_export not supported, using "
                                    "hardware blits for depth/stencil operations");
            LOG_INFO(Render_Vulkan, "  D24S8 hardware blit support: {}", blit_d24s8);
            LOG_INFO(Render_Vulkan, "  D32S8 hardware blit support: {}", blit_d32s8);
            if (!blit_d24s8 && !blit_d32s8) {
                LOG_WARNING(Render_Vulkan,
                            "NVIDIA: Neither shader export nor hardware blits available for "
                            "depth/stencil. Performance may be degraded.");
            }
        }
        descriptor_sets_per_pool = 64;
        break;
    case VK_DRIVER_ID_AMD_PROPRIETARY:
    case VK_DRIVER_ID_AMD_OPEN_SOURCE:
        descriptor_sets_per_pool = 96;
        // Here the absence of float16 marks the older hardware, so the test must come before the
        // bit is cleared. The branch below clears it on newer hardware, after which the two can no
        // longer be told apart from this record.
        if (!float16) {
            LOG_WARNING(Render_Vulkan,
                        "AMD GCN4 and earlier have broken VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT");
            cube_compatible_broken = true;
        } else {
            LOG_WARNING(Render_Vulkan, "AMD drivers (2026+) have broken float16 math");
            float16 = VK_FALSE;
        }
        break;
    default:
        descriptor_sets_per_pool = 64;
        break;
    }
    // Covers one driver ID more than the case above, which the switch sends to its default branch.
    // The test uses reported_float16 because the switch may have cleared the bit, and newer
    // hardware would then be mistaken for the older kind.
    const bool amd = driver == VK_DRIVER_ID_AMD_PROPRIETARY ||
                     driver == VK_DRIVER_ID_AMD_OPEN_SOURCE || driver == VK_DRIVER_ID_MESA_RADV;
    if (extensions.sampler_filter_minmax && amd && !reported_float16) {
        LOG_WARNING(Render_Vulkan, "AMD GCN4 and earlier have broken VK_EXT_sampler_filter_minmax");
        RemoveExtension(extensions.sampler_filter_minmax, "VK_EXT_sampler_filter_minmax");
    }
    if (driver == VK_DRIVER_ID_INTEL_PROPRIETARY_WINDOWS) {
        // Tested first so that the warning appears only when there is something to switch off.
        if (float16) {
            LOG_WARNING(Render_Vulkan, "Intel has broken float16 math");
            float16 = VK_FALSE;
        }
        LOG_WARNING(Render_Vulkan,
                    "Intel proprietary drivers do not support MSAA->MSAA image blits. MSAA "
                    "scaling will use 3D helpers. MSAA resolves work normally.");
        msaa_blit_unsupported = true;
    }
}

// Sets compute_broken only for one range of versions of one driver; every other device leaves with
// false.
void Device::CheckBrokenCompute() {
    compute_broken = false;
    if (properties.driver.driverID != VK_DRIVER_ID_INTEL_PROPRIETARY_WINDOWS) {
        return;
    }
    // Unpacks the version as 7, 10 and 12 bits. The value 1659165 is 405 * 4096 + 285, which gives
    // 0.405.285, the last version that matches; 0.405.286 does not.
    const u32 version = properties.properties.driverVersion;
    const u32 major = (version >> 22) & 0x7f;
    const u32 minor = (version >> 12) & 0x3ff;
    const u32 patch = version & 0xfff;
    if (major == 0 && minor == 405 && patch <= 285) {
        LOG_WARNING(Render_Vulkan,
                    "Intel proprietary drivers 0.405.0 until 0.405.286 have broken compute");
        // The warning is logged in either case, but the user can overrule the finding by enabling
        // compute pipelines.
        compute_broken = !Settings::values.enable_compute_pipelines.GetValue();
    }
}

// Changes the class's own copy of the limits, so code that reads them from here sees the corrected
// numbers. The driver itself is not affected.
void Device::LimitVertexInputs() {
    VkPhysicalDeviceLimits& limits = properties.properties.limits;
    const VkDriverId driver = properties.driver.driverID;
    if (driver == VK_DRIVER_ID_MOLTENVK) {
        LOG_WARNING(Render_Vulkan, "MVK driver breaks when using more than 16 vertex "
                                   "attributes/bindings");
        // Lowers only: a reported 31 becomes 16, while a reported 8 stays 8.
        limits.maxVertexInputAttributes = std::min(limits.maxVertexInputAttributes, 16U);
        limits.maxVertexInputBindings = std::min(limits.maxVertexInputBindings, 16U);
    } else if (driver == VK_DRIVER_ID_QUALCOMM_PROPRIETARY ||
               driver == VK_DRIVER_ID_MESA_TURNIP) {
        LOG_WARNING(Render_Vulkan, "Driver requires higher-than-reported binding limits");
        // Replaces the reported value outright, so here the limit can end up higher than what the
        // driver states.
        limits.maxVertexInputBindings = 32;
    }
}

// The setting works as an upper bound on three steps. Disabled removes all three extensions, EDS1
// keeps only the first, a setting that is neither of these nor EDS3 keeps the first two, and EDS3
// keeps whatever the probe left.
void Device::ApplyDynamicStateSettings() {
    using Settings::ExtendedDynamicState;
    const ExtendedDynamicState setting = Settings::values.dyna_state.GetValue();
    if (setting == ExtendedDynamicState::Disabled) {
        RemoveExtensionFeature(extensions.extended_dynamic_state, features.extended_dynamic_state,
                               "VK_EXT_extended_dynamic_state");
    }
    if (setting == ExtendedDynamicState::Disabled || setting == ExtendedDynamicState::EDS1) {
        RemoveExtensionFeature(extensions.extended_dynamic_state2,
                               features.extended_dynamic_state2, "VK_EXT_extended_dynamic_state2");
    }
    if (setting != ExtendedDynamicState::EDS3) {
        RemoveExtensionFeature(extensions.extended_dynamic_state3,
                               features.extended_dynamic_state3, "VK_EXT_extended_dynamic_state3");
        // The summary was computed during the probe, before this removal, so both flags have to be
        // withdrawn by hand or they would promise state that the device no longer has.
        eds3_blend_state = false;
        eds3_enable_state = false;
    }
}

// Pipeline libraries are kept only if the setting, the base extension, the feature and fast
// linking all agree. One missing condition removes both extensions, as the graphics extension
// depends on the base one.
void Device::ApplyPipelineLibrarySetting() {
    const bool fast_linking =
        properties.graphics_pipeline_library.graphicsPipelineLibraryFastLinking != VK_FALSE;
    const bool keep = Settings::values.use_graphics_pipeline_library.GetValue() &&
                      extensions.pipeline_library &&
                      features.graphics_pipeline_library.graphicsPipelineLibrary && fast_linking;
    if (!keep) {
        RemoveExtensionFeature(extensions.graphics_pipeline_library,
                               features.graphics_pipeline_library,
                               "VK_EXT_graphics_pipeline_library");
        RemoveExtension(extensions.pipeline_library, "VK_KHR_pipeline_library");
    }
    // Reads the flag after the removal above, so the message describes what the device will really
    // be created with.
    LOG_INFO(Render_Vulkan, "Graphics pipeline libraries: {}",
             extensions.graphics_pipeline_library && fast_linking ? "enabled"
                                                                  : "unavailable or disabled");
}

// Collects raw pointers to the strings inside enabled_extensions. The set must therefore not
// change until vk::Device::Create has returned; a name erased in between would leave a dangling
// pointer in the list.
void Device::CreateLogicalDevice(const std::vector<VkDeviceQueueCreateInfo>& queue_infos,
                                 const void* chain_head) {
    std::vector<const char*> names;
    names.reserve(enabled_extensions.size());
    for (const std::string& name : enabled_extensions) {
        names.push_back(name.c_str());
    }
    logical = vk::Device::Create(physical, queue_infos, names, chain_head, dispatch);
}

// ---- Format support ----------------------------------------------------

bool Device::IsFormatSupported(VkFormat wanted_format, VkFormatFeatureFlags wanted_usage,
                               FormatType format_type) const {
    // Looks only in the table that FillFormatTable made, so a format the driver supports but
    // FORMAT_LIST lacks is still refused.
    const auto it = format_table.find(wanted_format);
    if (it == format_table.end()) {
        // An unknown format is refused: images made with it would be
        // rejected by the driver.
        ASSERT_MSG(false, "Unimplemented format query={}", static_cast<int>(wanted_format));
        return false;
    }
    const VkFormatFeatureFlags supported = FormatFeatures(it->second, format_type);
    // All wanted bits must be present. If sampling and blit source are wanted and the format
    // offers only sampling, the masked value differs from the wish and the answer is false.
    return (supported & wanted_usage) == wanted_usage;
}

// Returns the wanted format if it supports the usage, otherwise the first listed substitute that
// does. If nothing fits, the error is logged and the wanted format comes back unchanged, so a
// caller cannot detect failure from the result.
VkFormat Device::GetSupportedFormat(VkFormat wanted_format, VkFormatFeatureFlags wanted_usage,
                                    FormatType format_type) const {
    if (IsFormatSupported(wanted_format, wanted_usage, format_type)) {
        return wanted_format;
    }
    const VkFormat* alternatives = GetFormatAlternatives(wanted_format);
    if (alternatives == nullptr) {
        const auto it = format_table.find(wanted_format);
        // Looked up again only to show in the message which bits the host has and which are
        // missing; an unlisted format counts as having none.
        const VkFormatFeatureFlags have =
            it == format_table.end() ? 0 : FormatFeatures(it->second, format_type);
        LOG_ERROR(Render_Vulkan,
                  "Format={} with usage={} and type={} has no defined alternatives and host "
                  "hardware does not support it (have=0x{:x} missing=0x{:x})",
                  static_cast<int>(wanted_format), wanted_usage, static_cast<u32>(format_type),
                  have, wanted_usage & ~have);
        return wanted_format;
    }
    // Each substitute must meet the full usage by itself. For VK_FORMAT_S8_UINT the 16-bit depth
    // format is asked first, then the 24-bit one, then the 32-bit float one, and the first that
    // passes is taken.
    for (const VkFormat* alternative = alternatives; *alternative != VK_FORMAT_UNDEFINED;
         ++alternative) {
        if (!IsFormatSupported(*alternative, wanted_usage, format_type)) {
            continue;
        }
        LOG_DEBUG(Render_Vulkan,
                  "Emulating format={} with alternative format={} with usage={} and type={}",
                  static_cast<int>(wanted_format), static_cast<int>(*alternative), wanted_usage,
                  static_cast<u32>(format_type));
        return *alternative;
    }
    LOG_ERROR(Render_Vulkan,
              "Format={} with usage={} and type={} is not supported by the host hardware and "
              "doesn't support any of the alternatives",
              static_cast<int>(wanted_format), wanted_usage, static_cast<u32>(format_type));
    return wanted_format;
}

// True only if the format can be both source and destination of a blit, as scaling one image into
// another of the same format needs both. The lookup throws if the format is not in the table, so
// callers must pass one from FORMAT_LIST.
bool Device::TestDepthStencilBlits(VkFormat format) const {
    const VkFormatProperties& props = format_table.at(format);
    return (props.optimalTilingFeatures & BLIT_BITS) == BLIT_BITS;
}

// The core feature bit is checked first, which spares the per-format queries on devices without
// it. After that, one format with none of the usages below is enough to deny support as a whole.
bool Device::ComputeIsOptimalAstcSupported() const {
    if (!features.features.textureCompressionASTC_LDR) {
        return false;
    }
    constexpr VkFormatFeatureFlags usable =
        VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_BLIT_SRC_BIT |
        VK_FORMAT_FEATURE_BLIT_DST_BIT | VK_FORMAT_FEATURE_TRANSFER_SRC_BIT |
        VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
    // Relies on the ASTC formats having consecutive enum values from 4x4 UNORM to 12x12 SRGB: 28
    // values, the UNORM and SRGB variants of 14 block sizes.
    for (int format = VK_FORMAT_ASTC_4x4_UNORM_BLOCK; format <= VK_FORMAT_ASTC_12x12_SRGB_BLOCK;
         ++format) {
        const VkFormatProperties props = physical.GetFormatProperties(static_cast<VkFormat>(format));
        // One of the listed bits is enough for a format to pass; the test does not demand them
        // all.
        if ((props.optimalTilingFeatures & usable) == 0) {
            return false;
        }
    }
    return true;
}

// ---- Device queries ------------------------------------------------------

std::string Device::GetDriverName() const {
    return vk::GetDriverName(properties.driver);
}

// Refuses while a known debugging or profiling tool is attached, which CollectToolingInfo has
// found out. Otherwise the driver must be on the accepted list and the device must not be one of
// the two excluded ones.
bool Device::ShouldBoostClocks() const {
    if (renderdoc_attached || nsight_graphics_attached || radeon_profiler_attached) {
        return false;
    }
    const u32 driver = static_cast<u32>(properties.driver.driverID);
    // Compares raw VkDriverId values, so 6 and 8 are accepted while 7 is not. A driver that gets a
    // new ID is refused until it is added here.
    const bool validated = (driver >= 1 && driver <= 6) || driver == 8 || driver == 18 ||
                           driver == 21;
    const u32 vendor = properties.properties.vendorID;
    const u32 device = properties.properties.deviceID;
    // A device ID is unique only within its vendor, so the two IDs count only together with this
    // vendor ID.
    const bool excluded = vendor == 0x1002 && (device == 0x163F || device == 0x1435);
    return validated && !excluded;
}

// One driver is answered with false even if it reports the feature. The feature record is left
// alone, so this affects the callers' choice and not the device creation.
bool Device::HasTimelineSemaphore() const {
    if (properties.driver.driverID == VK_DRIVER_ID_MESA_TURNIP) {
        return false;
    }
    return features.timeline_semaphore.timelineSemaphore != VK_FALSE;
}

bool Device::MustEmulateBGR565() const {
    return Settings::values.emulate_bgr565.GetValue();
}

// Zero stands for a limit that was not set, which happens when the driver reported none; it is
// turned into an empty result so that callers do not take it for a budget of nothing.
std::optional<u64> Device::GetSamplerHeapBudget() const {
    if (sampler_heap_limit == 0) {
        return std::nullopt;
    }
    return sampler_heap_limit;
}

// Adds up current use over the heaps that CollectPhysicalMemoryInfo selected, so the figure covers
// the same memory as usable_device_memory. It asks the driver anew on each call because usage
// changes over time.
u64 Device::GetDeviceMemoryUsage() const {
    VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{};
    budget.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT;
    physical.GetMemoryProperties(&budget);
    u64 usage = 0;
    for (const u32 heap : tracked_heaps) {
        usage += budget.heapUsage[heap];
    }
    return usage;
}

// Works out how much memory may be used and records which heaps that covers. Discrete and
// integrated GPUs are treated differently, so integrated_gpu must be set before. Since
// tracked_heaps is only appended to, a second call would count its heaps twice.
void Device::CollectPhysicalMemoryInfo() {
    VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{};
    budget.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT;
    const bool has_budget = extensions.memory_budget;
    const VkPhysicalDeviceMemoryProperties2 memory =
        physical.GetMemoryProperties(has_budget ? &budget : nullptr);
    const VkPhysicalDeviceMemoryProperties& props = memory.memoryProperties;

    usable_device_memory = 0;
    u64 local_memory = 0;
    u64 usage = 0;
    for (u32 index = 0; index < props.memoryHeapCount; ++index) {
        const VkMemoryHeap& heap = props.memoryHeaps[index];
        const bool device_local = (heap.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0;
        // A discrete GPU counts only its device-local heaps. An integrated one shares memory with
        // the host, so all heaps count there, though local_memory still sums only the local ones.
        if (!device_local && !integrated_gpu) {
            continue;
        }
        tracked_heaps.push_back(index);
        if (device_local) {
            local_memory += heap.size;
        }
        // The budget is what the driver currently grants and may be less than the heap size.
        // Without the extension the full size is used and `usage` stays 0.
        if (has_budget) {
            usable_device_memory += budget.heapBudget[index];
            usage += budget.heapUsage[index];
        } else {
            usable_device_memory += heap.size;
        }
    }

    const bool aggressive =
        Settings::values.vram_usage_mode.GetValue() == Settings::VramUsageMode::Aggressive;
    if (!integrated_gpu) {
        // Holds back an eighth, at most 1 GiB: 4 GiB become 3.5 GiB, and 16 GiB become 15 GiB.
        // Taking the smaller of the two also means the subtraction cannot wrap.
        usable_device_memory -= std::min(usable_device_memory / 8, GiB);
        if (!aggressive) {
            const auto& info = Settings::values.resolution_info;
            // An up_scale of 1 with a down_shift of 1 gives 0, which is raised to 1, so the cap is
            // at least 7 GiB. With 15 GiB left from above, a scale of 1 yields 7 GiB and a scale
            // of 2 yields 8 GiB.
            const s64 shifted = static_cast<s64>(info.up_scale.load()) >> info.down_shift.load();
            const u64 scale = static_cast<u64>(std::max<s64>(shifted, 1));
            usable_device_memory = std::min(usable_device_memory, 6 * GiB + scale * GiB);
        }
        return;
    }
    // On a shared-memory GPU the budget left after current use and a host
    // reserve may be negative; it then counts as nothing rather than wrapping.
    const u64 size = aggressive ? 6 * GiB : 4 * GiB;
    const u64 taken = usage + 8 * GiB;
    const u64 available = usable_device_memory > taken ? usable_device_memory - taken : 0;
    // The larger of two figures, each capped at `size`. In the normal mode, a 16 GiB budget with 1
    // GiB in use leaves 16 - 9 = 7, capped to 4 GiB. An 8 GiB budget with 2 GiB in use leaves
    // nothing, and 3 GiB of local memory then gives 3 GiB.
    usable_device_memory = std::max(std::min(available, size), std::min(local_memory, size));
}

// Notes attached tools by their exact names; an unknown tool is logged and sets no flag. The flags
// accumulate because several tools can be attached at once. ShouldBoostClocks reads them.
void Device::CollectToolingInfo() {
    if (!extensions.tooling_info) {
        return;
    }
    for (const VkPhysicalDeviceToolProperties& tool : physical.GetPhysicalDeviceToolProperties()) {
        const std::string_view name{tool.name};
        LOG_INFO(Render_Vulkan, "Attached debugging tool: {}", name);
        renderdoc_attached |= name == "RenderDoc";
        nsight_graphics_attached |= name == "NVIDIA Nsight Graphics";
        radeon_profiler_attached |= name == "Radeon GPU Profiler";
    }
}

// Marks the device as lost before the wait, so the state is already recorded while this thread
// sleeps. Without a crash-dump tracker there is no report to wait for, and the function returns at
// once.
void Device::ReportLoss() const {
    LOG_CRITICAL(Render_Vulkan, "Device loss occurred!");
    MarkLost();
    if (!crash_dump_tracker) {
        return;
    }
    // Give the crash-dump tool time to write its report.
    timespec remaining{.tv_sec = 15, .tv_nsec = 0};
    // A signal can end nanosleep early, in which case it stores the time left. Passing the same
    // variable in and out resumes with that remainder, so interruptions do not stretch the 15
    // seconds.
    while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
    }
}

void Device::SaveShader(std::span<const u32>) const {}

// Starts the GPU log as the last step of construction. At level Off the logger is never
// initialized from here, which is why ShutdownGPULogging asks before shutting it down.
void Device::InitializeGPULogging() {
    const auto level = Settings::values.gpu_log_level.GetValue();
    if (level == Settings::GpuLogLevel::Off) {
        return;
    }
    const VkDriverId driver = properties.driver.driverID;
    const GPU::Logging::DriverType type =
        driver == VK_DRIVER_ID_MESA_TURNIP             ? GPU::Logging::DriverType::Turnip
        : driver == VK_DRIVER_ID_QUALCOMM_PROPRIETARY ? GPU::Logging::DriverType::Qualcomm
                                                       : GPU::Logging::DriverType::Unknown;
    auto& logger = GPU::Logging::GPULogger::GetInstance();
    // The cast carries the number over unchanged, so the settings enum and the logger's enum must
    // keep the same values for the same levels.
    logger.Initialize(static_cast<GPU::Logging::LogLevel>(level), type);
    logger.EnableVulkanCallTracking(Settings::values.gpu_log_vulkan_calls.GetValue());
    logger.EnableMemoryTracking(Settings::values.gpu_log_memory_tracking.GetValue());
    logger.EnableDriverDebugInfo(Settings::values.gpu_log_driver_debug.GetValue());
    logger.SetRingBufferSize(
        static_cast<std::size_t>(Settings::values.gpu_log_ring_buffer_size.GetValue()));
    if (Settings::values.gpu_log_driver_debug.GetValue()) {
        logger.LogDriverDebugInfo(BuildDriverDebugText());
    }
}

// Describes the device as it was created: the extension list is the enabled set after all
// removals, not what the driver reports.
std::string Device::BuildDriverDebugText() const {
    const VkPhysicalDeviceProperties& core = properties.properties;
    // Splits a packed version with the bits above the major number masked off: 4206597, which is 1
    // * 4194304 + 3 * 4096 + 5, prints as 1.3.5.
    const auto version = [](u32 value) {
        return fmt::format("{}.{}.{}", (value >> 22) & 0x7F, (value >> 12) & 0x3FF, value & 0xFFF);
    };
    std::string text;
    text += fmt::format("Device: {}\n", core.deviceName);
    text += fmt::format("Driver Name: {}\n", properties.driver.driverName);
    text += fmt::format("Driver Info: {}\n", properties.driver.driverInfo);
    text += fmt::format("Driver Version: {}\n", version(core.driverVersion));
    text += fmt::format("Vulkan API Version: {}\n", version(core.apiVersion));
    text += fmt::format("Driver ID: {}\n", static_cast<u32>(properties.driver.driverID));
    text += fmt::format("Vendor ID: 0x{:04X}\n", core.vendorID);
    text += fmt::format("Device ID: 0x{:04X}\n", core.deviceID);
    text += "\n=== Loaded Vulkan Extensions ===\n";
    // The views point at the strings in enabled_extensions, which does not change while the text
    // is built, so no copies are needed.
    std::vector<std::string_view> qualcomm;
    std::vector<std::string_view> standard;
    for (const std::string& name : enabled_extensions) {
        const bool is_qualcomm = name.find("QCOM") != std::string::npos ||
                                 name.find("qcom") != std::string::npos;
        (is_qualcomm ? qualcomm : standard).push_back(name);
    }
    if (!qualcomm.empty()) {
        text += "\nQualcomm Proprietary Extensions:\n";
        for (const std::string_view name : qualcomm) {
            text += fmt::format("  - {}\n", name);
        }
    }
    if (!standard.empty()) {
        text += "\nStandard Extensions:\n";
        for (const std::string_view name : standard) {
            text += fmt::format("  - {}\n", name);
        }
    }
    text += fmt::format("\nTotal Extensions Loaded: {}\n", enabled_extensions.size());
    return text;
}

void Device::ShutdownGPULogging() {
    auto& logger = GPU::Logging::GPULogger::GetInstance();
    // The logger is a single shared instance that may not have been started, for instance when the
    // level is Off.
    if (logger.IsInitialized()) {
        logger.Shutdown();
    }
}

} // namespace Vulkan
