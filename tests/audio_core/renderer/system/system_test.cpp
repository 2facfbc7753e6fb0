// The renderer system on guest memory of the service bench: its work-buffer
// checks and layout, command generation, voice dropping, the update's first
// failure; the session ids, registration with the system manager and its
// thread; the upsampler records.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "../../../services/common/service_calls.h"
#include "audio_core/errors.h"
#include "audio_core/renderer/behavior/feature_support.h"
#include "audio_core/renderer/command/command_buffer.h"
#include "audio_core/renderer/command/command_generator.h"
#include "audio_core/renderer/command/command_list_header.h"
#include "audio_core/renderer/command/command_records.h"
#include "audio_core/renderer/command/icommand.h"
#include "audio_core/renderer/system/manager.h"
#include "audio_core/renderer/system/renderer.h"
#include "audio_core/renderer/system/system.h"
#include "audio_core/renderer/system/system_manager.h"
#include "audio_core/renderer/upsampler/upsampler_manager.h"
#include "core/core.h"
#include "core/hle/kernel/k_process.h"
#include "log_capture.h"
#include "memory/memory.h"
#include "render_scene.h"

namespace SystemTest {

using namespace AudioCore::Renderer;
using AudioCore::AudioRendererParameterInternal;
using AudioCore::RevisionMagic;

// Builds a System on a bench buffer of the size GetWorkBufferSize asks for, then drives it either
// directly or through Renderer and Manager, and compares result codes, list headers and log lines.
// The fixture's events count into two shared counters, so systems opened in one test add to the
// same totals. Log checks first call LogCapture::Take to discard earlier lines, act, then take
// again. DropVoicesTest extends the fixture with a hand-filled command list, while the upsampler
// tests need no system and work on plain vectors.
Kernel::KProcess g_process;

// Fields not set here stay zero from the braces, so sub-mixes, effects and splitters are absent
// until a case adds them. Mode 1 is manual; tests that want the manager's thread to render pass 0.
AudioRendererParameterInternal Params(u8 execution_mode = 1) {
    AudioRendererParameterInternal params{};
    params.sample_rate = 48000;
    params.sample_count = 240;
    params.mixes = 2;
    params.voices = 4;
    params.sinks = 1;
    params.voice_drop_enabled = 1;
    params.execution_mode = execution_mode;
    params.revision = RevisionMagic(8);
    return params;
}

// Matches a substring, so callers give just the message and need not know what the log puts around
// it.
bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The counters are atomic because the manager's thread may signal an event while the test thread
// reads them. The events capture the fixture itself, so it has to outlive the systems; locals of a
// test body do end before it.
class RendererSystemTest : public services_test::BenchTest {
protected:
    // An initialized system over guest memory of exactly the size asked.
    u32 Init(System& system, const AudioRendererParameterInternal& params, s64 size_delta = 0,
             Kernel::KProcess* process = &g_process) {
        // A negative delta works through unsigned wrap-around: -1 becomes 2^64 - 1, and the sum
        // comes out one byte below the required size.
        const u64 size = System::GetWorkBufferSize(params) + static_cast<u64>(size_delta);
        const u64 address = bench->Reserve(size);
        return system.Initialize(params, address, size, process, 0, 0);
    }
    Kernel::KEvent Event() {
        return Kernel::KEvent([this](bool set) { set ? ++signals : ++clears; });
    }
    std::atomic<int> signals{0};
    std::atomic<int> clears{0};
};

TEST_F(RendererSystemTest, InitializeChecksInOrder) {
    if (IsSkipped()) return;
    struct Case {
        const char* name;
        AudioRendererParameterInternal params;
        s64 size_delta;
        bool process;
        u32 result;
    };
    // Takes a fresh copy of the default parameters for each case, so a change made for one row
    // cannot leak into the next.
    auto with = [](auto change) {
        auto params = Params();
        change(params);
        return params;
    };
    // Apart from the row that is a byte short, the buffer has the size computed from the row's own
    // parameters. So "zero sinks" gets its insufficient-buffer result from the sink count, not
    // from a small buffer. The revision rows show that the limit of 15 holds for the magic form
    // and for the plain number.
    const Case cases[] = {
        {"REV8 exact size", Params(), 0, true, 0},
        {"REV@ (16)", with([](auto& p) { p.revision = RevisionMagic(16); }), 0, true, AudioCore::ResultInvalidRevision},
        {"plain 15", with([](auto& p) { p.revision = 15; }), 0, true, 0},
        {"plain 16", with([](auto& p) { p.revision = 16; }), 0, true, AudioCore::ResultInvalidRevision},
        {"one byte short", Params(), -1, true, AudioCore::ResultInsufficientBuffer},
        {"zero sinks", with([](auto& p) { p.sinks = 0; }), 0, true, AudioCore::ResultInsufficientBuffer},
        {"no process", Params(), 0, false, AudioCore::ResultNotSupported},
        {"everything", with([](auto& p) {
             // Turns on the optional parts together at the highest accepted revision. Success with
             // the exact size means that the size calculation and the layout in Initialize agree
             // on what these parts need.
             p.sub_mixes = 2;
             p.effects = 3;
             p.perf_frames = 2;
             p.splitter_infos = 2;
             p.splitter_destinations = 4;
             p.sinks = 2;
             p.revision = RevisionMagic(15);
         }),
         0, true, 0},
        {"REV1, 160 samples", with([](auto& p) {
             // The other frame format at the lowest revision used here: 160 samples at 32000 Hz
             // last 5 ms, just as 240 at 48000 Hz do.
             p.revision = RevisionMagic(1);
             p.sample_count = 160;
             p.sample_rate = 32000;
         }),
         0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new system for each row, since a successful Initialize would otherwise leave its state
        // behind for the next one.
        System system(Core::System::GetInstance(), Event());
        EXPECT_EQ(Init(system, c.params, c.size_delta, c.process ? &g_process : nullptr), c.result);
        EXPECT_EQ(system.IsInitialized(), c.result == 0);
        if (c.result == 0) {
            // These hold before the game has set anything: a limit of 100 and a drop parameter of
            // 1.0 are what a new session starts with.
            EXPECT_EQ(system.GetRenderingTimeLimit(), 100u);
            EXPECT_EQ(system.GetVoiceDropParameter(), 1.0f);
            EXPECT_EQ(system.GetMixBufferCount(), c.params.mixes);
        }
    }
}

TEST_F(RendererSystemTest, TheGamesRangeIsClearedAndTheStateKeptApart) {
    if (IsSkipped()) return;
    const auto params = Params();
    const u64 size = System::GetWorkBufferSize(params);
    // A non-zero fill makes the clearing visible; memory that was zero from the start would pass
    // without Initialize touching it.
    const std::vector<u8> pattern(size, 0xA5);
    const u64 address = bench->Put(pattern);
    System system(Core::System::GetInstance(), Event());
    // The last argument is the session id. It is 1 rather than the usual 0 so that the check at
    // the end can tell a stored id from a default.
    ASSERT_EQ(system.Initialize(params, address, size, &g_process, 0, 1), 0u);
    const auto after = bench->Read(address, size);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](u8 b) { return b == 0; }));
    // Commands are built in host memory: the game's range stays zero.
    std::vector<u8> list(0x10000);
    system.GenerateCommand(list, list.size());
    const auto later = bench->Read(address, size);
    EXPECT_TRUE(std::all_of(later.begin(), later.end(), [](u8 b) { return b == 0; }));
    EXPECT_EQ(system.GetSessionId(), 1);
}

