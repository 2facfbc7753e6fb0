/*
 * Turns the buffer cache's requests into Vulkan work: it creates buffers, records copies, clears
 * and bindings through the scheduler, and converts index data the device cannot draw directly.
 * Recorded lambdas may run after the call returns, so they capture handles and arrays by value.
 * Buffers note which chunks recorded work has used, so that uploads can be tested for moving ahead
 * of that work. Quad draws use a generated index table or a compute pass. A missing buffer becomes
 * a null handle or a lazily created zero buffer, depending on the binding and the device.
 */
#include "video_core/renderer_vulkan/buffer_cache/vk_buffer_cache.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>

#include <boost/container/small_vector.hpp>
#include <fmt/format.h>

#include "common/assert.h"
#include "common/logging/log.h"
#include "common/settings.h"
#include "video_core/renderer_vulkan/maxwell_to_vk.h"
#include "video_core/renderer_vulkan/vk_compute_pass.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_update_descriptor.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {
namespace {

// Usage is fixed when a Vulkan buffer is created, and one cached buffer may serve as vertex,
// index, uniform, storage, texel and indirect data in turn, so all these roles are requested up
// front.
constexpr VkBufferUsageFlags CACHE_BUFFER_USAGE =
    VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
    VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT |
    VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
    VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT |
    VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;

// The null buffer stands in for every kind of binding, descriptors and
// texel views included, on a device without null descriptors.
constexpr VkBufferUsageFlags NULL_BUFFER_USAGE =
    VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT |
    VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT |
    VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
    VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;

using CopyList = boost::container::small_vector<VkBufferCopy, 8>;

// The size must not be 0, which Vulkan rejects. With exclusive sharing the queue family list is
// ignored and stays empty.
VkBufferCreateInfo BufferInfo(VkDeviceSize size, VkBufferUsageFlags usage) {
    return VkBufferCreateInfo{
        .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .size = size,
        .usage = usage,
        .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .queueFamilyIndexCount = 0,
        .pQueueFamilyIndices = nullptr,
    };
}

// These usage bits are valid just where their extension is enabled, so they depend on the device
// and cannot be part of the constant above.
VkBufferUsageFlags ExtensionUsage(const Device& device) {
    VkBufferUsageFlags usage = 0;
    if (device.Extensions().transform_feedback) {
        usage |= VK_BUFFER_USAGE_TRANSFORM_FEEDBACK_BUFFER_BIT_EXT;
    }
    if (device.Extensions().conditional_rendering) {
        usage |= VK_BUFFER_USAGE_CONDITIONAL_RENDERING_BIT_EXT;
    }
    return usage;
}

// Up to eight regions fit inside the small vector without a heap allocation. The result is a copy,
// so the caller's span need not outlive the call that records it.
CopyList ToVkCopies(std::span<const VideoCommon::BufferCopy> copies) {
    CopyList result;
    result.reserve(copies.size());
    for (const VideoCommon::BufferCopy& copy : copies) {
        result.push_back(VkBufferCopy{
            .srcOffset = copy.src_offset,
            .dstOffset = copy.dst_offset,
            .size = copy.size,
        });
    }
    return result;
}

// Makes earlier writes visible to the transfer. The write bit in the destination mask is needed as
// well: it orders a copy that overwrites bytes after the older write to them.
constexpr VkMemoryBarrier READ_BARRIER{
    .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
    .pNext = nullptr,
    .srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT,
    .dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT,
};
// Makes the bytes a transfer wrote visible to later reads and writes in the stages of
// AFTER_COPY_STAGES.
constexpr VkMemoryBarrier WRITE_BARRIER{
    .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
    .pNext = nullptr,
    .srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
    .dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
};
constexpr VkPipelineStageFlags BEFORE_COPY_STAGES = VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT |
                                                    VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT |
                                                    VK_PIPELINE_STAGE_TRANSFER_BIT;
// The transfer stage is absent here: a later copy waits through its own pre-copy barrier, whose
// source stages include transfers.
constexpr VkPipelineStageFlags AFTER_COPY_STAGES =
    VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;

// A global memory barrier names no buffer, so one call covers any number of copies that follow it.
void RecordPreCopyBarrier(vk::CommandBuffer cmdbuf) {
    cmdbuf.PipelineBarrier(BEFORE_COPY_STAGES, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, READ_BARRIER, {},
                           {});
}

void RecordPostCopyBarrier(vk::CommandBuffer cmdbuf) {
    cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT, AFTER_COPY_STAGES, 0, WRITE_BARRIER, {},
                           {});
}

// A run of `count` low bits; 0 and 64 or more give every bit.
constexpr u64 LowBits(u64 count) {
    // Full runs are split off because shifting a 64-bit value by 64 is undefined in C++.
    // LowBits(3) gives 0b111.
    return count == 0 || count >= 64 ? ~u64{0} : (u64{1} << count) - 1;
}

// One word stands for a page and one bit for a chunk. Both indices are inclusive; the masks belong
// to the first and last word, and the words between them count as wholly covered.
struct UsageRange {
    u64 first;
    u64 last;
    u64 first_mask;
    u64 last_mask;
};

