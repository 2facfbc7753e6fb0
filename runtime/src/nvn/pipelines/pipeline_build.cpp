// Graphics pipelines from the bound state: fixed-function state decoded
// from the NVN state words, then linked from library parts or made whole.
#include "nvn/pipelines/pipeline_build.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "nvn/pipelines/pipeline_libraries.h"
#include "nvn/pipelines/pipeline_stats.h"
#include "nvn/pipelines/pipeline_switches.h"
#include "nvn/pipelines/pipeline_tables.h"
#include "nvn/pipelines/pipeline_threads.h"
#include "nvn/pipelines/shaders.h"
#include "nvn/pipelines/stage_build.h"
#include "nvn/pipelines/stages_alone.h"
#include "nvn/pipelines/stages_in_pipeline.h"
#include "nvn/vk_core.h"

namespace rt::nvn {

namespace {

// Turns the bound NVN state into one Vulkan graphics pipeline. Build first gets the shader stages,
// then DecodeFixedState unpacks the packed state words into a FixedState, and the result is either
// linked from four library parts or created in one call. The order matters: decoding reads the
// stage records and the has_fragment flag that the stage step leaves behind, and the create calls
// follow pointers into the same FixedState. Values that the library keys leave out, such as cull
// mode and depth compare, are also copied to the pipeline's draw_time record. The finished handle
// is published last, through an atomic exchange on to_bind.
constexpr uint32_t kLogicOpCopy = 3;

// Every create-info piece of one build, kept together so the pointers
// between them stay valid.
struct FixedState {
    // When there is a fragment stage it must be the last entry: BuildLinked takes it with back()
    // and gives all entries before it to the pre-rasterisation part.
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    // Set from the stage step's result before any decoding, because the colour write masks depend
    // on it.
    bool has_fragment = false;
    // The vertex_input struct points into this vector and the next one, so neither may grow once
    // DecodeVertexInput has filled that struct.
    std::vector<VkVertexInputBindingDescription> bindings;
    std::vector<VkVertexInputAttributeDescription> attributes;
    VkPipelineVertexInputStateCreateInfo vertex_input{};
    VkPipelineInputAssemblyStateCreateInfo assembly{};
    VkPipelineViewportDepthClipControlCreateInfoEXT clip_control{};
    VkPipelineViewportStateCreateInfo viewport{};
    VkPipelineRasterizationStateCreateInfo raster{};
    VkPipelineMultisampleStateCreateInfo multisample{};
    VkPipelineDepthStencilStateCreateInfo depth{};
    // The blend struct points at this array, so a FixedState is passed by reference and not
    // copied; a copy's pointers would still lead to the original.
    std::array<VkPipelineColorBlendAttachmentState, 8> attachments{};
    VkPipelineColorBlendStateCreateInfo blend{};
    // True when clip_control hangs off the viewport state. It is also one byte of the
    // pre-rasterisation key, since it changes what that part contains.
    bool clip_chained = false;
    bool depth_bounds_asked = false; // the state enables the depth-bounds test
};

// Appends the raw object bytes, so a key compares by exact representation. Use it only for types
// without padding, whose indeterminate bytes could make equal values give different keys.
template <typename T>
void AppendBytes(std::string& key, const T& value) {
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Finds the record with stage number 0 and returns a pointer into pipeline.stages, valid only
// while that vector is unchanged. The result is null when there is no such record.
const Shader::Info* VertexInfo(const GraphicsPipeline& pipeline) {
    const Shader::Info* info = nullptr;
    for (const auto& stage : pipeline.stages) {
        if (stage.stage == 0) info = &stage.info;
    }
    return info;
}

// Builds attributes first and collects the streams they use in a bit mask, then emits one binding
// for each marked stream. An unused stream therefore gets no binding, and a stream shared by
// several attributes gets just one.
void DecodeVertexInput(GraphicsPipeline& pipeline, const RenderState& state, FixedState& fixed) {
    const Shader::Info* vertex = VertexInfo(pipeline);
    const uint32_t attrib_count = std::min<uint32_t>(state.vertex_attrib_count, kVertexSlots);
    const uint32_t stream_count = std::min<uint32_t>(state.vertex_stream_count, kVertexSlots);
    uint32_t used = 0;
    for (uint32_t a = 0; a < attrib_count; ++a) {
        // Bits 0-7 hold the format, bits 8-12 the stream and the bits from 13 up the byte offset.
        // For example 0x18201 gives format 1, stream 2 and offset 12.
        const uint32_t word = state.vertex_attribs[a];
        const uint32_t nvn_format = word & 0xFF;
        if (nvn_format == 0) continue;
        // Attributes the vertex shader does not load are dropped before their stream and format
        // are checked, so an odd value in an unread slot does not matter. Without vertex info,
        // every attribute with a nonzero format is kept.
        if (vertex != nullptr && !vertex->attribute_loads.Generic(a)) continue;
        const uint32_t stream = word >> 8 & 0x1F;
        if (stream >= state.vertex_stream_count) {
            Unsupported("attribute %u reads stream %u of %u", a, stream, state.vertex_stream_count);
        }
        VkFormat format = VertexFormat(nvn_format);
        if (format == VK_FORMAT_UNDEFINED) Unsupported("vertex format 0x%x", nvn_format);
        if (!SupportedVertexFormat(format)) {
            // A fallback equal to the format asked for means there is no substitute. Otherwise the
            // attribute keeps its location, stream and offset and only the format changes.
            const VkFormat fallback = VertexFormatFallback(format);
            if (fallback == format) Unsupported("vertex format %d", static_cast<int>(format));
            format = fallback;
        }
        fixed.attributes.push_back({a, stream, format, word >> 13});
        used |= 1u << stream;
    }
    for (uint32_t s = 0; s < stream_count; ++s) {
        if ((used >> s & 1) == 0) continue;
        // The low 32 bits are the stride and the high 32 bits the divisor: 0x0000000100000010 is a
        // stride of 16 stepped once per instance.
        const uint32_t stride = static_cast<uint32_t>(state.vertex_streams[s]);
        const uint32_t divisor = static_cast<uint32_t>(state.vertex_streams[s] >> 32);
        // A plain binding description knows only two rates, so divisor 0 becomes per vertex and 1
        // becomes per instance; larger values cannot be expressed here.
        if (divisor > 1) Unsupported("vertex stream divisor %u", divisor);
        fixed.bindings.push_back({s, stride, divisor == 0 ? VK_VERTEX_INPUT_RATE_VERTEX : VK_VERTEX_INPUT_RATE_INSTANCE});
    }
    // Keeps the streams in use with the pipeline, bit s for stream s; attributes on streams 0 and
    // 2 give 0b101.
    pipeline.stream_mask = used;
    // Filled only now because data() and size() must be taken after the last push_back.
    fixed.vertex_input = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .vertexBindingDescriptionCount = static_cast<uint32_t>(fixed.bindings.size()),
        .pVertexBindingDescriptions = fixed.bindings.data(),
        .vertexAttributeDescriptionCount = static_cast<uint32_t>(fixed.attributes.size()),
        .pVertexAttributeDescriptions = fixed.attributes.data(),
    };
}

// Unpacks the polygon word into the rasterisation state, then copies the culling, facing and bias
// values to draw_time. The pre-rasterisation key holds only the polygon mode out of all these, so
// pipelines that differ just in the copied values have the same key.
void DecodeRasterisation(GraphicsPipeline& pipeline, const RenderState& state, FixedState& fixed) {
    // One byte per field, lowest first: cull, front face, mode, offset enables. For example
    // 0x04020001 is cull 1, front 0, mode 2 and enables 4; bit 2 of the enables is set, so depth
    // bias is on for that mode.
    const uint32_t cull = state.polygon & 0xFF, front = state.polygon >> 8 & 0xFF;
    const uint32_t mode = state.polygon >> 16 & 0xFF, offset_enables = state.polygon >> 24 & 0xFF;
    // The range check comes before the table lookups below and also bounds the shift by mode to at
    // most 2.
    if (cull > 3 || mode > 2 || front > 1) Unsupported("polygon state");
    // NVN polygon modes: 0 point, 1 line, 2 fill; each has its offset bit.
    const bool bias = (offset_enables >> mode & 1) != 0;
    fixed.raster = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .depthClampEnable = VK_FALSE,
        .rasterizerDiscardEnable = VK_FALSE,
        .polygonMode = PolygonMode(mode),
        .cullMode = CullFace(cull),
        .frontFace = FrontFace(front),
        .depthBiasEnable = bias ? VK_TRUE : VK_FALSE,
        .depthBiasConstantFactor = state.polygon_offset[1],
        .depthBiasClamp = state.polygon_offset[2],
        .depthBiasSlopeFactor = state.polygon_offset[0],
        .lineWidth = 1.0f,
    };
    // polygon_offset is ordered slope, constant, clamp, unlike the Vulkan fields. Copying from the
    // filled struct keeps that reordering in one place.
    auto& values = pipeline.draw_time;
    values.cull_mode = fixed.raster.cullMode;
    values.front_face = fixed.raster.frontFace;
    values.depth_bias_enable = bias ? 1 : 0;
    values.depth_bias_constant = fixed.raster.depthBiasConstantFactor;
    values.depth_bias_clamp = fixed.raster.depthBiasClamp;
    values.depth_bias_slope = fixed.raster.depthBiasSlopeFactor;
}

// Decodes one face. From shift_ops upwards the nibbles are fail, depth-fail and pass, while the
// Vulkan struct wants fail, pass, depth-fail. With shift_ops 32 and bits 32-47 equal to 0x0321,
// fail is 1, depth-fail 2 and pass 3. The signed reference is converted modulo 2^32.
VkStencilOpState StencilFace(uint64_t word, uint32_t shift_ops, uint32_t function, uint32_t compare_mask,
                             uint32_t write_mask, int32_t reference) {
    // Checked in the order fail, pass, depth-fail, then the function.
    const VkStencilOp fail = StencilOperation(static_cast<uint32_t>(word >> shift_ops & 0xF));
    const VkStencilOp pass = StencilOperation(static_cast<uint32_t>(word >> (shift_ops + 8) & 0xF));
    const VkStencilOp depth_fail = StencilOperation(static_cast<uint32_t>(word >> (shift_ops + 4) & 0xF));
    return {fail, pass, depth_fail, CompareFunction(function), compare_mask, write_mask,
            static_cast<uint32_t>(reference)};
}

GraphicsPipeline::StencilFace DrawTimeFace(const VkStencilOpState& face) {
    return {face.failOp, face.passOp, face.depthFailOp, face.compareOp, face.compareMask, face.writeMask,
            face.reference};
}

// Starts from a neutral state with the tests off and every compare set to always, and reads the
// NVN words only when the targets have a depth format. The draw_time copy is made in both cases,
// so it matches the struct even without a depth target.
void DecodeDepthStencil(GraphicsPipeline& pipeline, const RenderState& state, const TargetSet& targets,
                        FixedState& fixed) {
    auto& depth = fixed.depth;
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    depth.depthCompareOp = VK_COMPARE_OP_ALWAYS;
    depth.front.compareOp = depth.back.compareOp = VK_COMPARE_OP_ALWAYS;
    depth.minDepthBounds = 0.0f;
    depth.maxDepthBounds = 1.0f;
    if (targets.depth != VK_FORMAT_UNDEFINED) {
        const uint64_t word = state.depth_stencil;
        // Bits 0, 1 and 2 enable depth test, depth write and stencil test. Bits 8-15 are the depth
        // function, and bits 16-19 and 20-23 the front and back stencil functions. The functions
        // are translated whether or not their test is enabled.
        depth.depthCompareOp = CompareFunction(static_cast<uint32_t>(word >> 8 & 0xFF));
        // The front face has its operations from bit 32 and the back face from bit 48, in the same
        // nibble order.
        depth.front = StencilFace(word, 32, static_cast<uint32_t>(word >> 16 & 0xF), state.stencil_value_mask.front,
                                  state.stencil_write_mask.front, state.stencil_reference.front);
        depth.back = StencilFace(word, 48, static_cast<uint32_t>(word >> 20 & 0xF), state.stencil_value_mask.back,
                                 state.stencil_write_mask.back, state.stencil_reference.back);
        depth.depthTestEnable = (word & 1) != 0;
        depth.depthWriteEnable = (word >> 1 & 1) != 0;
        depth.stencilTestEnable = (word >> 2 & 1) != 0;
        // A device without the depth-bounds feature may not enable the test
        // (the range stays dynamic all the same).
        fixed.depth_bounds_asked = state.depth_bounds_enabled;
        depth.depthBoundsTestEnable =
            state.depth_bounds_enabled && Vk().device->Features().features.depthBounds ? VK_TRUE : VK_FALSE;
    }
    // Taken from the decoded struct and not from the state words, so the depth-bounds flag here
    // already reflects the device feature.
    auto& values = pipeline.draw_time;
    values.depth_test_enable = depth.depthTestEnable ? 1 : 0;
    values.depth_write_enable = depth.depthWriteEnable ? 1 : 0;
    values.depth_bounds_test_enable = depth.depthBoundsTestEnable ? 1 : 0;
    values.stencil_test_enable = depth.stencilTestEnable ? 1 : 0;
    values.depth_compare = depth.depthCompareOp;
    values.front = DrawTimeFace(depth.front);
    values.back = DrawTimeFace(depth.back);
}

// Fills one attachment per colour target, up to kBlendTargets. It needs has_fragment to be set
// already.
void DecodeColourBlend(const RenderState& state, const TargetSet& targets, FixedState& fixed) {
    // The low byte has one blend enable bit per target and the next byte is the logic op: 0x0305
    // blends targets 0 and 2 with logic op 3, which is copy.
    const uint32_t enables = state.colour & 0xFF, logic_op = state.colour >> 8 & 0xFF;
    if (logic_op != kLogicOpCopy) Unsupported("logic op %u", logic_op);
    const uint32_t count = std::min<uint32_t>(targets.count, kBlendTargets);
    for (uint32_t i = 0; i < count; ++i) {
        VkPipelineColorBlendAttachmentState& target = fixed.attachments[i];
        // A target with blending off keeps these defaults whatever its blend word says. Since the
        // output key is made of these bytes, stale factors in a disabled target do not lead to a
        // separate library part.
        target = {VK_FALSE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD,
                  VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD, 0};
        if ((enables >> i & 1) != 0) {
            // Whole bytes from bit 8 are source colour, destination colour, source alpha and
            // destination alpha; then come two nibbles, the colour and alpha equations. In
            // 0x0000100201020100 the factors are 1, 2, 1, 2, the colour equation is 0 and the
            // alpha equation 1.
            const uint64_t word = state.blend[i];
            const uint32_t advanced = static_cast<uint32_t>(word >> 48 & 0xFF);
            if (advanced != 0) Unsupported("advanced blend mode %u", advanced);
            target.srcColorBlendFactor = BlendFactor(static_cast<uint32_t>(word >> 8 & 0xFF));
            target.dstColorBlendFactor = BlendFactor(static_cast<uint32_t>(word >> 16 & 0xFF));
            target.colorBlendOp = BlendEquation(static_cast<uint32_t>(word >> 40 & 0xF));
            target.srcAlphaBlendFactor = BlendFactor(static_cast<uint32_t>(word >> 24 & 0xFF));
            target.dstAlphaBlendFactor = BlendFactor(static_cast<uint32_t>(word >> 32 & 0xFF));
            target.alphaBlendOp = BlendEquation(static_cast<uint32_t>(word >> 44 & 0xF));
            target.blendEnable = VK_TRUE;
        }
        // Four mask bits per target: a channel_mask of 0xF1 gives target 0 red only and target 1
        // all four channels. With no fragment shader the mask is 0, because colour outputs would
        // otherwise be undefined.
        target.colorWriteMask = fixed.has_fragment ? (state.channel_mask >> (4 * i) & 0xF) : 0;
    }
    fixed.blend = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .logicOpEnable = VK_FALSE,
        .logicOp = VK_LOGIC_OP_COPY,
        .attachmentCount = count,
        .pAttachments = fixed.attachments.data(),
        .blendConstants = {0.0f, 0.0f, 0.0f, 0.0f},
    };
}

