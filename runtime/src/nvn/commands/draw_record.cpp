/*
 * Turns one draw or dispatch record plus the translator's render state into Vulkan commands on the
 * translator's command buffer. Draw settles the targets, looks up the pipeline for them, gathers
 * descriptors and copies vertex and index data; it begins the render pass after that, because
 * those steps may record copies, which Vulkan forbids inside a pass. Dispatch gathers and binds in
 * the same way without a pass, then ends with barriers and copies of results. The steps share the
 * Translator, whose write mark is set by a scoped object, as is the c0 collection, so an exception
 * from a step resets both.
 */
#include "nvn/commands/draw_record.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "nvn/commands/buffer_cache.h"
#include "nvn/commands/census.h"
#include "nvn/pipelines/compute_pipeline.h"
#include "nvn/commands/descriptors.h"
#include "nvn/commands/draw_profile.h"
#include "nvn/objects/device.h"
#include "nvn/commands/gpu_view.h"
#include "nvn/objects/images.h"
#include "nvn/pipelines/pipeline_lookup.h"
#include "nvn/commands/read_reuse.h"
#include "nvn/commands/reuse_census.h"
#include "nvn/pipelines/stage_build.h"
#include "nvn/vk_core.h"
#include "rt.h"

namespace rt::nvn {

namespace {

using ull = unsigned long long;

// Byte offset in c0 of the draw's first value, with base_instance 4 bytes after it. Draw writes
// both on the host and CopyIndirectToC0 overwrites the same 8 bytes on the GPU, so both must use
// this offset.
constexpr uint32_t kC0DrawParameters = 0x640;
constexpr uint32_t kC0Groups = 0x200;
// The furthest start, 1 MiB into a stream, that VertexStreams trims to; with a later start the
// copy begins at the head of the buffer.
constexpr uint64_t kLeadLimit = 1ull << 20;
// Push constant bytes: 0 to 23 hold the rescale words, 24 to 27 the scale factor, 32 to 47 the
// render area. Bytes 28 to 31 are not pushed here.
constexpr uint32_t kRescaleBytes = 24;
constexpr uint32_t kScaleFactorOffset = 24;
constexpr uint32_t kRenderAreaOffset = 32; // after the rescaling block, where the shaders read it

std::atomic<uint64_t> g_targets_reused{0}, g_targets_bound{0}, g_targets_checked{0}, g_targets_differ{0};

const Vulkan::vk::DeviceDispatch& Dld() { return Vk().device->GetDispatchLoader(); }

// Looks at the first character only: unset, empty, "0" and "01" are off, while "1" and "no" are
// on.
bool OnWhenNonZero(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' && value[0] != '0';
}

bool WholeVertex() {
    static const bool on = [] {
        const bool set = OnWhenNonZero("RT_NVN_WHOLE_VERTEX");
        if (set) Log("nvn: vertex buffers copied whole (RT_NVN_WHOLE_VERTEX)");
        return set;
    }();
    return on;
}

bool TargetReuseOn() {
    static const bool on = ReuseKindOn("targets") && !OnWhenNonZero("RT_NVN_LOG_TARGETS");
    return on;
}

// Sets the translator's write mark for the draw and clears it on every exit.
class WriteMark {
public:
    // The mark is the length of write_backs before the draw adds to it, so entries from that index
    // on belong to this draw; without a list it is 0.
    explicit WriteMark(Translator& t) : t_(t) {
        t_.write_mark = t_.write_backs == nullptr ? 0 : t_.write_backs->size();
    }
    ~WriteMark() { t_.write_mark = ~uint64_t{0}; }
    WriteMark(const WriteMark&) = delete;
    WriteMark& operator=(const WriteMark&) = delete;

private:
    Translator& t_;
};

// Collects the c0 slices of an indirect draw while descriptors are added.
class C0Copies {
public:
    explicit C0Copies(bool collect) { t_c0_copies = collect ? &slices : nullptr; }
    ~C0Copies() { t_c0_copies = nullptr; }
    C0Copies(const C0Copies&) = delete;
    C0Copies& operator=(const C0Copies&) = delete;
    // Ends the collection but keeps the slices for CopyIndirectToC0; the destructor does the same
    // when an exception skips this call.
    void Stop() { t_c0_copies = nullptr; }
    std::vector<UploadRing::Slice> slices;
};

// Compares raw bytes, so differing padding would at worst cost a new bind. Only the first count
// colour targets matter: with 2 bound, leftovers in slots 2 to 7 are ignored, as is the depth
// target when none is bound.
bool SameTargets(const DrawReuse& kept, const RenderState& state) {
    if (kept.count != state.colour_target_count || kept.depth_bound != state.depth_target_bound) return false;
    const uint32_t count = std::min<uint32_t>(kept.count, 8);
    if (std::memcmp(kept.colour.data(), state.colour_targets.data(), count * sizeof(RenderTarget)) != 0) return false;
    return !kept.depth_bound || std::memcmp(&kept.depth, &state.depth_target, sizeof(RenderTarget)) == 0;
}

bool SameSet(const TargetSet& a, const TargetSet& b) {
    return a.pass == b.pass && a.framebuffer == b.framebuffer && a.width == b.width && a.height == b.height &&
           a.count == b.count && a.formats == b.formats && a.depth == b.depth && a.scale == b.scale;
}

void CheckKeptTargets(Translator& t, const TargetSet& kept) {
    const TargetSet fresh = BindTargets(t);
    const uint64_t checked = ++g_targets_checked;
    // The counter sits behind the && and rises only for sets that differ. The 21st difference is
    // still counted, but only the first 20 are logged.
    if (!SameSet(kept, fresh) && ++g_targets_differ <= 20) {
        Log("nvn: draw reuse check: reused targets differ from fresh ones (framebuffer %p / %p, %ux%u / %ux%u, scale "
            "%u / %u)",
            static_cast<void*>(kept.framebuffer), static_cast<void*>(fresh.framebuffer), kept.width, kept.height,
            fresh.width, fresh.height, kept.scale, fresh.scale);
    }
    if (checked % 100000 == 0) {
        Log("nvn: draw reuse check: %llu reused target sets checked, %llu differed", static_cast<ull>(checked),
            static_cast<ull>(g_targets_differ.load()));
    }
}

TargetSet DrawTargets(Translator& t) {
    if (!TargetReuseOn()) return BindTargets(t);
    if (!t.draw_reuse) t.draw_reuse = std::make_shared<DrawReuse>();
    DrawReuse& kept = *t.draw_reuse;
    if (kept.valid && kept.generation == ImageGeneration() && SameTargets(kept, t.state)) {
        const uint64_t reused = ++g_targets_reused;
        if (reused == 1 || reused % 1000000 == 0) {
            Log("nvn: draw reuse: targets reused %llu times, bound %llu (RT_NVN_DRAW_REUSE=0: never)",
                static_cast<ull>(reused), static_cast<ull>(g_targets_bound.load()));
        }
        if (ReuseCheckOn()) CheckKeptTargets(t, kept.targets);
        return kept.targets;
    }
    // Cleared before binding, so that if BindTargets throws, the entry cannot match the next draw.
    kept.valid = false;
    kept.targets = BindTargets(t);
    ++g_targets_bound;
    // Read after binding, so a generation change made by BindTargets itself does not void the
    // entry at the next draw.
    kept.generation = ImageGeneration();
    kept.count = t.state.colour_target_count;
    kept.colour = t.state.colour_targets;
    kept.depth_bound = t.state.depth_target_bound;
    kept.depth = t.state.depth_target;
    kept.valid = true;
    return kept.targets;
}

struct StageLists {
    std::vector<DescriptorList> lists; // one per stage, or one shared
    RescaleBits bits;
};

StageLists GraphicsDescriptors(Translator& t, const GraphicsPipeline& pipeline) {
    StageLists out;
    // The first stage decides for the whole pipeline: a build there means each stage has one,
    // which BindGraphicsSets relies on. Otherwise the stages append to one shared list in stage
    // order. With no stages the single list stays empty and BindSet skips it.
    const bool own_sets = !pipeline.stages.empty() && pipeline.stages.front().build != nullptr;
    out.lists.resize(own_sets ? pipeline.stages.size() : 1);
    for (size_t i = 0; i < pipeline.stages.size(); ++i) {
        const GraphicsPipeline::Stage& stage = pipeline.stages[i];
        AddDescriptors(t, stage.stage, stage.program, stage.info, out.lists[own_sets ? i : 0], out.bits);
    }
    return out;
}

// Writes one set's descriptors: pushed, or in a set of the arena bound at
// `set`.
void BindSet(Translator& t, VkPipelineBindPoint point, VkPipelineLayout layout, uint32_t set, bool push,
             VkDescriptorUpdateTemplate push_template, VkDescriptorSetLayout set_layout,
             VkDescriptorUpdateTemplate update_template, const DescriptorList& list) {
    if (list.empty()) return;
    if (push) {
        Dld().vkCmdPushDescriptorSetWithTemplateKHR(*t.cmd, push_template, layout, set, list.data());
        return;
    }
    if (t.descriptors == nullptr) throw NotYet("a descriptor set outside a submission");
    const VkDescriptorSet descriptor_set = t.descriptors->Allocate(set_layout);
    // Written before it is bound: updating a set that a command buffer already has bound
    // invalidates that buffer, unless its layout allows updates after binding.
    Dld().vkUpdateDescriptorSetWithTemplate(*Vk().device->GetLogical(), descriptor_set, update_template, list.data());
    Dld().vkCmdBindDescriptorSets(*t.cmd, point, layout, set, 1, &descriptor_set, 0, nullptr);
}

void BindGraphicsSets(Translator& t, const GraphicsPipeline& pipeline, const StageLists& sets) {
    const VkPipelineLayout layout = *pipeline.layout;
    // The list count alone does not tell the two layouts apart: a pipeline with a single stage
    // that has its own set also has one list, so build is tested as well.
    if (sets.lists.size() == 1 && (pipeline.stages.empty() || pipeline.stages.front().build == nullptr)) {
        const VkDescriptorUpdateTemplate update = *pipeline.update_template;
        BindSet(t, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, pipeline.push != 0, update, *pipeline.set_layout,
                update, sets.lists[0]);
        return;
    }
    for (size_t i = 0; i < pipeline.stages.size(); ++i) {
        const GraphicsPipeline::Stage& stage = pipeline.stages[i];
        const StageBuild& build = *stage.build;
        BindSet(t, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, stage.set, build.push, *build.push_template,
                *build.set_layout, *build.set_template, sets.lists[i]);
    }
}

// Copies part of the indirect parameters into each collected c0 slice, because the host does not
// know the values the GPU will use. Offsets `from` and `to` are relative to their slices.
void CopyIndirectToC0(Translator& t, const std::vector<UploadRing::Slice>& c0s, const UploadRing::Slice& indirect,
                      uint64_t from, uint64_t bytes, uint64_t to) {
    if (c0s.empty()) return;
    // vkCmdCopyBuffer is not allowed inside a render pass.
    EndOpenPass(t.cmd);
    for (const UploadRing::Slice& c0 : c0s) {
        const VkBufferCopy region{indirect.offset + from, c0.offset + to, bytes};
        Dld().vkCmdCopyBuffer(*t.cmd, indirect.buffer, c0.buffer, 1, &region);
    }
    FullBarrier(t.cmd);
}

// The vertices [first, last] a per-vertex stream is read for; none for
// the whole stream.
std::optional<std::pair<int64_t, int64_t>> VertexRange(Translator& t, const DrawRecord& record, bool indirect) {
    if (record.count < 1 || WholeVertex() || indirect) return std::nullopt;
    const int64_t first = record.first;
    if (record.index_type == 0) return std::pair{first, first + record.count - 1};
    if (record.index_type > 3) return std::nullopt;
    // The indices are read on the host: only within their pool.
    RequireInPool(record.index_address, static_cast<uint64_t>(record.count) << (record.index_type - 1));
    uint32_t smallest = 0, largest = 0;
    if (!IndexRange(t, record.index_address, record.index_type - 1, static_cast<uint64_t>(record.count), smallest,
                    largest)) {
        return std::nullopt;
    }
    // For an indexed draw, first is added to each index and may be negative: indices 10 to 25 with
    // first -4 read vertices 6 to 21. VertexStreams does not trim by a range that starts below 0.
    return std::pair{first + smallest, first + largest};
}

struct BoundStream {
    uint32_t stream;
    UploadRing::Slice slice;
};

// Bytes from the start of an element to the end of its furthest attribute, allowing 16 bytes per
// attribute whatever its format. An attribute word holds the stream in bits 8 to 12 and the offset
// from bit 13 up; one with a zero low byte is passed over. Offsets 0 and 12 give 28.
uint64_t StreamExtent(const RenderState& state, uint32_t stream) {
    uint64_t extent = 0;
    for (uint32_t a = 0; a < std::min<uint32_t>(state.vertex_attrib_count, kVertexSlots); ++a) {
        const uint32_t word = state.vertex_attribs[a];
        if ((word & 0xFF) == 0 || ((word >> 8) & 0x1F) != stream) continue;
        extent = std::max<uint64_t>(extent, uint64_t{word >> 13} + 16);
    }
    return extent;
}

std::vector<BoundStream> VertexStreams(Translator& t, const GraphicsPipeline& pipeline, const DrawRecord& record,
                                       bool indirect, const std::optional<std::pair<int64_t, int64_t>>& vertices) {
    std::vector<BoundStream> bound;
    for (uint32_t s = 0; s < kVertexSlots; ++s) {
        if ((pipeline.stream_mask >> s & 1) == 0) continue;
        const BufferBinding buffer = t.state.vertex_buffers[s];
        if (buffer.address == 0 || buffer.size == 0) throw NotYet("an unbound vertex buffer");
        const uint64_t stride = static_cast<uint32_t>(t.state.vertex_streams[s]);
        const uint32_t divisor = static_cast<uint32_t>(t.state.vertex_streams[s] >> 32);
        // The elements the stream is read for (vertices, or instances for an
        // instanced stream), when known. A flag beside a plain pair: gcc took
        // the optional's pair for uninitialised where it was tested.
        bool known = vertices.has_value();
        std::pair<int64_t, int64_t> range = known ? *vertices : std::pair<int64_t, int64_t>{0, -1};
        if (divisor != 0) {
            // Instances do not depend on the indices, so this range can be known when the vertex
            // range is not. The divisor is left out, which only widens it: base 2, 10 instances
            // and divisor 5 read elements 2 and 3, while the range says 2 to 11. No instances give
            // an empty range, and so the whole buffer.
            known = !WholeVertex() && !indirect;
            range = {int64_t{record.base_instance},
                     int64_t{record.base_instance} + std::max(record.instance_count, 0) - 1};
        }
        uint64_t lead = 0, end = buffer.size;
        if (known && range.first >= 0 && range.second >= range.first) {
            const uint64_t start = static_cast<uint64_t>(range.first) * stride;
            if (start < buffer.size) {
                // Stride 32, vertices 100 to 199 and an extent of 28 give lead 3200 and end 199 *
                // 32 + 28 = 6396, so 3196 bytes are copied.
                lead = start <= kLeadLimit ? start : 0;
                end = std::min(buffer.size, stride * static_cast<uint64_t>(range.second) + StreamExtent(t.state, s));
                end = std::max(end, lead);
            }
        }
        RequireInPool(buffer.address + lead, end - lead);
        const PhaseScope phase(kPhaseVertex);
        if (ProfileDrawsOn()) {
            g_profile.stream_bytes += buffer.size;
            ++g_profile.streams;
            if (end - lead < buffer.size) ++g_profile.streams_partial;
        }
        ProbeRead(t, 1, buffer.address + lead, end - lead);
        UploadRing::Slice slice = Snapshot(t, buffer.address + lead, end - lead, 16, lead, 1);
        // Vulkan still counts elements from 0, so the offset moves back by lead and the first
        // element needed lands on the first copied byte. The unsigned offset must be at least lead
        // for this; lead is passed to Snapshot as well.
        slice.offset -= lead;
        bound.push_back({s, slice});
    }
    return bound;
}

struct IndexBinding {
    UploadRing::Slice slice;
    VkIndexType type = VK_INDEX_TYPE_UINT16;
};

IndexBinding IndexBuffer(Translator& t, const DrawRecord& record) {
    // Codes 0, 1 and 2 are indices of 1, 2 and 4 bytes, so 300 indices of code 1 take 600 bytes.
    // Type 0 would wrap to a huge unsigned value and is refused below.
    const uint32_t code = record.index_type - 1;
    if (code > 2 || record.count < 0) throw NotYet("index type");
    const uint64_t count = static_cast<uint64_t>(record.count);
    const uint64_t bytes = count << code;
    RequireInPool(record.index_address, bytes);
    const PhaseScope phase(kPhaseIndex);
    ProbeRead(t, 2, record.index_address, bytes);
    // Without 8-bit index support each index is widened to 16 bits on the host, so the slice needs
    // 2 bytes per index and must be mapped.
    if (code == 0 && !Vk().device->Features().index_type_uint8.indexTypeUint8) {
        std::vector<uint8_t> narrow(count);
        ReadAsGpuSees(t, record.index_address, count, narrow.data(), nullptr);
        const UploadRing::Slice slice = t.upload->Allocate(2 * count, 4, 0);
        if (slice.pointer == nullptr) Fatal("nvn: draw: the upload ring is not mapped");
        for (uint64_t i = 0; i < count; ++i) {
            const uint16_t wide = narrow[i];
            std::memcpy(slice.pointer + 2 * i, &wide, 2);
        }
        return {slice, VK_INDEX_TYPE_UINT16};
    }
    constexpr VkIndexType kTypes[3] = {VK_INDEX_TYPE_UINT8_EXT, VK_INDEX_TYPE_UINT16, VK_INDEX_TYPE_UINT32};
    return {Snapshot(t, record.index_address, bytes, 4, 0, uint64_t{1} << code), kTypes[code]};
}

// The scale counts in quarters: 4 is full size, 8 is double, and 0 is taken as 4. bits comes by
// value, so the caller's words stay as gathered.
void PushGraphicsConstants(Translator& t, const GraphicsPipeline& pipeline, const TargetSet& targets,
                           RescaleBits bits) {
    const uint32_t scale = targets.scale == 0 ? 4 : targets.scale;
    bits.words[3] |= ScaleN() << 28;
    const VkPipelineLayout layout = *pipeline.layout;
    const VkCommandBuffer cmd = *t.cmd;
    Dld().vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_ALL_GRAPHICS, 0, kRescaleBytes, bits.words.data());
    // Turns scaled sizes back into unscaled ones: scale 8 gives 0.5.
    const float factor = scale == 4 ? 1.0f : 4.0f / static_cast<float>(scale);
    Dld().vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_ALL_GRAPHICS, kScaleFactorOffset, 4, &factor);
    if (pipeline.render_area != 0) {
        const float area[4] = {static_cast<float>(targets.width) * 4.0f / static_cast<float>(scale),
                               static_cast<float>(targets.height) * 4.0f / static_cast<float>(scale), 0.0f, 0.0f};
        Dld().vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_ALL_GRAPHICS, kRenderAreaOffset, sizeof area, area);
    }
}

