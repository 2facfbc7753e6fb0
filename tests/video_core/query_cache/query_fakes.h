// Fakes the query cache stands on in these tests: a tick source, a runtime
// with the generic streamers and recording host streamers, and a fence
// manager (through the rasterizer's fence entries) that runs fence
// operations at once or keeps them until the test releases the fences.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "recording_rasterizer.h"
#include "video_core/query_cache/query_cache.h"
#include "video_core/query_cache/query_stream.h"

namespace QueryCacheFakes {

using VideoCommon::HostQueryBase;
using VideoCommon::QueryFlagBits;
using VideoCommon::QueryType;

// A clock that stands still, so timestamps in guest memory can be compared exactly.
struct FakeTicks {
    u64 GetTicks() const {
        return ticks;
    }
    u64 ticks = 0x0123456789ABCDEFULL;
};

// Declared early because FakeParams names the runtime before it can be defined; the runtime's own
// streamers in turn need FakeParams.
class FakeRuntime;

struct FakeParams {
    using RuntimeType = FakeRuntime;
    using GpuType = FakeTicks;
};

// Shared record of what the streamers and the runtime were asked to do.
struct Journal {
    void Add(std::string entry) {
        std::scoped_lock lock{mutex};
        entries.push_back(std::move(entry));
    }
    std::vector<std::string> Take() {
        std::scoped_lock lock{mutex};
        // Taking also empties the list, so each check sees just the entries added since the last
        // one.
        return std::exchange(entries, {});
    }
    std::mutex mutex;
    std::vector<std::string> entries;
};

// A host counter: reports are host-managed and become final with the
// value `result` when their flush is popped.
class FakeHostStreamer final : public VideoCommon::SimpleStreamer<HostQueryBase> {
public:
    // Keeps a reference to the journal, which must outlive the streamer.
    FakeHostStreamer(u64 id_, Journal& journal_) : SimpleStreamer(id_), journal{journal_} {}

    u64 WriteCounter(u64 address, bool has_timestamp, u32, std::optional<u32>) override {
        const u64 query_id = BuildQuery();
        HostQueryBase* const query = GetQuery(query_id);
        // The report's address is stored with the query; the value stays unset until the flush
        // holding this query is popped.
        query->guest_address = address;
        query->Clear(QueryFlagBits::IsOrphan);
        if (has_timestamp) {
            query->Set(QueryFlagBits::HasTimestamp);
        }
        // The query waits here until a push moves it into a flush set.
        pending_flush.push_back(query_id);
        return query_id;
    }
    void StartCounter() override {
        journal.Add(fmt::format("start {}", id));
    }
    void PauseCounter() override {
        journal.Add(fmt::format("pause {}", id));
    }
    void ResetCounter() override {
        journal.Add(fmt::format("reset {}", id));
    }
    void CloseCounter() override {
        journal.Add(fmt::format("close {}", id));
    }
    bool HasUnsyncedQueries() const override {
        // Queries already pushed no longer count, so a commit does not push them twice.
        return !pending_flush.empty();
    }
    void PushUnsyncedQueries() override {
        journal.Add(fmt::format("push {}", id));
        std::scoped_lock lock{flush_guard};
        // Each push adds exactly one set, even an empty one, so that pushes and pops pair up one
        // to one.
        flush_sets.push_back(std::exchange(pending_flush, {}));
    }
    void PopUnsyncedQueries() override {
        journal.Add(fmt::format("pop {}", id));
        std::vector<u64> queries;
        {
            std::scoped_lock lock{flush_guard};
            // Takes the oldest set. There must have been a push for this pop, as front() on an
            // empty deque is undefined.
            queries = std::move(flush_sets.front());
            flush_sets.pop_front();
        }
        for (const u64 query_id : queries) {
            HostQueryBase* const query = GetQuery(query_id);
            // The value is read from `result` at pop time, not at report time, so all queries of a
            // set get the same number and a test may set it after reporting.
            query->value = result;
            query->Set(QueryFlagBits::IsFinalValueSynced);
        }
    }
    using StreamerInterface::MakeDependent;

    u64 result = 0;

private:
    Journal& journal;
    std::vector<u64> pending_flush;
    std::deque<std::vector<u64>> flush_sets;
    std::mutex flush_guard;
};

// Supplies the streamers the cache looks up by type and records the calls it makes on the runtime.
// The host streamers write to the same journal, which is what makes order between them checkable.
class FakeRuntime {
public:
    FakeRuntime()
        : guest(0, *this), stub(static_cast<u64>(QueryType::StreamingPrimitivesNeededMinusSucceeded), *this, 0),
          samples(static_cast<u64>(QueryType::ZPassPixelCount64), journal),
          bytes(static_cast<u64>(QueryType::StreamingByteCount), journal),
          primitives(static_cast<u64>(QueryType::StreamingPrimitivesSucceeded), journal) {
        // Makes the primitives streamer depend on the byte count, the one dependency the flush
        // order test relies on.
        primitives.MakeDependent(&bytes);
    }

