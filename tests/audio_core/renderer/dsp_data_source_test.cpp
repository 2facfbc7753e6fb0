// The data-source commands over wave buffers in test memory: PCM, float and
// ADPCM decoding, looping and consuming buffers, resampling (a 1 kHz sine
// at 32000 Hz to 48000 Hz keeps its pitch and level), and game addresses,
// sizes and indices that the decoders must not follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "audio_core/renderer/command/data_source/decode.h"
#include "dsp_fixture.h"
#include "log_capture.h"

namespace {

using namespace AudioCore::Renderer;
using DspFixture::Buffers;
using DspFixture::Make;

// The one range the fake guest memory maps: test buffers are registered here.
struct Mapped {
    const u8* base = nullptr;
    size_t size = 0;
};
// The Voice constructor clears this list, so a buffer must be mapped after the voice that uses it
// is constructed. Constructing a second voice also drops the first one's mappings.
std::vector<Mapped> g_mapped;

// A read succeeds only if it lies wholly inside one registered range. Otherwise nothing is copied
// and the command sees a failed read.
bool ReadMapped(const DspFixture::CommandListProcessor&, u64 address, void* out, size_t size) {
    for (const Mapped& m : g_mapped) {
        const u64 base = reinterpret_cast<u64>(m.base);
        // The size is compared first, so m.size - size cannot wrap, and no sum of address and size
        // is formed that could overflow. An 8-byte read at base + 1 of an 8-byte range fails, as 1
        // is above 0.
        if (address >= base && size <= m.size && address - base <= m.size - size) {
            std::memcpy(out, reinterpret_cast<const void*>(address), size);
            return true;
        }
    }
    return false;
}

// Registers the vector's storage as it is now and returns its host address as the guest address.
// The vector must outlive the runs and must not grow afterwards, since neither the pointer nor the
// length is updated.
template <typename T>
u64 Map(const std::vector<T>& data) {
    g_mapped.push_back({reinterpret_cast<const u8*>(data.data()), data.size() * sizeof(T)});
    return reinterpret_cast<u64>(data.data());
}

// A voice playing mono at the renderer's own rate, with its state and output buffers. The command
// holds the address of this object's state, so a copied or moved Voice would still point at the
// old one.
struct Voice {
    explicit Voice(u32 sample_count = 240, u32 target_rate = 48000) : buffers(2, sample_count) {
        g_mapped.clear();
        buffers.processor.read_guest = ReadMapped;
        buffers.processor.target_sample_rate = target_rate;
        state = {};
        command = Make<PcmInt16DataSourceVersion2Command>();
        // Output goes to buffer 1 of the two, the half that Out returns.
        command.body.output_index = 1;
        command.body.sample_rate = target_rate;
        command.body.pitch = 1.0f;
        command.body.channel_count = 1;
        command.body.voice_state = reinterpret_cast<u64>(&state);
    }
    // Wave buffer slot i over samples [start, end) of data.
    template <typename T>
    void Queue(size_t i, const std::vector<T>& data, u32 start, u32 end) {
        auto& wb = command.body.wave_buffers[i];
        wb.buffer = Map(data);
        // The size covers the whole vector in bytes, whatever end is, while the offsets count
        // samples. Tests that need a tighter size overwrite it after this call.
        wb.buffer_size = data.size() * sizeof(T);
        wb.start_offset = start;
        wb.end_offset = end;
        // Without this flag the slot counts as empty, however well its addresses are filled in.
        state.wave_buffer_valid[i] = true;
    }
    // Skips buffer 0: with 240 samples per buffer this returns samples 240 to 479.
    std::vector<s32> Out() const {
        return std::vector<s32>(buffers.samples.begin() + buffers.processor.sample_count, buffers.samples.end());
    }
    // Runs a command of another type. It should carry a copy of this voice's body, so that it
    // works on the same state and output buffer.
    template <typename Command>
    void Run(Command& c) {
        buffers.Run(c);
    }
    void Run() { buffers.Run(command); }

