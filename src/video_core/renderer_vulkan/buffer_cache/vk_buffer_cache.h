// The Vulkan half of the buffer cache: host buffers behind cached guest
// ranges (with a usage bitmap deciding whether an upload may run ahead of
// earlier GPU work, and their texel-buffer views), and the runtime that
// records copies, fills, barriers and index, vertex and transform-feedback
// binds, hands out staging memory and serves the draws Vulkan cannot take
// as they are: quads, quad strips and 8-bit indices. Every call comes from
// the GPU thread under the buffer cache's lock; recorded commands capture
// plain values only.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "common/common_types.h"
#include "common/slot_vector.h"
#include "video_core/buffer_cache/buffer_base.h"
#include "video_core/renderer_vulkan/vk_staging_buffer_pool.h"
#include "video_core/surface.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"
#include "video_core/vulkan_common/vulkan_resources.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

class BufferCacheRuntime;
class DescriptorPool;
class Device;
class QuadIndexedPass;
class Scheduler;
class Uint8Pass;
class UpdateDescriptorQueue;

class Buffer : public VideoCommon::BufferBase {
public:
    // One 64-byte chunk per bit, one word per 4 KiB page.
    static constexpr u64 USAGE_PAGE_BITS = 12;
    static constexpr u64 USAGE_CHUNK_BITS = 6;

    explicit Buffer(BufferCacheRuntime& runtime, VideoCommon::NullBufferParams null_params);
    explicit Buffer(BufferCacheRuntime& runtime, u64 device_address, u64 size);

    // The texel-buffer view of a range, made once per offset, size and
    // format; a null view without a host buffer.
    [[nodiscard]] VkBufferView View(u32 offset, u32 size, ZirerOvod::Surface::PixelFormat format);

    [[nodiscard]] VkBuffer Handle() const noexcept {
        return *buffer;
    }
    operator VkBuffer() const noexcept {
        return *buffer;
    }
    [[nodiscard]] bool IsNull() const noexcept {
        return is_null;
    }

    // Records that the GPU reads or writes the range at the current tick.
    void MarkUsage(u64 offset, u64 size);
    // Whether an upload into the copies' destinations may run before the
    // work recorded so far.
    [[nodiscard]] bool CanReorderUpload(std::span<const VideoCommon::BufferCopy> copies) const;
    // Forgets every use once the GPU has passed the last one.
    void ResetUsageIfDone(u64 known_gpu_tick);

    [[nodiscard]] std::span<const u64> UsageWords() const noexcept {
        return usage_words;
    }
    [[nodiscard]] u64 LastUseTick() const noexcept {
        return last_use_tick;
    }

private:
    struct BufferView {
        u32 offset;
        u32 size;
        ZirerOvod::Surface::PixelFormat format;
        vk::BufferView handle;
    };

    const Device* device{};
    Scheduler* scheduler{};
    vk::Buffer buffer;
    std::vector<BufferView> views;
    std::vector<u64> usage_words;
    u64 last_use_tick = 0;
    bool is_null = false;
};

// Index buffers that turn non-indexed quads (or quad strips) into
// triangle lists: four copies, one per first-vertex remainder, grown to
// the largest vertex count seen.
class QuadIndexBuffer {
public:
    // Index bytes the buffer may grow to; a draw needing more binds the
    // null buffer.
    static constexpr u64 MAX_SIZE = 256ULL << 20;

    QuadIndexBuffer(const Device& device, MemoryAllocator& memory_allocator, Scheduler& scheduler,
                    StagingBufferPool& staging_pool);
    virtual ~QuadIndexBuffer();
    QuadIndexBuffer(const QuadIndexBuffer&) = delete;
    QuadIndexBuffer& operator=(const QuadIndexBuffer&) = delete;

    // Makes room for draws reaching `vertex_count` (first + count) vertices;
    // false (with an Error line) when that would pass MAX_SIZE.
    [[nodiscard]] bool UpdateBuffer(u64 vertex_count);
    // Binds the copy and quad that start at `first`.
    void BindBuffer(u32 first);

