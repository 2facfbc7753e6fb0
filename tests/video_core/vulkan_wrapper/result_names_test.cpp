// Names of results: the values of the names the installed headers define
// are read from vulkan_core.h itself; the rest carry the registry's values.
#include <fstream>
#include <map>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace {

using Vulkan::vk::Exception;

// Checks the text that Exception::what() gives for Vulkan result codes and which codes make Check
// throw. The first test takes each name below, finds its number in the parsed system header or,
// failing that, in kRegistryOnly, and expects the exception built from that number to print the
// same name. The later tests compare constants and struct layouts with literals, cover suffixed
// and unknown codes, and run Check on success and on five other results. A name added here needs a
// value from one of the two sources, and the counts at the end of the first test change with it.
constexpr const char* kNames[] = {
    "VK_SUCCESS", "VK_NOT_READY", "VK_TIMEOUT", "VK_EVENT_SET", "VK_EVENT_RESET",
    "VK_INCOMPLETE", "VK_ERROR_OUT_OF_HOST_MEMORY", "VK_ERROR_OUT_OF_DEVICE_MEMORY",
    "VK_ERROR_INITIALIZATION_FAILED", "VK_ERROR_DEVICE_LOST", "VK_ERROR_MEMORY_MAP_FAILED",
    "VK_ERROR_LAYER_NOT_PRESENT", "VK_ERROR_EXTENSION_NOT_PRESENT",
    "VK_ERROR_FEATURE_NOT_PRESENT", "VK_ERROR_INCOMPATIBLE_DRIVER", "VK_ERROR_TOO_MANY_OBJECTS",
    "VK_ERROR_FORMAT_NOT_SUPPORTED", "VK_ERROR_FRAGMENTED_POOL", "VK_ERROR_UNKNOWN",
    "VK_ERROR_OUT_OF_POOL_MEMORY", "VK_ERROR_INVALID_EXTERNAL_HANDLE", "VK_ERROR_FRAGMENTATION",
    "VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS", "VK_PIPELINE_COMPILE_REQUIRED",
    "VK_ERROR_NOT_PERMITTED", "VK_ERROR_SURFACE_LOST_KHR", "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR",
    "VK_SUBOPTIMAL_KHR", "VK_ERROR_OUT_OF_DATE_KHR", "VK_ERROR_INCOMPATIBLE_DISPLAY_KHR",
    "VK_ERROR_VALIDATION_FAILED", "VK_ERROR_INVALID_SHADER_NV",
    "VK_ERROR_IMAGE_USAGE_NOT_SUPPORTED_KHR", "VK_ERROR_VIDEO_PICTURE_LAYOUT_NOT_SUPPORTED_KHR",
    "VK_ERROR_VIDEO_PROFILE_OPERATION_NOT_SUPPORTED_KHR",
    "VK_ERROR_VIDEO_PROFILE_FORMAT_NOT_SUPPORTED_KHR",
    "VK_ERROR_VIDEO_PROFILE_CODEC_NOT_SUPPORTED_KHR", "VK_ERROR_VIDEO_STD_VERSION_NOT_SUPPORTED_KHR",
    "VK_ERROR_INVALID_DRM_FORMAT_MODIFIER_PLANE_LAYOUT_EXT",
    "VK_ERROR_PRESENT_TIMING_QUEUE_FULL_EXT", "VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT",
    "VK_THREAD_IDLE_KHR", "VK_THREAD_DONE_KHR", "VK_OPERATION_DEFERRED_KHR",
    "VK_OPERATION_NOT_DEFERRED_KHR", "VK_ERROR_INVALID_VIDEO_STD_PARAMETERS_KHR",
    "VK_ERROR_COMPRESSION_EXHAUSTED_EXT", "VK_INCOMPATIBLE_SHADER_BINARY_EXT",
    "VK_PIPELINE_BINARY_MISSING_KHR", "VK_ERROR_NOT_ENOUGH_SPACE_KHR",
};

// Values of the public registry for the names the 1.3.239 headers lack.
const std::map<std::string, int> kRegistryOnly = {
    {"VK_ERROR_PRESENT_TIMING_QUEUE_FULL_EXT", -1000208000},
    {"VK_ERROR_INVALID_VIDEO_STD_PARAMETERS_KHR", -1000299000},
    {"VK_INCOMPATIBLE_SHADER_BINARY_EXT", 1000482000},
    {"VK_PIPELINE_BINARY_MISSING_KHR", 1000483000},
    {"VK_ERROR_NOT_ENOUGH_SPACE_KHR", -1000483000},
};

// Name -> value of every numeric enumerator of VkResult in the header.
std::map<std::string, int> ParseHeaderResults() {
    // If the file can't be opened, getline fails at once and the map comes back empty, which the
    // caller has to test for.
    std::ifstream header{"/usr/include/vulkan/vulkan_core.h"};
    std::map<std::string, int> values;
    bool inside = false;
    for (std::string line; std::getline(header, line);) {
        if (line.starts_with("typedef enum VkResult {")) {
            inside = true;
        } else if (inside && line.starts_with("} VkResult;")) {
            // Stopping at the closing line keeps the enumerators of later enums out of the map.
            break;
        } else if (inside) {
            // "    VK_NAME = -123," (aliases name another enumerator instead)
            char name[128];
            // The width 127 in the format leaves one byte of the 128 for the terminating null.
            int value;
            char tail;
            // All three conversions must succeed and the number must end at a comma. "VK_TIMEOUT =
            // 2," yields 2 and ','. An alias stops at %d with one conversion, and a hexadecimal
            // value such as 0x7FFFFFFF reads as 0 with tail 'x', so neither gets in.
            if (std::sscanf(line.c_str(), " %127[A-Z0-9_] = %d%c", name, &value, &tail) == 3 &&
                tail == ',') {
                values[name] = value;
            }
        }
    }
    return values;
}