// Runs all the decoders and fills the small structs between them. The pipeline's stage records
// must be complete on entry, because vertex input is filtered by what the vertex shader loads.
void DecodeFixedState(GraphicsPipeline& pipeline, const RenderState& state, uint32_t primitive,
                      const TargetSet& targets, const ClipModes& clip, FixedState& fixed) {
    DecodeVertexInput(pipeline, state, fixed);
    fixed.assembly = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .topology = Topology(primitive),
        .primitiveRestartEnable = VK_FALSE,
    };
    // The clip-control struct is filled in either case but takes effect only when chained here,
    // which needs both depth mode 0 and a profile with native NDC. It then selects a clip-space
    // depth range of -1 to 1.
    fixed.clip_chained = clip.depth_mode == 0 && ShaderProfile().has_native_ndc;
    fixed.clip_control = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_DEPTH_CLIP_CONTROL_CREATE_INFO_EXT,
        .pNext = nullptr,
        .negativeOneToOne = VK_TRUE,
    };
    // The counts are fixed at one and the pointers left null, which Vulkan accepts only while
    // viewport and scissor are dynamic state.
    fixed.viewport = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
        .pNext = fixed.clip_chained ? &fixed.clip_control : nullptr,
        .flags = 0,
        .viewportCount = 1,
        .pViewports = nullptr,
        .scissorCount = 1,
        .pScissors = nullptr,
    };
    DecodeRasterisation(pipeline, state, fixed);
    // Counts of 0 and 1 both pass as single-sampled, and the counts are ignored while no
    // multisample state is bound. The pipeline is then made with one sample.
    const uint32_t samples = state.multisample[1], raster_samples = state.multisample[2];
    if (state.multisample_bound && (samples > 1 || raster_samples > 1)) {
        Unsupported("multisampling (%u samples)", samples);
    }
    fixed.multisample = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .rasterizationSamples = VK_SAMPLE_COUNT_1_BIT,
        .sampleShadingEnable = VK_FALSE,
        .minSampleShading = 0.0f,
        .pSampleMask = nullptr,
        .alphaToCoverageEnable = VK_FALSE,
        .alphaToOneEnable = VK_FALSE,
    };
    DecodeDepthStencil(pipeline, state, targets, fixed);
    DecodeColourBlend(state, targets, fixed);
}