// A size of 0 does not give an empty range: the first mask still covers everything from the
// starting chunk to the end of its page.
UsageRange UsageRangeOf(u64 offset, u64 size) {
    constexpr u64 page = u64{1} << Buffer::USAGE_PAGE_BITS;
    constexpr u64 chunk = u64{1} << Buffer::USAGE_CHUNK_BITS;
    const u64 end = offset + size;
    const u64 first = offset >> Buffer::USAGE_PAGE_BITS;
    // Every chunk of the first page the range touches: a range not aligned
    // to 64 bytes reaches one more chunk than its size alone counts. Under
    // 64 bytes, every chunk from the first to the page's end.
    const u64 first_page_end = std::min(end, (first + 1) * page);
    // With 64-byte chunks, offset 100 and size 200 end at 300: (300 + 63) / 64 - 100 / 64 is 5 - 1
    // = 4 chunks. The first mask is then 0b1111 shifted left by 1, which covers chunks 1 to 4.
    const u64 touched = (first_page_end + chunk - 1) / chunk - offset / chunk;
    return UsageRange{
        .first = first,
        .last = end >> Buffer::USAGE_PAGE_BITS,
        .first_mask = LowBits(size < chunk ? 0 : touched) << ((offset / chunk) % 64),
        .last_mask = LowBits((end / chunk) % 64),
    };
}

} // namespace

// With null descriptors the handle stays null, and the binding methods take that as nothing bound.
// Otherwise this object owns a zero-filled buffer of its own, separate from the runtime's
// null_buffer.
Buffer::Buffer(BufferCacheRuntime& runtime, VideoCommon::NullBufferParams null_params)
    : BufferBase{null_params}, scheduler{&runtime.scheduler}, usage_words(2) {
    if (runtime.device.IsNullDescriptorSupported()) {
        return;
    }
    device = &runtime.device;
    buffer = runtime.CreateNullBuffer();
    is_null = true;
}

// The extra usage word serves ranges that end exactly at the end of the buffer: UsageRangeOf then
// gives size_ >> USAGE_PAGE_BITS as the last word, and that word has to exist.
Buffer::Buffer(BufferCacheRuntime& runtime, u64 device_address_, u64 size_)
    : BufferBase{device_address_, size_}, device{&runtime.device}, scheduler{&runtime.scheduler},
      usage_words((size_ >> USAGE_PAGE_BITS) + 1) {
    buffer = runtime.memory_allocator.CreateBuffer(
        BufferInfo(SizeBytes(), CACHE_BUFFER_USAGE | ExtensionUsage(*device)), MemoryUsage::DeviceLocal);
    if (device->HasDebuggingToolAttached()) {
        buffer.SetObjectNameEXT(fmt::format("Buffer 0x{:x}", DeviceAddress()).c_str());
    }
}

// Views are cached by offset, size and format, so repeated binds share one handle. The buffer's
// list owns them, and callers must not destroy what they get. A null result is possible and means
// a null descriptor.
VkBufferView Buffer::View(u32 offset, u32 size, ZirerOvod::Surface::PixelFormat format) {
    if (device == nullptr) {
        return VK_NULL_HANDLE;
    }
    // All ranges of the null buffer collapse to one cache key per format, so changing guest
    // offsets do not create view after view.
    if (is_null) {
        offset = 0;
        size = 0;
    }
    const auto it = std::ranges::find_if(views, [&](const BufferView& view) {
        return view.offset == offset && view.size == size && view.format == format;
    });
    if (it != views.end()) {
        return *it->handle;
    }
    // The null buffer's views cover the whole of it: a range of 0 is not
    // a valid view.
    const VkDeviceSize range = is_null ? VK_WHOLE_SIZE : VkDeviceSize{size};
    vk::BufferView handle = device->GetLogical().CreateBufferView(VkBufferViewCreateInfo{
        .sType = VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .buffer = *buffer,
        .format = MaxwellToVK::SurfaceFormat(*device, FormatType::Buffer, false, format).format,
        .offset = offset,
        .range = range,
    });
    // Read before the move below, since the owning wrapper gives up its handle there.
    const VkBufferView raw = *handle;
    views.push_back(BufferView{offset, size, format, std::move(handle)});
    return raw;
}

// Has to be called for ranges that recorded work touches: a use that goes unmarked could let
// CanReorderUpload place an upload ahead of the work that reads those bytes.
void Buffer::MarkUsage(u64 offset, u64 size) {
    const UsageRange range = UsageRangeOf(offset, size);
    if (range.first <= range.last && range.last < usage_words.size()) {
        usage_words[range.first] |= range.first_mask;
        if (range.first != range.last) {
            // Fills the whole words strictly between the two ends; nothing is filled when the
            // pages are adjacent.
            std::fill(usage_words.begin() + static_cast<std::ptrdiff_t>(range.first + 1),
                      usage_words.begin() + static_cast<std::ptrdiff_t>(range.last), ~u64{0});
            usage_words[range.last] |= range.last_mask;
        }
    }
    // One tick serves the whole buffer, because ResetUsageIfDone clears all the words together and
    // so needs just the latest use.
    last_use_tick = scheduler->CurrentTick();
}

