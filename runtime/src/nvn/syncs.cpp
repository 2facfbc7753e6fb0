// NVN syncs and events: the guest entry points, the fence and wait rules of
// the submit path, and the CPU side of event words.
#include "nvn/syncs.h"

#include <atomic>
#include <mutex>
#include <set>

#include "nvn/cmdbuf.h"
#include "nvn/guest_io.h"
#include "nvn/layer.h"
#include "nvn/memory_pools.h"
#include "nvn/queue.h"
#include "rt.h"

namespace rt::nvn {

namespace {

using ull = unsigned long long;

constexpr uint32_t kSyncControlSize = 16;

// Guards g_syncs and the queue, value and signalled fields of every sync. The entry points take it
// and a queue's mutex one after the other, never nested, and do not hold it while waiting for the
// GPU.
std::mutex g_sync_mu;
// Every live sync, so that a finalized queue's syncs can be found.
std::set<Sync*>& g_syncs = *new std::set<Sync*>;

// A wait on an address that holds no sync: NVN waits for nothing, and so
// does the layer; told once per process.
void WaitOnStaleSync(uint64_t address) {
    static std::atomic<bool> told{false};
    // The exchange lets exactly one caller through, even when several threads get here together.
    if (told.exchange(true)) return;
    Log("nvn: a wait on 0x%llx, which holds no initialised sync: no wait (as NVN; logged once)",
        static_cast<ull>(address));
}

// What a wait on `address` from `queue` must wait for: the other queue and
// its value, or no queue when there is nothing to wait for. `unfenced` is
// the message when nothing fenced the sync. Takes the sync lock.
std::pair<Queue*, uint64_t> WaitTarget(const Queue& queue, uint64_t address, const char* unfenced) {
    std::lock_guard lock(g_sync_mu);
    auto* sync = static_cast<Sync*>(FindObject(address, Type::sync));
    if (sync == nullptr) {
        WaitOnStaleSync(address);
        return {nullptr, 0};
    }
    // Tested before the queue pointer, because a sync signalled by SignalSyncsOf has no queue and
    // would otherwise end in the Fatal below.
    if (sync->signalled) return {nullptr, 0};
    if (sync->queue == nullptr) Fatal(unfenced, static_cast<ull>(address));
    if (sync->queue == &queue) return {nullptr, 0}; // a queue runs its submissions in order
    return {sync->queue, sync->value};
}

bool nvnSyncInitialize(GuestContext*, uint64_t address, uint64_t device) {
    ObjectOf(device, Type::device);
    std::lock_guard lock(g_sync_mu);
    auto* sync = new Sync;
    sync->guest_address = address;
    PutHeader(address, Type::sync, sync);
    g_syncs.insert(sync);
    return true;
}

void nvnSyncFinalize(GuestContext*, uint64_t address) {
    std::lock_guard lock(g_sync_mu);
    auto* sync = As<Sync>(address, Type::sync);
    // Done under the sync lock, so WaitTarget finds either the live sync or none, never one being
    // deleted.
    PutHeader(address, Type::sync, nullptr);
    g_syncs.erase(sync);
    delete sync;
}

void nvnSyncSetDebugLabel(GuestContext*, uint64_t address, uint64_t) { ObjectOf(address, Type::sync); }

void nvnQueueFenceSync(GuestContext*, uint64_t queue_address, uint64_t address, uint32_t, uint32_t) {
    auto* queue = As<Queue>(queue_address, Type::queue);
    uint64_t value = 0;
    {
        std::lock_guard lock(queue->mutex);
        // The fence stands for everything submitted so far: with 7 submissions made, the sync is
        // met once the queue has retired number 7.
        value = queue->submitted;
    }
    std::lock_guard lock(g_sync_mu);
    auto* sync = As<Sync>(address, Type::sync);
    sync->queue = queue;
    sync->value = value;
    // A sync can be fenced again after it was signalled; without this, later waits would pass at
    // once.
    sync->signalled = false;
}

bool nvnQueueWaitSync(GuestContext*, uint64_t queue_address, uint64_t address) {
    auto* queue = As<Queue>(queue_address, Type::queue);
    const auto target = WaitTarget(*queue, address, "nvn: nvnQueueWaitSync on sync 0x%llx, which nothing fenced");
    // Nothing to wait for also counts as success, as for a sync fenced by this same queue.
    if (target.first == nullptr) return true;
    std::lock_guard lock(queue->mutex);
    // The calling thread does not block: the wait is only noted on the queue, as the other queue
    // and the number it must reach.
    queue->waits.push_back(target);
    return true;
}

// Blocks the calling thread until the fenced submission has retired or the time is up. It works on
// copies of the queue and value, so other threads can use syncs meanwhile.
uint32_t nvnSyncWait(GuestContext*, uint64_t address, uint64_t timeout_ns) {
    Queue* queue = nullptr;
    uint64_t value = 0;
    {
        std::lock_guard lock(g_sync_mu);
        const auto* sync = As<Sync>(address, Type::sync);
        if (sync->signalled) return kSyncAlreadySignalled;
        queue = sync->queue;
        value = sync->value;
    }
    // Neither signalled nor fenced: the CPU wait reports failure, where the queue waits end in
    // Fatal.
    if (queue == nullptr) return kSyncFailed;
    {
        std::lock_guard lock(queue->mutex);
        // Picks up work the retire thread has not noticed yet, so a finished fence is reported as
        // already signalled rather than as a timeout.
        Retire(queue);
        if (queue->retired.load() >= value) return kSyncAlreadySignalled;
    }
    // A timeout of 0 is a poll and ends here without a GPU wait.
    if (timeout_ns == 0) return kSyncTimeoutExpired;
    return WaitRetired(queue, value, timeout_ns) ? kSyncConditionSatisfied : kSyncTimeoutExpired;
}

void nvnCommandBufferFenceSync(GuestContext* context, uint64_t cmdbuf, uint64_t sync, uint32_t, uint32_t) {
    // Only the sync's guest address goes into the command; the sync itself is not looked up at
    // recording time.
    ControlRecord(context, cmdbuf, Op::FenceSync, &sync, sizeof sync, kSyncControlSize);
}

void nvnCommandBufferWaitSync(GuestContext* context, uint64_t cmdbuf, uint64_t sync) {
    ControlRecord(context, cmdbuf, Op::WaitSync, &sync, sizeof sync, kSyncControlSize);
}

// ---- Events ----

struct EventBuilder {
    // The struct is loaded from and stored to guest memory whole, so its layout is fixed: the pool
    // at byte 0, the offset at byte 8.
    uint64_t pool;
    int64_t offset;
};

EventBuilder ReadEventBuilder(uint64_t address) { return Load<EventBuilder>(address); }

void nvnEventBuilderSetDefaults(GuestContext*, uint64_t builder) { Store(builder, EventBuilder{}); }

void nvnEventBuilderSetStorage(GuestContext*, uint64_t builder, uint64_t pool, int64_t offset) {
    Store(builder, EventBuilder{pool, offset});
}

// Gives back two values: the offset through `out` and the pool as the result.
uint64_t nvnEventBuilderGetStorage(GuestContext*, uint64_t builder, uint64_t out) {
    const EventBuilder b = ReadEventBuilder(builder);
    Store(out, b.offset);
    return b.pool;
}

uint64_t nvnEventBuilderGetMemoryPool(GuestContext*, uint64_t builder) { return ReadEventBuilder(builder).pool; }
int64_t nvnEventBuilderGetMemoryOffset(GuestContext*, uint64_t builder) { return ReadEventBuilder(builder).offset; }

bool nvnEventInitialize(GuestContext*, uint64_t address, uint64_t builder) {
    const EventBuilder b = ReadEventBuilder(builder);
    const PoolSpan pool = PoolOf(b.pool);
    // Compared with the room left, so that no huge offset wraps past the check.
    if (b.offset < 0 || pool.size < 4 || static_cast<uint64_t>(b.offset) > pool.size - 4) {
        // The 4-byte word must fit: in a pool of 4096 bytes the last offset allowed is 4092. Pools
        // under 4 bytes are refused first, so the subtraction cannot wrap.
        Fatal("nvn: nvnEventInitialize: offset 0x%llx outside its pool", static_cast<ull>(b.offset));
    }
    auto* event = new Event;
    event->guest_address = address;
    event->pool = b.pool;
    event->offset = b.offset;
    // Worked out once here; signals and reads then use this address without looking at the pool
    // again.
    event->storage = pool.start + static_cast<uint64_t>(b.offset);
    PutHeader(address, Type::event, event);
    return true;
}

Event* EventAt(uint64_t address) { return As<Event>(address, Type::event); }

void nvnEventFinalize(GuestContext*, uint64_t address) {
    Event* event = EventAt(address);
    PutHeader(address, Type::event, nullptr);
    delete event;
}

uint64_t nvnEventGetMemoryPool(GuestContext*, uint64_t address) { return EventAt(address)->pool; }
int64_t nvnEventGetMemoryOffset(GuestContext*, uint64_t address) { return EventAt(address)->offset; }

void nvnEventSignal(GuestContext*, uint64_t address, uint32_t mode, uint32_t value) {
    const uint64_t storage = EventAt(address)->storage;
    const auto word = Load<uint32_t>(storage);
    // Mode 1 adds and any other mode stores: with 5 in the word and a value of 3, mode 1 leaves 8
    // and mode 0 leaves 3. The change is made at once, by the CPU.
    Store<uint32_t>(storage, mode == 1 ? word + value : value);
}

uint32_t nvnEventGetValue(GuestContext*, uint64_t address) {
    const uint64_t storage = EventAt(address)->storage;
    // Event words signalled by command lists reach guest memory when their submission retires, so
    // finished work on all queues is retired before the word is read.
    RetireEveryQueue();
    return Load<uint32_t>(storage);
}

void nvnCommandBufferSignalEvent(GuestContext* context, uint64_t cmdbuf, uint64_t address, uint32_t mode, uint32_t,
                                 uint32_t, uint32_t value) {
    // Only modes 0 and 1 can be recorded, unlike the CPU signal, which treats every mode but 1 as
    // a store.
    if (mode > 1) Fatal("nvn: nvnCommandBufferSignalEvent mode %u is not implemented yet", mode);
    struct {
        uint64_t storage;
        // The command carries the address of the word, not the Event, so running it needs no
        // lookup of the event.
        uint32_t mode;
        uint32_t value;
    } payload{EventAt(address)->storage, mode, value};
    Record(context, cmdbuf, Op::SignalEvent, &payload, sizeof payload);
}

// Runs during static initialisation; an entry point without a line here is not registered.
const bool kSyncEntriesRegistered = [] {
    NVN_ENTRY(nvnSyncInitialize);
    NVN_ENTRY(nvnSyncFinalize);
    NVN_ENTRY(nvnSyncSetDebugLabel);
    NVN_ENTRY(nvnSyncWait);
    NVN_ENTRY(nvnQueueFenceSync);
    NVN_ENTRY(nvnQueueWaitSync);
    NVN_ENTRY(nvnCommandBufferFenceSync);
    NVN_ENTRY(nvnCommandBufferWaitSync);
    NVN_ENTRY(nvnEventBuilderSetDefaults);
    NVN_ENTRY(nvnEventBuilderSetStorage);
    NVN_ENTRY(nvnEventBuilderGetStorage);
    NVN_ENTRY(nvnEventBuilderGetMemoryPool);
    NVN_ENTRY(nvnEventBuilderGetMemoryOffset);
    NVN_ENTRY(nvnEventInitialize);
    NVN_ENTRY(nvnEventFinalize);
    NVN_ENTRY(nvnEventGetMemoryPool);
    NVN_ENTRY(nvnEventGetMemoryOffset);
    NVN_ENTRY(nvnEventSignal);
    NVN_ENTRY(nvnEventGetValue);
    NVN_ENTRY(nvnCommandBufferSignalEvent);
    return true;
}();

} // namespace

void FenceSyncs(Queue& queue, const std::vector<uint64_t>& addresses, uint64_t value) {
    // Leaves without touching the sync lock when there is nothing to fence.
    if (addresses.empty()) return;
    std::lock_guard lock(g_sync_mu);
    for (const uint64_t address : addresses) {
        auto* sync = static_cast<Sync*>(FindObject(address, Type::sync));
        // An address that no longer holds a sync, for example one finalized after the command was
        // recorded, is passed over.
        if (sync == nullptr) continue;
        sync->queue = &queue;
        sync->value = value;
        sync->signalled = false;
    }
}

void WaitSyncRecord(Queue& queue, uint64_t address, std::vector<std::pair<Queue*, uint64_t>>& waits) {
    const auto target = WaitTarget(queue, address, "nvn: a command list waits for sync 0x%llx, which nothing fenced");
    // Goes to the caller's list, not to `queue.waits` as in nvnQueueWaitSync.
    if (target.first != nullptr) waits.push_back(target);
}

void SignalSyncsOf(const Queue* queue) {
    std::lock_guard lock(g_sync_mu);
    for (Sync* sync : g_syncs) {
        if (sync->queue != queue) continue;
        // Both fields change together: the pointer would dangle once the queue is deleted, and a
        // sync with no queue that is not signalled makes WaitTarget stop in Fatal.
        sync->queue = nullptr;
        sync->signalled = true;
    }
}

void SignalSyncOnHost(uint64_t address) {
    std::lock_guard lock(g_sync_mu);
    // The queue and value stay as they were; waits test `signalled` first, and the next fence
    // clears it.
    As<Sync>(address, Type::sync)->signalled = true;
}

} // namespace rt::nvn
