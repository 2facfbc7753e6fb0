// The wrapper's objects that carry operations beyond destruction: buffers
// and images backed by the device-memory sub-allocator, and the recording
// command buffer with its pipeline-barrier translation.
#pragma once

#include <span>

#include "video_core/vulkan_common/vulkan_sub_allocator.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan::vk {

// One VkBuffer and the allocation behind it; move-only.
class Buffer {
public:
    // Holds nothing: the null `buffer` makes the destructor skip the allocator, which is null as
    // well.
    Buffer() = default;
    // Takes over the buffer and its allocation, but keeps only the addresses of the allocator and
    // the table, so both must outlive this object.
    Buffer(VkBuffer buffer_, VkDevice owner_, DeviceMemoryAllocator& allocator_,
           Allocation allocation_, std::span<u8> mapped_, bool is_coherent_,
           const DeviceDispatch& dld_) noexcept
        : buffer{buffer_}, owner{owner_}, allocator{&allocator_}, allocation{allocation_},
          mapped{mapped_}, is_coherent{is_coherent_}, dld{&dld_} {}
    // The GPU must be done with the buffer by now, since nothing here waits for it.
    ~Buffer() { Release(); }

    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    // The member defaults are set before the body runs, so the Release inside the assignment sees
    // a null handle and frees nothing.
    Buffer(Buffer&& rhs) noexcept { *this = std::move(rhs); }
    Buffer& operator=(Buffer&& rhs) noexcept;

    // Whole-buffer flush and invalidate; coherent memory makes no call.
    void Flush() const;
    // Both take no range, so a small change to a non-coherent buffer still covers all of it.
    void Invalidate() const;
    // May throw when the driver rejects the name.
    void SetObjectNameEXT(const char* name) const;

    VkBuffer operator*() const noexcept { return buffer; }
    // Returns the same handle as operator*, not a GPU or host address.
    VkBuffer address() const noexcept { return buffer; }
    explicit operator bool() const noexcept { return buffer != nullptr; }
    // The persistent mapping, sized to the buffer; empty when not mapped.
    std::span<u8> Mapped() const noexcept { return mapped; }
    // When true, Flush and Invalidate return without a call. The value comes from the memory type
    // actually chosen, not from the one preferred.
    bool IsHostCoherent() const noexcept { return is_coherent; }
    // Borrowed: the buffer still frees it, so do not pass it to the allocator for destruction.
    Allocation GetAllocation() const noexcept { return allocation; }

private:
    // Leaves `mapped` as it was, which is enough for its two callers: the destructor ends the
    // object and the assignment overwrites the field.
    void Release() noexcept;

    VkBuffer buffer = nullptr;
    // Used for naming only; destruction goes through `allocator`.
    VkDevice owner = nullptr;
    DeviceMemoryAllocator* allocator = nullptr;
    Allocation allocation = nullptr;
    // Spans handed out by Mapped point into this memory and dangle once the buffer is destroyed or
    // assigned over. Moving the buffer keeps them valid, as the allocation itself stays put.
    std::span<u8> mapped;
    bool is_coherent = false;
    const DeviceDispatch* dld = nullptr;
};

// One VkImage and its allocation; move-only.
class Image {
public:
    Image() = default;
    // Ownership works as in Buffer. There is no mapping or coherence state, so images offer no
    // host access here.
    Image(VkImage image_, VkImageUsageFlags usage_, VkDevice owner_,
          DeviceMemoryAllocator& allocator_, Allocation allocation_,
          const DeviceDispatch& dld_) noexcept
        : image{image_}, usage{usage_}, owner{owner_}, allocator{&allocator_},
          allocation{allocation_}, dld{&dld_} {}
    ~Image() { Release(); }

    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    // Relies on the member defaults in the same way as Buffer's move.
    Image(Image&& rhs) noexcept { *this = std::move(rhs); }
    Image& operator=(Image&& rhs) noexcept;

    void SetObjectNameEXT(const char* name) const;

