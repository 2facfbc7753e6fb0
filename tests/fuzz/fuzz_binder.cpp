// The binder buffer queue over arbitrary request parcels: the first byte
// picks the transaction, the rest is the parcel, so every header field,
// interface-name length and flattened-object length is the input's to
// choose. Requests the queue would refuse with a fatal stop (a slot out of
// range, a graphic buffer without its magic) are left out; everything else
// must be answered with a well-formed reply, whatever the parcel.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "services/nvdrv/nvmap.h"
#include "services/vi/buffer_queue.h"
#include "services/vi/parcel.h"

namespace {

using namespace rt::vi;

constexpr uint32_t kCodes[] = {kRequestBuffer, kSetBufferCount, kDequeueBuffer, kQueueBuffer, kCancelBuffer,
                               kQuery,         kConnect,        kDisconnect,    kSetPreallocatedBuffer};

BufferQueue& FuzzQueue() {
    // No frames-ahead wait: the presenter runs behind at its own pace.
    static BufferQueue* queue = (setenv("RT_FRAMES_AHEAD", "0", 1), new BufferQueue);
    return *queue;
}

// A handle with memory for the first few nvmap ids a buffer names (as the
// game's Create and Alloc leave it); other ids stay unknown and are not
// pinned, so the device address space is not worn down by the run.
void EnterNvMap(uint32_t id) {
    if (id == 0 || id > 16 || rt::nvdrv::NvMapHandles().Find(id) != nullptr) return;
    rt::nvdrv::NvMapHandle handle;
    handle.size = handle.requested_size = handle.mapped_size = 0x1000;
    handle.address = 0x30000000;
    handle.alignment = 0x1000;
    handle.allocated = true;
    rt::nvdrv::NvMapHandles().handles[id] = handle;
}

// Whether the queue-buffer input names a fence not reached yet (a syncpoint
// of the GPU and a value above 0): nothing here reaches it, and the
// presenter would wait for it past the end of the run.
bool NamesAFence(const std::vector<uint8_t>& input) {
    const uint32_t count = std::min<uint32_t>(FieldAt(input, 0x30), 4);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = FieldAt(input, 0x34 + 8 * i);
        if (id < 192 && FieldAt(input, 0x38 + 8 * i) != 0) return true;
    }
    return false;
}

// Whether the queue takes the request without a fatal stop; for a graphic
// buffer, its nvmap handle is entered first.
bool Accepted(BufferQueue& queue, uint32_t code, const ParcelReader& request) {
    const uint32_t slot = request.Word(request.First());
    switch (code) {
    case kRequestBuffer: return slot < kSlotCount;
    case kQueueBuffer:
        return slot < kSlotCount && (!queue.slots[slot].has_buffer || queue.slots[slot].device_address) &&
               !NamesAFence(request.Flattened(request.First() + 4));
    case kSetPreallocatedBuffer: {
        if (slot >= kSlotCount) return false;
        if (request.Word(request.First() + 4) == 0) return true;
        const std::vector<uint8_t> buffer = request.Flattened(request.First() + 8);
        if (FieldAt(buffer, 0) != kGraphicBufferMagic) return false;
        EnterNvMap(FieldAt(buffer, 0x2c));
        return true;
    }
    default: return true;
    }
}

// The presenter is a detached thread that composites on the GPU, which the
// program's static destructors take down after main returns: before they
// run, the presentations still queued are let through (at most a minute).
void DrainPresenterAtExit() {
    BufferQueue& queue = FuzzQueue();
    std::unique_lock lock(queue.mutex);
    queue.composited.wait_for(lock, std::chrono::minutes(1),
                              [&queue] { return queue.in_flight == 0 && queue.presentations.empty(); });
}

// Registered once the presenter runs: the GPU is up by then, so this runs
// before its destructor (exit handlers run in the reverse order of
// registration and construction).
void DrainAtExitOnceThePresenterRuns(BufferQueue& queue) {
    static bool registered = false;
    if (registered) return;
    std::lock_guard lock(queue.mutex);
    if (!queue.presenter_started) return;
    registered = true;
    std::atexit(DrainPresenterAtExit);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    BufferQueue& queue = FuzzQueue();
    const uint32_t code = kCodes[data[0] % std::size(kCodes)];
    const std::span<const uint8_t> parcel(data + 1, size - 1);
    const ParcelReader request(parcel);
    if (request.DataSize() > parcel.size()) __builtin_trap();
    if (!Accepted(queue, code, request)) return 0;
    // Every slot busy would block a dequeue: free them as a cancel would.
    if (code == kDequeueBuffer) {
        std::lock_guard lock(queue.mutex);
        for (Slot& slot : queue.slots) {
            if (slot.state == SlotState::Dequeued) slot.state = SlotState::Free;
        }
    }
    const std::vector<uint8_t> reply = Transact(queue, code, parcel);
    DrainAtExitOnceThePresenterRuns(queue);
    // {size, 16, 0, 16 + size}, the data, and status 0 at the end.
    if (reply.size() < 20 || FieldAt(reply, 0) != reply.size() - 16 || FieldAt(reply, 4) != 16 ||
        FieldAt(reply, 8) != 0 || FieldAt(reply, 12) != reply.size() || FieldAt(reply, reply.size() - 4) != 0) {
        __builtin_trap();
    }
    return 0;
}
