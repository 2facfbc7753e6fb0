// Transform-feedback bytes and the primitives made of them. The byte
// counters of the four buffers live in a 16-byte counter buffer so that
// transform feedback resumes where it stopped; a byte-count report copies
// its stream's counter into a bank slot. A primitives report divides a byte
// count by the stream's stride and turns vertices into primitives by the
// output topology.
#include <algorithm>
#include <cstring>

#include "common/assert.h"
#include "common/logging/log.h"
#include "video_core/engines/draw_manager.h"
#include "video_core/engines/maxwell_3d.h"
#include "video_core/renderer_vulkan/query_cache/vk_query_streamers.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/vulkan_common/vulkan_device.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"

namespace Vulkan {

using VideoCommon::HostQueryBase;
using VideoCommon::QueryFlagBits;

namespace {

// The enable words lie 8 registers apart, so buffer 2 is at 0xE0 + 16 = 0xF0.
constexpr u32 XFB_BUFFER_ENABLE = 0xE0; // + 8 * buffer
// For buffer 1 the stream is at 0x1C4 and the stride two words on, at 0x1C6.
constexpr u32 XFB_LAYOUT = 0x1C0; // + 4 * buffer: stream, varying count, stride
constexpr u32 XFB_ENABLED = 0x1D1;
constexpr u32 PATCH_VERTICES = 0x373;
constexpr u32 TESSELLATION_PARAMETERS = 0xC8;
constexpr u32 TOPOLOGY_PATCHES = 14;

// Gates the extension's commands and its buffer usage flag, which are invalid on a device without
// it.
bool HasTransformFeedback(const Device& device) {
    return device.Extensions().transform_feedback;
}

} // namespace

TFBQueryBank::TFBQueryBank(Scheduler& scheduler_, MemoryAllocator& memory_allocator, u64 index_)
    : BankBase(BANK_SIZE), scheduler{scheduler_}, index{index_} {
    // The buffer is a transfer destination for the counter copies and a transfer source for the
    // downloads in Sync.
    buffer = memory_allocator.CreateBuffer(
        VkBufferCreateInfo{
            .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .size = BANK_SIZE * QUERY_SIZE,
            .usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
            .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
            .queueFamilyIndexCount = 0,
            .pQueueFamilyIndices = nullptr,
        },
        MemoryUsage::DeviceLocal);
}

TFBQueryBank::~TFBQueryBank() = default;

void TFBQueryBank::Reset() {
    ASSERT(References() == 0);
    BankBase::Reset();
}

// dst_offset is in bytes while start and amount are in slots: start 10 with amount 1 copies 4
// bytes from byte 40. The lambda may run after this call returns, so it captures plain values and
// handles and not the bank or the staging reference.
void TFBQueryBank::Sync(StagingBufferRef& staging, u64 dst_offset, u64 start, u64 amount) {
    scheduler.Record([src = *buffer, dst = staging.buffer, dst_offset, start, amount](vk::CommandBuffer cmdbuf) {
        const VkBufferCopy copy{
            .srcOffset = start * QUERY_SIZE,
            .dstOffset = dst_offset,
            .size = amount * QUERY_SIZE,
        };
        cmdbuf.CopyBuffer(src, dst, copy);
    });
}

TFBCounterStreamer::TFBCounterStreamer(u64 id_, QueryCacheRuntime& runtime_, const Device& device_,
                                       Scheduler& scheduler_, MemoryAllocator& memory_allocator_,
                                       StagingBufferPool& staging_pool_)
    : SimpleStreamer(id_), runtime{runtime_}, device{device_}, scheduler{scheduler_},
      memory_allocator{memory_allocator_}, staging_pool{staging_pool_} {
    last_stream_address.fill(0);
    // A stride of 1 keeps divisions valid for streams that are not set up.
    stream_stride.fill(1);
    stream_buffer_index.fill(NUM_STREAMS);
    // The counter usage bit is added only with the extension present. The transfer source bit is
    // what lets WriteCounter copy a counter into a bank slot.
    counter_buffer = memory_allocator.CreateBuffer(
        VkBufferCreateInfo{
            .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .size = NUM_STREAMS * sizeof(u32),
            .usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                     (HasTransformFeedback(device) ? VkBufferUsageFlags{VK_BUFFER_USAGE_TRANSFORM_FEEDBACK_COUNTER_BUFFER_BIT_EXT} : 0u),
            .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
            .queueFamilyIndexCount = 0,
            .pQueueFamilyIndices = nullptr,
        },
        MemoryUsage::DeviceLocal);
    counter_handles.fill(*counter_buffer);
}

TFBCounterStreamer::~TFBCounterStreamer() = default;

// Rebuilds the stream tables from the guest registers. It runs when transform feedback begins and
// when it ends, and also forgets the report addresses, so a primitives report cannot pick up a
// byte count from before that point.
void TFBCounterStreamer::RefreshStreamSetup() {
    last_stream_address.fill(0);
    stream_mask = 0;
    stream_stride.fill(1);
    stream_buffer_index.fill(NUM_STREAMS);
    if (maxwell3d == nullptr) {
        return;
    }
    const auto& regs = maxwell3d->regs;
    buffer_count = 0;
    // Later reports take the topology saved here rather than asking the draw state again.
    output_topology = maxwell3d->draw_manager->GetDrawState().topology;
    patch_vertices = std::max<u32>(regs.Get(PATCH_VERTICES), 1);
    // With patches, what gets captured is the tessellator's output, so bits 8 and 9 of the
    // tessellation register select the topology. A register value of 0x100 gives 1, a line strip;
    // both 2 and 3 give a triangle strip.
    if (output_topology == TOPOLOGY_PATCHES) {
        switch ((regs.Get(TESSELLATION_PARAMETERS) >> 8) & 3) {
        case 0:
            output_topology = 0; // points
            break;
        case 1:
            output_topology = 3; // line strip
            break;
        default:
            output_topology = 5; // triangle strip
            break;
        }
    }
    for (u32 buffer = 0; buffer < NUM_STREAMS; ++buffer) {
        if (regs.Get(XFB_BUFFER_ENABLE + 8 * buffer) == 0) {
            continue;
        }
        // Counted before the stream is checked, because begin and end take a contiguous range of
        // counters from 0 and an enabled buffer needs its place in it.
        buffer_count = std::max<u64>(buffer_count, buffer + 1);
        const u32 stream = regs.Get(XFB_LAYOUT + 4 * buffer);
        // A larger value would index past the per-stream arrays and shift beyond the four mask
        // bits in use.
        if (stream >= NUM_STREAMS) {
            LOG_WARNING(Render_Vulkan, "TransformFeedback stream {} out of range", stream);
            continue;
        }
        // The first buffer of a stream wins. If buffers 0 and 1 both carry stream 0, its count and
        // stride come from buffer 0, and buffer 1 only raises buffer_count.
        if ((stream_mask >> stream & 1) == 0) {
            stream_buffer_index[stream] = buffer;
            stream_stride[stream] = regs.Get(XFB_LAYOUT + 4 * buffer + 2);
            stream_mask |= u64{1} << stream;
        }
    }
}

// Begins transform feedback unless a begin is already open, so it can be called repeatedly, for
// instance before every draw. The first begin passes no counters and so starts at zero; later ones
// continue from the values that the last end stored.
void TFBCounterStreamer::StartCounter() {
    if (!HasTransformFeedback(device)) {
        return;
    }
    if (!end_pending) {
        end_pending = true;
        RefreshStreamSetup();
        // The counter buffer holds meaningful values only after an earlier section has ended,
        // which is why counting, set further down, is tested here before this call changes it.
        if (counting && buffer_count > 0) {
            // The handle and offset arrays are copied into the lambda, as the command is recorded
            // later and must not depend on this object's state by then.
            scheduler.Record([count = static_cast<u32>(buffer_count), handles = counter_handles,
                              offsets = counter_offsets](vk::CommandBuffer cmdbuf) {
                // The preceding end wrote the counters and this begin reads them. Without the
                // barrier it could resume from stale byte positions.
                static constexpr VkMemoryBarrier COUNTER_RESUME_BARRIER{
                    .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
                    .pNext = nullptr,
                    .srcAccessMask = VK_ACCESS_TRANSFORM_FEEDBACK_COUNTER_WRITE_BIT_EXT,
                    .dstAccessMask = VK_ACCESS_TRANSFORM_FEEDBACK_COUNTER_READ_BIT_EXT,
                };
                cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFORM_FEEDBACK_BIT_EXT,
                                       VK_PIPELINE_STAGE_TRANSFORM_FEEDBACK_BIT_EXT, 0, COUNTER_RESUME_BARRIER, {},
                                       {});
                cmdbuf.BeginTransformFeedbackEXT(0, count, handles.data(), offsets.data());
            });
        } else {
            scheduler.Record(
                [](vk::CommandBuffer cmdbuf) { cmdbuf.BeginTransformFeedbackEXT(0, 0, nullptr, nullptr); });
        }
    }
    counting = true;
}

