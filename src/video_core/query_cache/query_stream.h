// Streamers own the queries of one kind of counter: they build a query for
// each guest report, know when its value is final and produce it. The query
// cache drives all of them through StreamerInterface.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "common/assert.h"
#include "common/common_types.h"
#include "video_core/query_cache/query_base.h"
#include "video_core/query_cache/types.h"

namespace VideoCommon {

class StreamerInterface {
public:
    explicit StreamerInterface(u64 id_) : id{id_} {}
    virtual ~StreamerInterface() = default;

    virtual QueryBase* GetQuery(u64 query_id) = 0;
    virtual void StartCounter() {}
    virtual void PauseCounter() {}
    virtual void ResetCounter() {}
    virtual void CloseCounter() {}
    // Whether there is work to make values final at a wait-for-idle.
    virtual bool HasPendingSync() const {
        return false;
    }
    virtual void PresyncWrites() {}
    virtual void SyncWrites() {}
    virtual u64 WriteCounter(u64 address, bool has_timestamp, u32 value, std::optional<u32> subreport) = 0;
    virtual bool HasUnsyncedQueries() const {
        return false;
    }
    virtual void PushUnsyncedQueries() {}
    virtual void PopUnsyncedQueries() {}
    virtual void Free(u64 query_id) = 0;

    u64 GetId() const {
        return id;
    }
    u64 GetDependenceMask() const {
        return dependence_mask;
    }
    u64 GetDependentMask() const {
        return dependent_mask;
    }
    u64 GetAmendValue() const {
        return amend_value;
    }
    void SetAccumulationValue(u64 value) {
        accumulation_value = value;
    }

    // This streamer's values are made from other's: the query cache pushes
    // this one first and pops it after other.
    void MakeDependent(StreamerInterface* other) {
        dependence_mask |= u64{1} << other->id;
        other->dependent_mask |= u64{1} << id;
    }

protected:
    const u64 id;
    u64 dependence_mask = 0;
    u64 dependent_mask = 0;
    u64 amend_value = 0;
    u64 accumulation_value = 0;
};

// Query storage with id reuse. Records never move, and GetQuery reads the
// storage without a lock while BuildQuery (GPU thread) appends and Free
// (fence thread) releases ids: the records sit in chunks that are never
// reallocated and the number of records built is atomic.
template <typename QueryType>
class SimpleStreamer : public StreamerInterface {
public:
    // Query ids fit the 27 bits of a query location.
    static constexpr u64 MAX_QUERIES = u64{1} << 27;

    explicit SimpleStreamer(u64 id_) : StreamerInterface(id_) {}
    ~SimpleStreamer() override {
        const u64 count = num_queries.load(std::memory_order_acquire);
        for (u64 query_id = 0; query_id < count; ++query_id) {
            std::destroy_at(Slot(query_id));
        }
    }

    QueryType* GetQuery(u64 query_id) override {
        if (query_id >= num_queries.load(std::memory_order_acquire)) {
            return nullptr;
        }
        return Slot(query_id);
    }

    void Free(u64 query_id) override {
        std::scoped_lock lock{guard};
        ReleaseQuery(query_id);
    }

    u64 NumQueriesBuilt() const {
        return num_queries.load(std::memory_order_acquire);
    }

protected:
    template <typename... Args>
    u64 BuildQuery(Args&&... args) {
        std::scoped_lock lock{guard};
        if (!old_queries.empty()) {
            const u64 query_id = old_queries.front();
            old_queries.pop_front();
            QueryType* const slot = Slot(query_id);
            std::destroy_at(slot);
            std::construct_at(slot, std::forward<Args>(args)...);
            return query_id;
        }
        const u64 query_id = num_queries.load(std::memory_order_relaxed);
        if (query_id >= MAX_QUERIES) {
            UNREACHABLE_MSG("BuildQuery: more than {} queries outstanding", MAX_QUERIES);
        }
        auto& chunk = chunks[query_id / CHUNK_SIZE];
        if (!chunk) {
            chunk = std::make_unique<Storage[]>(CHUNK_SIZE);
        }
        std::construct_at(Slot(query_id), std::forward<Args>(args)...);
        num_queries.store(query_id + 1, std::memory_order_release);
        return query_id;
    }

    void ReleaseQuery(u64 query_id) {
        if (query_id >= num_queries.load(std::memory_order_acquire)) {
            UNREACHABLE_MSG("ReleaseQuery: query {} was never built", query_id);
        }
        old_queries.push_back(query_id);
    }

    std::mutex guard;

private:
    static constexpr u64 CHUNK_SIZE = 4096;
    struct alignas(QueryType) Storage {
        std::byte bytes[sizeof(QueryType)];
    };

    QueryType* Slot(u64 query_id) {
        return reinterpret_cast<QueryType*>(chunks[query_id / CHUNK_SIZE][query_id % CHUNK_SIZE].bytes);
    }

    std::array<std::unique_ptr<Storage[]>, MAX_QUERIES / CHUNK_SIZE> chunks;
    std::atomic<u64> num_queries{0};
    std::deque<u64> old_queries;
};

// Reports whose values are known on the CPU (payloads). Every value also
// goes to the GPU-side copy of guest memory at the next wait-for-idle.
template <typename Traits>
class GuestStreamer : public SimpleStreamer<GuestQuery> {
public:
    using RuntimeType = typename Traits::RuntimeType;

    GuestStreamer(u64 id_, RuntimeType& runtime_) : SimpleStreamer<GuestQuery>(id_), runtime{runtime_} {}

    u64 WriteCounter(u64 address, bool has_timestamp, u32 value, std::optional<u32>) override {
        const u64 query_id = BuildQuery(has_timestamp, address, u64{value});
        pending_sync.push_back(query_id);
        return query_id;
    }

    bool HasPendingSync() const override {
        return !pending_sync.empty();
    }

    void SyncWrites() override {
        if (pending_sync.empty()) {
            return;
        }
        std::vector<SyncValuesStruct> sync_values;
        sync_values.reserve(pending_sync.size());
        for (const u64 query_id : pending_sync) {
            GuestQuery* const query = GetQuery(query_id);
            if (query->Has(QueryFlagBits::IsRewritten) || query->Has(QueryFlagBits::IsInvalidated)) {
                continue;
            }
            query->Set(QueryFlagBits::IsHostSynced);
            sync_values.push_back({query->guest_address, query->value,
                                   query->Has(QueryFlagBits::HasTimestamp) ? 8u : 4u});
        }
        pending_sync.clear();
        if (!sync_values.empty()) {
            runtime.SyncValues(std::span<SyncValuesStruct>(sync_values));
        }
    }

protected:
    RuntimeType& runtime;
    std::deque<u64> pending_sync;
};

// A counter that always reads the same value.
template <typename Traits>
class StubStreamer : public GuestStreamer<Traits> {
public:
    StubStreamer(u64 id_, typename Traits::RuntimeType& runtime_, u32 stub_value_)
        : GuestStreamer<Traits>(id_, runtime_), stub_value{stub_value_} {}

    u64 WriteCounter(u64 address, bool has_timestamp, u32, std::optional<u32> subreport) override {
        return GuestStreamer<Traits>::WriteCounter(address, has_timestamp, stub_value, subreport);
    }

private:
    u32 stub_value;
};

} // namespace VideoCommon
