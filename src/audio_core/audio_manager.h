// The audio manager: the thread "AudioManager" that waits on the audio
// event and calls the callback the audio-out (or audio-in) manager
// registered for each raised flag, and at least every 2 seconds.
#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <thread>

#include "audio_core/audio_event.h"
#include "common/common_types.h"

namespace AudioCore {

class AudioManager {
public:
    using BufferEventFunc = std::function<void()>;

    AudioManager();
    ~AudioManager();
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    // 0x499 when the thread has ended; a second registration for a slot
    // keeps the first callback and still answers 0.
    u32 SetOutManager(BufferEventFunc buffer_func);
    u32 SetInManager(BufferEventFunc buffer_func);
    void SetEvent(Event::Type type, bool signalled);
    // Raises the shutdown event and ends the thread.
    void Shutdown();

private:
    u32 SetManager(Event::Type type, BufferEventFunc buffer_func);
    void ThreadFunc(std::stop_token stop);

    std::atomic<bool> sessions_registered{false};
    Event events;
    std::array<BufferEventFunc, 3> buffer_events{};
    std::mutex lock;
    std::atomic<bool> running{false};
    std::jthread thread;
};

} // namespace AudioCore
