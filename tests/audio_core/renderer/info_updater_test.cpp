// The update parser: a whole update answered section by section, the
// behaviour magic, version-2 voice records, the mix checks, size mismatches
// and trailing bytes, kept errors, and the mends: sections whose records do
// not fit what is left of either buffer (guard pages after short buffers),
// voice and channel resource ids outside the renderer's counts, dirty mix
// ids and buffer counts outside the mix graph.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio_core/errors.h"
#include "guarded_buffer.h"
#include "log_capture.h"
#include "update_fixture.h"

namespace {

using namespace AudioCore::Renderer;
using namespace UpdateFixture;
using AudioCore::ResultInvalidUpdateInfo;

// The tests build an update with Input, run it through Renderer::Update and check the returned
// bytes and the renderer's state. RunUpdate puts both sides into guarded buffers and hands the
// answer back in the caller's vector, whose size must be set beforehand. At then reads single
// fields from it by byte offset. The section size test instead calls the InfoUpdater steps
// directly, so that each section follows the 64-byte header. Tests that compare log lines call
// LogCapture::Take before the update to drop older lines and again after it.
template <typename T>
T At(const std::vector<u8>& bytes, size_t offset) {
    // Copied rather than read through a cast pointer, since the offset need not be aligned for T.
    // Nothing checks the range: offset + sizeof(T) must stay within bytes.
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// The size of output on entry is the output size offered to the renderer; its contents on entry
// are not passed on, because the guarded buffer is fresh zeroed memory. On return output holds the
// whole buffer, also when the update failed.
u32 RunUpdate(Renderer& r, const std::vector<u8>& input, std::vector<u8>& output) {
    GuardedBuffer in(input);
    GuardedBuffer out(output.size());
    const u32 result = r.Update(in.Span(), out.Span());
    output = out.Bytes();
    return result;
}

TEST(InfoUpdater, AWholeUpdateIsAnsweredSectionBySection) {
    // The three revisions fall on different sides of the size changes checked below: 1 has no
    // renderer info section, 7 has one, and 15 adds the larger effect answer and the version 2
    // voice records.
    for (const u32 revision : {1u, 7u, 15u}) {
        SCOPED_TRACE(revision);
        Renderer r({}, revision);
        Input input(r, RevisionMagic(revision));
        // At revision 15 the record lives in voices2 but is written through the version 1 type.
        // That works for the leading fields the two layouts share; a field further back set
        // through this reference would land in the wrong place.
        auto& voice = revision == 15 ? reinterpret_cast<ZuntVoiceInParameter&>(input.voices2[1]) : input.voices[1];
        // Voice 1 in use (the fields up to 36 are common to both versions).
        voice.id = 1;
        voice.in_use = 1;
        voice.is_new = 1;
        voice.channel_count = 1;
        voice.play_state = 1;
        input.mixes[0].in_use = 1;
        std::vector<u8> output(r.OutputSize());
        ASSERT_EQ(RunUpdate(r, input.Build(), output), 0u);
        // The answer carries revision 15 whatever the input's revision was: 0x30 + 15 = 0x3F in
        // the top byte.
        EXPECT_EQ(At<u32>(output, 0), 0x3F564552u);
        // Sizes of the answered sections, as stored in the output header: 176 for error info, 16
        // for the one memory pool and 32 for two voices of 16 bytes. The field at 60 is the total
        // and has to equal the buffer's size.
        EXPECT_EQ(At<u32>(output, 4), 176u);
        EXPECT_EQ(At<u32>(output, 8), 16u);
        EXPECT_EQ(At<u32>(output, 12), 32u);
        EXPECT_EQ(At<u32>(output, 20), revision >= 9 ? 144u : 16u);
        EXPECT_EQ(At<u32>(output, 28), 32u);
        EXPECT_EQ(At<u32>(output, 32), 16u);
        EXPECT_EQ(At<u32>(output, 40), revision >= 5 ? 16u : 0u);
        EXPECT_EQ(At<u32>(output, 60), output.size());
        // Voice 0 was not in use: its status is all zero.
        EXPECT_EQ(std::vector<u8>(output.begin() + 80, output.begin() + 96), std::vector<u8>(16, 0));
        EXPECT_TRUE(r.voices.infos[1].in_use);
        EXPECT_FALSE(r.voices.infos[0].in_use);
        EXPECT_TRUE(r.mixes.mixes[0].in_use);
        EXPECT_EQ(r.voices.context.GetActiveCount(), 1u);
    }
}

TEST(InfoUpdater, BehaviourMagicMustBeTheOpenedRevision) {
    struct Case {
        u32 magic;
        bool passes;
    };
    // The renderer is opened at 11, so its own magic is the one that passes. The next revision
    // fails, and so does the bare number 11 without the magic's lower bytes, and a value with the
    // right lower bytes under another top byte.
    for (const auto& c : {Case{RevisionMagic(11), true}, Case{RevisionMagic(12), false}, Case{11, false},
                          Case{0x4F564552, false}}) {
        SCOPED_TRACE(c.magic);
        Renderer r({}, 11);
        Input input(r, c.magic);
        input.flags = 1;
        std::vector<u8> output(r.OutputSize());
        EXPECT_EQ(RunUpdate(r, input.Build(), output), c.passes ? 0u : ResultInvalidUpdateInfo);
        // Flag 1 turns force mapping on, so this shows whether the flags were stored. With a wrong
        // magic they must not be.
        EXPECT_EQ(r.behavior.IsMemoryForceMappingEnabled(), c.passes);
    }
    // A behaviour size other than 16 fails after the flags are stored.
    Renderer r({}, 11);
    Input input(r, RevisionMagic(11));
    input.flags = 1;
    // The header declares 17 bytes while the record itself still takes 16, so the record is read
    // before the mismatch shows.
    input.header_patches.push_back([](ZuntUpdateInputHeader& h) { h.behaviour_size = 17; });
    std::vector<u8> output(r.OutputSize());
    EXPECT_EQ(RunUpdate(r, input.Build(), output), ResultInvalidUpdateInfo);
    // A failed update is not rolled back: what was stored before the size check remains.
    EXPECT_TRUE(r.behavior.IsMemoryForceMappingEnabled());
}

TEST(InfoUpdater, Version2VoiceBiquadsBecomeFixedPoint) {
    Renderer r({}, 15);
    Input input(r, RevisionMagic(15));
    auto& v = input.voices2[0];
    v.in_use = 1;
    v.is_new = 1;
    v.channel_count = 1;
    v.play_state = 1;
    // Filter 1 is used rather than filter 0, so that a conversion that handles just the first
    // filter would fail.
    v.biquads[1].enable = 1;
    v.biquads[1].b[0] = 1.0f;
    v.biquads[1].b[1] = -2.5f;
    v.biquads[1].b[2] = 2.5f;
    v.biquads[1].a[0] = -0.99999f;
    v.wave_buffer_count = 3;
    v.channel_resource_ids[0] = 1;
    std::vector<u8> output(r.OutputSize());
    ASSERT_EQ(RunUpdate(r, input.Build(), output), 0u);
    const VoiceInfo& voice = r.voices.infos[0];
    EXPECT_TRUE(voice.biquads[1].enabled);
    // Fixed point has 14 fraction bits, so 1.0 becomes 16384. -2.5 and 2.5 would be -40960 and
    // 40960, which do not fit an s16 and are clamped to its limits.
    EXPECT_EQ(voice.biquads[1].b, (std::array<s16, 3>{16384, -32768, 32767}));
    // -0.99999 * 16384 is about -16383.84. The fraction is cut off towards zero; rounding would
    // give -16384.
    EXPECT_EQ(voice.biquads[1].a[0], -16383);
    // The float copy keeps the value that the fixed-point copy had to clamp.
    EXPECT_EQ(voice.biquads_float[1].b[1], -2.5f);
    EXPECT_TRUE(voice.use_float_biquads);
    EXPECT_EQ(voice.wave_buffer_count, 3u);
    EXPECT_EQ(voice.channel_resource_ids[0], 1u);
}

TEST(InfoUpdater, MixSectionChecksComeBeforeAnyMixChanges) {
    {
        // Revision 7, a dirty header with no records: nothing touched.
        Renderer r({}, 7);
        Input input(r, RevisionMagic(7));
        // The dirty mix header still goes out but announces no records, which counts as success
        // and not as a bad section.
        input.mixes.clear();
        std::vector<u8> output(r.OutputSize());
        EXPECT_EQ(RunUpdate(r, input.Build(), output), 0u);
    }
    struct Case {
        const char* what;
        std::function<void(Input&)> change;
    };
    // Every fault is put in the second record, while the first stays valid. With two mixes, ids 0
    // and 1 exist and 2 is the first bad one. 0xFFFF stands for -1 as a signed 16-bit count.
    const std::vector<Case> cases{
        {"destination equal to the mix count", [](Input& in) { in.mixes[1].dest_mix_id = 2; }},
        {"dirty mix id equal to the mix count", [](Input& in) { in.mixes[1].mix_id = 2; }},
        {"dirty mix id -1", [](Input& in) { in.mixes[1].mix_id = -1; }},
        {"buffer count 25", [](Input& in) { in.mixes[1].buffer_count = 25; }},
        {"buffer count -1", [](Input& in) { in.mixes[1].buffer_count = 0xFFFF; }},
        {"buffers above the renderer's", [](Input& in) { in.mixes[1].buffer_count = 8; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Renderer r({}, 7);
        Input input(r, RevisionMagic(7));
        input.mixes[0].in_use = 1;
        input.mixes[1].in_use = 1;
        c.change(input);
        std::vector<u8> output(r.OutputSize());
        LogCapture::Take();
        EXPECT_EQ(RunUpdate(r, input.Build(), output), ResultInvalidUpdateInfo);
        // Mix 0 comes first and its record is fine, so an updater that applied records while still
        // checking later ones would have set it in use by now.
        EXPECT_FALSE(r.mixes.mixes[0].in_use);
        EXPECT_FALSE(r.mixes.mixes[1].in_use);
    }
    // Buffer count 24 of a renderer with 24 buffers is fine.
    Counts counts;
    // The renderer's own buffer total has to be raised too, or 24 would be refused for the same
    // reason as the table's last case.
    counts.mix_buffers = 25;
    Renderer r(counts, 7);
    Input input(r, RevisionMagic(7));
    input.mixes[0].in_use = 1;
    input.mixes[1].in_use = 1;
    input.mixes[1].buffer_count = 24;
    std::vector<u8> output(r.OutputSize());
    EXPECT_EQ(RunUpdate(r, input.Build(), output), 0u);
    EXPECT_EQ(r.mixes.mixes[1].buffer_count, 24);
}

TEST(InfoUpdater, SizesMustMatchExactly) {
    struct Case {
        const char* what;
        s64 input_extra;
        s64 output_extra;
        std::function<void(ZuntUpdateInputHeader&)> patch;
        // Null means that just the result is checked and the log is left alone.
        const char* message;
    };
    // The consumed sizes follow from the renderer's counts and not from the header: two voices of
    // 368 bytes give 736 even when the header says 0. Each patch changes one size, so one log line
    // is expected.
    const std::vector<Case> cases{
        {"trailing input byte", 1, 0, nullptr, nullptr},
        {"larger output", 0, 16, nullptr, nullptr},
        {"pool size", 0, 0, [](ZuntUpdateInputHeader& h) { h.memory_pools_size += 1; },
         "Error: Consumed an incorrect memory pool size, header size=33, consumed=32"},
        {"voice size", 0, 0, [](ZuntUpdateInputHeader& h) { h.voices_size = 0; },
         "Error: Consumed an incorrect voices size, header size=0, consumed=736"},
        {"sink size", 0, 0, [](ZuntUpdateInputHeader& h) { h.sinks_size = 321; },
         "Error: Consumed an incorrect sinks size, header size=321, consumed=320"},
        {"performance size", 0, 0, [](ZuntUpdateInputHeader& h) { h.performance_size = 32; },
         "Error: Consumed an incorrect performance size, header size=32, consumed=16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Renderer r({}, 7);
        Input input(r, RevisionMagic(7));
        if (c.patch) {
            input.header_patches.push_back(c.patch);
        }
        auto bytes = input.Build();
        // Growing the vector appends a zero byte that belongs to no section. The sum is done in
        // s64 so that the signed extra is added without mixing signs.
        bytes.resize(static_cast<size_t>(static_cast<s64>(bytes.size()) + c.input_extra));
        std::vector<u8> output(static_cast<size_t>(static_cast<s64>(r.OutputSize()) + c.output_extra));
        LogCapture::Take();
        EXPECT_EQ(RunUpdate(r, bytes, output), ResultInvalidUpdateInfo);
        const auto lines = LogCapture::Take();
        if (c.message != nullptr) {
            EXPECT_EQ(lines, std::vector<std::string>{c.message});
        }
    }
}

TEST(InfoUpdater, ElevenObjectErrorsKeepTen) {
    Counts counts;
    // Two voices would give at most eight wave buffer errors, too few to pass the ten entries of
    // the error section; three give up to twelve.
    counts.voices = 3;
    Renderer r(counts, 7);
    Input input(r, RevisionMagic(7));
    // Each voice: four wave buffers of which none fits.
    for (u32 i = 0; i < 3; ++i) {
        input.voices[i] = VoiceFixture::VoiceRecord(i, i);
        for (u32 b = 0; b < 4; ++b) {
            // The addresses run 0x1000, 0x2000 and so on up to 0xC000 across the voices, so an
            // entry's address tells which wave buffer it came from.
            input.voices[i].wave_buffers[b] = VoiceFixture::WaveBuffer(0x1000 * (i * 4 + b + 1), 2, 0, 2);
        }
    }
    std::vector<u8> output(r.OutputSize());
    LogCapture::Take();
    // Errors about single objects are reported in the answer and do not fail the update.
    ASSERT_EQ(RunUpdate(r, input.Build(), output), 0u);
    // The error section sits right before the final 16 bytes of renderer info. It holds ten
    // entries of 16 bytes, code at 0 and address at 8, followed by the count at 10 * 16 = 160.
    const size_t error_info = output.size() - 16 - 176;
    EXPECT_EQ(At<u32>(output, error_info + 160), 10u);
    for (u32 e = 0; e < 10; ++e) {
        EXPECT_EQ(At<u32>(output, error_info + 16 * e), ResultInvalidUpdateInfo);
        // Entry e holds address 0x1000 * (e + 1), so the first ten errors are kept in order and
        // the later ones dropped.
        EXPECT_EQ(At<u64>(output, error_info + 16 * e + 8), 0x1000u * (e + 1));
    }
}

// Each section given one byte less of input, or of output, than its
// records: it fails and nothing is read or written past the buffers.
TEST(InfoUpdater, SectionsThatDoNotFitTouchNothing) {
    // in_records and out_records are the bytes a step reads and writes after the header. 0 means
    // it does not use that side, and the matching round is skipped.
    struct Case {
        const char* what;
        u32 in_records;
        u32 out_records;
        std::function<u32(Renderer&, InfoUpdater&)> step;
    };
    const std::vector<Case> cases{
        {"behaviour", 16, 0, [](Renderer& r, InfoUpdater& u) { return u.UpdateBehaviorInfo(r.behavior); }},
        {"pools", 32, 16, [](Renderer& r, InfoUpdater& u) { return u.UpdateMemoryPools(r.pools.data(), 1); }},
        {"channel resources", 2 * 112, 0,
         [](Renderer& r, InfoUpdater& u) { return u.UpdateVoiceChannelResources(r.voices.context); }},
        {"voices", 2 * 368, 2 * 16,
         [](Renderer& r, InfoUpdater& u) { return u.UpdateVoices(r.voices.context, r.pools.data(), 1); }},
        {"effects", 192, 16,
         [](Renderer& r, InfoUpdater& u) { return u.UpdateEffects(r.effects, false, r.pools.data(), 1); }},
        {"mixes", 32 + 2 * 2352, 0,
         [](Renderer& r, InfoUpdater& u) { return u.UpdateMixes(r.mixes.context, 8, r.effects, r.mixes.splitters); }},
        {"sinks", 320, 32, [](Renderer& r, InfoUpdater& u) { return u.UpdateSinks(r.sinks, r.pools.data(), 1); }},
        {"performance", 16, 16, [](Renderer&, InfoUpdater& u) { return u.UpdatePerformanceBuffer({}, nullptr); }},
        {"error info", 0, 176, [](Renderer& r, InfoUpdater& u) { return u.UpdateErrorInfo(r.behavior); }},
        {"renderer info", 0, 16, [](Renderer&, InfoUpdater& u) { return u.UpdateRendererInfo(5); }},
    };
    for (const auto& c : cases) {
        for (const bool short_input : {true, false}) {
            if ((short_input ? c.in_records : c.out_records) == 0) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << c.what << (short_input ? ": input" : ": output") << " short");
            Renderer r({}, 7);
            Input full(r, RevisionMagic(7));
            for (auto& voice : full.voices) {
                voice = VoiceFixture::VoiceRecord(0, 0);
            }
            full.mixes[0].in_use = 1;
            full.mixes[1].in_use = 1;
            full.mixes[1].dest_mix_id = 0;
            // The section's records right after the header, in whole.
            std::vector<u8> input(64 + c.in_records, 0xAB);
            // The header comes from a complete update, so its fields are plausible and the missing
            // byte is the reason for the failure. Records not filled in below keep the byte 0xAB.
            const auto built = full.Build();
            std::memcpy(input.data(), built.data(), 64);
            // Voices, mixes and behaviour get proper records, so a step that went ahead in spite
            // of the short buffer would leave visible changes in the renderer. The std::string
            // makes == compare the text and not the pointers.
            if (c.what == std::string("voices")) {
                std::memcpy(input.data() + 64, full.voices.data(), 2 * 368);
            } else if (c.what == std::string("mixes")) {
                const ZuntDirtyMixHeader dirty{0, 2, {}};
                std::memcpy(input.data() + 64, &dirty, 32);
                // The mix records follow the 32-byte dirty header: 64 + 32 = 96.
                std::memcpy(input.data() + 96, full.mixes.data(), 2 * 2352);
            } else if (c.what == std::string("behaviour")) {
                std::memcpy(input.data() + 64, built.data() + 64, 16);
            }
            if (short_input) {
                // The last record now lacks one byte, and the guarded copy ends right there, so
                // reading the record whole would fault.
                input.pop_back();
            }
            GuardedBuffer in(input);
            GuardedBuffer out(64 + c.out_records - (short_input ? 0 : 1));
            InfoUpdater updater(in.Span(), out.Span(), nullptr, r.behavior);
            // Taken after the constructor, so that anything it writes into the output header does
            // not count as a change made by the step.
            const auto header_before = out.Bytes();
            EXPECT_EQ(c.step(r, updater), ResultInvalidUpdateInfo);
            // Covers the header as well: a failed section must not store its size there either.
            EXPECT_EQ(out.Bytes(), header_before);
            EXPECT_FALSE(r.voices.infos[0].in_use);
            EXPECT_FALSE(r.mixes.mixes[0].in_use || r.mixes.mixes[1].in_use);
            EXPECT_FALSE(r.behavior.IsMemoryForceMappingEnabled());
        }
    }
}

TEST(InfoUpdater, VoiceRecordsNamingNothingAreSkipped) {
    struct Case {
        const char* what;
        std::function<void(ZuntVoiceInParameter&)> change;
        const char* message;
    };
    const std::vector<Case> cases{
        {"voice id", [](ZuntVoiceInParameter& v) { v.id = 2; }, "Error: Invalid voice info index 0002"},
        {"voice id 0xFF", [](ZuntVoiceInParameter& v) { v.id = 0xFF; }, "Error: Invalid voice info index 00FF"},
        {"channel resource id", [](ZuntVoiceInParameter& v) { v.channel_resource_ids[0] = 2; },
         "Error: Invalid voice cpu state index 0002"},
        {"second channel's resource id",
         [](ZuntVoiceInParameter& v) {
             // The first channel's id stays valid, so the check has to look at each channel in use
             // and not just the first.
             v.channel_count = 2;
             v.channel_resource_ids[1] = 0x40000000;
         },
         "Error: Invalid voice cpu state index 40000000"},
        {"seven channels", [](ZuntVoiceInParameter& v) { v.channel_count = 7; },
         "Error: Invalid voice channel count 7"},
        // The largest count is taken: six channels on resources 0 and 1, repeated.
        {"six channels",
         [](ZuntVoiceInParameter& v) {
             v.channel_count = 6;
             for (u32 c = 0; c < 6; ++c) {
                 v.channel_resource_ids[c] = c % 2;
             }
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Renderer r({}, 7);
        Input input(r, RevisionMagic(7));
        input.voices[0] = VoiceFixture::VoiceRecord(0, 0);
        // The renderer has no pool holding this address, so taking the record would add an error.
        // That makes the error count of 0 below proof that a skipped record is dropped before its
        // wave buffers are looked at.
        input.voices[0].wave_buffers[0] = VoiceFixture::WaveBuffer(0x2000, 2, 0, 1);
        c.change(input.voices[0]);
        std::vector<u8> output(r.OutputSize());
        LogCapture::Take();
        // A skipped record still counts as consumed, so the update as a whole succeeds.
        ASSERT_EQ(RunUpdate(r, input.Build(), output), 0u);
        if (c.message == nullptr) {
            // Taken (its unpooled wave buffer is only reported).
            EXPECT_TRUE(r.voices.infos[0].in_use);
            // The active count goes by channels, not voices: one voice with six channels gives 6,
            // although they share two resources.
            EXPECT_EQ(r.voices.context.GetActiveCount(), 6u);
            continue;
        }
        EXPECT_EQ(r.behavior.GetErrorCount(), 0u);
        EXPECT_EQ(LogCapture::Take(), std::vector<std::string>{c.message});
        EXPECT_EQ(std::vector<u8>(output.begin() + 80, output.begin() + 96), std::vector<u8>(16, 0));
        EXPECT_FALSE(r.voices.infos[0].in_use || r.voices.infos[1].in_use);
        EXPECT_EQ(r.voices.context.GetActiveCount(), 0u);
    }
}

} // namespace
