/*
 * Builds one Vulkan graphics pipeline and records its use in draws. The constructor copies the
 * shader infos, then runs Build inline or on a worker. Build makes the layouts and render pass
 * first, then the pipeline, either linked from four library parts or compiled whole. ConfigureDraw
 * waits for that build, performs a postponed link if needed, queues one link-time optimized relink
 * and records the bind, push constants and descriptors. Build results are published through
 * is_built and the relinked pipeline through optimized_ready, so both flags must be set after the
 * data they guard.
 */
#include <chrono>
#include <exception>
#include <stdexcept>
#include <string>
#include <tuple>

#include <boost/container/static_vector.hpp>

#include <fmt/format.h>

#include "common/assert.h"
#include "common/logging/log.h"
#include "common/settings.h"
#include "video_core/gpu_logging/gpu_logging.h"
#include "video_core/renderer_vulkan/maxwell_to_vk.h"
#include "video_core/renderer_vulkan/pipelines/pipeline_statistics.h"
#include "video_core/renderer_vulkan/vk_descriptor_layout_builder.h"
#include "video_core/renderer_vulkan/pipelines/vk_graphics_pipeline.h"
#include "video_core/renderer_vulkan/pipelines/vk_graphics_pipeline_create_info.h"
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_timing.h"
#include "video_core/renderer_vulkan/vk_render_pass_cache.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_stall_probe.h"
#include "video_core/renderer_vulkan/texture_cache/vk_texture_cache.h"
#include "video_core/renderer_vulkan/vk_update_descriptor.h"
#include "video_core/shader_notify.h"
#include "video_core/surface.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {
namespace GraphicsPipelineDetail {

using Clock = std::chrono::steady_clock;

// Indexed by stage number, the same order used by stage_modules, stage_infos and module_hashes.
// Index 4 is therefore the fragment stage and indices 1 and 2 are the tessellation stages wherever
// the code below names them by number.
constexpr std::array<VkShaderStageFlags, 5> STAGE_FLAGS{
    VK_SHADER_STAGE_VERTEX_BIT,
    VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT,
    VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT,
    VK_SHADER_STAGE_GEOMETRY_BIT,
    VK_SHADER_STAGE_FRAGMENT_BIT,
};

// Tells whether a specialization with these traits can serve the given stages. A trait that is off
// is a promise that the feature is absent, so one stage that uses it rejects the spec; a trait
// that is on while the shaders lack the feature is accepted. Plain texture descriptors have no
// trait and are not tested.
bool Passes(const ConfigureSpecTraits& traits, const std::array<bool, 5>& has_module,
            const std::array<Shader::Info, 5>& infos) {
    for (std::size_t stage = 0; stage < 5; ++stage) {
        const Shader::Info& info = infos[stage];
        if ((has_module[stage] && !traits.enabled_stages[stage]) ||
            (!info.storage_descriptors.empty() && !traits.has_storage_buffers) ||
            (!info.texture_buffer_descriptors.empty() && !traits.has_texture_buffers) ||
            (!info.image_buffer_descriptors.empty() && !traits.has_image_buffers) ||
            (!info.image_descriptors.empty() && !traits.has_images)) {
            return false;
        }
    }
    return true;
}

// Sums array sizes, not entries: two descriptors with counts 1 and 8 give 9. An empty list gives
// 0.
template <typename Descriptors>
u32 CountElements(const Descriptors& descriptors) {
    u32 count = 0;
    for (const auto& descriptor : descriptors) {
        count += descriptor.count;
    }
    return count;
}

// Widening the first term to u64 makes the additions between the four lists 64-bit; each list by
// itself is still summed in 32 bits. Validate repeats this count, so a new kind of image
// descriptor belongs here and not at the callers.
u64 ImageElements(const Shader::Info& info) {
    return u64{CountElements(info.texture_buffer_descriptors)} +
           CountElements(info.image_buffer_descriptors) + CountElements(info.texture_descriptors) +
           CountElements(info.image_descriptors);
}

// Derives the render pass key from the fixed state alone, so equal attachment formats and sample
// modes lead to equal keys. A color format of 0 means no target in that slot and becomes Invalid,
// which keeps the slot's index; depth is Invalid unless depth_enabled is set, whatever
// depth_format holds.
RenderPassKey MakeRenderPassKey(const FixedPipelineState& state) {
    using ZirerOvod::Surface::PixelFormat;
    RenderPassKey key{};
    for (std::size_t index = 0; index < key.color_formats.size(); ++index) {
        const u8 format = state.color_formats[index];
        key.color_formats[index] = format != 0
                                       ? ZirerOvod::Surface::PixelFormatFromRenderTargetFormat(
                                             static_cast<Tegra::RenderTargetFormat>(format))
                                       : PixelFormat::Invalid;
    }
    key.depth_format = state.depth_enabled != 0
                           ? ZirerOvod::Surface::PixelFormatFromDepthFormat(
                                 static_cast<Tegra::DepthFormat>(state.depth_format.Value()))
                           : PixelFormat::Invalid;
    key.samples =
        MaxwellToVK::MsaaMode(static_cast<Tegra::Texture::MsaaMode>(state.msaa_mode.Value()));
    return key;
}

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The retain bit makes the driver keep what a later link with link-time optimization needs.
// Without it on the parts, the relink in OptimizePipeline would not be valid Vulkan usage.
constexpr VkPipelineCreateFlags LIBRARY_PART_FLAGS =
    VK_PIPELINE_CREATE_LIBRARY_BIT_KHR | VK_PIPELINE_CREATE_RETAIN_LINK_TIME_OPTIMIZATION_INFO_BIT_EXT;

// The position in this array is the part number used throughout: 0 vertex input, 1
// pre-rasterization, 2 fragment shader, 3 fragment output. PartStages, the part key and the link
// all depend on this order.
constexpr std::array<VkGraphicsPipelineLibraryFlagsEXT, NUM_LIBRARY_PARTS> LIBRARY_KINDS{
    VK_GRAPHICS_PIPELINE_LIBRARY_VERTEX_INPUT_INTERFACE_BIT_EXT,
    VK_GRAPHICS_PIPELINE_LIBRARY_PRE_RASTERIZATION_SHADERS_BIT_EXT,
    VK_GRAPHICS_PIPELINE_LIBRARY_FRAGMENT_SHADER_BIT_EXT,
    VK_GRAPHICS_PIPELINE_LIBRARY_FRAGMENT_OUTPUT_INTERFACE_BIT_EXT,
};

u64 NanosecondsSince(Clock::time_point start) {
    return static_cast<u64>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

// The stages of one library part out of the monolithic list: the fragment
// stage for part 2, every other stage for part 1, none otherwise.
boost::container::static_vector<VkPipelineShaderStageCreateInfo, 5>
PartStages(const VkGraphicsPipelineCreateInfo& create_info, u32 part) {
    boost::container::static_vector<VkPipelineShaderStageCreateInfo, 5> stages;
    // With vertex, geometry and fragment stages present, part 1 receives two stages, part 2
    // receives one, and parts 0 and 3 receive an empty list.
    for (u32 index = 0; index < create_info.stageCount; ++index) {
        const VkPipelineShaderStageCreateInfo& stage = create_info.pStages[index];
        const bool fragment = stage.stage == VK_SHADER_STAGE_FRAGMENT_BIT;
        if ((part == 1 && !fragment) || (part == 2 && fragment)) {
            stages.push_back(stage);
        }
    }
    return stages;
}

// A create info that links `libraries`. The parts carry all state; the
// validation layer still asks for the multisample state at the link.
VkGraphicsPipelineCreateInfo LinkCreateInfo(const VkPipelineLibraryCreateInfoKHR& libraries,
                                            const VkPipelineMultisampleStateCreateInfo& multisample,
                                            VkPipelineCreateFlags flags, VkPipelineLayout layout,
                                            VkRenderPass pass) {
    // The returned struct holds pointers to `libraries` and `multisample`, so both must stay alive
    // until the pipeline has been created from it.
    return {
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
        .pNext = &libraries,
        .flags = flags,
        .stageCount = 0,
        .pStages = nullptr,
        .pVertexInputState = nullptr,
        .pInputAssemblyState = nullptr,
        .pTessellationState = nullptr,
        .pViewportState = nullptr,
        .pRasterizationState = nullptr,
        .pMultisampleState = &multisample,
        .pDepthStencilState = nullptr,
        .pColorBlendState = nullptr,
        .pDynamicState = nullptr,
        .layout = layout,
        .renderPass = pass,
        .subpass = 0,
        .basePipelineHandle = VK_NULL_HANDLE,
        .basePipelineIndex = 0,
    };
}

} // namespace GraphicsPipelineDetail

// Requires the extensions, the enabled feature and the fast linking property together. Fast
// linking matters because the first link may happen in the middle of a draw, in LinkDeferred,
// where a slow link would stall the caller.
bool PipelineLibrariesUsable(const Device& device) {
    const DeviceExtensions& extensions = device.Extensions();
    return extensions.graphics_pipeline_library && extensions.pipeline_library &&
           device.Features().graphics_pipeline_library.graphicsPipelineLibrary &&
           device.Properties().graphics_pipeline_library.graphicsPipelineLibraryFastLinking;
}

// The first entry that passes wins, so the order of CONFIGURE_SPECS is significant: an entry
// placed after a more permissive one can't be chosen for shaders that both accept. Default is the
// fallback when no entry fits.
ConfigureSpec SelectConfigureSpec(const std::array<bool, 5>& has_module,
                                  const std::array<Shader::Info, 5>& infos) {
    for (const auto& [spec, traits] : CONFIGURE_SPECS) {
        if (GraphicsPipelineDetail::Passes(traits, has_module, infos)) {
            return spec;
        }
    }
    return ConfigureSpec::Default;
}

// Folds the bindings into one number for the library part key. Each word is xored in and then
// multiplied, so the result depends on order: the same bindings listed differently hash
// differently. The starting value differs between push and pool layouts, because sets with
// identical bindings are still incompatible layouts when one is a push descriptor layout.
u64 LayoutHash(std::span<const VkDescriptorSetLayoutBinding> bindings, bool uses_push_descriptor) {
    constexpr u64 PRIME = 0x100000001b3ULL;
    u64 hash = uses_push_descriptor ? 0x9e3779b97f4a7c15ULL : 0xcbf29ce484222325ULL;
    const auto mix = [&hash](u32 value) { hash = (hash ^ u64{value}) * PRIME; };
    // Mixing the count first makes the length of the list part of the hash, so even an empty list
    // contributes a word.
    mix(static_cast<u32>(bindings.size()));
    for (const VkDescriptorSetLayoutBinding& binding : bindings) {
        mix(binding.binding);
        mix(static_cast<u32>(binding.descriptorType));
        mix(binding.descriptorCount);
        mix(binding.stageFlags);
    }
    return hash;
}

GraphicsPipeline::GraphicsPipeline(
    Scheduler& scheduler_, vk::PipelineCache& driver_cache_,
    ZirerOvod::ShaderNotify* shader_notify, const Device& device_, DescriptorPool& descriptor_pool, UpdateDescriptorQueue& descriptor_queue_,
    Common::StatefulThreadWorker<void>* builder, PipelineStatistics* statistics,
    RenderPassCache& render_pass_cache, GraphicsPipelineLibraryCache& library_cache_,
    Common::StatefulThreadWorker<void>& optimizer, const GraphicsPipelineCacheKey& key_,
    bool defer_link_, std::array<vk::ShaderModule, 5> modules,
    const std::array<u64, 5>& module_hashes_, const std::array<const Shader::Info*, 5>& infos)
    : key{key_}, device{device_}, driver_cache{driver_cache_}, library_cache{library_cache_},
      optimize_worker{optimizer}, scheduler{scheduler_}, descriptor_queue{descriptor_queue_},
      stage_modules{std::move(modules)}, module_hashes{module_hashes_}, defer_link{defer_link_} {
    // Everything Build reads has to be filled in before the job is queued, since a worker may
    // start on it at once. A null info leaves its stage with a default Shader::Info and adds
    // nothing to the totals.
    for (std::size_t stage = 0; stage < infos.size(); ++stage) {
        if (infos[stage] == nullptr) {
            continue;
        }
        const Shader::Info& info = *infos[stage];
        stage_infos[stage] = info;
        enabled_uniform_buffer_masks[stage] = info.cbuf_mask;
        uniform_buffer_sizes[stage] = info.cbuf_used_sizes;
        // Arrays count by element. A stage with two uniform buffers of count 1 and one texture
        // array of count 8 adds 10 to num_descriptors, 8 to num_image_elements and 8 to
        // num_textures.
        num_descriptors += GraphicsPipelineDetail::CountElements(info.cbuf_descriptors) +
                           GraphicsPipelineDetail::CountElements(info.storage_descriptors);
        const u64 image_elements = GraphicsPipelineDetail::ImageElements(info);
        num_descriptors += static_cast<u32>(image_elements);
        num_image_elements += image_elements;
        num_textures += GraphicsPipelineDetail::CountElements(info.texture_descriptors);
    }
    writes_color0 = infos[4] != nullptr && infos[4]->writes_frag_color[0];

    // Announced before the job is queued, so that the matching MarkShaderComplete in FinishBuild
    // can't come first.
    if (shader_notify != nullptr) {
        shader_notify->MarkShaderBuilding();
    }
    // The job keeps a bare `this` and references to the pool and render pass cache, plus the raw
    // statistics and notify pointers. The pipeline and these objects must stay in place until the
    // job has run.
    auto job = [this, &descriptor_pool, &render_pass_cache, statistics, shader_notify] {
        Build(descriptor_pool, render_pass_cache, statistics, shader_notify);
    };
    if (builder != nullptr) {
        builder->QueueWork(std::move(job));
    } else {
        job();
    }
    // The spec is chosen on the constructing thread, possibly while the build is running. That
    // works because Build neither reads spec nor changes stage_modules or stage_infos.
    std::array<bool, 5> has_module{};
    for (std::size_t stage = 0; stage < has_module.size(); ++stage) {
        has_module[stage] = static_cast<bool>(stage_modules[stage]);
    }
    spec = SelectConfigureSpec(has_module, stage_infos);
}

GraphicsPipeline::~GraphicsPipeline() = default;

// Turns a failure into a flag instead of letting the exception leave the worker. FinishBuild runs
// on both paths, otherwise a draw waiting for a failed build would wait forever. has_failed is set
// before it, so a thread that sees is_built also sees the outcome.
void GraphicsPipeline::Build(DescriptorPool& descriptor_pool, RenderPassCache& render_pass_cache,
                             PipelineStatistics* statistics,
                             ZirerOvod::ShaderNotify* shader_notify) {
    const u64 hash = key.Hash();
    try {
        BuildLayouts(descriptor_pool, render_pass_cache, hash);
        MakePipeline(render_pass);
        // A deferred link leaves the pipeline null without an error, and then there is no handle
        // to collect statistics from.
        if (statistics != nullptr && pipeline) {
            statistics->Collect(device, *pipeline);
        }
    } catch (const std::exception& exception) {
        LOG_ERROR(Render_Vulkan, "Failed to build graphics pipeline {:016x}: {}", hash,
                  exception.what());
        has_failed = true;
    }
    FinishBuild(shader_notify);
}

// Creates the objects in dependency order: set layout, allocator, pipeline layout, update
// template, render pass. The layout is needed by the library parts as well as by the links, so
// this must finish before MakePipeline.
void GraphicsPipeline::BuildLayouts(DescriptorPool& descriptor_pool,
                                    RenderPassCache& render_pass_cache, u64 hash) {
    const bool timed = PipelineTimingEnabled(hash);
    const auto start = GraphicsPipelineDetail::Clock::now();

    DescriptorLayoutBuilder builder{device};
    for (std::size_t stage = 0; stage < stage_infos.size(); ++stage) {
        builder.Add(stage_infos[stage], GraphicsPipelineDetail::STAGE_FLAGS[stage]);
    }
    // The device limit applies to the descriptor total of the set. With a limit of 32, a pipeline
    // using 32 descriptors pushes them and one using 33 falls back to sets from the pool.
    uses_push_descriptor =
        device.Extensions().push_descriptor &&
        device.Properties().push_descriptor.maxPushDescriptors >= builder.NumDescriptors();
    // The hash serves as part of the library part key, so it is skipped on devices that can't use
    // libraries.
    if (PipelineLibrariesUsable(device)) {
        const auto& bindings = builder.Bindings();
        layout_hash = LayoutHash({bindings.data(), bindings.size()}, uses_push_descriptor);
    }
    if (!builder.Bindings().empty()) {
        descriptor_set_layout = builder.CreateDescriptorSetLayout(uses_push_descriptor);
    }
    if (!uses_push_descriptor) {
        descriptor_allocator = descriptor_pool.Allocator(*descriptor_set_layout, stage_infos);
    }
    pipeline_layout = builder.CreatePipelineLayout(*descriptor_set_layout);
    descriptor_update_template =
        builder.CreateTemplate(*descriptor_set_layout, *pipeline_layout, uses_push_descriptor);
    render_pass = render_pass_cache.Get(GraphicsPipelineDetail::MakeRenderPassKey(key.state));
    Validate();
    if (timed) {
        LOG_INFO(Render_Vulkan, "Pipeline {:016x} descriptor/render-pass setup {:.2f} ms", hash,
                 GraphicsPipelineDetail::MillisecondsSince(start));
    }
}

// Has three outcomes: a pipeline linked from parts, parts held with the link postponed and
// `pipeline` still null, or a pipeline compiled whole. The last is taken when the library path
// doesn't apply or has failed. LinkDeferred calls this a second time with defer_link cleared.
void GraphicsPipeline::MakePipeline(VkRenderPass pass) {
    std::array<VkShaderModule, 5> modules{};
    for (std::size_t stage = 0; stage < modules.size(); ++stage) {
        modules[stage] = *stage_modules[stage];
    }
    // This local owns what create_info.Get() points to. Whatever has to survive the function, such
    // as the multisample state, must be copied out of it.
    const GraphicsPipelineCreateInfo create_info(device, {
                                                             .state = key.state,
                                                             .modules = modules,
                                                             .vertex_info = stage_infos[0],
                                                             .writes_color0 = writes_color0,
                                                             .layout = *pipeline_layout,
                                                             .render_pass = pass,
                                                         });
    const u64 hash = key.Hash();
    const bool timed = PipelineTimingEnabled(hash);
    const bool probed = StallProbe::Enabled();
    const auto start = GraphicsPipelineDetail::Clock::now();
    if (LibraryPathApplies()) {
        MakeLibraryPipeline(create_info.Get(), pass, hash, timed);
    }
    // Must be evaluated after the library attempt. If that attempt failed, the parts are empty and
    // the whole pipeline is compiled now, even though a deferred link was requested.
    const bool link_deferred = defer_link && HasLibraryParts();
    if (!pipeline && !link_deferred) {
        pipeline = device.GetLogical().CreateGraphicsPipeline(create_info.Get(), *driver_cache);
    }
    if (probed) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
            GraphicsPipelineDetail::Clock::now() - start);
        StallProbe::pipeline_build_ns.fetch_add(static_cast<u64>(elapsed.count()));
        StallProbe::pipeline_build_count.fetch_add(1);
    }
    if (timed) {
        LOG_INFO(Render_Vulkan, "Pipeline {:016x} vkCreateGraphicsPipelines {:.2f} ms", hash,
                 GraphicsPipelineDetail::MillisecondsSince(start));
    }
    if (GPU::Logging::IsActive()) {
        GPU::Logging::GPULogger::GetInstance().LogPipelineStateChange(
            fmt::format("GraphicsPipeline created: stages={}, attachments={}",
                        create_info.NumStages(), create_info.NumAttachments()));
    }
}

