// Eight guest threads waiting on a syncpoint through "/dev/nvhost-ctrl"
// while a GPU thread makes at least 100,000 host increments of it, under
// ThreadSanitizer. Four threads share one device, each arming its own slot
// (0x1E) and cancelling it, so that every third cancel turns the next wait
// into one inside the device with the global lock released; four more open
// a device each, allocate a slot (0x1D), fetch its event (QueryEvent) and
// wait for it the way the kernel's wait does. Guest threads hold the global
// lock around each ioctl and take the syncpoint manager's lock inside it;
// the GPU thread runs due actions under the manager's lock, and they wake
// the kernel's waiters. A lock-order inversion is a report (exit 66), a
// deadlock the test's timeout.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/threads.h"
#include "rt.h"
#include "services/nvdrv/nvhost_ctrl.h"
#include "services/nvdrv/syncpoints.h"

// ---- Stand-ins of the runtime around the device ----

namespace event_waits {

std::mutex g_global;                                  // the runtime's global lock
thread_local std::unique_lock<std::mutex>* t_held = nullptr;
std::mutex g_notice_mutex;                            // the kernel's wake-up
std::condition_variable g_notice;
Tegra::Host1x::SyncpointManager g_syncpoints;

} // namespace event_waits

namespace rt {

void Log(const char*, ...) {}

void Fatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::fputs("[rt] FATAL: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::_Exit(kFatalExitCode);
}

bool HoldsGil() { return event_waits::t_held != nullptr && event_waits::t_held->owns_lock(); }

void RunWithoutGil(const std::function<void()>& function) {
    if (!HoldsGil()) {
        function();
        return;
    }
    event_waits::t_held->unlock();
    function();
    event_waits::t_held->lock();
}

void WakeWaiters() {
    std::lock_guard notice(event_waits::g_notice_mutex);
    event_waits::g_notice.notify_all();
}

namespace nvdrv {
Tegra::Host1x::SyncpointManager& HostSyncpoints() { return event_waits::g_syncpoints; }
} // namespace nvdrv

} // namespace rt

namespace event_waits {

constexpr uint32_t kSyncpoint = 7;
constexpr uint32_t kIncrements = 100000;
constexpr uint32_t kGuests = 8;
constexpr int kRounds = 1500;

struct WaitArgs {
    uint32_t syncpoint, threshold;
    int32_t timeout;
    uint32_t value;
};

struct Counts {
    std::atomic<uint32_t> armed{0}, reached{0}, signalled{0};
};

class Guest {
public:
    explicit Guest(rt::nvdrv::Device& ctrl) : ctrl_(ctrl), lock_(g_global, std::defer_lock) { t_held = &lock_; }
    ~Guest() { t_held = nullptr; }
    Guest(const Guest&) = delete;
    Guest& operator=(const Guest&) = delete;

    uint32_t Ioctl(uint32_t command, void* record, size_t size) {
        rt::nvdrv::IoctlBufs bufs;
        bufs.input.assign(static_cast<uint8_t*>(record), static_cast<uint8_t*>(record) + size);
        bufs.output.resize(size);
        lock_.lock();
        const uint32_t result = ctrl_.Ioctl1(command, bufs);
        lock_.unlock();
        std::memcpy(record, bufs.output.data(), size);
        return result;
    }

    std::shared_ptr<rt::KEvent> QueryEvent(uint32_t value) {
        lock_.lock();
        std::shared_ptr<rt::KEvent> event = ctrl_.QueryEvent(value);
        lock_.unlock();
        return event;
    }

    // The kernel's wait on an event: the wake-up's mutex is taken before the
    // global lock goes, and let go before it comes back.
    void WaitForEvent(const rt::KEvent& event) {
        lock_.lock();
        while (!event.signalled.load()) {
            std::unique_lock notice(g_notice_mutex);
            if (event.signalled.load()) break;
            lock_.unlock();
            g_notice.wait_for(notice, std::chrono::milliseconds(5));
            notice.unlock();
            lock_.lock();
        }
        lock_.unlock();
    }

private:
    rt::nvdrv::Device& ctrl_;
    std::unique_lock<std::mutex> lock_;
};

uint32_t NextThreshold() { return g_syncpoints.GetHostSyncpointValue(kSyncpoint) + 40; }

// Arms its own slot and cancels it, or sees the wait end in the device.
void CancellingGuest(rt::nvdrv::NvHostCtrl& ctrl, uint32_t slot, Counts& counts) {
    Guest guest(ctrl);
    for (int round = 0; round < kRounds; ++round) {
        WaitArgs wait{kSyncpoint, NextThreshold(), -1, slot};
        const uint32_t result = guest.Ioctl(0x001E, &wait, sizeof wait);
        (result == 5 ? counts.armed : counts.reached).fetch_add(1);
        if (result == 5) guest.Ioctl(0x001C, &slot, sizeof slot); // EventCancel
    }
}

// Allocates a slot on a device of its own and waits for its event.
void WaitingGuest(Counts& counts) {
    rt::nvdrv::NvHostCtrl ctrl("/dev/nvhost-ctrl");
    Guest guest(ctrl);
    for (int round = 0; round < kRounds / 10; ++round) {
        WaitArgs wait{kSyncpoint, NextThreshold(), -1, 0};
        if (guest.Ioctl(0x001D, &wait, sizeof wait) != 5) {
            counts.reached.fetch_add(1);
            continue;
        }
        counts.armed.fetch_add(1);
        const std::shared_ptr<rt::KEvent> event = guest.QueryEvent(wait.value);
        guest.WaitForEvent(*event);
        event->signalled.store(false); // the guest clears it, as its ResetSignal does
        counts.signalled.fetch_add(1);
    }
}

} // namespace event_waits

int main() {
    using namespace event_waits;
    rt::nvdrv::Syncpoints().entries[kSyncpoint].max = 0xFFFFFFFF; // work is always pending
    auto ctrl = std::make_shared<rt::nvdrv::NvHostCtrl>("/dev/nvhost-ctrl");
    {
        Guest registering(*ctrl);
        for (uint32_t slot = 0; slot < kGuests / 2; ++slot) registering.Ioctl(0x001F, &slot, sizeof slot);
    }
    Counts counts;
    std::atomic<uint32_t> guests_done{0};
    std::thread gpu([&] {
        for (uint32_t count = 0; count < kIncrements || guests_done.load() < kGuests; ++count) {
            g_syncpoints.IncrementHost(kSyncpoint);
        }
    });
    std::vector<std::thread> guests;
    for (uint32_t i = 0; i < kGuests; ++i) {
        guests.emplace_back([&, i] {
            if (i < kGuests / 2) {
                CancellingGuest(*ctrl, i, counts);
            } else {
                WaitingGuest(counts);
            }
            guests_done.fetch_add(1);
        });
    }
    for (std::thread& guest : guests) guest.join();
    gpu.join();
    ctrl.reset();
    const uint32_t host = g_syncpoints.GetHostSyncpointValue(kSyncpoint);
    std::printf("host value %u; waits armed %u, reached or waited in the device %u, events signalled %u\n", host,
                counts.armed.load(), counts.reached.load(), counts.signalled.load());
    const bool ok = host >= kIncrements && counts.armed.load() > 0 && counts.signalled.load() > 0;
    return ok ? 0 : 1;
}
