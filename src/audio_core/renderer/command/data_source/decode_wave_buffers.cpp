// The data-source engine: walks a voice's ring of four wave buffers,
// decoding what one frame needs (looping and ending buffers as they run
// out), then resamples it to the renderer's rate.
#include <algorithm>
#include <cstring>

#include "audio_core/renderer/command/data_source/decode.h"
#include "audio_core/renderer/command/data_source/guest_read.h"
#include "audio_core/renderer/command/mix_buffer_access.h"
#include "common/logging/log.h"

namespace AudioCore::Renderer {
namespace {

using Processor = ADSP::AudioRenderer::CommandListProcessor;
__extension__ using s128 = __int128;

// Where the decode stands within one frame.
struct Cursor {
    // Position between two source samples in units of 1/32768, carried over from frame to frame.
    s64 fraction;
    s32 index;
    // Samples already decoded from the current range, counted from that range's start; 0 means the
    // range is about to begin.
    u32 offset;
    s64 played;
    // Running count of buffers finished, raised by EndBuffer and stored back in the voice state.
    s32 consumed;
};

u32 DecodeOne(const Processor& processor, const DecodeFromWaveBuffersArgs& args, std::span<s16> out,
              DecodeArg& request) {
    switch (args.sample_format) {
    case SampleFormat::PcmInt16:
        return DecodePcmInt16(processor, out, request);
    case SampleFormat::PcmFloat:
        return DecodePcmFloat(processor, out, request);
    case SampleFormat::Adpcm: {
        // The table holds 16 coefficients; a larger size reads no more.
        const u64 size = std::min<u64>(args.data_size, sizeof(request.coefficients));
        // With a size of 0 the coefficients keep the zeros the request was created with. A failed
        // read counts as nothing decoded.
        if (size != 0 && !ReadGuest(processor, args.data_address, request.coefficients.data(), size)) {
            return 0;
        }
        return DecodeAdpcm(processor, out, request);
    }
    default:
        break;
    }
    LOG_ERROR(Service_Audio, "Invalid sample format to decode {}", static_cast<u32>(args.sample_format));
    return 0;
}

void EndBuffer(const DecodeFromWaveBuffersArgs& args, const CommandWaveBuffer& buffer, Cursor& cursor) {
    VoiceState& state = *args.voice_state;
    // Clearing the flag is what stops the walk from playing this slot again when the ring comes
    // back round to it.
    state.wave_buffer_valid[static_cast<size_t>(cursor.index)] = false;
    // The voice has a single loop counter shared by its four slots, so it must be 0 before the
    // next buffer starts.
    state.loop_count = 0;
    // The played count runs on across buffers and restarts only after one marked as the end of its
    // stream.
    if (buffer.stream_ended) {
        cursor.played = 0;
    }
    cursor.index = (cursor.index + 1) % 4;
    ++cursor.consumed;
}

// Decodes up to wanted samples into out; false when the voice starved.
bool DecodePass(const Processor& processor, const DecodeFromWaveBuffersArgs& args, std::span<s16> out, u32 wanted,
                Cursor& cursor, u32& decoded) {
    VoiceState& state = *args.voice_state;
    decoded = 0;
    while (decoded < wanted) {
        // The index comes from the voice state and is checked before it is used on the arrays. A
        // bad one drops the whole queue: all flags are cleared, the index returns to 0 and four
        // buffers are reported consumed.
        if (cursor.index < 0 || cursor.index > 3) {
            LOG_ERROR(Service_Audio, "Invalid wavebuffer index! {}", cursor.index);
            state.wave_buffer_valid.fill(false);
            cursor.index = 0;
            cursor.consumed = 4;
            return false;
        }
        if (!state.wave_buffer_valid[static_cast<size_t>(cursor.index)]) {
            return false;
        }
        const CommandWaveBuffer& buffer = args.wave_buffers[static_cast<size_t>(cursor.index)];
        // An offset of 0 also occurs when a loop restarts, so the predictor context is loaded
        // again at each loop and the decode does not carry on from the samples at the loop's end.
        if (cursor.offset == 0 && args.sample_format == SampleFormat::Adpcm && buffer.context != 0) {
            // The context is 6 bytes; a larger size reads no more.
            const u64 size = std::min<u64>(buffer.context_size, sizeof(VoiceState::AdpcmContext));
            VoiceState::AdpcmContext context{};
            if (ReadGuest(processor, buffer.context, &context, size)) {
                std::memcpy(&state.adpcm_context, &context, size);
            }
        }
        u32 start = buffer.start_offset;
        u32 end = buffer.end_offset;
        // The first pass plays the buffer's full range, and later passes use the loop range. A
        // loop range whose start lies after its end is ignored in favour of the full one.
        if (buffer.loop && state.loop_count > 0 && buffer.loop_start_offset <= buffer.loop_end_offset) {
            start = buffer.loop_start_offset;
            end = buffer.loop_end_offset;
        }
        DecodeArg request{};
        request.buffer = buffer.buffer;
        request.buffer_size = buffer.buffer_size;
        request.start_offset = start;
        request.end_offset = end;
        request.channel_count = args.channel_count;
        request.adpcm_context = &state.adpcm_context;
        request.target_channel = args.channel;
        request.offset = cursor.offset;
        request.samples_to_read = wanted - decoded;
        const u32 n = DecodeOne(processor, args, out.subspan(decoded), request);
        cursor.played += n;
        decoded += n;
        cursor.offset += n;
        // Part of the range is left, so the buffer stays current. Normally the request has been
        // met and the loop ends here, leaving the offset for the next frame.
        if (n != 0 && cursor.offset < end - start) {
            continue;
        }
        cursor.offset = 0;
        // This is reached at the end of the range and also when nothing could be decoded, so an
        // unreadable buffer is dropped and the walk tries the next slot.
        if (!buffer.loop) {
            EndBuffer(args, buffer, cursor);
            continue;
        }
        ++state.loop_count;
        // The counter is raised before the test, so a loop_count of 2 plays the buffer three
        // times: the counter reaches 1, 2 and then 3, which exceeds 2. A negative count skips the
        // test and loops on.
        if (buffer.loop_count >= 0 && (state.loop_count > buffer.loop_count || n == 0)) {
            EndBuffer(args, buffer, cursor);
        }
        // A looping buffer that yields no samples would otherwise keep this loop turning without
        // progress.
        if (n == 0) {
            return false;
        }
        if (args.reset_played_at_loop_point) {
            cursor.played = 0;
        }
    }
    return true;
}

} // namespace

void DecodeFromWaveBuffers(const Processor& processor, const DecodeFromWaveBuffersArgs& args) {
    VoiceState& state = *args.voice_state;
    // Source samples advanced per output sample, with 15 fractional bits. A 24000 Hz source played
    // at 48000 Hz with pitch 1 gives 16384, half a source sample for each output sample.
    const f32 ratio_float = (static_cast<f32>(args.source_sample_rate) / static_cast<f32>(args.target_sample_rate)) *
                            args.pitch * 32768.0f;
    const s64 ratio = SaturateToS64(ratio_float);
    if (ratio <= 0) {
        // A pitch or source rate of 0 (or below): the voice is silent this frame.
        return;
    }
    // Source distance the whole frame covers. At ratio 16384, 240 output samples from fraction 0
    // need 120 source samples.
    const s64 size_required = WrappingAdd(state.fraction, WrappingMul(args.sample_count, ratio));
    if (size_required < 0) {
        return;
    }
    const u32 history = kPitchBySrcQuality[static_cast<size_t>(args.src_quality) % 3];
    // A frame that needs more than the scratch area is skipped with the voice state unchanged. The
    // second comparison uses the 64-bit value, since the first narrows it to 32 bits and could
    // miss a huge one.
    if (static_cast<u32>(history + static_cast<u32>(size_required >> 15)) > kTempBufferSize ||
        (size_required >> 15) > kTempBufferSize) {
        return;
    }
    // Output samples whose source fits in the scratch area, again with 15 fractional bits. At
    // ratio 32768 from fraction 0 that is 16128, which the next line limits to the frame's sample
    // count.
    const s128 per_pass = ((s128{kTempBufferSize} * 32768 - state.fraction) * 32768) / ratio;
    const u32 max_per_pass = static_cast<u32>(std::clamp<s128>(per_pass >> 15, 1, args.sample_count));

    // Index, offset, fraction and the two counters are worked on in this copy and stored after the
    // loop. The valid flags, loop counter, ADPCM context and sample history are changed in the
    // voice state directly.
    Cursor cursor{state.fraction, state.wave_buffer_index, state.offset, state.played_sample_count,
                  state.wave_buffers_consumed};
    std::array<s16, kTempBufferSize> temp{};
    u32 remaining = std::min<u32>(args.sample_count, static_cast<u32>(args.output.size()));
    std::span<s32> output = args.output.first(remaining);
    while (remaining > 0) {
        const u32 write_now = std::min(max_per_pass, remaining);
        const u32 read_now = static_cast<u32>((cursor.fraction + s64{write_now} * ratio) >> 15);
        u32 position = 0;
        if (!args.pitch_and_src_skipped) {
            // The newest source samples of the previous pass go in front of the new ones, so the
            // resampling filter has its neighbours across the seam.
            std::copy_n(state.sample_history.begin(), history, temp.begin());
            position = history;
        }
        remaining -= write_now;
        const u32 wanted = std::min<u32>(read_now, kTempBufferSize - position);
        u32 decoded = 0;
        const bool fed = DecodePass(processor, args, std::span(temp).subspan(position), wanted, cursor, decoded);
        if (args.pitch_and_src_skipped) {
            if (decoded > output.size()) {
                LOG_ERROR(Service_Audio, "Attempting to write past the end of output buffer!");
            }
            const u32 writable = std::min<u32>(decoded, static_cast<u32>(output.size()));
            std::copy_n(temp.begin(), writable, output.begin());
        } else {
            // Whatever the voice could not supply becomes silence, so the resampler gets its full
            // input even when the queue ran dry partway through.
            std::fill(temp.begin() + position + decoded, temp.begin() + history + read_now, s16{0});
            Resample(output.first(write_now), std::span<const s16>(temp.data(), history + read_now), ratio,
                     cursor.fraction, args.src_quality);
            // The last samples of the resampled input become the history of the next pass. If
            // fewer were read than the history holds, part of the old history is kept, moved
            // towards the front.
            std::copy_n(temp.begin() + read_now, history, state.sample_history.begin());
        }
        if (!fed && remaining > 0) {
            LOG_ERROR(Service_Audio, "Samples remaining but buffer is starving??");
            break;
        }
        output = output.subspan(std::min<size_t>(write_now, output.size()));
    }
    state.wave_buffer_index = cursor.index;
    state.wave_buffers_consumed = cursor.consumed;
    state.played_sample_count = cursor.played;
    state.offset = cursor.offset;
    state.fraction = cursor.fraction;
}

} // namespace AudioCore::Renderer