// Part 2 needs a fragment stage, so pipelines without one, such as depth-only ones, are compiled
// whole, as are those with transform feedback. Vulkan also ignores fragment state when
// rasterization is statically discarded, hence the test for rasterization enabled in the key or
// extended_dynamic_state_2.
bool GraphicsPipeline::LibraryPathApplies() const {
    return PipelineLibrariesUsable(device) && key.state.xfb_enabled == 0 &&
           (key.state.extended_dynamic_state_2 != 0 ||
            key.state.dynamic_state.rasterize_enable != 0) &&
           static_cast<bool>(stage_modules[4]);
}

// Gathers the four parts and, unless deferred, links them. Errors are not passed on: clearing
// library_parts makes HasLibraryParts report false, which sends MakePipeline to the whole compile
// and keeps ConfigureDraw from asking for an optimized relink.
void GraphicsPipeline::MakeLibraryPipeline(const VkGraphicsPipelineCreateInfo& create_info,
                                           VkRenderPass pass, u64 hash, bool timed) {
    try {
        // Collected in a local first, so an exception at part 3 doesn't leave library_parts
        // holding three of four entries.
        std::array<GraphicsPipelineLibraryCache::Library, NUM_LIBRARY_PARTS> parts;
        for (u32 part = 0; part < NUM_LIBRARY_PARTS; ++part) {
            parts[part] = FindOrCreatePart(create_info, part, hash, timed);
        }
        library_parts = std::move(parts);
        // Kept for links made after create_info is gone. The two pointers refer to memory that
        // belongs to the caller's create info, so they are cleared rather than left dangling.
        link_multisample = *create_info.pMultisampleState;
        link_multisample.pNext = nullptr;
        link_multisample.pSampleMask = nullptr;
        if (!defer_link) {
            LinkParts(pass, create_info.flags, hash, timed);
        }
        // Saved for later use: LinkDeferred rebuilds with this render pass, and OptimizePipeline
        // uses both values for its relink.
        link_render_pass = pass;
        link_flags = create_info.flags;
    } catch (const std::exception& exception) {
        library_parts = {};
        LOG_WARNING(Render_Vulkan, "Pipeline {:016x} GPL creation failed: {}; using monolithic path",
                    hash, exception.what());
    }
}

