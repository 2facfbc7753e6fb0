// The DSP's renderer app over lists of test commands: handshakes, render
// passes, resuming after a failed Verify, the list checks, dumps, the
// start tick, its streams and thread; and an ADSP whose Opus app fails its
// start.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <map>
#include <new>
#include <thread>

#include "audio_core/adsp/adsp.h"
#include "audio_core/renderer/command/command_list_header.h"
#include "audio_core/renderer/command/icommand.h"
#include "audio_core/sink/sink.h"
#include "common/settings.h"
#include "core/core.h"
#include "core/core_timing.h"
#include "core/hle/kernel/k_process.h"
#include "core_shims/gpu_state.h"
#include "log_capture.h"

namespace {

using namespace AudioCore::ADSP::AudioRenderer;
using AudioCore::ADSP::Direction;
using AudioCore::Renderer::CommandListHeader;
using AudioCore::Renderer::ICommand;

// A clock the tests move: nanoseconds after the timing epoch.
std::atomic<int64_t> g_fake_ns{0};
std::chrono::steady_clock::time_point FakeClock() {
    return rt::shims::TimingEpoch() + std::chrono::nanoseconds(g_fake_ns.load());
}

// What each test command saw.
struct Counts {
    int verified = 0;
    int processed = 0;
    int fail_verify = 0; // Verify answers false this many times first
    int64_t advance_us = 0; // Process moves the fake clock on this much
};

struct TestCommand : ICommand {
    explicit TestCommand(Counts& counts_, int id_) : counts(counts_), id(id_) {}
    void Dump(const CommandListProcessor&, std::string& string) override {
        string += "TestCommand " + std::to_string(id) + "\n";
    }
    void Process(const CommandListProcessor&) override {
        ++counts.processed;
        g_fake_ns += counts.advance_us * 1000;
    }
    bool Verify(const CommandListProcessor&) override {
        ++counts.verified;
        if (counts.fail_verify > 0) {
            --counts.fail_verify;
            return false;
        }
        return true;
    }
    Counts& counts;
    int id;
};

// A command list in host memory: the header, then the commands.
class CommandList {
public:
    explicit CommandList(std::vector<Counts>& counts) : bytes(sizeof(CommandListHeader) + counts.size() * kRecord) {
        auto* header = new (bytes.data()) CommandListHeader{};
        header->command_count = static_cast<u32>(counts.size());
        header->sample_count = 240;
        header->sample_rate = 48000;
        header->buffer_count = 2;
        header->buffer_size = bytes.size();
        for (size_t i = 0; i < counts.size(); ++i) {
            auto* command = new (Record(i)) TestCommand(counts[i], static_cast<int>(i));
            command->size = kRecord;
        }
    }
    ~CommandList() {
        for (size_t i = 0; i < Count(); ++i) std::launder(reinterpret_cast<TestCommand*>(Record(i)))->~TestCommand();
    }
    TestCommand& At(size_t i) { return *std::launder(reinterpret_cast<TestCommand*>(Record(i))); }
    u64 Address() { return reinterpret_cast<u64>(bytes.data()); }
    u64 Size() const { return bytes.size(); }

    static constexpr s16 kRecord = 64;

private:
    size_t Count() const { return (bytes.size() - sizeof(CommandListHeader)) / kRecord; }
    u8* Record(size_t i) { return bytes.data() + sizeof(CommandListHeader) + i * kRecord; }
    std::vector<u8> bytes; // malloc alignment suits the records
};

class RecordingSink final : public AudioCore::Sink::Sink {
public:
    void CloseStream(AudioCore::Sink::SinkStream* stream) override {
        std::erase_if(streams, [&](const auto& s) { return s.get() == stream; });
        names.erase(stream);
    }
    void CloseStreams() override { streams.clear(); }
    AudioCore::Sink::SinkStream* AcquireSinkStream(Core::System& system, u32, const std::string& name,
                                                   AudioCore::Sink::StreamType type) override {
        streams.push_back(std::make_unique<AudioCore::Sink::SinkStream>(system, type));
        names[streams.back().get()] = name;
        return streams.back().get();
    }
    f32 GetDeviceVolume() const override { return 1.0f; }
    void SetDeviceVolume(f32) override {}
    void SetSystemVolume(f32) override {}