    VideoCommon::StreamerInterface* GetStreamerInterface(QueryType type) {
        switch (type) {
        case QueryType::Payload:
            return &guest;
        case QueryType::StreamingPrimitivesNeededMinusSucceeded:
            return &stub;
        case QueryType::ZPassPixelCount64:
            return &samples;
        case QueryType::StreamingByteCount:
            return &bytes;
        case QueryType::StreamingPrimitivesSucceeded:
            return &primitives;
        default:
            // Types without a streamer give null, which the tests use to reach the cache's
            // handling of unsupported counters.
            return nullptr;
        }
    }
    void Bind3DEngine(Tegra::Engines::Maxwell3D* engine) {
        journal.Add(fmt::format("bind engine {}", engine != nullptr));
    }
    void Barriers(bool is_prebarrier) {
        journal.Add(fmt::format("barriers {}", is_prebarrier));
    }
    void SyncValues(std::span<VideoCommon::SyncValuesStruct> values) {
        for (const auto& value : values) {
            journal.Add(fmt::format("sync {:#x} {} {}", value.address, value.value, value.size));
        }
    }
    void EndHostConditionalRendering() {
        journal.Add("end hcr");
    }
    void PauseHostConditionalRendering() {
        journal.Add("pause hcr");
    }
    void ResumeHostConditionalRendering() {
        journal.Add("resume hcr");
    }
    bool HostConditionalRenderingCompareValue(VideoCommon::LookupData object, bool qc_dirty) {
        // Records whether a query was found rather than its pointer, which would differ between
        // runs.
        journal.Add(fmt::format("compare {:#x} {} {}", object.address, object.found_query != nullptr, qc_dirty));
        return true;
    }
    bool HostConditionalRenderingCompareValues(VideoCommon::LookupData object_1, VideoCommon::LookupData object_2,
                                               bool qc_dirty, bool equal_check) {
        journal.Add(fmt::format("compare {:#x} {} {:#x} {} {} {}", object_1.address, object_1.found_query != nullptr,
                                object_2.address, object_2.found_query != nullptr, qc_dirty, equal_check));
        return true;
    }

    // Declared before the streamers, since members are built in this order and destroyed in
    // reverse, and the host streamers hold a reference to it.
    Journal journal;
    VideoCommon::GuestStreamer<FakeParams> guest;
    VideoCommon::StubStreamer<FakeParams> stub;
    FakeHostStreamer samples;
    FakeHostStreamer bytes;
    FakeHostStreamer primitives;
};

using TestQueryCache = VideoCommon::QueryCacheBase<FakeParams>;

// The fence manager as the query cache sees it: a fence commits the
// cache's asynchronous flushes; its operations (the queued ones, then its
// own) run at once or, when delayed, once the test releases the fence, after
// the cache's flush of that fence is popped.
struct FenceRasterizer : RecordingRasterizer {
    void SignalFence(std::function<void()>&& func) override {
        std::vector<std::function<void()>> operations;
        {
            std::scoped_lock lock{fence_mutex};
            // The queued operations are taken out first, so whatever is in the list after the
            // commit was added by the commit itself.
            operations = std::exchange(uncommitted, {});
        }
        operations.push_back(std::move(func));
        // Asked before committing, because the commit uses up the pending flushes. The answer is
        // stored in the fence so that its release knows whether there is one to pop.
        const bool commits = cache != nullptr && cache->HasUncommittedFlushes();
        if (commits) {
            cache->CommitAsyncFlushes();
            // The commit queued its own operations.
            std::scoped_lock lock{fence_mutex};
            // Operations queued by the commit go last, so an unregister runs after the writes that
            // were queued before it.
            operations.insert(operations.end(), std::make_move_iterator(uncommitted.begin()),
                              std::make_move_iterator(uncommitted.end()));
            uncommitted.clear();
        }
        std::scoped_lock lock{fence_mutex};
        fences.push_back({commits, std::move(operations)});
        if (!delayed) {
            ReleaseLocked();
        }
    }
    void SyncOperation(std::function<void()>&& func) override {
        std::scoped_lock lock{fence_mutex};
        // Nothing runs yet: the operation belongs to the next fence that is signalled.
        uncommitted.push_back(std::move(func));
    }
    void ReleaseFences(bool force) override {
        Record("ReleaseFences {}", force);
        if (force) {
            // A forced release signals a fence of its own first, so operations and flushes not yet
            // attached to any fence are completed too. Without force the call is only recorded.
            SignalFence([] {});
            Release();
        }
    }
    // Reaches every fence signalled so far, oldest first.
    void Release() {
        std::scoped_lock lock{fence_mutex};
        ReleaseLocked();
    }

    // The caller must hold fence_mutex.
    void ReleaseLocked() {
        while (!fences.empty()) {
            // The fence leaves the queue before its operations run, so an operation that signals
            // another fence does not disturb it, and the loop picks up the new one.
            Fence fence = std::move(fences.front());
            fences.pop_front();
            if (fence.committed) {
                // Popping first makes host values final before the write operations read them. The
                // cache must still be attached when a committed fence is released.
                cache->PopAsyncFlushes();
            }
            for (auto& operation : fence.operations) {
                operation();
            }
        }
    }

    bool delayed = false;
    // While null, fences carry operations but commit no flush.
    TestQueryCache* cache = nullptr;
    // Recursive because operations and pops run with the lock held and may call back into
    // SignalFence or SyncOperation on the same thread.
    std::recursive_mutex fence_mutex;
    std::vector<std::function<void()>> uncommitted;
    struct Fence {
        bool committed;
        std::vector<std::function<void()>> operations;
    };
    // Released from the front, so fences complete in the order they were signalled.
    std::deque<Fence> fences;
};

} // namespace QueryCacheFakes
