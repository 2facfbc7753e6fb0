// Timing for the video and audio cores: global time from a fixed epoch, the
// GPU clock, and looping events, each run on a thread of its own on an
// absolute schedule (no drift; a late call is followed at once by the next
// one when that is due too).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/common_types.h"

namespace Core::Timing {

// Called with the global time in nanoseconds and how late this call is; a
// returned new interval is not used.
using TimedCallback = std::function<std::optional<std::chrono::nanoseconds>(s64 time, std::chrono::nanoseconds late)>;

struct EventType {
    EventType(TimedCallback&& callback_, std::string&& name_) : callback(std::move(callback_)), name(std::move(name_)) {}
    TimedCallback callback;
    const std::string name;
};

std::shared_ptr<EventType> CreateEvent(std::string name, TimedCallback&& callback);

enum class UnscheduleEventType { Wait, NoWait };

class CoreTiming {
public:
    u64 GetGlobalTimeNs() const;
    u64 GetGlobalTimeUs() const;
    // Ticks of a 614.4 MHz clock since the GPU bridge's state was made.
    u64 GetGPUTicks() const;

    // Runs the event on its own thread, first after start_delay, then every
    // interval; an event scheduled again gets a new thread in place of its
    // old one. absolute is not used.
    void ScheduleLoopingEvent(std::chrono::nanoseconds start_delay, std::chrono::nanoseconds interval,
                              const std::shared_ptr<EventType>& event, bool absolute = false);
    // Stops the event's thread, if it has one, and waits for it to end.
    // A callback must not schedule or unschedule events.
    void UnscheduleEvent(const std::shared_ptr<EventType>& event,
                         UnscheduleEventType kind = UnscheduleEventType::Wait);
};

} // namespace Core::Timing