    VkImage operator*() const noexcept { return image; }
    VkImage address() const noexcept { return image; }
    explicit operator bool() const noexcept { return image != nullptr; }
    // The flags given at creation, stored here because Vulkan has no call to ask an image for
    // them. A moved-from image still reports its old flags.
    VkImageUsageFlags UsageFlags() const noexcept { return usage; }

private:
    void Release() noexcept;

    VkImage image = nullptr;
    VkImageUsageFlags usage = 0;
    VkDevice owner = nullptr;
    DeviceMemoryAllocator* allocator = nullptr;
    Allocation allocation = nullptr;
    const DeviceDispatch* dld = nullptr;
};

// Non-owning recording view; copied freely.
class CommandBuffer {
public:
    // A default-made view has no table, so it must be assigned from a real one before any
    // recording call.
    CommandBuffer() noexcept = default;
    // Keeps the address of the table, which must outlive this view and its copies.
    CommandBuffer(VkCommandBuffer handle_, const DeviceDispatch& dld_) noexcept
        : handle{handle_}, dld{&dld_} {}

    VkCommandBuffer operator*() const noexcept { return handle; }

    // Begin and End return a result and can throw; the recording calls below return nothing, hence
    // their noexcept. Errors met while recording surface in End.
    void Begin(const VkCommandBufferBeginInfo& begin_info) const {
        Check(dld->vkBeginCommandBuffer(handle, &begin_info));
    }
    void End() const { Check(dld->vkEndCommandBuffer(handle)); }

    // Records the synchronization2 form when the table has it and no kind
    // holds more than 16 barriers; else the classic command, unchanged.
    void PipelineBarrier(VkPipelineStageFlags src_stage_mask, VkPipelineStageFlags dst_stage_mask,
                         VkDependencyFlags dependency_flags, Span<VkMemoryBarrier> memory_barriers,
                         Span<VkBufferMemoryBarrier> buffer_barriers,
                         Span<VkImageMemoryBarrier> image_barriers) const noexcept;

    // For the copies, blits and resolves here the span must hold at least one region, since its
    // size is passed on unchecked and Vulkan does not accept a count of 0.
    void CopyBuffer(VkBuffer src, VkBuffer dst, Span<VkBufferCopy> copies) const noexcept {
        dld->vkCmdCopyBuffer(handle, src, dst, copies.size32(), copies.data());
    }
    // `layout` states the layout the image is in when the copy runs; it changes nothing, so a
    // barrier must have made the transition before. The same holds for the other image commands.
    void CopyBufferToImage(VkBuffer src, VkImage dst, VkImageLayout layout,
                           Span<VkBufferImageCopy> regions) const noexcept {
        dld->vkCmdCopyBufferToImage(handle, src, dst, layout, regions.size32(), regions.data());
    }
    void CopyImageToBuffer(VkImage src, VkImageLayout layout, VkBuffer dst,
                           Span<VkBufferImageCopy> regions) const noexcept {
        dld->vkCmdCopyImageToBuffer(handle, src, layout, dst, regions.size32(), regions.data());
    }
    // Moves texels without scaling or format conversion; use BlitImage when sizes or formats
    // differ.
    void CopyImage(VkImage src, VkImageLayout src_layout, VkImage dst, VkImageLayout dst_layout,
                   Span<VkImageCopy> regions) const noexcept {
        dld->vkCmdCopyImage(handle, src, src_layout, dst, dst_layout, regions.size32(), regions.data());
    }
    // `filter` matters only where the regions scale the image.
    void BlitImage(VkImage src, VkImageLayout src_layout, VkImage dst, VkImageLayout dst_layout,
                   Span<VkImageBlit> regions, VkFilter filter) const noexcept {
        dld->vkCmdBlitImage(handle, src, src_layout, dst, dst_layout, regions.size32(), regions.data(),
                            filter);
    }
    // The source must be multisampled and the destination single-sampled.
    void ResolveImage(VkImage src, VkImageLayout src_layout, VkImage dst, VkImageLayout dst_layout,
                      Span<VkImageResolve> regions) const noexcept {
        dld->vkCmdResolveImage(handle, src, src_layout, dst, dst_layout, regions.size32(),
                               regions.data());
    }
    // Clears one subresource range per call, and must be recorded outside a render pass.
    void ClearColorImage(VkImage image, VkImageLayout layout, const VkClearColorValue& color,
                         const VkImageSubresourceRange& range) const noexcept {
        dld->vkCmdClearColorImage(handle, image, layout, &color, 1, &range);
    }
    // Repeats the 32-bit `data`, so a size of 16 writes it four times. The offset must be a
    // multiple of 4, and so must the size unless it is VK_WHOLE_SIZE.
    void FillBuffer(VkBuffer dst, VkDeviceSize offset, VkDeviceSize size, u32 data) const noexcept {
        dld->vkCmdFillBuffer(handle, dst, offset, size, data);
    }

