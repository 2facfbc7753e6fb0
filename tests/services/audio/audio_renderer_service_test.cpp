// "audren:u", its renderer sessions "audren:IAudioRenderer" and device
// sessions "audren:IAudioDevice" as the game reaches them: the transfer
// memory and session guards, the state and event commands, the update's
// failure, the voice summary lines and the device names and volume.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../common/child_stderr.h"
#include "../common/service_calls.h"
#include "audio_core/common/audio_renderer_parameter.h"
#include "audio_core/renderer/behavior/feature_support.h"
#include "audio_core/renderer/system/system.h"
#include "kernel/kernel.h"
#include "memory/memory.h"

namespace AudrenServiceTest {

using AudioCore::AudioRendererParameterInternal;
using services_test::Bytes;
using services_test::OutAt;

// Builds the smallest renderer these tests use: 240 samples at 48000 Hz, so 5 ms a block, with one
// voice, two mixes and one sink. The log line, the getters and the work-buffer sizes checked below
// all follow from these values, so a change here must be carried into them.
AudioRendererParameterInternal Params(uint8_t execution_mode = 1) {
    AudioRendererParameterInternal params{};
    params.sample_rate = 48000;
    params.sample_count = 240;
    params.mixes = 2;
    params.voices = 1;
    params.sinks = 1;
    params.execution_mode = execution_mode;
    params.revision = AudioCore::RevisionMagic(8);
    return params;
}

// Takes the first part by value, so the caller's bytes stay as they were. It adds no alignment: a
// caller that needs a 64-bit field on an 8-byte boundary puts the padding in itself.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class AudrenServiceTest : public services_test::BenchTest {
protected:
    // The memory's size is set here and the size argument travels separately in the request, which
    // lets a test make the two disagree. The returned handle stands for the object in the global
    // handle table.
    uint32_t TransferMemory(uint64_t size) {
        auto memory = std::make_shared<rt::KTransferMemory>("audren test");
        memory->address = bench->Reserve(size);
        memory->size = size;
        return rt::g_handles.Add(memory);
    }
    // OpenAudioRenderer with a size argument over a transfer memory.
    rt::IpcContext Open(const AudioRendererParameterInternal& params, uint64_t size_argument, uint64_t tmem_size,
                        bool handle = true) {
        // The parameters (52 bytes), padding to 8, the size, the user id.
        auto payload = Concat(Bytes(params), std::vector<uint8_t>(4, 0));
        // The payload is 72 bytes: parameters at 0, padding at 52, the size at 56 and the user id
        // at 64.
        rt::IpcContext context =
            rt::bench::MakeContext(0, Concat(Concat(payload, Bytes(size_argument)), Bytes(uint64_t{0x77})));
        if (handle) context.copy_handles = {TransferMemory(tmem_size)};
        manager->Handle(context);
        return context;
    }
    // Opens a renderer whose size argument and transfer memory both match the work-buffer size. A
    // failed open is recorded with EXPECT, since ASSERT cannot be used in a function that returns
    // a value; callers therefore check the result for null before using it.
    std::shared_ptr<rt::Service> Renderer(uint8_t execution_mode = 1) {
        const auto params = Params(execution_mode);
        const uint64_t size = AudioCore::Renderer::System::GetWorkBufferSize(params);
        auto context = Open(params, size, size);
        EXPECT_EQ(context.result, 0u);
        return context.out_objects.empty() ? nullptr : context.out_objects[0];
    }
    // RequestUpdate with the input bytes and output buffers of the sizes.
    rt::IpcContext Update(rt::Service& renderer, const std::vector<uint8_t>& input, uint64_t out_size = 0x400,
                          uint64_t perf_size = 0) {
        // Input goes in the a buffers and output in the b buffers. The second b buffer is added
        // only for a non-zero perf_size, so by default the request carries one output buffer.
        rt::IpcContext context = rt::bench::MakeContext(4);
        context.a = {{bench->Put(input), input.size()}};
        context.b = {{bench->Reserve(out_size), out_size}};
        if (perf_size != 0) context.b.push_back({bench->Reserve(perf_size), perf_size});
        renderer.Handle(context);
        return context;
    }
    // GoogleTest builds a new fixture for each test, so each test opens its own manager session.
    std::shared_ptr<rt::Service> manager = rt::MakeService("audren:u");
};