    std::vector<std::unique_ptr<AudioCore::Sink::SinkStream>> streams;
    std::map<AudioCore::Sink::SinkStream*, std::string> names;
};

std::vector<std::string> ThreadNames() {
    std::vector<std::string> names;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir)) {
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            if (std::getline(comm, name)) names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

// The process's thread names, for a failure message.
std::string NamesText() {
    std::string text = "threads:";
    for (const std::string& name : ThreadNames()) text += " " + name;
    return text;
}

// Whether `count` threads of the process carry `name` within `limit`: a
// thread names itself after it starts, and its /proc entry outlasts its join
// by a moment.
bool ThreadsNamedWithin(const std::string& name, long count, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto names = ThreadNames();
        if (std::count(names.begin(), names.end(), name) == count) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool Logged(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class AudioRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderer.Start();
        ASSERT_TRUE(renderer.IsRunning());
        LogCapture::Take();
    }
    void TearDown() override { Settings::values.dump_audio_commands.SetValue(false); }
    // One frame: the list for session 0 (none when null), signal and wait.
    void Render(CommandList* list, u64 size = 0) {
        if (list) renderer.SetCommandBuffer(0, list->Address(), size ? size : list->Size(), 0, 0, &process, false);
        renderer.Signal();
        renderer.Wait();
    }

    RecordingSink sink;
    Kernel::KProcess process;
    AudioRenderer renderer{Core::System::GetInstance(), sink};
};

TEST_F(AudioRendererTest, StartMakesTheStreamsAndTheThreadStopEndsThem) {
    ASSERT_EQ(sink.streams.size(), 2u);
    EXPECT_EQ(sink.names[sink.streams[0].get()], "ADSP_RenderStream-0");
    EXPECT_EQ(sink.names[sink.streams[1].get()], "ADSP_RenderStream-1");
    EXPECT_EQ(sink.streams[0]->GetRingSize(), 4u);
    EXPECT_EQ(sink.streams[1]->GetRingSize(), 4u);
    EXPECT_TRUE(ThreadsNamedWithin("DSP_AudioRender", 1, std::chrono::seconds(5))) << NamesText();

    // Render requests without lists still answer.
    Render(nullptr);
    Render(nullptr);
    EXPECT_TRUE(LogCapture::Take().empty());

    renderer.Stop();
    EXPECT_FALSE(renderer.IsRunning());
    EXPECT_TRUE(sink.streams.empty());
    EXPECT_TRUE(ThreadsNamedWithin("DSP_AudioRender", 0, std::chrono::seconds(5))) << NamesText();
    renderer.Stop(); // stopping again does nothing
}

TEST_F(AudioRendererTest, AFailedVerifyResumesAtThatCommandNextPass) {
    std::vector<Counts> counts(3);
    counts[0].fail_verify = 1;
    CommandList list(counts);
    list.At(2).enabled = false;
    Render(&list);
    EXPECT_EQ(renderer.GetRemainCommandCount(0), 3u);
    EXPECT_EQ(counts[0].processed, 0);

    Render(&list);
    EXPECT_EQ(renderer.GetRemainCommandCount(0), 0u);
    EXPECT_EQ(counts[0].verified, 2);
    EXPECT_EQ(counts[0].processed, 1);
    EXPECT_EQ(counts[1].processed, 1);
    // Disabled: verified and counted, not run.
    EXPECT_EQ(counts[2].verified, 1);
    EXPECT_EQ(counts[2].processed, 0);

    // Stopped half way: the next pass resumes without Initialize, so the
    // first command does not run again.
    counts = std::vector<Counts>(3);
    counts[1].fail_verify = 1;
    CommandList second(counts);
    Render(&second);
    EXPECT_EQ(renderer.GetRemainCommandCount(0), 2u);
    Render(&second);
    EXPECT_EQ(renderer.GetRemainCommandCount(0), 0u);
    EXPECT_EQ(counts[0].processed, 1);
    EXPECT_EQ(counts[1].processed, 1);
    EXPECT_EQ(counts[2].processed, 1);
}

TEST_F(AudioRendererTest, BadRecordsEndThePassWithTheirLine) {
    std::vector<Counts> counts(2);
    CommandList list(counts);
    list.At(1).magic = 0xDEADBEEF;
    Render(&list);
    EXPECT_TRUE(Logged(LogCapture::Take(), "Error: Command has invalid magic! Expected 0xCAFEBABE, got DEADBEEF"));
    EXPECT_EQ(renderer.GetRemainCommandCount(0), 1u);
    EXPECT_EQ(counts[0].processed, 1);
    renderer.ClearRemainCommandCount(0);

    // The bound counts from the first command: 64 fits in 0x40 + 0x30 - 1
    // bytes, the second command's end (0x80) does not.
    std::vector<Counts> more(2);
    CommandList short_list(more);
    Render(&short_list, 0x7F);
    EXPECT_TRUE(Logged(LogCapture::Take(),
                       "Error: Command exceeded command buffer, buffer size 0000007F, command ends at 00000080"));
    EXPECT_EQ(more[0].processed, 1);
    EXPECT_EQ(more[1].processed, 0);
    renderer.ClearRemainCommandCount(0);
    Render(&short_list, 0x80);
    EXPECT_TRUE(LogCapture::Take().empty());
    EXPECT_EQ(more[1].processed, 1);
}

TEST_F(AudioRendererTest, UnknownMessagesAreLoggedAndIgnored) {
    renderer.Send(Direction::Dsp, 7);
    Render(nullptr); // answered after the unknown message was handled
    const auto lines = LogCapture::Take();
    EXPECT_TRUE(Logged(lines, "Warning: ADSP AudioRenderer received an invalid message, msg=07!"));
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(AudioRendererTest, IdenticalDumpsAreLoggedOnce) {
    Settings::values.dump_audio_commands.SetValue(true);
    std::vector<Counts> counts(2);
    CommandList list(counts);
    list.At(1).enabled = false;
    Render(&list);
    auto lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Warning: \nSession 0\nTestCommand 0\nTestCommand 1\n\tDisabled!\n");
    Render(&list);
    EXPECT_TRUE(LogCapture::Take().empty());
    list.At(1).enabled = true;
    Render(&list);
    lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Warning: \nSession 0\nTestCommand 0\nTestCommand 1\n");
}

TEST_F(AudioRendererTest, RenderingStartTickIsTheSignalPlusTheSessionsTime) {
    // A signal at 1,000,000 ns, then a pass whose command takes 250 us.
    g_fake_ns = 1'000'000;
    rt::shims::SetClock(FakeClock);
    std::vector<Counts> counts(1);
    counts[0].advance_us = 250;
    CommandList list(counts);
    Render(&list);
    rt::shims::SetClock(nullptr);
    EXPECT_EQ(counts[0].processed, 1);
    EXPECT_EQ(renderer.GetRenderingStartTick(0), 1'250'000u);
    EXPECT_EQ(renderer.GetRenderingStartTick(1), 1'000'000u);
}

TEST(Adsp, AnOpusStartFailureIsLoggedAndRenderingWorks) {
    RecordingSink sink;
    LogCapture::Take();
    {
        AudioCore::ADSP::ADSP adsp(Core::System::GetInstance(), sink, [](auto& opus) {
            // A stray reply is taken for the start's answer.
            opus.Send(Direction::Host, 99);
        });
        EXPECT_TRUE(Logged(LogCapture::Take(), "Error: OpusDecoder failed to initialize."));
        auto& renderer = adsp.AudioRenderer();
        renderer.Start();
        ASSERT_TRUE(renderer.IsRunning());
        Kernel::KProcess process;
        std::vector<Counts> counts(2);
        CommandList list(counts);
        renderer.SetCommandBuffer(0, list.Address(), list.Size(), 0, 0, &process, false);
        renderer.Signal();
        renderer.Wait();
        EXPECT_EQ(counts[1].processed, 1);
    }
}

} // namespace
