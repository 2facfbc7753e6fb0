// Audio-out sessions: their parameter checks and state, the ring of 32
// buffer records, registration of at most 4 with the device session,
// release of played buffers and the buffer event.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../../services/common/service_calls.h"
#include "audio_core/errors.h"
#include "audio_core/out/audio_out_system.h"
#include "core/core.h"
#include "core/hle/kernel/k_process.h"

namespace {

using namespace std::chrono_literals;
using AudioCore::AudioOut::AudioOutBuffer;
using AudioCore::AudioOut::AudioOutParameter;
using AudioCore::AudioOut::State;
using AudioCore::AudioOut::System;

Kernel::KProcess g_test_process;

TEST(AudioOutSystem, ConfigChecksInOrder) {
    struct Case {
        const char* name;
        u32 rate;
        u16 channels;
        u32 result;
    };
    const Case cases[] = {
        {"", 48000, 2, 0},
        {"DeviceOut", 0, 0, 0},
        {"DeviceOut", 48000, 6, 0},
        {"DeviceOutX", 48000, 2, AudioCore::ResultInvalidDeviceName},
        {"Other", 44100, 1, AudioCore::ResultInvalidDeviceName}, // the name is checked first
        {"DeviceOut", 47999, 2, AudioCore::ResultInvalidSampleRate},
        {"DeviceOut", 48001, 1, AudioCore::ResultInvalidSampleRate},
        {"DeviceOut", 48000, 1, AudioCore::ResultInvalidChannelCount},
        {"DeviceOut", 48000, 3, AudioCore::ResultInvalidChannelCount},
        {"DeviceOut", 48000, 7, AudioCore::ResultInvalidChannelCount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.rate) + " " + std::to_string(c.channels));
        EXPECT_EQ(System::IsConfigValid(c.name, {c.rate, c.channels, 0}), c.result);
    }
}

class AudioOutSystemTest : public services_test::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        if (IsSkipped()) return;
        samples = bench->Reserve(kBufferBytes * 8);
        system = std::make_unique<System>(Core::System::GetInstance(), Kernel::KEvent([this](bool set) {
                                              if (set) ++signals;
                                          }),
                                          0);
        ASSERT_EQ(system->Initialize("", {48000, 0, 0}, &g_test_process, 0), 0u);
    }
    void TearDown() override { system.reset(); }

    bool Append(u64 tag) { return system->AppendBuffer({0, samples, kBufferBytes, kBufferBytes, 0}, tag); }

    // 480 frames of 2 channels: 10 ms.
    static constexpr u64 kBufferBytes = 480 * 4;
    u64 samples = 0;
    std::atomic<int> signals{0};
    std::unique_ptr<System> system;
};

TEST_F(AudioOutSystemTest, InitializeSetsTheDefaults) {
    EXPECT_EQ(system->GetName(), "DeviceOut");
    EXPECT_EQ(system->GetChannelCount(), 2); // 0 channels play as 2
    EXPECT_EQ(system->GetSampleRate(), 48000u);
    EXPECT_EQ(system->GetSampleFormat(), 2);
    EXPECT_EQ(system->GetState(), State::Stopped);
    EXPECT_EQ(system->Start(), 0u);
    EXPECT_EQ(system->Start(), AudioCore::ResultOperationFailed);
    EXPECT_EQ(system->Stop(), 0u);
    EXPECT_EQ(system->Stop(), 0u);
}

