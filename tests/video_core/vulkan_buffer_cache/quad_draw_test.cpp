// Quads drawn on lavapipe from vertex and index bytes that the buffer cache
// uploaded out of fake guest memory: a quad list with 8-bit indices
// (expanded on the GPU), a non-indexed quad list from the fifth vertex and
// a quad strip (both through the quad index buffers), into a 64x64 image
// whose every pixel is compared with the coverage expected.
#include <array>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_runtime_fixture.h"
#include "gpu_memory_fixture.h"
#include "position_vert_spv.h"
#include "video_core/buffer_cache/buffer_cache.h"
#include "white_frag_spv.h"

namespace BufferRuntimeBench {
namespace {

// The target's width and height. Ndc divides by 32, half of this value, so changing one without
// the other moves every edge off its pixel boundary.
constexpr u32 kSize = 64;
// Shared by the image, its view and the attachment, which have to agree. ReadImage counts on four
// bytes per pixel with red first.
constexpr VkFormat kFormat = VK_FORMAT_R8G8B8A8_UNORM;

// Two packed floats, 8 bytes, matching the R32G32_SFLOAT attribute at offset 0. BindVertices
// passes the same size as the stride.
struct Vertex {
    float x;
    float y;
};

// A pixel coordinate as a normalized device coordinate.
float Ndc(u32 pixel) {
    // Pixel 0 gives -1, 32 gives 0 and 64 gives 1. Dividing by a power of two is exact here, so
    // quad edges lie between pixels and no pixel centre, at x.5, falls on an outer edge.
    return static_cast<float>(pixel) / 32.0f - 1.0f;
}

// The corners of a pixel rectangle, in order around it.
std::array<Vertex, 4> QuadCorners(u32 x0, u32 y0, u32 x1, u32 y1) {
    // Top left, top right, bottom right, bottom left: Vulkan's y axis points down, so y0 is the
    // upper edge. The test's index and vertex arrays depend on this order.
    return {{{Ndc(x0), Ndc(y0)}, {Ndc(x1), Ndc(y0)}, {Ndc(x1), Ndc(y1)}, {Ndc(x0), Ndc(y1)}}};
}

// Half open: x1 and y1 are the first pixels outside. {0, 0, 16, 16} covers pixels 0 to 15 both
// ways.
struct Rect {
    u32 x0, y0, x1, y1;
};

// Holds the target, the pipeline and the cache for one test. MakeRuntime comes first because the
// rest needs its device, then MakeTarget, then MakePipeline, which uses the render pass. A draw
// goes between BeginTarget and EndTarget, and ReadImage after them.
class QuadDrawTest : public BufferRuntimeTest {
protected:
    using Cache = VideoCommon::BufferCache<Vulkan::BufferCacheParams>;

    // Creates the image, view, render pass and framebuffer in that order, since the later objects
    // refer to the earlier ones.
    void MakeTarget() {
        image = Allocator().CreateImage(VkImageCreateInfo{
            .sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .imageType = VK_IMAGE_TYPE_2D,
            .format = kFormat,
            .extent = {kSize, kSize, 1},
            .mipLevels = 1,
            .arrayLayers = 1,
            .samples = VK_SAMPLE_COUNT_1_BIT,
            .tiling = VK_IMAGE_TILING_OPTIMAL,
            .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
            .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
            .queueFamilyIndexCount = 0,
            .pQueueFamilyIndices = nullptr,
            .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED,
        });
        view = device->GetLogical().CreateImageView(VkImageViewCreateInfo{
            .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .image = *image,
            .viewType = VK_IMAGE_VIEW_TYPE_2D,
            .format = kFormat,
            .components = {},
            .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1},
        });
        // Starting from UNDEFINED discards the old contents, which is fine because the load clears
        // them. The final layout is the one ReadImage copies from, so no separate image barrier is
        // needed.
        const VkAttachmentDescription attachment{
            .flags = 0,
            .format = kFormat,
            .samples = VK_SAMPLE_COUNT_1_BIT,
            .loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR,
            .storeOp = VK_ATTACHMENT_STORE_OP_STORE,
            .stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE,
            .stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE,
            .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED,
            .finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
        };
        const VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        const VkSubpassDescription subpass{
            .flags = 0,
            .pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS,
            .inputAttachmentCount = 0,
            .pInputAttachments = nullptr,
            .colorAttachmentCount = 1,
            .pColorAttachments = &reference,
            .pResolveAttachments = nullptr,
            .pDepthStencilAttachment = nullptr,
            .preserveAttachmentCount = 0,
            .pPreserveAttachments = nullptr,
        };
        // The first dependency makes writes recorded before the pass, such as vertex uploads and
        // the expanded indices, visible to the draws. The second makes the colour writes finish
        // before ReadImage's copy reads the image.
        const std::array dependencies{
            VkSubpassDependency{
                .srcSubpass = VK_SUBPASS_EXTERNAL,
                .dstSubpass = 0,
                .srcStageMask = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                .dstStageMask = VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
                .srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT,
                .dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
                .dependencyFlags = 0,
            },
            VkSubpassDependency{
                .srcSubpass = 0,
                .dstSubpass = VK_SUBPASS_EXTERNAL,
                .srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                .dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT,
                .srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                .dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT,
                .dependencyFlags = 0,
            },
        };
        render_pass = device->GetLogical().CreateRenderPass(VkRenderPassCreateInfo{
            .sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .attachmentCount = 1,
            .pAttachments = &attachment,
            .subpassCount = 1,
            .pSubpasses = &subpass,
            .dependencyCount = static_cast<u32>(dependencies.size()),
            .pDependencies = dependencies.data(),
        });
        // The create info wants a pointer to a plain handle, so the handle is copied into a local
        // that lives through the call.
        const VkImageView raw_view = *view;
        framebuffer = device->GetLogical().CreateFramebuffer(VkFramebufferCreateInfo{
            .sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .renderPass = *render_pass,
            .attachmentCount = 1,
            .pAttachments = &raw_view,
            .width = kSize,
            .height = kSize,
            .layers = 1,
        });
    }