// Ends an open section, which makes the GPU store the byte counts in the counter buffer. Other
// methods call it freely before they use the counters, since it records nothing when no begin is
// open.
void TFBCounterStreamer::CloseCounter() {
    // Vulkan accepts the end command only inside a render pass, hence the test for an active one.
    if (end_pending && scheduler.IsRenderPassActive() && HasTransformFeedback(device)) {
        end_pending = false;
        RefreshStreamSetup();
        if (buffer_count > 0) {
            LOG_DEBUG(Render_Vulkan, "EndTransformFeedbackEXT called with counters (buffers_count={})",
                      buffer_count);
            // Covers the same contiguous range from buffer 0 that a resuming begin reads back, so
            // that each buffer keeps its own 4-byte counter.
            scheduler.Record([count = static_cast<u32>(buffer_count), handles = counter_handles,
                              offsets = counter_offsets](vk::CommandBuffer cmdbuf) {
                cmdbuf.EndTransformFeedbackEXT(0, count, handles.data(), offsets.data());
            });
        } else {
            LOG_DEBUG(Render_Vulkan, "EndTransformFeedbackEXT called with no counters (buffers_count=0)");
            scheduler.Record(
                [](vk::CommandBuffer cmdbuf) { cmdbuf.EndTransformFeedbackEXT(0, 0, nullptr, nullptr); });
        }
    }
    // Once the guest has switched transform feedback off there is nothing to resume. The next
    // begin starts without counters, and byte-count reports made until then return zero because
    // the mask is empty.
    if (maxwell3d != nullptr && maxwell3d->regs.Get(XFB_ENABLED) == 0) {
        stream_mask = 0;
        counting = false;
    }
}

