// The producer side of the display's graphic-buffer queue: 16 slots the
// game registers its graphic buffers in, dequeues to draw into and queues
// for display, driven by binder transactions; and the frame presenter that
// hands each queued slot to the emulated GPU's compositor and frees it.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "frontend/gpu_display.h"
#include "kernel/kernel.h"

namespace rt::vi {

inline constexpr uint32_t kSlotCount = 16;
inline constexpr uint32_t kGraphicBufferMagic = 0x47424652;
// What the queue reports as the buffers' size, docked or not.
inline constexpr uint32_t kQueueWidth = 1280;
inline constexpr uint32_t kQueueHeight = 720;

// The IGraphicBufferProducer transactions the queue handles.
enum Code : uint32_t {
    kRequestBuffer = 1,
    kSetBufferCount = 2,
    kDequeueBuffer = 3,
    kQueueBuffer = 7,
    kCancelBuffer = 8,
    kQuery = 9,
    kConnect = 10,
    kDisconnect = 11,
    kSetPreallocatedBuffer = 14,
};

enum class SlotState : uint32_t { Free = 0, Dequeued = 1, Queued = 2 };

struct Slot {
    SlotState state = SlotState::Free;
    bool has_buffer = false;
    uint32_t nvmap_id = 0;
    uint32_t offset = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    uint32_t block_height = 0; // log2 of the block height in 8-row groups
    uint32_t format = 0;
    uint32_t stride = 0; // pixels per row
    uint32_t external_format = 0;
    uint64_t device_address = 0; // 0 while not pinned
    std::vector<uint8_t> buffer; // the flattened graphic buffer as registered
};

// One queued frame on its way to the compositor.
struct Presentation {
    uint32_t slot = 0;
    uint64_t frame = 0;
    std::vector<gpu::DisplayLayer> layers; // the game layer, then the overlay's
    std::vector<gpu::DisplayFence> fences;
    std::string capture_path; // composite capture target; empty for none
};

struct BufferQueue {
    // Reads RT_FRAMES_AHEAD and RT_CAPTURE.
    BufferQueue();

    std::array<Slot, kSlotCount> slots;
    uint32_t cursor = 0;
    uint64_t frames = 0; // QueueBuffer transactions so far
    std::set<uint64_t> capture_frames;
    std::shared_ptr<KEvent> buffer_available;

    std::mutex mutex; // slot states, cursor, presentations, in flight
    std::condition_variable slot_freed;
    std::deque<Presentation> presentations;
    std::condition_variable presentation_queued;
    bool presenter_started = false;
    uint32_t in_flight = 0;
    std::condition_variable composited;
    uint32_t frames_ahead = 1;
};

// The process's queue, made on first use from any thread.
BufferQueue& Queue();

// One IGraphicBufferProducer transaction on the queue: the reply parcel.
// Unknown codes and out-of-range slots are fatal stops; a malformed request
// parcel reads its arguments as 0.
std::vector<uint8_t> Transact(BufferQueue& queue, uint32_t code, std::span<const uint8_t> parcel);

// Hands a queued slot (0 to 15) to the presenter; `input` is the
// queue-buffer input object. Returns once the frames-ahead limit allows.
void Present(BufferQueue& queue, uint32_t slot, std::span<const uint8_t> input);

// The presenter thread's body: composites the queue's presentations in
// order and frees their slots; never returns.
[[noreturn]] void PresenterMain(BufferQueue& queue);

// RT_TRACE_PRESENT is defined (any value), looked up once.
bool TracePresent();

// Reads RT_FRAMES_AHEAD and RT_CAPTURE into the queue.
void LoadPresenterSettings(BufferQueue& queue);

// An unsigned decimal number after leading blanks, up to the first other
// character; nothing when no digit comes first.
std::optional<uint64_t> ReadDecimal(const std::string& text);

} // namespace rt::vi