// Tests the destination ranges against the bits that MarkUsage sets. One hit refuses the whole
// batch, since CopyBuffer records all copies of a batch in the same command buffer.
bool Buffer::CanReorderUpload(std::span<const VideoCommon::BufferCopy> copies) const {
    if (Settings::values.disable_buffer_reorder.GetValue()) {
        return false;
    }
    for (const VideoCommon::BufferCopy& copy : copies) {
        const UsageRange range = UsageRangeOf(copy.dst_offset, copy.size);
        if (range.last < range.first || range.last >= usage_words.size()) {
            continue;
        }
        if ((usage_words[range.first] & range.first_mask) != 0) {
            return false;
        }
        for (u64 word = range.first + 1; word < range.last; ++word) {
            if (usage_words[word] != 0) {
                return false;
            }
        }
        if ((usage_words[range.last] & range.last_mask) != 0) {
            return false;
        }
    }
    return true;
}

// The bits stay until the GPU has passed the latest use. A buffer used in every frame therefore
// keeps gathering bits until the GPU catches up with it.
void Buffer::ResetUsageIfDone(u64 known_gpu_tick) {
    if (last_use_tick <= known_gpu_tick) {
        std::ranges::fill(usage_words, u64{0});
    }
}

QuadIndexBuffer::QuadIndexBuffer(const Device& device_, MemoryAllocator& memory_allocator_,
                                 Scheduler& scheduler_, StagingBufferPool& staging_pool_)
    : device{device_}, memory_allocator{memory_allocator_}, scheduler{scheduler_},
      staging_pool{staging_pool_} {}

QuadIndexBuffer::~QuadIndexBuffer() = default;

u32 QuadIndexBuffer::BytesPerIndex(VkIndexType type) {
    switch (type) {
    case VK_INDEX_TYPE_UINT8_EXT:
        return 1;
    case VK_INDEX_TYPE_UINT16:
        return 2;
    case VK_INDEX_TYPE_UINT32:
        return 4;
    default:
        ASSERT_MSG(false, "Invalid index type={}", static_cast<u32>(type));
        return 4;
    }
}

// Chooses by the vertex count, while the highest vertex is one less: 255 vertices end at 254 and
// use 8 bits where the extension exists, 256 go to 16 bits, and 65536 go to 32.
VkIndexType QuadIndexBuffer::TypeFor(u64 vertex_count) const {
    if (vertex_count <= 0xFF && device.Extensions().index_type_uint8) {
        return VK_INDEX_TYPE_UINT8_EXT;
    }
    return vertex_count <= 0xFFFF ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32;
}

// A quad takes six indices for two triangles, and the table is stored four times, once for each
// starting vertex modulo 4. Ten quads with 16-bit indices take 10 * 6 * 2 * 4 = 480 bytes.
u64 QuadIndexBuffer::ByteSizeFor(u64 vertex_count, VkIndexType type) const {
    return GetQuadsNum(vertex_count) * 6 * BytesPerIndex(type) * 4;
}

// num_indices holds the vertex count the table was built for, so a draw reaching no further reuses
// it. A result of false leaves the old table and its fields as they were, but that table is too
// short for the draw and must not be bound for it.
bool QuadIndexBuffer::UpdateBuffer(u64 vertex_count) {
    if (vertex_count <= num_indices) {
        return true;
    }
    const VkIndexType type = TypeFor(vertex_count);
    const u64 size = ByteSizeFor(vertex_count, type);
    if (size > MAX_SIZE) {
        LOG_ERROR(Render_Vulkan, "Quad draw reaching vertex {} needs 0x{:x} index bytes, more than 0x{:x}",
                  vertex_count, size, MAX_SIZE);
        return false;
    }
    // The old buffer may still be read by recorded draws.
    scheduler.Finish();
    // Fill reads num_indices and WriteIndices reads index_type, so both must be set before either
    // of the fills below.
    num_indices = static_cast<u32>(vertex_count);
    index_type = type;
    // Released before the new table is allocated, so the two are never held together. This is
    // allowed just because of the wait above.
    buffer = {};
    // Too few vertices for one quad leave no buffer at all, so BindBuffer must not follow;
    // BindQuadIndexBuffer turns such draws away beforehand.
    if (size == 0) {
        return true;
    }
    buffer = memory_allocator.CreateBuffer(
        BufferInfo(size, VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT),
        MemoryUsage::DeviceLocal);
    if (device.HasDebuggingToolAttached()) {
        buffer.SetObjectNameEXT("Quad LUT");
    }
    // Where device-local memory is also mapped, the table is written in place. Queue submission
    // makes flushed host writes visible to the GPU, so this path records no barrier.
    if (const std::span<u8> mapped = buffer.Mapped(); !mapped.empty()) {
        Fill(mapped.first(size));
        buffer.Flush();
        return true;
    }
    const StagingBufferRef staging = staging_pool.Request(size, MemoryUsage::Upload);
    Fill(staging.mapped_span.first(size));
    // Vulkan does not allow buffer copies inside a render pass.
    scheduler.RequestOutsideRenderPassOperationContext();
    scheduler.Record([src = staging.buffer, src_offset = staging.offset, dst = *buffer,
                      size](vk::CommandBuffer cmdbuf) {
        const VkBufferCopy copy{.srcOffset = src_offset, .dstOffset = 0, .size = size};
        cmdbuf.CopyBuffer(src, dst, copy);
        // Indices are fetched in the vertex input stage. Without this barrier a draw could read
        // the table before the copy has landed.
        const VkBufferMemoryBarrier barrier{
            .sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER,
            .pNext = nullptr,
            .srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
            .dstAccessMask = VK_ACCESS_INDEX_READ_BIT,
            .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .buffer = dst,
            .offset = 0,
            .size = size,
        };
        cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, 0,
                               {}, barrier, {});
    });
    return true;
}

