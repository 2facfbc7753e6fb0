// Vulkan names that newer headers define and Debian's 1.3.239 headers lack,
// with the values and layouts of the public Vulkan registry. Each block is
// skipped when the headers in use already define it.
#pragma once

#include <vulkan/vulkan_core.h>

// Result codes of later extensions. They are not enumerators of VkResult in
// these headers, so they are typed constants with the registry's values.
#ifndef VK_EXT_present_timing
inline constexpr VkResult VK_ERROR_PRESENT_TIMING_QUEUE_FULL_EXT = static_cast<VkResult>(-1000208000);
#endif
#if VK_HEADER_VERSION < 274
// Gated by the header version, unlike its neighbours, which test an extension macro. Headers at
// 1.3.239 get the constant, since 239 is below 274.
inline constexpr VkResult VK_ERROR_INVALID_VIDEO_STD_PARAMETERS_KHR =
    static_cast<VkResult>(-1000299000);
#endif
#ifndef VK_EXT_shader_object
// Vulkan gives errors negative codes, so this positive one is a status. By the registry's
// numbering it is 1000000000 + 482 * 1000 + 0, the first value of extension 483.
inline constexpr VkResult VK_INCOMPATIBLE_SHADER_BINARY_EXT = static_cast<VkResult>(1000482000);
#endif
#ifndef VK_KHR_pipeline_binary
inline constexpr VkResult VK_PIPELINE_BINARY_MISSING_KHR = static_cast<VkResult>(1000483000);
// Same magnitude as the status above, opposite sign. Without the minus the two would collide as
// case labels in the switch of vk::ToString.
inline constexpr VkResult VK_ERROR_NOT_ENOUGH_SPACE_KHR = static_cast<VkResult>(-1000483000);
#endif

#ifndef VK_EXT_depth_bias_control
// Defining the extension's own macro keeps a second definition out and lets code that tests it
// build against this block.
#define VK_EXT_depth_bias_control 1
#define VK_EXT_DEPTH_BIAS_CONTROL_EXTENSION_NAME "VK_EXT_depth_bias_control"

// The cast stays in range because VkStructureType reaches 0x7FFFFFFF. Offsets 0, 1 and 2 from
// 1000283000 tell the three structures apart.
inline constexpr VkStructureType VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_BIAS_CONTROL_FEATURES_EXT =
    static_cast<VkStructureType>(1000283000);
inline constexpr VkStructureType VK_STRUCTURE_TYPE_DEPTH_BIAS_INFO_EXT =
    static_cast<VkStructureType>(1000283001);
inline constexpr VkStructureType VK_STRUCTURE_TYPE_DEPTH_BIAS_REPRESENTATION_INFO_EXT =
    static_cast<VkStructureType>(1000283002);

typedef enum VkDepthBiasRepresentationEXT {
    VK_DEPTH_BIAS_REPRESENTATION_LEAST_REPRESENTABLE_VALUE_FORMAT_EXT = 0,
    VK_DEPTH_BIAS_REPRESENTATION_LEAST_REPRESENTABLE_VALUE_FORCE_UNORM_EXT = 1,
    VK_DEPTH_BIAS_REPRESENTATION_FLOAT_EXT = 2,
    // Not a real choice: it widens the enum's range so that it keeps the 32-bit size the driver
    // reads.
    VK_DEPTH_BIAS_REPRESENTATION_MAX_ENUM_EXT = 0x7FFFFFFF
} VkDepthBiasRepresentationEXT;

// Field order and types are the binary interface with the driver, so nothing may be moved or
// added. pNext is not const because a feature query writes through the chain.
typedef struct VkPhysicalDeviceDepthBiasControlFeaturesEXT {
    VkStructureType sType;
    void* pNext;
    VkBool32 depthBiasControl;
    VkBool32 leastRepresentableValueForceUnormRepresentation;
    VkBool32 floatRepresentation;
    VkBool32 depthBiasExact;
} VkPhysicalDeviceDepthBiasControlFeaturesEXT;

// Holds the three factors of vkCmdSetDepthBias in the same order, and leaves pNext free for a
// VkDepthBiasRepresentationInfoEXT.
typedef struct VkDepthBiasInfoEXT {
    VkStructureType sType;
    const void* pNext;
    float depthBiasConstantFactor;
    float depthBiasClamp;
    float depthBiasSlopeFactor;
} VkDepthBiasInfoEXT;

// Tells how the constant factor is to be read. Representations 1 and 2 and an exact bias each need
// their feature bit from the structure above.
typedef struct VkDepthBiasRepresentationInfoEXT {
    VkStructureType sType;
    const void* pNext;
    VkDepthBiasRepresentationEXT depthBiasRepresentation;
    VkBool32 depthBiasExact;
} VkDepthBiasRepresentationInfoEXT;

