// The frame presenter: Present runs in the game's QueueBuffer transaction
// and hands the slot over; PresenterMain, on one host thread, waits for the
// frame's fences, has the emulated GPU composite it and frees the slot.
#include <pthread.h>

#include <cinttypes>
#include <cstdio>
#include <thread>

#include "frontend/capture.h"
#include "env.h"
#include "core_shims/gpu_composite.h"
#include "services/nvdrv/nvmap.h"
#include "services/hid/hid.h"
#include "options.h"
#include "frontend/overlay.h"
#include "frontend/perf.h"
#include "rt.h"
#include "kernel/threads.h"
#include "services/vi/buffer_queue.h"
#include "services/vi/parcel.h"

namespace rt::vi {
namespace {

// Upper limit on the pairs read from the input, whatever count it claims.
constexpr uint32_t kMaxFences = 4;

// The queue-buffer input object (offsets into its flattened bytes).
constexpr uint64_t kCropField = 0x0c; // left, top, right, bottom
constexpr uint64_t kTransformField = 0x20;
constexpr uint64_t kFenceCountField = 0x30;
constexpr uint64_t kFencesField = 0x34; // {id, value} pairs of 8 bytes

// Builds the layer by value, so it stays as it was at queueing even if the slot is registered
// again. Input fields beyond a short object read as 0 through FieldAt.
gpu::DisplayLayer GameLayer(const Slot& slot, std::span<const uint8_t> input) {
    gpu::DisplayLayer layer;
    layer.device_address = slot.device_address;
    layer.offset = slot.offset;
    layer.width = slot.width;
    layer.height = slot.height;
    layer.stride = slot.stride;
    layer.pixel_format = slot.external_format;
    layer.transform = FieldAt(input, kTransformField);
    layer.crop_left = static_cast<int32_t>(FieldAt(input, kCropField));
    layer.crop_top = static_cast<int32_t>(FieldAt(input, kCropField + 4));
    layer.crop_right = static_cast<int32_t>(FieldAt(input, kCropField + 8));
    layer.crop_bottom = static_cast<int32_t>(FieldAt(input, kCropField + 12));
    return layer;
}

std::vector<gpu::DisplayFence> Fences(std::span<const uint8_t> input) {
    // A claimed count of 9 yields 4 fences; an input too short to hold the count yields none.
    const uint32_t count = std::min(FieldAt(input, kFenceCountField), kMaxFences);
    std::vector<gpu::DisplayFence> fences;
    for (uint32_t i = 0; i < count; ++i) {
        // The second pair (i = 1) has its id at 0x3c and its value at 0x40.
        fences.push_back({static_cast<int32_t>(FieldAt(input, kFencesField + 8 * i)),
                          FieldAt(input, kFencesField + 8 * i + 4)});
    }
    return fences;
}

void TraceFrame(uint64_t frame, uint32_t slot, const std::vector<gpu::DisplayFence>& fences) {
    std::string parts;
    char part[96];
    for (const gpu::DisplayFence& fence : fences) {
        // Negative ids name no syncpoint, so they are printed without asking for syncpoint values.
        if (fence.id >= 0) {
            const auto id = static_cast<uint32_t>(fence.id);
            std::snprintf(part, sizeof part, " [syncpoint %d >= %u; guest %u host %u]", fence.id, fence.value,
                          gpu::SyncpointGuestValue(id), gpu::SyncpointHostValue(id));
        } else {
            std::snprintf(part, sizeof part, " [id %d]", fence.id);
        }
        parts += part;
    }
    Log("vi   present frame %llu (t=%.3f s): slot %u, %zu fence(s)%s", static_cast<unsigned long long>(frame),
        Uptime().second, slot, fences.size(), parts.c_str());
}

// Queues the presentation and starts the presenter with the first one.
void HandOver(BufferQueue& queue, Presentation presentation) {
    {
        // The state change, the push and the count share one lock. If the presenter could take the
        // entry before the slot was Queued, its check for Queued would fail and the slot would
        // never be freed.
        std::lock_guard lock(queue.mutex);
        queue.slots[presentation.slot].state = SlotState::Queued;
        queue.presentations.push_back(std::move(presentation));
        ++queue.in_flight;
        if (!queue.presenter_started) {
            queue.presenter_started = true;
            // The new thread's first lock waits until this block ends. It is detached and keeps a
            // reference, so the queue has to outlive it.
            std::thread thread([&queue] { PresenterMain(queue); });
            pthread_setname_np(thread.native_handle(), "vi presenter");
            thread.detach();
        }
    }
    // A notification sent before the presenter waits is not lost in effect: its wait tests the
    // deque first.
    queue.presentation_queued.notify_one();
}

// Holds the game while more than frames-ahead presentations wait.
void WaitForComposition(BufferQueue& queue) {
    // A limit of 0 switches the throttle off: the game is never held here.
    if (queue.frames_ahead == 0) return;
    RunWithoutGil([&queue] {
        std::unique_lock lock(queue.mutex);
        // With a limit of 1, the first frame brings the count to 1 and passes; a second one queued
        // meanwhile brings it to 2 and waits until the first is composited.
        queue.composited.wait(lock, [&queue] { return queue.in_flight <= queue.frames_ahead; });
    });
}

// Captures the game's own buffer from guest memory.
void CaptureSlot(const Slot& slot, uint32_t index, uint64_t frame, const std::string& path) {
    // Resolves the guest address through the nvmap id instead of the device address the compositor
    // uses. The slot passed in is the caller's private copy, so no lock is needed here.
    uint64_t address = 0;
    uint64_t size = 0;
    if (!NvMapLookup(slot.nvmap_id, &address, &size)) {
        Fatal("presented slot %u names unknown nvmap id %u", index, slot.nvmap_id);
    }
    PresentedBuffer buffer;
    buffer.address = address + slot.offset;
    buffer.width = slot.width;
    buffer.height = slot.height;
    // The capture's stride is the slot's pitch, not its stride field, which counts pixels.
    buffer.stride = slot.pitch;
    buffer.block_height = slot.block_height;
    buffer.format = slot.format;
    Log("vi   frame %llu (t=%.1f s): capturing slot %u (%ux%u, pitch %u, format %u) to %s",
        static_cast<unsigned long long>(frame), Uptime().second, index, slot.width, slot.height, slot.pitch,
        slot.format, path.c_str());
    CapturePng(buffer, path);
}

std::string CapturePath(uint64_t frame) {
    return options::OutputPath(("frame_" + std::to_string(frame) + ".png").c_str());
}

} // namespace

bool TracePresent() {
    static const bool trace = env::Get("RT_TRACE_PRESENT").has_value();
    return trace;
}

std::optional<uint64_t> ReadDecimal(const std::string& text) {
    size_t at = text.find_first_not_of(" \t");
    // Signs are refused: "-3" gives nothing, while " 12x" gives 12.
    if (at == std::string::npos || text[at] < '0' || text[at] > '9') return std::nullopt;
    uint64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + static_cast<uint64_t>(text[at] - '0');
    }
    return value;
}