TEST_F(RendererSystemTest, GenerateCommandFillsTheHeader) {
    if (IsSkipped()) return;
    System system(Core::System::GetInstance(), Event());
    ASSERT_EQ(Init(system, Params()), 0u);
    std::vector<u8> list(0x10000);
    // The size argument is 0 here, yet a header and at least one command are expected, so the room
    // comes from the span and not from this value.
    const u64 size = system.GenerateCommand(list, 0);
    const auto* header = reinterpret_cast<const CommandListHeader*>(list.data());
    EXPECT_GE(size, CommandBuffer::ListHeaderSize);
    EXPECT_EQ(header->buffer_size, size);
    EXPECT_EQ(header->buffer_count, 2 + 6);
    EXPECT_EQ(header->sample_count, 240u);
    EXPECT_EQ(header->sample_rate, 48000u);
    // The 2 mix buffers plus 6 more make 8 buffers of 240 samples, 1920 in total. This must match
    // buffer_count above, or commands would index outside the samples.
    EXPECT_EQ(header->samples_buffer.size(), (2u + 6u) * 240u);
    EXPECT_GE(header->command_count, 1u); // at least the clear
    EXPECT_EQ(system.GetFramesElapsed(), 1u);
}

// If Stop did wait in manual mode, this test would hang instead of failing a check.
TEST_F(RendererSystemTest, ManualModeStopsWithoutWaiting) {
    if (IsSkipped()) return;
    System system(Core::System::GetInstance(), Event());
    ASSERT_EQ(Init(system, Params(1)), 0u);
    system.Start();
    EXPECT_TRUE(system.IsActive());
    system.Stop(); // no manager thread answers: must not wait
    EXPECT_FALSE(system.IsActive());
}