// Reports the unscaled viewport size against colour target 0, or against the depth target when
// colour target 0 is not bound. SetDynamicState calls this after DrawViewport, which has by then
// refused an empty size.
void NoteViewport(const RenderState& state) {
    const Viewport& v = state.viewports[0];
    if (state.colour_target_count > 0 && state.colour_targets[0].Bound()) {
        NoteTargetViewport(StateOf(state.colour_targets[0]), v.width, v.height);
    } else if (state.depth_target_bound && state.depth_target.Bound()) {
        NoteTargetViewport(StateOf(state.depth_target), v.width, v.height);
    }
}

void SetDynamicState(Translator& t, const TargetSet& targets, uint32_t window_origin_mode) {
    const VkCommandBuffer cmd = *t.cmd;
    const RenderState& state = t.state;
    const uint32_t scale = targets.scale == 0 ? 4 : targets.scale;
    const VkViewport viewport = DrawViewport(state, scale, window_origin_mode);
    Dld().vkCmdSetViewport(cmd, 0, 1, &viewport);
    NoteViewport(state);
    const VkRect2D scissor = DrawScissor(state, scale, targets.width, targets.height);
    Dld().vkCmdSetScissor(cmd, 0, 1, &scissor);
    Dld().vkCmdSetStencilReference(cmd, VK_STENCIL_FACE_FRONT_BIT, static_cast<uint32_t>(state.stencil_reference.front));
    Dld().vkCmdSetStencilReference(cmd, VK_STENCIL_FACE_BACK_BIT, static_cast<uint32_t>(state.stencil_reference.back));
    Dld().vkCmdSetStencilCompareMask(cmd, VK_STENCIL_FACE_FRONT_BIT, state.stencil_value_mask.front);
    Dld().vkCmdSetStencilCompareMask(cmd, VK_STENCIL_FACE_BACK_BIT, state.stencil_value_mask.back);
    Dld().vkCmdSetStencilWriteMask(cmd, VK_STENCIL_FACE_FRONT_BIT, state.stencil_write_mask.front);
    Dld().vkCmdSetStencilWriteMask(cmd, VK_STENCIL_FACE_BACK_BIT, state.stencil_write_mask.back);
    const float constants[4] = {};
    Dld().vkCmdSetBlendConstants(cmd, constants);
    if (state.depth_bounds_enabled && targets.depth != VK_FORMAT_UNDEFINED) {
        Dld().vkCmdSetDepthBounds(cmd, state.depth_bounds[0], state.depth_bounds[1]);
    }
}

