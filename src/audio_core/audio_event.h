// The audio manager's event: one flag per manager slot and one for shutdown,
// with a condition variable the manager's thread waits on.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "common/common_types.h"

namespace AudioCore {

class Event {
public:
    enum class Type : u32 {
        AudioInManager = 0,
        AudioOutManager = 1,
        FinalOutputRecorderManager = 2,
        Max = 3, // shutdown
    };

    // Stores the flag; a set flag wakes one waiter.
    void SetAudioEvent(Type type, bool value);
    bool CheckAudioEventSet(Type type) const;
    void ClearEvents();
    std::mutex& GetAudioEventLock() { return event_lock; }
    std::condition_variable_any& GetAudioEvent() { return manager_event; }
    // The manager slot of an event type: the type itself.
    static u32 GetManagerIndex(Type type);
    // Waits with the held lock until a flag is set or the timeout passes;
    // true when it timed out with no flag set.
    bool Wait(std::unique_lock<std::mutex>& lock, std::chrono::seconds timeout);

private:
    static u32 Index(Type type);
    bool AnySet() const;

    std::mutex event_lock;
    std::array<std::atomic<bool>, 4> events_signalled{};
    std::condition_variable_any manager_event;
    // Orders a set flag with a waiter's sleep (the waiter's own lock may be
    // held across the managers' callbacks, so the setter never takes it).
    std::mutex wake_lock;
};

} // namespace AudioCore
