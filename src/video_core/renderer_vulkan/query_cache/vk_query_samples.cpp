// Passing samples: the guest's running 64-bit counter cut into segments, one
// occlusion query slot per segment; a report is a span of slots whose sum
// is its value. Spans are resolved on the GPU at a wait-for-idle (copied
// into a resolve buffer in the order the banks were taken, summed by the
// prefix scan where a span has several slots) or read back on the CPU for
// an asynchronous flush.
#include <algorithm>
#include <bit>
#include <map>

#include "common/assert.h"
#include "common/settings.h"
#include "video_core/rasterizer_interface.h"
#include "video_core/renderer_vulkan/query_cache/vk_query_streamers.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/vulkan_common/vulkan_device.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"

namespace Vulkan {

using VideoCommon::HostQueryBase;
using VideoCommon::QueryFlagBits;

namespace {

// Counts passing samples with occlusion queries and turns them into guest reports. StartCounter
// opens a slot and extends the active span, PauseCounter ends the slot, and WriteCounter gives a
// report its own copy of the span. From there a report can take two paths: PresyncWrites followed
// by SyncWrites sums and copies it on the GPU, while PushUnsyncedQueries followed by
// PopUnsyncedQueries reads it back on the CPU. Banks are shared by reference counts, one per slot
// and holder, and are reused once they are dead and the GPU has finished with them.
constexpr u64 SAMPLES_QUERY_SIZE = sizeof(u64);
// Scratch buffers hold at least 2^11 = 2048 results, or 16 KiB, so small resolves share one buffer
// instead of creating several sizes.
constexpr u64 MIN_SCRATCH_SIZE_CLASS = 11;

// Transfer destination serves query copies and fills, storage serves the prefix scan, and transfer
// source serves the copy towards guest memory.
vk::Buffer MakeSamplesBuffer(MemoryAllocator& allocator, u64 size) {
    return allocator.CreateBuffer(
        VkBufferCreateInfo{
            .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .size = size,
            .usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                     VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
            .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
            .queueFamilyIndexCount = 0,
            .pQueueFamilyIndices = nullptr,
        },
        MemoryUsage::DeviceLocal);
}

// On these drivers PresyncWrites prepares no batches, so reports get their values from the CPU
// readback alone.
bool SkipsGpuResolve(VkDriverId driver_id) {
    return driver_id == VK_DRIVER_ID_QUALCOMM_PROPRIETARY || driver_id == VK_DRIVER_ID_ARM_PROPRIETARY ||
           driver_id == VK_DRIVER_ID_MESA_TURNIP;
}

} // namespace

// Vulkan requires a query to be reset before its first use, so a new pool goes through the same
// Reset as a reused one.
SamplesQueryBank::SamplesQueryBank(const Device& device_, Scheduler& scheduler_, u64 index_)
    : BankBase(BANK_SIZE), device{device_}, scheduler{scheduler_}, index{index_} {
    query_pool = device.GetLogical().CreateQueryPool(VkQueryPoolCreateInfo{
        .sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .queryType = VK_QUERY_TYPE_OCCLUSION,
        .queryCount = static_cast<u32>(BANK_SIZE),
        .pipelineStatistics = 0,
    });
    Reset();
}

SamplesQueryBank::~SamplesQueryBank() = default;

// Requires that no span refers to the bank any more. It also forgets the successor link, since a
// stale one would lead a later walk into an unrelated bank.
void SamplesQueryBank::Reset() {
    ASSERT(References() == 0);
    BankBase::Reset();
    // The host reset takes effect at once, so the GPU must already be done with the pool;
    // ReserveBank checks this through last_use_tick. The recorded reset has to lie outside a
    // render pass, where Vulkan forbids resetting queries.
    if (device.Features().host_query_reset.hostQueryReset != VK_FALSE) {
        device.GetLogical().GetDispatch()->vkResetQueryPool(*device.GetLogical(), *query_pool, 0,
                                                             static_cast<u32>(BANK_SIZE));
    } else {
        scheduler.RequestOutsideRenderPassOperationContext();
        scheduler.Record([pool = *query_pool](vk::CommandBuffer cmdbuf) {
            cmdbuf.ResetQueryPool(pool, 0, static_cast<u32>(BANK_SIZE));
        });
    }
    host_results.fill(0);
    next_bank = 0;
}

SamplesStreamer::SamplesStreamer(u64 id_, QueryCacheRuntime& runtime_, ZirerOvod::RasterizerInterface* rasterizer_,
                                 const Device& device_, Scheduler& scheduler_, MemoryAllocator& memory_allocator_,
                                 UpdateDescriptorQueue& compute_pass_descriptor_queue,
                                 DescriptorPool& descriptor_pool)
    : SimpleStreamer(id_), runtime{runtime_}, rasterizer{rasterizer_}, device{device_}, scheduler{scheduler_},
      memory_allocator{memory_allocator_},
      prefix_scan_pass(device_, scheduler_, descriptor_pool, compute_pass_descriptor_queue) {
    accumulation_buffer = MakeSamplesBuffer(memory_allocator, SAMPLES_QUERY_SIZE);
    // New buffer memory has undefined contents, and the first scan adds the carried value, so it
    // has to start at zero. Fills are not allowed inside a render pass.
    scheduler.RequestOutsideRenderPassOperationContext();
    scheduler.Record([buffer = *accumulation_buffer](vk::CommandBuffer cmdbuf) {
        cmdbuf.FillBuffer(buffer, 0, SAMPLES_QUERY_SIZE, 0);
    });
}

SamplesStreamer::~SamplesStreamer() = default;

// Returns a bank ready for use and puts it at the back of bank_order, which therefore lists banks
// in the order they were taken. Only the oldest bank is considered for reuse; if it is still
// referenced or in flight, a new one is created. A reused bank keeps its id, so ids do not tell
// the order.
u64 SamplesStreamer::ReserveBank() {
    if (!bank_order.empty()) {
        SamplesQueryBank& front = banks[bank_order.front()];
        if (front.IsDead() && scheduler.IsFree(front.last_use_tick)) {
            const u64 bank_id = bank_order.front();
            bank_order.pop_front();
            front.Reset();
            bank_order.push_back(bank_id);
            return bank_id;
        }
    }
    const u64 bank_id = banks.size();
    banks.emplace_back(device, scheduler, bank_id);
    bank_order.push_back(bank_id);
    return bank_id;
}

// Calls func with the bank, first slot and slot count for each bank of a span. If each bank's Size
// is 256, a span of 10 slots from slot 250 over two banks gives 6 slots from 250, then 4 slots
// from 0 in the next bank. The walk ends at size_banks, at the last slot or at a bank without a
// successor, whichever comes first.
template <typename Func>
void SamplesStreamer::WalkSpan(const HostQueryBase& query, Func&& func) {
    u64 bank_id = query.start_bank_id;
    u64 start = query.start_slot;
    u64 left = query.size_slots;
    for (u32 step = 0; step < query.size_banks && left > 0; ++step) {
        const SamplesQueryBank& bank = banks[bank_id];
        const u64 amount = std::min(left, bank.Size() - std::min(start, bank.Size()));
        func(bank_id, start, amount);
        left -= amount;
        if (bank.next_bank == 0) {
            break;
        }
        bank_id = bank.next_bank - 1;
        start = 0;
    }
}

// Copies the active span as it stands now, so slots added later do not change the copy. Each
// covered slot gets another reference, which Free drops again by the same walk. Requires an active
// query.
void SamplesStreamer::TakeActiveSpan(HostQueryBase& query) {
    query.start_bank_id = active_query->start_bank_id;
    query.size_banks = active_query->size_banks;
    query.start_slot = active_query->start_slot;
    query.size_slots = active_query->size_slots;
    const u64 tick = scheduler.CurrentTick();
    WalkSpan(query, [&](u64 bank_id, u64, u64 amount) {
        banks[bank_id].AddReference(amount);
        banks[bank_id].last_use_tick = tick;
    });
}

// Opens a new query slot, since a used slot cannot be begun again before its pool is reset. Does
// nothing while a slot is already open.
void SamplesStreamer::StartCounter() {
    if (counting) {
        return;
    }
    if (active_bank == nullptr || active_bank->IsClosed()) {
        const u64 bank_id = ReserveBank();
        // The link holds the id plus one, which leaves zero to mean that there is no successor. A
        // span that continues into bank 0 thus stores 1.
        if (active_bank != nullptr) {
            active_bank->next_bank = bank_id + 1;
        }
        active_bank_id = bank_id;
        active_bank = &banks[bank_id];
        active_pool = active_bank->Pool();
    }
    active_slot = active_bank->Reserve().second;
    // This reference belongs to the active query, which grows by one slot below; freeing that
    // query later gives it back.
    active_bank->AddReference(1);
    active_bank->last_use_tick = scheduler.CurrentTick();
    ++slots_used;
    if (active_query != nullptr) {
        // The bank count may grow only if the span does not yet reach the bank of the new slot. A
        // span with one bank, 3, that gains a slot in bank 4 checks only bank 3, finds no match
        // and goes to two banks; its next slot in bank 4 leaves the count at two.
        bool covered = false;
        u64 bank_id = active_query->start_bank_id;
        for (u32 step = 0; step < active_query->size_banks; ++step) {
            if (bank_id == active_bank_id) {
                covered = true;
                break;
            }
            if (banks[bank_id].next_bank == 0) {
                break;
            }
            bank_id = banks[bank_id].next_bank - 1;
        }
        if (!covered) {
            ++active_query->size_banks;
        }
        ++active_query->size_slots;
    } else {
        active_query_id = BuildQuery();
        active_query = GetQuery(active_query_id);
        active_query->start_bank_id = static_cast<u32>(active_bank_id);
        active_query->size_banks = 1;
        active_query->start_slot = active_slot;
        active_query->size_slots = 1;
    }
    scheduler.Record([pool = active_pool, slot = static_cast<u32>(active_slot)](vk::CommandBuffer cmdbuf) {
        // Without the precise flag Vulkan promises only a nonzero result when samples pass, not
        // their exact number.
        const VkQueryControlFlags flags = Settings::IsGPULevelHigh() ? VK_QUERY_CONTROL_PRECISE_BIT : 0;
        cmdbuf.BeginQuery(pool, slot, flags);
    });
    counting = true;
}

// Ends the open slot for good. Counting resumes in a new slot, and the active span keeps both.
void SamplesStreamer::PauseCounter() {
    if (!counting) {
        return;
    }
    scheduler.Record([pool = active_pool, slot = static_cast<u32>(active_slot)](vk::CommandBuffer cmdbuf) {
        cmdbuf.EndQuery(pool, slot);
    });
    counting = false;
}

void SamplesStreamer::CloseCounter() {
    PauseCounter();
}

// Gives back the active query's references. Reports already written hold their own and stay valid,
// and the next StartCounter begins a new span.
void SamplesStreamer::AbandonActiveQuery() {
    if (active_query != nullptr) {
        Free(active_query_id);
    }
    active_query = nullptr;
    active_query_id = 0;
}

void SamplesStreamer::ResetCounter() {
    PauseCounter();
    AbandonActiveQuery();
    if (rasterizer != nullptr) {
        rasterizer->SyncOperation([this] { amend_value = 0; });
    }
    accumulated_since_sync = false;
    // The checkpoints keep the lowest and highest slot count at which a reset happened since the
    // last resolve. Resets after 5 and after 9 slots leave 5 and 9.
    first_checkpoint = std::min(first_checkpoint, slots_used);
    last_checkpoint = std::max(last_checkpoint, slots_used);
}

// The active query goes on after a report, so successive reports share a start and grow: if the
// first covers 2 slots and one more is counted, the second covers 3. The two unnamed parameters
// are ignored.
u64 SamplesStreamer::WriteCounter(u64 address, bool has_timestamp, u32, std::optional<u32>) {
    PauseCounter();
    const u64 query_id = BuildQuery();
    HostQueryBase* const query = GetQuery(query_id);
    query->guest_address = address;
    query->value = 0;
    query->Clear(QueryFlagBits::IsOrphan);
    if (has_timestamp) {
        query->Set(QueryFlagBits::HasTimestamp);
    }
    // Nothing has been counted since the span was dropped, so the value is zero and already final,
    // and the report joins neither queue.
    if (active_query == nullptr) {
        query->Set(QueryFlagBits::IsFinalValueSynced);
        return query_id;
    }
    TakeActiveSpan(*query);
    pending_sync.push_back(query_id);
    pending_flush.push_back(query_id);
    return query_id;
}

bool SamplesStreamer::HasPendingSync() const {
    return !pending_sync.empty();
}

bool SamplesStreamer::HasUnsyncedQueries() const {
    return !pending_flush.empty();
}

// Returns an index into scratch_buffers for a power-of-two size class, creating the buffer on
// first use. For 5000 slots bit_width(4999) is 13, giving 8192 entries or 64 KiB. The tables store
// the index plus one so that zero means not created yet. Resolve and scan use separate tables
// because one is the source and the other the destination of a scan.
u64 SamplesStreamer::ScratchBuffer(ScratchKind kind, u64 num_slots) {
    const u64 size_class = std::max<u64>(MIN_SCRATCH_SIZE_CLASS, std::bit_width(std::max<u64>(num_slots, 1) - 1));
    if (size_class >= 32) {
        UNREACHABLE_MSG("sample resolve of {} slots exceeds the largest scratch buffer", num_slots);
    }
    auto& table = kind == ScratchKind::Resolve ? resolve_slots : scan_slots;
    if (table[size_class] != 0) {
        return table[size_class] - 1;
    }
    const u64 size = SAMPLES_QUERY_SIZE << size_class;
    scratch_buffers.push_back(MakeSamplesBuffer(memory_allocator, size));
    scratch_sizes.push_back(size);
    table[size_class] = scratch_buffers.size();
    return scratch_buffers.size() - 1;
}

void SamplesStreamer::PresyncWrites() {
    if (pending_sync.empty()) {
        return;
    }
    // The copies below leave the render pass, and a query begun inside a render pass has to end
    // inside it.
    PauseCounter();
    sync_batches.clear();
    if (SkipsGpuResolve(device.GetDriverID())) {
        pending_sync.clear();
        return;
    }
    sync_batches.emplace_back().reserve(slots_used);
    batch_buffers.clear();
    const u64 resolve_index = ScratchBuffer(ScratchKind::Resolve, slots_used);
    const VkBuffer resolve_buffer = *scratch_buffers[resolve_index];
    batch_buffers.push_back(resolve_index);

    // Slots each bank holds for the pending reports.
    std::map<u64, std::pair<u64, u64>> bank_ranges;
    // Merges the reports' slots into one range per bank, so shared slots are copied once. Spans of
    // slots 2 to 3 and 2 to 6 become the range from 2 up to 7, five results.
    for (const u64 query_id : pending_sync) {
        WalkSpan(*GetQuery(query_id), [&](u64 bank_id, u64 start, u64 amount) {
            const auto [it, inserted] = bank_ranges.try_emplace(bank_id, start, start + amount);
            if (!inserted) {
                it->second.first = std::min(it->second.first, start);
                it->second.second = std::max(it->second.second, start + amount);
            }
        });
    }
    // Banks are laid out in the order they were taken, so a span that runs
    // into a reused bank of lower index stays contiguous in the buffer.
    std::map<u64, std::pair<u64, u64>> bank_placement; // bank -> (range start, base offset)
    u64 base_offset = 0;
    for (const u64 bank_id : bank_order) {
        const auto it = bank_ranges.find(bank_id);
        if (it == bank_ranges.end()) {
            continue;
        }
        const auto [first, last] = it->second;
        const u64 count = last - first;
        scheduler.RequestOutsideRenderPassOperationContext();
        scheduler.Record([pool = banks[bank_id].Pool(), first, count, resolve_buffer,
                          base_offset](vk::CommandBuffer cmdbuf) {
            cmdbuf.CopyQueryPoolResults(pool, static_cast<u32>(first), static_cast<u32>(count), resolve_buffer,
                                        static_cast<u32>(base_offset), SAMPLES_QUERY_SIZE,
                                        VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
            const VkBufferMemoryBarrier copy_barrier{
                .sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER,
                .pNext = nullptr,
                .srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
                .dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT,
                .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                .buffer = resolve_buffer,
                .offset = base_offset,
                .size = count * SAMPLES_QUERY_SIZE,
            };
            // Reports with a single slot are copied straight out of this buffer by a transfer,
            // which must see the query results written above.
            cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, {},
                                   copy_barrier, {});
        });
        bank_placement.emplace(bank_id, std::make_pair(first, base_offset));
        base_offset += count * SAMPLES_QUERY_SIZE;
    }

    std::vector<u64> span_starts; // resolve buffer entries where scanned spans begin
    for (const u64 query_id : pending_sync) {
        HostQueryBase* const query = GetQuery(query_id);
        // Such reports are left out of the batches, so no GPU copy overwrites their guest address.
        if (query->Has(QueryFlagBits::IsRewritten) || query->Has(QueryFlagBits::IsInvalidated)) {
            continue;
        }
        const bool scanned = accumulated_since_sync || query->size_slots > 1;
        // The second batch exists only once a report needs the scan. Its position has to match
        // batch_buffers, where the resolve buffer comes first and the scan buffer second.
        if (scanned && sync_batches.size() < 2) {
            sync_batches.emplace_back();
        }
        query->Set(QueryFlagBits::IsHostSynced);
        const auto [range_start, bank_offset] = bank_placement.at(query->start_bank_id);
        // Converts the start slot to an entry of the resolve buffer. With the bank's range
        // starting at slot 2 and its base offset at 80, start slot 4 is entry 80 / 8 + 4 - 2 = 12.
        // A span of 3 slots then takes its value from entry 14, byte 112, because a prefix sum is
        // complete at the last slot.
        const u64 first_entry = bank_offset / SAMPLES_QUERY_SIZE + query->start_slot - range_start;
        if (scanned) {
            span_starts.push_back(first_entry);
        }
        sync_batches[scanned ? 1 : 0].push_back(HostSyncValues{
            .address = query->guest_address,
            .size = SAMPLES_QUERY_SIZE,
            .offset = (first_entry + query->size_slots - 1) * SAMPLES_QUERY_SIZE,
        });
    }

    if (sync_batches.size() > 1) {
        const u64 scan_index = ScratchBuffer(ScratchKind::Scan, slots_used);
        batch_buffers.push_back(scan_index);
        ScanSpans(resolve_buffer, *scratch_buffers[scan_index], std::move(span_starts));
    } else {
        ClearAccumulation();
    }

    // The active query is abandoned below, so a copy of its span goes to the CPU flush to keep the
    // slots referenced. The queued operation reads the copy's value and then frees it, and so
    // depends on PopUnsyncedQueries having stored the sum first.
    if (active_query != nullptr) {
        const u64 replica_id = BuildQuery();
        HostQueryBase* const replica = GetQuery(replica_id);
        replica->guest_address = 0;
        replica->value = 0;
        replica->Clear(QueryFlagBits::IsOrphan);
        TakeActiveSpan(*replica);
        pending_flush.push_back(replica_id);
        if (rasterizer != nullptr) {
            rasterizer->SyncOperation([this, replica, replica_id] {
                replica->value += amend_value;
                accumulation_value = replica->value;
                Free(replica_id);
            });
        }
    }
    if (rasterizer != nullptr) {
        rasterizer->SyncOperation([this] { amend_value = accumulation_value; });
    }
    AbandonActiveQuery();
    slots_used = 0;
    // These are the neutral starts for the minimum and maximum in ResetCounter. If no reset
    // follows, both bases in ScanSpans become slots_used.
    first_checkpoint = ~u64{0};
    last_checkpoint = 0;
    accumulated_since_sync = sync_batches.size() > 1;
    pending_sync.clear();
}

// Every report since a reset shares the span start of the query that was
// active then, and spans of different resets do not overlap: a scan that
// restarts at each distinct start gives each report exactly its own slots.
// The first run continues the value carried from the previous resolve, as a
// single run did; a later run begins after a reset and carries nothing in
// or out.
void SamplesStreamer::ScanSpans(VkBuffer resolve_buffer, VkBuffer scan_buffer, std::vector<u64> span_starts) {
    // Adding zero makes sure a first run covers the start of the buffer even when no span begins
    // there. Starts 5, 9 and 5 with 12 slots used become 0, 5 and 9, giving runs 0 to 4, 5 to 8
    // and 9 to 11.
    span_starts.push_back(0);
    std::ranges::sort(span_starts);
    span_starts.erase(std::unique(span_starts.begin(), span_starts.end()), span_starts.end());
    const auto run_end = [&](size_t run) {
        return run + 1 < span_starts.size() ? span_starts[run + 1] : slots_used;
    };
    const u64 min_base = std::min(first_checkpoint, slots_used);
    const u64 max_base = std::max(last_checkpoint, slots_used);
    prefix_scan_pass.RunFrom(*accumulation_buffer, scan_buffer, resolve_buffer, 0, run_end(0), min_base, max_base);
    for (size_t run = 1; run < span_starts.size(); ++run) {
        const u64 first = span_starts[run];
        const u64 end = run_end(run);
        ClearAccumulation();
        // Every entry of the run is below the base, so each dispatch
        // continues the sum the one before it left.
        prefix_scan_pass.RunFrom(*accumulation_buffer, scan_buffer, resolve_buffer, first, end - first, end, 0);
    }
    if (span_starts.size() > 1) {
        ClearAccumulation(); // the guest reset the counter since the first run
    }
}

void SamplesStreamer::ClearAccumulation() {
    // The clear follows earlier clears and scans of the value.
    scheduler.RequestOutsideRenderPassOperationContext();
    scheduler.Record([buffer = *accumulation_buffer](vk::CommandBuffer cmdbuf) {
        static constexpr VkMemoryBarrier ACCUMULATION_BARRIER{
            .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
            .pNext = nullptr,
            .srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_SHADER_WRITE_BIT,
            .dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
        };
        cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                               VK_PIPELINE_STAGE_TRANSFER_BIT, 0, ACCUMULATION_BARRIER, {}, {});
        cmdbuf.FillBuffer(buffer, 0, SAMPLES_QUERY_SIZE, 0);
    });
}

