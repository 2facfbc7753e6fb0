// NVN window builders and windows: the guest entry points, texture
// acquisition with its waits, and the present with its pacing.
#include "nvn/present/window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>

#include "diag/thread_stats.h"
#include "diag/wait_trace.h"
#include "frontend/input.h"
#include "frontend/perf.h"
#include "nvn/present/display.h"
#include "nvn/guest_io.h"
#include "nvn/objects/images.h"
#include "nvn/layer.h"
#include "nvn/pipelines/pipeline_cache_file.h"
#include "nvn/pipelines/pipeline_threads.h"
#include "nvn/commands/queue.h"
#include "nvn/commands/syncs.h"
#include "nvn/objects/texture.h"
#include "platform/posix.h"
#include "env.h"
#include "rt.h"

namespace rt::nvn {

namespace {

using ull = unsigned long long;

// The game's NVNwindowBuilder: the 40 bytes the layer uses.
struct WindowBuilder {
    uint64_t device;
    uint64_t textures;
    uint64_t native_window;
    // Number of entries in the `textures` array; nvnWindowInitialize stops the run unless it is 2
    // to 16.
    int32_t count;
    int32_t active;
    // Kept one lower than the real interval, so the zero that SetDefaults leaves here reads back
    // as interval 1, one frame per present.
    int32_t interval_minus_one;
    uint32_t zero;
};
// Load and Store move the whole struct through guest memory, so a larger struct would overwrite
// whatever follows the game's builder.
static_assert(sizeof(WindowBuilder) == 40);

// Guards only the stored clock functions: they are copied out under it and called after it is
// released.
std::mutex g_clock_mu;
PacingClock& Clock() {
    static PacingClock clock;
    return clock;
}

// The function is called outside the lock, so a replacement clock may itself call SetPacingClock
// or block without a deadlock.
int64_t PacingNow() {
    std::function<int64_t()> now;
    {
        std::lock_guard lock(g_clock_mu);
        now = Clock().now;
    }
    return now ? now() : static_cast<int64_t>(NowNs());
}

// `ns` must be on the same time line as PacingNow, since slot times are computed from one and
// slept on with the other.
void PacingSleepUntil(int64_t ns) {
    std::function<void(int64_t)> sleep;
    {
        std::lock_guard lock(g_clock_mu);
        sleep = Clock().sleep_until;
    }
    if (sleep) {
        sleep(ns);
        return;
    }
    platform::SleepUntil(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns)));
}

bool TracePresent() {
    static const bool on = env::Get("RT_TRACE_PRESENT").has_value();
    return on;
}

double Ms(int64_t ns) { return static_cast<double>(ns) / 1e6; }

// Every builder call reads the 40 bytes, changes one field and writes them back.
template <typename F>
void ChangeBuilder(uint64_t builder, F change) {
    // The callback works on a host copy; the game's memory changes only at the Store, with all 40
    // bytes written at once.
    WindowBuilder b = Load<WindowBuilder>(builder);
    change(b);
    Store(builder, b);
}

Window* WindowAt(uint64_t address) { return As<Window>(address, Type::window); }

void nvnWindowBuilderSetDevice(GuestContext*, uint64_t builder, uint64_t device) {
    ChangeBuilder(builder, [&](WindowBuilder& b) { b.device = device; });
}

void nvnWindowBuilderSetDefaults(GuestContext*, uint64_t builder) {
    // The device survives because the new value is built from the old `b.device` before the
    // assignment. The zeros mean no textures, interval 1 and, with `active` at 0, a cycle over the
    // whole ring.
    ChangeBuilder(builder, [](WindowBuilder& b) { b = WindowBuilder{b.device, 0, 0, 0, 0, 0, 0}; });
}

void nvnWindowBuilderSetNativeWindow(GuestContext*, uint64_t builder, uint64_t native) {
    ChangeBuilder(builder, [&](WindowBuilder& b) { b.native_window = native; });
}

// Only the array's address is kept. Its entries are read later, by nvnWindowBuilderGetTexture or
// nvnWindowInitialize, so the array has to stay valid until then.
void nvnWindowBuilderSetTextures(GuestContext*, uint64_t builder, int32_t count, uint64_t textures) {
    ChangeBuilder(builder, [&](WindowBuilder& b) {
        b.count = count;
        b.textures = textures;
    });
}

