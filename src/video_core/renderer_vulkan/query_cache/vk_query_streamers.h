// The host query streamers of the Vulkan query cache runtime: passing
// samples from occlusion queries, transform-feedback bytes from the
// transform-feedback counters, and primitives derived from those bytes.
#pragma once

#include <array>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "common/common_types.h"
#include "video_core/query_cache/bank_base.h"
#include "video_core/query_cache/query_stream.h"
#include "video_core/renderer_vulkan/vk_compute_pass.h"
#include "video_core/renderer_vulkan/query_cache/vk_query_cache.h"
#include "video_core/renderer_vulkan/vk_staging_buffer_pool.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

// 256 occlusion queries.
class SamplesQueryBank final : public VideoCommon::BankBase {
public:
    static constexpr u64 BANK_SIZE = 256;

    SamplesQueryBank(const Device& device, Scheduler& scheduler, u64 index);
    ~SamplesQueryBank() override;

    void Reset() override;

    VkQueryPool Pool() const {
        return *query_pool;
    }

    // Holding the bank index plus one leaves the default 0 free to mean that no span continues; a
    // span going on in bank 4 stores 5.
    u64 next_bank = 0; // 1 + the bank a span continues in; 0 none
    const Device& device;
    Scheduler& scheduler;
    const u64 index;
    vk::QueryPool query_pool;
    std::array<u64, BANK_SIZE> host_results{};
    u64 last_use_tick = 0;
};

class SamplesStreamer final : public VideoCommon::SimpleStreamer<VideoCommon::HostQueryBase> {
public:
    SamplesStreamer(u64 id, QueryCacheRuntime& runtime, ZirerOvod::RasterizerInterface* rasterizer,
                    const Device& device, Scheduler& scheduler, MemoryAllocator& memory_allocator,
                    UpdateDescriptorQueue& compute_pass_descriptor_queue, DescriptorPool& descriptor_pool);
    ~SamplesStreamer() override;

    void StartCounter() override;
    void PauseCounter() override;
    void ResetCounter() override;
    void CloseCounter() override;
    bool HasPendingSync() const override;
    void PresyncWrites() override;
    void SyncWrites() override;
    u64 WriteCounter(u64 address, bool has_timestamp, u32 value, std::optional<u32> subreport) override;
    bool HasUnsyncedQueries() const override;
    void PushUnsyncedQueries() override;
    void PopUnsyncedQueries() override;
    void Free(u64 query_id) override;

    // Inspection for tests.
    const SamplesQueryBank& Bank(u64 bank_id) const {
        // There is no range check, so bank_id must be below NumBanks().
        return banks[bank_id];
    }
    u64 NumBanks() const {
        return banks.size();
    }
    u64 SlotsUsed() const {
        return slots_used;
    }
    u64 FirstCheckpoint() const {
        return first_checkpoint;
    }
    u64 LastCheckpoint() const {
        return last_checkpoint;
    }
    // Size in bytes of each scratch buffer made so far.
    std::vector<u64> ScratchSizes() const {
        return scratch_sizes;
    }

private:
    enum class ScratchKind { Resolve, Scan };

    u64 ReserveBank();
    void AbandonActiveQuery();
    // Calls func(bank_id, first_slot, amount) for each bank of a span.
    template <typename Func>
    void WalkSpan(const VideoCommon::HostQueryBase& query, Func&& func);
    // Copies the active query's span and references its banks.
    void TakeActiveSpan(VideoCommon::HostQueryBase& query);
    u64 ScratchBuffer(ScratchKind kind, u64 num_slots);
    // Running sums of the resolved slots that restart at each scanned span's
    // first entry (`span_starts`, resolve buffer entries).
    void ScanSpans(VkBuffer resolve_buffer, VkBuffer scan_buffer, std::vector<u64> span_starts);
    void ClearAccumulation();

    QueryCacheRuntime& runtime;
    ZirerOvod::RasterizerInterface* rasterizer;
    const Device& device;
    Scheduler& scheduler;
    MemoryAllocator& memory_allocator;

