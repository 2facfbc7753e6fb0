// The generic buffer cache: host buffers over guest device memory, found
// by 64 KiB caching page, joined when a request outgrows them, uploaded
// where the CPU wrote, downloaded where the GPU wrote (synchronously, or in
// step with the fences), and collected when unused. P gives the Runtime
// and its Buffer type (derived from BufferBase); the runtime records the
// copies and fills and hands out staging memory.
//
// Every caller holds access_mutex around each call. Device addresses are
// those of the 34-bit device address space: ranges reaching past it are
// clipped in every walk, and a buffer that would not fit there, or would
// be 4 GiB or larger, is refused (the null buffer is used instead).
#pragma once

#include <algorithm>
#include <array>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "common/assert.h"
#include "common/common_types.h"
#include "common/lru_cache.h"
#include "common/range_sets.h"
#include "common/slot_vector.h"
#include "video_core/buffer_cache/binding_records.h"
#include "video_core/buffer_cache/buffer_base.h"
#include "video_core/buffer_cache/memory_tracker_base.h"
#include "video_core/control/channel_state_cache.h"
#include "video_core/engines/draw_manager.h"
#include "video_core/host1x/gpu_device_memory_manager.h"
#include "video_core/surface.h"

namespace Tegra::Engines {
class KeplerCompute;
}

namespace VideoCommon {

enum class ObtainBufferSynchronize : u32 {
    None = 0,
    Full = 1, // upload the CPU-written parts of the range first
};

enum class ObtainBufferOperation : u32 {
    None = 0,
    MarkWritten = 1,
    DiscardWritten = 2,
};

// Result of GetFlushArea.
struct FlushArea {
    u64 start_address;
    u64 end_address;
    bool preemptive;
};

template <typename P>
class BufferCache : public ChannelSetupCaches<BufferCacheChannelInfo> {
public:
    using Runtime = typename P::Runtime;
    using Buffer = typename P::Buffer;
    using DeviceMemory = Tegra::MaxwellDeviceMemoryManager;

    static constexpr u64 CACHING_PAGEBITS = 16;
    static constexpr u64 CACHING_PAGESIZE = u64{1} << CACHING_PAGEBITS;
    static constexpr u64 NUM_CACHING_PAGES = DEVICE_ADDRESS_SPACE >> CACHING_PAGEBITS;
    static constexpr size_t RETIRE_RING_SIZE = 8;
    static constexpr u64 MEMORY_ROUNDING = 1024;
    static constexpr s32 STREAM_LEAP_THRESHOLD = 16;
    static constexpr u64 STREAM_LEAP_SIZE = 8ULL << 20;
    // One caching page plus one device page: the lowest begin a leap
    // moves to.
    static constexpr u64 LEAP_TARGET = CACHING_PAGESIZE + DEVICE_PAGESIZE;
    static constexpr u64 MAX_BUFFER_SIZE = 4ULL << 30;
    static constexpr u64 DEFAULT_COLLECT_THRESHOLD = 512ULL << 20;
    static constexpr u64 DEFAULT_AGGRESSIVE_THRESHOLD = 1ULL << 30;
    static constexpr u64 DEVICE_MEMORY_REFERENCE = 4ULL << 30;
    static constexpr u64 DOWNLOAD_ALIGNMENT = 64;

    BufferCache(DeviceMemory& device_memory, Runtime& runtime);
    ~BufferCache() override;

    // A registered buffer containing the range, else a new one; address 0
    // gives the null buffer.
    BufferId FindBuffer(u64 address, u32 size);

    void WriteMemory(u64 address, u64 size);
    void CachedWriteMemory(u64 address, u64 size);
    // True when the range holds GPU-written data; then nothing changes.
    [[nodiscard]] bool OnCPUWrite(u64 address, u64 size);

    void MarkWrittenBuffer(BufferId buffer_id, u64 address, u32 size);
    void DownloadMemory(u64 address, u64 size);
    void ClearDownload(u64 address, u64 size);

    [[nodiscard]] bool IsRegionRegistered(u64 address, u64 size);
    [[nodiscard]] bool IsRegionGpuModified(u64 address, u64 size);
    [[nodiscard]] bool IsRegionCpuModified(u64 address, u64 size);
    void FlushCachedWrites();

    void TickFrame();

