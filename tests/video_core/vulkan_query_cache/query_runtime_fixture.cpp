/*
 * Builds the query runtime over a buffer cache, along with a small draw target, and offers helpers
 * that record work and read its effects back. MakeQueryRuntime comes first: it puts spies on the
 * barrier entry points, creates the caches and the 3D engine and, on request, the images, render
 * pass and pipelines. The draw helpers then record into the shared scheduler, which runs their
 * lambdas later, so results and the barrier log are read after a finish. TearDown waits for the
 * device and releases everything before the base fixture goes.
 */
#include "query_runtime_fixture.h"

#include <cstring>

#include "capture_vert_spv.h"
#include "position_vert_spv.h"
#include "white_frag_spv.h"

namespace QueryRuntimeBench {
namespace {

// WrittenPixels relies on this being four bytes per pixel, with red first.
constexpr VkFormat kColorFormat = VK_FORMAT_R8G8B8A8_UNORM;
constexpr VkFormat kDepthFormat = VK_FORMAT_D32_SFLOAT;
// Holds 256 small DrawRects batches, as each takes a slot of at least 256 bytes.
constexpr u64 kVertexBytes = 0x10000;
// Room for 256 captured points of 16 bytes.
constexpr u64 kCaptureBytes = 0x1000;

// The spies are plain function pointers with no user data, so their log and the real entry points
// have to live at file scope. The log outlives a test, which is why MakeQueryRuntime clears it.
std::vector<SeenBarrier> g_barriers;
// Filled in after MakeRuntime, since the lookup needs the instance. The spies forward through
// these, so no barrier may be recorded before they are set.
PFN_vkCmdPipelineBarrier g_real_barrier = nullptr;
PFN_vkCmdPipelineBarrier2 g_real_barrier2 = nullptr;

// Logs one entry per global memory barrier, each with the stage masks of the whole call, then
// forwards the call unchanged. Buffer and image barriers are passed on without an entry, so a call
// that has no global barrier leaves no trace in the log.
VKAPI_ATTR void VKAPI_CALL SpyBarrier(VkCommandBuffer cmdbuf, VkPipelineStageFlags src, VkPipelineStageFlags dst,
                                      VkDependencyFlags flags, u32 memory_count, const VkMemoryBarrier* memory,
                                      u32 buffer_count, const VkBufferMemoryBarrier* buffers, u32 image_count,
                                      const VkImageMemoryBarrier* images) {
    for (u32 i = 0; i < memory_count; ++i) {
        g_barriers.push_back({src, dst, memory[i].srcAccessMask, memory[i].dstAccessMask});
    }
    g_real_barrier(cmdbuf, src, dst, flags, memory_count, memory, buffer_count, buffers, image_count, images);
}

// Here the stages belong to each barrier and not to the call, so they are read from the structure.
// The entries have the same form as those of SpyBarrier, and a test need not know which entry
// point was used.
VKAPI_ATTR void VKAPI_CALL SpyBarrier2(VkCommandBuffer cmdbuf, const VkDependencyInfo* info) {
    for (u32 i = 0; i < info->memoryBarrierCount; ++i) {
        const VkMemoryBarrier2& barrier = info->pMemoryBarriers[i];
        g_barriers.push_back({barrier.srcStageMask, barrier.dstStageMask, barrier.srcAccessMask,
                              barrier.dstAccessMask});
    }
    g_real_barrier2(cmdbuf, info);
}

// Two packed floats. The stride and the R32G32 attribute at offset 0 in the pipelines depend on
// this layout.
struct Vertex {
    float x;
    float y;
};

// Maps a pixel edge, not a pixel centre, to a clip coordinate: 0 gives -1, 16 gives -0.5, 32 gives
// 0 and 64 gives 1. A rectangle from 0 to 16 therefore covers exactly 16 pixels.
float Ndc(u32 pixel) {
    return static_cast<float>(pixel) / (kSize / 2.0f) - 1.0f;
}

} // namespace

// Hands out the log itself, so that a test can clear it as well as read it.
std::vector<SeenBarrier>& QueryRuntimeTest::Barriers() {
    return g_barriers;
}

// The overrides go in ahead of MakeRuntime so that the entry points loaded there resolve to the
// spies. The query runtime is built last of the caches because it is given the buffer cache,
// scheduler and pools, and TearDown undoes this in reverse.
void QueryRuntimeTest::MakeQueryRuntime(const BufferRuntimeBench::RuntimeOptions& options, bool draws) {
    g_barriers.clear();
    interposer->Override("vkCmdPipelineBarrier", &SpyBarrier);
    interposer->Override("vkCmdPipelineBarrier2", &SpyBarrier2);
    // The core name and its KHR alias share one signature, so one spy catches the call whichever
    // name is loaded.
    interposer->Override("vkCmdPipelineBarrier2KHR", &SpyBarrier2);
    MakeRuntime(options);
    g_real_barrier = reinterpret_cast<PFN_vkCmdPipelineBarrier>(interposer->Real(*instance, "vkCmdPipelineBarrier"));
    g_real_barrier2 =
        reinterpret_cast<PFN_vkCmdPipelineBarrier2>(interposer->Real(*instance, "vkCmdPipelineBarrier2"));
    cache = std::make_unique<Cache>(*world.dmm, *runtime);
    query_runtime.emplace(&operations, *world.dmm, *cache, *device, Allocator(), *scheduler, *staging_pool,
                          *compute_queue, *descriptor_pool);
    maxwell3d = std::make_unique<Tegra::Engines::Maxwell3D>(*world.gmmu, channel_state.maxwell_3d_dirty);
    query_runtime->Bind3DEngine(maxwell3d.get());
    // Without draws the target, buffers and pipelines stay empty. DrawRects, CapturePoints and
    // WrittenPixels use them, so they need a fixture made with draws.
    if (!draws) {
        return;
    }
    const auto& logical = device->GetLogical();
    const auto make_buffer = [&](u64 size, VkBufferUsageFlags usage, Vulkan::MemoryUsage memory) {
        return Allocator().CreateBuffer(VkBufferCreateInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO, nullptr, 0, size,
                                                           usage, VK_SHARING_MODE_EXCLUSIVE, 0, nullptr},
                                        memory);
    };
    // Upload memory, because the draw helpers write vertices through its mapping. The capture
    // buffer is written by the device and is not mapped here.
    vertex_buffer = make_buffer(kVertexBytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, Vulkan::MemoryUsage::Upload);
    capture_buffer = make_buffer(kCaptureBytes, VK_BUFFER_USAGE_TRANSFORM_FEEDBACK_BUFFER_BIT_EXT,
                                 Vulkan::MemoryUsage::DeviceLocal);
    const auto make_image = [&](VkFormat format, VkImageUsageFlags usage) {
        return Allocator().CreateImage(VkImageCreateInfo{
            .sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .imageType = VK_IMAGE_TYPE_2D,
            .format = format,
            .extent = {kSize, kSize, 1},
            .mipLevels = 1,
            .arrayLayers = 1,
            .samples = VK_SAMPLE_COUNT_1_BIT,
            .tiling = VK_IMAGE_TILING_OPTIMAL,
            .usage = usage,
            .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
            .queueFamilyIndexCount = 0,
            .pQueueFamilyIndices = nullptr,
            .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED,
        });
    };
    const auto make_view = [&](VkImage image, VkFormat format, VkImageAspectFlags aspect) {
        return logical.CreateImageView(VkImageViewCreateInfo{
            .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .image = image,
            .viewType = VK_IMAGE_VIEW_TYPE_2D,
            .format = format,
            .components = {},
            .subresourceRange = {aspect, 0, 1, 0, 1},
        });
    };
    // The transfer usage is what lets WrittenPixels copy the colour image out. Depth is not read
    // back, so it has none.
    color_image = make_image(kColorFormat, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
    depth_image = make_image(kDepthFormat, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
    color_view = make_view(*color_image, kColorFormat, VK_IMAGE_ASPECT_COLOR_BIT);
    depth_view = make_view(*depth_image, kDepthFormat, VK_IMAGE_ASPECT_DEPTH_BIT);
    // Cleared inside the pass; left ready for the colour read-back.
    const std::array attachments{
        VkAttachmentDescription{0, kColorFormat, VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                                VK_ATTACHMENT_STORE_OP_STORE, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                                VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED,
                                VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL},
        VkAttachmentDescription{0, kDepthFormat, VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                                VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                                VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED,
                                VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL},
    };
    // The indices 0 and 1 follow the order of the attachments array, and the framebuffer's views
    // must keep that order too.
    const VkAttachmentReference color_reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference depth_reference{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    const VkSubpassDescription subpass{0, VK_PIPELINE_BIND_POINT_GRAPHICS, 0, nullptr, 1, &color_reference,
                                       nullptr, &depth_reference, 0, nullptr};
    // The two external dependencies are deliberately broad: earlier writes are visible to the
    // pass, and the pass's writes are visible to whatever follows. WrittenPixels records no
    // barrier between the pass and its copy and depends on the second one.
    const std::array dependencies{
        VkSubpassDependency{VK_SUBPASS_EXTERNAL, 0, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                            VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, VK_ACCESS_MEMORY_WRITE_BIT,
                            VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT, 0},
        VkSubpassDependency{0, VK_SUBPASS_EXTERNAL, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
                            VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_WRITE_BIT,
                            VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT, 0},
        // Resuming transform feedback waits for the saved counters inside
        // the pass.
        VkSubpassDependency{0, 0, VK_PIPELINE_STAGE_TRANSFORM_FEEDBACK_BIT_EXT,
                            VK_PIPELINE_STAGE_TRANSFORM_FEEDBACK_BIT_EXT,
                            VK_ACCESS_TRANSFORM_FEEDBACK_COUNTER_WRITE_BIT_EXT,
                            VK_ACCESS_TRANSFORM_FEEDBACK_COUNTER_READ_BIT_EXT, 0},
    };
    render_pass = logical.CreateRenderPass(VkRenderPassCreateInfo{
        VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO, nullptr, 0, static_cast<u32>(attachments.size()),
        attachments.data(), 1, &subpass, static_cast<u32>(dependencies.size()), dependencies.data()});
    const std::array views{*color_view, *depth_view};
    framebuffer = logical.CreateFramebuffer(VkFramebufferCreateInfo{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
                                                                    nullptr, 0, *render_pass, 2, views.data(),
                                                                    kSize, kSize, 1});
    // The create info wants the size in bytes although the code is in 32-bit words, hence
    // size_bytes and not size.
    const auto module = [&](std::span<const u32> code) {
        return logical.CreateShaderModule(
            VkShaderModuleCreateInfo{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO, nullptr, 0, code.size_bytes(),
                                     code.data()});
    };
    rect_vertex = module(POSITION_VERT_SPV);
    capture_vertex = module(CAPTURE_VERT_SPV);
    white_fragment = module(WHITE_FRAG_SPV);
    // Empty: the shaders get no descriptors and no push constants, so the draw helpers bind none.
    layout = logical.CreatePipelineLayout(
        VkPipelineLayoutCreateInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO, nullptr, 0, 0, nullptr, 0, nullptr});
    // The two pipelines differ in vertex shader and topology alone. There is no dynamic state, so
    // viewport and scissor are fixed to the target here and the draw helpers need not set them.
    const auto pipeline = [&](VkShaderModule vertex, VkPrimitiveTopology topology) {
        const std::array stages{
            VkPipelineShaderStageCreateInfo{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0,
                                            VK_SHADER_STAGE_VERTEX_BIT, vertex, "main", nullptr},
            VkPipelineShaderStageCreateInfo{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0,
                                            VK_SHADER_STAGE_FRAGMENT_BIT, *white_fragment, "main", nullptr},
        };
        const VkVertexInputBindingDescription binding{0, sizeof(Vertex), VK_VERTEX_INPUT_RATE_VERTEX};
        const VkVertexInputAttributeDescription attribute{0, 0, VK_FORMAT_R32G32_SFLOAT, 0};
        const VkPipelineVertexInputStateCreateInfo vertex_input{
            VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO, nullptr, 0, 1, &binding, 1, &attribute};
        const VkPipelineInputAssemblyStateCreateInfo input_assembly{
            VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO, nullptr, 0, topology, VK_FALSE};
        const VkViewport viewport{0.0f, 0.0f, static_cast<float>(kSize), static_cast<float>(kSize), 0.0f, 1.0f};
        const VkRect2D scissor{{0, 0}, {kSize, kSize}};
        const VkPipelineViewportStateCreateInfo viewport_state{
            VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO, nullptr, 0, 1, &viewport, 1, &scissor};
        VkPipelineRasterizationStateCreateInfo rasterization{};
        rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
        rasterization.polygonMode = VK_POLYGON_MODE_FILL;
        // With no culling, the winding of the triangles does not matter.
        rasterization.cullMode = VK_CULL_MODE_NONE;
        rasterization.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
        rasterization.lineWidth = 1.0f;
        VkPipelineMultisampleStateCreateInfo multisample{};
        multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
        multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
        VkPipelineDepthStencilStateCreateInfo depth{};
        depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
        depth.depthTestEnable = VK_TRUE;
        depth.depthWriteEnable = VK_TRUE;
        // After the clear to 1, the first fragment nearer than that passes and stores its depth. A
        // later one at the same depth fails, so overlapping rectangles of equal depth count a
        // pixel once.
        depth.depthCompareOp = VK_COMPARE_OP_LESS;
        VkPipelineColorBlendAttachmentState blend_attachment{};
        // The structure starts zeroed, and a mask of 0 would write no channel. Blending stays off,
        // so a fragment replaces the cleared colour.
        blend_attachment.colorWriteMask = 0xF;
        VkPipelineColorBlendStateCreateInfo blend{};
        blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
        blend.attachmentCount = 1;
        blend.pAttachments = &blend_attachment;
        return logical.CreateGraphicsPipeline(VkGraphicsPipelineCreateInfo{
            VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO, nullptr, 0, static_cast<u32>(stages.size()),
            stages.data(), &vertex_input, &input_assembly, nullptr, &viewport_state, &rasterization, &multisample,
            &depth, &blend, nullptr, *layout, *render_pass, 0, VK_NULL_HANDLE, 0});
    };
    rect_pipeline = pipeline(*rect_vertex, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
    point_pipeline = pipeline(*capture_vertex, VK_PRIMITIVE_TOPOLOGY_POINT_LIST);
}

// The cast is unchecked and the lookup is dereferenced directly. Both hold as long as the
// runtime's table has this kind of streamer under this query type, and the same goes for the two
// accessors below.
Vulkan::SamplesStreamer& QueryRuntimeTest::Samples() {
    return static_cast<Vulkan::SamplesStreamer&>(
        *query_runtime->GetStreamerInterface(VideoCommon::QueryType::ZPassPixelCount64));
}

Vulkan::TFBCounterStreamer& QueryRuntimeTest::Bytes() {
    return static_cast<Vulkan::TFBCounterStreamer&>(
        *query_runtime->GetStreamerInterface(VideoCommon::QueryType::StreamingByteCount));
}

Vulkan::PrimitivesSucceededStreamer& QueryRuntimeTest::Primitives() {
    return static_cast<Vulkan::PrimitivesSucceededStreamer&>(
        *query_runtime->GetStreamerInterface(VideoCommon::QueryType::StreamingPrimitivesSucceeded));
}

namespace {

// Clears colour to 0 and depth to 1 over the whole target.
void ClearTarget(Vulkan::vk::CommandBuffer cmdbuf, const Vulkan::Device& device) {
    // The attachments' load operations leave the contents undefined, so this clear is what gives
    // them known values. It must be recorded inside the render pass. As each draw helper starts
    // with it, WrittenPixels sees the last helper's drawing and not a sum.
    const std::array clears{
        VkClearAttachment{VK_IMAGE_ASPECT_COLOR_BIT, 0, VkClearValue{.color = {.float32 = {0, 0, 0, 0}}}},
        VkClearAttachment{VK_IMAGE_ASPECT_DEPTH_BIT, 0, VkClearValue{.depthStencil = {1.0f, 0}}},
    };
    const VkClearRect rect{{{0, 0}, {kSize, kSize}}, 0, 1};
    device.GetDispatchLoader().vkCmdClearAttachments(*cmdbuf, static_cast<u32>(clears.size()), clears.data(), 1,
                                                     &rect);
}

} // namespace

// Splits each rectangle into the triangles a b c and a c d: 6 vertices, 48 bytes. With `draw`
// false the pass stays open with pipeline and vertices bound, so the caller can record its own
// draw of them.
void QueryRuntimeTest::DrawRects(std::span<const Rect> rects, bool draw) {
    u64& cursor = vertex_cursor;
    std::vector<Vertex> vertices;
    for (const Rect& r : rects) {
        const Vertex a{Ndc(r.x0), Ndc(r.y0)}, b{Ndc(r.x1), Ndc(r.y0)}, c{Ndc(r.x1), Ndc(r.y1)},
            d{Ndc(r.x0), Ndc(r.y1)};
        vertices.insert(vertices.end(), {a, b, c, a, c, d});
    }
    const u64 bytes = vertices.size() * sizeof(Vertex);
    // Going back to the start would overwrite vertices that recorded draws still have to read, so
    // the device is drained first. One call must fit the buffer by itself: 1365 rectangles take
    // 65520 bytes.
    if (cursor + bytes > kVertexBytes) {
        FinishAll();
        cursor = 0;
    }
    std::memcpy(vertex_buffer.Mapped().data() + cursor, vertices.data(), bytes);
    // Makes the written vertices visible to the device where the memory is not coherent.
    vertex_buffer.Flush();
    scheduler->RequestRenderpass(*render_pass, *framebuffer, VkExtent2D{kSize, kSize});
    // The lambda runs after this function has moved the cursor on, so offset and count are
    // captured by value.
    scheduler->Record([this, offset = cursor, count = draw ? static_cast<u32>(vertices.size()) : 0u,
                       pipeline = *rect_pipeline, buffer = *vertex_buffer](Vulkan::vk::CommandBuffer cmdbuf) {
        ClearTarget(cmdbuf, *device);
        cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        const VkDeviceSize vertex_offset = offset;
        cmdbuf.BindVertexBuffers(0, 1, &buffer, &vertex_offset);
        if (count != 0) {
            cmdbuf.Draw(count, 1, 0, 0);
        }
    });
    // Rounds the batch up to a multiple of 256: 48 bytes advance the cursor by 256, and 288 bytes
    // by 512.
    cursor += (bytes + 255) & ~u64{255};
}

// Records the setup, the start, the draw and the close as separate steps, so that the capture
// spans the draw alone. The vertices go to the start of the vertex buffer and the cursor is left
// as it is.
void QueryRuntimeTest::CapturePoints(u32 count) {
    std::vector<Vertex> vertices(count);
    for (u32 i = 0; i < count; ++i) {
        // Points sit at x = 1, 3, 5 and so on. From the 33rd on they fall outside the target, but
        // transform feedback captures vertices before clipping, so they still count.
        vertices[i] = {Ndc(i * 2 + 1), Ndc(1)};
    }
    std::memcpy(vertex_buffer.Mapped().data(), vertices.data(), count * sizeof(Vertex));
    vertex_buffer.Flush();
    scheduler->RequestRenderpass(*render_pass, *framebuffer, VkExtent2D{kSize, kSize});
    scheduler->Record([this, pipeline = *point_pipeline, buffer = *vertex_buffer,
                       capture = *capture_buffer](Vulkan::vk::CommandBuffer cmdbuf) {
        ClearTarget(cmdbuf, *device);
        cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        const VkDeviceSize zero = 0;
        const VkDeviceSize size = kCaptureBytes;
        cmdbuf.BindVertexBuffers(0, 1, &buffer, &zero);
        // Vulkan forbids binding these buffers while transform feedback is active, so this comes
        // before StartCounter.
        cmdbuf.BindTransformFeedbackBuffersEXT(0, 1, &capture, &zero, &size);
    });
    Bytes().StartCounter();
    scheduler->Record([count](Vulkan::vk::CommandBuffer cmdbuf) { cmdbuf.Draw(count, 1, 0, 0); });
    Bytes().CloseCounter();
    // Closes the pass so that what follows can record transfers.
    scheduler->RequestOutsideRenderPassOperationContext();
}

// Copies the colour image to host memory and counts the pixels that differ from the clear. It
// submits and waits, so anything recorded earlier has run when it returns.
u32 QueryRuntimeTest::WrittenPixels() {
    // Ending the pass also moves the image to the transfer source layout that the copy names.
    scheduler->RequestOutsideRenderPassOperationContext();
    const Vulkan::StagingBufferRef staging = runtime->DownloadStagingBuffer(kSize * kSize * 4);
    scheduler->Record([image = *color_image, buffer = staging.buffer,
                       offset = staging.offset](Vulkan::vk::CommandBuffer cmdbuf) {
        const VkBufferImageCopy copy{offset, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, 0, 0}, {kSize, kSize, 1}};
        cmdbuf.CopyImageToBuffer(image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, copy);
        // Waiting for the device does not by itself make the copied bytes visible to the host;
        // this barrier does.
        const VkMemoryBarrier to_host{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_WRITE_BIT,
                                      VK_ACCESS_HOST_READ_BIT};
        cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, to_host, {}, {});
    });
    FinishAll();
    u32 written = 0;
    for (u32 i = 0; i < kSize * kSize; ++i) {
        // Looks at the red byte of each pixel: the clear leaves 0 there and a white fragment does
        // not. A fully drawn 16x16 rectangle gives 256.
        written += staging.mapped_span[i * 4] != 0 ? 1 : 0;
    }
    return written;
}

// The order matters: the first barrier separates earlier result writes from the copies that
// SyncWrites records, and the second separates those copies from later use.
void QueryRuntimeTest::SyncOnGpu(VideoCommon::StreamerInterface& streamer) {
    streamer.PresyncWrites();
    query_runtime->Barriers(true);
    streamer.SyncWrites();
    query_runtime->Barriers(false);
}

// Asks for the buffer without synchronising, so that guest memory is not uploaded over the value
// under test. What comes back is what the device wrote.
u64 QueryRuntimeTest::GuestVisible64(u64 device_address) {
    const auto [buffer, offset] = cache->ObtainCPUBuffer(device_address, 8, VideoCommon::ObtainBufferSynchronize::None,
                                                         VideoCommon::ObtainBufferOperation::None);
    const std::vector<u8> bytes = ReadBack(buffer->Handle(), offset, 8);
    u64 value;
    std::memcpy(&value, bytes.data(), sizeof(value));
    return value;
}

// Reads 8 bytes and keeps the low half, which on a little-endian host is the 4 bytes at the
// address.
u32 QueryRuntimeTest::GuestVisible32(u64 device_address) {
    return static_cast<u32>(GuestVisible64(device_address));
}

// Waits first, since the device may still use these objects. The query runtime goes before the
// engine and the cache it was given, views go before their images, and everything goes before the
// base class's own teardown. The scheduler is null if setup did not get that far.
void QueryRuntimeTest::TearDown() {
    if (scheduler) {
        scheduler->Finish();
    }
    point_pipeline.reset();
    rect_pipeline.reset();
    layout.reset();
    white_fragment.reset();
    capture_vertex.reset();
    rect_vertex.reset();
    framebuffer.reset();
    render_pass.reset();
    depth_view.reset();
    color_view.reset();
    depth_image = {};
    color_image = {};
    capture_buffer = {};
    vertex_buffer = {};
    query_runtime.reset();
    maxwell3d.reset();
    cache.reset();
    BufferRuntimeTest::TearDown();
}

} // namespace QueryRuntimeBench