    Buffers buffers;
    VoiceState state{};
    PcmInt16DataSourceVersion2Command command;
};

// Gives consecutive values, so an output sample tells which input position it came from: Ramp(4,
// 100) is 100, 101, 102, 103.
std::vector<s16> Ramp(size_t count, s16 first = 0) {
    std::vector<s16> data(count);
    for (size_t i = 0; i < count; ++i) {
        data[i] = static_cast<s16>(first + static_cast<s16>(i));
    }
    return data;
}

TEST(DspDataSource, OneBufferAtTheRenderersRate) {
    Voice voice;
    const std::vector<s16> data(240, 1000);
    voice.Queue(0, data, 0, 240);
    voice.Run();
    const auto out = voice.Out();
    // The ratio is 1.0 (table lut2, phase 0): the history's zeros come first.
    EXPECT_EQ(out[0], 0);
    // Here only the last of the four taps reaches a 1000. The product is exactly -250, and the
    // arithmetic shift rounds down, so the result is -1 where a division by 256 would give 0.
    EXPECT_EQ(out[1], static_cast<s32>(std::trunc(-32 / 32768.0f * 1000 * 256)) >> 8);
    EXPECT_EQ(out[10], 1000);
    EXPECT_EQ(out[239], 1000);
    EXPECT_FALSE(voice.state.wave_buffer_valid[0]);
    // The buffer ends exactly with the frame. It is released at once, the ring moves to the next
    // slot, and the offset goes back to 0 instead of staying at 240.
    EXPECT_EQ(voice.state.wave_buffer_index, 1);
    EXPECT_EQ(voice.state.wave_buffers_consumed, 1);
    EXPECT_EQ(voice.state.played_sample_count, 240);
    EXPECT_EQ(voice.state.offset, 0u);
    EXPECT_EQ(voice.state.fraction, 0);
    // The newest decoded samples stay in the history, where the next frame's filter starts.
    EXPECT_EQ(voice.state.sample_history[0], 1000);
    EXPECT_EQ(voice.state.sample_history[3], 1000);
    EXPECT_EQ(voice.buffers.Dump(voice.command), "PcmInt16DataSourceVersion2Command\n\toutput_index 01 channel 0 "
                                                 "channel count 1 source sample rate 48000 target sample rate 48000 "
                                                 "src quality 0\n");
}

// With rate conversion skipped the decoded samples are the output, so the
// walk through the ring and its loops shows directly.
TEST(DspDataSource, LoopsAndBufferEnds) {
    // Each case plays ten samples, 0 to 9, with loop points 2 and 6 into a frame of 24. The
    // expected list holds the samples written, and consumed and played are the voice's counters
    // afterwards.
    struct Case {
        const char* name;
        bool version1;
        bool loop;
        s32 loop_count;
        bool reset_at_loop;
        std::vector<s32> expected; // -7: not written
        s32 consumed;
        s64 played;
    };
    // The first pass runs to the buffer's end and not to the loop end. Later passes repeat 2 to 5,
    // so 10 samples and four passes of 4 make 26, cut to the 24 of the frame.
    std::vector<s32> forever{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (int pass = 0; pass < 4; ++pass) {
        for (s32 s = 2; s < 6; ++s) {
            forever.push_back(s);
        }
    }
    forever.resize(24);
    // Loop count 2 allows three passes of ten samples. The frame ends at 24, inside the third, so
    // the buffer is not consumed yet.
    std::vector<s32> version1{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3};
    const Case cases[] = {
        {"once", false, false, 0, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, 10},
        {"loop count 0", false, true, 0, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, 10},
        {"loop count 2", false, true, 2, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5, 2, 3, 4, 5}, 1, 18},
        {"forever", false, true, -1, false, forever, 0, 24},
        {"reset at loop points", false, true, -1, true, forever, 0, 2},
        {"version 1 loops the whole buffer", true, true, 2, false, version1, 0, 24},
    };
    for (const Case& c : cases) {
        Voice voice(24);
        const auto data = Ramp(10);
        voice.Queue(0, data, 0, 10);
        // The value -7 occurs in no expected sample, so it marks places the command did not write.
        std::fill(voice.buffers.samples.begin(), voice.buffers.samples.end(), -7);
        auto& wb = voice.command.body.wave_buffers[0];
        wb.loop = c.loop;
        wb.loop_start_offset = 2;
        wb.loop_end_offset = 6;
        wb.loop_count = c.loop_count;
        // Bit 1 skips rate conversion. Bit 0 restarts the played count at each loop: after 10 + 4
        // + 4 + 4 samples the last pass has played 2, which is the count expected.
        voice.command.body.flags = static_cast<u16>(2 | (c.reset_at_loop ? 1 : 0));
        // Empties the log of what earlier cases left, so the check at the end sees this run alone.
        LogCapture::Take();
        if (c.version1) {
            // The copied body includes the address of voice.state, so the counters checked below
            // are those this command changed.
            auto v1 = Make<PcmInt16DataSourceVersion1Command>();
            v1.body = voice.command.body;
            voice.Run(v1);
        } else {
            voice.Run();
        }
        auto expected = c.expected;
        expected.resize(24, -7);
        EXPECT_EQ(voice.Out(), expected) << c.name;
        EXPECT_EQ(voice.state.wave_buffers_consumed, c.consumed) << c.name;
        EXPECT_EQ(voice.state.played_sample_count, c.played) << c.name;
        // One pass covers the frame: a starved voice leaves no samples
        // behind to complain about.
        EXPECT_TRUE(LogCapture::Take().empty()) << c.name;
    }
}

// Samples are scaled by 32767 and truncated, so 0.5 gives 16383. 2.0 is clamped to 32767, but 1e10
// no longer fits an s32 after scaling and comes out as -32768, just as NaN does.
TEST(DspDataSource, FloatSamplesSaturate) {
    Voice voice(6);
    voice.command.body.flags = 2;
    const std::vector<f32> data{1.0f, -1.0f, 2.0f, std::numeric_limits<f32>::quiet_NaN(), 1e10f, 0.5f};
    auto command = Make<PcmFloatDataSourceVersion2Command>();
    // The body is copied before the wave buffer is set, as the copy would overwrite it. Queue is
    // no use here: it fills the voice's own 16-bit command.
    command.body = voice.command.body;
    auto& wb = command.body.wave_buffers[0];
    wb.buffer = Map(data);
    wb.buffer_size = data.size() * sizeof(f32);
    wb.end_offset = 6;
    voice.state.wave_buffer_valid[0] = true;
    voice.Run(command);
    EXPECT_EQ(voice.Out(), (std::vector<s32>{32767, -32767, 32767, -32768, -32768, 16383}));
}

// Sample i of a channel lies at i * count + channel, so channel 1 of 3 reads 1, 4, 7. An index
// below 0 or not below the count decodes nothing and leaves the fill value.
TEST(DspDataSource, InterleavedChannels) {
    struct Case {
        s8 channel;
        s8 count;
        std::vector<s32> expected;
    };
    const Case cases[] = {{1, 2, {1, 3, 5}}, {0, 2, {0, 2, 4}}, {1, 3, {1, 4, 7}}, {2, 2, {-7, -7, -7}},
                          {1, 1, {-7, -7, -7}}, {-1, 2, {-7, -7, -7}}};
    for (const Case& c : cases) {
        Voice voice(3);
        std::fill(voice.buffers.samples.begin(), voice.buffers.samples.end(), -7);
        // Twelve values cover the widest case, three samples of three channels, so the buffer's
        // size does not limit any of the reads.
        const auto data = Ramp(12);
        voice.Queue(0, data, 0, 3);
        voice.command.body.flags = 2;
        voice.command.body.channel_index = c.channel;
        voice.command.body.channel_count = c.count;
        voice.Run();
        EXPECT_EQ(voice.Out(), c.expected) << int(c.channel) << " of " << int(c.count);
    }
}

// One ADPCM frame is 8 bytes: a header, then 14 samples of one nibble each, which is also the
// length of the output. The frame and the coefficients are members, so their mapped storage lives
// as long as the command.
struct AdpcmVoice : Voice {
    AdpcmVoice() : Voice(14) {
        adpcm = Make<AdpcmDataSourceVersion2Command>();
        // Copies just the part shared with the PCM commands. The ADPCM fields, the table's address
        // and size, are set below.
        static_cast<PcmDataSourceBody&>(adpcm.body) = command.body;
        adpcm.body.flags = 2;
        coefficients.assign(32, 0);
        coefficients[0] = 2048; // pair 0: 1.0, 0
        coefficients[2] = 4096; // pair 1: 2.0, 0
        adpcm.body.data_address = Map(coefficients);
        // The size is in bytes: 32 bytes are 16 coefficients, or eight pairs. The vector holds
        // twice as many, the rest being zeros.
        adpcm.body.data_size = 32;
        auto& wb = adpcm.body.wave_buffers[0];
        wb.buffer = Map(frame);
        wb.buffer_size = frame.size();
        wb.end_offset = 14;
        state.wave_buffer_valid[0] = true;
    }
    std::vector<u8> frame{0x00, 0x12, 0x34, 0x56, 0x7F, 0xF1, 0x23, 0x45};
    std::vector<s16> coefficients;
    AdpcmDataSourceVersion2Command adpcm;
};

// The nibbles are signed, high one first: 1 to 7, then F twice as -1, then 1 to 5. Their running
// sum is the expected output, so 28 is followed by 27 and 26.
TEST(DspDataSource, AdpcmPredictsFromTheNewestSample) {
    AdpcmVoice voice;
    voice.Run(voice.adpcm);
    // Scale 0 and pair (2048, 0): each sample is the previous one plus its nibble.
    EXPECT_EQ(voice.Out(), (std::vector<s32>{1, 3, 6, 10, 15, 21, 28, 27, 26, 27, 29, 32, 36, 41}));
    // yn0 is the newest sample and yn1 the one before it. Swapped, they would make the next frame
    // predict from the wrong sample.
    EXPECT_EQ(voice.state.adpcm_context.yn0, 41);
    EXPECT_EQ(voice.state.adpcm_context.yn1, 36);
    EXPECT_EQ(voice.buffers.Dump(voice.adpcm), "AdpcmDataSourceVersion2Command\n\toutput_index 01 source sample rate "
                                               "48000 target sample rate 48000 src quality 0\n");
}

TEST(DspDataSource, AdpcmStaysInsideItsTablesAndBuffer) {
    // Coefficient index 9 is pair 1 (2.0, 0): each sample doubles the last.
    AdpcmVoice index;
    index.frame[0] = 0x90;
    // Two nibbles of 1 with a factor of 2.0 give 2 * 0 + 1 = 1, then 2 * 1 + 1 = 3.
    index.frame[1] = 0x11;
    index.Run(index.adpcm);
    EXPECT_EQ(index.Out()[1], 3);

    // A data size above the table reads only the table; a context size
    // above the context reads only the context.
    AdpcmVoice sizes;
    sizes.adpcm.body.data_size = 4096;
    // The header is 0, then come yn0 = 100 and yn1 = 50 in little-endian order. The 0xEE bytes lie
    // past the context and would show up in the voice state if they were copied.
    const std::vector<u8> context{0x00, 0x00, 100, 0, 50, 0, 0xEE, 0xEE, 0xEE, 0xEE};
    sizes.adpcm.body.wave_buffers[0].context = Map(context);
    sizes.adpcm.body.wave_buffers[0].context_size = context.size();
    sizes.Run(sizes.adpcm);
    // The first sample is predicted from the context: 100 * 1.0 plus the nibble 1.
    EXPECT_EQ(sizes.Out()[0], 101);
    EXPECT_EQ(sizes.state.loop_count, 0);

    // One byte short of the 14 samples' frame: refused, nothing decoded.
    for (const u64 size : {8u, 7u}) {
        // Each size needs a fresh voice, because a run changes the state and consumes the buffer.
        AdpcmVoice shortened;
        shortened.adpcm.body.wave_buffers[0].buffer_size = size;
        std::fill(shortened.buffers.samples.begin(), shortened.buffers.samples.end(), -7);
        shortened.Run(shortened.adpcm);
        EXPECT_EQ(shortened.Out()[13], size == 8 ? 41 : -7) << size;
    }
}

// Both buffers fail, the first at its address and the second for want of one byte, and the list
// runs twice. One log line is still all that may appear.
TEST(DspDataSource, UnmappedMemoryReadsAsSilenceLoggedOncePerList) {
    Voice voice(4);
    voice.command.body.flags = 2;
    const auto data = Ramp(8, 1);
    voice.Queue(0, data, 0, 4);
    voice.Queue(1, data, 0, 4);
    voice.command.body.wave_buffers[0].buffer += 0x100000; // outside what is mapped
    // Exactly the four samples' 8 bytes, so the read asks for the one byte that the 7-byte mapping
    // below leaves out.
    voice.command.body.wave_buffers[1].buffer_size = 4 * sizeof(s16);
    g_mapped.clear();
    g_mapped.push_back({reinterpret_cast<const u8*>(data.data()), 7}); // the second buffer's last byte is not
    std::fill(voice.buffers.samples.begin(), voice.buffers.samples.end(), -7);
    LogCapture::Take();
    voice.Run();
    voice.Run();
    const auto lines = LogCapture::Take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("is not mapped") != std::string::npos; }),
              1);
    // With rate conversion skipped, nothing decoded means nothing written, so the fill value
    // stays.
    EXPECT_EQ(voice.Out(), (std::vector<s32>{-7, -7, -7, -7}));
}

