// How pipeline building went: the timer around each driver creation with
// the driver's cache feedback, the process totals and their one-line
// summary, and the stage diagnostics (RT_NVN_DUMP_SHADERS dumps, the
// RT_NVN_STAGE_DEPS probe of what a stage's SPIR-V depends on).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "nvn/pipelines/pipeline_record.h"
#include "nvn/objects/program.h"
#include "nvn/objects/render_state.h"
#include "shader_compiler/frontend/ir/program.h"
#include "shader_compiler/runtime_info.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace rt::nvn {

// The calling thread's last creation: its time, and whether the driver
// took it from the pipeline cache (1), compiled it (0) or did not say (-1).
extern thread_local uint64_t t_driver_ns;
extern thread_local int32_t t_cache_hit;

// Placed around a driver's pipeline creation; chain `feedback` through a
// VkPipelineCreationFeedbackCreateInfo when FeedbackOn().
struct PipelineTimer {
    PipelineTimer();
    ~PipelineTimer();
    PipelineTimer(const PipelineTimer&) = delete;
    PipelineTimer& operator=(const PipelineTimer&) = delete;

    int64_t start;
    VkPipelineCreationFeedback feedback{};
};

// The driver reports creation feedback (Vulkan 1.3 and later).
bool FeedbackOn();
bool FeedbackOnFor(uint32_t api_version);

struct Totals {
    std::atomic<uint64_t> graphics{0}, compute{0}, cache_hits{0}, cache_misses{0}, slow{0}, total_ns{0}, worst_ns{0};
    std::atomic<uint64_t> alone{0}, reused{0}, for_previous{0}, from_store{0}, skipped{0};

    // One finished build of the calling thread (its t_cache_hit and time).
    void CountBuild(bool graphics_pipeline, uint64_t ns);
};
Totals& TheTotals();

// What the pipeline cache file's writer counts of creations; the file and
// DiskCache(), the cache object every build goes through, are in
// pipeline_cache_file.cpp.
struct Disk {
    std::atomic<uint64_t> made_ns{0}, made{0};
    std::atomic<int64_t> newest{0};
};
Disk& TheDisk();
VkPipelineCache DiskCache();

// "N pipelines built (...): ...; K draws skipped while their pipeline was
// built".
std::string PipelineTotals();

// RT_NVN_DUMP_SHADERS: the stage's program bytes and IR text into that
// folder, named by its hash.
void DumpStage(const ProgramStage& stage, const Shader::IR::Program& program);

// The stage's SPIR-V under the given assumptions, with texture types from
// the pool (`textures`) or all two-dimensional.
std::vector<uint32_t> EmitWith(const ProgramStage& stage, const RenderState& state, uint32_t number,
                               const Shader::RuntimeInfo& info, bool textures);

// RT_NVN_STAGE_DEPS set (any value, read once).
bool StageDepsOn();
// Logs which part of the state the stage's SPIR-V depends on.
void LogStageDeps(const GraphicsPipeline& pipeline, const ProgramStage& stage, uint32_t number,
                  const RenderState& state, const Shader::RuntimeInfo& info);

} // namespace rt::nvn