// 32 records fit; the 33rd fails until the game takes released ones.
TEST_F(AudioOutSystemTest, RingHoldsThirtyTwoRecords) {
    for (u64 tag = 1; tag <= 32; ++tag) ASSERT_TRUE(Append(tag)) << tag;
    EXPECT_FALSE(Append(33));
    EXPECT_EQ(system->GetBufferCount(), 32u);
    EXPECT_TRUE(system->ContainsAudioBuffer(32));
    EXPECT_FALSE(system->ContainsAudioBuffer(33));
    // Flushing a stopped session changes nothing.
    EXPECT_FALSE(system->FlushAudioOutBuffers());
    EXPECT_EQ(system->GetBufferCount(), 32u);
    // Started, a flush releases all of them and signals the event.
    ASSERT_EQ(system->Start(), 0u);
    const int before = signals.load();
    EXPECT_TRUE(system->FlushAudioOutBuffers());
    EXPECT_GT(signals.load(), before);
    EXPECT_EQ(system->GetBufferCount(), 0u);
    std::array<u64, 40> tags{};
    EXPECT_EQ(system->GetReleasedBuffers(tags), 32u);
    EXPECT_EQ(tags[0], 1u);
    EXPECT_EQ(tags[31], 32u);
    EXPECT_TRUE(Append(33));
}

// 6 appended before Start: 4 register (the device session's ring size
// follows), the other 2 as the first ones are released.
TEST_F(AudioOutSystemTest, StartRegistersFourAndReleasesInOrder) {
    for (u64 tag = 1; tag <= 6; ++tag) ASSERT_TRUE(Append(tag));
    EXPECT_EQ(system->GetRegisteredCount(), 0u);
    ASSERT_EQ(system->Start(), 0u);
    EXPECT_EQ(system->GetRegisteredCount(), 4u);
    auto* stream = system->GetDeviceSession().GetStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetRingSize(), 4u);
    EXPECT_EQ(stream->GetQueueSize(), 4u);

    // 40 ms of buffers play at the device's pace.
    std::this_thread::sleep_for(100ms);
    system->GetDeviceSession().ThreadFunc();
    system->ReleaseBuffers();
    system->RegisterBuffers();
    EXPECT_EQ(system->GetRegisteredCount(), 2u);
    std::array<u64, 2> two{};
    EXPECT_EQ(system->GetReleasedBuffers(two), 2u);
    EXPECT_EQ(two, (std::array<u64, 2>{1, 2}));
    std::array<u64, 4> rest{};
    EXPECT_EQ(system->GetReleasedBuffers(rest), 2u);
    EXPECT_EQ(rest, (std::array<u64, 4>{3, 4, 0, 0}));
    EXPECT_EQ(system->GetBufferCount(), 2u);
}

// While nothing is registered every release pass signals the buffer event;
// Stop releases what is registered and signals.
TEST_F(AudioOutSystemTest, BufferEventSignals) {
    ASSERT_EQ(system->Start(), 0u);
    for (int i = 0; i < 3; ++i) system->ReleaseBuffers();
    EXPECT_EQ(signals.load(), 3);
    ASSERT_TRUE(Append(7));
    ASSERT_TRUE(Append(8));
    EXPECT_EQ(system->GetRegisteredCount(), 2u);
    EXPECT_EQ(system->Stop(), 0u);
    EXPECT_EQ(signals.load(), 4);
    EXPECT_EQ(system->GetRegisteredCount(), 0u);
    std::array<u64, 2> tags{};
    EXPECT_EQ(system->GetReleasedBuffers(tags), 2u);
    EXPECT_EQ(tags, (std::array<u64, 2>{7, 8}));
}

// A released record with tag 0 ends the walk without being reported.
TEST_F(AudioOutSystemTest, TagZeroEndsTheReleasedWalk) {
    ASSERT_TRUE(Append(5));
    ASSERT_TRUE(Append(0));
    ASSERT_TRUE(Append(6));
    ASSERT_EQ(system->Start(), 0u);
    ASSERT_TRUE(system->FlushAudioOutBuffers());
    std::array<u64, 4> tags{};
    EXPECT_EQ(system->GetReleasedBuffers(tags), 1u);
    EXPECT_EQ(system->GetReleasedBuffers(tags), 1u);
    EXPECT_EQ(tags[0], 6u);
}

} // namespace
