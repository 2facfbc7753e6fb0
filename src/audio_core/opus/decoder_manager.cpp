/*
 * Checks decoder parameters and works out how large a work buffer the guest must provide. A size
 * is the sum of the decode object, the input area and the output area; the object's part comes
 * from the DSP app through HardwareOpus, the rest is computed here. The plain queries widen their
 * record to the Ex form and forward it, so one method per kind does the work. OpusDecoder uses the
 * same checks and area arithmetic when it initializes.
 */
#include "audio_core/opus/decoder_manager.h"

#include <cstring>

#include "audio_core/errors.h"

namespace AudioCore::OpusDecoder {
bool IsValidSampleRate(u32 sample_rate) {
    switch (sample_rate) {
    case 8000:
    case 12000:
    case 16000:
    case 24000:
    case 48000:
        return true;
    default:
        return false;
    }
}

u32 CheckParameters(const OpusParametersEx& parameters) {
    if (parameters.channel_count != 1 && parameters.channel_count != 2) {
        return ResultInvalidChannelCount;
    }
    if (!IsValidSampleRate(parameters.sample_rate)) {
        return ResultInvalidSampleRate;
    }
    return 0;
}

u32 CheckParameters(const OpusMultiStreamParametersEx& parameters) {
    if (parameters.channel_count < 1 || parameters.channel_count > 255) {
        return ResultInvalidChannelCount;
    }
    if (!IsValidSampleRate(parameters.sample_rate)) {
        return ResultInvalidSampleRate;
    }
    // A stereo stream yields two channels, so the streams yield total + stereo channels, and the
    // channel count must be at least that. With 3 streams, 2 of them stereo, 5 channels pass and 4
    // are refused. The values are widened so that the sum cannot wrap.
    const u64 total = parameters.total_stream_count;
    const u64 stereo = parameters.stereo_stream_count;
    if (total == 0 || static_cast<s32>(parameters.stereo_stream_count) < 0 || stereo > total ||
        parameters.channel_count < total + stereo) {
        return ResultInvalidSampleRate;
    }
    return 0;
}

u64 OutputAreaBytes(u32 channel_count, u32 sample_rate, bool use_large_frame_size) {
    // Bytes per channel at 48000 Hz: 960 or 2880 samples of two bytes. Lower rates scale this
    // down, so stereo at 16000 Hz gives 2 * 1920 / 3 = 1280 bytes.
    const u64 frame = use_large_frame_size ? 5760 : 1920;
    // Callers check the rate first (a rate above 48000 would divide by 0).
    return u64{channel_count} * frame / (48000 / sample_rate);
}

OpusDecoderManager::OpusDecoderManager(Core::System& system_)
    : system{system_}, own_hardware_opus{std::in_place, system_}, hardware_opus{*own_hardware_opus} {
    // The mono and stereo object sizes are asked for once and kept, so the app must already be
    // running when the manager is built: a refused query yields 0.
    required_workbuffer_sizes = {hardware_opus.GetWorkBufferSize(1), hardware_opus.GetWorkBufferSize(2)};
}

OpusDecoderManager::OpusDecoderManager(Core::System& system_, HardwareOpus& hardware_opus_)
    : system{system_}, hardware_opus{hardware_opus_} {
    required_workbuffer_sizes = {hardware_opus.GetWorkBufferSize(1), hardware_opus.GetWorkBufferSize(2)};
}

u32 OpusDecoderManager::GetWorkBufferSize(const OpusParameters& parameters, u32& out_size) {
    // Zero initialization leaves use_large_frame_size false, so the plain query sizes for 20 ms
    // frames.
    OpusParametersEx ex{};
    ex.sample_rate = parameters.sample_rate;
    ex.channel_count = parameters.channel_count;
    return GetWorkBufferSizeEx(ex, out_size);
}

u32 OpusDecoderManager::GetWorkBufferSizeEx(const OpusParametersEx& parameters, u32& out_size) {
    if (const u32 result = CheckParameters(parameters); result != 0) {
        return result;
    }
    const u64 area = OutputAreaBytes(parameters.channel_count, parameters.sample_rate,
                                     parameters.use_large_frame_size);
    // The check above admits 1 or 2 channels, which keeps the index in range. The output area is
    // rounded to 64 here but to 16 in OpusDecoder::Initialize, so it is never smaller than the one
    // placed there: mono at 12000 Hz counts 512 here and 480 there.
    out_size = static_cast<u32>(required_workbuffer_sizes[parameters.channel_count - 1] + AlignUp(area, 64) +
                                kInputAreaBytes);
    return 0;
}

u32 OpusDecoderManager::GetWorkBufferSizeExEx(const OpusParametersEx& parameters, u32& out_size) {
    return GetWorkBufferSizeEx(parameters, out_size);
}

u32 OpusDecoderManager::GetWorkBufferSizeForMultiStream(const OpusMultiStreamParameters& parameters,
                                                        u32& out_size) {
    OpusMultiStreamParametersEx ex{};
    ex.sample_rate = parameters.sample_rate;
    ex.channel_count = parameters.channel_count;
    ex.total_stream_count = parameters.total_stream_count;
    ex.stereo_stream_count = parameters.stereo_stream_count;
    ex.mappings = parameters.mappings;
    return GetWorkBufferSizeForMultiStreamEx(ex, out_size);
}

u32 OpusDecoderManager::GetWorkBufferSizeForMultiStreamEx(const OpusMultiStreamParametersEx& parameters,
                                                          u32& out_size) {
    if (const u32 result = CheckParameters(parameters); result != 0) {
        return result;
    }
    const u64 area = OutputAreaBytes(parameters.channel_count, parameters.sample_rate,
                                     parameters.use_large_frame_size);
    // The object size depends on both stream counts, so it is asked of the app on each query
    // instead of being kept.
    const u64 state =
        hardware_opus.GetWorkBufferSizeForMultiStream(parameters.total_stream_count, parameters.stereo_stream_count);
    out_size = static_cast<u32>(state + AlignUp(kMultiStreamInputBytesPerStream * parameters.total_stream_count, 64) +
                                AlignUp(area, 64));
    return 0;
}

u32 OpusDecoderManager::GetWorkBufferSizeForMultiStreamExEx(const OpusMultiStreamParametersEx& parameters,
                                                            u32& out_size) {
    return GetWorkBufferSizeForMultiStreamEx(parameters, out_size);
}

} // namespace AudioCore::OpusDecoder