// BindBuffer relies on this layout: copy c begins at c * quads * quad_size, and its quads start
// from vertex c. The bytes written add up to ByteSizeFor(num_indices, index_type).
void QuadIndexBuffer::Fill(std::span<u8> dst) const {
    const u32 quad_size = 6 * BytesPerIndex(index_type);
    const u64 quads = GetQuadsNum(num_indices);
    u8* cursor = dst.data();
    for (u32 copy = 0; copy < 4; ++copy) {
        for (u64 quad = 0; quad < quads; ++quad) {
            MakeAndUpdateIndices(cursor, quad_size, static_cast<u32>(quad), copy);
            cursor += quad_size;
        }
    }
}

// Picks a copy by first % 4, then skips whole quads. For a quad list with 10 quads, 16-bit indices
// and first = 6, where GetQuadsNum(6) is 1, the offset is (10 * 2 + 1) * 6 * 2 = 252 bytes, and
// the index found there is 2 + 4 * 1 = 6. UpdateBuffer must have succeeded first.
void QuadIndexBuffer::BindBuffer(u32 first) {
    const u64 quads = GetQuadsNum(num_indices);
    const u64 offset = (quads * (first % 4) + GetQuadsNum(first)) * 6 * BytesPerIndex(index_type);
    scheduler.Record([buffer = *buffer, offset, type = index_type](vk::CommandBuffer cmdbuf) {
        cmdbuf.BindIndexBuffer(buffer, offset, type);
    });
}

// Writes exactly the quad_size bytes by which Fill advances, as both follow from index_type. The
// wider types go through memcpy because dst is a plain byte position.
void QuadIndexBuffer::WriteIndices(u8* dst, std::span<const u32, 6> indices) const {
    switch (index_type) {
    case VK_INDEX_TYPE_UINT8_EXT:
        for (size_t i = 0; i < indices.size(); ++i) {
            dst[i] = static_cast<u8>(indices[i]);
        }
        return;
    case VK_INDEX_TYPE_UINT16:
        for (size_t i = 0; i < indices.size(); ++i) {
            const u16 value = static_cast<u16>(indices[i]);
            std::memcpy(dst + i * sizeof(value), &value, sizeof(value));
        }
        return;
    case VK_INDEX_TYPE_UINT32:
        std::memcpy(dst, indices.data(), indices.size_bytes());
        return;
    default:
        ASSERT(false);
        return;
    }
}

// Quad 1 of copy 0 has base 4 and becomes 4, 5, 6 and 4, 6, 7: two triangles that share the edge
// from the first vertex to the third.
void QuadArrayIndexBuffer::MakeAndUpdateIndices(u8* dst, [[maybe_unused]] u32 quad_size, u32 quad,
                                                u32 first) const {
    const u32 base = first + 4 * quad;
    const std::array<u32, 6> indices{base, base + 1, base + 2, base, base + 2, base + 3};
    WriteIndices(dst, indices);
}

// Neighbouring quads of a strip share two vertices, so the base moves by 2. Quad 1 of copy 0 has
// base 2 and becomes 2, 5, 3 and 2, 4, 5, which share the edge between 2 and 5.
void QuadStripIndexBuffer::MakeAndUpdateIndices(u8* dst, [[maybe_unused]] u32 quad_size, u32 quad,
                                                u32 first) const {
    const u32 base = first + 2 * quad;
    const std::array<u32, 6> indices{base, base + 3, base + 1, base, base + 2, base + 3};
    WriteIndices(dst, indices);
}

// Both quad tables start out without contents; UpdateBuffer builds one when a draw first needs it.
BufferCacheRuntime::BufferCacheRuntime(const Device& device_, MemoryAllocator& memory_allocator_,
                                       Scheduler& scheduler_, StagingBufferPool& staging_pool_,
                                       UpdateDescriptorQueue& guest_descriptor_queue_,
                                       UpdateDescriptorQueue& compute_pass_descriptor_queue,
                                       DescriptorPool& descriptor_pool)
    : device{device_}, memory_allocator{memory_allocator_}, scheduler{scheduler_},
      staging_pool{staging_pool_}, guest_descriptor_queue{guest_descriptor_queue_},
      quad_array_index_buffer{std::make_shared<QuadArrayIndexBuffer>(device_, memory_allocator_,
                                                                     scheduler_, staging_pool_)},
      quad_strip_index_buffer{std::make_shared<QuadStripIndexBuffer>(device_, memory_allocator_,
                                                                     scheduler_, staging_pool_)} {
    // A pass may stay null. BindIndexBuffer checks the pointer before use and falls back to the
    // null buffer, so new users of a pass need the same check.
    if (device.IsStorageBuffer8BitSupported() && device.IsStorageBuffer16BitSupported()) {
        uint8_pass = std::make_unique<Uint8Pass>(device, scheduler, descriptor_pool, staging_pool,
                                                 compute_pass_descriptor_queue);
    }
    // The quad program reads the trailing bytes of 8- and 16-bit indices
    // one by one.
    if (device.IsStorageBuffer8BitSupported()) {
        quad_index_pass = std::make_unique<QuadIndexedPass>(device, scheduler, descriptor_pool, staging_pool,
                                                            compute_pass_descriptor_queue);
    }
    const VkDriverId driver = device.GetDriverID();
    // The device's dynamic storage buffer limit is taken over just for these two drivers. Others
    // get ~0u, which acts as no limit in a comparison.
    storage_limit_enabled =
        driver == VK_DRIVER_ID_QUALCOMM_PROPRIETARY || driver == VK_DRIVER_ID_ARM_PROPRIETARY;
    storage_buffer_limit =
        storage_limit_enabled ? device.GetLimits().maxDescriptorSetStorageBuffersDynamic : ~0u;
}