TEST(ResultNames, EveryRecognisedResultPrintsItsName) {
    const auto header = ParseHeaderResults();
    // Without this stop an unreadable header would show up as a missing registry entry for the
    // first name.
    ASSERT_FALSE(header.empty()) << "vulkan_core.h not readable";
    int from_header = 0;
    for (const std::string name : kNames) {
        std::optional<int> value;
        // Promoted names appear in these headers under their extension form.
        for (const std::string& form : {name, name + "_EXT", name + "_KHR"}) {
            // The plain name is tried first, then _EXT, then _KHR. VK_ERROR_NOT_PERMITTED, for
            // example, can be found as VK_ERROR_NOT_PERMITTED_KHR, while the expected text stays
            // unsuffixed.
            if (const auto it = header.find(form); it != header.end()) {
                value = it->second;
                break;
            }
        }
        if (value) {
            ++from_header;
        } else {
            // ASSERT leaves the test here, so the at() below can't throw for a missing key.
            ASSERT_TRUE(kRegistryOnly.contains(name)) << name << " neither in header nor registry";
            value = kRegistryOnly.at(name);
        }
        EXPECT_STREQ(Exception(static_cast<VkResult>(*value)).what(), name.c_str());
    }
    EXPECT_EQ(std::size(kNames), 50u);
    // 50 names less the 5 in kRegistryOnly. The header wins when both sources have a name, so
    // headers that define one of those five raise this count.
    EXPECT_EQ(from_header, 45);
}

TEST(ResultNames, SupplementCarriesRegistryValues) {
    // The first five checks repeat the numbers of kRegistryOnly, tying that map to the constants
    // the compiler sees.
    EXPECT_EQ(VK_ERROR_PRESENT_TIMING_QUEUE_FULL_EXT, -1000208000);
    EXPECT_EQ(VK_ERROR_INVALID_VIDEO_STD_PARAMETERS_KHR, -1000299000);
    EXPECT_EQ(VK_INCOMPATIBLE_SHADER_BINARY_EXT, 1000482000);
    EXPECT_EQ(VK_PIPELINE_BINARY_MISSING_KHR, 1000483000);
    EXPECT_EQ(VK_ERROR_NOT_ENOUGH_SPACE_KHR, -1000483000);
    EXPECT_EQ(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_BIAS_CONTROL_FEATURES_EXT, 1000283000);
    EXPECT_EQ(VK_STRUCTURE_TYPE_DEPTH_BIAS_INFO_EXT, 1000283001);
    EXPECT_EQ(VK_STRUCTURE_TYPE_DEPTH_BIAS_REPRESENTATION_INFO_EXT, 1000283002);
    EXPECT_EQ(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_5_FEATURES_KHR, 1000470000);
    EXPECT_EQ(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_5_PROPERTIES_KHR, 1000470001);
    EXPECT_EQ(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_6_FEATURES_KHR, 1000545000);
    EXPECT_EQ(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_6_PROPERTIES_KHR, 1000545001);
    // Layouts as the registry defines them (x86-64).
    EXPECT_EQ(sizeof(VkPhysicalDeviceDepthBiasControlFeaturesEXT), 32u);
    // sType, padding and pNext take 16 bytes and three floats 12; the 28 are rounded up to 32 for
    // the pointer's 8-byte alignment.
    EXPECT_EQ(sizeof(VkDepthBiasInfoEXT), 32u);
    EXPECT_EQ(sizeof(VkDepthBiasRepresentationInfoEXT), 24u);
    EXPECT_EQ(sizeof(VkPhysicalDeviceMaintenance5PropertiesKHR), 40u);
    // One 4-byte field follows the 16 bytes of sType and pNext, which puts this one at 20.
    EXPECT_EQ(offsetof(VkPhysicalDeviceMaintenance6PropertiesKHR,
                       maxCombinedImageSamplerDescriptorCount),
              20u);
}

TEST(ResultNames, PromotedAndUnknownCodes) {
    // The suffixed constant prints the name without its suffix.
    EXPECT_STREQ(Exception(VK_ERROR_VALIDATION_FAILED_EXT).what(), "VK_ERROR_VALIDATION_FAILED");
    EXPECT_STREQ(Exception(VK_ERROR_NOT_PERMITTED_KHR).what(), "VK_ERROR_NOT_PERMITTED");
    EXPECT_STREQ(Exception(static_cast<VkResult>(12345)).what(), "Unhandled VkResult");
}

TEST(ResultNames, CheckThrowsOnEveryResultButSuccess) {
    EXPECT_NO_THROW(Vulkan::vk::Check(VK_SUCCESS));
    // Four of these five are not errors in Vulkan's terms, yet Check throws for them too, so a
    // caller that expects VK_INCOMPLETE or VK_TIMEOUT has to handle the exception or test the
    // result itself.
    for (const VkResult status : {VK_INCOMPLETE, VK_SUBOPTIMAL_KHR, VK_TIMEOUT, VK_NOT_READY,
                                  VK_ERROR_DEVICE_LOST}) {
        try {
            Vulkan::vk::Check(status);
            // Reached when Check returns normally; the failure is recorded and the loop goes on to
            // the next status.
            ADD_FAILURE() << "no exception for " << status;
        } catch (const Exception& e) {
            EXPECT_EQ(e.GetResult(), status);
            EXPECT_STREQ(e.what(), Vulkan::vk::ToString(status));
        }
    }
}

} // namespace