void LoadPresenterSettings(BufferQueue& queue) {
    // An unset or unreadable value leaves the queue's current limit in place.
    if (const auto ahead = env::Get("RT_FRAMES_AHEAD")) {
        if (const auto value = ReadDecimal(*ahead)) {
            queue.frames_ahead = static_cast<uint32_t>(*value);
        } else {
            Log("vi   RT_FRAMES_AHEAD \"%s\" is not a number: %u frame(s) ahead", ahead->c_str(), queue.frames_ahead);
        }
    }
    const std::string capture = env::Text("RT_CAPTURE");
    // For "10,20" (size 5) the items start at 0 and 3; the last end is 5, so start becomes 6 and
    // the loop stops. Empty items, as in "10,,20", are passed over without a log line.
    for (size_t start = 0; start <= capture.size();) {
        size_t end = capture.find(',', start);
        if (end == std::string::npos) end = capture.size();
        const std::string item = capture.substr(start, end - start);
        if (const auto frame = ReadDecimal(item)) {
            queue.capture_frames.insert(*frame);
        } else if (!item.empty()) {
            Log("vi   RT_CAPTURE item \"%s\" is not a frame number: skipped", item.c_str());
        }
        start = end + 1;
    }
}

void Present(BufferQueue& queue, uint32_t index, std::span<const uint8_t> input) {
    // Counted from 1 and before the buffer check, so a slot without a buffer uses up a frame
    // number too. RT_CAPTURE numbers refer to this count.
    const uint64_t frame = ++queue.frames;
    perf::OnPresent();
    const Slot& slot = queue.slots[index];
    const bool capture = slot.has_buffer && queue.capture_frames.count(frame) != 0;
    // A capture takes one of two routes: from the composited image when the renderer draws,
    // otherwise from the game's buffer in guest memory.
    const bool composite_capture = capture && gpu::RendererDraws();
    if (slot.has_buffer) {
        // Checked before the handover, since the layer carries this address to the compositor.
        if (slot.device_address == 0) Fatal("presented slot %u has no device address", index);
        Presentation presentation{index, frame, {GameLayer(slot, input)}, Fences(input), {}};
        if (TracePresent()) TraceFrame(frame, index, presentation.fences);
        if (const auto overlay = overlay::Layer()) presentation.layers.push_back(*overlay);
        // Has to be set before HandOver, which moves the presentation away. An empty path tells
        // the presenter's composite that no capture is wanted.
        if (composite_capture) presentation.capture_path = CapturePath(frame);
        // The slot as handed over: another transaction may register a new
        // buffer while this one waits below.
        Slot handed;
        // Copied only for a guest-memory capture, because a Slot carries its whole flattened
        // buffer along.
        if (capture && !composite_capture) {
            std::lock_guard lock(queue.mutex); // the presenter may be changing its state
            handed = slot;
        }
        HandOver(queue, std::move(presentation));
        WaitForComposition(queue);
        if (capture && !composite_capture) CaptureSlot(handed, index, frame, CapturePath(frame));
    }
    // Runs for each presented frame, with or without a buffer, and after any wait for the
    // compositor.
    HidOnFrame(frame);
}