    // Copy engine and inline transfers (false: the engine does it itself).
    [[nodiscard]] bool DMACopy(u64 src_address, u64 dst_address, u64 amount);
    [[nodiscard]] bool DMAClear(u64 dst_address, u64 amount, u32 value);
    [[nodiscard]] bool InlineMemory(u64 dst_address, u64 size, std::span<const u8> data);
    void InlineMemoryImplementation(u64 dst_address, u64 size, std::span<const u8> data);
    std::pair<Buffer*, u32> ObtainBuffer(u64 gpu_address, u32 size, ObtainBufferSynchronize sync,
                                         ObtainBufferOperation op);
    std::pair<Buffer*, u32> ObtainCPUBuffer(u64 device_address, u32 size, ObtainBufferSynchronize sync,
                                            ObtainBufferOperation op);

    // Flush areas and the asynchronous downloads the fences drive.
    std::optional<FlushArea> GetFlushArea(u64 address, u64 size);
    [[nodiscard]] bool HasUncommittedFlushes() const;
    void AccumulateFlushes();
    [[nodiscard]] bool ShouldWaitAsyncFlushes() const;
    void CommitAsyncFlushes();
    void CommitAsyncFlushesHigh();
    void PopAsyncFlushes();
    void PopAsyncBuffers();

    // Guest bindings of draws and dispatches (callers hold access_mutex).
    void SetUniformBuffersState(const std::array<u32, NUM_GRAPHICS_STAGES>& mask,
                                const UniformBufferSizes* sizes);
    void SetComputeUniformBufferState(u32 mask, const ComputeUniformBufferSizes* sizes);
    void BindGraphicsUniformBuffer(size_t stage, u32 index, u64 gpu_addr, u32 size);
    void DisableGraphicsUniformBuffer(size_t stage, u32 index);
    void UnbindGraphicsStorageBuffers(size_t stage);
    void BindGraphicsStorageBuffer(size_t stage, size_t ssbo_index, u32 cbuf_index, u32 cbuf_offset,
                                   bool is_written);
    void UnbindGraphicsTextureBuffers(size_t stage);
    void BindGraphicsTextureBuffer(size_t stage, size_t tbo_index, u64 gpu_addr, u32 size,
                                   ZirerOvod::Surface::PixelFormat format, bool is_written, bool is_image);
    void UnbindComputeStorageBuffers();
    void BindComputeStorageBuffer(size_t ssbo_index, u32 cbuf_index, u32 cbuf_offset, bool is_written);
    void UnbindComputeTextureBuffers();
    void BindComputeTextureBuffer(size_t tbo_index, u64 gpu_addr, u32 size, ZirerOvod::Surface::PixelFormat format,
                                  bool is_written, bool is_image);
    void SetDrawIndirect(const Tegra::Engines::Maxwell3D::DrawManager::IndirectParams* params) {
        indirect_params = params;
    }
    std::pair<Buffer&, u32> GetDrawIndirectCount();
    std::pair<Buffer&, u32> GetDrawIndirectBuffer();

    void UpdateGraphicsBuffers(bool is_indexed);
    void UpdateComputeBuffers();

    // Host binding of what the updates resolved.
    void BindHostGeometryBuffers(bool is_indexed);
    void BindHostStageBuffers(size_t stage);
    void BindHostComputeBuffers();
    // A draw records the barrier after uploads made while binding (a
    // dispatch's host binding records it itself).
    void PostCopyBarrierIfUploaded() {
        if (copies_need_barrier) {
            runtime.PostCopyBarrier();
            copies_need_barrier = false;
        }
    }
    [[nodiscard]] bool HasFastUniformBufferBound(size_t stage, u32 binding_index) const noexcept {
        return ((channel_state->stream_bound_uniform_masks[stage] >> binding_index) & 1) != 0;
    }
    // Scratch bytes of at least `size`, and the guest bytes of a range (in
    // place when they are contiguous on the host).
    std::span<u8> ImmediateBuffer(size_t size);
    std::span<const u8> ImmediateBufferWithData(u64 device_addr, size_t size);
    // Whether the range lies in one 4 KiB page (a range ending on the next
    // page boundary does not).
    static bool IsRangeGranular(u64 device_addr, size_t size) {
        return ((device_addr + size) ^ device_addr) >> 12 == 0;
    }