// Looks the part up by key and compiles it on a miss. The key must cover whatever influences the
// part, or two pipelines would share a part that fits one of them. It combines the normalized
// state and module hashes, the part number, a variant and, for the two shader parts, the layout
// hash.
GraphicsPipelineLibraryCache::Library
GraphicsPipeline::FindOrCreatePart(const VkGraphicsPipelineCreateInfo& create_info, u32 part,
                                   u64 hash, bool timed) {
    const u32 shading_fraction = Settings::values.sample_shading_fraction.GetValue();
    const bool has_tessellation =
        static_cast<bool>(stage_modules[1]) || static_cast<bool>(stage_modules[2]);
    const GraphicsPipelineLibraryKey part_key{
        .base = NormalizeLibraryKey(key, part, module_hashes),
        .part = part,
        .variant = part == 0 ? (has_tessellation ? 1U : 0U)
                             : (shading_fraction << 1) | (writes_color0 ? 1U : 0U),
        .layout_hash = part == 1 || part == 2 ? layout_hash : 0,
    };
    const auto start = GraphicsPipelineDetail::Clock::now();
    GraphicsPipelineLibraryCache::Library library = library_cache.Find(part_key);
    bool built = false;
    if (!library) {
        const auto stages = GraphicsPipelineDetail::PartStages(create_info, part);
        const VkGraphicsPipelineLibraryCreateInfoEXT kind{
            .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_LIBRARY_CREATE_INFO_EXT,
            .pNext = nullptr,
            .flags = GraphicsPipelineDetail::LIBRARY_KINDS[part],
        };
        // Starts from the full create info and leaves the state pointers in place, since Vulkan
        // ignores state that doesn't belong to the library kind named in pNext. The stage list
        // does have to be narrowed to this part.
        VkGraphicsPipelineCreateInfo part_info = create_info;
        part_info.pNext = &kind;
        part_info.flags = GraphicsPipelineDetail::LIBRARY_PART_FLAGS;
        part_info.stageCount = static_cast<u32>(stages.size());
        part_info.pStages = stages.empty() ? nullptr : stages.data();
        library = std::make_shared<vk::Pipeline>(
            device.GetLogical().CreateGraphicsPipeline(part_info, *driver_cache));
        // A null handle is kept out of the cache, so a later pipeline with the same key tries the
        // compile again. Find and Insert are separate steps, so the code goes on with the library
        // that Insert returns instead of assuming it is the one just compiled.
        if (**library != VK_NULL_HANDLE) {
            std::tie(library, built) = library_cache.Insert(part_key, std::move(library));
        }
    }
    if (**library == VK_NULL_HANDLE) {
        throw std::runtime_error("driver returned a null pipeline library");
    }
    if (timed) {
        LOG_INFO(Render_Vulkan, "Pipeline {:016x} GPL part {} {} {:.2f} ms", hash, part,
                 built ? "built" : "reused", GraphicsPipelineDetail::MillisecondsSince(start));
    }
    return library;
}