void TFBCounterStreamer::PauseCounter() {
    CloseCounter();
}

// Leaves the counter buffer as it is. Counts start over when StartCounter begins without counters,
// which depends on counting having been cleared.
void TFBCounterStreamer::ResetCounter() {
    CloseCounter();
}

bool TFBCounterStreamer::HasPendingSync() const {
    return !pending_sync.empty();
}

bool TFBCounterStreamer::HasUnsyncedQueries() const {
    return !pending_flush.empty();
}

// Hands out one slot, with a reference on its bank that PushUnsyncedQueries later drops. A full
// bank is replaced by the oldest one if that is dead and its last tick has passed, or else by a
// new one.
std::pair<u64, TFBQueryBank*> TFBCounterStreamer::ProduceSlot(u64& slot) {
    if (active_bank == nullptr || active_bank->IsClosed()) {
        u64 bank_id;
        // Only the front is tested. If the oldest bank is still busy a new one is added instead of
        // waiting for the GPU.
        if (!bank_order.empty() && banks[bank_order.front()].IsDead() &&
            scheduler.IsFree(banks[bank_order.front()].last_use_tick)) {
            bank_id = bank_order.front();
            bank_order.pop_front();
            banks[bank_id].Reset();
        } else {
            bank_id = banks.size();
            banks.emplace_back(scheduler, memory_allocator, bank_id);
        }
        // Reused and new banks both go to the back, which keeps the order from oldest to most
        // recent.
        bank_order.push_back(bank_id);
        active_bank_id = bank_id;
        active_bank = &banks[bank_id];
    }
    slot = active_bank->Reserve().second;
    // Taken per slot, so the bank cannot be recycled while a query in it still awaits its
    // download.
    active_bank->AddReference(1);
    active_bank->last_use_tick = scheduler.CurrentTick();
    return {active_bank_id, active_bank};
}

