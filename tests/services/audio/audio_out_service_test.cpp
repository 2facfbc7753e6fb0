// "audout:u" and its sessions "audout:IAudioOut" as the game reaches them:
// listing and opening with their buffer sizes, the result codes of the
// audio core, buffer records, released tags and the guards on the game's
// buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "../common/child_stderr.h"
#include "../common/service_calls.h"
#include "audio_core/errors.h"
#include "kernel/kernel.h"
#include "log_capture.h"
#include "memory/memory.h"

namespace {

using namespace std::chrono_literals;
using services_test::Bytes;
using services_test::Call;
using services_test::CallOk;
using services_test::OutAt;

constexpr uint32_t kOpen = 1;

std::vector<uint8_t> OpenPayload(uint32_t rate, uint16_t channels, uint64_t aruid = 0) {
    std::vector<uint8_t> payload = Bytes(rate);
    const auto count = Bytes(channels);
    payload.insert(payload.end(), count.begin(), count.end());
    payload.resize(8, 0);
    const auto user = Bytes(aruid);
    payload.insert(payload.end(), user.begin(), user.end());
    return payload;
}

class AudioOutServiceTest : public services_test::BenchTest {
protected:
    // OpenAudioOut with the device name in input buffer 0 and an output
    // buffer of out_size bytes (none when 0).
    rt::IpcContext Open(const std::string& name, uint32_t rate, uint16_t channels, uint64_t out_size = 256) {
        auto manager = rt::MakeService("audout:u");
        rt::IpcContext context = rt::bench::MakeContext(kOpen, OpenPayload(rate, channels));
        if (!name.empty()) context.a = {{bench->Put(name + std::string(1, '\0')), name.size() + 1}};
        if (out_size != 0) context.b = {{bench->Reserve(out_size), out_size}};
        manager->Handle(context);
        return context;
    }
    std::shared_ptr<rt::Service> Session() {
        rt::IpcContext context = Open("DeviceOut", 48000, 2);
        EXPECT_EQ(context.result, 0u);
        EXPECT_EQ(context.out_objects.size(), 1u);
        return context.out_objects.empty() ? nullptr : context.out_objects[0];
    }
    // A 40-byte buffer record for frames stereo frames at the address.
    rt::IpcContext Append(rt::Service& out, uint64_t tag, uint64_t samples, uint64_t size, uint64_t record_size = 40) {
        const std::vector<uint64_t> record{0, samples, size, size, 0};
        std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(record.data()),
                                   reinterpret_cast<const uint8_t*>(record.data()) + 40);
        bytes.resize(std::max<uint64_t>(record_size, 1));
        rt::IpcContext context = rt::bench::MakeContext(3, Bytes(tag));
        context.a = {{bench->Put(bytes), record_size}};
        out.Handle(context);
        return context;
    }
};

TEST_F(AudioOutServiceTest, ListAudioOutsNeedsARecordOf256Bytes) {
    auto manager = rt::MakeService("audout:u");
    ASSERT_NE(manager, nullptr);
    for (uint32_t command : {0u, 2u}) {
        const std::vector<uint8_t> pattern(512, 0xAA);
        const uint64_t small = bench->Put(std::span(pattern.data(), 255));
        rt::IpcContext none = CallOk(*manager, command, {}, {{small, 255}});
        EXPECT_EQ(OutAt<uint32_t>(none, 0), 0u);
        EXPECT_EQ(bench->Read(small, 255), std::vector<uint8_t>(255, 0xAA));

        const uint64_t big = bench->Put(pattern);
        rt::IpcContext one = CallOk(*manager, command, {}, {{big, 512}});
        EXPECT_EQ(OutAt<uint32_t>(one, 0), 1u);
        std::vector<uint8_t> expected(256, 0);
        std::memcpy(expected.data(), "DeviceOut", 9);
        expected.resize(512, 0xAA);
        EXPECT_EQ(bench->Read(big, 512), expected);
    }
}

TEST_F(AudioOutServiceTest, OpenAnswersTheSessionParameters) {
    std::string log;
    rt::IpcContext context;
    log = services_test::StderrOf([&] { context = Open("", 0, 0, 64); });
    ASSERT_EQ(context.result, 0u);
    ASSERT_EQ(context.out_objects.size(), 1u);
    EXPECT_EQ(context.out_objects[0]->name, "audout:IAudioOut");
    EXPECT_EQ(OutAt<uint32_t>(context, 0), 48000u);
    EXPECT_EQ(OutAt<uint32_t>(context, 4), 2u);
    EXPECT_EQ(OutAt<uint32_t>(context, 8), 2u); // 16-bit PCM
    EXPECT_EQ(OutAt<uint32_t>(context, 12), 1u); // stopped
    std::vector<uint8_t> name(64, 0);
    std::memcpy(name.data(), "DeviceOut", 9);
    EXPECT_EQ(bench->Read(context.b[0].address, 64), name);
    EXPECT_NE(log.find("audout session "), std::string::npos) << log;
    EXPECT_NE(log.find(": DeviceOut, 48000 Hz, 2 channels"), std::string::npos) << log;

    // Without an output buffer the session still opens; 6 channels stay 6.
    rt::IpcContext bare = Open("DeviceOut", 48000, 6, 0);
    EXPECT_EQ(bare.result, 0u);
    EXPECT_EQ(bare.out_objects.size(), 1u);
    EXPECT_EQ(OutAt<uint32_t>(bare, 4), 6u);
}