    // Vulkan takes codeSize in bytes while the span counts 32-bit words, hence size_bytes().
    Vulkan::vk::ShaderModule Module(std::span<const u32> code) {
        return device->GetLogical().CreateShaderModule(VkShaderModuleCreateInfo{
            .sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .codeSize = code.size_bytes(),
            .pCode = code.data(),
        });
    }

    // Needs render_pass from MakeTarget. Everything but the vertex stride is fixed in the
    // pipeline, so BeginTarget has no viewport or scissor to set.
    void MakePipeline() {
        vertex_module = Module(POSITION_VERT_SPV);
        fragment_module = Module(WHITE_FRAG_SPV);
        // No descriptor sets and no push constants: the shaders get their input from the vertex
        // buffer alone.
        layout = device->GetLogical().CreatePipelineLayout(VkPipelineLayoutCreateInfo{
            .sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .setLayoutCount = 0,
            .pSetLayouts = nullptr,
            .pushConstantRangeCount = 0,
            .pPushConstantRanges = nullptr,
        });
        const std::array stages{
            VkPipelineShaderStageCreateInfo{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0,
                                            VK_SHADER_STAGE_VERTEX_BIT, *vertex_module, "main", nullptr},
            VkPipelineShaderStageCreateInfo{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0,
                                            VK_SHADER_STAGE_FRAGMENT_BIT, *fragment_module, "main", nullptr},
        };
        // Binding 0 is the slot BindVertices fills. The stride given here is ignored, because the
        // stride is dynamic state below.
        const VkVertexInputBindingDescription binding{0, sizeof(Vertex), VK_VERTEX_INPUT_RATE_VERTEX};
        const VkVertexInputAttributeDescription attribute{0, 0, VK_FORMAT_R32G32_SFLOAT, 0};
        const VkPipelineVertexInputStateCreateInfo vertex_input{
            VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO, nullptr, 0, 1, &binding, 1, &attribute};
        // Vulkan has no quad topology, so the index buffers turn each quad into two triangles, and
        // 4 vertices become 6 indices. Primitive restart stays off.
        const VkPipelineInputAssemblyStateCreateInfo input_assembly{
            VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO, nullptr, 0,
            VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_FALSE};
        const VkViewport viewport{0.0f, 0.0f, static_cast<float>(kSize), static_cast<float>(kSize), 0.0f, 1.0f};
        const VkRect2D scissor{{0, 0}, {kSize, kSize}};
        const VkPipelineViewportStateCreateInfo viewport_state{
            VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO, nullptr, 0, 1, &viewport, 1, &scissor};
        VkPipelineRasterizationStateCreateInfo rasterization{};
        rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
        rasterization.polygonMode = VK_POLYGON_MODE_FILL;
        // Without culling, the winding of the generated triangles cannot hide a quad, so the test
        // checks coverage and not orientation.
        rasterization.cullMode = VK_CULL_MODE_NONE;
        rasterization.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
        rasterization.lineWidth = 1.0f;
        VkPipelineMultisampleStateCreateInfo multisample{};
        multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
        // One sample, as in the attachment. A pixel is then either covered or not, which lets the
        // test compare exact values.
        multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
        VkPipelineColorBlendAttachmentState blend_attachment{};
        // Writes all four channels. Blending stays disabled by the zero initialisation, so the
        // fragment colour lands unchanged.
        blend_attachment.colorWriteMask = 0xF;
        VkPipelineColorBlendStateCreateInfo blend{};
        blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
        blend.attachmentCount = 1;
        blend.pAttachments = &blend_attachment;
        // The runtime binds vertex buffers with their strides.
        const VkDynamicState stride_state = VK_DYNAMIC_STATE_VERTEX_INPUT_BINDING_STRIDE_EXT;
        const VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO, nullptr,
                                                       0, 1, &stride_state};
        pipeline = device->GetLogical().CreateGraphicsPipeline(VkGraphicsPipelineCreateInfo{
            .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .stageCount = static_cast<u32>(stages.size()),
            .pStages = stages.data(),
            .pVertexInputState = &vertex_input,
            .pInputAssemblyState = &input_assembly,
            .pTessellationState = nullptr,
            .pViewportState = &viewport_state,
            .pRasterizationState = &rasterization,
            .pMultisampleState = &multisample,
            .pDepthStencilState = nullptr,
            .pColorBlendState = &blend,
            .pDynamicState = &dynamic,
            .layout = *layout,
            .renderPass = *render_pass,
            .subpass = 0,
            .basePipelineHandle = VK_NULL_HANDLE,
            .basePipelineIndex = 0,
        });
    }

