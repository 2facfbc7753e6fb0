/*
 * Turns the driver's loosely named, loosely typed pipeline statistics into fixed records and
 * averages them for the log. Collect asks for the statistics of each executable in a pipeline,
 * converts every value to an unsigned integer, sorts it by name into one record and appends that
 * to a shared list. Report later sums the list and logs the means. The list is the only shared
 * state, and both methods hold the mutex while they touch it.
 */
#include <string_view>

#include <fmt/format.h>

#include "common/logging/log.h"
#include "video_core/renderer_vulkan/pipelines/pipeline_statistics.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

namespace {

// The value is a union, so the format decides which member may be read. Boolean statistics fall to
// the default and count as 0.
u64 GetUint64(const VkPipelineExecutableStatisticKHR& statistic) {
    switch (statistic.format) {
    case VK_PIPELINE_EXECUTABLE_STATISTIC_FORMAT_INT64_KHR:
        return static_cast<u64>(statistic.value.i64);
    case VK_PIPELINE_EXECUTABLE_STATISTIC_FORMAT_UINT64_KHR:
        return statistic.value.u64;
    case VK_PIPELINE_EXECUTABLE_STATISTIC_FORMAT_FLOAT64_KHR: {
        // Truncated; a value outside the 64-bit range counts as 0.
        const double value = statistic.value.f64;
        // The upper bound is 2 to the 64th, which a double holds exactly. 12.9 gives 12; NaN fails
        // both comparisons and gives 0, so the cast never sees a value it cannot represent.
        return value >= 0.0 && value < 18446744073709551616.0 ? static_cast<u64>(value) : 0;
    }
    default:
        return 0;
    }
}

} // Anonymous namespace

PipelineStatistics::PipelineStatistics(const Device&) {}

void PipelineStatistics::Collect(const Device& device, VkPipeline pipeline) {
    const auto& logical = device.GetLogical();
    const auto properties = logical.GetPipelineExecutablePropertiesKHR(pipeline);
    const u32 num_executables = static_cast<u32>(properties.size());
    for (u32 executable = 0; executable < num_executables; ++executable) {
        const auto statistics = logical.GetPipelineExecutableStatisticsKHR(pipeline, executable);
        if (statistics.empty()) {
            continue;
        }
        Stats stage_stats;
        for (const auto& statistic : statistics) {
            const std::string_view name{statistic.name};
            const u64 value = GetUint64(statistic);
            // Drivers name the same quantity differently, hence the alternatives. If one
            // executable reports several of these names, the last one read wins; unknown names are
            // ignored and their fields stay 0.
            if (name == "Code size" || name == "Binary Size" || name == "Instruction Count") {
                stage_stats.code_size = value;
            } else if (name == "Register Count") {
                stage_stats.register_count = value;
            } else if (name == "SGPRs" || name == "numUsedSgprs") {
                stage_stats.sgpr_count = value;
            } else if (name == "VGPRs" || name == "numUsedVgprs") {
                stage_stats.vgpr_count = value;
            } else if (name == "Branches") {
                stage_stats.branches_count = value;
            } else if (name == "Basic Block Count") {
                stage_stats.basic_block_count = value;
            }
        }
        // Locked only for the append, so build workers do not hold each other up during the driver
        // queries.
        std::scoped_lock lock{mutex};
        collected_stats.push_back(stage_stats);
    }
}

void PipelineStatistics::Report() const {
    double num{};
    Stats total;
    {
        std::scoped_lock lock{mutex};
        for (const Stats& stats : collected_stats) {
            total.code_size += stats.code_size;
            total.register_count += stats.register_count;
            total.sgpr_count += stats.sgpr_count;
            total.vgpr_count += stats.vgpr_count;
            total.branches_count += stats.branches_count;
            total.basic_block_count += stats.basic_block_count;
        }
        // Read under the same lock as the sums, so that divisor and totals describe the same
        // records.
        num = static_cast<double>(collected_stats.size());
    }
    std::string report;
    const auto add = [&](const char* fmt_text, u64 sum) {
        // A zero sum drops the line. That hides figures the driver never reports and also avoids
        // dividing by zero when nothing was collected. Records lacking a figure still count in the
        // divisor: register counts of 10 and 0 average 5.000.
        if (sum > 0) {
            report += fmt::format(fmt::runtime(fmt_text), static_cast<double>(sum) / num);
        }
    };
    add("Code size:      {:9.03f}\n", total.code_size);
    add("Register count: {:9.03f}\n", total.register_count);
    add("SGPRs:          {:9.03f}\n", total.sgpr_count);
    add("VGPRs:          {:9.03f}\n", total.vgpr_count);
    add("Branches count: {:9.03f}\n", total.branches_count);
    add("Basic blocks:   {:9.03f}\n", total.basic_block_count);

    LOG_INFO(Render_Vulkan,
             "\nAverage pipeline statistics\n"
             "==========================================\n"
             "{}\n",
             report);
}

} // namespace Vulkan
