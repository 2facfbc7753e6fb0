// Stages translated per pipeline (RT_NVN_STAGE_ALONE=0).
#include "nvn/pipelines/stages_in_pipeline.h"

#include <list>
#include <memory>
#include <mutex>
#include <span>

#include "nvn/pipelines/pipeline_stats.h"
#include "nvn/pipelines/pipeline_switches.h"
#include "nvn/pipelines/pipeline_tables.h"
#include "nvn/pipelines/rescaling_pass.h"
#include "nvn/pipelines/shaders.h"
#include "nvn/pipelines/stage_build.h"
#include "nvn/pipelines/stages_alone.h"
#include "nvn/vk_core.h"
#include "shader_compiler/backend/bindings.h"
#include "shader_compiler/backend/spirv/emit_spirv.h"
#include "shader_compiler/frontend/maxwell/control_flow.h"
#include "shader_compiler/frontend/maxwell/location.h"
#include "shader_compiler/frontend/maxwell/translate_program.h"
#include "shader_compiler/object_pool.h"
#include "video_core/renderer_vulkan/vk_descriptor_layout_builder.h"

namespace rt::nvn {

namespace {

constexpr size_t kWorkPoolChunk = 8192;
// Added to the program's start address to reach the first instruction of the control flow graph;
// the bytes before it are header, not code. With a start address of 0x100, decoding begins at
// 0x150.
constexpr uint32_t kWorkHeaderBytes = 80;
constexpr uint32_t kWorkFragment = 1;

// One stage of the pipeline while it is translated.
struct StageWork {
    uint32_t stage;
    ProgramStage program;
    std::unique_ptr<NvnEnvironment> env;
    // The instructions and blocks of `ir` live in these pools, so a StageWork has to stay alive
    // until its SPIR-V is emitted in the second loop of TranslateStagesInPipeline.
    Shader::ObjectPool<Shader::Maxwell::Flow::Block> flow_blocks{kWorkPoolChunk};
    Shader::ObjectPool<Shader::IR::Inst> insts{kWorkPoolChunk};
    Shader::ObjectPool<Shader::IR::Block> blocks{kWorkPoolChunk};
    Shader::IR::Program ir;
    // Shared with the environment's hooks: true while the control flow graph is built, false from
    // TranslateProgram on.
    std::shared_ptr<bool> record = std::make_shared<bool>(true);
};

// Reads one stage's code, builds its control flow graph and leaves the translated and rescaled
// program in work.ir. The caller holds the translator lock. The environment is kept in `work`
// because the graph and the translator both read through it.
void TranslateWork(StageWork& work, GraphicsPipeline& pipeline, const RenderState& state) {
    auto recorder = std::make_shared<TypeRecorder>();
    ShaderHooks hooks =
        ReadHooks(pipeline.cbuf_reads, pipeline.type_reads, state, work.stage, work.record, recorder);
    work.env = std::make_unique<NvnEnvironment>(ReadCode(work.program), work.program, std::move(hooks));
    Shader::Maxwell::Flow::CFG cfg(*work.env, work.flow_blocks,
                                   Shader::Maxwell::Location{work.env->StartAddress() + kWorkHeaderBytes}, false);
    *work.record = false;
    // The flag has to drop between the two steps, so that hooks called from here on see false.
    work.ir = Shader::Maxwell::TranslateProgram(work.insts, work.blocks, *work.env, cfg, ShaderHostInfo());
    RescalingPass(work.ir);
}

} // namespace

bool TranslateStagesInPipeline(GraphicsPipeline& pipeline, const RenderState& state, uint32_t primitive,
                               const TargetSet& targets, bool depth_conversion,
                               std::vector<VkPipelineShaderStageCreateInfo>& create_infos) {
    // The compiler runs one translation at a time, emission included.
    const std::lock_guard lock(TranslatorLock());
    // A list leaves its elements in place as it grows, so a StageWork is never moved and pointers
    // into it stay valid. All stages are translated before the first module is created, so an
    // unsupported stage throws before this function makes any Vulkan object.
    std::list<StageWork> works;
    // The checks after the loop rely on this order putting the vertex stage (0) first and the
    // fragment stage last.
    for (const uint32_t stage : kPipelineOrder) {
        const StageSlot& slot = state.graphics_stages[stage];
        if (!slot.present) continue;
        if (stage == 3 || stage == 4) Unsupported("tessellation");
        StageWork& work = works.emplace_back();
        work.stage = stage;
        work.program = slot.stage;
        TranslateWork(work, pipeline, state);
    }
    // The emptiness test comes first because front() and back() need at least one element.
    if (works.empty() || works.front().stage != 0) Unsupported("a draw without a vertex program");
    const bool has_fragment = works.back().stage == kWorkFragment;
    const Vulkan::Device& device = *Vk().device;
    Vulkan::DescriptorLayoutBuilder builder(device);
    const Shader::Info* previous = nullptr;
    for (StageWork& work : works) {
        Shader::RuntimeInfo runtime = StageRuntimeInfo(work.stage, state, primitive, targets, depth_conversion);
        // StageRuntimeInfo assumes all outputs of the previous stage; here that stage is known, so
        // its actual stores and legacy mapping replace the assumption. The first stage has no
        // predecessor and keeps what StageRuntimeInfo gave.
        if (previous != nullptr) {
            runtime.upstream_outputs = previous->attribute_stores;
            runtime.previous_stage_legacy_stores_mapping = previous->legacy_output_map;
        }
        if (StageDepsOn()) LogStageDeps(pipeline, work.program, work.stage, state, runtime);
        Shader::Maxwell::ConvertLegacyToGeneric(work.ir, runtime);
        DumpStage(work.program, work.ir);
        Shader::Backend::Bindings bindings{};
        SetRescaleBase(bindings, work.ir.stage);
        std::vector<uint32_t> spirv = Shader::Backend::SPIRV::EmitSPIRV(ShaderProfile(), runtime, work.ir, bindings);
        if (work.stage != kWorkFragment) MakePositionInvariant(spirv);
        // The pipeline owns the modules, while the create infos carry only raw handles, so it must
        // outlive their use.
        pipeline.modules.push_back(device.GetLogical().CreateShaderModule({
            .sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .codeSize = spirv.size() * sizeof(uint32_t),
            .pCode = spirv.data(),
        }));
        builder.Add(work.ir.info, StageBit(work.stage));
        pipeline.render_area |= work.ir.info.uses_render_area ? 1 : 0;
        create_infos.push_back({
            .sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .stage = StageBit(work.stage),
            .module = *pipeline.modules.back(),
            .pName = "main",
            .pSpecializationInfo = nullptr,
        });
        pipeline.stages.push_back({work.stage, work.program, work.ir.info, 0, nullptr});
        previous = &work.ir.info;
    }
    const bool push = UsePush(builder);
    pipeline.push = push ? 1 : 0;
    pipeline.set_layout = builder.Bindings().empty() ? Vulkan::vk::DescriptorSetLayout{}
                                                     : builder.CreateDescriptorSetLayout(push);
    // Without bindings there is no set layout, and the pipeline layout is then built over zero
    // sets rather than over one null handle.
    const VkDescriptorSetLayout set = pipeline.set_layout ? *pipeline.set_layout : VK_NULL_HANDLE;
    pipeline.layout = PipelineLayout(std::span(&set, set == VK_NULL_HANDLE ? 0 : 1));
    // Made last because it needs both finished layouts; a pipeline with no entries to write gets
    // no template.
    if (!builder.Entries().empty()) pipeline.update_template = builder.CreateTemplate(set, *pipeline.layout, push);
    return has_fragment;
}

} // namespace rt::nvn
