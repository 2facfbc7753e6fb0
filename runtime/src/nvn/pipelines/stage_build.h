// Graphics stages translated once per set of assumptions and shared: the
// process-wide stage cache keyed by code and assumptions, whose entries
// are reused while the constant-buffer words and texture types their
// translation read still hold; the translation of one stage into its
// shader module, descriptor set layout and update templates; and the
// invariance rewrite of a stage's position output.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "nvn/pipelines/pipeline_record.h"
#include "nvn/objects/render_state.h"
#include "nvn/pipelines/shaders.h"
#include "shader_compiler/runtime_info.h"
#include "shader_compiler/shader_info.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace rt::nvn {

struct StageBuild {
    uint32_t stage = 0; // NVN stage number
    Shader::Info info;
    Vulkan::vk::ShaderModule module;
    Vulkan::vk::DescriptorSetLayout set_layout; // none without bindings
    Vulkan::vk::PipelineLayout push_layout;     // push only: set_layout alone
    Vulkan::vk::DescriptorUpdateTemplate push_template;
    Vulkan::vk::DescriptorUpdateTemplate set_template;
    bool push = false;
    std::vector<GraphicsPipeline::CbufRead> cbuf_reads;
    std::vector<GraphicsPipeline::TypeRead> type_reads;
    std::string store_key; // the shader store entry it was made from; empty when translated
    std::string cache_key; // its key in the stage cache
};

// The shared StageBuild of a stage for the bound state: from the cache
// when a build under the same key still holds, else from the shader store
// when its entry's reads hold, else translated.
std::shared_ptr<StageBuild> StageFor(const ProgramStage& program, uint32_t stage, const RenderState& state,
                                     const Shader::RuntimeInfo& info, const std::string& extra);

// A pipeline of these stages was refused by the driver: the stages made
// from shader store entries leave the store and the stage cache, so the
// next StageFor translates them. False when no stage came from the store.
bool ForgetStoredStages(const GraphicsPipeline& pipeline);

// The bytes of the runtime info that change a translation, then `extra`.
std::string StageAssumptions(uint32_t stage, const Shader::RuntimeInfo& info, const std::string& extra);

// Translates into `build` (its info and Vulkan members); the constant-buffer
// reads made while `record` is true are those of the control flow. The
// SPIR-V words go to `spirv_out` when given.
void TranslateStageInto(StageBuild& build, std::vector<uint8_t> code, const ProgramStage& program, uint32_t stage,
                        const Shader::RuntimeInfo& info, ShaderHooks hooks, const std::shared_ptr<bool>& record,
                        std::vector<uint32_t>* spirv_out);

// The Vulkan members of `build` from SPIR-V and its info.
void FinishStage(StageBuild& build, uint32_t stage, const std::vector<uint32_t>& spirv);

// Decorates the first Output variable built-in as Position Invariant
// (unless RT_NVN_INVARIANT is "0"); a malformed module stays as it is.
void MakePositionInvariant(std::vector<uint32_t>& words);

// A word translation read after its control flow was known: where texture
// handles may have come from.
struct RecordedWord {
    uint32_t index, offset, value;
};
using TypeRecorder = std::vector<RecordedWord>;
// Fills where the read's handle came from: the one word holding it (kind
// 1), else the one pair of nonzero words whose OR makes it (kind 2), else
// the handle as recorded (kind 0).
void HandleProvenance(const TypeRecorder& words, GraphicsPipeline::TypeRead& read);

// The constant-buffer and texture-type readers of a translation of `stage`:
// words read while `record` is true go to `cbuf_reads`, later ones to the
// recorder that explains texture handles; every type read to `type_reads`.
ShaderHooks ReadHooks(std::vector<GraphicsPipeline::CbufRead>& cbuf_reads,
                      std::vector<GraphicsPipeline::TypeRead>& type_reads, const RenderState& state, uint32_t stage,
                      std::shared_ptr<bool> record, std::shared_ptr<TypeRecorder> recorder);

// Serialises every stage translation in the process.
std::mutex& TranslatorLock();

} // namespace rt::nvn