BufferCacheRuntime::~BufferCacheRuntime() = default;

// The GPU tick is read once for all buffers. If the GPU advances during the loop, a buffer merely
// keeps its bits until a later call.
void BufferCacheRuntime::TickFrame(Common::SlotVector<Buffer>& slot_buffers) noexcept {
    const u64 known_tick = KnownGpuTick();
    for (auto [id, buffer] : slot_buffers) {
        buffer->ResetUsageIfDone(known_tick);
    }
}

void BufferCacheRuntime::Finish() {
    scheduler.Finish();
}

u64 BufferCacheRuntime::GetDeviceLocalMemory() const {
    return device.GetDeviceLocalMemory();
}

u64 BufferCacheRuntime::GetDeviceMemoryUsage() const {
    return device.GetDeviceMemoryUsage();
}

bool BufferCacheRuntime::CanReportMemoryUsage() const {
    return device.Extensions().memory_budget;
}

// Vulkan requires uniform descriptor offsets to be multiples of this. BindUniformBuffer passes
// offsets on unchanged, so callers have to align them.
u32 BufferCacheRuntime::GetUniformBufferAlignment() const {
    return static_cast<u32>(device.GetLimits().minUniformBufferOffsetAlignment);
}

// The same rule holds for the offsets given to BindStorageBuffer.
u32 BufferCacheRuntime::GetStorageBufferAlignment() const {
    return static_cast<u32>(device.GetLimits().minStorageBufferOffsetAlignment);
}

u64 BufferCacheRuntime::CurrentTick() const {
    return scheduler.CurrentTick();
}

u64 BufferCacheRuntime::KnownGpuTick() const {
    return scheduler.GetMasterSemaphore().KnownGpuTick();
}

// Tick 0 returns at once. A tick at or above the current one belongs to work that is still being
// recorded, so it is flushed first; otherwise the semaphore would not reach it and the wait would
// not end.
void BufferCacheRuntime::Wait(u64 tick) {
    if (tick == 0) {
        return;
    }
    if (tick >= scheduler.CurrentTick()) {
        scheduler.Flush();
    }
    scheduler.GetMasterSemaphore().Wait(tick);
}

StagingBufferRef BufferCacheRuntime::UploadStagingBuffer(size_t size) {
    return staging_pool.Request(size, MemoryUsage::Upload);
}

StagingBufferRef BufferCacheRuntime::DownloadStagingBuffer(size_t size, bool deferred) {
    return staging_pool.Request(size, MemoryUsage::Download, deferred);
}

void BufferCacheRuntime::FreeDeferredStagingBuffer(StagingBufferRef& ref) {
    staging_pool.FreeDeferred(ref);
}

bool BufferCacheRuntime::CanReorderUpload(const Buffer& buffer,
                                          std::span<const VideoCommon::BufferCopy> copies) const {
    return buffer.CanReorderUpload(copies);
}

// A null handle on either side drops the copy silently. With `barrier` false the caller is
// responsible for ordering the copy against other work.
void BufferCacheRuntime::CopyBuffer(VkBuffer dst_buffer, VkBuffer src_buffer,
                                    std::span<const VideoCommon::BufferCopy> copies, bool barrier,
                                    bool can_reorder_upload) {
    if (dst_buffer == VK_NULL_HANDLE || src_buffer == VK_NULL_HANDLE) {
        return;
    }
    CopyList vk_copies = ToVkCopies(copies);
    // Needs both the stream buffer as source and the caller's word that CanReorderUpload allowed
    // these copies. The render pass stays open, because the copy goes into the other command
    // buffer, and `barrier` has no effect on this path.
    if (src_buffer == staging_pool.StreamBuffer() && can_reorder_upload) {
        // Ahead of the frame's work: nothing recorded so far reads these
        // bytes.
        scheduler.Record([src_buffer, dst_buffer, vk_copies = std::move(vk_copies)](
                             vk::CommandBuffer, vk::CommandBuffer upload_cmdbuf) {
            upload_cmdbuf.CopyBuffer(src_buffer, dst_buffer, vk_copies);
        });
        return;
    }
    scheduler.RequestOutsideRenderPassOperationContext();
    scheduler.Record([src_buffer, dst_buffer, vk_copies = std::move(vk_copies),
                      barrier](vk::CommandBuffer cmdbuf) {
        if (barrier) {
            RecordPreCopyBarrier(cmdbuf);
        }
        cmdbuf.CopyBuffer(src_buffer, dst_buffer, vk_copies);
        if (barrier) {
            RecordPostCopyBarrier(cmdbuf);
        }
    });
}

