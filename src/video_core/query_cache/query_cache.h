// Definitions of QueryCacheBase (query_cache_base.h). Include this only
// where the cache is instantiated for one set of traits.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <vector>

#include "common/assert.h"
#include "common/logging/log.h"
#include "common/settings.h"
#include "video_core/engines/maxwell_3d.h"
#include "video_core/memory_manager.h"
#include "video_core/query_cache/query_base.h"
#include "video_core/query_cache/query_cache_base.h"
#include "video_core/query_cache/query_stream.h"
#include "video_core/rasterizer_interface.h"

namespace VideoCommon {

namespace QueryCacheDetail {

// Tracks the reports a GPU writes into guest memory: each report gets a query slot from a
// streamer, is indexed by device address, and has its value written when the rasterizer runs the
// queued operation. CounterReport fills the index, region calls search or prune it, and
// UnregisterPending frees the slots whose operations have run. Each CommitAsyncFlushes pushes one
// streamer mask and a PopAsyncFlushes takes the oldest, so the two must stay paired. The index is
// guarded by cache_mutex and the mask queue by flush_guard. Lookup feeds the same index to host
// conditional rendering.
constexpr u64 PAGE_BITS = 12;
constexpr u64 PAGE_MASK = (u64{1} << PAGE_BITS) - 1;
// Every report counts as 4 bytes for region walks, also a long one.
constexpr u64 REPORT_SPAN = 4;

// The 3D engine's render-enable registers (word indices).
constexpr u32 RENDER_ENABLE_ADDRESS_HIGH = 0x554;
// The low half of the address; AccelerateHostConditionalRendering shifts the high register left by
// 32 and ORs this one in.
constexpr u32 RENDER_ENABLE_ADDRESS_LOW = 0x555;
constexpr u32 RENDER_ENABLE_MODE = 0x556;
// Any non-zero value here ends host conditional rendering before the mode register is looked at.
constexpr u32 RENDER_ENABLE_OVERRIDE = 0x651;

// Whether fence operations wait for their fence (on the release thread)
// instead of running when the fence is signalled.
inline bool FencesAreDelayed() {
    // CounterReport relies on this answer to decide who frees a fence's query. Under Default the
    // answer follows the GPU accuracy level, so it can differ between runs with the same fence
    // setting.
    switch (Settings::values.gpu_fence_behavior.GetValue()) {
    case Settings::GpuFenceBehavior::Default:
        return Settings::IsGPULevelHigh();
    case Settings::GpuFenceBehavior::Immediate:
        return false;
    default:
        return true;
    }
}

// Writes a report: the ticks at +8 before the 64-bit value at +0 for a long
// report, the low 32 bits alone for a short one. Nothing is written where
// the device address has no host backing; a write crossing a page goes
// page by page.
inline void WriteReport(Tegra::MaxwellDeviceMemoryManager& device_memory, u64 address, bool is_long, u64 value,
                        u64 ticks) {
    // Only the first byte's page is tested here. A null result drops the whole report, including
    // the ticks of a long one.
    if (device_memory.GetPointer<u8>(address) == nullptr) {
        return;
    }
    if (is_long) {
        // The ticks get their own backing test because they can lie on the next page: a long
        // report at 0x1FF8 has its ticks at 0x2000. If only that page lacks backing, the value is
        // still written.
        if (device_memory.GetPointer<u8>(address + 8) != nullptr) {
            device_memory.WriteBlockUnsafe(address + 8, &ticks, sizeof(ticks));
        }
        device_memory.WriteBlockUnsafe(address, &value, sizeof(value));
    } else {
        // Cutting to 32 bits keeps a short report from overwriting the four bytes after it:
        // 0x1_0000_0005 is written as 5.
        const u32 low = static_cast<u32>(value);
        device_memory.WriteBlockUnsafe(address, &low, sizeof(low));
    }
}

} // namespace QueryCacheDetail

// Holds the streamer table and the queues behind the public class. Streamers are found in two
// ways, by query type and by bit number in a mask, and both index the same array, so a streamer's
// GetId must equal the type it was registered under.
template <typename Traits>
struct QueryCacheBase<Traits>::QueryCacheBaseImpl {
    QueryCacheBaseImpl(QueryCacheBase* owner_, GpuType& gpu_, ZirerOvod::RasterizerInterface& rasterizer_,
                       Tegra::MaxwellDeviceMemoryManager& device_memory_, RuntimeType& runtime_)
        : owner{owner_}, rasterizer{rasterizer_}, device_memory{device_memory_}, runtime{runtime_}, gpu{gpu_} {
        for (u32 type = 0; type < MaxQueryTypes; ++type) {
            // The runtime may return null for a type it does not support. The slot then stays null
            // and gets no mask bit, so walks over streamer_mask never meet a null pointer, while
            // lookups by type have to test for one.
            streamers[type] = runtime.GetStreamerInterface(static_cast<QueryType>(type));
            if (streamers[type] != nullptr) {
                streamer_mask |= u64{1} << streamers[type]->GetId();
            }
        }
    }

