/*
 * Gives tests and benchmarks a small render state with one colour and one depth-stencil target,
 * and records work on it with direct Vulkan calls. The constructor creates and binds the targets;
 * clears and draws then add commands to the one command buffer of the harness's Recording. Nothing
 * is executed until Finish submits that buffer and downloads the colour image. DispatchOnce stands
 * apart from the class: it makes a Recording of its own, runs a single compute workgroup and
 * returns the storage words as the shader left them.
 */
#include "draw_harness.h"

#include <cstring>
#include <utility>

#include "gpu.h"
#include "nvn/commands/draw_record.h"
#include "nvn/objects/image_download.h"
#include "nvn/objects/texture_layout.h"

namespace nvn_test {

// Named: the test program is a unity build.
namespace draw_harness_detail {

// Both formats take 4 bytes a pixel, which the constructor relies on when it uses one byte size
// for the two textures.
constexpr uint32_t kNvnRgba8 = 37;
constexpr uint32_t kNvnDepth24Stencil8 = 53;

} // namespace draw_harness_detail

DrawHarness::DrawHarness(uint64_t colour_address, uint64_t depth_address, uint32_t size)
    : recording_(std::make_unique<Recording>()), size_(size) {
    rt::nvn::RenderState& state = *recording_->state;
    state.colour_target_count = 1;
    // Widened before the multiplication, so that a large size does not wrap in 32 bits. A size of
    // 16 gives 1024 bytes.
    const uint64_t bytes = uint64_t{size} * size * 4;
    colour_ = Texture(colour_address, rt::nvn::kTarget2D, draw_harness_detail::kNvnRgba8, size, size, 1, 1, bytes);
    state.colour_targets[0] = Target(colour_);
    state.depth_target_bound = true;
    state.depth_target = Target(Texture(depth_address, rt::nvn::kTarget2D, draw_harness_detail::kNvnDepth24Stencil8,
                                        size, size, 1, 1, bytes));
    // Last, because it reads the targets from the state set up above. Draw keeps using this
    // result, so a later change of targets through State() does not reach it.
    targets_ = rt::nvn::BindTargets(recording_->translator);
}

// Defined here, where Recording is complete, as the unique_ptr needs the full type to delete it.
DrawHarness::~DrawHarness() = default;

// These references point into the Recording and are valid as long as the harness lives.
rt::nvn::RenderState& DrawHarness::State() { return *recording_->state; }
rt::nvn::Translator& DrawHarness::Translation() { return recording_->translator; }
rt::nvn::UploadRing& DrawHarness::Upload() { return recording_->upload; }

void DrawHarness::Clear(const std::array<float, 4>& colour, float depth, uint32_t stencil) {
    rt::nvn::Translator& t = recording_->translator;
    VkClearValue value{};
    std::memcpy(value.color.float32, colour.data(), sizeof value.color.float32);
    rt::nvn::ClearTarget(t, t.state.colour_targets[0], false, VK_IMAGE_ASPECT_COLOR_BIT, value);
    // VkClearValue is a union, so this overwrites the colour; the colour clear has to be recorded
    // before it.
    value.depthStencil = {depth, stencil};
    rt::nvn::ClearTarget(t, t.state.depth_target, true, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT,
                         value);
}

// Records one draw without the translator's draw path. The pipeline must fit the render pass bound
// in the constructor and read its vertices as four floats from binding 0.
void DrawHarness::Draw(const rt::nvn::GraphicsPipeline& pipeline, const std::vector<std::array<float, 4>>& vertices) {
    rt::nvn::Translator& t = recording_->translator;
    const rt::nvn::RenderState& state = t.state;
    const auto& dld = rt::nvn::Vk().device->GetDispatchLoader();
    const VkCommandBuffer cmd = *t.cmd;
    rt::nvn::BeginDrawPass(t.cmd, {VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO, nullptr, targets_.pass,
                                   targets_.framebuffer, {{0, 0}, {targets_.width, targets_.height}}, 0, nullptr});
    dld.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.to_bind.load());
    // Dynamic state has to be set in the command buffer before a draw that uses it. The stencil
    // values come from the render state, front and back apart, while viewport and scissor cover
    // the whole target and the blend constants are zero whatever the state holds.
    const VkViewport viewport{0.0f, 0.0f, static_cast<float>(size_), static_cast<float>(size_), 0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, {size_, size_}};
    dld.vkCmdSetViewport(cmd, 0, 1, &viewport);
    dld.vkCmdSetScissor(cmd, 0, 1, &scissor);
    dld.vkCmdSetStencilCompareMask(cmd, VK_STENCIL_FACE_FRONT_BIT, state.stencil_value_mask.front);
    dld.vkCmdSetStencilCompareMask(cmd, VK_STENCIL_FACE_BACK_BIT, state.stencil_value_mask.back);
    dld.vkCmdSetStencilWriteMask(cmd, VK_STENCIL_FACE_FRONT_BIT, state.stencil_write_mask.front);
    dld.vkCmdSetStencilWriteMask(cmd, VK_STENCIL_FACE_BACK_BIT, state.stencil_write_mask.back);
    dld.vkCmdSetStencilReference(cmd, VK_STENCIL_FACE_FRONT_BIT, static_cast<uint32_t>(state.stencil_reference.front));
    dld.vkCmdSetStencilReference(cmd, VK_STENCIL_FACE_BACK_BIT, static_cast<uint32_t>(state.stencil_reference.back));
    const float constants[4] = {};
    dld.vkCmdSetBlendConstants(cmd, constants);
    // Depth bounds and the draw_time values are set for a linked pipeline only.
    if (pipeline.linked) {
        dld.vkCmdSetDepthBounds(cmd, 0.0f, 1.0f);
        rt::nvn::SetDrawTimeValues(cmd, pipeline.draw_time);
    }
    const uint64_t bytes = vertices.size() * sizeof vertices[0];
    // Each draw uploads its vertices afresh, aligned to one 16-byte vertex; a triangle takes 48
    // bytes.
    const rt::nvn::UploadRing::Slice slice = recording_->upload.Allocate(bytes, 16, 0);
    std::memcpy(slice.pointer, vertices.data(), bytes);
    dld.vkCmdBindVertexBuffers(cmd, 0, 1, &slice.buffer, &slice.offset);
    dld.vkCmdDraw(cmd, static_cast<uint32_t>(vertices.size()), 1, 0, 0);
}