// A pointer type without a prototype, so the command has to be fetched at run time. VKAPI_PTR
// supplies the driver's calling convention.
typedef void(VKAPI_PTR* PFN_vkCmdSetDepthBias2EXT)(VkCommandBuffer commandBuffer,
                                                   const VkDepthBiasInfoEXT* pDepthBiasInfo);
#endif

#ifndef VK_KHR_maintenance5
// This block declares structures only, which is enough to query and enable the extension but not
// to call its commands.
#define VK_KHR_maintenance5 1
#define VK_KHR_MAINTENANCE_5_EXTENSION_NAME "VK_KHR_maintenance5"

inline constexpr VkStructureType VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_5_FEATURES_KHR =
    static_cast<VkStructureType>(1000470000);
inline constexpr VkStructureType VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_5_PROPERTIES_KHR =
    static_cast<VkStructureType>(1000470001);

typedef struct VkPhysicalDeviceMaintenance5FeaturesKHR {
    VkStructureType sType;
    void* pNext;
    VkBool32 maintenance5;
} VkPhysicalDeviceMaintenance5FeaturesKHR;

// The driver fills this through a properties query chain, so sType must be set beforehand.
typedef struct VkPhysicalDeviceMaintenance5PropertiesKHR {
    VkStructureType sType;
    void* pNext;
    VkBool32 earlyFragmentMultisampleCoverageAfterSampleCounting;
    VkBool32 earlyFragmentSampleMaskTestBeforeSampleCounting;
    VkBool32 depthStencilSwizzleOneSupport;
    VkBool32 polygonModePointSize;
    VkBool32 nonStrictSinglePixelWideLinesUseParallelogram;
    VkBool32 nonStrictWideLinesUseParallelogram;
} VkPhysicalDeviceMaintenance5PropertiesKHR;
#endif

#ifndef VK_KHR_maintenance6
#define VK_KHR_maintenance6 1
#define VK_KHR_MAINTENANCE_6_EXTENSION_NAME "VK_KHR_maintenance6"

// Features take offset 0 and properties offset 1, as for maintenance5. Swapping them would make
// the driver use the wrong layout.
inline constexpr VkStructureType VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_6_FEATURES_KHR =
    static_cast<VkStructureType>(1000545000);
inline constexpr VkStructureType VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_6_PROPERTIES_KHR =
    static_cast<VkStructureType>(1000545001);

typedef struct VkPhysicalDeviceMaintenance6FeaturesKHR {
    VkStructureType sType;
    void* pNext;
    VkBool32 maintenance6;
} VkPhysicalDeviceMaintenance6FeaturesKHR;

typedef struct VkPhysicalDeviceMaintenance6PropertiesKHR {
    VkStructureType sType;
    void* pNext;
    VkBool32 blockTexelViewCompatibleMultipleLayers;
    // A count between two flags. VkBool32 is also 32 bits wide, so a mix-up would compile
    // silently.
    uint32_t maxCombinedImageSamplerDescriptorCount;
    VkBool32 fragmentShadingRateClampCombinerInputs;
} VkPhysicalDeviceMaintenance6PropertiesKHR;
#endif

#ifndef VK_QCOM_filter_cubic_weights
#define VK_QCOM_filter_cubic_weights 1
#define VK_QCOM_FILTER_CUBIC_WEIGHTS_EXTENSION_NAME "VK_QCOM_filter_cubic_weights"

inline constexpr VkStructureType VK_STRUCTURE_TYPE_SAMPLER_CUBIC_WEIGHTS_CREATE_INFO_QCOM =
    static_cast<VkStructureType>(1000519001);

// Weights are chosen by number, so a zeroed create info means Catmull-Rom.
typedef enum VkCubicFilterWeightsQCOM {
    VK_CUBIC_FILTER_WEIGHTS_CATMULL_ROM_QCOM = 0,
    VK_CUBIC_FILTER_WEIGHTS_ZERO_TANGENT_CARDINAL_QCOM = 1,
    VK_CUBIC_FILTER_WEIGHTS_B_SPLINE_QCOM = 2,
    VK_CUBIC_FILTER_WEIGHTS_MITCHELL_NETRAVALI_QCOM = 3,
    VK_CUBIC_FILTER_WEIGHTS_MAX_ENUM_QCOM = 0x7FFFFFFF
} VkCubicFilterWeightsQCOM;

// Input only, chained to a sampler's create info, hence the const pNext.
typedef struct VkSamplerCubicWeightsCreateInfoQCOM {
    VkStructureType sType;
    const void* pNext;
    VkCubicFilterWeightsQCOM cubicWeights;
} VkSamplerCubicWeightsCreateInfoQCOM;
#endif
