/*
 * Runs the pipeline statistics against a scripted driver and compares the logged report word for
 * word. A test fills g_executables before calling Collect, whose Vulkan queries are answered from
 * that vector by the two scripted functions. ReportText then captures the single log message that
 * Report writes. The expected texts pin down how differently named statistics merge into one row,
 * which records count towards the average and how values are converted.
 */
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../vulkan_device/scripted_gpu.h"
#include "log_capture.h"
#include "video_core/renderer_vulkan/pipelines/pipeline_statistics.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace {

// The statistics a scripted driver reports, per executable.
std::vector<std::vector<VkPipelineExecutableStatisticKHR>> g_executables;

VkPipelineExecutableStatisticKHR Statistic(const char* name,
                                           VkPipelineExecutableStatisticFormatKHR format,
                                           VkPipelineExecutableStatisticValueKHR value) {
    VkPipelineExecutableStatisticKHR statistic{};
    statistic.sType = VK_STRUCTURE_TYPE_PIPELINE_EXECUTABLE_STATISTIC_KHR;
    // The copy stops one byte short of the array, and the structure was zeroed, so even an
    // overlong name stays terminated.
    std::strncpy(statistic.name, name, sizeof statistic.name - 1);
    statistic.format = format;
    statistic.value = value;
    return statistic;
}

template <typename T>
VkResult Enumerate(const std::vector<T>& items, u32* count, T* out) {
    // Vulkan queries of this kind are called twice: first without an output array to learn the
    // count, then with one to receive the items.
    if (out == nullptr) {
        *count = static_cast<u32>(items.size());
        return VK_SUCCESS;
    }
    // The caller's capacity and the number of items both bound the copy, so neither array is
    // overrun.
    for (u32 i = 0; i < *count && i < items.size(); ++i) {
        out[i] = items[i];
    }
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL ScriptedProperties(VkDevice, const VkPipelineInfoKHR*, u32* count,
                                                  VkPipelineExecutablePropertiesKHR* properties) {
    // Only the number of entries carries information here; apart from the structure type, the
    // fields stay zero.
    std::vector<VkPipelineExecutablePropertiesKHR> items(g_executables.size());
    for (auto& item : items) {
        item.sType = VK_STRUCTURE_TYPE_PIPELINE_EXECUTABLE_PROPERTIES_KHR;
    }
    return Enumerate(items, count, properties);
}

VKAPI_ATTR VkResult VKAPI_CALL ScriptedStatistics(VkDevice, const VkPipelineExecutableInfoKHR* info,
                                                  u32* count,
                                                  VkPipelineExecutableStatisticKHR* statistics) {
    // The bounds-checked access throws on an index past the scripted executables instead of
    // reading beyond the vector.
    return Enumerate(g_executables.at(info->executableIndex), count, statistics);
}

// A device of the fake driver whose pipeline-executable queries answer
// from the scripted statistics.
class PipelineStatisticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The extension and both entry points are in place before the device is constructed, so it
        // finds them when it looks up its support.
        gpu.extensions.push_back("VK_KHR_pipeline_executable_properties");
        gpu.fake.Provide("vkGetPipelineExecutablePropertiesKHR", &ScriptedProperties);
        gpu.fake.Provide("vkGetPipelineExecutableStatisticsKHR", &ScriptedStatistics);
        device = std::make_unique<Vulkan::Device>(reinterpret_cast<VkInstance>(0x4400),
                                                  gpu.Physical(), nullptr, gpu.dld);
        // Drops whatever the construction of the device logged.
        VkBench::ClearCapturedLines();
    }

    std::string ReportText(const Vulkan::PipelineStatistics& statistics) {
        VkBench::ClearCapturedLines();
        statistics.Report();
        const auto lines = VkBench::LinesContaining("Average pipeline statistics");
        // A failed expectation does not end the function, so the return below still has to cope
        // with an empty list.
        EXPECT_EQ(lines.size(), 1u);
        return lines.empty() ? "" : lines[0].message;
    }

    // Declared before the device, so it is destroyed after it; the device was built from its
    // dispatch table.
    VkBench::ScriptedGpu gpu;
    std::unique_ptr<Vulkan::Device> device;
    // A handle the scripted driver answers for; never created.
    const VkPipeline pipeline = reinterpret_cast<VkPipeline>(std::uintptr_t{0x1000});
};