    // Writes bytes into fake guest memory at a device address.
    void Guest(u64 device_addr, const void* data, size_t size) {
        // The test writes all its guest bytes before it first asks the cache for them, so the
        // first upload already sees the final data.
        world.dmm->WriteBlockUnsafe(device_addr, data, size);
    }

    // The cache's buffer over the range, with the guest bytes uploaded.
    std::pair<Vulkan::Buffer*, u32> Uploaded(u64 device_addr, u32 size) {
        return cache->ObtainCPUBuffer(device_addr, size, VideoCommon::ObtainBufferSynchronize::Full,
                                      VideoCommon::ObtainBufferOperation::None);
    }

    // Gets the range from the cache and binds it to slot 0; 9 vertices make 72 bytes. It is also
    // called inside the render pass, where a copy may not be recorded, so there the range has to
    // be uploaded beforehand.
    void BindVertices(u64 device_addr, u32 count) {
        const u32 size = count * static_cast<u32>(sizeof(Vertex));
        const auto [buffer, offset] = Uploaded(device_addr, size);
        buffer->MarkUsage(offset, size);
        runtime->BindVertexBuffer(0, buffer->Handle(), offset, size, sizeof(Vertex));
    }

    // The target's render pass, cleared; binds recorded inside it stay
    // valid, transfers and dispatches must come before it.
    void BeginTarget() {
        // The worker runs this later, so the raw handles are captured by value. The objects behind
        // them have to live until the commands are done, which TearDown ensures by finishing
        // first.
        scheduler->Record([render_pass = *render_pass, framebuffer = *framebuffer,
                           pipeline = *pipeline](Vulkan::vk::CommandBuffer cmdbuf) {
            // All zeros, so a pixel no quad touches reads back as red 0.
            const VkClearValue clear_value{};
            const VkRenderPassBeginInfo begin{
                .sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
                .pNext = nullptr,
                .renderPass = render_pass,
                .framebuffer = framebuffer,
                .renderArea = {{0, 0}, {kSize, kSize}},
                .clearValueCount = 1,
                .pClearValues = &clear_value,
            };
            cmdbuf.BeginRenderPass(begin, VK_SUBPASS_CONTENTS_INLINE);
            cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        });
    }
    // First index and vertex offset are both 0: a draw that starts at a later vertex gets that
    // start from the values in its index buffer.
    void DrawIndexed(u32 index_count) {
        scheduler->Record([index_count, &dld = device->GetDispatchLoader()](Vulkan::vk::CommandBuffer cmdbuf) {
            dld.vkCmdDrawIndexed(*cmdbuf, index_count, 1, 0, 0, 0);
        });
    }
    // Ending the pass also moves the image to TRANSFER_SRC_OPTIMAL, so it has to come before
    // ReadImage.
    void EndTarget() {
        scheduler->Record([](Vulkan::vk::CommandBuffer cmdbuf) { cmdbuf.EndRenderPass(); });
    }

