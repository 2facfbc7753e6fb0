#include "services/vi/vsync.h"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/posix.h"
#include "kernel/threads.h"

namespace rt::vi {
namespace {

std::atomic<uint64_t> g_signals{0};
std::atomic<int64_t> g_origin_ns{0};

// Runs for the life of the process. A host thread: it sets the flag and
// wakes the guest threads without taking the global lock.
void VsyncMain(std::shared_ptr<KEvent> event, std::chrono::steady_clock::time_point origin) {
    auto deadline = origin;
    for (;;) {
        deadline += kVsyncPeriod;
        platform::SleepUntil(deadline);
        event->signalled.store(true);
        g_signals.fetch_add(1);
        WakeWaiters();
    }
}

} // namespace

std::shared_ptr<KEvent> VsyncEvent() {
    static std::once_flag once;
    static std::shared_ptr<KEvent> event;
    std::call_once(once, [] {
        event = std::make_shared<KEvent>("vsync");
        event->signalled.store(true);
        const auto origin = std::chrono::steady_clock::now();
        g_origin_ns.store(origin.time_since_epoch().count());
        std::thread thread(VsyncMain, event, origin);
        // Named before it runs, so the name is there as soon as the event is.
        pthread_setname_np(thread.native_handle(), "vi vsync");
        thread.detach();
    });
    return event;
}

uint64_t VsyncSignals() { return g_signals.load(); }

std::chrono::steady_clock::time_point VsyncOrigin() {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(g_origin_ns.load()));
}

} // namespace rt::vi