// Failed opens return the audio core's code with no session, and give the
// session id back: twelve sessions can still be opened afterwards; the
// thirteenth is refused.
TEST_F(AudioOutServiceTest, OpenResultCodesAndTheTwelveSessions) {
    struct Case {
        const char* name;
        uint32_t rate;
        uint16_t channels;
        uint32_t result;
    };
    const Case cases[] = {
        {"Speaker", 48000, 2, AudioCore::ResultInvalidDeviceName},
        {"DeviceOut", 44100, 2, AudioCore::ResultInvalidSampleRate},
        {"DeviceOut", 48000, 1, AudioCore::ResultInvalidChannelCount},
        {"DeviceOut", 48000, 4, AudioCore::ResultInvalidChannelCount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rt::IpcContext context = Open(c.name, c.rate, c.channels);
        EXPECT_EQ(context.result, c.result);
        EXPECT_TRUE(context.out_objects.empty());
    }
    std::vector<std::shared_ptr<rt::Service>> open;
    for (int i = 0; i < 12; ++i) {
        auto session = Session();
        ASSERT_NE(session, nullptr) << i;
        open.push_back(session);
    }
    LogCapture::Take();
    std::string log;
    rt::IpcContext refused;
    log = services_test::StderrOf([&] { refused = Open("DeviceOut", 48000, 2); });
    EXPECT_EQ(refused.result, AudioCore::ResultOutOfSessions);
    EXPECT_TRUE(refused.out_objects.empty());
    const auto lines = LogCapture::Take();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Error: All 12 Audio Out sessions are in use, cannot create any more"),
              lines.end());
    EXPECT_EQ(log.find("audout session "), std::string::npos) << log;
    // Closing one frees its id.
    open.pop_back();
    EXPECT_NE(Session(), nullptr);
}

TEST_F(AudioOutServiceTest, SessionCommands) {
    auto out = Session();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(OutAt<uint32_t>(CallOk(*out, 0), 0), 1u);
    CallOk(*out, 1);
    EXPECT_EQ(OutAt<uint32_t>(CallOk(*out, 0), 0), 0u);
    EXPECT_EQ(Call(*out, 1).result, AudioCore::ResultOperationFailed);
    // Two registrations give two handles of the one event.
    const auto first = CallOk(*out, 4).out_copy_handles;
    const auto second = CallOk(*out, 4).out_copy_handles;
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(first[0], second[0]);
    EXPECT_EQ(rt::g_handles.Get(first[0]), rt::g_handles.Get(second[0]));
    EXPECT_EQ(rt::g_handles.Get(first[0])->name, "audio out buffer");

    CallOk(*out, 12, Bytes(0.25f));
    EXPECT_EQ(OutAt<float>(CallOk(*out, 13), 0), 0.25f);
    // One second of samples: the session is playing, and a shorter buffer
    // could be played out and released before the queries below on a
    // loaded machine.
    const uint64_t samples = bench->Reserve(192000);
    EXPECT_EQ(Append(*out, 0x51, samples, 192000).result, 0u);
    EXPECT_EQ(OutAt<uint32_t>(CallOk(*out, 9), 0), 1u);
    EXPECT_EQ(OutAt<uint8_t>(CallOk(*out, 6, Bytes(uint64_t{0x51})), 0), 1);
    EXPECT_EQ(OutAt<uint8_t>(CallOk(*out, 6, Bytes(uint64_t{0x52})), 0), 0);
    EXPECT_EQ(OutAt<uint8_t>(CallOk(*out, 11), 0), 1);
    const uint64_t tags = bench->Reserve(16);
    const rt::IpcContext released = CallOk(*out, 5, {}, {{tags, 16}});
    EXPECT_EQ(OutAt<uint32_t>(released, 0), 1u);
    EXPECT_EQ(bench->Read(tags, 8), Bytes(uint64_t{0x51}));
    CallOk(*out, 2);
    EXPECT_EQ(OutAt<uint32_t>(CallOk(*out, 0), 0), 1u);
    (void)OutAt<uint64_t>(CallOk(*out, 10), 0);
}

