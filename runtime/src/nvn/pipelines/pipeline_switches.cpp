// The process-wide switches of graphics pipeline building.
#include "nvn/pipelines/pipeline_switches.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "nvn/vk_core.h"
#include "rt.h"
#include "video_core/renderer_vulkan/vk_descriptor_layout_builder.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace rt::nvn {

namespace {

// Decides how graphics pipelines are built and answers what the device allows. The switches are
// settled on their first call and kept for the process, so later changes to the environment have
// no effect. They build on each other: linking from libraries requires stages built alone, and
// pipeline layouts take their flags from the linking switch. ExactlyZero matches only the text 0,
// so an unset variable or a value such as 00 does not count as switching off.
bool ExactlyZero(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::strcmp(value, "0") == 0;
}

// Within the 128 bytes of push constants that Vulkan guarantees on every device.
constexpr uint32_t kPushConstantBytes = 48;

} // namespace

// On by default. The static's initialiser runs once even with several threads calling, so the
// message is logged at most once.
bool StageAloneOn() {
    static const bool on = [] {
        if (!ExactlyZero("RT_NVN_STAGE_ALONE")) return true;
        Log("nvn: RT_NVN_STAGE_ALONE=0: each pipeline translates its stages itself");
        return false;
    }();
    return on;
}

// Gives the first requirement the device fails, worded to follow "no" in the log, or null when it
// meets them all. The extensions alone are not enough: the library feature and fast linking must
// be reported too.
const char* LibrariesMissing(const Vulkan::Device& device) {
    const Vulkan::DeviceFeatures& features = device.Features();
    const Vulkan::DeviceProperties& properties = device.Properties();
    const bool api13 = device.ApiVersion() > 0x402FFF;
    if (!device.IsExtensionEnabled("VK_EXT_graphics_pipeline_library") ||
        !features.graphics_pipeline_library.graphicsPipelineLibrary ||
        !device.IsExtensionEnabled("VK_KHR_pipeline_library") ||
        !properties.graphics_pipeline_library.graphicsPipelineLibraryFastLinking) {
        return "graphics pipeline libraries with fast linking";
    }
    // Both are core in Vulkan 1.3; below it their extensions must be on.
    if (!api13 && !features.extended_dynamic_state.extendedDynamicState) return "extended dynamic state";
    if (!api13 && !features.extended_dynamic_state2.extendedDynamicState2) return "extended dynamic state 2";
    return nullptr;
}

bool GplOn() {
    static const bool on = [] {
        if (ExactlyZero("RT_NVN_GPL")) {
            Log("nvn: RT_NVN_GPL=0: whole graphics pipelines");
            return false;
        }
        // Stages built alone are checked first, so the device is not consulted when that switch
        // already rules libraries out.
        const char* missing = !StageAloneOn() ? "stages built alone (RT_NVN_STAGE_ALONE=0)"
                                              : LibrariesMissing(*Vk().device);
        if (missing != nullptr) {
            Log("nvn: whole graphics pipelines: no %s", missing);
            return false;
        }
        Log("nvn: graphics pipelines linked from pipeline libraries (RT_NVN_GPL)");
        return true;
    }();
    return on;
}

// Off by default, unlike the other switches: the variable must be set to something other than 0,
// such as 1.
bool OptimiseOn() {
    static const bool on = [] {
        const char* value = std::getenv("RT_NVN_GPL_OPTIMISE");
        if (value == nullptr || std::strcmp(value, "0") == 0) return false;
        Log("nvn: RT_NVN_GPL_OPTIMISE: linked pipelines re-linked with link-time optimisation");
        return true;
    }();
    return on;
}

// The environment is read once, but the descriptor count is checked for each layout: with a device
// limit of 32, a layout of 33 gets false.
bool UsePush(const Vulkan::DescriptorLayoutBuilder& builder) {
    static const bool allowed = !ExactlyZero("RT_NVN_PUSH");
    if (!allowed) return false;
    const Vulkan::Device& device = *Vk().device;
    return device.IsExtensionEnabled("VK_KHR_push_descriptor") &&
           builder.NumDescriptors() <= device.Properties().push_descriptor.maxPushDescriptors;
}

Vulkan::vk::PipelineLayout PipelineLayout(std::span<const VkDescriptorSetLayout> set_layouts) {
    const VkPushConstantRange push{VK_SHADER_STAGE_ALL_GRAPHICS, 0, kPushConstantBytes};
    const VkPipelineLayoutCreateInfo create{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
        .pNext = nullptr,
        .flags = GplOn() ? VkPipelineLayoutCreateFlags{VK_PIPELINE_LAYOUT_CREATE_INDEPENDENT_SETS_BIT_EXT} : 0u,
        .setLayoutCount = static_cast<uint32_t>(set_layouts.size()),
        .pSetLayouts = set_layouts.data(),
        .pushConstantRangeCount = 1,
        .pPushConstantRanges = &push,
    };
    return Vk().device->GetLogical().CreatePipelineLayout(create);
}

bool SupportedVertexFormat(VkFormat format) {
    static std::mutex mutex;
    static std::map<VkFormat, bool> supported;
    // Held across the driver query as well, so threads asking for the same new format query it
    // once. Negative answers are kept too.
    const std::lock_guard lock(mutex);
    const auto found = supported.find(format);
    if (found != supported.end()) return found->second;
    const VkFormatProperties properties = Vk().device->GetPhysical().GetFormatProperties(format);
    const bool fetches = (properties.bufferFeatures & VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT) != 0;
    supported.emplace(format, fetches);
    return fetches;
}

} // namespace rt::nvn