TEST_F(RendererSystemTest, AFailedUpdateIsLoggedAndAnswered) {
    if (IsSkipped()) return;
    System system(Core::System::GetInstance(), Event());
    ASSERT_EQ(Init(system, Params()), 0u);
    // Drops whatever Initialize logged, so that the line found below can come from Update alone.
    LogCapture::Take();
    std::vector<u8> input(64, 0); // no behaviour magic
    std::vector<u8> output(0x1000, 0xCC);
    EXPECT_NE(system.Update(input, {}, output), 0u);
    EXPECT_TRUE(HasLine(LogCapture::Take(), "Failed to update BehaviorInfo!"));
    // The update failed at its first section, and a failed update must leave the event as it was.
    EXPECT_EQ(clears.load(), 0);
}

// A hand-made list: (node id, command kind) with estimates, for DropVoices.
class DropVoicesTest : public RendererSystemTest {
protected:
    // The three kinds the dropping treats differently: performance records stay as they are, depop
    // records are switched on, and mix records are switched off with their time saved.
    enum Kind { Perf, Depop, Mix };
    struct Entry {
        u32 node;
        Kind kind;
        u32 estimate;
        bool enabled;
    };
    // The top four bits hold 1 for a voice and the index starts at bit 16, so Voice(2) is
    // 0x10020000. Nodes such as 0x20000000 therefore do not count as voices.
    static constexpr u32 Voice(u32 index) { return 0x10000000u | (index << 16); }

    void SetUp() override {
        RendererSystemTest::SetUp();
        // A skip raised in the base SetUp returns from that function alone, so it has to be
        // checked again here before Init reaches for the bench.
        if (IsSkipped()) return;
        system = std::make_unique<System>(Core::System::GetInstance(), Event());
        ASSERT_EQ(Init(*system, Params()), 0u);
    }

    // Lays one command for each entry through the real generators, overwrites the estimate and
    // enabled flag of each record, then runs DropVoices over the result. The estimate passed in is
    // independent of the sum of the entries, which lets a test choose how far over the limit it
    // starts.
    u32 Run(const std::vector<Entry>& entries, u32 estimate, u32 limit) {
        // Has to come before the CommandBuffer is made, which is built over this storage. It also
        // wipes the previous run's records, so pointers from an earlier Records() no longer mean
        // anything.
        list.assign(0x4000, 0);
        // One pool starting at address 1 and covering half of the 64-bit range, with the same base
        // on the DSP side, so the host addresses used here fall inside it.
        pool.SetCpuAddress(1, 0x7FFFFFFFFFFFFFFF);
        pool.SetDspAddress(1);
        buffer = std::make_unique<CommandBuffer>(list, 240, 48000, pool, estimator, behavior);
        VoiceState state{};
        std::vector<s32> depop(8);
        for (const Entry& e : entries) {
            const s32 node = static_cast<s32>(e.node);
            switch (e.kind) {
            case Perf:
                buffer->GeneratePerformanceCommand(node, PerformanceState::Start, {});
                break;
            case Depop:
                buffer->GenerateDepopPrepareCommand(node, state, depop, 2, 0, true);
                break;
            case Mix:
                buffer->GenerateMixCommand(node, 0, 1, 0, 0.5f, 15);
                break;
            }
        }
        const auto records = Records();
        // Relies on each generator call having added exactly one record, in the order of the
        // entries. A generator that adds two would shift the later indices, here and in the tests.
        for (size_t i = 0; i < entries.size(); ++i) {
            records[i]->estimated_process_time = entries[i].estimate;
            records[i]->enabled = entries[i].enabled;
        }
        return system->DropVoices(*buffer, estimate, limit);
    }
    // Walks the list by the size stored in each record, starting behind the list header. The
    // pointers lead into the list itself, so writing through them changes what DropVoices sees,
    // and they hold until the next Run.
    std::vector<ICommand*> Records() {
        std::vector<ICommand*> out;
        for (u64 at = CommandBuffer::ListHeaderSize; at < buffer->GetSizeUsed();) {
            auto* command = reinterpret_cast<ICommand*>(list.data() + at);
            out.push_back(command);
            at += static_cast<u64>(command->size);
        }
        return out;
    }
    // Gives the values to voices 0, 1, 2 and so on, and clears their dropped marks. Params allows
    // four voices, so four values are the limit.
    void Priorities(std::initializer_list<s32> priorities) {
        u32 index = 0;
        for (s32 priority : priorities) {
            auto& voice = system->GetVoiceContext().GetInfo(index++);
            voice.priority = priority;
            voice.voice_dropped = false;
        }
    }

