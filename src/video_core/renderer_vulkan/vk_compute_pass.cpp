/*
 * Builds the Vulkan objects that compute passes share and implements two passes that rewrite index
 * data: one widens 8-bit indices to 16 bits, the other expands quad lists and strips into 32-bit
 * triangle indices. The base constructor creates the layouts, update template, descriptor
 * allocator and pipeline, which the passes then use inside their recorded lambdas. Assemble
 * requests a device-local output range, queues the input and output descriptors, leaves any render
 * pass and records a dispatch with a barrier. Its returned buffer and offset are known at once,
 * but the indices exist only after the GPU has run the dispatch, so the draw must be recorded
 * later.
 */
#include "video_core/renderer_vulkan/vk_compute_pass.h"

#include <array>

#include "common/assert.h"
#include "host_shaders/vulkan_quad_indexed_comp_spv.h"
#include "host_shaders/vulkan_uint8_comp_spv.h"
#include "video_core/renderer_vulkan/vk_compute_pass_tables.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_shader_util.h"
#include "video_core/renderer_vulkan/vk_staging_buffer_pool.h"
#include "video_core/renderer_vulkan/vk_update_descriptor.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

using namespace ComputePassTables;

// Creation follows the dependencies: the pipeline layout needs the set layout, and the template
// and pipeline need the pipeline layout. The template and allocator are made only if template
// entries are given, and the module and pipeline only if there is code, so a derived pass may
// leave either part out.
ComputePass::ComputePass(const Device& device_, Scheduler&, DescriptorPool& descriptor_pool,
                         vk::Span<VkDescriptorSetLayoutBinding> bindings,
                         vk::Span<VkDescriptorUpdateTemplateEntry> templates,
                         const DescriptorBankInfo& bank_info,
                         vk::Span<VkPushConstantRange> push_constants, std::span<const u32> code,
                         std::optional<u32> optional_subgroup_size)
    : device{device_} {
    const vk::Device& dev = device.GetLogical();
    descriptor_set_layout = dev.CreateDescriptorSetLayout({
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .bindingCount = bindings.size32(),
        .pBindings = bindings.data(),
    });
    // A named copy of the handle, because the create info below needs an address to point to.
    const VkDescriptorSetLayout set_layout = *descriptor_set_layout;
    layout = dev.CreatePipelineLayout({
        .sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .setLayoutCount = 1,
        .pSetLayouts = &set_layout,
        .pushConstantRangeCount = push_constants.size32(),
        .pPushConstantRanges = push_constants.data(),
    });
    if (!templates.empty()) {
        descriptor_template = dev.CreateDescriptorUpdateTemplate({
            .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_UPDATE_TEMPLATE_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .descriptorUpdateEntryCount = templates.size32(),
            .pDescriptorUpdateEntries = templates.data(),
            .templateType = VK_DESCRIPTOR_UPDATE_TEMPLATE_TYPE_DESCRIPTOR_SET,
            .descriptorSetLayout = set_layout,
            .pipelineBindPoint = VK_PIPELINE_BIND_POINT_COMPUTE,
            .pipelineLayout = *layout,
            .set = 0,
        });
        // Sets handed out by this allocator have the layout made above, and bank_info tells the
        // pool how many descriptors of each kind one set uses.
        descriptor_allocator = descriptor_pool.Allocator(set_layout, bank_info);
    }
    // A pass without code ends here with its layouts ready and its pipeline empty.
    if (code.empty()) {
        return;
    }
    module = BuildShader(device, code);
    device.SaveShader(code);
    // Declared at function scope because the pipeline create info may point to it until the
    // creation call returns. The fallback of 0 is not a valid subgroup size, but it never reaches
    // the driver: without a requested size the structure is not chained.
    const VkPipelineShaderStageRequiredSubgroupSizeCreateInfo subgroup_size_ci{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_REQUIRED_SUBGROUP_SIZE_CREATE_INFO,
        .pNext = nullptr,
        .requiredSubgroupSize = optional_subgroup_size.value_or(0),
    };
    // Needs both a size asked for by the derived pass and the device feature. If the feature is
    // absent, the request is dropped and the driver picks the subgroup size.
    const bool use_subgroup_size =
        optional_subgroup_size && device.Features().subgroup_size_control.subgroupSizeControl;
    pipeline = dev.CreateComputePipeline({
        .sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .stage =
            {
                .sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                .pNext = use_subgroup_size ? &subgroup_size_ci : nullptr,
                .flags = 0,
                .stage = VK_SHADER_STAGE_COMPUTE_BIT,
                .module = *module,
                .pName = "main",
                .pSpecializationInfo = nullptr,
            },
        .layout = *layout,
        .basePipelineHandle = VK_NULL_HANDLE,
        .basePipelineIndex = 0,
    });
}