std::vector<uint8_t> DrawHarness::Finish() {
    // The submit must come first, since until then the clears and draws are merely recorded and
    // the image does not show them.
    recording_->Submit();
    return rt::nvn::DownloadImage(colour_, 0);
}

// The pipeline may use constant buffer 0 and storage buffers found through its slot at 0x310.
// Anything else stops the test, so that no shader runs with a descriptor left unbound.
std::vector<uint32_t> DispatchOnce(const rt::nvn::ComputePipeline& pipeline, const std::vector<uint32_t>& cbuf0,
                                   const std::vector<uint32_t>& storage) {
    constexpr uint32_t kStorageSlot0 = 0x310;
    constexpr uint32_t kComputePushBytes = 44;
    Recording recording;
    const auto& dld = rt::nvn::Vk().device->GetDispatchLoader();
    const VkCommandBuffer cmd = *recording.translator.cmd;
    auto upload = [&](const std::vector<uint32_t>& words) {
        const uint64_t bytes = words.size() * 4;
        // Vulkan lets no device demand more than 256 bytes of offset alignment for uniform or
        // storage buffers, so one value serves both uploads.
        const rt::nvn::UploadRing::Slice slice = recording.upload.Allocate(bytes, 256, 0);
        std::memcpy(slice.pointer, words.data(), bytes);
        return std::pair{slice, VkDescriptorBufferInfo{slice.buffer, slice.offset, bytes}};
    };
    const auto [cbuf_slice, cbuf_info] = upload(cbuf0);
    const auto [storage_slice, storage_info] = upload(storage);
    // The template's entries: constant buffers, then storage buffers.
    std::vector<VkDescriptorBufferInfo> entries;
    for (const Shader::CbufDescriptor& descriptor : pipeline.info.cbuf_descriptors) {
        if (descriptor.index != 0 || descriptor.count != 1) rt::Fatal("test: constant buffer %u", descriptor.index);
        entries.push_back(cbuf_info);
    }
    for (const Shader::StorageDescriptor& descriptor : pipeline.info.storage_descriptors) {
        if (descriptor.cbuf_index != 0 || descriptor.cbuf_offset != kStorageSlot0 || descriptor.count != 1) {
            rt::Fatal("test: storage buffer at c%u[0x%x]", descriptor.cbuf_index, descriptor.cbuf_offset);
        }
        entries.push_back(storage_info);
    }
    // Entries can be bound only through push descriptors, so a pipeline without them is accepted
    // just when it has no buffers.
    if (!pipeline.info.texture_buffer_descriptors.empty() || !pipeline.info.image_buffer_descriptors.empty() ||
        !pipeline.info.texture_descriptors.empty() || !pipeline.info.image_descriptors.empty() ||
        (!entries.empty() && !pipeline.push)) {
        rt::Fatal("test: descriptors the dispatch harness does not bind");
    }
    dld.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, *pipeline.pipeline);
    if (!entries.empty()) {
        dld.vkCmdPushDescriptorSetWithTemplateKHR(cmd, *pipeline.update_template, *pipeline.layout, 0, entries.data());
    }
    const std::array<uint8_t, kComputePushBytes> push{};
    dld.vkCmdPushConstants(cmd, *pipeline.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, kComputePushBytes, push.data());
    dld.vkCmdDispatch(cmd, 1, 1, 1);
    recording.Submit();
    // The shader writes into the upload memory itself. Invalidating after the submit and before
    // the copy lets the CPU see those writes where the memory is not coherent.
    recording.upload.Invalidate();
    std::vector<uint32_t> words(storage.size());
    std::memcpy(words.data(), storage_slice.pointer, words.size() * 4);
    return words;
}

} // namespace nvn_test