    [[nodiscard]] VkIndexType IndexType() const noexcept {
        return index_type;
    }
    [[nodiscard]] u32 NumIndices() const noexcept {
        return num_indices;
    }
    [[nodiscard]] VkBuffer Handle() const noexcept {
        return *buffer;
    }
    [[nodiscard]] static u32 BytesPerIndex(VkIndexType type);
    // The byte size of the four copies for `vertex_count` vertices.
    [[nodiscard]] u64 ByteSizeFor(u64 vertex_count, VkIndexType type) const;
    [[nodiscard]] VkIndexType TypeFor(u64 vertex_count) const;

    [[nodiscard]] virtual u64 GetQuadsNum(u64 num_vertices) const = 0;
    // Writes the four copies for the current count into `dst` (as many
    // bytes as ByteSizeFor gives).
    void Fill(std::span<u8> dst) const;

protected:
    // Writes the six indices of one quad of copy `first` in the current
    // index type.
    virtual void MakeAndUpdateIndices(u8* dst, u32 quad_size, u32 quad, u32 first) const = 0;
    // Writes the indices in the current index type.
    void WriteIndices(u8* dst, std::span<const u32, 6> indices) const;

private:
    const Device& device;
    MemoryAllocator& memory_allocator;
    Scheduler& scheduler;
    StagingBufferPool& staging_pool;
    vk::Buffer buffer;
    VkIndexType index_type{};
    u32 num_indices = 0;
};

class QuadArrayIndexBuffer final : public QuadIndexBuffer {
public:
    using QuadIndexBuffer::QuadIndexBuffer;
    ~QuadArrayIndexBuffer() override = default;

    u64 GetQuadsNum(u64 num_vertices) const override {
        return num_vertices / 4;
    }

private:
    void MakeAndUpdateIndices(u8* dst, u32 quad_size, u32 quad, u32 first) const override;
};

class QuadStripIndexBuffer final : public QuadIndexBuffer {
public:
    using QuadIndexBuffer::QuadIndexBuffer;
    ~QuadStripIndexBuffer() override = default;

    u64 GetQuadsNum(u64 num_vertices) const override {
        return num_vertices < 4 ? 0 : (num_vertices - 2) / 2;
    }

private:
    void MakeAndUpdateIndices(u8* dst, u32 quad_size, u32 quad, u32 first) const override;
};

class BufferCacheRuntime {
    friend Buffer;

public:
    // Primitive topology codes of the 3D engine that the runtime expands.
    static constexpr u32 TOPOLOGY_QUADS = 7;
    static constexpr u32 TOPOLOGY_QUAD_STRIP = 8;

    explicit BufferCacheRuntime(const Device& device, MemoryAllocator& memory_allocator,
                                Scheduler& scheduler, StagingBufferPool& staging_pool,
                                UpdateDescriptorQueue& guest_descriptor_queue,
                                UpdateDescriptorQueue& compute_pass_descriptor_queue,
                                DescriptorPool& descriptor_pool);
    ~BufferCacheRuntime();
    BufferCacheRuntime(const BufferCacheRuntime&) = delete;
    BufferCacheRuntime& operator=(const BufferCacheRuntime&) = delete;

    void TickFrame(Common::SlotVector<Buffer>& slot_buffers) noexcept;
    void Finish();
    [[nodiscard]] u64 GetDeviceLocalMemory() const;
    [[nodiscard]] u64 GetDeviceMemoryUsage() const;
    [[nodiscard]] bool CanReportMemoryUsage() const;
    [[nodiscard]] u32 GetUniformBufferAlignment() const;
    [[nodiscard]] u32 GetStorageBufferAlignment() const;
    [[nodiscard]] u64 CurrentTick() const;
    [[nodiscard]] u64 KnownGpuTick() const;
    void Wait(u64 tick);