void RecordDraw(Translator& t, const DrawRecord& record, const UploadRing::Slice* indirect,
                const std::vector<BoundStream>& streams, const std::optional<IndexBinding>& index) {
    const VkCommandBuffer cmd = *t.cmd;
    for (const BoundStream& s : streams) Dld().vkCmdBindVertexBuffers(cmd, s.stream, 1, &s.slice.buffer, &s.slice.offset);
    if (index) Dld().vkCmdBindIndexBuffer(cmd, index->slice.buffer, index->slice.offset, index->type);
    const auto instances = static_cast<uint32_t>(std::max(record.instance_count, 0));
    if (indirect != nullptr) {
        if (index) {
            // One draw each, with the sizes of Vulkan's indexed and plain indirect structures as
            // strides, 20 and 16 bytes.
            Dld().vkCmdDrawIndexedIndirect(cmd, indirect->buffer, indirect->offset, 1, 20);
        } else {
            Dld().vkCmdDrawIndirect(cmd, indirect->buffer, indirect->offset, 1, 16);
        }
    } else if (index) {
        // The bound index buffer already starts at the first index, so firstIndex is 0 and first
        // is the vertex offset.
        Dld().vkCmdDrawIndexed(cmd, static_cast<uint32_t>(record.count), instances, 0, record.first,
                               static_cast<uint32_t>(record.base_instance));
    } else {
        Dld().vkCmdDraw(cmd, static_cast<uint32_t>(record.count), instances, static_cast<uint32_t>(record.first),
                        static_cast<uint32_t>(record.base_instance));
    }
}

} // namespace