    template <typename Func>
    void ForEachStreamerIn(u64 mask, Func&& func) {
        // Clearing the lowest set bit each round visits ids in ascending order: 0b1010 gives
        // streamer 1, then 3. The mask may only hold bits of registered streamers, since func
        // receives the pointer untested.
        for (u64 bits = mask; bits != 0; bits &= bits - 1) {
            func(streamers[std::countr_zero(bits)]);
        }
    }

    // Turns an index entry back into its query. The result points into the streamer's own storage,
    // so it must not be used after that streamer has freed the slot.
    QueryBase* ObtainQuery(QueryLocation location) {
        const auto [streamer_id, query_id] = location.unpack();
        StreamerInterface* const streamer = streamers[streamer_id];
        return streamer != nullptr ? streamer->GetQuery(query_id) : nullptr;
    }

    // Runs func on the streamers of mask, each once ready(streamer, done)
    // holds, passing over them again until all have run.
    template <typename Ready, typename Func>
    void InDependencyOrder(u64 mask, Ready&& ready, Func&& func) {
        // Streamers outside the mask count as done from the start, so a dependency on one with
        // nothing to do cannot block the others.
        u64 done = ~mask;
        while (mask != 0) {
            const u64 pass = mask;
            bool progress = false;
            for (u64 bits = pass; bits != 0; bits &= bits - 1) {
                // Isolates the lowest set bit, for example 0b110 & 0b010 = 0b010.
                const u64 bit = bits & (~bits + 1);
                StreamerInterface* const streamer = streamers[std::countr_zero(bits)];
                // A streamer that is not ready keeps its bit in mask for the next pass. With mask
                // 0b110 and streamer 1 waiting for streamer 2, the first pass skips 1 and runs 2,
                // and the second runs 1. Because done is updated within a pass, a later bit can
                // already profit from an earlier one.
                if (!ready(streamer, done)) {
                    continue;
                }
                func(streamer);
                mask &= ~bit;
                done |= bit;
                progress = true;
            }
            // If a full pass ran nothing, done has not changed and another pass would give the
            // same answers, so the remaining streamers wait for each other.
            if (!progress) {
                UNREACHABLE_MSG("query streamers depend on each other in a cycle (mask {:#x})", mask);
            }
        }
    }