// Fast link without the optimization flag. Throws on a null result so that the catch in
// MakeLibraryPipeline drops the parts and the whole compile takes over. The handles array must
// outlive the create call, because the library info points into it.
void GraphicsPipeline::LinkParts(VkRenderPass pass, VkPipelineCreateFlags flags, u64 hash,
                                 bool timed) {
    std::array<VkPipeline, NUM_LIBRARY_PARTS> handles{};
    for (std::size_t part = 0; part < NUM_LIBRARY_PARTS; ++part) {
        handles[part] = **library_parts[part];
    }
    const VkPipelineLibraryCreateInfoKHR libraries{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_LIBRARY_CREATE_INFO_KHR,
        .pNext = nullptr,
        .libraryCount = static_cast<u32>(handles.size()),
        .pLibraries = handles.data(),
    };
    const auto start = GraphicsPipelineDetail::Clock::now();
    pipeline = device.GetLogical().CreateGraphicsPipeline(
        GraphicsPipelineDetail::LinkCreateInfo(libraries, link_multisample, flags,
                                               *pipeline_layout, pass),
        *driver_cache);
    if (!pipeline) {
        throw std::runtime_error("driver returned a null fast-linked pipeline");
    }
    // Index 0 records fast links; OptimizePipeline records under index 1.
    library_cache.RecordLink(0, GraphicsPipelineDetail::NanosecondsSince(start));
    if (timed) {
        LOG_INFO(Render_Vulkan, "Pipeline {:016x} GPL fast link {:.2f} ms", hash,
                 GraphicsPipelineDetail::MillisecondsSince(start));
    }
}