void SetDrawTimeValues(VkCommandBuffer cmd, const GraphicsPipeline::DrawTimeValues& values) {
    const auto& dld = Dld();
    dld.vkCmdSetCullModeEXT(cmd, values.cull_mode);
    dld.vkCmdSetFrontFaceEXT(cmd, static_cast<VkFrontFace>(values.front_face));
    dld.vkCmdSetDepthBiasEnableEXT(cmd, values.depth_bias_enable);
    dld.vkCmdSetDepthBias(cmd, values.depth_bias_constant, values.depth_bias_clamp, values.depth_bias_slope);
    dld.vkCmdSetDepthTestEnableEXT(cmd, values.depth_test_enable);
    dld.vkCmdSetDepthWriteEnableEXT(cmd, values.depth_write_enable);
    dld.vkCmdSetDepthCompareOpEXT(cmd, static_cast<VkCompareOp>(values.depth_compare));
    dld.vkCmdSetDepthBoundsTestEnableEXT(cmd, values.depth_bounds_test_enable);
    dld.vkCmdSetStencilTestEnableEXT(cmd, values.stencil_test_enable);
    const std::pair<VkStencilFaceFlags, const GraphicsPipeline::StencilFace*> faces[] = {
        {VK_STENCIL_FACE_FRONT_BIT, &values.front}, {VK_STENCIL_FACE_BACK_BIT, &values.back}};
    for (const auto& [bit, face] : faces) {
        dld.vkCmdSetStencilOpEXT(cmd, bit, static_cast<VkStencilOp>(face->fail), static_cast<VkStencilOp>(face->pass),
                                 static_cast<VkStencilOp>(face->depth_fail), static_cast<VkCompareOp>(face->compare));
    }
    // With the test on, the bounds come from SetDynamicState instead, which Draw calls later.
    if (values.depth_bounds_test_enable == 0) dld.vkCmdSetDepthBounds(cmd, 0.0f, 1.0f);
}

