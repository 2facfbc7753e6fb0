/*
 * Implements ownership, host cache maintenance and debug naming for sub-allocated buffers and
 * images, and the pipeline barrier of the command buffer. Moves release what the target held, then
 * take the handle and allocation and leave the source null, so one object at a time frees them
 * through the allocator. Barriers arrive in the classic form and are rewritten for
 * synchronization2 when the device table offers that command and they fit the stack arrays.
 */
#include <array>

#include "video_core/vulkan_common/vulkan_resources.h"

namespace Vulkan::vk {

namespace {

// Most barriers of one kind the synchronization2 path translates on the
// stack; more fall back to the classic command.
constexpr std::size_t kMaxTranslatedBarriers = 16;

} // Anonymous namespace

Buffer& Buffer::operator=(Buffer&& rhs) noexcept {
    if (this != &rhs) {
        // Must come first: it needs the old allocator and allocation, which the next lines
        // overwrite.
        Release();
        buffer = std::exchange(rhs.buffer, nullptr);
        owner = rhs.owner;
        allocator = rhs.allocator;
        allocation = std::exchange(rhs.allocation, nullptr);
        // Emptied in the source too, so a moved-from buffer no longer exposes memory it does not
        // own.
        mapped = std::exchange(rhs.mapped, {});
        is_coherent = rhs.is_coherent;
        dld = rhs.dld;
    }
    return *this;
}

// Handle and allocation go in one call and are then nulled, which makes a second Release a no-op.
// `buffer` alone decides whether there is anything to free.
void Buffer::Release() noexcept {
    if (buffer) {
        allocator->DestroyBuffer(buffer, allocation);
        buffer = nullptr;
        allocation = nullptr;
    }
}

// Needed after host writes and before the GPU reads them. Call it on a buffer that holds an
// allocation, as a default-made one has neither coherent memory nor an allocator.
void Buffer::Flush() const {
    if (!is_coherent) {
        allocator->FlushAllocation(allocation, 0, VK_WHOLE_SIZE);
    }
}

// The counterpart for readback: call it once the GPU's writes have finished and before the host
// reads the mapping.
void Buffer::Invalidate() const {
    if (!is_coherent) {
        allocator->InvalidateAllocation(allocation, 0, VK_WHOLE_SIZE);
    }
}

void Buffer::SetObjectNameEXT(const char* name) const {
    SetObjectName(owner, *dld, VK_OBJECT_TYPE_BUFFER, reinterpret_cast<u64>(buffer), name);
}

Image& Image::operator=(Image&& rhs) noexcept {
    if (this != &rhs) {
        Release();
        image = std::exchange(rhs.image, nullptr);
        // Plain copies are enough from here for everything but the allocation; once its handle is
        // null, the source frees nothing.
        usage = rhs.usage;
        owner = rhs.owner;
        allocator = rhs.allocator;
        allocation = std::exchange(rhs.allocation, nullptr);
        dld = rhs.dld;
    }
    return *this;
}

// Same contract as Buffer::Release, with the image handle as the test.
void Image::Release() noexcept {
    if (image) {
        allocator->DestroyImage(image, allocation);
        image = nullptr;
        allocation = nullptr;
    }
}

void Image::SetObjectNameEXT(const char* name) const {
    SetObjectName(owner, *dld, VK_OBJECT_TYPE_IMAGE, reinterpret_cast<u64>(image), name);
}

// Shared by both classes, which pass their handle as a u64 together with the matching object type.
// A failing call throws through Check.
void SetObjectName(VkDevice device, const DeviceDispatch& dld, VkObjectType type, u64 handle,
                   const char* name) {
    // The entry is null when debug naming is not available; names are then dropped silently, so
    // callers need no test of their own.
    if (!dld.vkSetDebugUtilsObjectNameEXT) {
        return;
    }
    const VkDebugUtilsObjectNameInfoEXT info{
        .sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT,
        .pNext = nullptr,
        .objectType = type,
        .objectHandle = handle,
        .pObjectName = name,
    };
    Check(dld.vkSetDebugUtilsObjectNameEXT(device, &info));
}

void CommandBuffer::PipelineBarrier(VkPipelineStageFlags src_stage_mask,
                                    VkPipelineStageFlags dst_stage_mask,
                                    VkDependencyFlags dependency_flags,
                                    Span<VkMemoryBarrier> memory_barriers,
                                    Span<VkBufferMemoryBarrier> buffer_barriers,
                                    Span<VkImageMemoryBarrier> image_barriers) const noexcept {
    // The limit applies to each kind separately: 16 of each, 48 in all, are still translated,
    // while 17 of one kind send the whole call down the classic path.
    if (!dld->vkCmdPipelineBarrier2 || memory_barriers.size() > kMaxTranslatedBarriers ||
        buffer_barriers.size() > kMaxTranslatedBarriers ||
        image_barriers.size() > kMaxTranslatedBarriers) {
        dld->vkCmdPipelineBarrier(handle, src_stage_mask, dst_stage_mask, dependency_flags,
                                  memory_barriers.size32(), memory_barriers.data(),
                                  buffer_barriers.size32(), buffer_barriers.data(),
                                  image_barriers.size32(), image_barriers.data());
        return;
    }
    // The classic command has no per-barrier stages: every barrier takes
    // the call's, and no input chain is carried over.
    const VkPipelineStageFlags2 src_stages = src_stage_mask;
    // Classic stage bits keep their values in the 64-bit flags, so widening is enough: 0x800, the
    // compute shader stage, stays 0x800.
    const VkPipelineStageFlags2 dst_stages = dst_stage_mask;
    // Left uninitialized on purpose of cost: only the first size() entries are written, and the
    // counts below keep the driver from reading further.
    std::array<VkMemoryBarrier2, kMaxTranslatedBarriers> memory;
    std::array<VkBufferMemoryBarrier2, kMaxTranslatedBarriers> buffers;
    std::array<VkImageMemoryBarrier2, kMaxTranslatedBarriers> images;
    for (std::size_t i = 0; i < memory_barriers.size(); ++i) {
        const VkMemoryBarrier& in = memory_barriers[i];
        // Access bits widen the same way as the stages.
        memory[i] = VkMemoryBarrier2{
            .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2,
            .pNext = nullptr,
            .srcStageMask = src_stages,
            .srcAccessMask = in.srcAccessMask,
            .dstStageMask = dst_stages,
            .dstAccessMask = in.dstAccessMask,
        };
    }
    for (std::size_t i = 0; i < buffer_barriers.size(); ++i) {
        const VkBufferMemoryBarrier& in = buffer_barriers[i];
        // The queue family indices are carried over, so an ownership transfer between queues
        // survives the translation.
        buffers[i] = VkBufferMemoryBarrier2{
            .sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2,
            .pNext = nullptr,
            .srcStageMask = src_stages,
            .srcAccessMask = in.srcAccessMask,
            .dstStageMask = dst_stages,
            .dstAccessMask = in.dstAccessMask,
            .srcQueueFamilyIndex = in.srcQueueFamilyIndex,
            .dstQueueFamilyIndex = in.dstQueueFamilyIndex,
            .buffer = in.buffer,
            .offset = in.offset,
            .size = in.size,
        };
    }
    for (std::size_t i = 0; i < image_barriers.size(); ++i) {
        const VkImageMemoryBarrier& in = image_barriers[i];
        // Both layouts must be copied, as this barrier is also what performs an image's layout
        // transition.
        images[i] = VkImageMemoryBarrier2{
            .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2,
            .pNext = nullptr,
            .srcStageMask = src_stages,
            .srcAccessMask = in.srcAccessMask,
            .dstStageMask = dst_stages,
            .dstAccessMask = in.dstAccessMask,
            .oldLayout = in.oldLayout,
            .newLayout = in.newLayout,
            .srcQueueFamilyIndex = in.srcQueueFamilyIndex,
            .dstQueueFamilyIndex = in.dstQueueFamilyIndex,
            .image = in.image,
            .subresourceRange = in.subresourceRange,
        };
    }
    // Points into the local arrays, which is fine because the command reads them before it
    // returns.
    const VkDependencyInfo dependency_info{
        .sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO,
        .pNext = nullptr,
        .dependencyFlags = dependency_flags,
        .memoryBarrierCount = memory_barriers.size32(),
        .pMemoryBarriers = memory.data(),
        .bufferMemoryBarrierCount = buffer_barriers.size32(),
        .pBufferMemoryBarriers = buffers.data(),
        .imageMemoryBarrierCount = image_barriers.size32(),
        .pImageMemoryBarriers = images.data(),
    };
    dld->vkCmdPipelineBarrier2(handle, &dependency_info);
}

} // namespace Vulkan::vk