    std::unique_ptr<System> system;
    std::vector<u8> list;
    MemoryPoolInfo pool;
    BehaviorInfo behavior;
    // 240 samples and 8 buffers, matching the sample count handed to the CommandBuffer and the 2 +
    // 6 buffers of Params.
    CommandProcessingTimeEstimatorVersion1 estimator{240, 8};
    // Declared last and so destroyed first, ahead of the list, pool and estimator it was built on.
    std::unique_ptr<CommandBuffer> buffer;
};

TEST_F(DropVoicesTest, DropsUntilTheEstimateFits) {
    if (IsSkipped()) return;
    // A lower number is dropped sooner in these lists, and voice 0 gets a value although no entry
    // uses it.
    Priorities({10, 20, 30, 40});
    const std::vector<Entry> entries = {
        {static_cast<u32>(NoNodeId), Mix, 5, true},
        {Voice(1), Perf, 7, true},  {Voice(1), Depop, 11, false}, {Voice(1), Mix, 100, true},
        {Voice(2), Perf, 7, true},  {Voice(2), Mix, 100, true},   {Voice(2), Mix, 50, false},
        {Voice(3), Perf, 7, true},  {Voice(3), Mix, 100, true},
        {0x20000000u, Mix, 5, true},
    };
    // 310 over 150: voice 1 saves 100 (210), voice 2 saves 100 (110): stop.
    EXPECT_EQ(Run(entries, 310, 150), 2u);
    // Records and entries share their indices: 1 to 3 are voice 1, 4 to 6 voice 2, 7 and 8 voice
    // 3.
    const auto records = Records();
    EXPECT_TRUE(records[1]->enabled);  // performance commands stay
    // The entry was laid disabled, so true shows that the drop itself switched it on. The depop
    // fades out the voice's last level, which would otherwise end in a click.
    EXPECT_TRUE(records[2]->enabled);  // depop prepare is enabled
    EXPECT_FALSE(records[3]->enabled);
    EXPECT_FALSE(records[5]->enabled);
    // This one was disabled beforehand, so its 50 is not part of the saving, and it stays off.
    EXPECT_FALSE(records[6]->enabled);
    EXPECT_TRUE(records[8]->enabled);  // voice 3 kept
    EXPECT_TRUE(records[9]->enabled);
    EXPECT_TRUE(system->GetVoiceContext().GetInfo(1).voice_dropped);
    EXPECT_TRUE(system->GetVoiceContext().GetInfo(2).voice_dropped);
    EXPECT_FALSE(system->GetVoiceContext().GetInfo(3).voice_dropped);
}

TEST_F(DropVoicesTest, NothingDroppedWhenItFitsOrTheFirstSourceIsNoVoice) {
    if (IsSkipped()) return;
    Priorities({10, 20, 30, 40});
    const std::vector<Entry> voices = {{Voice(1), Perf, 7, true}, {Voice(1), Mix, 100, true}};
    EXPECT_EQ(Run(voices, 150, 150), 0u); // not above the limit
    EXPECT_TRUE(Records()[1]->enabled);
    // The first performance record belongs to node 0x20000000, which is no voice. The search ends
    // there and does not go on to the voice behind it, even with a limit of 0.
    const std::vector<Entry> mix_first = {{0x20000000u, Perf, 7, true}, {Voice(1), Mix, 100, true}};
    EXPECT_EQ(Run(mix_first, 1000, 0), 0u);
    // Without a performance record there is nothing to start from, so the mix command of voice 1
    // is left alone.
    const std::vector<Entry> no_source = {{Voice(1), Mix, 100, true}};
    EXPECT_EQ(Run(no_source, 1000, 0), 0u);
}