// Opens a run of copies made with `barrier` false, and PostCopyBarrier closes it, so one pair of
// barriers serves the whole run.
void BufferCacheRuntime::PreCopyBarrier() {
    scheduler.RequestOutsideRenderPassOperationContext();
    scheduler.Record([](vk::CommandBuffer cmdbuf) { RecordPreCopyBarrier(cmdbuf); });
}

void BufferCacheRuntime::PostCopyBarrier() {
    scheduler.RequestOutsideRenderPassOperationContext();
    scheduler.Record([](vk::CommandBuffer cmdbuf) { RecordPostCopyBarrier(cmdbuf); });
}

// Repeats the 32-bit value over the range. Vulkan requires the offset to be a multiple of 4, and
// the size too unless it is VK_WHOLE_SIZE. The barriers are always recorded, with no option to
// leave them out as in CopyBuffer.
void BufferCacheRuntime::ClearBuffer(VkBuffer dest_buffer, u32 offset, size_t size, u32 value) {
    if (dest_buffer == VK_NULL_HANDLE) {
        return;
    }
    scheduler.RequestOutsideRenderPassOperationContext();
    scheduler.Record([dest_buffer, offset, size, value](vk::CommandBuffer cmdbuf) {
        RecordPreCopyBarrier(cmdbuf);
        cmdbuf.FillBuffer(dest_buffer, offset, size, value);
        RecordPostCopyBarrier(cmdbuf);
    });
}

// Filled with zeros, so reads through a missing binding give 0. The fill is a transfer command, so
// creating the buffer leaves any open render pass. The returned owner must stay alive until the
// recorded fill has run.
vk::Buffer BufferCacheRuntime::CreateNullBuffer() {
    VkBufferUsageFlags usage = NULL_BUFFER_USAGE;
    // Needed because this buffer also replaces missing transform feedback buffers.
    if (device.Extensions().transform_feedback) {
        usage |= VK_BUFFER_USAGE_TRANSFORM_FEEDBACK_BUFFER_BIT_EXT;
    }
    vk::Buffer buffer =
        memory_allocator.CreateBuffer(BufferInfo(NULL_BUFFER_SIZE, usage), MemoryUsage::DeviceLocal);
    if (device.HasDebuggingToolAttached()) {
        buffer.SetObjectNameEXT("Null buffer");
    }
    scheduler.RequestOutsideRenderPassOperationContext();
    scheduler.Record([handle = *buffer](vk::CommandBuffer cmdbuf) {
        cmdbuf.FillBuffer(handle, 0, VK_WHOLE_SIZE, 0);
    });
    return buffer;
}

// Creation waits for the first missing binding. Callers must run this before they dereference
// null_buffer and before their own Record call, since creation records commands too.
void BufferCacheRuntime::ReserveNullBuffer() {
    if (!null_buffer) {
        null_buffer = CreateNullBuffer();
    }
}

// Each index read from the zeros is 0, so a triangle drawn with them collapses to a single vertex.
// The null descriptor feature does not cover index buffers, so this is used on devices with it as
// well.
void BufferCacheRuntime::BindNullIndexBuffer() {
    ReserveNullBuffer();
    scheduler.Record([buffer = *null_buffer](vk::CommandBuffer cmdbuf) {
        cmdbuf.BindIndexBuffer(buffer, 0, VK_INDEX_TYPE_UINT32);
    });
}

// The guest's buffer and offset may be replaced on the way: a conversion pass returns a buffer and
// offset of its own, and index_type must then match the converted width. Each path that cannot
// convert ends with the null index buffer bound, so no earlier binding is left in place.
void BufferCacheRuntime::BindIndexBuffer(u32 topology, u32 index_format, u32 first, u32 count,
                                         VkBuffer buffer, u32 offset, [[maybe_unused]] u32 size) {
    // Formats 0, 1 and 2 pass. The test comes first because the value is later converted to a
    // Vulkan type and cast to the guest's enum.
    if (index_format > 2) {
        LOG_ERROR(Render_Vulkan, "Index format {} is not an index size; the null buffer is bound",
                  index_format);
        BindNullIndexBuffer();
        return;
    }
    if (buffer == VK_NULL_HANDLE) {
        // Nothing to read, and nothing for a conversion to read either.
        BindNullIndexBuffer();
        return;
    }
    VkIndexType index_type = MaxwellToVK::IndexFormat(index_format);
    VkDeviceSize vk_offset = offset;
    // Quads are handled before the 8-bit case because their pass takes the guest's index format
    // itself and yields 32-bit indices. An 8-bit quad draw thus goes through one conversion, not
    // two.
    if (topology == TOPOLOGY_QUADS || topology == TOPOLOGY_QUAD_STRIP) {
        if (!quad_index_pass) {
            LOG_ERROR(Render_Vulkan, "Indexed quads cannot be expanded on this device; the null buffer is bound");
            BindNullIndexBuffer();
            return;
        }
        std::tie(buffer, vk_offset) = quad_index_pass->Assemble(
            static_cast<Tegra::Engines::Maxwell3D::Regs::IndexFormat>(index_format), count, first, buffer,
            offset, topology == TOPOLOGY_QUAD_STRIP);
        index_type = VK_INDEX_TYPE_UINT32;
    } else if (index_type == VK_INDEX_TYPE_UINT8_EXT && !device.Extensions().index_type_uint8) {
        if (!uint8_pass) {
            // Read as 16-bit values the indices would run past their range.
            LOG_ERROR(Render_Vulkan,
                      "8-bit indices cannot be converted on this device; the null buffer is bound");
            BindNullIndexBuffer();
            return;
        }
        std::tie(buffer, vk_offset) = uint8_pass->Assemble(count, buffer, offset);
        index_type = VK_INDEX_TYPE_UINT16;
    }
    scheduler.Record([buffer, vk_offset, index_type](vk::CommandBuffer cmdbuf) {
        cmdbuf.BindIndexBuffer(buffer, vk_offset, index_type);
    });
}