// Runs on the optimize worker and links the same parts again with link-time optimization. The fast
// pipeline stays in use meanwhile, and for good if this fails, because optimize_requested remains
// set and no second attempt is queued.
void GraphicsPipeline::OptimizePipeline() {
    const u64 hash = key.Hash();
    try {
        std::array<VkPipeline, NUM_LIBRARY_PARTS> handles{};
        for (std::size_t part = 0; part < NUM_LIBRARY_PARTS; ++part) {
            handles[part] = **library_parts[part];
        }
        const VkPipelineLibraryCreateInfoKHR libraries{
            .sType = VK_STRUCTURE_TYPE_PIPELINE_LIBRARY_CREATE_INFO_KHR,
            .pNext = nullptr,
            .libraryCount = static_cast<u32>(handles.size()),
            .pLibraries = handles.data(),
        };
        const auto start = GraphicsPipelineDetail::Clock::now();
        optimized_pipeline = device.GetLogical().CreateGraphicsPipeline(
            GraphicsPipelineDetail::LinkCreateInfo(
                libraries, link_multisample,
                link_flags | VK_PIPELINE_CREATE_LINK_TIME_OPTIMIZATION_BIT_EXT,
                *pipeline_layout, link_render_pass),
            *driver_cache);
        if (!optimized_pipeline) {
            throw std::runtime_error("driver returned a null optimized pipeline");
        }
        library_cache.RecordLink(1, GraphicsPipelineDetail::NanosecondsSince(start));
        // The release store comes after optimized_pipeline is complete. A draw that reads true
        // with its acquire load can therefore use the handle without a lock.
        optimized_ready.store(true, std::memory_order_release);
        if (PipelineTimingEnabled(hash)) {
            LOG_INFO(Render_Vulkan, "Pipeline {:016x} GPL optimized link {:.2f} ms", hash,
                     GraphicsPipelineDetail::MillisecondsSince(start));
        }
    } catch (const std::exception& exception) {
        LOG_WARNING(Render_Vulkan, "Pipeline {:016x} GPL optimized link failed: {}", hash,
                    exception.what());
    }
}

