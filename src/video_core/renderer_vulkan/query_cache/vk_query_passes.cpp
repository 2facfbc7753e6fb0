// The query cache runtime's compute passes: the conditional-rendering
// resolve and the prefix scan of query values.
#include <algorithm>
#include <array>
#include <cstdint>

#include "host_shaders/queries_prefix_scan_sum_comp_spv.h"
#include "host_shaders/queries_prefix_scan_sum_nosubgroups_comp_spv.h"
#include "host_shaders/resolve_conditional_render_comp_spv.h"
#include "video_core/renderer_vulkan/vk_compute_pass.h"
#include "video_core/renderer_vulkan/vk_compute_pass_tables.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_update_descriptor.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

using namespace ComputePassTables;

namespace {

// The two compute passes here share one pattern. Buffers are queued on the compute descriptor
// queue, then a command is recorded outside any render pass that takes a descriptor set, waits for
// earlier writes with a barrier, dispatches one workgroup and makes the result visible to its
// readers. The conditional-rendering pass writes a single u32 predicate. The scan splits a long
// run into several dispatches that hand the running sum on through an accumulation buffer, so they
// depend on executing in recorded order.
inline constexpr std::array QUERIES_SCAN_DESCRIPTOR_SET_BINDINGS{
    ComputeBinding(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER),
    ComputeBinding(1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER),
    ComputeBinding(2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER),
};

// One entry of three descriptors starting at binding 0 rolls over into bindings 1 and 2, which
// Vulkan allows because the three share a type. The data is therefore read in the order RunFrom
// adds its buffers: source, destination, accumulation.
inline constexpr std::array QUERIES_SCAN_DESCRIPTOR_UPDATE_TEMPLATE{
    TemplateEntry(0, 3, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 0),
};

// These counts have to agree with the three storage bindings above, or the pool would be sized for
// a different layout.
inline constexpr DescriptorBankInfo QUERIES_SCAN_BANK_INFO{
    .uniform_buffers = 0,
    .storage_buffers = 3,
    .texture_buffers = 0,
    .image_buffers = 0,
    .textures = 0,
    .images = 0,
    .score = 3,
};

// The set is written before it is bound, because updating an ordinary descriptor set after binding
// it invalidates the command buffer. The set must be one that no pending GPU work still uses.
void BindAndWrite(const Device& device, vk::CommandBuffer cmdbuf, VkDescriptorSet set,
                  VkDescriptorUpdateTemplate descriptor_template, const void* descriptor_data,
                  VkPipeline pipeline, VkPipelineLayout layout) {
    device.GetLogical().GetDispatch()->vkUpdateDescriptorSetWithTemplate(
        *device.GetLogical(), set, descriptor_template, descriptor_data);
    cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    cmdbuf.BindDescriptorSets(VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, set, {});
}

} // namespace

ConditionalRenderingResolvePass::ConditionalRenderingResolvePass(
    const Device& device_, Scheduler& scheduler_, DescriptorPool& descriptor_pool,
    UpdateDescriptorQueue& compute_pass_descriptor_queue_)
    : ComputePass(device_, scheduler_, descriptor_pool, INPUT_OUTPUT_DESCRIPTOR_SET_BINDINGS,
                  INPUT_OUTPUT_DESCRIPTOR_UPDATE_TEMPLATE, INPUT_OUTPUT_BANK_INFO,
                  COMPUTE_PUSH_CONSTANT_RANGE<4>, RESOLVE_CONDITIONAL_RENDER_COMP_SPV),
      scheduler{scheduler_}, compute_pass_descriptor_queue{compute_pass_descriptor_queue_} {}

ConditionalRenderingResolvePass::~ConditionalRenderingResolvePass() = default;