// Serves quad draws that have no index buffer of their own. Other topologies return early and
// leave the current index binding alone.
void BufferCacheRuntime::BindQuadIndexBuffer(u32 topology, u32 first, u32 count) {
    QuadIndexBuffer* quad_buffer = nullptr;
    if (topology == TOPOLOGY_QUADS) {
        quad_buffer = quad_array_index_buffer.get();
    } else if (topology == TOPOLOGY_QUAD_STRIP) {
        quad_buffer = quad_strip_index_buffer.get();
    } else {
        return;
    }
    // The table counts from vertex 0, so it has to reach first + count and not just count. The sum
    // is 64-bit because first = 0xFFFFFFFF with count = 4 would wrap to 3 in 32 bits and pass for
    // a tiny draw.
    const u64 vertex_end = u64{first} + count;
    if (count == 0 || quad_buffer->GetQuadsNum(vertex_end) == 0) {
        // Nothing to draw: no index buffer of size 0 can exist.
        BindNullIndexBuffer();
        return;
    }
    if (!quad_buffer->UpdateBuffer(vertex_end)) {
        BindNullIndexBuffer();
        return;
    }
    quad_buffer->BindBuffer(first);
}

void BufferCacheRuntime::BindVertexBuffer(u32 index, VkBuffer buffer, u32 offset, u32 size,
                                          u32 stride) {
    // Vulkan does not accept binding numbers at or above this limit, so such a binding is dropped.
    if (index >= device.GetLimits().maxVertexInputBindings) {
        return;
    }
    if (buffer == VK_NULL_HANDLE && !device.IsNullDescriptorSupported()) {
        ReserveNullBuffer();
        buffer = *null_buffer;
        offset = 0;
    }
    // The plain bind command carries neither size nor stride. The stride then comes from the
    // vertex input state of the pipeline.
    if (!device.Extensions().extended_dynamic_state) {
        scheduler.Record([index, buffer, offset](vk::CommandBuffer cmdbuf) {
            const VkDeviceSize vk_offset = offset;
            cmdbuf.BindVertexBuffers(index, 1, &buffer, &vk_offset);
        });
        return;
    }
    const bool is_null = buffer == VK_NULL_HANDLE;
    const VkDeviceSize vk_offset = is_null ? 0 : offset;
    const VkDeviceSize vk_size = is_null ? VK_WHOLE_SIZE : size;
    const VkDeviceSize vk_stride = stride;
    scheduler.Record([index, buffer, vk_offset, vk_size, vk_stride](vk::CommandBuffer cmdbuf) {
        cmdbuf.BindVertexBuffers2EXT(index, 1, &buffer, &vk_offset, &vk_size, &vk_stride);
    });
}

void BufferCacheRuntime::BindVertexBuffers(VideoCommon::HostBindings<Buffer>& bindings) {
    constexpr u32 capacity = VideoCommon::HostBindings<Buffer>::CAPACITY;
    const u32 limit = device.GetLimits().maxVertexInputBindings;
    // A min_index at or past the limit makes end equal to first at most, so nothing is bound. Past
    // the return, first therefore equals min_index, and entry i of the lists belongs to binding
    // first + i. With min_index 2, max_index 5 and three buffers, bindings 2 to 4 are set.
    // Clamping before the addition also keeps the sum from wrapping.
    const u32 first = std::min(bindings.min_index, limit);
    const u32 end = std::min({bindings.max_index, limit, first + static_cast<u32>(bindings.buffers.size())});
    if (end <= first) {
        return;
    }
    // Fixed arrays let the lambda carry the values by copy, so `bindings` may change before the
    // commands run.
    std::array<VkBuffer, capacity> handles{};
    std::array<VkDeviceSize, capacity> offsets{};
    std::array<VkDeviceSize, capacity> sizes{};
    std::array<VkDeviceSize, capacity> strides{};
    const u32 count = std::min(end - first, capacity);
    for (u32 i = 0; i < count; ++i) {
        handles[i] = bindings.buffers[i]->Handle();
        offsets[i] = bindings.offsets[i];
        sizes[i] = bindings.sizes[i];
        strides[i] = bindings.strides[i];
        if (handles[i] == VK_NULL_HANDLE) {
            // Vulkan requires offset 0 with a null handle. It suits the null buffer too, which a
            // guest offset could overrun.
            offsets[i] = 0;
            sizes[i] = VK_WHOLE_SIZE;
            if (!device.IsNullDescriptorSupported()) {
                ReserveNullBuffer();
                handles[i] = *null_buffer;
            }
        }
    }
    if (device.Extensions().extended_dynamic_state) {
        scheduler.Record([first, count, handles, offsets, sizes, strides](vk::CommandBuffer cmdbuf) {
            cmdbuf.BindVertexBuffers2EXT(first, count, handles.data(), offsets.data(), sizes.data(),
                                         strides.data());
        });
        return;
    }
    scheduler.Record([first, count, handles, offsets](vk::CommandBuffer cmdbuf) {
        cmdbuf.BindVertexBuffers(first, count, handles.data(), offsets.data());
    });
}