    QueryCacheBase* owner;
    ZirerOvod::RasterizerInterface& rasterizer;
    Tegra::MaxwellDeviceMemoryManager& device_memory;
    RuntimeType& runtime;
    GpuType& gpu;
    std::array<StreamerInterface*, MaxQueryTypes> streamers{};
    // Bit n is set when streamers[n] exists; fixed after construction.
    u64 streamer_mask = 0;
    std::mutex flush_guard;
    // One streamer mask per commit, oldest first. A mask of 0 is a commit that had nothing to
    // flush, kept so that pops stay in step with commits.
    std::deque<u64> flushes_pending;
    // Locations whose queued operation has run and whose slots UnregisterPending may therefore
    // free.
    std::vector<QueryLocation> pending_unregister;
};

template <typename Traits>
QueryCacheBase<Traits>::QueryCacheBase(GpuType& gpu, ZirerOvod::RasterizerInterface& rasterizer,
                                       Tegra::MaxwellDeviceMemoryManager& device_memory, RuntimeType& runtime)
    : impl{std::make_unique<QueryCacheBaseImpl>(this, gpu, rasterizer, device_memory, runtime)} {}

template <typename Traits>
QueryCacheBase<Traits>::~QueryCacheBase() = default;

template <typename Traits>
void QueryCacheBase<Traits>::BindToChannel(s32 id) {
    // The base class call has to come first, because the channel_state read below belongs to the
    // newly bound channel only after it.
    ChannelSetupCaches<ChannelInfo>::BindToChannel(id);
    // A channel without a payload binds a null engine, so the runtime does not keep the previous
    // channel's engine.
    Tegra::Engines::Maxwell3D* engine = nullptr;
    if (channel_state != nullptr && channel_state->channel.payload) {
        engine = channel_state->channel.payload->maxwell_3d;
    }
    impl->runtime.Bind3DEngine(engine);
}

template <typename Traits>
void QueryCacheBase<Traits>::CounterEnable(QueryType counter_type, bool is_enabled) {
    // The modulo keeps the index inside the table whatever value the type has.
    StreamerInterface* const streamer = impl->streamers[static_cast<u32>(counter_type) % MaxQueryTypes];
    if (streamer == nullptr) [[unlikely]] {
        UNREACHABLE_MSG("CounterEnable: no streamer for query type {}", static_cast<u32>(counter_type));
    }
    if (is_enabled) {
        streamer->StartCounter();
    } else {
        streamer->PauseCounter();
    }
}

template <typename Traits>
void QueryCacheBase<Traits>::CounterReset(QueryType counter_type) {
    StreamerInterface* const streamer = impl->streamers[static_cast<u32>(counter_type) % MaxQueryTypes];
    if (streamer == nullptr) [[unlikely]] {
        UNIMPLEMENTED();
        return;
    }
    streamer->ResetCounter();
}

template <typename Traits>
void QueryCacheBase<Traits>::CounterClose(QueryType counter_type) {
    StreamerInterface* const streamer = impl->streamers[static_cast<u32>(counter_type) % MaxQueryTypes];
    if (streamer == nullptr) [[unlikely]] {
        UNREACHABLE_MSG("CounterClose: no streamer for query type {}", static_cast<u32>(counter_type));
    }
    streamer->CloseCounter();
}

// Takes a slot from the streamer, then follows one of three paths. A plain payload report below
// high GPU accuracy is written and freed at once. A fence that is not delayed runs its operation
// inside SignalFence and is freed here. All others enter the index, and their slot is freed by
// UnregisterPending after the operation has run. Each path must free the slot exactly once.
template <typename Traits>
void QueryCacheBase<Traits>::CounterReport(u64 gpu_address, QueryType counter_type, QueryPropertiesFlags flags,
                                           u32 payload, u32 subreport) {
    using namespace QueryCacheDetail;
    u32 type = static_cast<u32>(counter_type) % MaxQueryTypes;
    // A counter without a streamer is reported through the payload streamer with the constant 1,
    // so the guest still gets a report at its address.
    if (impl->streamers[type] == nullptr) {
        type = static_cast<u32>(QueryType::Payload);
        payload = 1;
    }
    StreamerInterface* const streamer = impl->streamers[type];
    if (streamer == nullptr || gpu_memory == nullptr) {
        return;
    }
    // An unmapped report address ends the call before WriteCounter, so no slot is taken that would
    // need freeing.
    const std::optional<u64> maybe_address = gpu_memory->GpuToCpuAddress(gpu_address);
    if (!maybe_address) {
        return;
    }
    const u64 device_address = *maybe_address;
    const bool is_long = HasProperty(flags, QueryPropertiesFlags::HasTimestamp);
    const bool is_fence = HasProperty(flags, QueryPropertiesFlags::IsFence);
    const u64 query_id = streamer->WriteCounter(device_address, is_long, payload, subreport);
    QueryBase* const query = streamer->GetQuery(query_id);
    if (is_fence) {
        query->Set(QueryFlagBits::IsFence);
    }
    const QueryLocation location = QueryLocation::Pack(type, query_id);
    // Evaluated once and captured by the operation, so the operation and the code below agree on
    // who frees the slot even if the setting changes in between.
    const bool is_synced = is_fence && !FencesAreDelayed();

    // Holds a raw pointer to the query, so the slot must stay allocated until this has run. That
    // is why a query that is not synced is queued for freeing from inside the operation and not
    // earlier.
    auto operation = [this, is_synced, streamer, query, location, device_address] {
        if (query->Has(QueryFlagBits::IsInvalidated)) {
            // Guest memory was overwritten since: the report is dropped.
        } else if (!query->Has(QueryFlagBits::IsFinalValueSynced)) {
            LOG_ERROR(HW_GPU, "Query report value not synchronized. Consider increasing GPU accuracy.");
        } else {
            // The amended total is stored back into the query before it is written, so a later
            // Lookup or flush sees the same number as guest memory. The streamer also receives it
            // as its accumulation value.
            query->value += streamer->GetAmendValue();
            streamer->SetAccumulationValue(query->value);
            WriteReport(impl->device_memory, device_address, query->Has(QueryFlagBits::HasTimestamp), query->value,
                        impl->gpu.GetTicks());
        }
        // Also reached for invalidated or unfinished queries, since their slots need freeing too.
        // A synced query is left out because CounterReport frees it itself.
        if (!is_synced) {
            impl->pending_unregister.push_back(location);
        }
    };

    // Payload values are known on the CPU, so at this accuracy level there is nothing to wait for.
    // The query never enters the index, and no operation is queued that could touch the freed
    // slot.
    if (!is_fence && !Settings::IsGPULevelHigh() && type == static_cast<u32>(QueryType::Payload)) {
        WriteReport(impl->device_memory, device_address, is_long, payload, impl->gpu.GetTicks());
        streamer->Free(query_id);
        return;
    }
    if (!is_synced) {
        // Entered before the operation is handed over: a fence release
        // thread may run it, and the unregister after it, at once.
        std::scoped_lock lock{cache_mutex};
        auto& page = cached_queries[device_address >> PAGE_BITS];
        const u32 offset = static_cast<u32>(device_address & PAGE_MASK);
        // One address has at most one entry, the newest report. The replaced query is only
        // flagged; its slot is still freed through its own operation and pending entry.
        if (const auto it = page.find(offset); it != page.end()) {
            if (QueryBase* const old_query = impl->ObtainQuery(it->second)) {
                old_query->Set(QueryFlagBits::IsRewritten);
            }
            it->second = location;
        } else {
            page.emplace(offset, location);
        }
    }
    if (is_fence) {
        impl->rasterizer.SignalFence(std::move(operation));
    } else {
        impl->rasterizer.SyncOperation(std::move(operation));
    }
    if (is_synced) {
        // Written by now (fences are not delayed); never cached.
        streamer->Free(query_id);
    }
}

// Runs as an operation queued by CommitAsyncFlushes. It drops the index entries of finished
// reports and gives their slots back, holding cache_mutex throughout so that no lookup can reach a
// slot while it is being freed.
template <typename Traits>
void QueryCacheBase<Traits>::UnregisterPending() {
    using namespace QueryCacheDetail;
    std::scoped_lock lock{cache_mutex};
    for (const QueryLocation location : impl->pending_unregister) {
        const auto [streamer_id, query_id] = location.unpack();
        StreamerInterface* const streamer = impl->streamers[streamer_id];
        if (streamer == nullptr) {
            continue;
        }
        const u64 address = streamer->GetQuery(query_id)->guest_address;
        if (const auto page = cached_queries.find(address >> PAGE_BITS); page != cached_queries.end()) {
            const auto entry = page->second.find(static_cast<u32>(address & PAGE_MASK));
            // The entry may by now belong to a newer report at the same address, or have been
            // removed by InvalidateRegion. Erasing without the comparison would lose the newer
            // report; the slot below is freed in either case.
            if (entry != page->second.end() && entry->second == location) {
                page->second.erase(entry);
            }
        }
        streamer->Free(query_id);
    }
    impl->pending_unregister.clear();
}

// Has all streamers prepare their writes, then issues one barrier for the group, then lets them
// write, and closes with a second barrier. Keeping the phases apart lets every streamer share a
// single pair of barriers.
template <typename Traits>
void QueryCacheBase<Traits>::NotifyWFI() {
    bool has_pending = false;
    impl->ForEachStreamerIn(impl->streamer_mask,
                            [&](StreamerInterface* streamer) { has_pending |= streamer->HasPendingSync(); });
    // With nothing pending, no barriers are issued.
    if (!has_pending) {
        return;
    }
    impl->ForEachStreamerIn(impl->streamer_mask, [](StreamerInterface* streamer) { streamer->PresyncWrites(); });
    impl->runtime.Barriers(true);
    impl->ForEachStreamerIn(impl->streamer_mask, [](StreamerInterface* streamer) { streamer->SyncWrites(); });
    impl->runtime.Barriers(false);
}

template <typename Traits>
void QueryCacheBase<Traits>::NotifySegment(bool resume) {
    if (resume) {
        impl->runtime.ResumeHostConditionalRendering();
    } else {
        impl->runtime.PauseHostConditionalRendering();
    }
}

template <typename Traits>
bool QueryCacheBase<Traits>::HasUncommittedFlushes() const {
    bool result = false;
    impl->ForEachStreamerIn(impl->streamer_mask,
                            [&](StreamerInterface* streamer) { result |= streamer->HasUnsyncedQueries(); });
    return result;
}

// Looks only at the oldest commit, the one the next PopAsyncFlushes will take. For queued masks
// {0, 0b100} the answer is false until the first has been popped.
template <typename Traits>
bool QueryCacheBase<Traits>::ShouldWaitAsyncFlushes() {
    std::scoped_lock lock{impl->flush_guard};
    return !impl->flushes_pending.empty() && impl->flushes_pending.front() != 0;
}

template <typename Traits>
void QueryCacheBase<Traits>::CommitAsyncFlushes() {
    // Pending syncs are completed before the streamers are asked what they still have to flush.
    NotifyWFI();
    u64 mask = 0;
    {
        std::scoped_lock lock{impl->flush_guard};
        impl->ForEachStreamerIn(impl->streamer_mask, [&](StreamerInterface* streamer) {
            if (streamer->HasUnsyncedQueries()) {
                mask |= u64{1} << streamer->GetId();
            }
        });
        // Pushed even when the mask is 0; skipping it would make a later pop take the mask of a
        // different commit.
        impl->flushes_pending.push_back(mask);
    }
    impl->rasterizer.SyncOperation([this] { UnregisterPending(); });
    // A streamer pushes once every streamer depending on it has pushed.
    impl->InDependencyOrder(
        mask, [](StreamerInterface* streamer, u64 done) { return (streamer->GetDependentMask() & ~done) == 0; },
        [](StreamerInterface* streamer) { streamer->PushUnsyncedQueries(); });
}

template <typename Traits>
void QueryCacheBase<Traits>::PopAsyncFlushes() {
    u64 mask;
    {
        std::scoped_lock lock{impl->flush_guard};
        if (impl->flushes_pending.empty()) {
            return;
        }
        // The mask is copied out so that flush_guard is released before the streamers pop, and
        // commits are not held up meanwhile.
        mask = impl->flushes_pending.front();
        impl->flushes_pending.pop_front();
    }
    // A streamer pops once every streamer it depends on has popped.
    impl->InDependencyOrder(
        mask, [](StreamerInterface* streamer, u64 done) { return (streamer->GetDependenceMask() & ~done) == 0; },
        [](StreamerInterface* streamer) { streamer->PopUnsyncedQueries(); });
}

// Calls func for each indexed report that overlaps the region, optionally removing it. func runs
// with cache_mutex held, so it must not call anything that takes that mutex, such as Lookup or
// UnregisterPending.
template <typename Traits>
template <bool remove_from_cache, typename Func>
void QueryCacheBase<Traits>::IterateCache(u64 device_address, u64 size, Func&& func) {
    using namespace QueryCacheDetail;
    std::scoped_lock lock{cache_mutex};
    const u64 end = device_address + size;
    // The page containing end is included although end itself is exclusive. For 0x5000 with size
    // 0x1000 page 6 is visited too, but the overlap test rejects its entries because their start
    // is not below 0x6000.
    for (u64 page = device_address >> PAGE_BITS; page <= end >> PAGE_BITS; ++page) {
        const auto it = cached_queries.find(page);
        if (it == cached_queries.end()) {
            continue;
        }
        auto& entries = it->second;
        for (auto entry = entries.begin(); entry != entries.end();) {
            const u64 start = (page << PAGE_BITS) + entry->first;
            // A half-open interval test. A report at 0x5010 covers 0x5010 to 0x5013: a one-byte
            // region at 0x5013 overlaps it, one at 0x5014 does not.
            const bool overlaps = start < end && device_address < start + REPORT_SPAN;
            if (overlaps) {
                func(entry->second);
            }
            if (remove_from_cache && overlaps) {
                // The iterator steps on before the erase, which would otherwise invalidate the
                // position the loop continues from.
                entries.erase(entry++);
            } else {
                ++entry;
            }
        }
    }
}

// Removes the overlapping reports from the index and flags them, so their queued operations skip
// the write and newer guest data survives. The slots stay allocated until UnregisterPending.
template <typename Traits>
void QueryCacheBase<Traits>::InvalidateRegion(u64 device_address, u64 size) {
    IterateCache<true>(device_address, size, [this](QueryLocation location) { InvalidateQuery(location); });
}

template <typename Traits>
void QueryCacheBase<Traits>::FlushRegion(u64 device_address, u64 size) {
    bool result = false;
    IterateCache<false>(device_address, size,
                        [&](QueryLocation location) { result |= SemiFlushQueryDirty(location); });
    // Requested after the walk has released cache_mutex, because releasing fences can lead to
    // UnregisterPending, which takes it. One request serves all the dirty reports found.
    if (result) {
        RequestGuestHostSync();
    }
}

// Only asks and never writes. Reports whose value was known on the CPU do not count, since they
// lack IsHostManaged.
template <typename Traits>
bool QueryCacheBase<Traits>::IsRegionGpuModified(u64 device_address, u64 size) {
    bool result = false;
    IterateCache<false>(device_address, size, [&](QueryLocation location) { result |= IsQueryDirty(location); });
    return result;
}

template <typename Traits>
void QueryCacheBase<Traits>::InvalidateQuery(QueryLocation location) {
    if (QueryBase* const query = impl->ObtainQuery(location)) {
        query->Set(QueryFlagBits::IsInvalidated);
    }
}

template <typename Traits>
bool QueryCacheBase<Traits>::IsQueryDirty(QueryLocation location) {
    const QueryBase* const query = impl->ObtainQuery(location);
    return query != nullptr && query->Has(QueryFlagBits::IsHostManaged) && !query->Has(QueryFlagBits::IsGuestSynced);
}

// Writes a value that is already final straight to guest memory and returns false, as no fence has
// to be released for it. Otherwise it returns whether the value still has to come from the host
// GPU.
template <typename Traits>
bool QueryCacheBase<Traits>::SemiFlushQueryDirty(QueryLocation location) {
    QueryBase* const query = impl->ObtainQuery(location);
    if (query == nullptr) {
        return false;
    }
    if (query->Has(QueryFlagBits::IsFinalValueSynced) && !query->Has(QueryFlagBits::IsGuestSynced)) {
        const bool is_long = query->Has(QueryFlagBits::HasTimestamp);
        if (impl->device_memory.template GetPointer<u8>(query->guest_address) != nullptr) {
            const u64 value = query->value;
            // Only the value is written, 8 bytes for a long report and 4 for a short one; the
            // ticks at +8 are left alone.
            impl->device_memory.WriteBlockUnsafe(query->guest_address, &value, is_long ? 8 : 4);
        }
        return false;
    }
    return IsQueryDirty(location);
}

template <typename Traits>
void QueryCacheBase<Traits>::RequestGuestHostSync() {
    impl->rasterizer.ReleaseFences(true);
}

// Returns address 0 and no query for an unmapped address, and the device address with a null query
// when no report is indexed there. gpu_memory must be set, which the caller checks. qc_dirty is
// only ever raised, so the caller starts it at false and can collect the result of several lookups
// in it.
template <typename Traits>
LookupData QueryCacheBase<Traits>::Lookup(u64 gpu_address, bool& qc_dirty) {
    using namespace QueryCacheDetail;
    const std::optional<u64> maybe_address = gpu_memory->GpuToCpuAddress(gpu_address);
    if (!maybe_address) {
        return {0, nullptr};
    }
    const u64 address = *maybe_address;
    std::scoped_lock lock{cache_mutex};
    const auto page = cached_queries.find(address >> PAGE_BITS);
    if (page == cached_queries.end()) {
        return {address, nullptr};
    }
    const u32 offset = static_cast<u32>(address & PAGE_MASK);
    auto entry = page->second.find(offset);
    if (entry == page->second.end()) {
        // An exact match wins; failing that, a report starting four bytes further on is accepted.
        // The search stays in the same page, so offset 0xFFC finds nothing this way, as 0x1000 is
        // not a valid offset.
        entry = page->second.find(offset + 4);
    }
    if (entry == page->second.end()) {
        return {address, nullptr};
    }
    QueryBase* const query = impl->ObtainQuery(entry->second);
    if (query != nullptr && query->Has(QueryFlagBits::IsHostManaged) && !query->Has(QueryFlagBits::IsGuestSynced)) {
        qc_dirty = true;
    }
    return {address, query};
}

// Reads the render-enable registers of the bound channel and passes the matching reports to the
// runtime. Returns the runtime's answer for modes 2 to 4 and false otherwise.
template <typename Traits>
bool QueryCacheBase<Traits>::AccelerateHostConditionalRendering() {
    using namespace QueryCacheDetail;
    if (channel_state == nullptr || !channel_state->channel.payload || gpu_memory == nullptr) {
        return false;
    }
    const Tegra::Engines::Maxwell3D* const engine = channel_state->channel.payload->maxwell_3d;
    if (engine == nullptr) {
        return false;
    }
    const auto& regs = engine->regs;
    if (regs.Get(RENDER_ENABLE_OVERRIDE) != 0) {
        impl->runtime.EndHostConditionalRendering();
        return false;
    }
    const u32 mode = regs.Get(RENDER_ENABLE_MODE);
    const u64 address = u64{regs.Get(RENDER_ENABLE_ADDRESS_HIGH)} << 32 | regs.Get(RENDER_ENABLE_ADDRESS_LOW);
    bool qc_dirty = false;
    switch (mode) {
    case 0:
    case 1:
        impl->runtime.EndHostConditionalRendering();
        return false;
    case 2: {
        // Mode 2 depends on the single report at the address.
        const LookupData object = Lookup(address, qc_dirty);
        return impl->runtime.HostConditionalRenderingCompareValue(object, qc_dirty);
    }
    case 3:
    case 4: {
        const LookupData object_1 = Lookup(address, qc_dirty);
        // Modes 3 and 4 compare the report at the address with the one 16 bytes after it; the last
        // argument tells the runtime which of the two modes is meant. qc_dirty is true if either
        // report is dirty.
        const LookupData object_2 = Lookup(address + 16, qc_dirty);
        return impl->runtime.HostConditionalRenderingCompareValues(object_1, object_2, qc_dirty, mode == 3);
    }
    default:
        return false;
    }
}

// Sets one bit per type, so duplicates change nothing and an empty span gives 0: types with the
// values 2 and 5 give 0b100100. The modulo keeps the shift below 64, beyond which it would be
// undefined.
template <typename Traits>
u64 QueryCacheBase<Traits>::BuildMask(std::span<const QueryType> types) {
    u64 mask = 0;
    for (const QueryType type : types) {
        mask |= u64{1} << (static_cast<u32>(type) % 64);
    }
    return mask;
}

} // namespace VideoCommon