// Two sessions may be open at once. The third open must answer an error code and hand out no
// object, and must work again as soon as one of the two is released.
TEST_F(AudrenServiceTest, AThirdRendererIsRefusedUntilOneCloses) {
    if (IsSkipped()) return;
    std::string log;
    std::shared_ptr<rt::Service> first;
    // Only the first open is captured, because the expected line names session 0 and spells out
    // the values from Params.
    log = services_test::StderrOf([&] { first = Renderer(); });
    EXPECT_NE(log.find("audren renderer 0: 48000 Hz, 240 samples, 1 voices, 2 mixes, 1 sinks, 0 effects, "
                       "revision REV8"),
              std::string::npos)
        << log;
    auto second = Renderer();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const auto params = Params();
    const uint64_t size = AudioCore::Renderer::System::GetWorkBufferSize(params);
    const auto refused = Open(params, size, size);
    EXPECT_EQ(refused.result, 0xA99u);
    EXPECT_TRUE(refused.out_objects.empty());
    // Renderer's request context is gone by now, so this drops the test's own hold on the session;
    // a further copy of the pointer kept in this test would keep the session open.
    first.reset(); // frees session id 0
    auto third = Renderer();
    EXPECT_NE(third, nullptr);
}

// Each EXPECT_EXIT runs its open in a child process, so the run it ends is the child's and the
// parent can go on to the next case. The first case is one byte over: an argument of size + 1
// against a memory of size.
TEST_F(AudrenServiceTest, TheTransferMemoryMustHoldTheSizeArgument) {
    if (IsSkipped()) return;
    const auto params = Params();
    const uint64_t size = AudioCore::Renderer::System::GetWorkBufferSize(params);
    EXPECT_EXIT(Open(params, size + 1, size), ::testing::ExitedWithCode(70),
                "audren:u OpenAudioRenderer: transfer memory smaller than its size argument");
    EXPECT_EXIT(Open(params, size, size, false), ::testing::ExitedWithCode(70),
                "audren:u OpenAudioRenderer: no transfer memory handle");
    // The renderer gets the transfer memory's size, not the argument's.
    const auto smaller = Open(params, 0x1000, size);
    EXPECT_EQ(smaller.result, 0u);
    EXPECT_EQ(smaller.out_objects.size(), 1u);
    // A transfer memory below the work-buffer size fails the renderer.
    EXPECT_EXIT(Open(params, 0x1000, size - 0x1000), ::testing::ExitedWithCode(70),
                "audren: renderer initialisation failed \\(0x899\\)");
}

// The query must agree with the size the renderer system computes itself, since Renderer uses that
// same figure to open sessions.
TEST_F(AudrenServiceTest, WorkBufferSizeQuery) {
    if (IsSkipped()) return;
    auto params = Params();
    auto context = services_test::Call(*manager, 1, Bytes(params));
    EXPECT_EQ(context.result, 0u);
    EXPECT_EQ(OutAt<uint64_t>(context, 0), AudioCore::Renderer::System::GetWorkBufferSize(params));
    params.revision = AudioCore::RevisionMagic(16); // "REV@"
    context = services_test::Call(*manager, 1, Bytes(params));
    EXPECT_EQ(context.result, 0xC0299u);
    // The refused query also leaves its size output at zero, so no usable size comes with the
    // error.
    EXPECT_EQ(OutAt<uint64_t>(context, 0), 0u);
}