    // Copies the image to a staging buffer, waits for the GPU and returns one red byte per pixel,
    // row by row, so pixel (x, y) is at y * kSize + x.
    std::vector<u8> ReadImage() {
        const Vulkan::StagingBufferRef staging = runtime->DownloadStagingBuffer(kSize * kSize * 4);
        scheduler->Record([image = *image, buffer = staging.buffer, offset = staging.offset](
                              Vulkan::vk::CommandBuffer cmdbuf) {
            // Zero row length and height mean tightly packed rows, so pixel i starts at byte i * 4
            // of the staging memory.
            const VkBufferImageCopy copy{
                .bufferOffset = offset,
                .bufferRowLength = 0,
                .bufferImageHeight = 0,
                .imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                .imageOffset = {0, 0, 0},
                .imageExtent = {kSize, kSize, 1},
            };
            cmdbuf.CopyImageToBuffer(image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, copy);
            // Makes the copied bytes visible to the CPU. Waiting for the GPU alone does not give
            // that guarantee.
            const VkMemoryBarrier to_host{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_WRITE_BIT,
                                          VK_ACCESS_HOST_READ_BIT};
            cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, to_host, {}, {});
        });
        // The copy is merely recorded until here; reading mapped_span earlier would give stale
        // bytes.
        Finish();
        std::vector<u8> red(kSize * kSize);
        for (size_t i = 0; i < red.size(); ++i) {
            red[i] = staging.mapped_span[i * 4];
        }
        return red;
    }

    // Waits for the GPU before releasing what its commands use, then releases users before what
    // they use: the cache before the runtime, the framebuffer before the view, the view before the
    // image. The base class goes last because these objects came from its device. The scheduler is
    // null if the runtime was never made.
    void TearDown() override {
        if (scheduler) {
            scheduler->Finish();
        }
        cache.reset();
        pipeline.reset();
        layout.reset();
        fragment_module.reset();
        vertex_module.reset();
        framebuffer.reset();
        render_pass.reset();
        view.reset();
        image = {};
        BufferRuntimeTest::TearDown();
    }

    // The cache keeps working on this world's memory, so it is declared before the cache and
    // destroyed after it.
    GpuMemoryFixture::World world;
    std::unique_ptr<Cache> cache;
    Vulkan::vk::Image image;
    Vulkan::vk::ImageView view;
    Vulkan::vk::RenderPass render_pass;
    Vulkan::vk::Framebuffer framebuffer;
    Vulkan::vk::ShaderModule vertex_module;
    Vulkan::vk::ShaderModule fragment_module;
    Vulkan::vk::PipelineLayout layout;
    Vulkan::vk::Pipeline pipeline;
};