VkViewport DrawViewport(const RenderState& state, uint32_t scale, uint32_t window_origin_mode) {
    const Viewport& v = state.viewports[0];
    // The negated comparisons refuse NaN along with zero and negative sizes.
    if (!(v.width > 0.0f) || !(v.height > 0.0f)) throw NotYet("an empty viewport");
    const float factor = static_cast<float>(scale) / 4.0f;
    VkViewport viewport{v.x * factor,
                        v.y * factor,
                        v.width * factor,
                        v.height * factor,
                        std::clamp(state.depth_ranges[0].near_value, 0.0f, 1.0f),
                        std::clamp(state.depth_ranges[0].far_value, 0.0f, 1.0f)};
    // Mode 1 flips the viewport: y 0 and height 720 become y 720 and height -720, so the y axis
    // points up.
    if (window_origin_mode == 1) {
        viewport.y += viewport.height;
        viewport.height = -viewport.height;
    }
    return viewport;
}

// Scales the edges rather than the size, so neighbours still meet after rounding: at scale 6, x 5
// with width 5 covers 7 to 15, and a scissor starting at x 10 starts at 15. Width and height are
// the target's scaled size and limit the result.
VkRect2D DrawScissor(const RenderState& state, uint32_t scale, uint32_t width, uint32_t height) {
    if (!state.scissor_set[0]) return {{0, 0}, {width, height}};
    const Scissor& s = state.scissors[0];
    const int64_t n = scale;
    const int64_t x0 = std::max<int64_t>(0, int64_t{s.x} * n / 4);
    const int64_t y0 = std::max<int64_t>(0, int64_t{s.y} * n / 4);
    const int64_t x1 = std::min<int64_t>(width, (int64_t{s.x} + s.width) * n / 4);
    const int64_t y1 = std::min<int64_t>(height, (int64_t{s.y} + s.height) * n / 4);
    // A scissor wholly outside the target gets size 0 rather than a negative size turned into a
    // huge unsigned one.
    return {{static_cast<int32_t>(x0), static_cast<int32_t>(y0)},
            {static_cast<uint32_t>(std::max<int64_t>(0, x1 - x0)), static_cast<uint32_t>(std::max<int64_t>(0, y1 - y0))}};
}