// Takes one presentation at a time, so frames are composited in queueing order. The mutex is held
// only for the short state changes, never during the fence wait or the composite, which lets the
// game queue and dequeue meanwhile.
void PresenterMain(BufferQueue& queue) {
    for (;;) {
        Presentation presentation;
        {
            std::unique_lock lock(queue.mutex);
            // The predicate covers both spurious wake-ups and entries pushed before this thread
            // began to wait.
            queue.presentation_queued.wait(lock, [&queue] { return !queue.presentations.empty(); });
            presentation = std::move(queue.presentations.front());
            queue.presentations.pop_front();
        }
        gpu::WaitForFences(presentation.fences);
        const auto frame = static_cast<unsigned long long>(presentation.frame);
        if (TracePresent()) Log("vi   composite frame %llu (t=%.3f s): slot %u", frame, Uptime().second, presentation.slot);
        // The fence list is empty because the frame's fences were already waited for above.
        if (gpu::Composite(presentation.layers, {}, presentation.capture_path)) {
            Log("vi   frame %llu (t=%.1f s): capturing the composited image to %s", frame, Uptime().second,
                presentation.capture_path.c_str());
        }
        {
            std::lock_guard lock(queue.mutex);
            // Lowered only after the composite, so the count includes the frame being composited
            // as well as those still in the deque.
            --queue.in_flight;
        }
        queue.composited.notify_all();
        {
            std::lock_guard lock(queue.mutex);
            Slot& slot = queue.slots[presentation.slot];
            // The slot was unlocked during the composite, so another transaction may have changed
            // its state; only a slot that is still Queued is freed.
            if (slot.state == SlotState::Queued) slot.state = SlotState::Free;
        }
        // The slot is already Free when waiters are told, so a woken thread that takes the mutex
        // can find it.
        queue.slot_freed.notify_all();
        // A host thread: set the flag, then wake the guest threads.
        queue.buffer_available->signalled.store(true);
        WakeWaiters();
    }
}

} // namespace rt::vi