// Creates a query for the byte count of one stream. When the stream is captured, its counter is
// copied into a bank slot and the query is queued for both guest memory and download; otherwise it
// is finished at once with value 0.
u64 TFBCounterStreamer::WriteCounter(u64 address, bool has_timestamp, u32, std::optional<u32> subreport) {
    const u64 query_id = BuildQuery();
    HostQueryBase* const query = GetQuery(query_id);
    query->guest_address = address;
    query->value = 0;
    query->Clear(QueryFlagBits::IsOrphan);
    if (has_timestamp) {
        query->Set(QueryFlagBits::HasTimestamp);
    }
    // Completes the query without a slot and without entering the pending lists, so no GPU work
    // follows and its bank fields must not be used.
    const auto final_zero = [&] {
        query->Set(QueryFlagBits::IsFinalValueSynced);
        return query_id;
    };
    if (!HasTransformFeedback(device) || !subreport || *subreport >= NUM_STREAMS) {
        return final_zero();
    }
    const u32 stream = *subreport;
    // Stored even if the stream turns out to have no buffer, so a primitives report that follows
    // refers to this address in either case.
    last_stream_address[stream] = address;
    if ((stream_mask >> stream & 1) == 0 || stream_buffer_index[stream] >= NUM_STREAMS) {
        return final_zero();
    }
    const u64 buffer_index = stream_buffer_index[stream];
    scheduler.RequestOutsideRenderPassOperationContext();
    CloseCounter();
    u64 slot = 0;
    const auto [bank_id, bank] = ProduceSlot(slot);
    // vkCmdCopyBuffer is not allowed inside a render pass.
    scheduler.RequestOutsideRenderPassOperationContext();
    // With buffer 2 and slot 5, this copies 4 bytes from offset 8 of the counter buffer to offset
    // 20 of the bank.
    scheduler.Record([src = counter_handles[buffer_index], src_offset = counter_offsets[buffer_index],
                      dst = bank->Buffer(), slot](vk::CommandBuffer cmdbuf) {
        // The copy has to wait for the counter write done by the transform-feedback end.
        static constexpr VkMemoryBarrier READ_BARRIER{
            .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
            .pNext = nullptr,
            .srcAccessMask = VK_ACCESS_TRANSFORM_FEEDBACK_COUNTER_WRITE_BIT_EXT,
            .dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT,
        };
        // Later transfers read the slot, among them the download copy in TFBQueryBank::Sync, and
        // they need this write to be visible.
        static constexpr VkMemoryBarrier WRITE_BARRIER{
            .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
            .pNext = nullptr,
            .srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
            .dstAccessMask = VK_ACCESS_MEMORY_READ_BIT,
        };
        cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFORM_FEEDBACK_BIT_EXT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
                               READ_BARRIER, {}, {});
        const VkBufferCopy copy{
            .srcOffset = src_offset,
            .dstOffset = slot * TFBQueryBank::QUERY_SIZE,
            .size = TFBQueryBank::QUERY_SIZE,
        };
        cmdbuf.CopyBuffer(src, dst, copy);
        cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, WRITE_BARRIER, {},
                               {});
    });
    // The span is always a single slot in a single bank, which SyncWrites and PushUnsyncedQueries
    // rely on by looking only at the start fields.
    query->start_bank_id = static_cast<u32>(bank_id);
    query->size_banks = 1;
    query->start_slot = slot;
    query->size_slots = 1;
    pending_sync.push_back(query_id);
    pending_flush.push_back(query_id);
    return query_id;
}