    Buffer& GetBuffer(BufferId id) {
        return buffer_slots[id];
    }
    // The current channel's mark that a lookup deleted a buffer (lookups of
    // one pass repeat while it is set); always clear without a channel.
    bool BuffersDeleted() const {
        return channel_state != nullptr && channel_state->buffers_deleted;
    }
    void ClearBuffersDeleted() {
        if (channel_state != nullptr) {
            channel_state->buffers_deleted = false;
        }
    }
    // Inspection for tests and diagnostics.
    BufferId PageBuffer(u64 address) const {
        return address < DEVICE_ADDRESS_SPACE ? page_buffers[address >> CACHING_PAGEBITS] : BufferId{};
    }
    u64 UsedMemory() const {
        return used_memory;
    }
    u64 CollectThreshold() const {
        return collect_threshold;
    }
    u64 AggressiveThreshold() const {
        return aggressive_threshold;
    }
    size_t RetiredBuffers() const;
    const Binding& VertexBufferSlot(u32 index) const {
        if (index >= NUM_VERTEX_BUFFERS) {
            ASSERT_MSG(false, "index < NUM_VERTEX_BUFFERS");
            return NULL_BINDING;
        }
        return vertex_slots[index];
    }
    void UpdateVertexBufferSlot(u32 index, const Binding& binding);

    std::recursive_mutex access_mutex;

protected:
    struct OverlapScan {
        boost::container::small_vector<BufferId, 16> ids;
        u64 begin;
        u64 end;
        bool stream_leap = false;
    };
    using CopyList = boost::container::small_vector<BufferCopy, 4>;
    using StagingRef = decltype(std::declval<Runtime&>().UploadStagingBuffer(size_t{}));

    // The current channel's engines; null before the channel is set up.
    Tegra::Engines::Maxwell3D* Engine3D() const;
    Tegra::Engines::KeplerCompute* EngineCompute() const;
    std::optional<u64> GpuToDevice(u64 gpu_addr) const;

    Binding StorageBufferBinding(u64 ssbo_addr, u32 cbuf_index, bool is_written);
    TextureBufferBinding GetTextureBufferBinding(u64 gpu_addr, u32 size, ZirerOvod::Surface::PixelFormat format);
    // Counts a storage buffer against the driver's limit; false when it
    // must be skipped.
    bool CountStorageBuffer(u32& enabled_mask, u32& written_mask, u32& bound_count, size_t ssbo_index,
                            bool is_written, const char* kind);
    void DoUpdateGraphicsBuffers(bool is_indexed);
    void DoUpdateComputeBuffers();
    void UpdateIndexBuffer();
    void UpdateInlineIndexBuffer(std::span<const u8> inline_indices);
    void UpdateVertexBuffers();
    void UpdateVertexBuffer(u32 index);
    void UpdateTransformFeedbackBuffers();
    void UpdateUniformBuffers(size_t stage);
    void UpdateStorageBuffers(size_t stage);
    void UpdateTextureBuffers(size_t stage);
    void UpdateDrawIndirect();
    void UpdateComputeUniformBuffers();
    void UpdateComputeStorageBuffers();
    void UpdateComputeTextureBuffers();

    void BindHostIndexBuffer();
    void BindHostVertexBuffers();
    void BindHostTransformFeedbackBuffers();
    void BindHostDrawIndirectBuffers();
    void BindHostGraphicsUniformBuffers(size_t stage);
    void BindHostGraphicsUniformBuffer(size_t stage, u32 index, u32 binding_index, bool needs_bind);
    void BindHostStorageBuffer(const Binding& binding, bool is_written);
    void BindHostTextureBuffer(const TextureBufferBinding& binding, bool is_written);
    void BindHostGraphicsStorageBuffers(size_t stage);
    void BindHostGraphicsTextureBuffers(size_t stage);
    void BindHostComputeUniformBuffers();
    void BindHostComputeStorageBuffers();
    void BindHostComputeTextureBuffers();
    // Streams a uniform buffer's guest bytes through staging memory.
    void BindStreamedUniformBuffer(u64 address, u32 size);
    // The offset of a binding in its buffer (0 for the null buffer).
    u32 BindingOffset(const Buffer& buffer, BufferId id, u64 address) const {
        return id == NULL_BUFFER_ID ? 0 : buffer.Offset(address);
    }
    // The binding's id, or the null buffer's while it is unresolved.
    static BufferId ResolvedId(const Binding& binding) {
        return binding.buffer_id ? binding.buffer_id : NULL_BUFFER_ID;
    }
    // Destroys a buffer the cache does not register once the GPU is done.
    void RetireBuffer(BufferId id);

