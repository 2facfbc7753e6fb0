/*
 * Registers a Vulkan debug-utils messenger and routes what it receives. A message is first checked
 * against a list of dropped ids, then written to the common log at a level matching its severity,
 * and last passed to the GPU log if Vulkan call logging is on.
 */
#include <algorithm>
#include <array>
#include <string>

#include "common/logging/log.h"
#include "common/settings.h"
#include "video_core/gpu_logging/gpu_logging.h"
#include "video_core/vulkan_common/vulkan_debug_callback.h"

namespace Vulkan {

namespace {

// Message ids that are known noise; they are dropped without any output.
constexpr std::array<s32, 5> kDroppedMessageIds{
    static_cast<s32>(0x682A878Au), static_cast<s32>(0x1608DEC0u),
    static_cast<s32>(0x55362756u), static_cast<s32>(0x99FB7DFDu),
    static_cast<s32>(0xE8616BF2u),
};

// The type is a bit mask, so several bits may be set: validation wins over performance, and
// anything else counts as general.
const char* Category(VkDebugUtilsMessageTypeFlagsEXT type) {
    if (type & VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT) {
        return "Validation";
    }
    if (type & VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT) {
        return "Performance";
    }
    return "General";
}

void LogToGpuLog(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                 VkDebugUtilsMessageTypeFlagsEXT type,
                 const VkDebugUtilsMessengerCallbackDataEXT& data) {
    // Tested first so that the strings below are not built just to be discarded.
    if (!GPU::Logging::LogsVulkanCalls()) {
        return;
    }
    const std::string call_name = data.pMessageIdName ? data.pMessageIdName : "VulkanDebug";
    const std::string params =
        std::string(Category(type)) + ": " + (data.pMessage ? data.pMessage : "");
    // These codes only rank the message: -1 for an error, -2 for a warning, 0 for the rest. They
    // are not results returned by a Vulkan call.
    int result = 0;
    if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
        result = -1;
    } else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
        result = -2;
    }
    GPU::Logging::GPULogger::GetInstance().LogVulkanCall(call_name, params, result);
}

VkBool32 DebugUtilCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                           VkDebugUtilsMessageTypeFlagsEXT type,
                           const VkDebugUtilsMessengerCallbackDataEXT* data,
                           [[maybe_unused]] void* user_data) {
    // messageIdNumber is signed, so the list holds its ids cast to s32; 0x99FB7DFD, for example,
    // is a negative number there. The early return also keeps a dropped message out of the GPU
    // log.
    if (std::ranges::find(kDroppedMessageIds, data->messageIdNumber) !=
        kDroppedMessageIds.end()) {
        return VK_FALSE;
    }
    // Logged here, so the line names this function as its origin.
    const char* message = data->pMessage ? data->pMessage : "";
    // Tested from most to least severe, so a message produces at most one line here.
    if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
        LOG_CRITICAL(Render_Vulkan, "{}", message);
    } else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
        LOG_WARNING(Render_Vulkan, "{}", message);
    } else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT) {
        LOG_INFO(Render_Vulkan, "{}", message);
    } else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT) {
        LOG_DEBUG(Render_Vulkan, "{}", message);
    }
    LogToGpuLog(severity, type, *data);
    // Never abort the call that caused the message.
    return VK_FALSE;
}

} // Anonymous namespace

// Subscribes to all four severities and three message types, which leaves the selection to the
// callback instead of the driver.
vk::DebugUtilsMessenger CreateDebugUtilsCallback(const vk::Instance& instance) {
    return instance.CreateDebugUtilsMessenger(VkDebugUtilsMessengerCreateInfoEXT{
        .sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT,
        .pNext = nullptr,
        .flags = 0,
        .messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT |
                           VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT |
                           VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                           VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
        .messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                       VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                       VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT,
        .pfnUserCallback = DebugUtilCallback,
        .pUserData = nullptr,
    });
}

} // namespace Vulkan
