/*
 * Runs one thread that sleeps on the event and serves the callback slots. Registering a callback
 * fills its slot and raises its flag, which wakes the thread to call it. Callbacks run with the
 * event lock held but not the slot lock. Shutdown joins the thread, and later registrations are
 * refused.
 */
#include "audio_core/audio_manager.h"

#include "audio_core/errors.h"
#include "common/thread.h"

namespace AudioCore {

AudioManager::AudioManager() {
    running = true;
    thread = std::jthread([this](std::stop_token stop) { ThreadFunc(stop); });
}

AudioManager::~AudioManager() { Shutdown(); }

void AudioManager::Shutdown() {
    // Wait does not watch the stop token, so this flag is what wakes a sleeping thread.
    events.SetAudioEvent(Event::Type::Max, true);
    if (thread.joinable()) {
        // The token still ends the loop if ClearEvents, run as the thread starts, wiped the flag.
        thread.request_stop();
        thread.join();
    }
    running = false;
}

u32 AudioManager::SetOutManager(BufferEventFunc buffer_func) {
    return SetManager(Event::Type::AudioOutManager, std::move(buffer_func));
}

u32 AudioManager::SetInManager(BufferEventFunc buffer_func) {
    return SetManager(Event::Type::AudioInManager, std::move(buffer_func));
}

u32 AudioManager::SetManager(Event::Type type, BufferEventFunc buffer_func) {
    if (!running) {
        return ResultOperationFailed;
    }
    {
        std::scoped_lock guard{lock};
        BufferEventFunc& slot = buffer_events[Event::GetManagerIndex(type)];
        if (slot) {
            return ResultSuccess;
        }
        slot = std::move(buffer_func);
        sessions_registered = true;
    }
    events.SetAudioEvent(type, true);
    return ResultSuccess;
}

void AudioManager::SetEvent(Event::Type type, bool signalled) { events.SetAudioEvent(type, signalled); }

void AudioManager::ThreadFunc(std::stop_token stop) {
    Common::SetCurrentThreadName("AudioManager");
    std::unique_lock event_lock{events.GetAudioEventLock()};
    events.ClearEvents();
    while (!stop.stop_requested()) {
        const bool timed_out = events.Wait(event_lock, std::chrono::seconds(2));
        if (events.CheckAudioEventSet(Event::Type::Max)) {
            break;
        }
        // Slots 0 to 2 only: Max is 3, so lowering flags here cannot drop a shutdown request.
        for (u32 i = 0; i < buffer_events.size(); ++i) {
            const auto type = static_cast<Event::Type>(i);
            if (timed_out || events.CheckAudioEventSet(type)) {
                BufferEventFunc callback;
                {
                    std::scoped_lock guard{lock};
                    // Called from a copy, so a callback may itself register a manager without
                    // deadlocking on the slot lock.
                    callback = buffer_events[i];
                }
                if (callback) {
                    callback();
                }
            }
            events.SetAudioEvent(type, false);
        }
    }
}

} // namespace AudioCore
