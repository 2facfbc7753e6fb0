// NVN syncs and events: the guest entry points, the fence and wait rules of
// the submit path, and the CPU side of event words.
#include "nvn/commands/syncs.h"

#include <atomic>
#include <mutex>
#include <set>

#include "nvn/objects/cmdbuf.h"
#include "nvn/guest_io.h"
#include "nvn/layer.h"
#include "nvn/objects/memory_pools.h"
#include "nvn/commands/queue.h"
#include "rt.h"

namespace rt::nvn {

namespace {

using ull = unsigned long long;

constexpr uint32_t kSyncControlSize = 16;

std::mutex g_sync_mu;
// Every live sync, so that a finalized queue's syncs can be found.
std::set<Sync*>& g_syncs = *new std::set<Sync*>;

// A wait on an address that holds no sync: NVN waits for nothing, and so
// does the layer; told once per process.
void WaitOnStaleSync(uint64_t address) {
    static std::atomic<bool> told{false};
    if (told.exchange(true)) return;
    Log("nvn: a wait on 0x%llx, which holds no initialised sync: no wait (as NVN; logged once)",
        static_cast<ull>(address));
}

// Whether a queue ever fenced the sync: one finalized since still counts
// (its weak pointer has expired, but is not empty).
bool Fenced(const Sync& sync) {
    const std::weak_ptr<Queue> none;
    return sync.queue.owner_before(none) || none.owner_before(sync.queue);
}

// What a wait on `address` from `queue` must wait for: the other queue,
// shared with the caller, and its value, or no queue when there is nothing
// to wait for. `unfenced` is the message when nothing fenced the sync.
// Takes the sync lock.
std::pair<std::shared_ptr<Queue>, uint64_t> WaitTarget(const Queue& queue, uint64_t address, const char* unfenced) {
    std::lock_guard lock(g_sync_mu);
    auto* sync = static_cast<Sync*>(FindObject(address, Type::sync));
    if (sync == nullptr) {
        WaitOnStaleSync(address);
        return {nullptr, 0};
    }
    if (sync->signalled) return {nullptr, 0};
    if (!Fenced(*sync)) Fatal(unfenced, static_cast<ull>(address));
    std::shared_ptr<Queue> fencing = sync->queue.lock();
    // Gone (everything it ran has retired), or this queue, which runs its
    // submissions in order: nothing to wait for.
    if (fencing == nullptr || fencing.get() == &queue) return {nullptr, 0};
    return {std::move(fencing), sync->value};
}

bool nvnSyncInitialize(GuestContext*, uint64_t address, uint64_t device) {
    ObjectOf(device, Type::device);
    std::lock_guard lock(g_sync_mu);
    // Initialised again without Finalize: the old host object goes.
    if (auto* old = static_cast<Sync*>(InitializedAt(address, Type::sync))) {
        g_syncs.erase(old);
        delete old;
    }
    auto* sync = new Sync;
    sync->guest_address = address;
    PutHeader(address, Type::sync, sync);
    g_syncs.insert(sync);
    return true;
}

void nvnSyncFinalize(GuestContext*, uint64_t address) {
    std::lock_guard lock(g_sync_mu);
    auto* sync = As<Sync>(address, Type::sync);
    PutHeader(address, Type::sync, nullptr);
    g_syncs.erase(sync);
    delete sync;
}

void nvnSyncSetDebugLabel(GuestContext*, uint64_t address, uint64_t) { ObjectOf(address, Type::sync); }

void nvnQueueFenceSync(GuestContext*, uint64_t queue_address, uint64_t address, uint32_t, uint32_t) {
    const std::shared_ptr<Queue> queue = SharedQueue(queue_address);
    uint64_t value = 0;
    {
        std::lock_guard lock(queue->mutex);
        value = queue->submitted;
    }
    std::lock_guard lock(g_sync_mu);
    auto* sync = As<Sync>(address, Type::sync);
    sync->queue = queue;
    sync->value = value;
    sync->signalled = false;
}

bool nvnQueueWaitSync(GuestContext*, uint64_t queue_address, uint64_t address) {
    const std::shared_ptr<Queue> queue = SharedQueue(queue_address);
    auto target = WaitTarget(*queue, address, "nvn: nvnQueueWaitSync on sync 0x%llx, which nothing fenced");
    if (target.first == nullptr) return true;
    std::lock_guard lock(queue->mutex);
    queue->waits.push_back(std::move(target));
    return true;
}

// The fencing queue is shared for the wait: finalized meanwhile on another
// thread, it stays allocated until the wait is over.
uint32_t nvnSyncWait(GuestContext*, uint64_t address, uint64_t timeout_ns) {
    std::shared_ptr<Queue> queue;
    uint64_t value = 0;
    {
        std::lock_guard lock(g_sync_mu);
        const auto* sync = As<Sync>(address, Type::sync);
        if (sync->signalled) return kSyncAlreadySignalled;
        if (!Fenced(*sync)) return kSyncFailed;
        queue = sync->queue.lock();
        if (queue == nullptr) return kSyncAlreadySignalled; // its queue went with all its work retired
        value = sync->value;
    }
    {
        std::lock_guard lock(queue->mutex);
        Retire(queue.get());
        if (queue->retired.load() >= value) return kSyncAlreadySignalled;
    }
    if (timeout_ns == 0) return kSyncTimeoutExpired;
    return WaitRetired(queue.get(), value, timeout_ns) ? kSyncConditionSatisfied : kSyncTimeoutExpired;
}

void nvnCommandBufferFenceSync(GuestContext* context, uint64_t cmdbuf, uint64_t sync, uint32_t, uint32_t) {
    ControlRecord(context, cmdbuf, Op::FenceSync, &sync, sizeof sync, kSyncControlSize);
}

void nvnCommandBufferWaitSync(GuestContext* context, uint64_t cmdbuf, uint64_t sync) {
    ControlRecord(context, cmdbuf, Op::WaitSync, &sync, sizeof sync, kSyncControlSize);
}

// ---- Events ----

struct EventBuilder {
    uint64_t pool;
    int64_t offset;
};

EventBuilder ReadEventBuilder(uint64_t address) { return Load<EventBuilder>(address); }

void nvnEventBuilderSetDefaults(GuestContext*, uint64_t builder) { Store(builder, EventBuilder{}); }

void nvnEventBuilderSetStorage(GuestContext*, uint64_t builder, uint64_t pool, int64_t offset) {
    Store(builder, EventBuilder{pool, offset});
}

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
        Fatal("nvn: nvnEventInitialize: offset 0x%llx outside its pool", static_cast<ull>(b.offset));
    }
    auto* event = new Event;
    event->guest_address = address;
    event->pool = b.pool;
    event->offset = b.offset;
    event->storage = pool.start + static_cast<uint64_t>(b.offset);
    // Initialised again without Finalize: the old host object goes.
    delete static_cast<Event*>(InitializedAt(address, Type::event));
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
    Store<uint32_t>(storage, mode == 1 ? word + value : value);
}