void nvnWindowBuilderSetPresentInterval(GuestContext* context, uint64_t builder, int32_t interval) {
    // x30 is the AArch64 link register, so the line tells which game code asked for the interval.
    Log("nvn window: builder present interval %d (guest return address 0x%llx)", interval,
        static_cast<ull>(context->x[30]));
    ChangeBuilder(builder, [&](WindowBuilder& b) { b.interval_minus_one = interval - 1; });
}

void nvnWindowBuilderSetNumActiveTextures(GuestContext*, uint64_t builder, int32_t count) {
    ChangeBuilder(builder, [&](WindowBuilder& b) { b.active = count; });
}

uint64_t nvnWindowBuilderGetDevice(GuestContext*, uint64_t builder) { return Load<WindowBuilder>(builder).device; }
int32_t nvnWindowBuilderGetNumTextures(GuestContext*, uint64_t builder) { return Load<WindowBuilder>(builder).count; }

uint64_t nvnWindowBuilderGetTexture(GuestContext*, uint64_t builder, int32_t index) {
    const WindowBuilder b = Load<WindowBuilder>(builder);
    // An index outside the array gives address 0 instead of reading guest memory past its end.
    if (index < 0 || index >= b.count) return 0;
    return Load<uint64_t>(b.textures + 8 * static_cast<uint64_t>(index));
}

int32_t nvnWindowBuilderGetPresentInterval(GuestContext*, uint64_t builder) {
    return Load<WindowBuilder>(builder).interval_minus_one + 1;
}

int32_t nvnWindowBuilderGetNumActiveTextures(GuestContext*, uint64_t builder) {
    return Load<WindowBuilder>(builder).active;
}

uint64_t nvnWindowBuilderGetNativeWindow(GuestContext*, uint64_t builder) {
    return Load<WindowBuilder>(builder).native_window;
}

bool nvnWindowInitialize(GuestContext*, uint64_t address, uint64_t builder) {
    const WindowBuilder b = Load<WindowBuilder>(builder);
    // The unsigned subtraction checks both ends at once: 16 gives 14 and passes, 17 gives 15, and
    // 1 or a negative count wraps to a huge number, so both stop the run.
    if (static_cast<uint32_t>(b.count) - 2 > 14) {
        Fatal("nvn: nvnWindowInitialize with %d textures (the layer handles 2 to 16)", b.count);
    }
    // The host object belongs to the guest header written below and lives until nvnWindowFinalize
    // deletes it.
    auto* window = new Window;
    window->address = address;
    window->device = b.device;
    window->native_window = b.native_window;
    window->active = b.active;
    window->interval = b.interval_minus_one + 1;
    PutHeader(address, Type::window, window);
    // The texture addresses are copied into the window, so later changes to the builder or its
    // array don't reach it.
    for (int32_t i = 0; i < b.count; ++i) {
        const uint64_t texture = Load<uint64_t>(b.textures + 8 * static_cast<uint64_t>(i));
        TextureStateOf(texture); // stops the run on anything but an initialised texture
        window->textures.push_back(texture);
    }
    // One slot per texture, under the same index. Fresh slots have off_screen 0 and queue 0, so
    // the first acquire of each has no earlier present to wait for.
    window->slots.resize(window->textures.size());
    return true;
}

void nvnWindowFinalize(GuestContext*, uint64_t address) {
    Window* window = WindowAt(address);
    // The header lets go of the window before the delete, so the guest address no longer leads to
    // freed memory.
    PutHeader(address, Type::window, nullptr);
    delete window;
}

// The label is dropped; only the window lookup runs.
void nvnWindowSetDebugLabel(GuestContext*, uint64_t address, uint64_t) { WindowAt(address); }

uint64_t nvnWindowGetNativeWindow(GuestContext*, uint64_t address) { return WindowAt(address)->native_window; }

int32_t nvnWindowGetNumTextures(GuestContext*, uint64_t address) {
    Window* window = WindowAt(address);
    std::lock_guard lock(window->mutex);
    return static_cast<int32_t>(window->textures.size());
}

int32_t nvnWindowGetPresentInterval(GuestContext*, uint64_t address) {
    Window* window = WindowAt(address);
    std::lock_guard lock(window->mutex);
    return window->interval;
}

