/*
 * Lets a waiter sleep until some flag is up. A setter stores its atomic flag first and only then
 * notifies under the wake lock; Wait tests the flags under that same lock. Wait lowers nothing, so
 * a flag stays up until SetAudioEvent or ClearEvents lowers it.
 */
#include "audio_core/audio_event.h"

#include "common/assert.h"

namespace AudioCore {

u32 Event::Index(Type type) {
    switch (type) {
    case Type::AudioInManager:
    case Type::AudioOutManager:
    case Type::FinalOutputRecorderManager:
    case Type::Max:
        return static_cast<u32>(type);
    }
    UNREACHABLE();
}

u32 Event::GetManagerIndex(Type type) { return Index(type); }

void Event::SetAudioEvent(Type type, bool value) {
    events_signalled[Index(type)].exchange(value);
    if (value) {
        std::scoped_lock lock{wake_lock};
        manager_event.notify_one();
    }
}

bool Event::CheckAudioEventSet(Type type) const { return events_signalled[Index(type)].load(); }

void Event::ClearEvents() {
    for (auto& flag : events_signalled) {
        flag.store(false);
    }
}

bool Event::AnySet() const {
    for (const auto& flag : events_signalled) {
        if (flag.load()) return true;
    }
    return false;
}

bool Event::Wait(std::unique_lock<std::mutex>& lock, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The wake lock is taken before the flags are tested, so a setter that
    // comes after the test notifies after this thread sleeps.
    std::unique_lock wake{wake_lock};
    lock.unlock();
    const bool set = manager_event.wait_until(wake, deadline, [this] { return AnySet(); });
    // The wake lock goes first: retaking the event lock while holding it would reverse the order
    // used on entry and could deadlock two waiters.
    wake.unlock();
    lock.lock();
    return !set;
}

} // namespace AudioCore