TEST_F(AudrenServiceTest, SessionCommands) {
    if (IsSkipped()) return;
    auto renderer = Renderer(0); // driven by the manager thread
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(OutAt<uint32_t>(services_test::CallOk(*renderer, 0), 0), 48000u);
    EXPECT_EQ(OutAt<uint32_t>(services_test::CallOk(*renderer, 1), 0), 240u);
    EXPECT_EQ(OutAt<uint32_t>(services_test::CallOk(*renderer, 2), 0), 2u);
    // Command 3 reads the state: 1 on a session just opened, 0 after command 5 and 1 again after
    // command 6.
    EXPECT_EQ(OutAt<uint32_t>(services_test::CallOk(*renderer, 3), 0), 1u);
    services_test::CallOk(*renderer, 5);
    EXPECT_EQ(OutAt<uint32_t>(services_test::CallOk(*renderer, 3), 0), 0u);
    services_test::CallOk(*renderer, 6);
    EXPECT_EQ(OutAt<uint32_t>(services_test::CallOk(*renderer, 3), 0), 1u);

    EXPECT_EQ(OutAt<uint32_t>(services_test::CallOk(*renderer, 9), 0), 100u);
    services_test::CallOk(*renderer, 8, Bytes(uint32_t{80}));
    EXPECT_EQ(OutAt<uint32_t>(services_test::CallOk(*renderer, 9), 0), 80u);
    EXPECT_EQ(OutAt<float>(services_test::CallOk(*renderer, 13), 0), 1.0f);
    // 0.25 has an exact binary form, so the value read back can be compared for equality.
    services_test::CallOk(*renderer, 12, Bytes(0.25f));
    EXPECT_EQ(OutAt<float>(services_test::CallOk(*renderer, 13), 0), 0.25f);

    const auto a = services_test::CallOk(*renderer, 7);
    const auto b = services_test::CallOk(*renderer, 7);
    ASSERT_EQ(a.out_copy_handles.size(), 1u);
    ASSERT_EQ(b.out_copy_handles.size(), 1u);
    // Each call hands out a new handle, yet both lead to the same kernel object, so a signal is
    // seen through either one.
    EXPECT_NE(a.out_copy_handles[0], b.out_copy_handles[0]);
    EXPECT_EQ(rt::g_handles.Get(a.out_copy_handles[0]), rt::g_handles.Get(b.out_copy_handles[0]));
}

TEST_F(AudrenServiceTest, UnhandledCommandElevenEndsTheRun) {
    if (IsSkipped()) return;
    auto renderer = Renderer();
    ASSERT_NE(renderer, nullptr);
    // The empty pattern accepts whatever the child prints; only the exit code is checked.
    EXPECT_EXIT(services_test::Call(*renderer, 11), ::testing::ExitedWithCode(70), "");
}

TEST_F(AudrenServiceTest, ARejectedUpdateIsAnsweredAndLogged) {
    if (IsSkipped()) return;
    auto renderer = Renderer();
    ASSERT_NE(renderer, nullptr);
    rt::IpcContext context;
    const std::string log =
        services_test::StderrOf([&] { context = Update(*renderer, std::vector<uint8_t>(64, 0)); });
    // A bad update comes back to the game as an error result and does not end the run, unlike the
    // unhandled command above. The exact code is left open.
    EXPECT_NE(context.result, 0u);
    EXPECT_NE(log.find("audren RequestUpdate failed: 0x"), std::string::npos) << log;
    // The session stays usable.
    EXPECT_EQ(OutAt<uint32_t>(services_test::CallOk(*renderer, 0), 0), 48000u);
}

// An update input whose header names a voice section of the given slots
// (in use, format, rate, channels), with behaviour and pool sizes given.
std::vector<uint8_t> VoiceInput(const std::vector<std::array<uint32_t, 4>>& voices, uint32_t behaviour = 16,
                                uint32_t pools = 0) {
    // A voice record takes 368 bytes, so three slots make a section of 1104.
    const uint32_t voices_size = static_cast<uint32_t>(voices.size() * 368);
    // A behaviour size of 0x1000 or more is only claimed in the header and gets no bytes, so a
    // test can name a huge section without allocating it. With the default 16 and three voices the
    // input is 64 + 16 + 1104 = 1184 bytes. The pool size is only ever claimed.
    std::vector<uint8_t> input(64 + uint64_t{behaviour} * (behaviour < 0x1000) + voices_size, 0);
    std::memcpy(input.data() + 4, &behaviour, 4);
    std::memcpy(input.data() + 8, &pools, 4);
    std::memcpy(input.data() + 12, &voices_size, 4);
    // With the default behaviour size the first record starts at 80 and the second at 448.
    const size_t start = 64 + (behaviour < 0x1000 ? behaviour : 0);
    for (size_t i = 0; i < voices.size(); ++i) {
        uint8_t* record = input.data() + start + i * 368;
        // In-use flag and format are single bytes in the record, while rate and channel count are
        // 32-bit values.
        record[9] = static_cast<uint8_t>(voices[i][0]);
        record[11] = static_cast<uint8_t>(voices[i][1]);
        std::memcpy(record + 12, &voices[i][2], 4);
        std::memcpy(record + 24, &voices[i][3], 4);
    }
    return input;
}