void Draw(Translator& t, const DrawRecord& record, const UploadRing::Slice* indirect) {
    const WriteMark mark(t);
    const std::array<uint64_t, kProfilePhases> phase_start = ReusePhaseTotals();
    DrawPhases phases(kPhaseTargets);
    const TargetSet targets = DrawTargets(t);
    PhaseSwitch(kPhasePipeline);
    GraphicsPipeline& pipeline = PipelineFor(t.state, record.mode, targets);
    PhaseSwitch(kPhaseCbufs);
    const ClipModes clip = DeviceClipModes(t.state.device);
    // c0 must hold these before GraphicsDescriptors runs, which works from the state. For an
    // indirect draw they are just the values seen now, and the GPU copy below replaces them.
    std::memcpy(t.state.graphics_c0.data() + kC0DrawParameters, &record.first, 4);
    std::memcpy(t.state.graphics_c0.data() + kC0DrawParameters + 4, &record.base_instance, 4);

    C0Copies c0s(indirect != nullptr);
    const StageLists sets = GraphicsDescriptors(t, pipeline);
    c0s.Stop();
    if (indirect != nullptr) {
        // The first vertex is at byte 8 of the plain parameters and the vertex offset at byte 12
        // of the indexed ones. The first instance follows directly in both, so 8 bytes serve
        // either form.
        CopyIndirectToC0(t, c0s.slices, *indirect, record.index_type != 0 ? 12 : 8, 8, kC0DrawParameters);
    }

    PhaseSwitch(kPhaseVertex);
    const auto vertices = VertexRange(t, record, indirect != nullptr);
    const std::vector<BoundStream> streams = VertexStreams(t, pipeline, record, indirect != nullptr, vertices);
    std::optional<IndexBinding> index;
    if (record.index_type != 0) index = IndexBuffer(t, record);

    PhaseSwitch(kPhaseRecord);
    // The pass begins only now, as the steps above may record copies. A command that must be
    // outside a pass cannot be added below this line.
    BeginDrawPass(t.cmd, {VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO, nullptr, targets.pass, targets.framebuffer,
                          {{0, 0}, {targets.width, targets.height}}, 0, nullptr});
    // Loaded once, so the handle tested is the one bound. While it is null, pipeline.pipeline is
    // bound instead.
    const VkPipeline to_bind = pipeline.to_bind.load();
    Dld().vkCmdBindPipeline(*t.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, to_bind != VK_NULL_HANDLE ? to_bind : *pipeline.pipeline);
    if (pipeline.linked != 0 && t.last_draw_time != &pipeline) {
        t.last_draw_time = &pipeline;
        SetDrawTimeValues(*t.cmd, pipeline.draw_time);
    }
    BindGraphicsSets(t, pipeline, sets);
    PushGraphicsConstants(t, pipeline, targets, sets.bits);
    SetDynamicState(t, targets, clip.window_origin_mode);
    RecordDraw(t, record, indirect, streams, index);
    PhaseSwitch(kPhaseBookkeeping);
    NoteReuse(t, record, pipeline, targets, phase_start);
}

