// Pipelines made from the guest's Maxwell programs: translation, runtime
// information from the key, SPIR-V emission, shader modules, and the record
// of each new pipeline for the pipeline cache file.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <boost/container/static_vector.hpp>

#include <fmt/format.h>

#include "common/assert.h"
#include "common/cityhash.h"
#include "common/logging/log.h"
#include "common/settings.h"
#include "shader_compiler/backend/spirv/emit_spirv.h"
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/ir/program.h"
#include "shader_compiler/frontend/maxwell/translate_program.h"
#include "shader_compiler/runtime_info.h"
#include "video_core/engines/kepler_compute.h"
#include "video_core/gpu_logging/gpu_logging.h"
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_cache.h"
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_timing.h"
#include "video_core/renderer_vulkan/vk_shader_util.h"
#include "video_core/renderer_vulkan/vk_stall_probe.h"
#include "video_core/shader_environment.h"
#include "video_core/surface.h"
#include "video_core/textures/texture.h"
#include "video_core/transform_feedback.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {
namespace PipelineCreateDetail {

using Clock = std::chrono::steady_clock;
// A graphics program starts with a header of this size, so control flow analysis of it begins 80
// bytes past the environment's start address.
constexpr u32 PROGRAM_HEADER_BYTES = 80;
// Indexed by the guest's program slot, not by the host stage index, which is one lower. Slot 0 is
// blank because the first vertex program is merged into slot 1 and gets no module of its own.
constexpr std::array<const char*, 6> STAGE_NAMES{"", "vertex", "tess_control", "tess_eval",
                                                 "geometry", "fragment"};

// Reinterprets the bits and does not convert the number: 0x3F800000 gives 1.0. Copying with memcpy
// avoids the aliasing rules that a pointer cast would break.
f32 AsFloat(u32 bits) {
    f32 value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Chooses the output topology of the geometry stage that is generated for layer emulation. The
// value is the key's raw draw topology; anything other than 0 and 3 becomes a triangle strip, so 4
// and 5 give the same result.
Shader::OutputTopology PassthroughTopology(u32 topology) {
    switch (topology) {
    case 0:
        return Shader::OutputTopology::PointList;
    case 3:
        return Shader::OutputTopology::LineStrip;
    default:
        return Shader::OutputTopology::TriangleStrip;
    }
}

// Reduces a draw topology to the kind of primitive a geometry shader receives, so strips and lists
// of the same primitive share a result: 1, 2 and 3 all give Lines. Topology 0 and values without a
// case give Points.
Shader::InputTopology InputTopologyOf(u32 topology) {
    switch (topology) {
    case 1:
    case 2:
    case 3:
        return Shader::InputTopology::Lines;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 14:
        return Shader::InputTopology::Triangles;
    case 10:
    case 11:
        return Shader::InputTopology::LinesAdjacency;
    case 12:
    case 13:
        return Shader::InputTopology::TrianglesAdjacency;
    default:
        return Shader::InputTopology::Points;
    }
}

// Used when the vertex input layout is fixed in the key; with dynamic vertex input MakeRuntimeInfo
// reads DynamicAttributeType instead. Several fetch types share Float because the shader only
// needs to know how to declare its input.
Shader::AttributeType StaticAttributeType(const FixedPipelineState::VertexAttribute& attribute) {
    // Tested before the type, so whatever type an unused attribute still carries cannot reach the
    // assertion below.
    if (attribute.enabled == 0) {
        return Shader::AttributeType::Disabled;
    }
    switch (attribute.type.Value()) {
    case 1:
    case 2:
    case 7:
        return Shader::AttributeType::Float;
    case 3:
        return Shader::AttributeType::SignedInt;
    case 4:
        return Shader::AttributeType::UnsignedInt;
    case 5:
        return Shader::AttributeType::UnsignedScaled;
    case 6:
        return Shader::AttributeType::SignedScaled;
    default:
        ASSERT_MSG(false, "Invalid vertex attribute type!");
        return Shader::AttributeType::Disabled;
    }
}

// Accepts two encodings of the same eight functions and maps both to 0 to 7 by subtracting the
// first value of the range: 3 gives 2 and 0x202 also gives 2. The cast relies on CompareFunction
// listing its values in that order. An op outside both ranges is logged and becomes Never.
std::optional<Shader::CompareFunction> AlphaTestFunction(u32 packed) {
    const u32 op = FixedPipelineState::UnpackComparisonOp(packed);
    if (op >= 1 && op <= 8) {
        return static_cast<Shader::CompareFunction>(op - 1);
    }
    if (op >= 0x200 && op <= 0x207) {
        return static_cast<Shader::CompareFunction>(op - 0x200);
    }
    UNIMPLEMENTED_MSG("Unimplemented comparison op={}", op);
    return Shader::CompareFunction::Never;
}

Shader::AttributeType ColorOutputKind(u8 format) {
    using namespace ZirerOvod::Surface;
    // The signed test has to come first: the later integer test ends in UnsignedInt, so a signed
    // format that got that far would be declared with the wrong type.
    const PixelFormat pixel_format =
        PixelFormatFromRenderTargetFormat(static_cast<Tegra::RenderTargetFormat>(format));
    if (IsPixelFormatSignedInteger(pixel_format)) {
        return Shader::AttributeType::SignedInt;
    }
    return IsPixelFormatInteger(pixel_format) ? Shader::AttributeType::UnsignedInt
                                              : Shader::AttributeType::Float;
}

// Fills the varying list for the stage that MakeRuntimeInfo picks. On either early return
// feedback_varying_count keeps its initial value, and the shader is emitted as if no feedback had
// been asked for.
void SetTransformFeedback(const Device& device, const FixedPipelineState& state,
                          Shader::RuntimeInfo& info) {
    if (state.xfb_enabled == 0) {
        return;
    }
    // The key records what the guest wants, not what the host can do, so the extension is checked
    // here before any feedback decoration can reach the SPIR-V.
    if (!device.Extensions().transform_feedback) {
        LOG_WARNING(Render_Vulkan, "XFB requested in pipeline key but device lacks "
                                   "VK_EXT_transform_feedback; ignoring XFB decorations");
        return;
    }
    const auto [varyings, count] = VideoCommon::MakeTransformFeedbackVaryings(state.xfb_state);
    // The whole array is copied, including entries past count; feedback_varying_count tells how
    // many of them are in use.
    for (std::size_t index = 0; index < varyings.size(); ++index) {
        info.feedback_varyings[index] = {
            .buffer = varyings[index].buffer,
            .stream = varyings[index].stream,
            .stride = varyings[index].stride,
            .offset = varyings[index].offset,
            .components = varyings[index].components,
        };
    }
    info.feedback_varying_count = count;
}

// Gathers what emission must know beyond the program itself: the outputs of the stage before it,
// and fixed state that has to be built into the shader. The caller visits stages in pipeline order
// and passes the last emitted program as previous_program, or null for the first stage.
Shader::RuntimeInfo MakeRuntimeInfo(const Device& device, std::span<const Shader::IR::Program> programs,
                                    const GraphicsPipelineCacheKey& key,
                                    const Shader::IR::Program& program,
                                    const Shader::IR::Program* previous_program) {
    const FixedPipelineState& state = key.state;
    Shader::RuntimeInfo info;
    if (previous_program != nullptr) {
        info.upstream_outputs = previous_program->info.attribute_stores;
        info.previous_stage_legacy_stores_mapping = previous_program->info.legacy_output_map;
        // A passthrough geometry program forwards attributes without storing them, so its store
        // mask alone would make the next stage believe that they were not provided.
        if (previous_program->is_geometry_passthrough) {
            info.upstream_outputs.mask |= previous_program->info.attribute_passthrough.mask;
        }
    } else {
        // The first stage has no program before it to describe its inputs, so all attributes count
        // as provided and none of its reads is taken for one of an unwritten output.
        info.upstream_outputs.mask.set();
    }
    // A zero hash means that the guest has no program in that slot. The geometry stage generated
    // for layer emulation has no hash either, so it does not count here.
    const bool has_geometry = key.unique_hashes[4] != 0 && !programs[4].is_geometry_passthrough;
    const bool points = state.topology == 0;
    switch (program.stage) {
    case Shader::Stage::VertexB:
        // Point size, feedback and depth remapping are left to the geometry case when the guest
        // has a real geometry program after this stage.
        if (!has_geometry) {
            if (points) {
                info.point_size_override = AsFloat(state.point_size);
            }
            SetTransformFeedback(device, state, info);
            info.remap_depth = state.ndc_minus_one_to_one != 0;
        }
        for (std::size_t index = 0; index < info.generic_in_types.size(); ++index) {
            if (state.dynamic_vertex_input != 0) {
                const u32 type = state.DynamicAttributeType(index);
                // Dynamic types are stored one higher than the AttributeType value so that 0 can
                // mean disabled: 1 becomes 0 and 3 becomes 2. The enum order must keep matching
                // this.
                info.generic_in_types[index] = type == 0
                                                   ? Shader::AttributeType::Disabled
                                                   : static_cast<Shader::AttributeType>(type - 1);
            } else {
                info.generic_in_types[index] = StaticAttributeType(state.attributes[index]);
            }
        }
        break;
    case Shader::Stage::TessellationEval: {
        info.tess_cw = state.tessellation_clockwise != 0;
        const u32 primitive = state.tessellation_primitive;
        // Values 0 to 2 are cast straight to the enum, so its order must match the key's encoding.
        // If the assertion lets a 3 continue, the domain falls back to triangles.
        ASSERT_MSG(primitive != 3, "false");
        info.tess_domain = primitive == 3 ? Shader::TessPrimitive::Triangles
                                          : static_cast<Shader::TessPrimitive>(primitive);
        const u32 spacing = state.tessellation_spacing;
        ASSERT_MSG(spacing != 3, "false");
        info.tess_partitioning = spacing == 3 ? Shader::TessSpacing::Equal
                                              : static_cast<Shader::TessSpacing>(spacing);
        break;
    }
    case Shader::Stage::Geometry:
        // Here the program's own output decides, not the draw topology: a geometry shader may turn
        // triangles into points.
        if (program.output_topology == Shader::OutputTopology::PointList) {
            info.point_size_override = AsFloat(state.point_size);
        }
        SetTransformFeedback(device, state, info);
        info.remap_depth = state.ndc_minus_one_to_one != 0;
        break;
    case Shader::Stage::Fragment:
        info.alpha_compare = AlphaTestFunction(state.alpha_test_func);
        info.alpha_ref = AsFloat(state.alpha_test_ref);
        info.dual_source = state.dual_source_blend != 0;
        // Only on MoltenVK are the fragment outputs typed from the bound color formats; on other
        // drivers frag_output_types keeps its defaults.
        if (device.GetDriverID() == VK_DRIVER_ID_MOLTENVK) {
            for (std::size_t index = 0; index < state.color_formats.size(); ++index) {
                // A zero format is an unused color target, whose output type stays at the default.
                if (state.color_formats[index] != 0) {
                    info.frag_output_types[index] = ColorOutputKind(state.color_formats[index]);
                }
            }
        }
        break;
    default:
        break;
    }
    // Topology 15 has no primitive to derive, so geometry_input keeps its default. Without this
    // test InputTopologyOf would turn it into Points.
    if (state.topology != 15) {
        info.geometry_input = InputTopologyOf(state.topology);
    }
    info.early_fragment_tests = state.early_fragment_tests != 0;
    info.flip_y = state.y_negate != 0;
    return info;
}

// Logs the module's size and dumps its words as the settings ask.
void LogModule(std::string_view name_suffix, u64 shader_hash, std::span<const u32> code) {
    // Logging and dumping are independent switches: either one may be on without the other, and
    // with both off no string is formatted.
    const bool logging = GPU::Logging::IsActive();
    const bool dumping = Settings::values.gpu_log_shader_dumps.GetValue();
    if (!logging && !dumping) {
        return;
    }
    if (logging) {
        GPU::Logging::GPULogger::GetInstance().LogShaderCompilation(
            fmt::format("shader_{:016x}_{}", shader_hash, name_suffix),
            fmt::format("SPIR-V size: {} bytes, hash: {:016x}", code.size_bytes(), shader_hash));
    }
    if (dumping) {
        GPU::Logging::DumpSpirvShader(shader_hash, code);
    }
}

// Turns emitted SPIR-V into a Vulkan module for both graphics and compute. The hash is used only
// for the debug name, which is set only when a tool is attached that could show it.
vk::ShaderModule MakeModule(const Device& device, std::span<const u32> code, u64 shader_hash) {
    device.SaveShader(code);
    vk::ShaderModule module = BuildShader(device, code);
    if (device.HasDebuggingToolAttached()) {
        module.SetObjectNameEXT(fmt::format("Shader {:016x}", shader_hash).c_str());
    }
    return module;
}

// Expects start to be no later than end: a negative duration would wrap to a huge value in the
// unsigned result.
u64 NanosecondsBetween(Clock::time_point start, Clock::time_point end) {
    return static_cast<u64>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
}

// After a compiler error: each stage's program is read once more so its
// environment holds the code, then dumped.
void DumpEnvironments(ShaderPools& pools, const GraphicsPipelineCacheKey& key,
                      std::span<Shader::Environment* const> envs, u64 hash) {
    // envs is packed while unique_hashes is indexed by slot. With programs in slots 1 and 5,
    // envs[0] belongs to slot 1 and envs[1] to slot 5, so the index moves only for used slots.
    std::size_t env_index = 0;
    for (std::size_t slot = 0; slot < key.unique_hashes.size(); ++slot) {
        if (key.unique_hashes[slot] == 0 || env_index >= envs.size()) {
            continue;
        }
        Shader::Environment& env = *envs[env_index++];
        try {
            // The flow blocks left by the failed translation are no longer needed, nor are those
            // of the previous pass through this loop, so the pool is emptied before each new
            // graph.
            pools.flow_block.ReleaseContents();
            const Shader::Maxwell::Location location{env.StartAddress() + PROGRAM_HEADER_BYTES};
            // Built only for its side effect of reading the program through env; the graph itself
            // is thrown away.
            Shader::Maxwell::Flow::CFG cfg(env, pools.flow_block, location, slot == 0);
        } catch (const Shader::Exception&) {
            continue; // the start itself is bad: nothing sensible to dump
        }
        env.Dump(hash, key.unique_hashes[slot]);
    }
}

} // namespace PipelineCreateDetail

// Builds the pipeline for the current graphics_key from guest memory and, if that succeeds, queues
// a record of it. It works in main_pools, which the compute path also empties and uses, so the two
// must not run at the same time.
std::unique_ptr<GraphicsPipeline> PipelineCache::CreateGraphicsPipeline() {
    GraphicsEnvironments environments;
    GetGraphicsEnvironments(environments, graphics_key.unique_hashes);
    main_pools.ReleaseContents();
    std::size_t count = 0;
    // The list holds the used environments first and null after them, so the span passed on ends
    // at the first null.
    while (count < environments.environment_list.size() &&
           environments.environment_list[count] != nullptr) {
        ++count;
    }
    auto pipeline = CreateGraphicsPipeline(
        main_pools, graphics_key, std::span(environments.environment_list.data(), count), nullptr,
        true);
    // Failed pipelines are not recorded. The file name stays empty until LoadDiskResources has set
    // it, and until then new pipelines are built but not saved.
    if (!pipeline || pipeline_cache_filename.empty()) {
        return pipeline;
    }
    // The job runs later on another thread, so it owns copies of the name and the key and takes
    // over the environments. They can be moved because the shaders have already been translated at
    // this point.
    serialization_worker.QueueWork([filename = pipeline_cache_filename, key = graphics_key,
                                    envs = std::move(environments.environments)] {
        boost::container::static_vector<const VideoCommon::GenericEnvironment*, 6> present;
        // Environments are stored in rising slot order, one for each nonzero hash. The replay
        // depends on it, because CreateGraphicsPipeline hands them out to slots in that same
        // order.
        for (std::size_t slot = 0; slot < key.unique_hashes.size(); ++slot) {
            if (key.unique_hashes[slot] != 0) {
                present.push_back(&envs[slot]);
            }
        }
        // The key is written as raw bytes and read back the same way in LoadGraphicsRecord, so a
        // change to its layout makes existing records unreadable unless PIPELINE_CACHE_VERSION
        // changes too.
        const std::span key_bytes(reinterpret_cast<const char*>(&key), sizeof(key));
        VideoCommon::SerializePipeline(key_bytes, std::span(present.data(), present.size()),
                                       filename, PIPELINE_CACHE_VERSION);
    });
    return pipeline;
}

// Shared by the live path and the boot replay. It translates all programs first and emits them in
// a second loop, because emission needs facts about other stages, such as whether a geometry
// program is passthrough. It returns null when the programs cannot be compiled.
std::unique_ptr<GraphicsPipeline> PipelineCache::CreateGraphicsPipeline(
    ShaderPools& pools, const GraphicsPipelineCacheKey& key,
    std::span<Shader::Environment* const> envs, PipelineStatistics* statistics,
    bool build_in_parallel) {
    using namespace PipelineCreateDetail;
    const u64 hash = key.Hash();
    LOG_INFO(Render_Vulkan, "0x{:016x}", hash);
    const bool timed = PipelineTimingEnabled(hash);
    const bool stall = StallProbe::Enabled();
    // The clock is read only if one of the two consumers wants the result; otherwise the time
    // points stay at zero and are not used.
    const bool measure = timed || stall;
    if (timed && std::getenv("ZUNT_VK_PIPELINE_TIMING_HASH") != nullptr) {
        LOG_INFO(Render_Vulkan, "Targeted graphics pipeline {:016x} compilation started", hash);
    }
    // A first vertex program runs only merged into the second: without one
    // there is no stage to emit it as.
    if (key.unique_hashes[0] != 0 && key.unique_hashes[1] == 0) {
        LOG_ERROR(Render_Vulkan,
                  "Pipeline {:016x} has a first vertex program without a second one", hash);
        return nullptr;
    }
    const Clock::time_point t0 = measure ? Clock::now() : Clock::time_point{};
    try {
        std::array<Shader::IR::Program, 6> programs;
        const bool uses_vertex_a = key.unique_hashes[0] != 0;
        const bool uses_vertex_b = key.unique_hashes[1] != 0;
        // Points at the last translated program that writes a layer the host needs help with.
        // Slots are visited in rising order, so at slot 4 it reflects the vertex and tessellation
        // programs.
        Shader::IR::Program* layer_source = nullptr;
        std::size_t env_index = 0;
        for (std::size_t slot = 0; slot < programs.size(); ++slot) {
            if (key.unique_hashes[slot] == 0) {
                // Without a guest geometry program, one is generated to set the layer on the
                // source stage's behalf. It reads no environment, so env_index does not move.
                if (slot == 4 && layer_source != nullptr) {
                    programs[4] = Shader::Maxwell::GenerateGeometryPassthrough(
                        pools.inst, pools.block, host_info, *layer_source,
                        PassthroughTopology(key.state.topology));
                }
                continue;
            }
            // The key and the environments may disagree, for instance when they come from a file
            // record. Throwing here leads to the handler below and a null result instead of a read
            // past the span.
            if (env_index >= envs.size()) {
                throw Shader::InvalidArgument("Pipeline {:016x} lacks the program of slot {}",
                                              hash, slot);
            }
            Shader::Environment& env = *envs[env_index++];
            const Shader::Maxwell::Location location{env.StartAddress() + PROGRAM_HEADER_BYTES};
            Shader::Maxwell::Flow::CFG cfg(env, pools.flow_block, location, slot == 0);
            // Slot 0 was translated in the previous pass, so both halves are now present and the
            // merged program takes slot 1. The emission loop then starts at 1 and does not emit
            // slot 0 separately.
            if (slot == 1 && uses_vertex_a) {
                Shader::IR::Program vertex_b = Shader::Maxwell::TranslateProgram(
                    pools.inst, pools.block, env, cfg, host_info);
                programs[1] = Shader::Maxwell::MergeDualVertexPrograms(programs[0], vertex_b, env);
            } else {
                programs[slot] =
                    Shader::Maxwell::TranslateProgram(pools.inst, pools.block, env, cfg, host_info);
            }
            if (Settings::values.dump_guest_shaders.GetValue()) {
                env.Dump(hash, key.unique_hashes[slot]);
            }
            if (programs[slot].info.needs_layer_emulation) {
                layer_source = &programs[slot];
            }
        }
        const Clock::time_point t1 = measure ? Clock::now() : Clock::time_point{};

        // These pointers refer to the local programs array, so they are valid only until this
        // function returns.
        std::array<const Shader::Info*, 5> infos{};
        std::array<vk::ShaderModule, 5> modules;
        std::array<u64, 5> module_hashes{};
        // One object is shared by all stages and handed to each emission in turn; a fresh one per
        // stage would lose what the earlier stages have put into it.
        Shader::Backend::Bindings bindings;
        const Shader::IR::Program* previous = nullptr;
        for (std::size_t slot = uses_vertex_a && uses_vertex_b ? 1 : 0; slot < programs.size();
             ++slot) {
            const bool passthrough = slot == 4 && layer_source != nullptr;
            if (key.unique_hashes[slot] == 0 && !passthrough) {
                continue;
            }
            // Slot 1 becomes stage 0 and slot 5 becomes stage 4. Slot 0 cannot get here and wrap
            // around: it is either empty and skipped, or merged, in which case the loop starts at
            // 1.
            const std::size_t stage = slot - 1;
            Shader::IR::Program& program = programs[slot];
            infos[stage] = &program.info;
            const Shader::RuntimeInfo runtime_info =
                MakeRuntimeInfo(device, programs, key, program, previous);
            // Must run before emission, as it rewrites the program in place, and after
            // MakeRuntimeInfo, whose record of the previous stage it uses to keep both sides of
            // the interface in agreement.
            Shader::Maxwell::ConvertLegacyToGeneric(program, runtime_info);
            const std::vector<u32> code =
                Shader::Backend::SPIRV::EmitSPIRV(profile, runtime_info, program, bindings);
            // Hashes the emitted words, not the guest program, since the same guest code can give
            // different SPIR-V under different runtime information. The hashes stay zero when
            // libraries are not usable.
            if (libraries_usable) {
                module_hashes[stage] = Common::CityHash64(
                    reinterpret_cast<const char*>(code.data()), code.size() * sizeof(u32));
            }
            if (timed) {
                LOG_INFO(Render_Vulkan, "Pipeline {:016x} stage {} SPIR-V {} bytes", hash, stage,
                         code.size() * sizeof(u32));
            }
            modules[stage] = MakeModule(device, code, key.unique_hashes[slot]);
            LogModule(STAGE_NAMES[slot], key.unique_hashes[slot], code);
            // Skipped slots do not reach this line, so a fragment program directly after a vertex
            // program sees the vertex outputs.
            previous = &program;
        }
        if (measure) {
            const Clock::time_point t2 = Clock::now();
            if (stall) {
                // Added atomically, because several boot jobs can build pipelines at once; the
                // totals are therefore sums over threads and can exceed the elapsed time.
                StallProbe::shader_translate_ns.fetch_add(NanosecondsBetween(t0, t1));
                StallProbe::shader_emit_ns.fetch_add(NanosecondsBetween(t1, t2));
                StallProbe::shader_count.fetch_add(1);
            }
            if (timed) {
                LOG_INFO(Render_Vulkan,
                         "Pipeline {:016x} shader translation {:.2f} ms, SPIR-V emission {:.2f} ms",
                         hash, static_cast<double>(NanosecondsBetween(t0, t1)) / 1e6,
                         static_cast<double>(NanosecondsBetween(t1, t2)) / 1e6);
            }
        }
        // Null when the caller already runs on builder_workers, as the boot jobs do; the pipeline
        // then gets no worker pool to hand its build to.
        Common::StatefulThreadWorker<void>* const builder =
            build_in_parallel ? &builder_workers : nullptr;
        return std::make_unique<GraphicsPipeline>(
            scheduler, vulkan_pipeline_cache, &shader_notify, device, descriptor_pool,
            descriptor_queue, builder, statistics, render_pass_cache, library_cache,
            optimize_workers, key, !build_in_parallel, std::move(modules), module_hashes, infos);
    } catch (const Shader::Exception& exception) {
        // Exceptions from translation and emission end here, so a bad guest shader costs one
        // pipeline and not the whole process.
        DumpEnvironments(pools, key, envs, hash);
        LOG_ERROR(Render_Vulkan, "{}", exception.what());
        return nullptr;
    }
}

// Live path for compute, the counterpart of the graphics overload without arguments. shader must
// not be null, as its code size is read without a check.
std::unique_ptr<ComputePipeline> PipelineCache::CreateComputePipeline(
    const ComputePipelineCacheKey& key, const VideoCommon::ShaderInfo* shader) {
    Tegra::Engines::KeplerCompute& compute = *ComputeEngine();
    using Tegra::Engines::KeplerCompute;
    // The register pair holds the high word first: 0x1 and 0x2000 give 0x100002000. The high word
    // is widened before the shift, which would otherwise exceed its 32 bits.
    const u64 code_base = (u64{compute.Reg(KeplerCompute::PROGRAM_REGION)} << 32) |
                          compute.Reg(KeplerCompute::PROGRAM_REGION + 1);
    VideoCommon::ComputeEnvironment env{compute, *gpu_memory, code_base,
                                        compute.GetLaunchDescription().ProgramStart()};
    env.SetCachedSize(shader->code_size);
    main_pools.ReleaseContents();
    auto pipeline = CreateComputePipeline(main_pools, key, env, nullptr, true);
    if (!pipeline || pipeline_cache_filename.empty()) {
        return pipeline;
    }
    // env is moved only after the pipeline has been created, since translation reads the guest
    // code through it. The record holds exactly one environment.
    serialization_worker.QueueWork([filename = pipeline_cache_filename, key, env = std::move(env)] {
        const std::array<const VideoCommon::GenericEnvironment*, 1> envs{&env};
        const std::span key_bytes(reinterpret_cast<const char*>(&key), sizeof(key));
        VideoCommon::SerializePipeline(key_bytes, envs, filename, PIPELINE_CACHE_VERSION);
    });
    return pipeline;
}

std::unique_ptr<ComputePipeline> PipelineCache::CreateComputePipeline(
    ShaderPools& pools, const ComputePipelineCacheKey& key, Shader::Environment& env,
    PipelineStatistics* statistics, bool build_in_parallel) {
    using namespace PipelineCreateDetail;
    const u64 hash = key.Hash();
    // Checked before any translation, so a device with unusable compute gets a null pipeline at
    // little cost.
    if (device.HasBrokenCompute()) {
        LOG_ERROR(Render_Vulkan, "Skipping 0x{:016x}", hash);
        return nullptr;
    }
    LOG_INFO(Render_Vulkan, "0x{:016x}", hash);
    try {
        const Shader::Maxwell::Location location{env.StartAddress() + PROGRAM_HEADER_BYTES};
        Shader::Maxwell::Flow::CFG cfg(env, pools.flow_block, location, false);
        if (Settings::values.dump_guest_shaders.GetValue()) {
            env.Dump(hash, key.unique_hash);
        }
        Shader::IR::Program program =
            Shader::Maxwell::TranslateProgram(pools.inst, pools.block, env, cfg, host_info);
        const VkDriverId driver = device.GetDriverID();
        const u32 limit = device.GetLimits().maxComputeSharedMemorySize;
        // The limit is enforced only on these two drivers; elsewhere the requested size is passed
        // on unchanged. With a limit of 32768 bytes, a request for 49152 is logged as 48KB against
        // 32KB and lowered.
        if ((driver == VK_DRIVER_ID_QUALCOMM_PROPRIETARY || driver == VK_DRIVER_ID_ARM_PROPRIETARY) &&
            program.shared_memory_size > limit) {
            LOG_WARNING(Render_Vulkan,
                        "Compute shader 0x{:016x} requests {}KB shared memory but device max is "
                        "{}KB - clamping",
                        key.unique_hash, program.shared_memory_size / 1024, limit / 1024);
            program.shared_memory_size = limit;
        }
        Shader::Backend::Bindings bindings;
        // Compute has no neighbouring stages and no fixed state to build in, so default runtime
        // information and fresh bindings are enough.
        const std::vector<u32> code =
            Shader::Backend::SPIRV::EmitSPIRV(profile, Shader::RuntimeInfo{}, program, bindings);
        vk::ShaderModule module = MakeModule(device, code, key.unique_hash);
        LogModule("compute", key.unique_hash, code);
        Common::StatefulThreadWorker<void>* const builder =
            build_in_parallel ? &builder_workers : nullptr;
        return std::make_unique<ComputePipeline>(device, scheduler, vulkan_pipeline_cache,
                                                 descriptor_pool, descriptor_queue, builder,
                                                 statistics, &shader_notify, program.info,
                                                 std::move(module), key.unique_hash);
    } catch (const Shader::Exception& exception) {
        LOG_ERROR(Render_Vulkan, "{}", exception.what());
        return nullptr;
    }
}

} // namespace Vulkan