    // Appending to a deque leaves the existing elements where they are, so references returned by
    // Bank() survive the addition of banks at the end.
    std::deque<SamplesQueryBank> banks;
    std::deque<u64> bank_order;
    std::deque<vk::Buffer> scratch_buffers;
    std::vector<u64> scratch_sizes;
    std::array<u64, 32> resolve_slots{};
    std::array<u64, 32> scan_slots{};
    vk::Buffer accumulation_buffer;
    std::vector<std::vector<HostSyncValues>> sync_batches;
    std::vector<u64> batch_buffers;
    std::vector<u64> pending_sync;
    std::vector<u64> pending_flush;
    std::deque<std::vector<u64>> flush_sets;
    u64 active_slot = 0;
    u64 active_bank_id = 0;
    SamplesQueryBank* active_bank = nullptr;
    VkQueryPool active_pool = VK_NULL_HANDLE;
    u64 active_query_id = 0;
    VideoCommon::HostQueryBase* active_query = nullptr;
    u64 slots_used = 0;
    u64 first_checkpoint = 0;
    u64 last_checkpoint = 0;
    bool accumulated_since_sync = false;
    bool counting = false;
    std::mutex flush_guard;
    QueriesPrefixScanPass prefix_scan_pass;
};

// 1024 transform-feedback byte counts of 4 bytes.
class TFBQueryBank final : public VideoCommon::BankBase {
public:
    // At 4 bytes per slot the backing buffer of a bank takes 1024 * 4 = 4096 bytes.
    static constexpr u64 BANK_SIZE = 1024;
    // Also the scale from slot to byte offset: slot 10 starts at byte 40.
    static constexpr u64 QUERY_SIZE = 4;

    TFBQueryBank(Scheduler& scheduler, MemoryAllocator& memory_allocator, u64 index);
    ~TFBQueryBank() override;

    // Asserts that no references are left, since a referenced slot still belongs to a query.
    void Reset() override;
    // Records the copy of slots into a staging buffer.
    void Sync(StagingBufferRef& staging, u64 dst_offset, u64 start, u64 amount);

    VkBuffer Buffer() const {
        return *buffer;
    }

    Scheduler& scheduler;
    const u64 index;
    vk::Buffer buffer;
    // Set to the current tick at each slot reservation; ProduceSlot recycles the bank only after
    // the scheduler reports this tick as free.
    u64 last_use_tick = 0;
};

class TFBCounterStreamer final : public VideoCommon::SimpleStreamer<VideoCommon::HostQueryBase> {
public:
    // Bounds both the stream and the buffer indices. As a value in stream_buffer_index it means
    // that no buffer captures the stream.
    static constexpr u32 NUM_STREAMS = 4;

    TFBCounterStreamer(u64 id, QueryCacheRuntime& runtime, const Device& device, Scheduler& scheduler,
                       MemoryAllocator& memory_allocator, StagingBufferPool& staging_pool);
    ~TFBCounterStreamer() override;

    void StartCounter() override;
    void PauseCounter() override;
    void ResetCounter() override;
    void CloseCounter() override;
    bool HasPendingSync() const override;
    void SyncWrites() override;
    u64 WriteCounter(u64 address, bool has_timestamp, u32 value, std::optional<u32> subreport) override;
    bool HasUnsyncedQueries() const override;
    void PushUnsyncedQueries() override;
    void PopUnsyncedQueries() override;

    // The pointer is borrowed, so the engine has to outlive its use here. While it is null no
    // stream is enabled and byte-count reports come out as zero.
    void Bind3DEngine(Tegra::Engines::Maxwell3D* maxwell3d_) {
        maxwell3d = maxwell3d_;
    }

    // The value dates from the last RefreshStreamSetup. Patches have already been replaced there
    // by what the tessellator emits.
    u32 OutputTopology() const {
        return output_topology;
    }
    u32 PatchVertices() const {
        return patch_vertices;
    }
    // Returns 0 when no byte-count report was made for the stream since the last refresh. The
    // index is not checked, so callers have to test it against NUM_STREAMS first.
    u64 LastStreamAddress(u32 stream) const {
        return last_stream_address[stream];
    }
    // Stays 1 for a stream without a buffer, but can be 0 if the register holds 0.
    u64 StreamStride(u32 stream) const {
        return stream_stride[stream];
    }
    u64 BufferCount() const {
        return buffer_count;
    }
    u64 StreamMask() const {
        return stream_mask;
    }
    VkBuffer CounterBuffer() const {
        return *counter_buffer;
    }
    Tegra::Engines::Maxwell3D* Engine() const {
        return maxwell3d;
    }

private:
    void RefreshStreamSetup();
    // The active bank with a free slot, reserving one when needed.
    std::pair<u64, TFBQueryBank*> ProduceSlot(u64& slot);

    QueryCacheRuntime& runtime;
    const Device& device;
    Scheduler& scheduler;
    MemoryAllocator& memory_allocator;
    StagingBufferPool& staging_pool;
    Tegra::Engines::Maxwell3D* maxwell3d = nullptr;

