// The graphic-buffer queue's transactions. They run on the requesting guest
// thread under the global lock; the slot states change only under the
// queue's mutex, because the presenter thread frees queued slots.
#include "services/vi/buffer_queue.h"

#include "services/nvdrv/nvmap.h"
#include "rt.h"
#include "kernel/threads.h"
#include "services/vi/parcel.h"

namespace rt::vi {

BufferQueue::BufferQueue() : buffer_available(std::make_shared<KEvent>("buffer available")) {
    buffer_available->signalled.store(true);
    LoadPresenterSettings(*this);
}

BufferQueue& Queue() {
    // Never destroyed: the presenter thread uses it until the process ends.
    static BufferQueue* queue = new BufferQueue;
    return *queue;
}

namespace {

// Graphic buffer fields (offsets into its flattened bytes).
constexpr uint64_t kStrideField = 0x0c;
constexpr uint64_t kFormatField = 0x10;
constexpr uint64_t kNvMapField = 0x2c;
constexpr uint64_t kExternalFormatField = 0x48;
constexpr uint64_t kWidthField = 0x5c;
constexpr uint64_t kHeightField = 0x60;
constexpr uint64_t kPitchField = 0x70;
constexpr uint64_t kOffsetField = 0x78;
constexpr uint64_t kBlockHeightField = 0x80;

// Size and format of the buffers as Connect and QueueBuffer report them.
void WriteQueueSize(ParcelWriter& reply) {
    for (const uint32_t word : {kQueueWidth, kQueueHeight, 0u, 0u}) reply.Word(word);
}

void RequestBuffer(BufferQueue& queue, const ParcelReader& request, ParcelWriter& reply) {
    const uint32_t slot = request.Word(request.First());
    if (slot >= kSlotCount) Fatal("RequestBuffer slot %d out of range", static_cast<int32_t>(slot));
    const std::vector<uint8_t>& bytes = queue.slots[slot].buffer;
    if (bytes.empty()) {
        reply.Word(0);
        return;
    }
    reply.Word(1);
    reply.Flattened(bytes);
}

// The first slot with a buffer that is free, searching from the cursor.
int FindFreeSlot(const BufferQueue& queue) {
    for (uint32_t i = 0; i < kSlotCount; ++i) {
        const uint32_t slot = (queue.cursor + i) % kSlotCount;
        if (queue.slots[slot].has_buffer && queue.slots[slot].state == SlotState::Free) return static_cast<int>(slot);
    }
    return -1;
}

bool AnyBuffer(const BufferQueue& queue) {
    for (const Slot& slot : queue.slots) {
        if (slot.has_buffer) return true;
    }
    return false;
}

// Marks the slot dequeued and moves the cursor past it (queue mutex held).
uint32_t MarkDequeued(BufferQueue& queue, int found) {
    const auto slot = static_cast<uint32_t>(found);
    queue.slots[slot].state = SlotState::Dequeued;
    queue.cursor = (slot + 1) % kSlotCount;
    return slot;
}

uint32_t TakeSlot(BufferQueue& queue) {
    {
        std::lock_guard lock(queue.mutex);
        const int found = FindFreeSlot(queue);
        if (found >= 0) return MarkDequeued(queue, found);
        if (!AnyBuffer(queue)) {
            // Nothing registered: the answer is the cursor's slot, unmarked.
            const uint32_t slot = queue.cursor;
            queue.cursor = (slot + 1) % kSlotCount;
            return slot;
        }
    }
    // Every registered slot is busy: wait for the presenter or a cancel,
    // letting the other guest threads run meanwhile.
    uint32_t slot = 0;
    RunWithoutGil([&] {
        std::unique_lock lock(queue.mutex);
        int found = -1;
        queue.slot_freed.wait(lock, [&] { return (found = FindFreeSlot(queue)) >= 0; });
        slot = MarkDequeued(queue, found);
    });
    return slot;
}

void DequeueBuffer(BufferQueue& queue, ParcelWriter& reply) {
    const uint32_t slot = TakeSlot(queue);
    if (TracePresent()) Log("vi   dequeue (t=%.3f s): slot %u", Uptime().second, slot);
    reply.Word(slot);
    // An empty fence object: 36 bytes holding a fence count of 0.
    reply.Word(1);
    reply.Word(36);
    reply.Word(0);
    reply.Zeros(36);
}

void QueueBuffer(BufferQueue& queue, const ParcelReader& request, ParcelWriter& reply) {
    const uint32_t slot = request.Word(request.First());
    const std::vector<uint8_t> input = request.Flattened(request.First() + 4);
    if (slot >= kSlotCount) Fatal("QueueBuffer slot %u out of range", slot);
    Present(queue, slot, input);
    WriteQueueSize(reply);
}

void CancelBuffer(BufferQueue& queue, const ParcelReader& request) {
    const uint32_t slot = request.Word(request.First());
    if (slot >= kSlotCount) return;
    {
        std::lock_guard lock(queue.mutex);
        if (queue.slots[slot].state == SlotState::Dequeued) queue.slots[slot].state = SlotState::Free;
    }
    queue.slot_freed.notify_all();
}

void FillSlot(Slot& slot, std::vector<uint8_t> bytes) {
    slot.has_buffer = true;
    slot.stride = FieldAt(bytes, kStrideField);
    slot.format = FieldAt(bytes, kFormatField);
    slot.nvmap_id = FieldAt(bytes, kNvMapField);
    slot.external_format = FieldAt(bytes, kExternalFormatField);
    slot.width = FieldAt(bytes, kWidthField);
    slot.height = FieldAt(bytes, kHeightField);
    slot.pitch = FieldAt(bytes, kPitchField);
    slot.offset = FieldAt(bytes, kOffsetField);
    slot.block_height = FieldAt(bytes, kBlockHeightField);
    slot.buffer = std::move(bytes);
}

void SetPreallocatedBuffer(BufferQueue& queue, const ParcelReader& request) {
    const int64_t first = request.First();
    const uint32_t index = request.Word(first);
    const uint32_t present = request.Word(first + 4);
    if (index >= kSlotCount) Fatal("SetPreallocatedBuffer slot %d out of range", static_cast<int32_t>(index));
    Slot& slot = queue.slots[index];
    if (slot.device_address != 0) NvMapUnpin(slot.nvmap_id);
    {
        std::lock_guard lock(queue.mutex);
        slot = Slot{};
    }
    if (present == 0) return;
    std::vector<uint8_t> bytes = request.Flattened(first + 8);
    const uint32_t magic = FieldAt(bytes, 0);
    if (magic != kGraphicBufferMagic) Fatal("SetPreallocatedBuffer: graphic buffer magic 0x%08x", magic);
    FillSlot(slot, std::move(bytes));
    slot.device_address = NvMapPin(slot.nvmap_id);
    Log("vi   slot %d: nvmap %u +0x%x (device 0x%llx), %ux%u pitch %u (stride %u px), block height 2^%u, "
        "format %u (external %u)",
        static_cast<int32_t>(index), slot.nvmap_id, slot.offset, static_cast<unsigned long long>(slot.device_address),
        slot.width, slot.height, slot.pitch, slot.stride, slot.block_height, slot.format, slot.external_format);
}

} // namespace

std::vector<uint8_t> Transact(BufferQueue& queue, uint32_t code, std::span<const uint8_t> parcel) {
    const ParcelReader request(parcel);
    ParcelWriter reply;
    switch (code) {
    case kRequestBuffer:
        RequestBuffer(queue, request, reply);
        break;
    case kDequeueBuffer:
        DequeueBuffer(queue, reply);
        break;
    case kQueueBuffer:
        QueueBuffer(queue, request, reply);
        break;
    case kCancelBuffer:
        CancelBuffer(queue, request);
        break;
    case kQuery:
        reply.Word(0);
        break;
    case kConnect:
        WriteQueueSize(reply);
        break;
    case kSetPreallocatedBuffer:
        SetPreallocatedBuffer(queue, request);
        break;
    case kSetBufferCount:
    case kDisconnect:
        break;
    default:
        Fatal("unimplemented IGraphicBufferProducer transaction %u", code);
    }
    return reply.Finish();
}

} // namespace rt::vi