// Sends the pending byte counts to guest memory. The values are grouped by bank because one
// SyncValues call takes a single source buffer: queries in banks 0, 1 and 0 lead to two calls.
void TFBCounterStreamer::SyncWrites() {
    CloseCounter();
    std::vector<std::pair<u64, std::vector<HostSyncValues>>> groups;
    for (const u64 query_id : pending_sync) {
        HostQueryBase* const query = GetQuery(query_id);
        // Primitives reports mark their private source query as invalidated. Its guest address is
        // that of the primitives report, and writing the raw byte count there would be wrong.
        if (query->Has(QueryFlagBits::IsRewritten) || query->Has(QueryFlagBits::IsInvalidated)) {
            continue;
        }
        query->Set(QueryFlagBits::IsHostSynced);
        // Groups keep the order in which their banks first appear, and the values within a group
        // keep report order.
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& entry) { return entry.first == query->start_bank_id; });
        if (group == groups.end()) {
            group = groups.insert(groups.end(), {query->start_bank_id, {}});
        }
        group->second.push_back(HostSyncValues{
            .address = query->guest_address,
            .size = TFBQueryBank::QUERY_SIZE,
            .offset = query->start_slot * TFBQueryBank::QUERY_SIZE,
        });
    }
    for (auto& [bank_id, values] : groups) {
        runtime.SyncValues(std::span<HostSyncValues>(values), banks[bank_id].Buffer());
    }
    // Drops the skipped queries too; they stay in pending_flush, so their values still reach the
    // CPU.
    pending_sync.clear();
}

// Records the download of all pending byte counts into one staging buffer and queues it with the
// list of query ids. PopUnsyncedQueries handles these batches in the order they were pushed.
void TFBCounterStreamer::PushUnsyncedQueries() {
    CloseCounter();
    // At least one slot is requested, so an empty list still gives a valid buffer and a batch of
    // its own.
    StagingBufferRef staging =
        staging_pool.Request(std::max<u64>(pending_flush.size(), 1) * TFBQueryBank::QUERY_SIZE, MemoryUsage::Download,
                             true);
    // The staging reference may be a slice of a larger buffer, so the copies start at its offset
    // and not at 0.
    u64 dst_offset = staging.offset;
    // Invalidated queries are not skipped here, because the primitives streamer needs their
    // values.
    for (const u64 query_id : pending_flush) {
        HostQueryBase* const query = GetQuery(query_id);
        TFBQueryBank& bank = banks[query->start_bank_id];
        scheduler.RequestOutsideRenderPassOperationContext();
        // Query k of the list lands in word k of the staging slice, which is how
        // PopUnsyncedQueries finds it again.
        bank.Sync(staging, dst_offset, query->start_slot, 1);
        // Gives back the reference taken in ProduceSlot.
        bank.CloseReference(1);
        dst_offset += TFBQueryBank::QUERY_SIZE;
    }
    scheduler.RequestOutsideRenderPassOperationContext();
    scheduler.Record([](vk::CommandBuffer cmdbuf) {
        // Makes the copied words visible to the CPU once the GPU has executed the commands.
        static constexpr VkMemoryBarrier WRITE_BARRIER{
            .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
            .pNext = nullptr,
            .srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
            .dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
        };
        cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, WRITE_BARRIER, {}, {});
    });
    std::scoped_lock lock{flush_guard};
    // Buffers that the pop side has finished reading go back to the pool here, not in
    // PopUnsyncedQueries, so the pool is used from the push side only.
    for (StagingBufferRef& ref : free_downloads) {
        staging_pool.FreeDeferred(ref);
    }
    free_downloads.clear();
    downloads.push_back(staging);
    flush_sets.emplace_back(std::move(pending_flush));
    pending_flush.clear();
}

// Takes the oldest batch and stores its downloaded words in the queries. It does not wait for the
// GPU, so the caller must make sure that the batch's copies have completed.
void TFBCounterStreamer::PopUnsyncedQueries() {
    StagingBufferRef staging;
    std::vector<u64> queries;
    {
        // The lock covers only the removal from the queues; the values are read without holding
        // it.
        std::scoped_lock lock{flush_guard};
        if (flush_sets.empty() || downloads.empty()) {
            return;
        }
        staging = downloads.front();
        queries = std::move(flush_sets.front());
        downloads.pop_front();
        flush_sets.pop_front();
    }
    for (size_t k = 0; k < queries.size(); ++k) {
        u32 word = 0;
        // Words are packed in list order: the third query, k = 2, is read at byte 8 of the mapped
        // span.
        std::memcpy(&word, staging.mapped_span.data() + k * TFBQueryBank::QUERY_SIZE, sizeof(word));
        HostQueryBase* const query = GetQuery(queries[k]);
        // The 32-bit count is widened to 64 bits with the upper half zero.
        query->value = word;
        query->Set(QueryFlagBits::IsFinalValueSynced);
    }
    std::scoped_lock lock{flush_guard};
    free_downloads.push_back(staging);
}