    // The offset is in bytes and must be a multiple of the index size, for example 2 for 16-bit
    // indices.
    void BindIndexBuffer(VkBuffer buffer, VkDeviceSize offset, VkIndexType index_type) const noexcept {
        dld->vkCmdBindIndexBuffer(handle, buffer, offset, index_type);
    }
    // Both arrays must hold `count` entries: with `first` 2 and `count` 3, entries 0 to 2 go to
    // bindings 2 to 4.
    void BindVertexBuffers(u32 first, u32 count, const VkBuffer* buffers,
                           const VkDeviceSize* offsets) const noexcept {
        dld->vkCmdBindVertexBuffers(handle, first, count, buffers, offsets);
    }
    // Needs an entry point that is called without a null test, so the caller must know the device
    // offers it. This applies to the other EXT and KHR commands here too.
    void BindVertexBuffers2EXT(u32 first, u32 count, const VkBuffer* buffers,
                               const VkDeviceSize* offsets, const VkDeviceSize* sizes,
                               const VkDeviceSize* strides) const noexcept {
        dld->vkCmdBindVertexBuffers2EXT(handle, first, count, buffers, offsets, sizes, strides);
    }
    void BindTransformFeedbackBuffersEXT(u32 first, u32 count, const VkBuffer* buffers,
                                         const VkDeviceSize* offsets,
                                         const VkDeviceSize* sizes) const noexcept {
        dld->vkCmdBindTransformFeedbackBuffersEXT(handle, first, count, buffers, offsets, sizes);
    }

    // The query must have been reset since its last use, and EndQuery must follow in the same
    // command buffer.
    void BeginQuery(VkQueryPool pool, u32 query, VkQueryControlFlags flags) const noexcept {
        dld->vkCmdBeginQuery(handle, pool, query, flags);
    }
    void EndQuery(VkQueryPool pool, u32 query) const noexcept {
        dld->vkCmdEndQuery(handle, pool, query);
    }
    // Record it outside a render pass.
    void ResetQueryPool(VkQueryPool pool, u32 first, u32 count) const noexcept {
        dld->vkCmdResetQueryPool(handle, pool, first, count);
    }
    // `stride` is the byte distance between results: with a stride of 8, the third query lands at
    // `dst_offset` + 16.
    void CopyQueryPoolResults(VkQueryPool pool, u32 first, u32 count, VkBuffer dst, VkDeviceSize dst_offset,
                              VkDeviceSize stride, VkQueryResultFlags flags) const noexcept {
        dld->vkCmdCopyQueryPoolResults(handle, pool, first, count, dst, dst_offset, stride, flags);
    }
    // Counter buffers written by a matching End let a later Begin continue where the output
    // stopped; without them, writing starts at the beginning of the bound ranges.
    void BeginTransformFeedbackEXT(u32 first, u32 count, const VkBuffer* counter_buffers,
                                   const VkDeviceSize* counter_offsets) const noexcept {
        dld->vkCmdBeginTransformFeedbackEXT(handle, first, count, counter_buffers, counter_offsets);
    }
    void EndTransformFeedbackEXT(u32 first, u32 count, const VkBuffer* counter_buffers,
                                 const VkDeviceSize* counter_offsets) const noexcept {
        dld->vkCmdEndTransformFeedbackEXT(handle, first, count, counter_buffers, counter_offsets);
    }
    // Commands that support it are skipped or run according to a value the GPU reads from a
    // buffer, until the matching End.
    void BeginConditionalRenderingEXT(const VkConditionalRenderingBeginInfoEXT& info) const noexcept {
        dld->vkCmdBeginConditionalRenderingEXT(handle, &info);
    }
    void EndConditionalRenderingEXT() const noexcept {
        dld->vkCmdEndConditionalRenderingEXT(handle);
    }