// The new interval is read by the next present; times already given to slots stay as they are. A
// frame-rate mode of 0 or more still overrides it in PacedInterval.
void nvnWindowSetPresentInterval(GuestContext* context, uint64_t address, int32_t interval) {
    Window* window = WindowAt(address);
    if (interval < 0) Fatal("nvn: nvnWindowSetPresentInterval(%d)", interval);
    std::lock_guard lock(window->mutex);
    if (interval == window->interval) return;
    Log("nvn window: present interval %d -> %d (guest return address 0x%llx)", window->interval, interval,
        static_cast<ull>(context->x[30]));
    window->interval = interval;
}

// Reserves the next texture of the ring under the mutex, then waits without it, first for the
// texture to leave the screen and then for the GPU work of its last present. The pacing delay is
// therefore spent here, not in the present.
uint32_t nvnWindowAcquireTexture(GuestContext*, uint64_t address, uint64_t sync, uint64_t index_address) {
    Window* window = WindowAt(address);
    WindowSlot slot;
    uint32_t index = 0;
    {
        std::lock_guard lock(window->mutex);
        const uint32_t count = static_cast<uint32_t>(window->textures.size());
        // An `active` of 0, or one above the texture count, means the whole ring. With 3 textures
        // and 2 active the indices run 0, 1, 0, 1.
        const uint32_t cycle =
            window->active > 0 && static_cast<uint32_t>(window->active) <= count ? window->active : count;
        index = window->next % cycle;
        window->next = index + 1;
        WindowSlot& s = window->slots[index];
        if (s.acquired) Fatal("nvn: nvnWindowAcquireTexture: texture %u is acquired and not presented", index);
        // INT64_MAX is replaced by a real time only when another texture is presented, so sleeping
        // on it could last forever; stopping here makes that visible.
        if (s.off_screen == INT64_MAX) {
            Fatal("nvn: nvnWindowAcquireTexture: texture %u is still on the screen (one active texture?)", index);
        }
        // Marked before the lock is released, so the present accepts this index and a second
        // acquire of it is caught. The waits below use the copy.
        s.acquired = true;
        slot = s;
    }
    const int64_t t0 = PacingNow();
    // The sleep runs without the window's mutex, so a present on another thread can go on
    // meanwhile.
    RunHostWait(HostWaitKind::kPresent, [&] { PacingSleepUntil(slot.off_screen); });
    const int64_t t1 = PacingNow();
    // Queue 0 marks a texture that was never presented. Otherwise the wait covers the submissions
    // counted at its present, not later ones.
    if (slot.queue != 0) WaitQueue(slot.queue, slot.submitted);
    if (TracePresent()) {
        Log("nvn window: acquire %u (t=%.3f s): %.1f ms until off screen, %.1f ms for its GPU work", index,
            Uptime().second, Ms(t1 - t0), Ms(PacingNow() - t1));
    }
    // Signalled only after both waits, so whoever waits on the sync finds the texture off the
    // screen and its earlier work done.
    SignalSyncOnHost(sync);
    Store<uint32_t>(index_address, index);
    return 0;
}

// Pacing and the slot changes of one present, under the window's mutex;
// this present's frame number.
uint64_t PaceUnderLock(Window& window, uint64_t queue, int32_t index, uint64_t submitted) {
    // The range tests come first because the last test indexes `slots`.
    if (index < 0 || static_cast<size_t>(index) >= window.slots.size() || !window.slots[index].acquired) {
        Fatal("nvn: nvnQueuePresentTexture of texture %d, which is not acquired", index);
    }
    // Runs before the interval is used below, so a key press already changes the pacing of this
    // present.
    CycleFpsOnKey(PacedInterval(window.interval));
    const int64_t now = PacingNow();
    if (!window.started) {
        // The first present anchors the grid. With interval 2 it is on screen at base + 33,333,332
        // ns, two steps later.
        window.base = window.target = now;
        window.started = true;
    }
    const int64_t on_screen = OnScreenTime(window.base, window.target, now, PacedInterval(window.interval));
    // The previous texture leaves the screen at the moment this one arrives, which gives its next
    // acquire a time to sleep until.
    if (window.shown >= 0) window.slots[window.shown].off_screen = on_screen;
    window.slots[index] = WindowSlot{INT64_MAX, queue, submitted, false};
    window.shown = index;
    // The next present is spaced from this scheduled time rather than from `now`, so presenting
    // early doesn't shorten the spacing.
    window.target = on_screen;
    window.presents += 1;
    if (TracePresent()) {
        const QueueTimes times = TakeQueueTimes();
        const std::string svc = TakeSvcTimes();
        Log("nvn window: present %d (t=%.3f s), interval %d, on screen in %.1f ms; since the last present: %llu "
            "submissions translated in %.1f ms, %.1f ms waiting for the GPU, GPU latency up to %.1f ms; this "
            "thread: %s",
            index, Uptime().second, window.interval, Ms(on_screen - now), static_cast<ull>(times.submissions),
            times.submit_ms, times.wait_ms, times.gpu_max_ms, svc.c_str());
    }
    // Counted before it is returned, so frame numbers start at 1 and 0 is free to mean "no frame"
    // in the debug code.
    return window.presents;
}