// Records one dispatch, a barrier and the copies queued for it. With `indirect` the callers pass 0
// for x, y and z, so the limit check passes and dispatch_groups holds zeros.
void Dispatch(Translator& t, uint32_t x, uint32_t y, uint32_t z, const UploadRing::Slice* indirect) {
    const WriteMark mark(t);
    const VkPhysicalDeviceLimits& limits = Vk().device->GetLimits();
    if (x > limits.maxComputeWorkGroupCount[0] || y > limits.maxComputeWorkGroupCount[1] ||
        z > limits.maxComputeWorkGroupCount[2]) {
        throw NotYet("a dispatch of more groups than the device allows");
    }
    t.state.dispatch_groups = {x, y, z};
    // Drops copies left by an earlier dispatch that threw before its end, so they are not run
    // after this one.
    t.after_dispatch.clear();
    t.after_dispatch_sizes.clear();
    DrawPhases phases(kPhasePipeline);
    ComputePipeline& pipeline = ComputePipelineFor(t.state);
    PhaseSwitch(kPhaseCbufs);

    C0Copies c0s(indirect != nullptr);
    DescriptorList list;
    RescaleBits bits;
    AddDescriptors(t, kComputeStage, pipeline.stage, pipeline.info, list, bits);
    c0s.Stop();

    const VkCommandBuffer cmd = *t.cmd;
    PhaseSwitch(kPhaseRecord);
    EndOpenPass(t.cmd);
    if (indirect != nullptr) CopyIndirectToC0(t, c0s.slices, *indirect, 0, 12, kC0Groups);
    Dld().vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, *pipeline.pipeline);
    const VkDescriptorUpdateTemplate update = *pipeline.update_template;
    BindSet(t, VK_PIPELINE_BIND_POINT_COMPUTE, *pipeline.layout, 0, pipeline.push, update, *pipeline.set_layout, update,
            list);
    bits.words[3] |= ScaleN() << 28;
    Dld().vkCmdPushConstants(cmd, *pipeline.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, kRescaleBytes, bits.words.data());
    if (t.dispatch_hook) t.dispatch_hook(pipeline.code_hash, false);
    if (indirect != nullptr) {
        Dld().vkCmdDispatchIndirect(cmd, indirect->buffer, indirect->offset);
    } else {
        Dld().vkCmdDispatch(cmd, x, y, z);
    }
    if (t.dispatch_hook) t.dispatch_hook(pipeline.code_hash, true);
    // The shader's writes must be finished before the copies below or later commands read them.
    FullBarrier(t.cmd);
    // The two lists run in parallel: entry i of after_dispatch_sizes is the length of the copy
    // between the two slices at entry i of after_dispatch.
    for (size_t i = 0; i < t.after_dispatch.size(); ++i) {
        const auto& [from, to] = t.after_dispatch[i];
        const VkBufferCopy region{from.offset, to.offset, t.after_dispatch_sizes[i]};
        Dld().vkCmdCopyBuffer(cmd, from.buffer, to.buffer, 1, &region);
        if (t.copy_stats != nullptr) t.copy_stats->compute_back_bytes += t.after_dispatch_sizes[i];
    }
    // The copied bytes need a barrier of their own before later commands read them.
    if (!t.after_dispatch.empty()) {
        FullBarrier(t.cmd);
        t.after_dispatch.clear();
        t.after_dispatch_sizes.clear();
    }
}

} // namespace rt::nvn