// Finishes a link that the build left open, on the thread that is configuring the draw. True means
// `pipeline` is usable; a failure is remembered in has_failed, so later draws return early instead
// of trying again.
bool GraphicsPipeline::LinkDeferred() {
    if (!HasLibraryParts()) {
        LOG_ERROR(Render_Vulkan, "Pipeline {:016x} has no executable pipeline", key.Hash());
        has_failed = true;
        return false;
    }
    {
        // Both conditions are tested again under the lock, as another caller may have linked the
        // pipeline or failed while this one waited.
        std::scoped_lock lock{build_mutex};
        if (has_failed) {
            return false;
        }
        if (!pipeline) {
            // Must be cleared before MakePipeline, which would otherwise postpone the link again
            // and leave `pipeline` null. The parts are looked up in the cache once more, so this
            // is normally a link and not a compile.
            defer_link = false;
            try {
                MakePipeline(link_render_pass);
            } catch (const std::exception& exception) {
                LOG_ERROR(Render_Vulkan, "Failed to link prebuilt pipeline {:016x}: {}",
                          key.Hash(), exception.what());
                has_failed = true;
                return false;
            }
        }
    }
    if (!pipeline) {
        LOG_ERROR(Render_Vulkan, "Pipeline {:016x} has no executable pipeline", key.Hash());
        has_failed = true;
        return false;
    }
    return true;
}