TEST_F(QuadDrawTest, QuadListsAndStripsCoverTheirRectangles) {
    MakeRuntime();
    MakeTarget();
    MakePipeline();
    cache = std::make_unique<Cache>(*world.dmm, *runtime);
    using GpuMemoryFixture::kDeviceBase;

    // Two quads from 8-bit indices; the vertices stored out of order.
    const Rect list_a{0, 0, 16, 16};
    // Shares the edge x = 16 with list_a, so a gap or a spill between the two quads shows up as a
    // wrong pixel.
    const Rect list_b{16, 0, 32, 16};
    const auto a = QuadCorners(list_a.x0, list_a.y0, list_a.x1, list_a.y1);
    const auto b = QuadCorners(list_b.x0, list_b.y0, list_b.x1, list_b.y1);
    // Corners of b sit in the even slots and those of a in the odd ones. The indices 1, 3, 5, 7
    // pick a[0] to a[3] and 0, 2, 4, 6 pick b[0] to b[3]; ignoring them would mix the two quads.
    // The ninth vertex lies far off the target and no index names it.
    const std::array<Vertex, 9> indexed_vertices{b[0], a[0], b[1], a[1], b[2], a[2], b[3], a[3], {9.0f, 9.0f}};
    const std::array<u8, 8> indices{1, 3, 5, 7, 0, 2, 4, 6};
    Guest(kDeviceBase, indexed_vertices.data(), sizeof(indexed_vertices));
    Guest(kDeviceBase + 0x20000, indices.data(), indices.size());

    // A quad from its fifth vertex on, without indices.
    const Rect list_c{16, 24, 48, 40};
    const auto c = QuadCorners(list_c.x0, list_c.y0, list_c.x1, list_c.y1);
    std::array<Vertex, 9> array_vertices{};
    // Slots 0 to 4 share one point off the target and c fills 5 to 8. A draw that wrongly began at
    // vertex 0 would use four equal points and leave the rectangle black.
    array_vertices.fill({9.0f, 9.0f});
    std::copy(c.begin(), c.end(), array_vertices.begin() + 5);
    Guest(kDeviceBase + 0x40000, array_vertices.data(), sizeof(array_vertices));

    // A strip of two quads: top and bottom vertex of each edge.
    const std::array<Vertex, 6> strip_vertices{{{Ndc(32), Ndc(48)}, {Ndc(32), Ndc(64)}, {Ndc(48), Ndc(48)},
                                                {Ndc(48), Ndc(64)}, {Ndc(64), Ndc(48)}, {Ndc(64), Ndc(64)}}};
    // Each further pair of vertices adds a quad, so 6 vertices give 2 quads and 12 indices.
    // Together they cover x 32 to 63 and y 48 to 63.
    Guest(kDeviceBase + 0x60000, strip_vertices.data(), sizeof(strip_vertices));

    // Every upload, index expansion and quad buffer growth before the
    // render pass.
    for (const auto& [address, count] : {std::pair{kDeviceBase, 9u}, std::pair{kDeviceBase + 0x40000, 9u},
                                         std::pair{kDeviceBase + 0x60000, 6u}}) {
        // Called for the upload alone, so the returned buffer is dropped. The sizes match those
        // BindVertices asks for later: 72, 72 and 48 bytes.
        Uploaded(address, count * static_cast<u32>(sizeof(Vertex)));
    }
    // Buffer pointers last only until the cache makes another buffer.
    const auto [index_buffer, index_offset] = Uploaded(kDeviceBase + 0x20000, 8);
    index_buffer->MarkUsage(index_offset, 8);
    // Bound here so that the quad index buffers already exist at the sizes used inside the pass:
    // four vertices from vertex 5 for the list, six from vertex 0 for the strip.
    runtime->BindQuadIndexBuffer(7, 5, 4);
    runtime->BindQuadIndexBuffer(8, 0, 6);
    // Has to follow the two quad index binds, since the last index buffer bound is the one the
    // first draw uses. The 8 indices expand to 12 here, outside the pass, because a dispatch is
    // not allowed inside it.
    runtime->BindIndexBuffer(7, 0, 0, 8, index_buffer->Handle(), index_offset, 8);
    BindVertices(kDeviceBase, 9);
    // What was recorded so far has run on the worker (same command
    // buffer, nothing submitted).
    scheduler->DispatchWork();
    // Waiting lets the worker finish the earlier uploads, so their copies are in the list before
    // it is cleared and cannot show up in the check after the draws.
    scheduler->WaitWorker();
    Seen().copies.clear();

    BeginTarget();
    // Two quads at 6 indices each, using the vertices and expanded indices bound before the pass.
    DrawIndexed(12);
    BindVertices(kDeviceBase + 0x40000, 9);
    // Replaces the expanded indices of the first draw. One quad needs 6 indices, which point at
    // vertices 5 to 8.
    runtime->BindQuadIndexBuffer(7, 5, 4);
    DrawIndexed(6);
    BindVertices(kDeviceBase + 0x60000, 6);
    runtime->BindQuadIndexBuffer(8, 0, 6);
    DrawIndexed(12);
    EndTarget();

    const std::vector<u8> red = ReadImage();
    // Nothing was uploaded again inside the render pass.
    EXPECT_TRUE(Seen().copies.empty());
    std::vector<u8> expected(kSize * kSize, 0);
    // The strip's two quads lie side by side, so one rectangle stands for both.
    for (const Rect& rect : {list_a, list_b, list_c, Rect{32, 48, 64, 64}}) {
        for (u32 y = rect.y0; y < rect.y1; ++y) {
            for (u32 x = rect.x0; x < rect.x1; ++x) {
                // Full red in an 8-bit UNORM channel, 1.0, is stored as 255.
                expected[y * kSize + x] = 0xFF;
            }
        }
    }
    for (u32 y = 0; y < kSize; ++y) {
        for (u32 x = 0; x < kSize; ++x) {
            // EXPECT keeps going after a mismatch, so a failure lists every wrong pixel and shows
            // the shape of the error.
            EXPECT_EQ(red[y * kSize + x], expected[y * kSize + x]) << "pixel " << x << ", " << y;
        }
    }
}

} // namespace
} // namespace BufferRuntimeBench