// The input needed for a frame follows from pitch and source rate, and it must be a usable amount
// that fits the scratch area. Pitch 80 would need 80 * 240 = 19200 samples.
TEST(DspDataSource, FramesThatCannotBeDecodedLeaveEverythingAsItWas) {
    struct Case {
        const char* name;
        f32 pitch;
        u32 source_rate;
    };
    const Case cases[] = {{"pitch 0", 0.0f, 48000},
                          {"source rate 0", 1.0f, 0},
                          {"negative pitch", -1.0f, 48000},
                          {"NaN pitch", std::numeric_limits<f32>::quiet_NaN(), 48000},
                          {"beyond the scratch area", 80.0f, 48000}};
    for (const Case& c : cases) {
        Voice voice;
        const auto data = Ramp(240);
        voice.Queue(0, data, 0, 240);
        voice.command.body.pitch = c.pitch;
        voice.command.body.sample_rate = c.source_rate;
        std::fill(voice.buffers.samples.begin(), voice.buffers.samples.end(), -7);
        voice.Run();
        EXPECT_EQ(voice.Out(), std::vector<s32>(240, -7)) << c.name;
        // The buffer stays valid and the count stays 0, so a refused frame uses up none of the
        // game's data.
        EXPECT_TRUE(voice.state.wave_buffer_valid[0]) << c.name;
        EXPECT_EQ(voice.state.played_sample_count, 0) << c.name;
    }
    // Just inside the scratch area: 67 x 240 + 4 history samples fit.
    Voice inside;
    // 16200 samples are more than the 16080 the frame takes, so the count checked below is set by
    // the pitch and not by the buffer's end.
    const auto data = Ramp(16200);
    inside.Queue(0, data, 0, 16200);
    inside.command.body.pitch = 67.0f;
    inside.Run();
    EXPECT_EQ(inside.state.played_sample_count, 67 * 240);
}