// Recounts the image elements from the copied infos and compares them with the total taken in the
// constructor from the caller's infos. The two differ if a stage was copied or counted wrongly.
void GraphicsPipeline::Validate() {
    u64 num_images = 0;
    for (const Shader::Info& info : stage_infos) {
        num_images += GraphicsPipelineDetail::ImageElements(info);
    }
    ASSERT(num_images == num_image_elements);
}

void GraphicsPipeline::FinishBuild(ZirerOvod::ShaderNotify* shader_notify) {
    {
        // The flag is set under the mutex so that a waiter can't test it, find it false and then
        // go to sleep after the notification has passed. The release order also serves
        // ConfigureDraw, which reads the flag without the lock.
        std::scoped_lock lock{build_mutex};
        is_built.store(true, std::memory_order_release);
    }
    build_condvar.notify_all();
    if (shader_notify != nullptr) {
        shader_notify->MarkShaderComplete();
    }
}

void GraphicsPipeline::WaitForBuild() {
    const bool probed = StallProbe::Enabled();
    const auto start = GraphicsPipelineDetail::Clock::now();
    {
        std::unique_lock lock{build_mutex};
        // Relaxed order is enough here because the mutex already makes the builder's writes
        // visible. The predicate also covers spurious wakeups and a build that ended before the
        // wait began.
        build_condvar.wait(lock, [this] { return is_built.load(std::memory_order_relaxed); });
    }
    if (probed) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
            GraphicsPipelineDetail::Clock::now() - start);
        StallProbe::build_wait_ns.fetch_add(static_cast<u64>(elapsed.count()));
        StallProbe::build_wait_count.fetch_add(1);
    }
}

