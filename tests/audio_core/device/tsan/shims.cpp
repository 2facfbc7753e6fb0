// Test shims for the audio core alone: the system with its timing (one
// thread per looping event), guest memory as plain host memory (addresses
// are host pointers), and an audio core whose sinks hand out streams that a
// thread of their own consumes, 240 frames every 5 ms.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_core/audio_core.h"
#include "core/core.h"
#include "core/core_timing.h"
#include "core/hle/kernel/k_process.h"
#include "core/memory.h"

namespace {

// Global times are measured from this point, so they start near zero and not at the steady clock's
// own origin.
const auto g_epoch = std::chrono::steady_clock::now();

struct Shims {
    Core::System system;
    Core::Memory::Memory memory;
    Core::Timing::CoreTiming timing;
    std::mutex mutex;
    // Keyed by the event's address, which stays unique because each thread holds a shared pointer
    // to its event. As the last member, the map is destroyed first, so its threads are stopped and
    // joined while the members above still exist.
    std::map<const Core::Timing::EventType*, std::jthread> looping;
};

Shims& State() {
    static Shims shims;
    return shims;
}

class PacedTestStream final : public AudioCore::Sink::SinkStream {
public:
    PacedTestStream(Core::System& system_, AudioCore::Sink::StreamType type_) : SinkStream(system_, type_) {
        // Started as the last step of construction, so the base is complete before the thread
        // calls into it. The thread runs from here on, whether or not the stream has been started.
        pacer = std::jthread([this](std::stop_token stop) {
            std::vector<s16> samples(2 * 240);
            auto next = std::chrono::steady_clock::now();
            while (!stop.stop_requested()) {
                // The deadline advances from the previous deadline, not from the wake-up, so late
                // wake-ups do not add up to drift. 240 frames per 5 ms make 48000 frames a second.
                next += std::chrono::milliseconds(5);
                std::this_thread::sleep_until(next);
                ProcessAudioOutAndRender(samples, 240);
            }
        });
    }
    // The thread works on the base part of the object, so it has to end before that is destroyed.
    // A stop request does not cut the sleep short, so the join can wait out the rest of a 5 ms
    // step.
    ~PacedTestStream() override {
        pacer.request_stop();
        pacer.join();
    }
    void Start(bool) override { paused = false; }
    void Stop() override { SignalPause(); }

private:
    std::jthread pacer;
};

class TestSink final : public AudioCore::Sink::Sink {
public:
    void CloseStream(AudioCore::Sink::SinkStream* stream) override {
        // Declared before the guard and so destroyed after it: the stream's destructor, which
        // joins a thread, runs with the mutex released. A pointer that matches no stream leaves
        // the list as it is.
        std::unique_ptr<AudioCore::Sink::SinkStream> closed;
        std::scoped_lock guard{mutex};
        for (auto it = streams.begin(); it != streams.end(); ++it) {
            if (it->get() == stream) {
                closed = std::move(*it);
                streams.erase(it);
                break;
            }
        }
    }
    void CloseStreams() override {
        std::scoped_lock guard{mutex};
        streams.clear();
    }
    AudioCore::Sink::SinkStream* AcquireSinkStream(Core::System& system, u32, const std::string&,
                                                   AudioCore::Sink::StreamType type) override {
        std::scoped_lock guard{mutex};
        streams.push_back(std::make_unique<PacedTestStream>(system, type));
        // The sink keeps ownership. The pointer survives growth of the vector, which holds the
        // streams by pointer, and ends when the stream is closed or the sink destroyed.
        return streams.back().get();
    }
    f32 GetDeviceVolume() const override { return 1.0f; }
    void SetDeviceVolume(f32) override {}
    void SetSystemVolume(f32) override {}

private:
    std::mutex mutex;
    std::vector<std::unique_ptr<AudioCore::Sink::SinkStream>> streams;
};

} // namespace