TEST_F(DropVoicesTest, PriorityZeroStopsTheDropping) {
    if (IsSkipped()) return;
    Priorities({10, 0, 30, 40});
    const std::vector<Entry> entries = {
        {Voice(1), Perf, 7, true}, {Voice(1), Mix, 100, true}, {Voice(2), Perf, 7, true},
        {Voice(2), Mix, 100, true}, {0x20000000u, Mix, 5, true},
    };
    // With 1000 against a limit of 0 the time can't end the dropping; the priority of voice 1
    // does. It ends the whole walk, so voice 2 is kept too, although its priority is 30.
    EXPECT_EQ(Run(entries, 1000, 0), 0u);
    EXPECT_TRUE(Records()[1]->enabled);
    EXPECT_FALSE(system->GetVoiceContext().GetInfo(1).voice_dropped);
}

TEST_F(DropVoicesTest, TheCountRunsAheadOfTheWalk) {
    if (IsSkipped()) return;
    Priorities({10, 20, 30, 40});
    // After voice 1 the count is 2 of 3 plus the extra step: voice 2's last
    // command is never reached although the estimate is still over.
    const std::vector<Entry> entries = {
        {Voice(1), Perf, 7, true},
        {Voice(1), Mix, 100, true},
        {Voice(2), Mix, 100, true},
    };
    // Dropping voice 1 leaves 1000 - 100 = 900, still over 0, so here it is the command count that
    // ends the walk.
    EXPECT_EQ(Run(entries, 1000, 0), 1u);
    EXPECT_TRUE(Records()[2]->enabled);
}

TEST(RendererManager, SessionIdsAreReusedLastReleasedFirst) {
    Manager manager(Core::System::GetInstance());
    EXPECT_EQ(manager.GetSessionId(), 0);
    EXPECT_EQ(manager.GetSessionId(), 1);
    // Both taken: -1, with no slot read past the two.
    EXPECT_EQ(manager.GetSessionId(), -1);
    // The refused request must not raise the count.
    EXPECT_EQ(manager.GetSessionCount(), 2u);
    manager.ReleaseSessionId(0);
    EXPECT_EQ(manager.GetSessionCount(), 1u);
    EXPECT_EQ(manager.GetSessionId(), 0);
    // Ids come back like a stack: after releasing 1 and then 0, the next request gets 0. A queue
    // would hand out 1.
    manager.ReleaseSessionId(1);
    manager.ReleaseSessionId(0);
    EXPECT_EQ(manager.GetSessionCount(), 0u);
    EXPECT_EQ(manager.GetSessionId(), 0);
}

TEST(RendererManager, SizeQueryChecksTheRevision) {
    Manager manager(Core::System::GetInstance());
    auto params = Params();
    // A marker value: it must survive the refused query, which shows that the size is written on
    // success alone.
    u64 size = 0x1234;
    params.revision = RevisionMagic(16);
    EXPECT_EQ(manager.GetWorkBufferSize(params, size), AudioCore::ResultInvalidRevision);
    EXPECT_EQ(size, 0x1234u);
    params.revision = RevisionMagic(15);
    EXPECT_EQ(manager.GetWorkBufferSize(params, size), 0u);
    EXPECT_EQ(size, System::GetWorkBufferSize(params));
    // The size is a whole number of 4096-byte pages.
    EXPECT_EQ(size % 4096, 0u);
}