// Quality 2 takes samples without filtering, so the four history samples come out first and the
// new ones four places later. 104 to 107 do not appear in this frame.
TEST(DspDataSource, LowQualityAtUnitRatioCopiesHistoryThenSamples) {
    Voice voice(8);
    voice.command.body.src_quality = 2;
    voice.state.sample_history = {11, 12, 13, 14, 0, 0, 0, 0};
    const auto data = Ramp(8, 100);
    voice.Queue(0, data, 0, 8);
    voice.Run();
    EXPECT_EQ(voice.Out(), (std::vector<s32>{11, 12, 13, 14, 100, 101, 102, 103}));
}

// A starved voice: the resampled history, then silence; the frame is one
// pass, so no samples remain to log.
TEST(DspDataSource, StarvedVoiceGivesHistoryThenSilence) {
    Voice voice(8);
    voice.state.sample_history = {0, 0, 0, 0, 0, 0, 0, 0};
    voice.command.body.src_quality = 2;
    // No buffer is queued. The 50 is the last of the four history samples and comes out fourth.
    // Zeros are written after it, unlike in the tests that skip conversion, where the output is
    // left alone.
    voice.state.sample_history[3] = 50;
    LogCapture::Take();
    voice.Run();
    EXPECT_EQ(voice.Out(), (std::vector<s32>{0, 0, 0, 50, 0, 0, 0, 0}));
    EXPECT_TRUE(LogCapture::Take().empty());
}