// Returns a borrowed pointer that the stage record still owns, or null when the pipeline has no
// such stage. Stage numbers here are 0 vertex, 1 fragment and 2 geometry.
StageBuild* BuildOfStage(const GraphicsPipeline& pipeline, uint32_t stage) {
    StageBuild* found = nullptr;
    for (const auto& record : pipeline.stages) {
        if (record.stage == stage) found = record.build.get();
    }
    return found;
}

// Asks LibraryFor for the four parts a graphics pipeline library divides into, each under a key
// naming the state it depends on, then links them. Any new state that a part bakes in must also go
// into that part's key, or two different pipelines would share one part. The callbacks capture
// locals by reference.
void BuildLinked(GraphicsPipeline& pipeline, const TargetSet& targets, FixedState& fixed) {
    StageBuild* vertex = BuildOfStage(pipeline, 0);
    StageBuild* geometry = BuildOfStage(pipeline, 2);
    StageBuild* fragment = fixed.has_fragment ? BuildOfStage(pipeline, 1) : nullptr;
    bool all_hit = true;
    const VkPipelineDynamicStateCreateInfo no_dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO, nullptr,
                                                      0, 0, nullptr};
    const VkRenderPass pass = targets.pass;

    // The key is topology, bindings, a separator, then attributes. One binding and two attributes
    // make 12 + 4 + 12 + 1 + 32 = 61 bytes. Both arrays vary in length, and the separator marks
    // where one ends.
    std::string input_key = "vertex input";
    AppendBytes(input_key, fixed.assembly.topology);
    input_key.append(reinterpret_cast<const char*>(fixed.bindings.data()),
                     fixed.bindings.size() * sizeof(VkVertexInputBindingDescription));
    input_key += '|';
    input_key.append(reinterpret_cast<const char*>(fixed.attributes.data()),
                     fixed.attributes.size() * sizeof(VkVertexInputAttributeDescription));
    auto input = LibraryFor(kLibraryInput, input_key, VK_NULL_HANDLE, {}, no_dynamic, all_hit,
                            [&](VkGraphicsPipelineCreateInfo& create) {
                                create.pVertexInputState = &fixed.vertex_input;
                                create.pInputAssemblyState = &fixed.assembly;
                            });

    std::string raster_key = "pre-rasterisation";
    // Stage builds enter the key by address, not by content, so two builds with equal code still
    // get separate parts. A missing geometry stage contributes a zero.
    AppendBytes(raster_key, reinterpret_cast<uint64_t>(vertex));
    AppendBytes(raster_key, reinterpret_cast<uint64_t>(geometry));
    AppendBytes(raster_key, reinterpret_cast<uint64_t>(pass));
    AppendBytes(raster_key, fixed.raster.polygonMode);
    raster_key += static_cast<char>(fixed.clip_chained ? 1 : 0);
    // Set 0 belongs to the fragment stage, set 1 to vertex and set 2 to geometry. Slot 0 stays
    // null here because this part does not contain the fragment stage.
    std::vector<VkDescriptorSetLayout> raster_sets(geometry != nullptr ? 3 : 2, VK_NULL_HANDLE);
    if (vertex != nullptr && vertex->set_layout) raster_sets[1] = *vertex->set_layout;
    if (geometry != nullptr && geometry->set_layout) raster_sets[2] = *geometry->set_layout;
    // Leaves out the trailing fragment stage: vertex, geometry and fragment give 3 - 1 = 2.
    const uint32_t raster_stage_count = static_cast<uint32_t>(fixed.stages.size()) - (fixed.has_fragment ? 1 : 0);
    auto raster = LibraryFor(kLibraryPreRaster, raster_key, pass, raster_sets, no_dynamic, all_hit,
                             [&](VkGraphicsPipelineCreateInfo& create) {
                                 create.stageCount = raster_stage_count;
                                 create.pStages = fixed.stages.data();
                                 create.pViewportState = &fixed.viewport;
                                 create.pRasterizationState = &fixed.raster;
                             });

    // Only the fragment build and the render pass are in this key. Pipelines that differ just in
    // depth or stencil state have the same key, and their own values stay in draw_time.
    std::string fragment_key = "fragment shader";
    AppendBytes(fragment_key, reinterpret_cast<uint64_t>(fragment));
    AppendBytes(fragment_key, reinterpret_cast<uint64_t>(pass));
    // Set 0 of the fragment stage, a null entry without one (independent
    // sets): the part needs a layout all the same.
    std::array<VkDescriptorSetLayout, 1> fragment_sets{VK_NULL_HANDLE};
    if (fragment != nullptr && fragment->set_layout) fragment_sets[0] = *fragment->set_layout;
    auto fragment_part = LibraryFor(kLibraryFragment, fragment_key, pass, fragment_sets, no_dynamic, all_hit,
                                    [&](VkGraphicsPipelineCreateInfo& create) {
                                        if (fixed.has_fragment) {
                                            create.stageCount = 1;
                                            create.pStages = &fixed.stages.back();
                                        }
                                        create.pMultisampleState = &fixed.multisample;
                                        create.pDepthStencilState = &fixed.depth;
                                    });

    // Only the attachments in use are appended, 32 bytes each, so two targets add 64 bytes. The
    // count goes in front of them.
    std::string output_key = "fragment output";
    AppendBytes(output_key, reinterpret_cast<uint64_t>(pass));
    AppendBytes(output_key, fixed.blend.attachmentCount);
    output_key.append(reinterpret_cast<const char*>(fixed.attachments.data()),
                      fixed.blend.attachmentCount * sizeof(VkPipelineColorBlendAttachmentState));
    auto output = LibraryFor(kLibraryOutput, output_key, pass, {}, no_dynamic, all_hit,
                             [&](VkGraphicsPipelineCreateInfo& create) {
                                 create.pColorBlendState = &fixed.blend;
                                 create.pMultisampleState = &fixed.multisample;
                             });

    // Records the four parts on the pipeline, in the same order as the handles passed to the link
    // below.
    pipeline.libraries = {input, raster, fragment_part, output};
    NoteLibraryPass(vertex, pass);
    NoteLibraryPass(fragment, pass);
    const std::array<VkPipeline, 4> parts = {*input->pipeline, *raster->pipeline, *fragment_part->pipeline,
                                             *output->pipeline};
    const VkPipelineLibraryCreateInfoKHR library_info{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_LIBRARY_CREATE_INFO_KHR,
        .pNext = nullptr,
        .libraryCount = static_cast<uint32_t>(parts.size()),
        .pLibraries = parts.data(),
    };
    TheLibraries().links += 1;
    // Stages and most state pointers stay empty because the linked parts supply them. The flags
    // stay zero too, so this link does not ask for link-time optimisation; that is left to the
    // optimiser below.
    VkGraphicsPipelineCreateInfo create{};
    create.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    create.pNext = &library_info;
    create.layout = *pipeline.layout;
    create.renderPass = pass;
    create.basePipelineIndex = -1;
    // The parts carry it; the validation layer asks for it at the link too.
    create.pMultisampleState = &fixed.multisample;
    pipeline.pipeline = Vk().device->GetLogical().CreateGraphicsPipeline(create, DiskCache());
    pipeline.linked = 1;
    // Replaces the -1 that Build stored: 1 only when all_hit is still true after all four lookups,
    // otherwise 0.
    t_cache_hit = all_hit ? 1 : 0;
    // Comes last, once the linked pipeline and its fields are in place, because the optimiser may
    // publish its own result to to_bind before Build gets there.
    if (OptimiseOn()) TheOptimiser().Add(pipeline, pass);
}