uint32_t nvnEventGetValue(GuestContext*, uint64_t address) {
    const uint64_t storage = EventAt(address)->storage;
    RetireEveryQueue();
    return Load<uint32_t>(storage);
}

void nvnCommandBufferSignalEvent(GuestContext* context, uint64_t cmdbuf, uint64_t address, uint32_t mode, uint32_t,
                                 uint32_t, uint32_t value) {
    if (mode > 1) Fatal("nvn: nvnCommandBufferSignalEvent mode %u is not implemented yet", mode);
    struct {
        uint64_t storage;
        uint32_t mode;
        uint32_t value;
    } payload{EventAt(address)->storage, mode, value};
    Record(context, cmdbuf, Op::SignalEvent, &payload, sizeof payload);
}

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
    if (addresses.empty()) return;
    std::lock_guard lock(g_sync_mu);
    for (const uint64_t address : addresses) {
        auto* sync = static_cast<Sync*>(FindObject(address, Type::sync));
        if (sync == nullptr) continue;
        sync->queue = queue.weak_from_this();
        sync->value = value;
        sync->signalled = false;
    }
}

void WaitSyncRecord(Queue& queue, uint64_t address, std::vector<std::pair<std::shared_ptr<Queue>, uint64_t>>& waits) {
    auto target = WaitTarget(queue, address, "nvn: a command list waits for sync 0x%llx, which nothing fenced");
    if (target.first != nullptr) waits.push_back(std::move(target));
}

// Compared by owner, without taking the queue: no reference is made (or
// dropped) under the sync lock.
void SignalSyncsOf(const Queue* queue) {
    const std::weak_ptr<const Queue> gone = queue->weak_from_this();
    std::lock_guard lock(g_sync_mu);
    for (Sync* sync : g_syncs) {
        if (sync->queue.owner_before(gone) || gone.owner_before(sync->queue)) continue;
        sync->queue.reset();
        sync->signalled = true;
    }
}

void SignalSyncOnHost(uint64_t address) {
    std::lock_guard lock(g_sync_mu);
    As<Sync>(address, Type::sync)->signalled = true;
}

} // namespace rt::nvn