TEST_F(RendererSystemTest, TwoSessionsRenderOnTheManagerThreadAndAThirdIsRefused) {
    if (IsSkipped()) return;
    Manager manager(Core::System::GetInstance());
    const auto params = Params(0);
    const u64 size = System::GetWorkBufferSize(params);
    auto open = [&](Renderer& renderer) {
        // The id is fetched as part of the call. For the third renderer both are taken, so
        // GetSessionId gives -1 and Initialize has to refuse it.
        return renderer.Initialize(params, bench->Reserve(size), size, &g_process, 0, manager.GetSessionId());
    };
    Renderer first(Core::System::GetInstance(), manager, Event());
    Renderer second(Core::System::GetInstance(), manager, Event());
    Renderer third(Core::System::GetInstance(), manager, Event());
    ASSERT_EQ(open(first), 0u);
    // The first registered session starts the manager's thread, and removing the last one ends it,
    // as the checks after the two Finalize calls show.
    EXPECT_TRUE(manager.GetSystemManager().IsActive());
    ASSERT_EQ(open(second), 0u);
    LogCapture::Take();
    EXPECT_EQ(open(third), AudioCore::ResultOutOfSessions);
    const auto lines = LogCapture::Take();
    EXPECT_TRUE(HasLine(lines, "Maximum AudioRenderer Systems active, cannot add more!"));
    EXPECT_TRUE(HasLine(lines, "Both Audio Render sessions are in use, cannot create any more"));

    first.Start();
    second.Start();
    // The manager thread generates frames and signals the system event.
    for (int i = 0; i < 500 && (first.GetSystem().GetFramesElapsed() < 3 || signals.load() < 3); ++i) {
        // At most 500 waits of 10 ms, about 5 seconds. The loop ends as soon as the counters are
        // reached, so the bound costs time just when something is stuck.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(first.GetSystem().GetFramesElapsed(), 3u);
    EXPECT_GE(second.GetSystem().GetFramesElapsed(), 3u);
    EXPECT_GE(signals.load(), 3);

    first.Finalize(); // stops (answered by the thread), unregisters, frees id 0
    EXPECT_TRUE(manager.GetSystemManager().IsActive());
    EXPECT_EQ(manager.GetSessionCount(), 1u);
    second.Finalize();
    EXPECT_FALSE(manager.GetSystemManager().IsActive());
    EXPECT_EQ(manager.GetSessionCount(), 0u);

    LogCapture::Take();
    // The third renderer was refused and so never entered the list; removing it must report
    // failure and leave a log line.
    EXPECT_FALSE(manager.RemoveSystem(third.GetSystem()));
    EXPECT_TRUE(HasLine(LogCapture::Take(), "Failed to remove a render system, it was not found in the list!"));
}

TEST(RendererUpsamplerManager, RecordsShareOneOutputAndStayInsideTheCount) {
    std::vector<UpsamplerInfo> infos(3);
    std::vector<s32> workbuffer(4 * 240 * 6);
    // The count of 2 is below the three records given, so the third must stay unused.
    UpsamplerManager manager(2, infos, workbuffer);
    UpsamplerInfo* a = manager.Allocate();
    UpsamplerInfo* b = manager.Allocate();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a, &infos[0]);
    EXPECT_EQ(b, &infos[1]);
    EXPECT_EQ(a->samples_buffer, workbuffer.data() + 1440);
    // Both records point at the same samples, 1440 (6 x 240) into the buffer, so the output of one
    // upsampler has to be used before the next one writes.
    EXPECT_EQ(b->samples_buffer, a->samples_buffer);
    EXPECT_EQ(a->samples_per_channel, 240u);
    EXPECT_EQ(a->manager, &manager);
    EXPECT_EQ(manager.Allocate(), nullptr); // record 2 is past the count
    manager.Free(a);
    EXPECT_EQ(manager.Allocate(), a);

    // With a count of 0 there is nothing to hand out, although three records exist.
    UpsamplerManager none(0, infos, workbuffer);
    EXPECT_EQ(none.Allocate(), nullptr);
}

TEST(RendererUpsamplerManager, OutputAreaAlwaysHoldsSixSlots) {
    // The upsampler work buffer holds (mix buffers + 6) x upsamplers x 240
    // samples; with one upsampler and few mix buffers the six output slots
    // do not fit behind 1440 samples and move to the start.
    struct Case {
        size_t samples;
        std::ptrdiff_t offset; // -1: no output area
    };
    // Two areas of 1440 samples need 2880. At 2879 the second no longer fits and the output moves
    // to offset 0, where 1440 samples are just enough; at 1439 there is no room at all.
    const Case cases[] = {
        {2880, 1440}, // just inside: six mix buffers, one upsampler
        {2879, 0},    // just outside
        {(2 + 6) * 240, 0},
        {1440, 0},
        {1439, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        std::vector<UpsamplerInfo> infos(1);
        std::vector<s32> workbuffer(c.samples);
        UpsamplerManager manager(1, infos, workbuffer);
        UpsamplerInfo* info = manager.Allocate();
        // A record is handed out even without an output area, so a null samples_buffer is the sign
        // that there is none.
        ASSERT_NE(info, nullptr);
        if (c.offset < 0) {
            EXPECT_EQ(info->samples_buffer, nullptr);
            EXPECT_EQ(info->samples_per_channel, 0u);
            continue;
        }
        EXPECT_EQ(info->samples_buffer, workbuffer.data() + c.offset);
        EXPECT_EQ(info->samples_per_channel, 240u);
        // The rule behind the table: six slots from the offset must end inside the buffer, as in
        // 1440 + 1440 <= 2880.
        EXPECT_LE(static_cast<size_t>(c.offset) + 6 * 240, workbuffer.size());
    }
}

} // namespace SystemTest

