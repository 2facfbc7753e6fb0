// The timing shim: global time from an epoch taken before main, the GPU
// clock, and one thread per looping event on an absolute schedule.
#include <condition_variable>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>

#include "core_shims/gpu_state.h"
#include "rt.h"

namespace rt::shims {
namespace {

const std::chrono::steady_clock::time_point g_epoch = std::chrono::steady_clock::now();
std::atomic<Clock> g_clock{&std::chrono::steady_clock::now};

std::chrono::steady_clock::time_point ClockNow() { return g_clock.load()(); }

uint64_t Nanoseconds(std::chrono::steady_clock::duration span) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(span).count());
}

void RunLooping(std::stop_token stop, std::shared_ptr<Core::Timing::EventType> event,
                std::chrono::nanoseconds start_delay, std::chrono::nanoseconds interval) {
    // The sleep ends early on a stop request, so unscheduling an event with
    // a long interval does not wait for it.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    auto next = std::chrono::steady_clock::now() + start_delay;
    while (!stop.stop_requested()) {
        if (wake.wait_until(lock, stop, next, [] { return false; }) || stop.stop_requested()) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        event->callback(static_cast<s64>(Nanoseconds(now - g_epoch)), now - next);
        next += interval;
    }
}

// The threads of the looping events; destroying it stops and joins them.
struct LoopingEvents {
    std::mutex mutex;
    std::map<const Core::Timing::EventType*, std::jthread> threads;
};

LoopingEvents& Table() {
    static LoopingEvents table;
    return table;
}

} // namespace

void SetClock(Clock clock) { g_clock.store(clock != nullptr ? clock : &std::chrono::steady_clock::now); }

std::chrono::steady_clock::time_point TimingEpoch() { return g_epoch; }

} // namespace rt::shims

namespace Core::Timing {

std::shared_ptr<EventType> CreateEvent(std::string name, TimedCallback&& callback) {
    return std::make_shared<EventType>(std::move(callback), std::move(name));
}

u64 CoreTiming::GetGlobalTimeNs() const {
    return rt::shims::Nanoseconds(rt::shims::ClockNow() - rt::shims::g_epoch);
}

u64 CoreTiming::GetGlobalTimeUs() const { return GetGlobalTimeNs() / 1000; }

u64 CoreTiming::GetGPUTicks() const {
    const auto start = rt::gpu::State().start;
    return rt::shims::Nanoseconds(rt::shims::ClockNow() - start) / 625 * 384;
}

void CoreTiming::ScheduleLoopingEvent(std::chrono::nanoseconds start_delay, std::chrono::nanoseconds interval,
                                      const std::shared_ptr<EventType>& event, bool) {
    rt::shims::LoopingEvents& table = rt::shims::Table();
    std::scoped_lock guard(table.mutex);
    std::jthread thread(rt::shims::RunLooping, event, start_delay, interval);
    std::jthread& slot = table.threads[event.get()];
    std::jthread older = std::move(slot);
    slot = std::move(thread);
    // The older thread is asked to stop and joined here, before returning.
}

void CoreTiming::UnscheduleEvent(const std::shared_ptr<EventType>& event, UnscheduleEventType) {
    std::jthread thread;
    {
        rt::shims::LoopingEvents& table = rt::shims::Table();
        std::scoped_lock guard(table.mutex);
        const auto found = table.threads.find(event.get());
        if (found == table.threads.end()) {
            return;
        }
        thread = std::move(found->second);
        table.threads.erase(found);
    }
    // Leaving the scope asks the thread to stop and joins it.
}

} // namespace Core::Timing
