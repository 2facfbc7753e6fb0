// Plays a mono 16-bit raw file at 32000 Hz through a version-2 PCM data
// source into a 48000 Hz renderer frame by frame (240 samples a frame) and
// writes the output as mono 16-bit raw; resample_sox.py measures both files
// with sox.
//
// Usage: audio_core_resample_tool <in.raw> <out.raw> <quality 0|1|2>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio_core/renderer/command/command_records.h"
#include "audio_core/renderer/command/mix_buffer_access.h"
#include "audio_core/renderer/voice/voice_state.h"
#include "dsp_fixture.h"

namespace ResampleTool {

bool ReadHost(const DspFixture::CommandListProcessor&, u64 address, void* out, size_t size) {
    std::memcpy(out, reinterpret_cast<const void*>(address), size);
    return true;
}

std::vector<s16> ReadRaw(const char* path) {
    std::vector<s16> samples;
    if (FILE* in = std::fopen(path, "rb")) {
        s16 sample;
        while (std::fread(&sample, sizeof(sample), 1, in) == 1) {
            samples.push_back(sample);
        }
        std::fclose(in);
    }
    return samples;
}

} // namespace ResampleTool

int main(int argc, char** argv) {
    using namespace AudioCore::Renderer;
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <in.raw> <out.raw> <quality 0|1|2>\n", argv[0]);
        return 2;
    }
    const std::vector<s16> wave = ResampleTool::ReadRaw(argv[1]);
    if (wave.empty()) {
        std::fprintf(stderr, "%s: no samples\n", argv[1]);
        return 1;
    }
    DspFixture::Buffers buffers(1, 240);
    buffers.processor.read_guest = ResampleTool::ReadHost;
    VoiceState state{};
    state.wave_buffer_valid[0] = true;
    auto command = DspFixture::Make<PcmInt16DataSourceVersion2Command>();
    command.body.src_quality = static_cast<u8>(std::atoi(argv[3]));
    command.body.sample_rate = 32000;
    command.body.pitch = 1.0f;
    command.body.channel_count = 1;
    command.body.voice_state = reinterpret_cast<u64>(&state);
    auto& buffer = command.body.wave_buffers[0];
    buffer.buffer = reinterpret_cast<u64>(wave.data());
    buffer.buffer_size = wave.size() * sizeof(s16);
    buffer.end_offset = static_cast<u32>(wave.size());

    // Every frame reads 160 source samples: as many frames as the wave holds.
    std::vector<s16> out;
    for (size_t frame = 0; frame < wave.size() / 160; ++frame) {
        buffers.Run(command);
        for (u32 i = 0; i < 240; ++i) {
            out.push_back(static_cast<s16>(ClampToS16(buffers.Buffer(0)[i])));
        }
    }
    FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr || std::fwrite(out.data(), sizeof(s16), out.size(), file) != out.size()) {
        std::perror(argv[2]);
        return 1;
    }
    std::fclose(file);
    return 0;
}