double g_next_images = 0; // uptime of the next image-cache line

// Paces the frame and updates the slots under the lock, then does the slower per-frame work
// without it. The submission count taken first is stored in the slot, and the texture's next
// acquire waits for it.
void nvnQueuePresentTexture(GuestContext*, uint64_t queue, uint64_t address, int32_t index) {
    const uint64_t submitted = QueueSubmitted(queue);
    Window* window = WindowAt(address);
    uint64_t frame = 0;
    uint64_t texture = 0;
    {
        std::lock_guard lock(window->mutex);
        frame = PaceUnderLock(*window, queue, index, submitted);
        texture = window->textures[index];
    }
    perf::OnPresent();
    const double uptime = Uptime().second;
    if (uptime >= g_next_images) {
        // At most one line a minute; the initial 0 makes the first present log one.
        g_next_images = uptime + 60;
        LogImageCache();
    }
    TraceWaitsPresent(frame);
    DebugKeysAndCaptures(frame, texture);
    ShowInWindow(TextureStateOf(texture));
    input::FrameUpdate(frame);
    SavePipelineCacheIfChanged();
    PipelineFrameStart();
}

// The lambda runs during static initialisation and registers the entry points; a new one has to be
// added to this list as well as defined.
const bool kWindowEntriesRegistered = [] {
    NVN_ENTRY(nvnWindowBuilderSetDevice);
    NVN_ENTRY(nvnWindowBuilderSetDefaults);
    NVN_ENTRY(nvnWindowBuilderSetNativeWindow);
    NVN_ENTRY(nvnWindowBuilderSetTextures);
    NVN_ENTRY(nvnWindowBuilderSetPresentInterval);
    NVN_ENTRY(nvnWindowBuilderSetNumActiveTextures);
    NVN_ENTRY(nvnWindowBuilderGetDevice);
    NVN_ENTRY(nvnWindowBuilderGetNumTextures);
    NVN_ENTRY(nvnWindowBuilderGetTexture);
    NVN_ENTRY(nvnWindowBuilderGetPresentInterval);
    NVN_ENTRY(nvnWindowBuilderGetNumActiveTextures);
    NVN_ENTRY(nvnWindowBuilderGetNativeWindow);
    NVN_ENTRY(nvnWindowInitialize);
    NVN_ENTRY(nvnWindowFinalize);
    NVN_ENTRY(nvnWindowSetDebugLabel);
    NVN_ENTRY(nvnWindowGetNativeWindow);
    NVN_ENTRY(nvnWindowGetNumTextures);
    NVN_ENTRY(nvnWindowGetPresentInterval);
    NVN_ENTRY(nvnWindowSetPresentInterval);
    NVN_ENTRY(nvnWindowAcquireTexture);
    NVN_ENTRY(nvnQueuePresentTexture);
    return true;
}();

} // namespace

// Both functions are replaced together under the lock, so no reader sees half a change.
void SetPacingClock(PacingClock clock) {
    std::lock_guard lock(g_clock_mu);
    Clock() = std::move(clock);
}

// Example with base 0, target 16,666,666, interval 1 and now 40,000,000: one interval after the
// target is 33,333,332, already past, so `earliest` is 40,000,000 and rounds up to the third grid
// point, 49,999,998.
int64_t OnScreenTime(int64_t base, int64_t target, int64_t now, int32_t interval) {
    if (interval <= 0) return now;
    const int64_t earliest = std::max(target + interval * kFrameNs, now);
    // Integer division rounds up only while `earliest` is not before `base`; that holds because
    // `target` starts at `base` and never falls behind it.
    return base + (earliest - base + kFrameNs - 1) / kFrameNs * kFrameNs;
}

} // namespace rt::nvn