ComputePass::~ComputePass() = default;

namespace {

// Workgroups of 1,024 invocations covering `count` items, without the
// wrap-around of (count + 1023) near 2^32.
u32 WorkgroupsFor(u32 count) {
    // 1024 items give 1 group, 1025 give 2 and 0 give 0.
    return count / 1024 + (count % 1024 != 0 ? 1 : 0);
}

// Shader writes of an index pass made visible to the index fetch.
void RecordIndexWriteBarrier(vk::CommandBuffer cmdbuf) {
    // A global memory barrier, so it holds for whichever staging buffer the pass wrote and needs
    // no handle or range. Without it the draw could fetch indices before the shader has written
    // them.
    static constexpr VkMemoryBarrier WRITE_BARRIER{
        .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
        .pNext = nullptr,
        .srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT,
        .dstAccessMask = VK_ACCESS_INDEX_READ_BIT,
    };
    cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                           VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, 0, WRITE_BARRIER, {}, {});
}

} // namespace

// No push constants are declared: the shader gets nothing but its two buffers and the group count.
Uint8Pass::Uint8Pass(const Device& device_, Scheduler& scheduler_,
                     DescriptorPool& descriptor_pool, StagingBufferPool& staging_buffer_pool_,
                     UpdateDescriptorQueue& compute_pass_descriptor_queue_)
    : ComputePass(device_, scheduler_, descriptor_pool, INPUT_OUTPUT_DESCRIPTOR_SET_BINDINGS,
                  INPUT_OUTPUT_DESCRIPTOR_UPDATE_TEMPLATE, INPUT_OUTPUT_BANK_INFO, {},
                  VULKAN_UINT8_COMP_SPV),
      scheduler{scheduler_}, staging_buffer_pool{staging_buffer_pool_},
      compute_pass_descriptor_queue{compute_pass_descriptor_queue_} {}

Uint8Pass::~Uint8Pass() = default;

// Widens num_vertices one-byte indices from src_buffer into a staging range of two-byte indices,
// and returns the buffer and offset to bind for the draw.
std::pair<VkBuffer, VkDeviceSize> Uint8Pass::Assemble(u32 num_vertices, VkBuffer src_buffer,
                                                      u32 src_offset) {
    // Each one-byte index becomes two bytes, so 100 indices need 200 bytes of output.
    const u32 staging_size = static_cast<u32>(num_vertices * sizeof(u16));
    const auto staging = staging_buffer_pool.Request(staging_size, MemoryUsage::DeviceLocal);
    // An empty range cannot be bound; there is nothing to widen.
    if (num_vertices == 0 || !compute_pass_descriptor_queue.Acquire(scheduler, 2)) {
        return {staging.buffer, staging.offset};
    }
    // The input range is num_vertices bytes, as each index takes one byte. The input is added
    // before the output, and the template reads them in that order.
    compute_pass_descriptor_queue.AddBuffer(src_buffer, src_offset, num_vertices);
    compute_pass_descriptor_queue.AddBuffer(staging.buffer, staging.offset, staging_size);
    const void* const descriptor_data{compute_pass_descriptor_queue.UpdateData()};

    scheduler.RequestOutsideRenderPassOperationContext();
    // Only the pointer to the queued descriptors is captured, so they must stay in place until the
    // template update reads them. The lambda uses the pass's own objects through this, so the pass
    // has to live as long.
    scheduler.Record([this, descriptor_data, num_vertices](vk::CommandBuffer cmdbuf) {
        const VkDescriptorSet set = descriptor_allocator.Commit();
        device.GetLogical().GetDispatch()->vkUpdateDescriptorSetWithTemplate(
            *device.GetLogical(), set, *descriptor_template, descriptor_data);
        cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_COMPUTE, *pipeline);
        cmdbuf.BindDescriptorSets(VK_PIPELINE_BIND_POINT_COMPUTE, *layout, 0, set, {});
        cmdbuf.Dispatch(WorkgroupsFor(num_vertices), 1, 1);
        RecordIndexWriteBarrier(cmdbuf);
    });
    return {staging.buffer, staging.offset};
}

// The 12 bytes of push constants are the three words that Assemble pushes: base vertex, index
// shift and strip flag. A change to one needs the same change to the other and to the shader.
QuadIndexedPass::QuadIndexedPass(const Device& device_, Scheduler& scheduler_,
                                 DescriptorPool& descriptor_pool_,
                                 StagingBufferPool& staging_buffer_pool_,
                                 UpdateDescriptorQueue& compute_pass_descriptor_queue_)
    : ComputePass(device_, scheduler_, descriptor_pool_, INPUT_OUTPUT_DESCRIPTOR_SET_BINDINGS,
                  INPUT_OUTPUT_DESCRIPTOR_UPDATE_TEMPLATE, INPUT_OUTPUT_BANK_INFO,
                  COMPUTE_PUSH_CONSTANT_RANGE<12>, VULKAN_QUAD_INDEXED_COMP_SPV),
      scheduler{scheduler_}, staging_buffer_pool{staging_buffer_pool_},
      compute_pass_descriptor_queue{compute_pass_descriptor_queue_} {}