    BufferId CreateBuffer(u64 address, u32 size);
    OverlapScan ResolveOverlaps(u64 address, u32 size);
    void JoinOverlap(BufferId new_id, BufferId overlap_id, bool accumulate);
    void DeleteBuffer(BufferId id, bool do_not_mark = false);
    void ResetBindings(BufferCacheChannelInfo& channel, BufferId id, bool is_current);
    void Register(BufferId id);
    void Unregister(BufferId id);
    void ChangeRegister(BufferId id, bool insert);
    void TouchBuffer(Buffer& buffer, BufferId id);
    void WaitForGpuFenceIfNeeded(const Buffer& buffer);
    BufferId RefuseBuffer(u64 address, u64 size);

    bool SynchronizeBuffer(Buffer& buffer, u64 address, u32 size);
    void UploadMemory(Buffer& buffer, u64 total_size_bytes, std::span<BufferCopy> copies);
    void MappedUploadMemory(Buffer& buffer, u64 total_size_bytes, std::span<BufferCopy> copies);
    void DownloadBufferMemory(Buffer& buffer, u64 address, u64 size);
    void DownloadBufferMemory(Buffer& buffer);
    void ForgetLandedWrites(u64 start, u64 end);
    void RunGarbageCollector();
    void SetThresholds();

    // fn(id, buffer) -> stop, for each buffer on the caching pages of the
    // range (clipped to the device address space), ascending.
    template <typename Func>
    void ForEachBufferInRange(u64 address, u64 size, Func&& func);
    // Whether [address, address + size) lies inside the device address
    // space.
    static bool FitsDeviceSpace(u64 address, u64 size) {
        return address < DEVICE_ADDRESS_SPACE && size <= DEVICE_ADDRESS_SPACE - address;
    }
    // The part of the size that lies inside the device address space.
    static u64 ClippedSize(u64 address, u64 size) {
        return address < DEVICE_ADDRESS_SPACE ? std::min(size, DEVICE_ADDRESS_SPACE - address) : 0;
    }
    std::span<u8> CopyScratch(size_t size);

    // Power-of-two alignments of device addresses (far from overflow).
    static constexpr u64 AlignDown(u64 value, u64 alignment) {
        return value & ~(alignment - 1);
    }
    static constexpr u64 AlignUp(u64 value, u64 alignment) {
        return (value + alignment - 1) & ~(alignment - 1);
    }
    static constexpr u64 DivCeil(u64 value, u64 divisor) {
        return (value + divisor - 1) / divisor;
    }
    void CopyGuestMemory(u64 src_address, u64 dst_address, u64 amount);

    DeviceMemory& device_memory;
    Runtime& runtime;
    bool copies_need_barrier = false;

    Common::SlotVector<Buffer> buffer_slots;
    size_t retire_ring_index = 0;
    std::array<std::vector<Buffer>, RETIRE_RING_SIZE> retire_ring;

    u32 vertex_slot_mask = 0;
    std::array<Binding, NUM_VERTEX_BUFFERS> vertex_slots{};

    boost::container::small_vector<BufferCopy, 4> upload_copies;
    MemoryTrackerBase<DeviceMemory> tracker;

    Common::RangeSet<u64> uncommitted_written_ranges;
    Common::RangeSet<u64> gpu_written_ranges;
    std::deque<Common::RangeSet<u64>> committed_written_ranges;
    Common::OverlapRangeSet<u64> async_download_ranges;
    std::deque<std::optional<StagingRef>> async_stagings;
    std::deque<CopyList> async_copy_lists;
    std::deque<StagingRef> spent_stagings;

    Common::LeastRecentlyUsedCache<BufferId, u64> usage_order;
    u64 frame_counter = 0;
    u64 used_memory = 0;
    u64 collect_threshold = 0;
    u64 aggressive_threshold = 0;
    BufferId index_stream_buffer_id;
    const Tegra::Engines::Maxwell3D::DrawManager::IndirectParams* indirect_params = nullptr;
    std::vector<u8> immediate_scratch;

    std::vector<BufferId> page_buffers;
    std::vector<u8> copy_scratch;
};

} // namespace VideoCommon