    // active_bank points into this deque, which works because ProduceSlot only appends and that
    // does not move elements.
    std::deque<TFBQueryBank> banks;
    // Bank ids in the order they became active. The front has waited longest and is the one
    // candidate ProduceSlot tests for reuse.
    std::deque<u64> bank_order;
    u64 active_bank_id = 0;
    TFBQueryBank* active_bank = nullptr;
    // Four 32-bit byte counters, one per transform-feedback buffer, at the byte positions given by
    // counter_offsets.
    vk::Buffer counter_buffer;
    // Queries whose slot still has to be copied to guest memory by SyncWrites. An id is put here
    // and in pending_flush together, and each list is emptied on its own.
    std::vector<u64> pending_sync;
    // Queries whose value still has to be downloaded for the CPU by PushUnsyncedQueries.
    std::vector<u64> pending_flush;
    // Runs parallel to flush_sets: entry i holds the values of the queries in set i, so both must
    // be pushed and popped together.
    std::deque<StagingBufferRef> downloads;
    std::deque<std::vector<u64>> flush_sets;
    // Staging buffers already read by PopUnsyncedQueries, kept until the next PushUnsyncedQueries
    // hands them back to the pool.
    std::vector<StagingBufferRef> free_downloads;
    // Guards downloads, flush_sets and free_downloads, which the push and pop sides share.
    std::mutex flush_guard;
    // Set by StartCounter and cleared once the guest has transform feedback disabled. While set, a
    // new begin resumes from the counter buffer instead of starting at zero.
    bool counting = false;
    // True while a begin has been recorded without its end, which keeps begins and ends paired.
    bool end_pending = false;
    // Highest enabled buffer index plus one, not the number of enabled buffers: buffers 0 and 2
    // give 3.
    u64 buffer_count = 0;
    // The same buffer four times, because Vulkan takes parallel arrays of handles and offsets.
    std::array<VkBuffer, NUM_STREAMS> counter_handles{};
    std::array<VkDeviceSize, NUM_STREAMS> counter_offsets{0, 4, 8, 12};
    std::array<u64, NUM_STREAMS> last_stream_address{};
    std::array<u64, NUM_STREAMS> stream_stride{};
    std::array<u64, NUM_STREAMS> stream_buffer_index{};
    u32 output_topology = 0;
    // Kept at 1 or more because it is used as a divisor.
    u32 patch_vertices = 1;
    // Bit s is set when stream s is captured by at least one enabled buffer.
    u64 stream_mask = 0;
};

// A primitives report whose division is put off until its byte count is known. The count comes
// either from guest memory at source_address or from a byte-count query this one owns.
struct PrimitivesQueryBase : VideoCommon::QueryBase {
    PrimitivesQueryBase() : QueryBase(0, static_cast<u32>(VideoCommon::QueryFlagBits::IsHostManaged), 0) {}

    u64 stride = 0;
    // Guest address of an earlier byte-count report; read only when owns_source_query is false.
    u64 source_address = 0;
    u32 topology = 0;
    u32 patch_vertices = 1;
    u64 source_query = 0;
    // When true, source_query is a valid id in the byte-count streamer and has to be freed there
    // after its value is used.
    bool owns_source_query = false;
};

// Primitives written by transform feedback, from a byte count, its stride
// and the output topology.
u64 PrimitivesFromVertices(u32 topology, u64 vertices, u32 patch_vertices);

// Overrides neither HasPendingSync nor SyncWrites, because the result comes from a CPU division in
// PopUnsyncedQueries and never sits in a GPU buffer.
class PrimitivesSucceededStreamer final : public VideoCommon::SimpleStreamer<PrimitivesQueryBase> {
public:
    PrimitivesSucceededStreamer(u64 id, QueryCacheRuntime& runtime, TFBCounterStreamer& tfb_streamer,
                                Tegra::MaxwellDeviceMemoryManager& device_memory);
    ~PrimitivesSucceededStreamer() override;

    void ResetCounter() override;
    u64 WriteCounter(u64 address, bool has_timestamp, u32 value, std::optional<u32> subreport) override;
    bool HasUnsyncedQueries() const override;
    void PushUnsyncedQueries() override;
    void PopUnsyncedQueries() override;

private:
    [[maybe_unused]] QueryCacheRuntime& runtime;
    TFBCounterStreamer& tfb_streamer;
    Tegra::MaxwellDeviceMemoryManager& device_memory;
    std::vector<u64> pending_flush;
    std::deque<std::vector<u64>> flush_sets;
    std::mutex flush_guard;
};

} // namespace Vulkan