// The buffer record must be 40 bytes: 39 is refused and queues nothing.
TEST_F(AudioOutServiceTest, BufferRecordOfFortyBytes) {
    auto out = Session();
    ASSERT_NE(out, nullptr);
    const uint64_t samples = bench->Reserve(64);
    EXPECT_EQ(Append(*out, 1, samples, 64, 39).result, AudioCore::ResultInsufficientBufferRecord);
    EXPECT_EQ(OutAt<uint32_t>(CallOk(*out, 9), 0), 0u);
    EXPECT_EQ(Append(*out, 1, samples, 64, 40).result, 0u);
    EXPECT_EQ(OutAt<uint32_t>(CallOk(*out, 9), 0), 1u);
    // 32 records fit in the ring, the 33rd does not.
    for (uint64_t tag = 2; tag <= 32; ++tag) ASSERT_EQ(Append(*out, tag, samples, 64).result, 0u);
    EXPECT_EQ(Append(*out, 33, samples, 64).result, AudioCore::ResultBufferCountReached);
}

// Released tags go straight to the game's buffer, whose whole tags are
// zeroed past the count: a 20-byte buffer has room for 2 and gets 16 bytes.
TEST_F(AudioOutServiceTest, ReleasedTagsFillTheGameBuffer) {
    auto out = Session();
    ASSERT_NE(out, nullptr);
    const uint64_t samples = bench->Reserve(64);
    for (uint64_t tag = 1; tag <= 3; ++tag) ASSERT_EQ(Append(*out, tag, samples, 64).result, 0u);
    CallOk(*out, 1);
    ASSERT_EQ(OutAt<uint8_t>(CallOk(*out, 11), 0), 1);

    const std::vector<uint8_t> pattern(24, 0xAA);
    const uint64_t small = bench->Put(pattern);
    const rt::IpcContext two = CallOk(*out, 8, {}, {{small, 20}});
    EXPECT_EQ(OutAt<uint32_t>(two, 0), 2u);
    std::vector<uint8_t> expected = Bytes(uint64_t{1});
    const auto second = Bytes(uint64_t{2});
    expected.insert(expected.end(), second.begin(), second.end());
    expected.resize(24, 0xAA);
    EXPECT_EQ(bench->Read(small, 24), expected);

    // 7 bytes hold no tag: nothing is written and the third stays.
    const uint64_t tiny = bench->Put(std::span(pattern.data(), 8));
    EXPECT_EQ(OutAt<uint32_t>(CallOk(*out, 5, {}, {{tiny, 7}}), 0), 0u);
    EXPECT_EQ(bench->Read(tiny, 8), std::vector<uint8_t>(8, 0xAA));

    // 40 bytes: one tag, then zeros over the other four.
    const uint64_t wide = bench->Put(std::vector<uint8_t>(48, 0xAA));
    EXPECT_EQ(OutAt<uint32_t>(CallOk(*out, 5, {}, {{wide, 40}}), 0), 1u);
    expected = Bytes(uint64_t{3});
    expected.resize(40, 0);
    expected.resize(48, 0xAA);
    EXPECT_EQ(bench->Read(wide, 48), expected);
}

// A sample range the game gives must lie in mapped guest memory: one that
// ends at the end of the mapping is taken; one byte more, one past the
// guest window, or one whose end wraps past 2^64 onto low addresses stops
// the run naming the buffer.
TEST_F(AudioOutServiceTest, UnmappedSampleRangeStopsTheRun) {
    auto out = Session();
    ASSERT_NE(out, nullptr);
    const auto region = rt::g_mem.Find(rt::bench::Bench::kArenaAddress);
    ASSERT_TRUE(region.has_value());
    const uint64_t last = region->end() - 64;
    ASSERT_FALSE(rt::g_mem.Find(region->end()).has_value());
    EXPECT_EQ(Append(*out, 1, last, 64).result, 0u);
    EXPECT_EXIT(Append(*out, 0x77, last, 65), ::testing::ExitedWithCode(70),
                "audout session [0-9]+: buffer with tag 0x77 has its samples at 0x[0-9a-f]+\\+0x41, outside mapped "
                "guest memory");
    struct Refused {
        const char* tag;
        uint64_t samples, size;
    };
    for (const Refused& c : {Refused{"0x78", 0x7FFFFFFFFFC0, 0x80},
                             Refused{"0x79", last, (~uint64_t{0} - last) + 1 + 0x40}}) {
        SCOPED_TRACE(c.tag);
        EXPECT_EXIT(Append(*out, std::stoull(c.tag, nullptr, 16), c.samples, c.size), ::testing::ExitedWithCode(70),
                    std::string("tag ") + c.tag);
    }
}

} // namespace