// A looping 1 kHz sine at 32000 Hz, resampled to 48000 Hz over a second.
TEST(DspDataSource, ResampledSineKeepsItsFrequencyAndLevel) {
    for (const u8 quality : {0, 1}) {
        Voice voice;
        voice.command.body.sample_rate = 32000;
        voice.command.body.src_quality = quality;
        // 32000 samples hold exactly 1000 periods, so the loop joins without a jump that would
        // disturb the level.
        std::vector<s16> sine(32000);
        double in_power = 0;
        for (size_t i = 0; i < sine.size(); ++i) {
            sine[i] = static_cast<s16>(std::lround(16000.0 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 32000.0)));
            in_power += double(sine[i]) * sine[i];
        }
        voice.Queue(0, sine, 0, 32000);
        voice.command.body.wave_buffers[0].loop = 1;
        voice.command.body.wave_buffers[0].loop_count = -1;
        std::vector<s32> all;
        // 200 frames of 240 samples are 48000, one second of output. The voice is kept between
        // frames, so its fraction and history carry over.
        for (int frame = 0; frame < 200; ++frame) {
            voice.Run();
            const auto out = voice.Out();
            all.insert(all.end(), out.begin(), out.end());
        }
        // Skip the first frame (history); count upward zero crossings.
        size_t crossings = 0;
        double out_power = 0;
        // Starts at 241 because the loop also reads the sample before, and 240 is the first one of
        // the second frame.
        for (size_t i = 241; i < all.size(); ++i) {
            crossings += (all[i - 1] < 0 && all[i] >= 0) ? 1 : 0;
            out_power += double(all[i]) * all[i];
        }
        const double seconds = double(all.size() - 241) / 48000.0;
        const double frequency = double(crossings) / seconds;
        // About 995 crossings are counted over 0.995 seconds. One more or less at the edges moves
        // the result by about 1 Hz, well inside the tolerance.
        EXPECT_NEAR(frequency, 1000.0, 10.0) << int(quality);
        const double in_rms = std::sqrt(in_power / double(sine.size()));
        const double out_rms = std::sqrt(out_power / double(all.size() - 241));
        // 0.5 dB allows the level to be off by about 6 %.
        EXPECT_NEAR(20.0 * std::log10(out_rms / in_rms), 0.0, 0.5) << int(quality);
    }
}

