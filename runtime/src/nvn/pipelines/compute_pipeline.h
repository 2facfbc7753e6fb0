// Compute pipelines of dispatches: variants per compute stage, specialised
// on the constant-buffer words and texture types their translation read,
// built on the dispatching thread and remembered when they fail.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nvn/pipelines/pipeline_record.h"
#include "nvn/objects/program.h"
#include "nvn/objects/render_state.h"
#include "nvn/pipelines/shaders.h"
#include "shader_compiler/shader_info.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace rt::nvn {

struct ComputePipeline {
    ProgramStage stage{};
    Shader::Info info;
    Vulkan::vk::ShaderModule module;
    Vulkan::vk::DescriptorSetLayout set_layout; // none without descriptors
    Vulkan::vk::PipelineLayout layout;
    Vulkan::vk::DescriptorUpdateTemplate update_template;
    Vulkan::vk::Pipeline pipeline;
    bool push = true;
    std::vector<GraphicsPipeline::CbufRead> cbuf_reads;
    std::vector<GraphicsPipeline::TypeRead> type_reads;
    std::string failure; // why the stage failed to build; empty when usable
    uint64_t code_hash = 0;
};

inline constexpr uint32_t kComputePushBytes = 44;

// The compute stage's key: the stage less its stage number, 52 bytes.
std::array<uint8_t, 52> ComputeKey(const ProgramStage& stage);

// The pipeline of the bound compute stage (valid until exit); throws NotYet.
ComputePipeline& ComputePipelineFor(const RenderState& state);

// Translates the variant's stage from its code and builds it.
void MakeCompute(ComputePipeline& pipeline, std::vector<uint8_t> code, ShaderHooks hooks,
                 const std::shared_ptr<bool>& record, VkPipelineCache cache, std::vector<uint32_t>* spirv_out);
// The Vulkan objects of the variant from SPIR-V and its info.
void FinishCompute(ComputePipeline& pipeline, const std::vector<uint32_t>& spirv, VkPipelineCache cache);

} // namespace rt::nvn
