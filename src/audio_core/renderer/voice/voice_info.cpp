/*
 * Takes a voice's parameters from the game, maps its codec data and wave buffers, and turns its
 * play state into what the DSP's channel states should hold. An update stores the parameters and
 * queues wave buffers by clearing sent_to_DSP; UpdateForCommandGeneration later marks the queued
 * ones valid for each channel, or drops them on a stop. UpdateParameters and UpdateWaveBuffers
 * leave data_unmapped and buffer_unmapped behind, which make ShouldSkip true and cause another
 * mapping attempt at the next update. WriteOutStatus reports the progress found in the channel
 * states.
 */
#include "audio_core/renderer/voice/voice_info.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio_core/errors.h"
#include "audio_core/renderer/memory/pool_mapper.h"
#include "audio_core/renderer/voice/voice_context.h"
#include "audio_core/renderer/voice/voice_state.h"
#include "common/logging/log.h"

namespace AudioCore::Renderer {

namespace {

s16 ToQ14(f32 value) {
    const f32 scaled = std::clamp(value * 16384.0f, -32768.0f, 32767.0f);
    // NaN clamps to itself; it becomes 0 rather than an undefined conversion.
    return std::isnan(scaled) ? s16{0} : static_cast<s16>(std::trunc(scaled));
}

// A queued buffer's memory: its pool marked used while it waits.
void MarkPoolInUse(const AddressInfo& info) {
    if (info.HasMappedMemoryPool()) {
        info.GetReference(true);
    }
}

} // namespace

// A full ADPCM frame holds 14 samples in 8 bytes: one header byte, then two samples to a byte. A
// partial frame still needs its header, and an odd last sample takes a whole byte. 17 samples are
// one frame and 3 more, so 8 + 1 + 1 + 1 = 11 bytes.
s64 AdpcmByteSize(s64 samples) {
    const s64 remainder = samples % 14;
    s64 bytes = (samples / 14) * 8;
    if (remainder != 0) {
        bytes += 1 + remainder / 2 + remainder % 2;
    }
    return bytes;
}

// Converts the float-biquad parameters to the layout with Q14 biquads, so that the rest of the
// update handles one type.
ZuntVoiceInParameter ToVersion1(const ZuntVoiceInParameterVersion2& in) {
    ZuntVoiceInParameter out{};
    // Both layouts must agree byte for byte up to the biquads. Behind them the offsets differ,
    // because the coefficients have different sizes, so the remaining fields are copied by name.
    std::memcpy(&out, &in, offsetof(ZuntVoiceInParameter, biquads));
    for (size_t f = 0; f < 2; ++f) {
        out.biquads[f].enable = in.biquads[f].enable;
        for (size_t i = 0; i < 3; ++i) {
            out.biquads[f].b[i] = ToQ14(in.biquads[f].b[i]);
        }
        for (size_t i = 0; i < 2; ++i) {
            out.biquads[f].a[i] = ToQ14(in.biquads[f].a[i]);
        }
    }
    out.wave_buffer_count = in.wave_buffer_count;
    out.wave_buffer_index = in.wave_buffer_index;
    out.codec_address = in.codec_address;
    out.codec_size = in.codec_size;
    out.mix_id = in.mix_id;
    out.splitter_id = in.splitter_id;
    std::memcpy(out.wave_buffers, in.wave_buffers, sizeof(out.wave_buffers));
    std::memcpy(out.channel_resource_ids, in.channel_resource_ids, sizeof(out.channel_resource_ids));
    out.clear_voice_drop = in.clear_voice_drop;
    out.flush_buffer_count = in.flush_buffer_count;
    out.flags = in.flags;
    out.src_quality = in.src_quality;
    return out;
}

VoiceInfo::VoiceInfo() {
    Initialize();
}

// Puts the voice back to an unused state. With both the mix and the splitter id set to their
// unused values, HasAnyConnection is false until an update connects the voice.
void VoiceInfo::Initialize() {
    in_use = false;
    is_new = false;
    was_playing = false;
    sample_format = SampleFormat::Invalid;
    sample_rate = 0;
    channel_count = 0;
    id = 0;
    node_id = 0;
    mix_id = UnusedVoiceMixId;
    current_play_state = ServerPlayState::Stopped;
    priority = 255;
    sort_order = 0;
    pitch = 0.0f;
    volume = 0.0f;
    prev_volume = 0.0f;
    biquads = {};
    biquads_float = {};
    use_float_biquads = false;
    wave_buffer_count = 0;
    wave_buffer_index = 0;
    flags = 0;
    data_address = {};
    for (auto& wave_buffer : wavebuffers) {
        wave_buffer.Initialize();
    }
    splitter_id = UnusedVoiceSplitterId;
    src_quality = SrcQuality::Medium;
    voice_dropped = false;
    data_unmapped = false;
    buffer_unmapped = false;
    biquad_initialized = {};
    flush_buffer_count = 0;
}

void VoiceInfo::UpdateParameters(ErrorInfo& error, const InParameter& in, const PoolMapper& mapper,
                                 const BehaviorInfo& behavior) {
    in_use = in.in_use != 0;
    id = in.id;
    node_id = in.node_id;
    // Has to see the old current_play_state, which it saves as last_play_state before changing it.
    UpdatePlayState(in.play_state);
    UpdateSrcQuality(in.src_quality);
    priority = in.priority;
    sort_order = in.sort_order;
    sample_rate = in.sample_rate;
    sample_format = static_cast<SampleFormat>(in.sample_format);
    // Just the low byte counts, read as signed: 256 becomes 0 and 255 becomes -1. Command
    // generation clamps the result to 0..MaxChannels before using it as a length.
    channel_count = static_cast<s8>(in.channel_count & 0xFF);
    pitch = in.pitch;
    volume = in.volume;
    for (size_t f = 0; f < 2; ++f) {
        biquads[f].enabled = in.biquads[f].enable != 0;
        std::copy_n(in.biquads[f].b, 3, biquads[f].b.begin());
        std::copy_n(in.biquads[f].a, 2, biquads[f].a.begin());
    }
    wave_buffer_count = in.wave_buffer_count;
    wave_buffer_index = in.wave_buffer_index;
    if (behavior.IsFlushVoiceWaveBuffersSupported()) {
        // Added up, not replaced, because several updates can come before the next command
        // generation: requests of 1 and then 2 flush 3 buffers.
        // UpdateParametersForCommandGeneration sets it back to 0.
        flush_buffer_count = static_cast<u8>(flush_buffer_count + in.flush_buffer_count);
    }
    mix_id = in.mix_id;
    splitter_id = behavior.IsSplitterSupported() ? in.splitter_id : UnusedVoiceSplitterId;
    std::copy_n(in.channel_resource_ids, MaxChannels, channel_resource_ids.begin());

    // Both bits are cleared first, so one the game no longer sets, or its revision does not
    // support, does not linger. Other bits of flags are kept.
    flags &= static_cast<u16>(~(Flags::PlayedSampleCountResetAtLoopPoint | Flags::SkipPitchAndSrc));
    if (behavior.IsVoicePlayedSampleCountResetAtLoopPointSupported()) {
        flags |= static_cast<u16>(in.flags & Flags::PlayedSampleCountResetAtLoopPoint);
    }
    if (behavior.IsVoicePitchAndSrcSkippedSupported()) {
        flags |= static_cast<u16>(in.flags & Flags::SkipPitchAndSrc);
    }
    // A drop lasts across updates until the game clears it here.
    if (in.clear_voice_drop != 0) {
        voice_dropped = false;
    }

    // The codec data is attached again just when its address or size changed or the last attempt
    // failed. Otherwise the existing mapping stays, and the caller's error entry is cleared
    // because nothing was tried.
    if (ShouldUpdateParameters(in)) {
        data_unmapped = !mapper.TryAttachBuffer(error, data_address, in.codec_address, in.codec_size);
    } else {
        error = {};
    }
}

// A stop takes two steps: a voice that is not yet stopped goes to RequestStop, and command
// generation empties its buffers before making it Stopped. From Started, the first stop gives last
// Started and current RequestStop; after generation and another stop, both are Stopped. An invalid
// state keeps the current one, but last_play_state has already moved on.
void VoiceInfo::UpdatePlayState(u8 state) {
    last_play_state = current_play_state;
    switch (static_cast<PlayState>(state)) {
    case PlayState::Started:
        current_play_state = ServerPlayState::Started;
        break;
    case PlayState::Stopped:
        if (current_play_state != ServerPlayState::Stopped) {
            current_play_state = ServerPlayState::RequestStop;
        }
        break;
    case PlayState::Paused:
        current_play_state = ServerPlayState::Paused;
        break;
    default:
        LOG_ERROR(Service_Audio, "Invalid input play state {}", state);
        break;
    }
}

// An invalid quality is reported and the previous one stays in force.
void VoiceInfo::UpdateSrcQuality(u8 quality) {
    if (quality > static_cast<u8>(SrcQuality::Low)) {
        LOG_ERROR(Service_Audio, "Invalid input src quality {}", quality);
        return;
    }
    src_quality = static_cast<SrcQuality>(quality);
}

bool VoiceInfo::ShouldUpdateParameters(const InParameter& in) const {
    return data_address.GetCpuAddress() != in.codec_address || data_address.GetSize() != in.codec_size ||
           data_unmapped;
}

// Wave buffer i reports into errors 2i (its samples) and 2i + 1 (its ADPCM context), so the span
// needs two entries for each wave buffer. At least one channel state is required, because channel
// 0's valid flags stand for the whole voice.
void VoiceInfo::UpdateWaveBuffers(std::span<ErrorInfo> errors, const InParameter& in,
                                  std::span<VoiceState*> channel_states, const PoolMapper& mapper,
                                  const BehaviorInfo& behavior) {
    if (in.is_new != 0) {
        for (auto& wave_buffer : wavebuffers) {
            wave_buffer.Initialize();
        }
        // The flags have to go with the buffers, or a new voice would appear to have the previous
        // one's buffers in play.
        for (VoiceState* state : channel_states) {
            state->wave_buffer_valid = {};
        }
    }
    const auto format = static_cast<SampleFormat>(in.sample_format);
    for (u32 i = 0; i < MaxWaveBuffers; ++i) {
        UpdateWaveBuffer(errors.subspan(i * 2, 2), wavebuffers[i], in.wave_buffers[i], format,
                         channel_states[0]->wave_buffer_valid[i], mapper, behavior);
    }
}

namespace {

// The size checks of a new wave buffer; the failure's message or none.
const char* WaveBufferSizeError(const ZuntWaveBufferInternal& in, SampleFormat format) {
    // Both offsets count samples and must lie within the buffer. An end of 1000 needs 2000 bytes
    // as PCM16, 4000 as float and 572 as ADPCM (71 frames of 8 bytes, then 4 bytes for 6 samples).
    const s64 start = in.start_offset;
    const s64 end = in.end_offset;
    switch (format) {
    case SampleFormat::PcmInt16:
        // A negative offset turns into a huge unsigned number here, so it already fails this
        // check.
        if (in.size < static_cast<u64>(start * 2) || in.size < static_cast<u64>(end * 2)) {
            return "Invalid PCM16 start/end wavebuffer sizes!";
        }
        break;
    case SampleFormat::PcmFloat:
        if (in.size < static_cast<u64>(start * 4) || in.size < static_cast<u64>(end * 4)) {
            return "Invalid PCMFloat start/end wavebuffer sizes!";
        }
        break;
    case SampleFormat::Adpcm: {
        // Compared as signed, since AdpcmByteSize gives a negative size for some negative offsets.
        const auto size = static_cast<s64>(in.size);
        if (size < AdpcmByteSize(start) || size < AdpcmByteSize(end)) {
            return "Invalid ADPCM start/end wavebuffer sizes!";
        }
        break;
    }
    default:
        break;
    }
    // Catches the negative offsets that got past the checks above: an ADPCM start of -14 needs -8
    // bytes by the formula, which any buffer of ordinary size satisfies.
    if (start < 0 || end < 0) {
        return "Invalid input start/end wavebuffer sizes!";
    }
    return nullptr;
}

} // namespace

void VoiceInfo::UpdateWaveBuffer(std::span<ErrorInfo> errors, WaveBuffer& wave_buffer, const WaveBufferInternal& in,
                                 SampleFormat format, bool valid, const PoolMapper& mapper,
                                 const BehaviorInfo& behavior) {
    // The buffer was sent and channel 0 no longer marks it valid, so the voice is through with it
    // and its mapping can go. Setting the address to 0 keeps the next update from unmapping it
    // again.
    if (!valid && wave_buffer.sent_to_DSP && wave_buffer.buffer.GetCpuAddress() != 0) {
        mapper.ForceUnmapPointer(wave_buffer.buffer);
        wave_buffer.buffer.Setup(0, 0);
    }
    if (!ShouldUpdateWaveBuffer(in)) {
        return;
    }
    // A buffer that fails the size checks leaves the stored wave buffer as it was; the failure
    // goes to the first error entry with the game's address.
    if (const char* message = WaveBufferSizeError(in, format)) {
        LOG_ERROR(Service_Audio, "{}", message);
        errors[0] = {ResultInvalidUpdateInfo, 0, in.address};
        return;
    }
    wave_buffer.start_offset = in.start_offset;
    wave_buffer.end_offset = in.end_offset;
    wave_buffer.loop = in.loop != 0;
    wave_buffer.stream_ended = in.stream_ended != 0;
    wave_buffer.loop_start_offset = in.loop_start;
    wave_buffer.loop_end_offset = in.loop_end;
    wave_buffer.loop_count = in.loop_count;
    // This queues the buffer: the next command generation of a started voice makes it valid in
    // each channel and sets the flag again.
    wave_buffer.sent_to_DSP = false;
    buffer_unmapped = !mapper.TryAttachBuffer(errors[0], wave_buffer.buffer, in.address, in.size);

    if (format == SampleFormat::Adpcm && behavior.IsAdpcmLoopContextBugFixed() && in.context_address != 0) {
        const bool attached = mapper.TryAttachBuffer(errors[1], wave_buffer.context, in.context_address,
                                                     in.context_size);
        buffer_unmapped = attached ? data_unmapped : true;
    } else {
        // Drops the context of an earlier buffer in this slot, which does not belong to the new
        // samples.
        wave_buffer.context.Setup(0, 0);
    }
}

// A failed mapping is retried even when the game marks the buffer as already sent; without that
// the voice would stay skipped.
bool VoiceInfo::ShouldUpdateWaveBuffer(const WaveBufferInternal& in) const {
    return in.sent_to_dsp == 0 || buffer_unmapped;
}

// Remembers that the voice is new until UpdateForCommandGeneration has reset its channel states.
// Until then they can still hold an earlier voice's counts, so zeros are reported. For a voice
// that is not new, channel 0 is read and has to exist.
void VoiceInfo::WriteOutStatus(OutStatus& out, const InParameter& in, std::span<VoiceState*> channel_states) {
    if (in.is_new != 0) {
        is_new = true;
    }
    if (is_new) {
        out = {};
        return;
    }
    out = {};
    out.played_sample_count = static_cast<u64>(channel_states[0]->played_sample_count);
    out.wave_buffers_consumed = static_cast<u32>(channel_states[0]->wave_buffers_consumed);
    out.voice_dropped = voice_dropped ? 1 : 0;
}

bool VoiceInfo::ShouldSkip() const {
    return !in_use || wave_buffer_count == 0 || data_unmapped || buffer_unmapped || voice_dropped;
}

bool VoiceInfo::HasAnyConnection() const {
    return mix_id != UnusedVoiceMixId || splitter_id != UnusedVoiceSplitterId;
}

// Drops flush_count buffers of the ring, starting at the voice's current one. A channel standing
// on a flushed slot counts it as consumed and moves on; another channel just loses the slot's
// valid flag. With four wave buffers, index 3 and a count of 2 flush slots 3 and 0, and a channel
// standing at 3 ends at 1 with two more consumed.
void VoiceInfo::FlushWaveBuffers(u32 flush_count, std::span<VoiceState*> channel_states, s8 count) {
    u32 index = wave_buffer_index;
    for (u32 i = 0; i < flush_count; ++i) {
        const u32 slot = index % MaxWaveBuffers;
        // Marked as sent even if it never was, so the Started case does not make it valid
        // afterwards.
        wavebuffers[slot].sent_to_DSP = true;
        for (s8 c = 0; c < count; ++c) {
            VoiceState& state = *channel_states[static_cast<size_t>(c)];
            if (static_cast<u32>(state.wave_buffer_index) == slot) {
                state.wave_buffers_consumed++;
                state.wave_buffer_index = static_cast<s32>((slot + 1) % MaxWaveBuffers);
            }
            state.wave_buffer_valid[slot] = false;
        }
        index = slot + 1;
    }
}

// Works on the DSP-shared states, where the changes made here are left for the DSP. A new voice is
// reset first, because the flush and the play state handling that follow build on those states.
bool VoiceInfo::UpdateForCommandGeneration(VoiceContext& voices) {
    if (is_new) {
        ResetResources(voices);
        // Starts level with the current volume, so no change from an earlier voice's volume is
        // seen.
        prev_volume = volume;
        is_new = false;
    }
    std::array<VoiceState*, MaxChannels> states{};
    // A negative channel count becomes 0 here and gives an empty span, which the next method
    // handles.
    const size_t count = static_cast<size_t>(std::clamp<s8>(channel_count, 0, MaxChannels));
    for (size_t c = 0; c < count; ++c) {
        states[c] = &voices.GetDspSharedState(channel_resource_ids[c]);
    }
    return UpdateParametersForCommandGeneration(std::span(states).first(count));
}

void VoiceInfo::ResetResources(VoiceContext& voices) const {
    const size_t count = static_cast<size_t>(std::clamp<s8>(channel_count, 0, MaxChannels));
    for (size_t c = 0; c < count; ++c) {
        const u32 resource = channel_resource_ids[c];
        // Everything but the final word, as the DSP side expects.
        std::memset(static_cast<void*>(&voices.GetDspSharedState(resource)), 0, sizeof(VoiceState) - 4);
        auto& channel = voices.GetChannelResource(resource);
        // The same rule as for the voice volume: a fresh channel has no earlier mix volumes to
        // change from.
        channel.prev_mix_volumes = channel.mix_volumes;
    }
}

bool VoiceInfo::UpdateParametersForCommandGeneration(std::span<VoiceState*> channel_states) {
    const auto count = static_cast<s8>(channel_states.size());
    // Flushing comes before the play state, so buffers flushed while still queued are not handed
    // to the DSP below.
    if (flush_buffer_count > 0) {
        FlushWaveBuffers(flush_buffer_count, channel_states, count);
        flush_buffer_count = 0;
    }
    // Channel 0 answers for the voice; a voice without channels has none.
    const bool has_channel = !channel_states.empty();
    switch (current_play_state) {
    case ServerPlayState::Started:
        // Hands over each queued buffer once: it becomes valid in every channel, and sent_to_DSP
        // keeps later frames from doing it again after the buffer is consumed.
        for (u32 i = 0; i < MaxWaveBuffers; ++i) {
            if (!wavebuffers[i].sent_to_DSP) {
                for (VoiceState* state : channel_states) {
                    state->wave_buffer_valid[i] = true;
                }
                wavebuffers[i].sent_to_DSP = true;
            }
        }
        was_playing = false;
        return has_channel && std::ranges::any_of(channel_states[0]->wave_buffer_valid, [](bool v) { return v; });
    case ServerPlayState::RequestStop:
        // Buffers still queued are given up as well, or they would play when the voice is started
        // again. They were never valid, so the loop below does not count them as consumed.
        for (auto& wave_buffer : wavebuffers) {
            wave_buffer.sent_to_DSP = true;
        }
        // Each valid buffer counts as consumed and moves the channel's index one place round the
        // ring, so the game sees the stopped buffers as finished. Two valid buffers add 2 to the
        // count.
        for (u32 i = 0; i < MaxWaveBuffers; ++i) {
            for (VoiceState* state : channel_states) {
                if (state->wave_buffer_valid[i]) {
                    state->wave_buffers_consumed++;
                    state->wave_buffer_index = (state->wave_buffer_index + 1) % static_cast<s32>(MaxWaveBuffers);
                    state->wave_buffer_valid[i] = false;
                }
            }
        }
        // Sample position and decoder state go back to zero, so that a later start does not
        // continue from the middle of a dropped buffer.
        for (VoiceState* state : channel_states) {
            state->played_sample_count = 0;
            state->offset = 0;
            std::memset(reinterpret_cast<u8*>(state) + VoiceStateDecoderResetOffset, 0, VoiceStateDecoderResetSize);
        }
        current_play_state = ServerPlayState::Stopped;
        // True when the stop directly followed Started, so the caller learns that the voice was
        // playing until now.
        was_playing = last_play_state == ServerPlayState::Started;
        return was_playing;
    case ServerPlayState::Stopped:
    case ServerPlayState::Paused:
        // A voice that is stopped or paused sends nothing, so its buffers stay queued and their
        // pools are marked again at each command generation.
        MarkQueuedBuffersInUse();
        was_playing = last_play_state == ServerPlayState::Started;
        return was_playing;
    }
    return was_playing;
}

void VoiceInfo::MarkQueuedBuffersInUse() {
    for (const auto& wave_buffer : wavebuffers) {
        if (!wave_buffer.sent_to_DSP) {
            MarkPoolInUse(wave_buffer.buffer);
            MarkPoolInUse(wave_buffer.context);
        }
    }
    // The codec data of an ADPCM voice is marked whether or not a buffer is queued, since decoding
    // needs it along with the samples.
    if (sample_format == SampleFormat::Adpcm) {
        MarkPoolInUse(data_address);
    }
}

} // namespace AudioCore::Renderer