// Integer division drops incomplete primitives: 7 vertices make 2 separate triangles. The minimum
// tests on strips, loops and fans also keep the unsigned subtractions from wrapping to huge
// values.
u64 PrimitivesFromVertices(u32 topology, u64 n, u32 patch_vertices) {
    switch (topology) {
    case 0: // points
        return n;
    case 1: // lines
        return n / 2;
    case 2: // line loop
        // The closing line makes a loop produce as many lines as it has vertices.
        return n >= 2 ? n : 0;
    case 3: // line strip
        return n >= 2 ? n - 1 : 0;
    case 4: // triangles
        return n / 3;
    case 5: // triangle strip
    case 6: // triangle fan
        // Each vertex after the first two adds a triangle, so 5 vertices give 3.
        return n >= 3 ? n - 2 : 0;
    case 7: // quads
        return n / 4;
    case 8: // quad strip
        // Two vertices open the strip and each further pair adds a quad: 7 vertices give (7 - 2) /
        // 2 = 2, and 3 give 0.
        return n >= 3 ? (n - 2) / 2 : 0;
    case 9: // polygon
        return n >= 3 ? 1 : 0;
    case 10: // lines with adjacency
        return n / 4;
    case 11: // line strip with adjacency
        return n >= 4 ? n - 3 : 0;
    case 12: // triangles with adjacency
        return n / 6;
    case 13: // triangle strip with adjacency
        // Four vertices are overhead and each further pair adds a triangle, so 6 vertices give 1
        // and 5 give 0.
        return n >= 5 ? (n - 4) / 2 : 0;
    case 14: // patches
        // Ten vertices in patches of 3 give 3. The lower bound of 1 prevents division by zero for
        // any caller.
        return n / std::max<u32>(patch_vertices, 1);
    default:
        // An unknown topology is counted like points.
        return n;
    }
}

PrimitivesSucceededStreamer::PrimitivesSucceededStreamer(u64 id_, QueryCacheRuntime& runtime_,
                                                         TFBCounterStreamer& tfb_streamer_,
                                                         Tegra::MaxwellDeviceMemoryManager& device_memory_)
    : SimpleStreamer(id_), runtime{runtime_}, tfb_streamer{tfb_streamer_}, device_memory{device_memory_} {}

PrimitivesSucceededStreamer::~PrimitivesSucceededStreamer() = default;

// This streamer has no GPU counter of its own, so the byte counter's section is what has to be
// closed.
void PrimitivesSucceededStreamer::ResetCounter() {
    tfb_streamer.CloseCounter();
}