// Turns query data at src_offset into the u32 at the start of dst_buffer that conditional
// rendering tests. Without the extension, or when the descriptor queue has no room for two
// entries, nothing is recorded and dst_buffer keeps its old contents.
void ConditionalRenderingResolvePass::Resolve(VkBuffer dst_buffer, VkBuffer src_buffer,
                                              u32 src_offset, bool compare_to_zero) {
    if (!device.Extensions().conditional_rendering ||
        !compute_pass_descriptor_queue.Acquire(scheduler, 2)) {
        return;
    }
    // The bound range depends on the mode: the comparison with zero sees 8 bytes, one u64, while
    // the other mode sees 24 bytes from the same offset. The source has to be at least that long
    // past src_offset.
    compute_pass_descriptor_queue.AddBuffer(src_buffer, src_offset, compare_to_zero ? 8 : 24);
    compute_pass_descriptor_queue.AddBuffer(dst_buffer, 0, sizeof(u32));
    const void* const descriptor_data = compute_pass_descriptor_queue.UpdateData();
    scheduler.RequestOutsideRenderPassOperationContext();
    // The lambda keeps this and the raw descriptor pointer, so the pass and the queued descriptor
    // data have to stay valid until it has run.
    scheduler.Record([this, descriptor_data, compare_to_zero](vk::CommandBuffer cmdbuf) {
        // The query data may have been produced by a transfer or by a shader such as the prefix
        // scan, so both kinds of write are made visible before the dispatch reads it.
        static constexpr VkMemoryBarrier read_barrier{
            .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
            .pNext = nullptr,
            .srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_SHADER_WRITE_BIT,
            .dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT,
        };
        // The predicate is fetched in the conditional rendering stage with its own access type; a
        // plain shader-read barrier would not cover that fetch.
        static constexpr VkMemoryBarrier write_barrier{
            .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
            .pNext = nullptr,
            .srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT,
            .dstAccessMask = VK_ACCESS_CONDITIONAL_RENDERING_READ_BIT_EXT,
        };
        const VkDescriptorSet set = descriptor_allocator.Commit();
        cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT |
                                   VK_PIPELINE_STAGE_TRANSFER_BIT |
                                   VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                               VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, read_barrier, {}, {});
        BindAndWrite(device, cmdbuf, set, *descriptor_template, descriptor_data, *pipeline,
                     *layout);
        const u32 compare = compare_to_zero ? 1 : 0;
        cmdbuf.PushConstants(*layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(compare), &compare);
        cmdbuf.Dispatch(1, 1, 1);
        cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                               VK_PIPELINE_STAGE_CONDITIONAL_RENDERING_BIT_EXT, 0, write_barrier,
                               {}, {});
    });
}

// Picks the scan shader by device ability: the subgroup operations have to be supported, in
// compute shaders, with wide enough subgroups. With 16 lanes a workgroup of 256 has 16 subgroup
// totals, which just fit one subgroup; with 8 lanes there would be 32 totals for 8 lanes.
bool QueriesPrefixScanPass::UsesSubgroupScan(const Device& device) {
    static constexpr VkSubgroupFeatureFlags NEEDED_OPERATIONS =
        VK_SUBGROUP_FEATURE_BASIC_BIT | VK_SUBGROUP_FEATURE_ARITHMETIC_BIT |
        VK_SUBGROUP_FEATURE_SHUFFLE_BIT | VK_SUBGROUP_FEATURE_SHUFFLE_RELATIVE_BIT;
    const VkPhysicalDeviceSubgroupProperties& subgroups = device.Properties().subgroup_properties;
    // One subgroup scans the totals of all 256 / size subgroups of the
    // workgroup: narrower subgroups than 16 lanes cannot hold them.
    return (subgroups.supportedOperations & NEEDED_OPERATIONS) == NEEDED_OPERATIONS &&
           (subgroups.supportedStages & VK_SHADER_STAGE_COMPUTE_BIT) != 0 &&
           subgroups.subgroupSize >= MIN_SUBGROUP_SCAN_LANES;
}

// Both shader variants are used with the same three bindings and the same 16 bytes of push
// constants, so RunFrom need not know which one was chosen. A change to either interface has to be
// made in both.
QueriesPrefixScanPass::QueriesPrefixScanPass(const Device& device_, Scheduler& scheduler_,
                                             DescriptorPool& descriptor_pool,
                                             UpdateDescriptorQueue& compute_pass_descriptor_queue_)
    : ComputePass(device_, scheduler_, descriptor_pool, QUERIES_SCAN_DESCRIPTOR_SET_BINDINGS,
                  QUERIES_SCAN_DESCRIPTOR_UPDATE_TEMPLATE, QUERIES_SCAN_BANK_INFO,
                  COMPUTE_PUSH_CONSTANT_RANGE<16>,
                  UsesSubgroupScan(device_)
                      ? std::span<const u32>(QUERIES_PREFIX_SCAN_SUM_COMP_SPV)
                      : std::span<const u32>(QUERIES_PREFIX_SCAN_SUM_NOSUBGROUPS_COMP_SPV)),
      scheduler{scheduler_}, compute_pass_descriptor_queue{compute_pass_descriptor_queue_} {}

QueriesPrefixScanPass::~QueriesPrefixScanPass() = default;

