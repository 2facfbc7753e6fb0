/*
 * Brings a format name, given as text or as a VkFormat that vk::to_string turns into text, to one
 * lower-case spelling without prefix, extension suffix or underscores, so names from either source
 * compare equal.
 */
#include <cctype>

#include <vulkan/vulkan.hpp>
#include <vulkan/vulkan_to_string.hpp>

#include "format_names.h"

namespace VkBench {

std::string NormalizedFormatName(const std::string& name) {
    std::string text = name.starts_with("VK_FORMAT_") ? name.substr(10) : name;
    // Formats promoted to the core keep their extension names as aliases.
    for (const std::string suffix : {"_EXT", "_KHR", "EXT", "KHR"}) {
        if (text.ends_with(suffix)) {
            text.resize(text.size() - suffix.size());
            break;
        }
    }
    std::string normalized;
    for (const char c : text) {
        if (c != '_') {
            // The cast to unsigned char keeps std::tolower defined where a plain char is negative.
            normalized += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return normalized;
}

std::string NormalizedFormatName(VkFormat format) {
    return NormalizedFormatName(vk::to_string(static_cast<vk::Format>(format)));
}

} // namespace VkBench