// Creates the pipeline in one call with all state given directly. Unlike the linked path it names
// its dynamic states here, and it does not touch linked or t_cache_hit.
void BuildWhole(GraphicsPipeline& pipeline, const TargetSet& targets, FixedState& fixed,
                PipelineTimer& timer) {
    // Seven is the most states the helper can return; count tells how many entries are really in
    // use. The choice depends on whether depth bounds were asked for, not on whether the device
    // could enable the test.
    std::array<VkDynamicState, 7> states{};
    const uint32_t count = WholePipelineDynamicStates(fixed.depth_bounds_asked, states);
    const VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO, nullptr, 0,
                                                   count, states.data()};
    // The driver writes the feedback into the caller's timer, which must therefore outlive the
    // create call. It is chained only when feedback is switched on.
    const VkPipelineCreationFeedbackCreateInfo feedback_info{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_CREATION_FEEDBACK_CREATE_INFO,
        .pNext = nullptr,
        .pPipelineCreationFeedback = &timer.feedback,
        .pipelineStageCreationFeedbackCount = 0,
        .pPipelineStageCreationFeedbacks = nullptr,
    };
    const VkGraphicsPipelineCreateInfo create{
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
        .pNext = FeedbackOn() ? &feedback_info : nullptr,
        .flags = 0,
        .stageCount = static_cast<uint32_t>(fixed.stages.size()),
        .pStages = fixed.stages.data(),
        .pVertexInputState = &fixed.vertex_input,
        .pInputAssemblyState = &fixed.assembly,
        .pTessellationState = nullptr,
        .pViewportState = &fixed.viewport,
        .pRasterizationState = &fixed.raster,
        .pMultisampleState = &fixed.multisample,
        .pDepthStencilState = &fixed.depth,
        .pColorBlendState = &fixed.blend,
        .pDynamicState = &dynamic,
        .layout = *pipeline.layout,
        .renderPass = targets.pass,
        .subpass = 0,
        .basePipelineHandle = VK_NULL_HANDLE,
        .basePipelineIndex = -1,
    };
    pipeline.pipeline = Vk().device->GetLogical().CreateGraphicsPipeline(create, DiskCache());
}

} // namespace

