// Graphics stages built alone and shared between pipelines.
#include "nvn/pipelines/stages_alone.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "nvn/pipelines/pipeline_stats.h"
#include "nvn/pipelines/pipeline_switches.h"
#include "nvn/pipelines/pipeline_tables.h"
#include "nvn/pipelines/stage_build.h"
#include "nvn/vk_core.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// Builds each present graphics stage from the bound state alone, so that one build can serve many
// pipelines, and gathers the results into a pipeline record. StageRuntimeInfo supplies assumptions
// that do not mention the previous stage, and BuildStagesAlone passes them to StageFor in pipeline
// order. Only a fragment stage that loads legacy inputs, or generics its previous stage does not
// store, is requested a second time with that stage's outputs in the key.
constexpr uint32_t kAloneVertex = 0, kAloneFragment = 1, kAloneGeometry = 2;
constexpr uint32_t kAlphaAlways = 8;
constexpr uint32_t kLoggedCases = 10;
constexpr size_t kAssumedOutputs = 256;

// The previous stage's outputs as a key: its mask, then each legacy output
// it maps to a generic one.
std::string PreviousOutputsKey(const Shader::Info& previous) {
    // The mask's bytes make the key non-empty even without legacy outputs, and StageFor takes a
    // non-empty extra as the sign of a build made for a previous stage. Each legacy pair adds 16
    // bytes.
    std::string key(reinterpret_cast<const char*>(&previous.attribute_stores.mask),
                    sizeof previous.attribute_stores.mask);
    for (const auto& [source, target] : previous.legacy_output_map) {
        uint64_t pair[2] = {static_cast<uint64_t>(source), static_cast<uint64_t>(target)};
        key.append(reinterpret_cast<const char*>(pair), sizeof pair);
    }
    return key;
}

// The generic inputs the fragment stage loads that its previous stage does
// not store, as " 3 7"; empty when none.
std::string MissingGenerics(const Shader::Info& fragment, const Shader::Info& previous) {
    std::string list;
    for (size_t i = 0; i < 32; ++i) {
        // With loads of 3, 7 and 9 and a store of 9 only, the list becomes " 3 7". The leading
        // space separates it from the words before it in the log line.
        if (fragment.attribute_loads.Generic(i) && !previous.attribute_stores.Generic(i)) {
            list += " " + std::to_string(i);
        }
    }
    return list;
}

void LogTranslatedForPrevious(const ProgramStage& program, const std::string& missing, bool legacy) {
    static std::atomic<uint32_t> logged{0};
    // The counter is shared by the whole process: the first ten cases are logged and later ones
    // return here.
    if (logged.fetch_add(1) >= kLoggedCases) return;
    const char* legacy_text = !legacy ? "" : missing.empty() ? "legacy inputs" : " and legacy inputs";
    Log("nvn: fragment stage %016llx reads %s%s%s that its previous stage does not write: translated for it",
        static_cast<unsigned long long>(StageHash(program)), missing.empty() ? "" : "generic input(s)",
        missing.c_str(), legacy_text);
}

} // namespace

Shader::RuntimeInfo StageRuntimeInfo(uint32_t stage, const RenderState& state, uint32_t primitive, const TargetSet& targets,
                            bool depth_conversion) {
    Shader::RuntimeInfo info{};
    // Treating every output as written keeps the translation independent of the real previous
    // stage; BuildStagesAlone checks afterwards whether that was good enough.
    for (size_t bit = 0; bit < kAssumedOutputs; ++bit) info.upstream_outputs.mask.set(bit);
    const bool geometry = state.graphics_stages[kAloneGeometry].present;
    if (stage == kAloneFragment) {
        // The alpha function sits in bits 16 to 23: a colour word of 0x00080000 gives 8, the one
        // value accepted here.
        const uint32_t alpha = state.colour >> 16 & 0xFF;
        if (alpha != kAlphaAlways) Unsupported("alpha test %u", alpha);
        for (uint32_t i = 0; i < targets.count && i < info.frag_output_types.size(); ++i) {
            const auto format = targets.formats[i];
            // Targets without a format keep the default output type. The types are part of the
            // fragment stage's cache key, so other target formats can lead to another build.
            if (format != VK_FORMAT_UNDEFINED) info.frag_output_types[i] = FormatType(format);
        }
    } else if (stage == kAloneGeometry) {
        info.remap_depth = depth_conversion;
        info.geometry_input = GeometryInputTopology(primitive);
    } else if (stage == kAloneVertex) {
        // Depth is remapped in the last stage before rasterisation: the geometry stage when there
        // is one, else the vertex stage. Doing it in both would convert twice.
        info.remap_depth = depth_conversion && !geometry;
        const uint32_t count = std::min<uint32_t>(state.vertex_attrib_count, kVertexSlots);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t format = state.vertex_attribs[i] & 0xFF;
            if (format != 0) info.generic_in_types[i] = FormatType(VertexFormat(format));
        }
    }
    return info;
}

