// The six data-source commands: each hands its record to the decoding
// engine with the format its class names.
#include <fmt/format.h>

#include "audio_core/adsp/apps/audio_renderer/command_list_processor.h"
#include "audio_core/renderer/command/data_source/decode.h"
#include "audio_core/renderer/command/mix_buffer_access.h"

namespace AudioCore::Renderer {
namespace {

using Processor = ADSP::AudioRenderer::CommandListProcessor;

// Version 1 records loop over the whole buffer, forever, when they loop.
void ToVersion1WaveBuffers(std::array<CommandWaveBuffer, 4>& buffers) {
    // Each record is rewritten in place before Run, so the decoder needs no version check of its
    // own. The loop flag itself is not touched, so converting the same records twice gives the
    // same result.
    for (CommandWaveBuffer& buffer : buffers) {
        // The loop range becomes the full range. DecodePass switches to the loop offsets once a
        // loop has been made, so with start 100 and end 500 the second pass again covers 100 to
        // 500.
        buffer.loop_start_offset = buffer.start_offset;
        buffer.loop_end_offset = buffer.end_offset;
        // A negative count never meets the loop_count >= 0 test in DecodePass, so running through
        // the buffer does not end it. The 0 for a buffer without the loop flag has no effect
        // there, since such a buffer is ended before its count is looked at.
        buffer.loop_count = buffer.loop ? -1 : 0;
    }
}

// Shared path for PCM and ADPCM bodies. The channel pair and the data range come in as arguments
// because their source differs: the PCM commands take the channels from the body and pass no data
// range, while the ADPCM commands pass channel 0 of 1 and the range of their coefficient table.
template <typename Body>
void Run(const Processor& processor, Body& body, SampleFormat format, s8 channel, s8 channel_count,
         u64 data_address, u64 data_size) {
    const auto output = MixBuffer(processor, body.output_index);
    // Both conditions end the command before the voice state is dereferenced, so the voice keeps
    // its position and its queued buffers for a later frame.
    if (output.empty() || body.voice_state == 0) {
        return;
    }
    DecodeFromWaveBuffersArgs args{};
    args.sample_format = format;
    args.output = output;
    args.voice_state = reinterpret_cast<VoiceState*>(body.voice_state);
    // The arguments hold a view of the body's own array, not a copy, so the body has to outlive
    // the decode call.
    args.wave_buffers = body.wave_buffers;
    args.channel = channel;
    args.channel_count = channel_count;
    args.src_quality = static_cast<SrcQuality>(body.src_quality);
    args.pitch = body.pitch;
    args.source_sample_rate = body.sample_rate;
    args.target_sample_rate = processor.target_sample_rate;
    args.sample_count = processor.sample_count;
    args.data_address = data_address;
    args.data_size = data_size;
    // Bit 0 restarts the played-sample count at each loop point and bit 1 bypasses pitch and
    // resampling. The bits are independent: flags of 3 turns on both.
    args.reset_played_at_loop_point = (body.flags & 1) != 0;
    args.pitch_and_src_skipped = (body.flags & 2) != 0;
    // Leaving here also means that nothing is decoded, so no wave buffer is used up and the voice
    // state stays as it was.
    if (body.src_quality > 2) {
        return; // no resampler of that quality writes anything
    }
    DecodeFromWaveBuffers(processor, args);
}

template <typename Body>
std::string PcmDump(const char* name, const Processor& processor, const Body& body) {
    return fmt::format("{}\n\toutput_index {:02X} channel {} channel count {} source sample rate {} target sample "
                       "rate {} src quality {}\n",
                       name, body.output_index, body.channel_index, body.channel_count, body.sample_rate,
                       processor.target_sample_rate, body.src_quality);
}

template <typename Body>
std::string AdpcmDump(const char* name, const Processor& processor, const Body& body) {
    return fmt::format("{}\n\toutput_index {:02X} source sample rate {} target sample rate {} src quality {}\n", name,
                       body.output_index, body.sample_rate, processor.target_sample_rate, body.src_quality);
}

} // namespace

// Defines Dump and Process for one PCM command. The class name is turned into a string for the
// dump, so the printed name follows the class. Version1 is a literal true or false, which settles
// the conversion step separately for each class.
#define ZUNT_PCM_SOURCE(Name, Format, Version1)                                                              \
    void Name::Dump(const Processor& processor, std::string& string) {                                       \
        string += PcmDump(#Name, processor, body);                                                           \
    }                                                                                                        \
    void Name::Process(const Processor& processor) {                                                         \
        if (Version1) {                                                                                      \
            ToVersion1WaveBuffers(body.wave_buffers);                                                        \
        }                                                                                                    \
        Run(processor, body, Format, body.channel_index, body.channel_count, 0, 0);                          \
    }

ZUNT_PCM_SOURCE(PcmInt16DataSourceVersion1Command, SampleFormat::PcmInt16, true)
ZUNT_PCM_SOURCE(PcmInt16DataSourceVersion2Command, SampleFormat::PcmInt16, false)
ZUNT_PCM_SOURCE(PcmFloatDataSourceVersion1Command, SampleFormat::PcmFloat, true)
ZUNT_PCM_SOURCE(PcmFloatDataSourceVersion2Command, SampleFormat::PcmFloat, false)
#undef ZUNT_PCM_SOURCE

void AdpcmDataSourceVersion1Command::Dump(const Processor& processor, std::string& string) {
    string += AdpcmDump("AdpcmDataSourceVersion1Command", processor, body);
}

void AdpcmDataSourceVersion1Command::Process(const Processor& processor) {
    // The conversion has to come before Run, which hands the decoder a view of these same records.
    ToVersion1WaveBuffers(body.wave_buffers);
    Run(processor, body, SampleFormat::Adpcm, 0, 1, body.data_address, body.data_size);
}

void AdpcmDataSourceVersion2Command::Dump(const Processor& processor, std::string& string) {
    string += AdpcmDump("AdpcmDataSourceVersion2Command", processor, body);
}

void AdpcmDataSourceVersion2Command::Process(const Processor& processor) {
    Run(processor, body, SampleFormat::Adpcm, 0, 1, body.data_address, body.data_size);
}

} // namespace AudioCore::Renderer