    [[nodiscard]] StagingBufferRef UploadStagingBuffer(size_t size);
    [[nodiscard]] StagingBufferRef DownloadStagingBuffer(size_t size, bool deferred = false);
    void FreeDeferredStagingBuffer(StagingBufferRef& ref);

    [[nodiscard]] bool CanReorderUpload(const Buffer& buffer,
                                        std::span<const VideoCommon::BufferCopy> copies) const;
    void CopyBuffer(VkBuffer dst_buffer, VkBuffer src_buffer,
                    std::span<const VideoCommon::BufferCopy> copies, bool barrier,
                    bool can_reorder_upload = false);
    void PreCopyBarrier();
    void PostCopyBarrier();
    void ClearBuffer(VkBuffer dest_buffer, u32 offset, size_t size, u32 value);

    void BindIndexBuffer(u32 topology, u32 index_format, u32 first, u32 count, VkBuffer buffer,
                         u32 offset, u32 size);
    void BindQuadIndexBuffer(u32 topology, u32 first, u32 count);
    void BindVertexBuffer(u32 index, VkBuffer buffer, u32 offset, u32 size, u32 stride);
    void BindVertexBuffers(VideoCommon::HostBindings<Buffer>& bindings);
    void BindTransformFeedbackBuffer(u32 index, VkBuffer buffer, u32 offset, u32 size);
    void BindTransformFeedbackBuffers(VideoCommon::HostBindings<Buffer>& bindings);

    // Descriptor entries of the guest pipelines, in binding order.
    void BindUniformBuffer(const Buffer& buffer, u32 offset, u32 size);
    void BindStorageBuffer(const Buffer& buffer, u32 offset, u32 size, bool is_written);
    void BindTextureBuffer(Buffer& buffer, u32 offset, u32 size, ZirerOvod::Surface::PixelFormat format);
    // Enters a streamed uniform buffer of `size` bytes and returns the
    // staging bytes the caller fills.
    [[nodiscard]] std::span<u8> BindMappedUniformBuffer(u32 size);

    // The storage-buffer limit of drivers that enforce one.
    [[nodiscard]] bool HasStorageBufferLimit() const noexcept {
        return storage_limit_enabled;
    }
    [[nodiscard]] u32 StorageBufferLimit() const noexcept {
        return storage_buffer_limit;
    }

    void ReserveNullBuffer();
    [[nodiscard]] VkBuffer NullBuffer() const noexcept {
        return *null_buffer;
    }
    [[nodiscard]] const QuadIndexBuffer& QuadArray() const noexcept {
        return *quad_array_index_buffer;
    }
    [[nodiscard]] const QuadIndexBuffer& QuadStrip() const noexcept {
        return *quad_strip_index_buffer;
    }

    // Size of the null buffer: one texel of any buffer format, so that its
    // views are valid.
    static constexpr VkDeviceSize NULL_BUFFER_SIZE = 16;

private:
    [[nodiscard]] vk::Buffer CreateNullBuffer();
    void BindNullIndexBuffer();
    void AddBufferEntry(VkBuffer buffer, u32 offset, u32 size);

    const Device& device;
    MemoryAllocator& memory_allocator;
    Scheduler& scheduler;
    StagingBufferPool& staging_pool;
    UpdateDescriptorQueue& guest_descriptor_queue;

    std::shared_ptr<QuadArrayIndexBuffer> quad_array_index_buffer;
    std::shared_ptr<QuadStripIndexBuffer> quad_strip_index_buffer;

    vk::Buffer null_buffer;

    std::unique_ptr<Uint8Pass> uint8_pass;
    std::unique_ptr<QuadIndexedPass> quad_index_pass;

    bool storage_limit_enabled = false;
    u32 storage_buffer_limit = ~0u;
};

struct BufferCacheParams {
    using Runtime = Vulkan::BufferCacheRuntime;
    using Buffer = Vulkan::Buffer;
};

} // namespace Vulkan