namespace SystemTest {

TEST_F(RendererSystemTest, StopWithoutAManagerThreadReturns) {
    if (IsSkipped()) return;
    // Automatic mode, never registered: no thread answers the stop.
    System system(Core::System::GetInstance(), Event());
    ASSERT_EQ(Init(system, Params(0)), 0u);
    system.Start();
    system.Stop();
    EXPECT_FALSE(system.IsActive());
}

// With the DSP app running, Stop returns only once the manager's
// SendCommandToDsp has answered, however long the DSP's pass takes (an
// answer late by more than the second the wait once had): the work buffer
// holding the session's last list is freed after Stop.
TEST_F(RendererSystemTest, StopWaitsForTheAnswerWhileTheDspRuns) {
    if (IsSkipped()) return;
    Manager manager(Core::System::GetInstance());
    const auto params = Params(0);
    const u64 size = System::GetWorkBufferSize(params);
    // This session exists to keep the manager active. Without it the other system's Stop would
    // return at once, as in the test above, and nothing would be waited for.
    Renderer running(Core::System::GetInstance(), manager, Event());
    ASSERT_EQ(running.Initialize(params, bench->Reserve(size), size, &g_process, 0, manager.GetSessionId()), 0u);
    ASSERT_TRUE(manager.GetSystemManager().IsActive());
    // Not registered: this system's answer comes from the thread below.
    System system(Core::System::GetInstance(), Event());
    ASSERT_EQ(Init(system, params), 0u);
    system.Start();
    std::atomic<bool> answered{false};
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // Set before the answer is sent, so a Stop that returns because of the answer must find it
        // true.
        answered = true;
        system.SendCommandToDsp();
    });
    system.Stop();
    EXPECT_TRUE(answered.load());
    // The thread uses the local system and flag by reference, so it has to end before they go out
    // of scope.
    late.join();
    running.Finalize();
}

} // namespace SystemTest