QuadIndexedPass::~QuadIndexedPass() = default;

// Gives the number of triangle indices, six for each whole quad, and ignores leftover vertices. A
// list of 10 vertices has 2 quads and yields 12 indices. A strip adds a quad with every 2 vertices
// after the first 2, so 10 vertices have 4 quads and yield 24.
u32 QuadIndexedPass::OutputIndexCount(u32 num_vertices, bool is_strip) {
    if (!is_strip) {
        return (num_vertices / 4) * 6;
    }
    // Below two vertices the strip has no quad (the subtraction would wrap).
    return num_vertices < 2 ? 0 : 6 * ((num_vertices - 2) / 2);
}

// Turns quad indices of any of the three index sizes into 32-bit triangle indices in a staging
// range. The caller therefore has to draw with OutputIndexCount indices of 32 bits, whatever the
// source format was.
std::pair<VkBuffer, VkDeviceSize> QuadIndexedPass::Assemble(
    Tegra::Engines::Maxwell3D::Regs::IndexFormat index_format, u32 num_vertices,
    u32 base_vertex, VkBuffer src_buffer, u32 src_offset, bool is_strip) {
    // The base-2 logarithm of the index size in bytes, used both to size the input range and to
    // tell the shader how to unpack it.
    const u32 index_shift = [index_format] {
        switch (index_format) {
        case Tegra::Engines::Maxwell3D::Regs::IndexFormat::UnsignedByte:
            return 0;
        case Tegra::Engines::Maxwell3D::Regs::IndexFormat::UnsignedShort:
            return 1;
        case Tegra::Engines::Maxwell3D::Regs::IndexFormat::UnsignedInt:
            return 2;
        }
        // Reached only with a value outside the enumerators above. The return keeps the lambda
        // defined by treating the indices as 32-bit.
        ASSERT(false);
        return 2;
    }();
    // Widened before the shift, because 2^30 indices of four bytes are already 2^32 bytes and
    // would wrap to 0 in 32 bits.
    const u64 input_size = u64{num_vertices} << index_shift;
    const u32 num_tri_vertices = OutputIndexCount(num_vertices, is_strip);
    const std::size_t staging_size = num_tri_vertices * sizeof(u32);
    const auto staging = staging_buffer_pool.Request(staging_size, MemoryUsage::DeviceLocal);
    // No whole quad: nothing to write, and an empty range cannot be bound.
    if (num_tri_vertices == 0 || !compute_pass_descriptor_queue.Acquire(scheduler, 2)) {
        return {staging.buffer, staging.offset};
    }
    compute_pass_descriptor_queue.AddBuffer(src_buffer, src_offset, input_size);
    compute_pass_descriptor_queue.AddBuffer(staging.buffer, staging.offset, staging_size);
    const void* const descriptor_data{compute_pass_descriptor_queue.UpdateData()};

    scheduler.RequestOutsideRenderPassOperationContext();
    scheduler.Record([this, descriptor_data, num_tri_vertices, base_vertex, index_shift,
                      is_strip](vk::CommandBuffer cmdbuf) {
        const VkDescriptorSet set = descriptor_allocator.Commit();
        device.GetLogical().GetDispatch()->vkUpdateDescriptorSetWithTemplate(
            *device.GetLogical(), set, *descriptor_template, descriptor_data);
        cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_COMPUTE, *pipeline);
        cmdbuf.BindDescriptorSets(VK_PIPELINE_BIND_POINT_COMPUTE, *layout, 0, set, {});
        // The order is the one the shader reads, and the size has to equal the range declared in
        // the constructor.
        const std::array<u32, 3> push_constants{base_vertex, index_shift, is_strip ? 1u : 0u};
        cmdbuf.PushConstants(*layout, VK_SHADER_STAGE_COMPUTE_BIT, 0,
                             static_cast<u32>(sizeof(push_constants)), push_constants.data());
        // Groups are counted from the output indices and not from the source vertices: a list of
        // 2000 vertices yields 3000 indices and so 3 groups.
        cmdbuf.Dispatch(WorkgroupsFor(num_tri_vertices), 1, 1);
        RecordIndexWriteBarrier(cmdbuf);
    });
    return {staging.buffer, staging.offset};
}

} // namespace Vulkan