// Created on first use and shared from then on; callers get a borrowed handle and must not destroy
// it.
VkDescriptorSetLayout EmptySetLayout() {
    static const Vulkan::vk::DescriptorSetLayout empty = Vk().device->GetLogical().CreateDescriptorSetLayout({
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .bindingCount = 0,
        .pBindings = nullptr,
    });
    return *empty;
}

bool BuildStagesAlone(GraphicsPipeline& pipeline, const RenderState& state, uint32_t primitive,
                      const TargetSet& targets, bool depth_conversion,
                      std::vector<VkPipelineShaderStageCreateInfo>& create_infos) {
    if (!state.graphics_stages[kAloneVertex].present) Unsupported("a draw without a vertex program");
    const bool geometry = state.graphics_stages[kAloneGeometry].present;
    // Every set number starts with the empty layout, so a stage without bindings still leaves a
    // valid handle in its place.
    std::vector<VkDescriptorSetLayout> sets(geometry ? 3 : 2, EmptySetLayout());
    std::shared_ptr<StageBuild> previous;
    bool has_fragment = false;
    for (const uint32_t stage : kPipelineOrder) {
        const StageSlot& slot = state.graphics_stages[stage];
        if (!slot.present) continue;
        if (stage == 3 || stage == 4) Unsupported("tessellation");
        Shader::RuntimeInfo info = StageRuntimeInfo(stage, state, primitive, targets, depth_conversion);
        std::shared_ptr<StageBuild> build = StageFor(slot.stage, stage, state, info, {});
        if (previous != nullptr) {
            // Filled in only after the first StageFor. The cache key does not cover these fields,
            // so passing them earlier would store a build fitted to one previous stage under the
            // key all pipelines share.
            info.upstream_outputs = previous->info.attribute_stores;
            info.previous_stage_legacy_stores_mapping = previous->info.legacy_output_map;
        }
        if (stage == kAloneFragment && previous != nullptr) {
            const std::string missing = MissingGenerics(build->info, previous->info);
            // Legacy inputs always need the second request, because their generic locations come
            // from the previous stage's mapping.
            const bool legacy = build->info.attribute_loads.Legacy();
            if (!missing.empty() || legacy) {
                LogTranslatedForPrevious(slot.stage, missing, legacy);
                build = StageFor(slot.stage, stage, state, info, PreviousOutputsKey(previous->info));
                TheTotals().for_previous += 1;
            }
        }
        // Done once the final build is chosen, so the reads of a replaced fragment build do not
        // restrict the pipeline.
        pipeline.cbuf_reads.insert(pipeline.cbuf_reads.end(), build->cbuf_reads.begin(), build->cbuf_reads.end());
        pipeline.type_reads.insert(pipeline.type_reads.end(), build->type_reads.begin(), build->type_reads.end());
        if (StageDepsOn()) LogStageDeps(pipeline, slot.stage, stage, state, info);
        create_infos.push_back({
            .sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .stage = StageBit(stage),
            .module = *build->module,
            .pName = "main",
            .pSpecializationInfo = nullptr,
        });
        pipeline.stages.push_back({stage, slot.stage, build->info, StageSet(stage), build});
        if (build->set_layout) sets[StageSet(stage)] = *build->set_layout;
        pipeline.render_area |= build->info.uses_render_area ? 1 : 0;
        if (stage == kAloneFragment) {
            pipeline.push = build->push ? 1 : 0;
            has_fragment = true;
        } else {
            // With a geometry stage present, this replaces the vertex build, so the fragment stage
            // is compared with the geometry outputs.
            previous = build;
        }
    }
    pipeline.layout = PipelineLayout(sets);
    return has_fragment;
}

} // namespace rt::nvn