    // `contents` tells whether the subpass is recorded inline or comes from secondary command
    // buffers.
    void BeginRenderPass(const VkRenderPassBeginInfo& renderpass_bi,
                         VkSubpassContents contents) const noexcept {
        dld->vkCmdBeginRenderPass(handle, &renderpass_bi, contents);
    }
    void EndRenderPass() const noexcept { dld->vkCmdEndRenderPass(handle); }
    void BindPipeline(VkPipelineBindPoint bind_point, VkPipeline pipeline) const noexcept {
        dld->vkCmdBindPipeline(handle, bind_point, pipeline);
    }
    // `dynamic_offsets` needs one entry for each dynamic descriptor in the sets, in binding order,
    // and stays empty when there are none.
    void BindDescriptorSets(VkPipelineBindPoint bind_point, VkPipelineLayout layout, u32 first,
                            Span<VkDescriptorSet> sets, Span<u32> dynamic_offsets) const noexcept {
        dld->vkCmdBindDescriptorSets(handle, bind_point, layout, first, sets.size32(), sets.data(),
                                     dynamic_offsets.size32(), dynamic_offsets.data());
    }
    // Counts workgroups, not invocations: x = 4 with a local size of 8 runs 32 invocations along
    // x. The overload without arguments records nothing.
    void Dispatch(u32 x, u32 y, u32 z) const noexcept { dld->vkCmdDispatch(handle, x, y, z); }
    void Draw(u32 vertex_count, u32 instance_count, u32 first_vertex,
              u32 first_instance) const noexcept {
        dld->vkCmdDraw(handle, vertex_count, instance_count, first_vertex, first_instance);
    }
    // The device's table, for the commands the wrapper does not name.
    const DeviceDispatch& Dispatch() const noexcept { return *dld; }

    // Viewports and scissors set here take effect only with pipelines that declare them as dynamic
    // state.
    void SetViewport(u32 first, Span<VkViewport> viewports) const noexcept {
        dld->vkCmdSetViewport(handle, first, viewports.size32(), viewports.data());
    }
    void SetScissor(u32 first, Span<VkRect2D> scissors) const noexcept {
        dld->vkCmdSetScissor(handle, first, scissors.size32(), scissors.data());
    }
    // The parameter is really a pointer, so the 4 is not enforced; four floats are read.
    void SetBlendConstants(const float blend_constants[4]) const noexcept {
        dld->vkCmdSetBlendConstants(handle, blend_constants);
    }
    // `values` points at the first byte to copy, not at the start of the whole block: with an
    // offset of 16, its first byte lands at byte 16. Offset and size must be multiples of 4.
    void PushConstants(VkPipelineLayout layout, VkShaderStageFlags flags, u32 offset, u32 size,
                       const void* values) const noexcept {
        dld->vkCmdPushConstants(handle, layout, flags, offset, size, values);
    }
    // Writes descriptors straight into the command buffer, with no set to allocate. `data` must be
    // laid out as the template describes.
    void PushDescriptorSetWithTemplateKHR(VkDescriptorUpdateTemplate update_template,
                                          VkPipelineLayout layout, u32 set,
                                          const void* data) const noexcept {
        dld->vkCmdPushDescriptorSetWithTemplateKHR(handle, update_template, layout, set, data);
    }

private:
    // Not freed here: whoever owns the command pool must keep it alive while any copy of this view
    // records.
    VkCommandBuffer handle = nullptr;
    const DeviceDispatch* dld = nullptr;
};

} // namespace Vulkan::vk
