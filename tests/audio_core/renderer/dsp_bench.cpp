// DSP time per 5 ms frame: 64 stereo 16-bit voices at 32000 Hz, each channel
// decoded, resampled and mixed into a stereo final mix at 48000 Hz, then the
// device sink; against a plain loop mixing the same samples (no decoding,
// no resampling). Prints mean and p99 per frame for both.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio_core/renderer/command/command_records.h"
#include "audio_core/renderer/voice/voice_state.h"
#include "dsp_fixture.h"
#include "frame_timer.h"

namespace {

using namespace AudioCore::Renderer;

constexpr u32 kVoices = 64;
constexpr u32 kFrames = 2000;
constexpr u32 kSamples = 240;

bool ReadHost(const DspFixture::CommandListProcessor&, u64 address, void* out, size_t size) {
    std::memcpy(out, reinterpret_cast<const void*>(address), size);
    return true;
}
void DropBlock(const DspFixture::CommandListProcessor&, std::span<s16>, u32) {}

} // namespace

int main() {
    // Buffers 0, 1: the final mix; 2 + v: voice v's channel buffer (reused per channel).
    DspFixture::Buffers buffers(2 + kVoices, kSamples);
    buffers.processor.read_guest = ReadHost;
    buffers.processor.append_sink_block = DropBlock;
    std::vector<s16> wave(32000 * 2);
    for (size_t i = 0; i < wave.size() / 2; ++i) {
        const s16 s = static_cast<s16>(8000 * std::sin(2 * M_PI * 440.0 * double(i) / 32000.0));
        wave[2 * i] = s;
        wave[2 * i + 1] = s;
    }
    std::vector<VoiceState> states(kVoices * 2);
    std::vector<PcmInt16DataSourceVersion2Command> sources(kVoices * 2);
    std::vector<MixCommand> mixes(kVoices * 2);
    for (u32 v = 0; v < kVoices * 2; ++v) {
        auto& c = sources[v];
        std::memset(static_cast<void*>(&c.body), 0, sizeof(c.body));
        c.body.output_index = static_cast<s16>(2 + v / 2);
        c.body.sample_rate = 32000;
        c.body.pitch = 1.0f;
        c.body.channel_index = static_cast<s8>(v % 2);
        c.body.channel_count = 2;
        auto& wb = c.body.wave_buffers[0];
        wb.buffer = reinterpret_cast<u64>(wave.data());
        wb.buffer_size = wave.size() * sizeof(s16);
        wb.end_offset = 32000;
        wb.loop = 1;
        wb.loop_count = -1;
        states[v] = {};
        states[v].wave_buffer_valid[0] = true;
        c.body.voice_state = reinterpret_cast<u64>(&states[v]);
        std::memset(static_cast<void*>(&mixes[v].body), 0, sizeof(mixes[v].body));
        mixes[v].body.precision = 15;
        mixes[v].body.input_index = static_cast<s16>(2 + v / 2);
        mixes[v].body.output_index = static_cast<s16>(v % 2);
        mixes[v].body.prev_volume_or_volume = 0.25f;
    }
    DeviceSinkCommand sink;
    std::memset(static_cast<void*>(&sink.body), 0, sizeof(sink.body));
    sink.body.sample_buffer = reinterpret_cast<u64>(buffers.samples.data());
    sink.body.sample_count = buffers.samples.size();
    sink.body.input_count = 2;
    sink.body.inputs = {0, 1, 0, 0, 0, 0};
    ClearMixBufferCommand clear;

    const FrameTimer::Stats dsp = FrameTimer::Time(kFrames, [&] {
        clear.Process(buffers.processor);
        for (u32 v = 0; v < kVoices * 2; ++v) {
            sources[v].Process(buffers.processor);
            mixes[v].Process(buffers.processor);
        }
        sink.Process(buffers.processor);
    });

    // The reference: the same number of samples added with a volume, no decoding.
    FrameTimer::PlainMix reference{wave, kVoices, kSamples};
    const FrameTimer::Stats plain = FrameTimer::Time(kFrames, [&] { reference.Frame(); });
    std::printf("64 stereo voices, 32000 -> 48000 Hz, device sink: mean %.1f us, p99 %.1f us per 5 ms frame\n",
                dsp.mean_us, dsp.p99_us);
    std::printf("plain loop mixing the same samples:              mean %.1f us, p99 %.1f us\n", plain.mean_us,
                plain.p99_us);
    volatile s32 keep = reference.mix[0];
    (void)keep;
    return 0;
}