namespace Core {
System& System::GetInstance() { return State().system; }
Memory::Memory& System::ApplicationMemory() { return State().memory; }
Timing::CoreTiming& System::CoreTiming() { return State().timing; }
::AudioCore::AudioCore& System::AudioCore() {
    static ::AudioCore::AudioCore core(*this);
    return core;
}
} // namespace Core

Core::Memory::Memory& Kernel::KProcess::GetMemory() { return State().memory; }

namespace Core::Memory {
// The address is used as a pointer as it stands and failure is never reported, so the caller must
// pass live memory of at least size bytes. The same holds for the write and the fill below.
bool Memory::ReadBlockUnsafe(u64 address, void* destination, std::size_t size) const {
    std::memcpy(destination, reinterpret_cast<const void*>(address), size);
    return true;
}
bool Memory::WriteBlockUnsafe(u64 address, const void* source, std::size_t size) {
    std::memcpy(reinterpret_cast<void*>(address), source, size);
    return true;
}
bool Memory::ZeroBlock(u64 address, std::size_t size) {
    std::memset(reinterpret_cast<void*>(address), 0, size);
    return true;
}
// The test's buffers are host memory at their own addresses.
bool Memory::IsMapped(u64, std::size_t) const {
    return true;
}
} // namespace Core::Memory

namespace Core::Timing {

std::shared_ptr<EventType> CreateEvent(std::string name, TimedCallback&& callback) {
    return std::make_shared<EventType>(std::move(callback), std::move(name));
}

u64 CoreTiming::GetGlobalTimeNs() const {
    return static_cast<u64>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - g_epoch).count());
}

u64 CoreTiming::GetGlobalTimeUs() const {
    return GetGlobalTimeNs() / 1000;
}

void CoreTiming::ScheduleLoopingEvent(std::chrono::nanoseconds start_delay, std::chrono::nanoseconds interval,
                                      const std::shared_ptr<EventType>& event, bool) {
    std::jthread thread([event, start_delay, interval](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        auto next = std::chrono::steady_clock::now() + start_delay;
        // The predicate is constantly false, so the wait returns false both at the deadline and on
        // a stop request; the second check tells the two apart. Waiting with the stop token lets a
        // stop end even a long interval at once.
        while (!wake.wait_until(lock, stop, next, [] { return false; }) && !stop.stop_requested()) {
            // Both arguments are zero and the return value is dropped, so a callback cannot change
            // its interval here.
            event->callback(0, std::chrono::nanoseconds{0});
            next += interval;
        }
    });
    std::scoped_lock guard{State().mutex};
    // For an event not yet scheduled, the map lookup inserts an empty thread and nothing is
    // joined. For one already looping, the replaced thread is stopped and joined before this
    // function returns.
    std::jthread older = std::exchange(State().looping[event.get()], std::move(thread));
}

void CoreTiming::UnscheduleEvent(const std::shared_ptr<EventType>& event, UnscheduleEventType) {
    // Declared outside the locked block so that the join in its destructor happens after the mutex
    // is released. When this returns, the event's callback is no longer running, whichever
    // unschedule type was passed.
    std::jthread thread;
    {
        std::scoped_lock guard{State().mutex};
        const auto found = State().looping.find(event.get());
        if (found == State().looping.end()) return;
        thread = std::move(found->second);
        State().looping.erase(found);
    }
}

} // namespace Core::Timing

namespace AudioCore {

AudioCore::AudioCore(Core::System& system) {
    audio_manager.emplace();
    output_sink = std::make_unique<TestSink>();
    input_sink = std::make_unique<TestSink>();
    // Takes a reference to the output sink, which therefore has to be created first. The
    // destructor releases the members in the reverse order.
    adsp.emplace(system, *output_sink);
}

AudioCore::~AudioCore() {
    Shutdown();
    adsp.reset();
    input_sink.reset();
    output_sink.reset();
    audio_manager.reset();
}

void AudioCore::Shutdown() { audio_manager->Shutdown(); }

} // namespace AudioCore