void BufferCacheRuntime::BindTransformFeedbackBuffer(u32 index, VkBuffer buffer, u32 offset,
                                                     u32 size) {
    if (!device.Extensions().transform_feedback) {
        return;
    }
    if (buffer == VK_NULL_HANDLE) {
        // Transform feedback needs a real buffer even where null descriptors exist. Size 0 leaves
        // no room for captured vertices, so the zeros that other bindings read stay intact.
        ReserveNullBuffer();
        buffer = *null_buffer;
        offset = 0;
        size = 0;
    }
    const VkDeviceSize vk_offset = offset;
    const VkDeviceSize vk_size = size;
    scheduler.Record([index, buffer, vk_offset, vk_size](vk::CommandBuffer cmdbuf) {
        cmdbuf.BindTransformFeedbackBuffersEXT(index, 1, &buffer, &vk_offset, &vk_size);
    });
}

// Unlike BindVertexBuffers, this ignores min_index and max_index and starts at binding 0, so an
// entry's position in the list is its binding number.
void BufferCacheRuntime::BindTransformFeedbackBuffers(VideoCommon::HostBindings<Buffer>& bindings) {
    if (!device.Extensions().transform_feedback) {
        return;
    }
    constexpr u32 capacity = VideoCommon::HostBindings<Buffer>::CAPACITY;
    std::array<VkBuffer, capacity> handles{};
    std::array<VkDeviceSize, capacity> offsets{};
    std::array<VkDeviceSize, capacity> sizes{};
    // Entries beyond the capacity are left out, which keeps the loop inside the fixed arrays.
    const u32 count = static_cast<u32>(std::min<size_t>(bindings.buffers.size(), capacity));
    for (u32 i = 0; i < count; ++i) {
        handles[i] = bindings.buffers[i]->Handle();
        offsets[i] = bindings.offsets[i];
        sizes[i] = bindings.sizes[i];
        if (handles[i] == VK_NULL_HANDLE) {
            ReserveNullBuffer();
            handles[i] = *null_buffer;
            offsets[i] = 0;
            sizes[i] = 0;
        }
    }
    // Vulkan requires at least one binding in this command.
    if (count == 0) {
        return;
    }
    scheduler.Record([count, handles, offsets, sizes](vk::CommandBuffer cmdbuf) {
        cmdbuf.BindTransformFeedbackBuffersEXT(0, count, handles.data(), offsets.data(), sizes.data());
    });
}

// Adds exactly one entry whatever the input is. The queue gets no binding number, so leaving an
// entry out would shift those that follow. A real buffer with size 0 is treated like a missing
// one.
void BufferCacheRuntime::AddBufferEntry(VkBuffer buffer, u32 offset, u32 size) {
    if (buffer != VK_NULL_HANDLE && size != 0) {
        guest_descriptor_queue.AddBuffer(buffer, offset, size);
        return;
    }
    // Nothing to read: a null descriptor, or the whole null buffer (a
    // range of 0 is not a valid descriptor).
    if (device.IsNullDescriptorSupported()) {
        guest_descriptor_queue.AddBuffer(VK_NULL_HANDLE, 0, VK_WHOLE_SIZE);
        return;
    }
    ReserveNullBuffer();
    guest_descriptor_queue.AddBuffer(*null_buffer, 0, VK_WHOLE_SIZE);
}

void BufferCacheRuntime::BindUniformBuffer(const Buffer& buffer, u32 offset, u32 size) {
    AddBufferEntry(buffer.Handle(), offset, size);
}

void BufferCacheRuntime::BindStorageBuffer(const Buffer& buffer, u32 offset, u32 size,
                                           [[maybe_unused]] bool is_written) {
    AddBufferEntry(buffer.Handle(), offset, size);
}

// For a null buffer on a device with null descriptors, View returns VK_NULL_HANDLE, and that is
// queued like any other view so the entry keeps its place.
void BufferCacheRuntime::BindTextureBuffer(Buffer& buffer, u32 offset, u32 size,
                                           ZirerOvod::Surface::PixelFormat format) {
    guest_descriptor_queue.AddTexelBuffer(buffer.View(offset, size, format));
}

// The descriptor is queued before the data exists: the caller must fill the returned span before
// the GPU runs the work that reads it. The span is cut to `size` bytes even if the staging area is
// larger. With size 0 the span is empty and a null binding is queued.
std::span<u8> BufferCacheRuntime::BindMappedUniformBuffer(u32 size) {
    const StagingBufferRef staging = staging_pool.Request(size, MemoryUsage::Upload);
    AddBufferEntry(staging.buffer, static_cast<u32>(staging.offset), size);
    return staging.mapped_span.first(size);
}

} // namespace Vulkan