// Entry point: stages, then fixed state, then the pipeline object, then publication. The local
// FixedState lives to the end of the call, so the pointers between its structs hold through every
// create call.
void Build(GraphicsPipeline& pipeline, const RenderState& state, uint32_t primitive, const TargetSet& targets,
           const ClipModes& clip) {
    FixedState fixed;
    const bool depth_conversion = clip.depth_mode == 0;
    // Both ways append to fixed.stages and report whether a fragment stage exists. Depth mode 0 is
    // passed to them as a request for depth conversion.
    fixed.has_fragment =
        StageAloneOn() ? BuildStagesAlone(pipeline, state, primitive, targets, depth_conversion, fixed.stages)
                       : TranslateStagesInPipeline(pipeline, state, primitive, targets, depth_conversion, fixed.stages);
    DecodeFixedState(pipeline, state, primitive, targets, clip, fixed);
    PipelineTimer timer;
    // Set to -1 before either path, so that a result from an earlier build on this variable is not
    // taken for this one.
    t_cache_hit = -1;
    if (GplOn()) {
        BuildLinked(pipeline, targets, fixed);
    } else {
        BuildWhole(pipeline, targets, fixed, timer);
    }
    // The optimiser, given the linked pipeline above, may already have put
    // its optimised one here: that one stays.
    VkPipeline none = VK_NULL_HANDLE;
    // Stores the handle only if to_bind is still null. If the exchange fails, the value already
    // there is written to the local none and ignored.
    pipeline.to_bind.compare_exchange_strong(none, *pipeline.pipeline);
}

} // namespace rt::nvn