// Scans from entry 0, the common case of RunFrom.
void QueriesPrefixScanPass::Run(VkBuffer accumulation_buffer, VkBuffer dst_buffer,
                                VkBuffer src_buffer, size_t number_of_sums,
                                size_t min_accumulation_limit, size_t max_accumulation_limit) {
    RunFrom(accumulation_buffer, dst_buffer, src_buffer, 0, number_of_sums, min_accumulation_limit,
            max_accumulation_limit);
}

// Scans entries first_sum up to first_sum + number_of_sums, writing each result at the index it
// was read from. The sum continues from whatever accumulation_buffer holds, so a caller wanting a
// fresh sum clears that buffer first. With number_of_sums of zero the loop does not run and
// nothing is recorded.
void QueriesPrefixScanPass::RunFrom(VkBuffer accumulation_buffer, VkBuffer dst_buffer,
                                    VkBuffer src_buffer, size_t first_sum, size_t number_of_sums,
                                    size_t min_accumulation_limit,
                                    size_t max_accumulation_limit) {
    VkAccessFlags dst_access = VK_ACCESS_INDIRECT_COMMAND_READ_BIT | VK_ACCESS_INDEX_READ_BIT |
                               VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT |
                               VK_ACCESS_UNIFORM_READ_BIT | VK_ACCESS_SHADER_READ_BIT |
                               VK_ACCESS_TRANSFER_READ_BIT;
    // This access flag belongs to the extension and is valid only where the extension is enabled.
    if (device.Extensions().conditional_rendering) {
        dst_access |= VK_ACCESS_CONDITIONAL_RENDERING_READ_BIT_EXT;
    }
    const size_t end = first_sum + number_of_sums;
    // The buffers are bound from byte 0 and the start is passed as a push constant, so the range
    // has to reach the end of the run and not just its length. For first_sum 5 and three sums, end
    // is 8 and 64 bytes are bound, although only entries 5 to 7 are scanned.
    const VkDeviceSize run_bytes = VkDeviceSize{end} * sizeof(u64);
    size_t offset = first_sum;
    while (offset < end) {
        // The loop condition keeps end - offset above zero, so count is at least 1 and the count -
        // 1 pushed below cannot wrap.
        const size_t count = std::min<size_t>(end - offset, VALUES_PER_DISPATCH);
        if (!compute_pass_descriptor_queue.Acquire(scheduler, 3)) {
            return;
        }
        compute_pass_descriptor_queue.AddBuffer(src_buffer, 0, run_bytes);
        compute_pass_descriptor_queue.AddBuffer(dst_buffer, 0, run_bytes);
        compute_pass_descriptor_queue.AddBuffer(accumulation_buffer, 0, sizeof(u64));
        const void* const descriptor_data = compute_pass_descriptor_queue.UpdateData();
        // The order of these four values is part of the shader interface. They are u32, so limits
        // and offsets have to fit in 32 bits.
        const std::array<u32, 4> push{
            static_cast<u32>(min_accumulation_limit),
            static_cast<u32>(max_accumulation_limit),
            static_cast<u32>(count - 1),
            static_cast<u32>(offset),
        };
        scheduler.RequestOutsideRenderPassOperationContext();
        scheduler.Record([this, descriptor_data, push, dst_access](vk::CommandBuffer cmdbuf) {
            // Earlier dispatches of the run wrote the output and the carried
            // value that this one reads.
            static constexpr VkMemoryBarrier read_barrier{
                .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
                .pNext = nullptr,
                .srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_SHADER_WRITE_BIT,
                .dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT,
            };
            const VkMemoryBarrier write_barrier{
                .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
                .pNext = nullptr,
                .srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT,
                .dstAccessMask = dst_access,
            };
            // Each dispatch takes its own set, since the sets of earlier dispatches in the run may
            // still be waiting to execute.
            const VkDescriptorSet set = descriptor_allocator.Commit();
            cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT |
                                       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                   VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, read_barrier, {}, {});
            BindAndWrite(device, cmdbuf, set, *descriptor_template, descriptor_data, *pipeline,
                         *layout);
            cmdbuf.PushConstants(*layout, VK_SHADER_STAGE_COMPUTE_BIT, 0,
                                 static_cast<u32>(sizeof(push)), push.data());
            cmdbuf.Dispatch(1, 1, 1);
            cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                   VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT |
                                       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                   0, write_barrier, {}, {});
        });
        offset += count;
    }
}

} // namespace Vulkan
