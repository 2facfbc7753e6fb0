/*
 * Builds a Vulkan instance from an already opened library and fills the caller's dispatch table in
 * two passes: first the entry points that need no instance, then those fetched through the new
 * one. In between, the driver's extension list, layer list and version are checked against what
 * the window system and the validation flag ask for. A missing extension or too low a version ends
 * in a vk::Exception, while a missing layer is only dropped. The helpers pass plain pointers to
 * string literals, so no name has an owner.
 */
#include <algorithm>
#include <future>
#include <span>
#include <string_view>
#include <vector>

#include "common/logging/log.h"
#include "video_core/vulkan_common/vulkan_instance.h"

namespace Vulkan {

namespace {

using Core::Frontend::WindowSystemType;

// The platform's surface extension is paired with VK_KHR_surface, which it depends on. Headless
// yields an empty list, so no surface support is demanded of the driver.
std::vector<const char*> RequiredExtensions(WindowSystemType window_type) {
    std::vector<const char*> extensions;
    extensions.reserve(6);
    switch (window_type) {
    case WindowSystemType::Headless:
        break;
    case WindowSystemType::X11:
        extensions.push_back("VK_KHR_xlib_surface");
        break;
    case WindowSystemType::Wayland:
        extensions.push_back("VK_KHR_wayland_surface");
        break;
    default:
        LOG_ERROR(Render_Vulkan, "Presentation not supported on this platform");
        break;
    }
    if (window_type != WindowSystemType::Headless) {
        extensions.push_back("VK_KHR_surface");
    }
    return extensions;
}

bool IsExtensionAvailable(std::span<const VkExtensionProperties> properties,
                          std::string_view name) {
    // Comparing through string_view matches the characters up to the terminator; comparing raw
    // pointers would match addresses.
    return std::ranges::any_of(properties, [name](const VkExtensionProperties& prop) {
        return name == prop.extensionName;
    });
}

// Stops at the first missing name, so the log shows one absentee even if several are missing. An
// empty request succeeds.
bool AreExtensionsSupported(std::span<const VkExtensionProperties> properties,
                            std::span<const char* const> extensions) {
    for (const char* extension : extensions) {
        if (!IsExtensionAvailable(properties, extension)) {
            LOG_ERROR(Render_Vulkan, "Required instance extension {} is not available",
                      extension);
            return false;
        }
    }
    return true;
}

// Appends the name only once it is known to be present, so its absence cannot fail the full
// extension check that CreateInstance makes afterwards.
void AddDebugUtilsIfAvailable(std::span<const VkExtensionProperties> properties,
                              std::vector<const char*>& extensions) {
    static constexpr const char* debug_utils = "VK_EXT_debug_utils";
    const std::span<const char* const> wanted{&debug_utils, 1};
    if (AreExtensionsSupported(properties, wanted)) {
        extensions.push_back(debug_utils);
    }
}

std::vector<const char*> Layers(bool enable_validation) {
    std::vector<const char*> layers;
    if (enable_validation) {
        layers.push_back("VK_LAYER_KHRONOS_validation");
    }
    return layers;
}

// Filters the list in place. If the query itself fails, the list is emptied and creation goes on
// without layers.
void RemoveUnavailableLayers(const vk::InstanceDispatch& dld, std::vector<const char*>& layers) {
    const std::optional layer_properties = vk::EnumerateInstanceLayerProperties(dld);
    if (!layer_properties) {
        LOG_ERROR(Render_Vulkan, "Failed to query layer properties, disabling layers");
        layers.clear();
        return;
    }
    std::erase_if(layers, [&layer_properties](const char* layer) {
        const auto comp = [layer](const VkLayerProperties& layer_property) {
            return std::string_view{layer_property.layerName} == layer;
        };
        const bool found = std::ranges::any_of(*layer_properties, comp);
        if (!found) {
            LOG_ERROR(Render_Vulkan, "Layer {} not available, removing it", layer);
            return true;
        }
        return false;
    });
}

// With the validation layer, synchronization validation as well: missing
// or too narrow barriers between recorded commands are reported as hazards.
constexpr VkValidationFeatureEnableEXT kSynchronizationValidation =
    VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT;
// Has static storage, so the pointer handed out by InstanceChain, and the one to the enable value
// inside it, stay valid during instance creation.
constexpr VkValidationFeaturesEXT kValidationFeatures{
    .sType = VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT,
    .pNext = nullptr,
    .enabledValidationFeatureCount = 1,
    .pEnabledValidationFeatures = &kSynchronizationValidation,
    .disabledValidationFeatureCount = 0,
    .pDisabledValidationFeatures = nullptr,
};

// The structure chained into the instance: the validation features when
// the validation layer is among the layers, else none.
const void* InstanceChain(std::span<const char* const> layers) {
    const bool validation = std::ranges::any_of(layers, [](const char* layer) {
        return std::string_view{layer} == "VK_LAYER_KHRONOS_validation";
    });
    return validation ? &kValidationFeatures : nullptr;
}

// Vulkan packs the major number above bit 22 and the minor in bits 12 to 21. Version 1.3.0 is
// 4206592: shifted by 22 it gives 1.
constexpr u32 Major(u32 version) {
    return version >> 22;
}

// The mask strips the major bits left after the shift: 4206592 >> 12 is 1027, and 1027 & 0x3FF is
// 3.
constexpr u32 Minor(u32 version) {
    return (version >> 12) & 0x3FF;
}

} // Anonymous namespace

vk::Instance CreateInstance(const Common::DynamicLibrary& library, vk::InstanceDispatch& dld,
                            u32 required_version, WindowSystemType window_type,
                            bool enable_validation) {
    if (!library.IsOpen()) {
        LOG_ERROR(Render_Vulkan, "Vulkan library not available");
        throw vk::Exception(VK_ERROR_INITIALIZATION_FAILED);
    }
    // Must come first, as the loader resolves the other entry points through this one.
    if (!library.GetSymbol("vkGetInstanceProcAddr", &dld.vkGetInstanceProcAddr)) {
        LOG_ERROR(Render_Vulkan, "vkGetInstanceProcAddr not present in Vulkan");
        throw vk::Exception(VK_ERROR_INITIALIZATION_FAILED);
    }
    if (!vk::Load(dld)) {
        LOG_ERROR(Render_Vulkan, "Failed to load Vulkan function pointers");
        throw vk::Exception(VK_ERROR_INITIALIZATION_FAILED);
    }
    const std::optional properties = vk::EnumerateInstanceExtensionProperties(dld);
    if (!properties) {
        LOG_ERROR(Render_Vulkan, "Failed to query instance extension properties");
        throw vk::Exception(VK_ERROR_EXTENSION_NOT_PRESENT);
    }
    std::vector<const char*> extensions = RequiredExtensions(window_type);
    if (enable_validation) {
        AddDebugUtilsIfAvailable(*properties, extensions);
    }
    if (!AreExtensionsSupported(*properties, extensions)) {
        throw vk::Exception(VK_ERROR_EXTENSION_NOT_PRESENT);
    }
    std::vector<const char*> layers = Layers(enable_validation);
    // Has to precede InstanceChain, which looks at the remaining layers: once validation is
    // removed, no validation features are chained.
    RemoveUnavailableLayers(dld, layers);

    const u32 available_version = vk::AvailableVersion(dld);
    // Packed versions compare correctly as integers because the major number sits in the highest
    // bits, followed by minor and patch.
    if (available_version < required_version) {
        LOG_ERROR(Render_Vulkan, "Vulkan {}.{} is not supported, {}.{} is required",
                  Major(available_version), Minor(available_version), Major(required_version),
                  Minor(required_version));
        throw vk::Exception(VK_ERROR_INCOMPATIBLE_DRIVER);
    }
    // Created on a short-lived thread of its own; the caller waits for it.
    vk::Instance instance =
        std::async(std::launch::async, [&] {
            // Capturing by reference works because get() blocks until the thread is done; it also
            // rethrows here whatever Create throws. The instance is created with the available
            // version, which may exceed the required one.
            return vk::Instance::Create(available_version, layers, extensions, dld,
                                        InstanceChain(layers));
        }).get();
    // The second pass needs a live instance handle. If it fails, the throw unwinds the local
    // instance.
    if (!vk::Load(*instance, dld)) {
        LOG_ERROR(Render_Vulkan, "Failed to load Vulkan instance function pointers");
        throw vk::Exception(VK_ERROR_INITIALIZATION_FAILED);
    }
    return instance;
}

} // namespace Vulkan