namespace SystemTest {

// The largest list each object makes: stereo voices (the scene's records
// carry two channels) each into eight buffers, sub-mixes with full 24 x 24
// matrices, buffer mixers of 24 entries, a down-mixing device sink. The
// game's share of its work buffer left about 888 bytes a voice where such
// a voice takes 1600; the host work buffer now holds the whole list, and a
// list that does not fit its room leaves commands out instead of ending
// the run.
TEST_F(RendererSystemTest, TheLargestListsFitTheCommandBuffer) {
    if (IsSkipped()) return;
    constexpr u64 kGame = 0x60000000;
    constexpr u64 kGameSize = 16 << 20;
    // Clears any mapping left at this fixed address before mapping it again. The lower 8 MiB take
    // the work buffer, the upper 8 MiB the sample pool.
    rt::g_mem.UnmapRange(kGame, kGameSize);
    rt::g_mem.Map(kGame, kGameSize, rt::kRead | rt::kWrite, rt::kind::kNormal, "renderer test game memory");
    RenderScene::Scene scene;
    scene.revision = RenderScene::Revision(8); // the scene's effect records are of version 1
    scene.voice_capacity = 128;
    scene.pool_address = kGame + (8 << 20);
    scene.pool_size = 8 << 20;
    // 480 stereo frames, 960 samples or 1920 bytes, shared by the waves of the voices.
    const std::vector<s16> samples(2 * 480, 1000);
    rt::g_mem.Write(scene.pool_address, samples.data(), samples.size() * 2);
    RenderScene::Mix final_mix;
    final_mix.buffer_count = 24;
    scene.mixes.push_back(final_mix);
    RenderScene::Mix voices_mix;
    voices_mix.mix_id = 1;
    voices_mix.buffer_count = 8;
    voices_mix.destination = 0;
    for (auto& row : voices_mix.volumes) row.fill(0.5f);
    scene.mixes.push_back(voices_mix);
    for (s32 id = 2; id < 10; ++id) {
        RenderScene::Mix full = voices_mix;
        full.mix_id = id;
        full.buffer_count = 24;
        scene.mixes.push_back(full);
    }
    // 64 stereo voices use up the 128 channel slots of the capacity, and each voice sends two
    // channels into eight buffers: 64 x 2 x 8 = 1024 gains.
    for (u32 v = 0; v < 64; ++v) {
        RenderScene::Voice voice;
        voice.channels = 2;
        voice.mix_id = 1;
        for (auto& channel : voice.mix_volumes) std::fill_n(channel.begin(), 8, 0.25f);
        RenderScene::Wave wave;
        wave.address = scene.pool_address;
        wave.size = samples.size() * 2;
        wave.end = 480;
        voice.waves = {wave};
        scene.voices.push_back(voice);
    }
    for (int e = 0; e < 16; ++e) {
        ZuntEffectInParameter mixer{};
        mixer.type = 1;
        mixer.enabled = 1;
        mixer.mix_id = 0;
        mixer.process_order = e;
        ZuntBufferMixerParameter parameter{};
        for (u32 j = 0; j < 24; ++j) {
            // Crosses the buffers, 0 to 23, 1 to 22 and so on, so that the 24 entries differ and
            // have a non-zero volume.
            parameter.inputs[j] = static_cast<s8>(j);
            parameter.outputs[j] = static_cast<s8>(23 - j);
            parameter.volumes[j] = 0.5f;
        }
        parameter.mix_count = 24;
        std::memcpy(mixer.parameter, &parameter, sizeof(parameter));
        scene.effects.push_back(mixer);
    }
    scene.device.input_count = 6;
    scene.device.downmix = true;

    const auto params = scene.Parameters();
    const u64 size = System::GetWorkBufferSize(params);
    // The work buffer begins at the bottom of the mapping, so above 8 MiB it would run into the
    // sample pool.
    ASSERT_LE(size, u64{8} << 20);
    System system(Core::System::GetInstance(), Event());
    ASSERT_EQ(system.Initialize(params, kGame, size, &g_process, 0, 0), 0u);
    const auto input = scene.Update();
    std::vector<u8> output(scene.OutputSize());
    // The scene reaches the system through this update, so it has to succeed before the first list
    // is generated.
    ASSERT_EQ(system.Update(input, {}, output), 0u);

    // The whole list, in a room far larger than any.
    std::vector<u8> unbounded(64 << 20);
    const u64 used = system.GenerateCommand(unbounded, unbounded.size());
    const u64 room = system.GetCommandBufferSize();
    // The floor is 56832 + 207360 = 264192 bytes. It proves that the scene is large enough for the
    // checks that follow to mean something.
    EXPECT_GT(used, 64 * 888u + 9 * 24 * 24 * 40) << "the lists of the old room's size";
    EXPECT_LE(used, room);
    EXPECT_LE(used, CommandBuffer::CapacityFor(params));

    // In exactly the room: the same list, nothing left out.
    LogCapture::Take();
    std::vector<u8> exact(room);
    // No update came in between, so the same scene must give a list of the same length, now with
    // no spare room.
    EXPECT_EQ(system.GenerateCommand(exact, exact.size()), used);
    EXPECT_FALSE(HasLine(LogCapture::Take(), "Command list full"));

    // In half of it: what fits, a line saying so, and the run goes on.
    std::vector<u8> half(used / 2);
    const u64 cut = system.GenerateCommand(half, half.size());
    EXPECT_LT(cut, half.size());
    // The list has to be filled nearly to the end: less than 512 bytes may stay unused when the
    // next command no longer fits.
    EXPECT_GT(cut, half.size() - 512);
    EXPECT_TRUE(HasLine(LogCapture::Take(), "Command list full at "));
    // Ends the session while its work buffer is still mapped; the range is given back afterwards.
    system.Finalize();
    rt::g_mem.UnmapRange(kGame, kGameSize);
}

} // namespace SystemTest