// Prepares the next draw, with the decisions made here and the Vulkan calls recorded for later.
// False means there is no usable pipeline and the draw must be skipped; the scheduler's pipeline
// and rescaling state are then left unchanged, since they are updated after the last failing
// return.
bool GraphicsPipeline::ConfigureDraw(const RescalingPushConstant& rescaling,
                                     const RenderAreaPushConstant& render_area,
                                     const Framebuffer* framebuffer, bool is_rescaling) {
    const void* const descriptor_data = descriptor_queue.UpdateData();
    if (framebuffer != nullptr) {
        scheduler.RequestRenderpass(framebuffer);
    }
    // has_failed and `pipeline` may be read just after this acquire load or the wait, because the
    // builder writes them before it publishes is_built.
    if (!is_built.load(std::memory_order_acquire)) {
        WaitForBuild();
    }
    if (has_failed) {
        return false;
    }
    if (!pipeline && !LinkDeferred()) {
        return false;
    }
    // The exchange lets one draw queue the relink, however many follow. It is requested on first
    // use, so pipelines that are built but not drawn with cost no optimized link. The job holds a
    // bare `this`, which must stay valid until it has run.
    if (HasLibraryParts() && !optimize_requested.exchange(true)) {
        optimize_worker.QueueWork([this] { OptimizePipeline(); });
    }
    // Read once and used for both the rebind test and the handle. A second read could see the
    // relink finish in between, and bound_optimized would then disagree with the pipeline really
    // bound.
    const bool optimized = optimized_ready.load(std::memory_order_acquire);
    const bool update_rescaling = scheduler.UpdateRescaling(is_rescaling);
    bool bind_pipeline = scheduler.UpdateGraphicsPipeline(this);
    // The scheduler tracks this object, not its Vulkan handle. If the first draw bound the fast
    // link and the relink then finished, the scheduler reports no change on the second draw, yet
    // false != true here forces the bind of the new handle.
    if (!bind_pipeline && bound_optimized != optimized) {
        bind_pipeline = true;
    }
    if (bind_pipeline) {
        bound_optimized = optimized;
        if (GPU::Logging::LogsVulkanCalls()) {
            GPU::Logging::GPULogger::GetInstance().LogPipelineBind(
                false, fmt::format("hash=0x{:016x}", key.Hash()));
        }
    }
    const VkPipeline handle = optimized ? *optimized_pipeline : *pipeline;
    // The lambda may run later, so the handle and the push constant words are captured by value.
    // descriptor_data is a pointer, so the queue's memory must keep this draw's data until the
    // lambda has executed.
    scheduler.Record([this, descriptor_data, bind_pipeline, handle,
                      rescaling_data = rescaling.Data(), is_rescaling, update_rescaling,
                      render_area](vk::CommandBuffer cmdbuf) {
        if (bind_pipeline) {
            cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, handle);
        }
        cmdbuf.PushConstants(*pipeline_layout, VK_SHADER_STAGE_ALL_GRAPHICS, 0,
                             sizeof(rescaling_data), rescaling_data.data());
        if (update_rescaling) {
            // The factor sits directly behind the rescaling words and is read when the command
            // executes. Without rescaling it is 1.0, which resets the value left by an earlier
            // rescaled draw.
            const f32 down_factor =
                is_rescaling ? Settings::values.resolution_info.down_factor.load() : 1.0f;
            cmdbuf.PushConstants(*pipeline_layout, VK_SHADER_STAGE_ALL_GRAPHICS,
                                 static_cast<u32>(sizeof(rescaling_data)), sizeof(f32),
                                 &down_factor);
        }
        if (render_area.uses_render_area) {
            cmdbuf.PushConstants(*pipeline_layout, VK_SHADER_STAGE_ALL_GRAPHICS, 0,
                                 sizeof(render_area.words), render_area.words.data());
        }
        // Shaders without descriptors have no set layout, so there is nothing to push or bind.
        if (!descriptor_set_layout) {
            return;
        }
        if (uses_push_descriptor) {
            cmdbuf.PushDescriptorSetWithTemplateKHR(*descriptor_update_template, *pipeline_layout,
                                                    0, descriptor_data);
            return;
        }
        // The set is taken when the command executes, not when the draw is configured. It must be
        // written before it is bound, as an update after binding would invalidate the command
        // buffer unless the layout allows it.
        const VkDescriptorSet descriptor_set = descriptor_allocator.Commit();
        device.GetLogical().GetDispatch()->vkUpdateDescriptorSetWithTemplate(
            *device.GetLogical(), descriptor_set, *descriptor_update_template, descriptor_data);
        cmdbuf.BindDescriptorSets(VK_PIPELINE_BIND_POINT_GRAPHICS, *pipeline_layout, 0,
                                  descriptor_set, {});
    });
    return true;
}

// The two vectors run in parallel, so both must grow together for an index to match. The
// transition is held as a raw pointer and must outlive its use here.
void GraphicsPipeline::AddTransition(GraphicsPipeline* transition) {
    transition_keys.push_back(transition->key);
    transition_pipelines.push_back(transition);
}

// Tests this pipeline's own key first, so a repeated state costs one comparison, then searches the
// transitions in the order they were added. If a key was added twice, the earlier pipeline is
// returned. Null means no known transition, and the caller has to find the pipeline another way.
GraphicsPipeline*
GraphicsPipeline::FindTransition(const GraphicsPipelineCacheKey& current) noexcept {
    if (key == current) {
        return this;
    }
    for (std::size_t index = 0; index < transition_keys.size(); ++index) {
        if (transition_keys[index] == current) {
            return transition_pipelines[index];
        }
    }
    return nullptr;
}

} // namespace Vulkan