TEST_F(AudrenServiceTest, VoiceSummaryLinesWhenTheyChange) {
    if (IsSkipped()) return;
    // The setting outlasts this test within the process, so a test that depends on the variable
    // sets its own value first.
    setenv("RT_AUDIO_VOICES", "1", 1);
    auto renderer = Renderer();
    ASSERT_NE(renderer, nullptr);
    // The middle slot is not in use: it counts towards the total of 3 but gets no bracketed entry.
    const auto two = VoiceInput({{1, 2, 48000, 1}, {0, 2, 32000, 2}, {1, 5, 32000, 2}});
    auto log = services_test::StderrOf([&] { Update(*renderer, two); });
    EXPECT_NE(log.find("s): 2 of 3 voices in use: [format 2, 48000 Hz, 1 ch] [format 5, 32000 Hz, 2 ch]\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("audren renderer 0 (t="), std::string::npos) << log;
    // The same voices again give the same summary, so no second line may appear.
    log = services_test::StderrOf([&] { Update(*renderer, two); });
    EXPECT_EQ(log.find("voices in use"), std::string::npos) << log;
    const auto none = VoiceInput({});
    log = services_test::StderrOf([&] { Update(*renderer, none); });
    EXPECT_NE(log.find("s): 0 of 0 voices in use\n"), std::string::npos) << log;
    log = services_test::StderrOf([&] { Update(*renderer, none); });
    EXPECT_EQ(log.find("voices in use"), std::string::npos) << log;
    // Section sizes whose 32-bit sum wraps below the input's length: the
    // sum is taken in 64 bits, so nothing is read and nothing logged.
    auto wrapping = VoiceInput({{1, 2, 48000, 1}}, 0xFFFFFFF0u, 0x10);
    // The claimed behaviour and pool sizes add up to 0x100000000, which is 0 in 32 bits. With the
    // 64-byte header and one 368-byte voice the wrapped total would be 432, exactly the input's
    // length, and would pass a length check. The last summary was 0 of 0, so a voice read by
    // mistake would show up as a new line.
    log = services_test::StderrOf([&] { Update(*renderer, wrapping); });
    EXPECT_EQ(log.find("voices in use"), std::string::npos) << log;
}

TEST_F(AudrenServiceTest, VoiceSummaryOffForZeroOrEmpty) {
    if (IsSkipped()) return;
    // The value is set and not empty, but has no digits after its prefix; it must count as off.
    setenv("RT_AUDIO_VOICES", "0x", 1);
    auto renderer = Renderer();
    ASSERT_NE(renderer, nullptr);
    const auto log = services_test::StderrOf([&] { Update(*renderer, VoiceInput({{1, 2, 48000, 1}})); });
    EXPECT_EQ(log.find("voices in use"), std::string::npos) << log;
}

class AudioDeviceServiceTest : public AudrenServiceTest {
protected:
    // The helper is named with its namespace because a plain Open would find the fixture's member,
    // which opens renderers.
    std::shared_ptr<rt::Service> Device(uint32_t revision = AudioCore::RevisionMagic(8)) {
        return services_test::Open(*manager, 4, Concat(Bytes(revision), Bytes(uint64_t{0})));
    }
    rt::IpcContext WithName(rt::Service& device, uint32_t command, const std::string& name,
                            std::vector<uint8_t> payload = {}) {
        rt::IpcContext context = rt::bench::MakeContext(command, std::move(payload));
        // The terminating zero is part of the buffer and its size, so an empty name still sends
        // one byte.
        context.a = {{bench->Put(name + std::string(1, '\0')), name.size() + 1}};
        device.Handle(context);
        return context;
    }
    // Fills the buffer and 16 bytes beyond it with 0xEE but tells the device only the plain size.
    // A mark that survives shows that the byte was not written, both inside the buffer and just
    // past its end.
    rt::IpcContext List(rt::Service& device, uint32_t command, uint64_t size, uint64_t& address) {
        address = bench->Reserve(size + 16);
        std::vector<uint8_t> marks(size + 16, 0xEE);
        rt::g_mem.Write(address, marks.data(), marks.size());
        return services_test::CallOk(device, command, {}, {{address, size}});
    }
};

TEST_F(AudioDeviceServiceTest, ListingsStayInsideTheTableAndTheBuffer) {
    if (IsSkipped()) return;
    auto device = Device();
    uint64_t address = 0;
    // 300 bytes hold one whole 256-byte record; the 44 bytes left over must keep their marks.
    auto context = List(*device, 0, 300, address);
    EXPECT_EQ(OutAt<uint32_t>(context, 0), 1u);
    auto bytes = bench->Read(address, 300);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), "AudioStereoJackOutput");
    EXPECT_EQ(bytes[256], 0xEE); // only whole records are written
    // A buffer of 64 records: the table's names only.
    context = List(*device, 6, 64 * 256, address);
    const uint32_t count = OutAt<uint32_t>(context, 0);
    EXPECT_GE(count, 3u);
    EXPECT_LE(count, 4u);
    // Whichever count was answered, the record after the last name must be untouched although the
    // buffer has room for it.
    EXPECT_EQ(bench->Read(address + count * 256, 1)[0], 0xEE);
    context = List(*device, 14, 64 * 256, address);
    EXPECT_EQ(OutAt<uint32_t>(context, 0), 3u);
    // One byte short of a record is not an error here: the count is 0 and nothing is written.
    context = List(*device, 0, 255, address);
    EXPECT_EQ(OutAt<uint32_t>(context, 0), 0u);
    EXPECT_EQ(bench->Read(address, 1)[0], 0xEE);
}

TEST_F(AudioDeviceServiceTest, VolumeOnlyForTheActiveDevice) {
    if (IsSkipped()) return;
    auto device = Device();
    WithName(*device, 1, "AudioTvOutput", Bytes(0.5f));
    // Near misses of the active name: one letter more, another case, one letter less, and nothing.
    // The match has to be exact, so a volume set under these names is not kept and reads back as
    // 1.0.
    for (const char* other : {"AudioTvOutputX", "audiotvoutput", "AudioTvOutpu", ""}) {
        SCOPED_TRACE(other);
        WithName(*device, 7, other, Bytes(0.25f));
        EXPECT_EQ(OutAt<float>(WithName(*device, 8, other), 0), 1.0f);
    }
    // The active device answers the host sink's volume (this sink keeps 1.0).
    EXPECT_EQ(OutAt<float>(WithName(*device, 2, "AudioTvOutput"), 0), 1.0f);
}

TEST_F(AudioDeviceServiceTest, NamesEventsAndFixedAnswers) {
    if (IsSkipped()) return;
    auto device = services_test::Open(*manager, 2, Bytes(uint64_t{0}));
    const uint64_t address = bench->Reserve(256);
    for (uint32_t command : {3u, 10u, 13u}) {
        services_test::CallOk(*device, command, {}, {{address, 256}});
        const auto bytes = bench->Read(address, 256);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), "AudioTvOutput");
        EXPECT_EQ(bytes[255], 0);
    }
    // Unlike the listings, which answer a count of 0, a single-name command ends the run when its
    // buffer is below 256 bytes.
    EXPECT_EXIT(services_test::Call(*device, 3, {}, {{address, 255}}), ::testing::ExitedWithCode(70), "");

    const auto output = services_test::CallOk(*device, 12);
    ASSERT_EQ(output.out_copy_handles.size(), 1u);
    auto event = std::dynamic_pointer_cast<rt::KEvent>(rt::g_handles.Get(output.out_copy_handles[0]));
    ASSERT_NE(event, nullptr);
    // Checked before command 4 is called, because that call leaves the same event signalled;
    // swapping the two would break this check.
    EXPECT_FALSE(event->signalled.load());
    const auto system = services_test::CallOk(*device, 4);
    ASSERT_EQ(system.out_copy_handles.size(), 1u);
    // Commands 12 and 4 share one event object, so the pointer taken above also shows the signal
    // that command 4 makes.
    EXPECT_EQ(rt::g_handles.Get(system.out_copy_handles[0]), event);
    EXPECT_TRUE(event->signalled.load());

    EXPECT_EQ(OutAt<uint32_t>(services_test::CallOk(*device, 5), 0), 2u);
    services_test::CallOk(*device, 19);
    EXPECT_EQ(OutAt<uint8_t>(services_test::CallOk(*device, 20), 0), 0u);
}

} // namespace AudrenServiceTest