// Sets up a primitives report without computing it. If the stream already has a byte-count report,
// that report's guest address becomes the source; if not, a private byte-count query is created.
// The division follows in PopUnsyncedQueries.
u64 PrimitivesSucceededStreamer::WriteCounter(u64 address, bool has_timestamp, u32 value,
                                              std::optional<u32> subreport) {
    const u64 query_id = BuildQuery();
    PrimitivesQueryBase* const query = GetQuery(query_id);
    query->guest_address = address;
    query->value = 0;
    if (has_timestamp) {
        query->Set(QueryFlagBits::HasTimestamp);
    }
    if (!subreport) {
        query->Set(QueryFlagBits::IsFinalValueSynced);
        return query_id;
    }
    // Topology and patch size are saved per query, because the guest may change them before the
    // value is computed.
    query->topology = tfb_streamer.OutputTopology();
    query->patch_vertices = tfb_streamer.PatchVertices();
    const u32 stream = *subreport;
    // The range test comes first since LastStreamAddress does not check its index. An out-of-range
    // stream takes the other branch, where the byte counter returns a finished zero.
    if (stream < TFBCounterStreamer::NUM_STREAMS && tfb_streamer.LastStreamAddress(stream) != 0) {
        query->stride = tfb_streamer.StreamStride(stream);
        query->source_address = tfb_streamer.LastStreamAddress(stream);
        query->owns_source_query = false;
    } else {
        const u64 source_id = tfb_streamer.WriteCounter(address, has_timestamp, value, subreport);
        HostQueryBase* const source = tfb_streamer.GetQuery(source_id);
        // Has to happen before the next SyncWrites of the byte counter, which would otherwise
        // write bytes to the address meant for primitives.
        source->Set(QueryFlagBits::IsInvalidated);
        // The stream is not captured, so the result is already known to be 0. The source query is
        // released here because this report will not enter pending_flush.
        if (source->Has(QueryFlagBits::IsFinalValueSynced)) {
            query->Set(QueryFlagBits::IsFinalValueSynced);
            query->value = 0;
            tfb_streamer.Free(source_id);
            return query_id;
        }
        query->source_query = source_id;
        query->stride = 1;
        if (const Tegra::Engines::Maxwell3D* const maxwell3d = tfb_streamer.Engine()) {
            query->patch_vertices = std::max<u32>(maxwell3d->regs.Get(PATCH_VERTICES), 1);
            for (u32 buffer = 0; buffer < TFBCounterStreamer::NUM_STREAMS; ++buffer) {
                // Picks the first enabled buffer of the stream, the same choice RefreshStreamSetup
                // makes, so stride and counter belong to the same buffer.
                if (maxwell3d->regs.Get(XFB_BUFFER_ENABLE + 8 * buffer) != 0 &&
                    maxwell3d->regs.Get(XFB_LAYOUT + 4 * buffer) == stream) {
                    query->stride = maxwell3d->regs.Get(XFB_LAYOUT + 4 * buffer + 2);
                    break;
                }
            }
        }
        query->owns_source_query = true;
    }
    pending_flush.push_back(query_id);
    return query_id;
}

bool PrimitivesSucceededStreamer::HasUnsyncedQueries() const {
    return !pending_flush.empty();
}

// Records no GPU work; it only closes a batch. An empty list is pushed as well, giving one batch
// per call.
void PrimitivesSucceededStreamer::PushUnsyncedQueries() {
    std::scoped_lock lock{flush_guard};
    flush_sets.emplace_back(std::move(pending_flush));
    pending_flush.clear();
}

// Turns the oldest batch into primitive counts. The byte counter's own PopUnsyncedQueries must
// have run for the same batch first, because owned source queries get their value there.
void PrimitivesSucceededStreamer::PopUnsyncedQueries() {
    std::vector<u64> queries;
    {
        std::scoped_lock lock{flush_guard};
        if (flush_sets.empty()) {
            return;
        }
        queries = std::move(flush_sets.front());
        flush_sets.pop_front();
    }
    for (const u64 query_id : queries) {
        PrimitivesQueryBase* const query = GetQuery(query_id);
        if (query->Has(QueryFlagBits::IsFinalValueSynced)) {
            continue;
        }
        query->Set(QueryFlagBits::IsFinalValueSynced);
        u64 stride = query->stride;
        // The stride register can hold 0, which would make the divisions below fail.
        if (stride == 0) {
            LOG_WARNING(Render_Vulkan,
                        "TransformFeedback query has stride 0; using 1 to avoid div-by-zero (addr=0x{:x})",
                        query->source_address);
            stride = 1;
        }
        u64 vertices;
        if (query->owns_source_query) {
            // For example, 144 bytes at stride 12 are 12 vertices, which as separate triangles
            // make 4 primitives.
            vertices = tfb_streamer.GetQuery(query->source_query)->value / stride;
            // The source query exists only for this report, so it is released as soon as its value
            // has been read.
            tfb_streamer.Free(query->source_query);
        } else {
            // An address without backing memory gives a count of 0 instead of a read through a
            // null pointer.
            if (device_memory.GetPointer<u8>(query->source_address) == nullptr) {
                query->value = 0;
                continue;
            }
            // Byte counts are 32 bits wide in guest memory, so only 4 bytes are read even though
            // query values are 64 bits. The earlier report must already have been written there.
            u32 bytes = 0;
            device_memory.ReadBlockUnsafe(query->source_address, &bytes, sizeof(bytes));
            vertices = bytes / stride;
        }
        query->value = PrimitivesFromVertices(query->topology, vertices, query->patch_vertices);
    }
}

} // namespace Vulkan
