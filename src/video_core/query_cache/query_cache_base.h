// The query cache: turns the 3D engine's counter requests into guest memory
// writes made when the fence settings ask for them, remembers which guest
// addresses hold reports not yet written (so that reads, writes and flushes
// of that memory see correct values), and maps guest conditional rendering
// onto host conditional rendering. Streamers, one per report code and
// provided by the runtime, hold the counters themselves.
//
// Traits gives RuntimeType (streamers, barriers, host conditional
// rendering) and GpuType (GetTicks, the timestamp of long reports).
// Definitions are in query_cache.h, instantiated once per Traits.
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <utility>

#include <absl/container/flat_hash_map.h>

#include "common/common_types.h"
#include "video_core/control/channel_state_cache.h"
#include "video_core/host1x/gpu_device_memory_manager.h"
#include "video_core/query_cache/types.h"

namespace ZirerOvod {
class RasterizerInterface;
}

namespace VideoCommon {

template <typename Traits>
class QueryCacheBase : public ChannelSetupCaches<ChannelInfo>, public QueryCounterControls {
public:
    using RuntimeType = typename Traits::RuntimeType;
    using GpuType = typename Traits::GpuType;

    // One query: bits 27-31 the streamer (report code), 0-26 its query id.
    struct QueryLocation {
        u32 raw;

        static QueryLocation Pack(u32 streamer_id, u64 query_id) {
            return {streamer_id << 27 | static_cast<u32>(query_id & ((1u << 27) - 1))};
        }
        std::pair<u32, u64> unpack() const {
            return {raw >> 27, raw & ((1u << 27) - 1)};
        }
        bool operator==(const QueryLocation&) const = default;
    };

    QueryCacheBase(GpuType& gpu, ZirerOvod::RasterizerInterface& rasterizer,
                   Tegra::MaxwellDeviceMemoryManager& device_memory, RuntimeType& runtime);
    ~QueryCacheBase() override;

    void BindToChannel(s32 id) override;

    void CounterEnable(QueryType counter_type, bool is_enabled) override;
    void CounterReset(QueryType counter_type) override;
    void CounterClose(QueryType counter_type) override;
    void CounterReport(u64 gpu_address, QueryType counter_type, QueryPropertiesFlags flags, u32 payload,
                       u32 subreport);
    // true resumes host conditional rendering, false pauses it.
    void NotifySegment(bool resume) override;
    void NotifyWFI();

    bool HasUncommittedFlushes() const;
    bool ShouldWaitAsyncFlushes();
    void CommitAsyncFlushes();
    void PopAsyncFlushes();

    void InvalidateRegion(u64 device_address, u64 size);
    void FlushRegion(u64 device_address, u64 size);
    bool IsRegionGpuModified(u64 device_address, u64 size);

    void InvalidateQuery(QueryLocation location);
    bool IsQueryDirty(QueryLocation location);
    bool SemiFlushQueryDirty(QueryLocation location);
    void RequestGuestHostSync();
    void UnregisterPending();

    bool AccelerateHostConditionalRendering();

    static u64 BuildMask(std::span<const QueryType> types);

protected:
    template <bool remove_from_cache, typename Func>
    void IterateCache(u64 device_address, u64 size, Func&& func);

    // Device page -> (byte offset in the page -> latest report there).
    absl::flat_hash_map<u64, absl::flat_hash_map<u32, QueryLocation>> cached_queries;
    std::mutex cache_mutex;

    struct QueryCacheBaseImpl;
    std::unique_ptr<QueryCacheBaseImpl> impl;

private:
    LookupData Lookup(u64 gpu_address, bool& qc_dirty);
};

} // namespace VideoCommon