TEST(DspDataSource, FixedTableRowsAreKeptAndEveryRowHasUnityGain) {
    struct Case {
        SrcQuality quality;
        s64 ratio;
        u32 phase;
        std::vector<s32> row;
    };
    // Rows are written in units of 1/32768. Phases 63 and 64 of ratio 0x8000 are each other's
    // mirror image, so a table read backwards shows up here.
    const Case cases[] = {
        {SrcQuality::Medium, 0x10000, 0, {6600, 19426, 6722, 3}},
        {SrcQuality::Medium, 0x9000, 127, {-5, 69, 32639, -68}},
        {SrcQuality::Medium, 0x8000, 64, {-336, 16603, 16848, -332}},
        {SrcQuality::Medium, 0x8000, 63, {-332, 16848, 16603, -336}},
        {SrcQuality::High, 0xA665, 32, {356, -1510, 1163, 22920, 12502, -2895, 173, 60}},
        {SrcQuality::High, 0xA666, 1, {-573, -54, 8647, 16385, 8925, 40, -598, -1}},
        {SrcQuality::High, 0x4000, 126, {-1, 17, -79, 301, 32760, -345, 108, -26}},
    };
    for (const Case& c : cases) {
        const auto row = ResampleRow(c.quality, c.ratio, c.phase);
        std::vector<s32> scaled;
        for (const f32 v : row) {
            // The cast truncates, which is exact only because an integer of this size divided by
            // 32768 has an exact f32 value.
            scaled.push_back(static_cast<s32>(v * 32768.0f));
        }
        EXPECT_EQ(scaled, c.row) << c.ratio << " " << c.phase;
    }
    for (const SrcQuality quality : {SrcQuality::Medium, SrcQuality::High}) {
        for (const s64 ratio : {0x4000, 0x9000, 0x10000}) {
            for (u32 phase = 0; phase < 128; ++phase) {
                f32 sum = 0;
                for (const f32 v : ResampleRow(quality, ratio, phase)) {
                    sum += v;
                }
                // The fixed rows are as given (within 0.7 %); the others are exact.
                const bool fixed = phase <= 1 || phase == 32 || phase == 63 || phase == 64 || phase == 95 ||
                                   phase >= 126;
                // The tolerance is 0 for the computed rows, so their f32 sum, added from first to
                // last, must be exactly 1. A given row such as 6600, 19426, 6722, 3 adds up to
                // 32751 / 32768, about 0.9995.
                EXPECT_NEAR(sum, 1.0f, fixed ? 0.007f : 0.0f) << int(quality) << " " << ratio << " " << phase;
            }
        }
    }
}

} // namespace