constexpr auto U64 = VK_PIPELINE_EXECUTABLE_STATISTIC_FORMAT_UINT64_KHR;
constexpr auto I64 = VK_PIPELINE_EXECUTABLE_STATISTIC_FORMAT_INT64_KHR;
constexpr auto F64 = VK_PIPELINE_EXECUTABLE_STATISTIC_FORMAT_FLOAT64_KHR;
constexpr auto B32 = VK_PIPELINE_EXECUTABLE_STATISTIC_FORMAT_BOOL32_KHR;

TEST_F(PipelineStatisticsTest, AveragesPerExecutable) {
    // One union serves for all values. Statistic copies it into the result, so overwriting it
    // later leaves earlier entries alone.
    VkPipelineExecutableStatisticValueKHR v{};
    std::vector<VkPipelineExecutableStatisticKHR> first, second;
    v.u64 = 10;
    first.push_back(Statistic("numUsedVgprs", U64, v));
    v.u64 = 100;
    first.push_back(Statistic("Binary Size", U64, v));
    // The fraction is cut off, giving 12. Together with the 100 above, which has another name but
    // shares the row, the average is (100 + 12) / 2 = 56.
    v.f64 = 12.9;
    second.push_back(Statistic("Code size", F64, v));
    v.i64 = 20;
    // Joins the 10 of the first executable: (10 + 20) / 2 = 15.
    second.push_back(Statistic("VGPRs", I64, v));
    v.b32 = VK_TRUE;
    second.push_back(Statistic("Branches", B32, v)); // a boolean reads as 0
    v.u64 = 7;
    second.push_back(Statistic("Unknown thing", U64, v));
    // The third executable reports nothing and records nothing.
    g_executables = {first, second, {}};

    Vulkan::PipelineStatistics statistics(*device);
    statistics.Collect(*device, pipeline);
    // The sums are divided by two, not three, as the empty executable adds no record. The boolean
    // and the unknown name leave no row.
    EXPECT_EQ(ReportText(statistics), "\nAverage pipeline statistics\n"
                                      "==========================================\n"
                                      "Code size:         56.000\n"
                                      "VGPRs:             15.000\n"
                                      "\n");

    // A record that matched nothing still lowers the averages.
    v.u64 = 1;
    g_executables = {{Statistic("Something else", U64, v)}};
    // The same object keeps accumulating, so there are now three records: 112 / 3 = 37.333 and 30
    // / 3 = 10.
    statistics.Collect(*device, pipeline);
    EXPECT_EQ(ReportText(statistics), "\nAverage pipeline statistics\n"
                                      "==========================================\n"
                                      "Code size:         37.333\n"
                                      "VGPRs:             10.000\n"
                                      "\n");
}

TEST_F(PipelineStatisticsTest, NothingCollectedLogsTheHeaderAlone) {
    // One executable with an empty list, which is different from having no executable at all;
    // either way there is nothing to average.
    g_executables = {{}};
    Vulkan::PipelineStatistics statistics(*device);
    statistics.Collect(*device, pipeline);
    EXPECT_EQ(ReportText(statistics), "\nAverage pipeline statistics\n"
                                      "==========================================\n"
                                      "\n");
}

TEST_F(PipelineStatisticsTest, OutOfRangeFloatCountsAsZero) {
    VkPipelineExecutableStatisticValueKHR v{};
    // A negative value and one far beyond the 64-bit range both convert to 0, and their rows then
    // vanish from the report. The 3.99 is cut to 3, and with a single record that is also the
    // average.
    v.f64 = -5.0;
    std::vector<VkPipelineExecutableStatisticKHR> stats{Statistic("Register Count", F64, v)};
    v.f64 = 1e300;
    stats.push_back(Statistic("Basic Block Count", F64, v));
    v.f64 = 3.99;
    stats.push_back(Statistic("SGPRs", F64, v));
    g_executables = {stats};
    Vulkan::PipelineStatistics statistics(*device);
    statistics.Collect(*device, pipeline);
    EXPECT_EQ(ReportText(statistics), "\nAverage pipeline statistics\n"
                                      "==========================================\n"
                                      "SGPRs:              3.000\n"
                                      "\n");
}

} // namespace
