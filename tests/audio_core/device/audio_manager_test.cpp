// The audio manager's thread and its event: callbacks per raised flag,
// once every 2 seconds without any, and the first registration kept.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "audio_core/audio_manager.h"
#include "audio_core/errors.h"

namespace {

using namespace std::chrono_literals;
using AudioCore::Event;

TEST(AudioEvent, WaitEndsOnAFlagOrTimesOut) {
    Event event;
    std::unique_lock lock{event.GetAudioEventLock()};
    auto begin = std::chrono::steady_clock::now();
    event.SetAudioEvent(Event::Type::AudioOutManager, true);
    EXPECT_FALSE(event.Wait(lock, 1s));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 500ms) << "a set flag does not wait for the 1 s timeout";
    EXPECT_TRUE(event.CheckAudioEventSet(Event::Type::AudioOutManager));
    event.ClearEvents();
    EXPECT_FALSE(event.CheckAudioEventSet(Event::Type::AudioOutManager));

    std::jthread setter([&] {
        std::this_thread::sleep_for(50ms);
        event.SetAudioEvent(Event::Type::Max, true);
    });
    EXPECT_FALSE(event.Wait(lock, 5s));
    event.ClearEvents();
    begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(event.Wait(lock, 1s));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 1s);
}

TEST(AudioManager, CallsTheOutCallbackPerEventAndEveryTwoSeconds) {
    AudioCore::AudioManager manager;
    // The thread clears every flag when it starts: registrations come after.
    std::this_thread::sleep_for(100ms);
    std::atomic<int> first{0}, second{0};
    EXPECT_EQ(manager.SetOutManager([&] { ++first; }), 0u);
    // The second registration keeps the first and still answers 0.
    EXPECT_EQ(manager.SetOutManager([&] { ++second; }), 0u);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(first.load(), 1); // the registration raises the event once
    manager.SetEvent(Event::Type::AudioOutManager, true);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(first.load(), 2);
    // No events: the wait times out every 2 seconds and calls it anyway.
    std::this_thread::sleep_for(4500ms);
    EXPECT_EQ(first.load(), 4);
    EXPECT_EQ(second.load(), 0);

    manager.Shutdown();
    EXPECT_EQ(manager.SetInManager([] {}), AudioCore::ResultOperationFailed);
}

} // namespace