// Second half of PresyncWrites: hands each batch to the runtime together with the buffer its
// offsets refer to. The batches are cleared afterwards, so a second call without new ones does
// nothing.
void SamplesStreamer::SyncWrites() {
    if (sync_batches.empty()) {
        return;
    }
    for (size_t i = 0; i < sync_batches.size(); ++i) {
        runtime.SyncValues(std::span<HostSyncValues>(sync_batches[i]), *scratch_buffers[batch_buffers[i]]);
    }
    sync_batches.clear();
}

// Closes the current bank so that later slots come from another one, then hands the collected
// reports over as one set. A set is queued even when it is empty, which keeps each push matched by
// one pop.
void SamplesStreamer::PushUnsyncedQueries() {
    PauseCounter();
    if (active_bank != nullptr) {
        active_bank->Close();
    }
    std::scoped_lock lock{flush_guard};
    flush_sets.emplace_back(std::move(pending_flush));
    pending_flush.clear();
}

// Takes the oldest set and fills in its values on the CPU. The lock covers only the queue, so
// another thread can push a set while this one waits for results.
void SamplesStreamer::PopUnsyncedQueries() {
    std::vector<u64> queries;
    {
        std::scoped_lock lock{flush_guard};
        if (flush_sets.empty()) {
            return;
        }
        queries = std::move(flush_sets.front());
        flush_sets.pop_front();
    }
    std::map<u64, std::pair<u64, u64>> bank_ranges;
    for (const u64 query_id : queries) {
        WalkSpan(*GetQuery(query_id), [&](u64 bank_id, u64 start, u64 amount) {
            const auto [it, inserted] = bank_ranges.try_emplace(bank_id, start, start + amount);
            if (!inserted) {
                it->second.first = std::min(it->second.first, start);
                it->second.second = std::max(it->second.second, start + amount);
            }
        });
    }
    const auto& logical = device.GetLogical();
    for (const auto& [bank_id, range] : bank_ranges) {
        SamplesQueryBank& bank = banks[bank_id];
        const u64 count = range.second - range.first;
        // Vulkan does not accept a result request of zero bytes.
        if (count == 0) {
            continue;
        }
        // Blocks until the results are available, so the commands that write them have to be
        // submitted or the wait cannot end. Results land in host_results at their slot number,
        // which the summing below relies on.
        const VkResult result = logical.GetDispatch()->vkGetQueryPoolResults(
            *logical, bank.Pool(), static_cast<u32>(range.first), static_cast<u32>(count),
            count * SAMPLES_QUERY_SIZE, &bank.host_results[range.first], SAMPLES_QUERY_SIZE,
            VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
        if (result == VK_ERROR_DEVICE_LOST) {
            device.ReportLoss();
        }
        if (result != VK_SUCCESS) {
            throw vk::Exception(result);
        }
    }
    // Adds up the slots of each report; slot results of 3, 0 and 4 give 7. The final flag is set
    // after the value is stored.
    for (const u64 query_id : queries) {
        HostQueryBase* const query = GetQuery(query_id);
        u64 sum = 0;
        WalkSpan(*query, [&](u64 bank_id, u64 start, u64 amount) {
            for (u64 slot = start; slot < start + amount; ++slot) {
                sum += banks[bank_id].host_results[slot];
            }
        });
        query->value = sum;
        query->Set(QueryFlagBits::IsFinalValueSynced);
    }
}

// The references have to be dropped before the query is released, because the walk needs its span.
// The span must be the one the references were taken for, or the bank counts no longer balance.
void SamplesStreamer::Free(u64 query_id) {
    std::scoped_lock lock{guard};
    if (HostQueryBase* const query = GetQuery(query_id)) {
        WalkSpan(*query, [&](u64 bank_id, u64, u64 amount) { banks[bank_id].CloseReference(amount); });
    }
    ReleaseQuery(query_id);
}

} // namespace Vulkan
