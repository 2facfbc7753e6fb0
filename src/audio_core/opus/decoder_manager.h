// Answers the hardware Opus service's work-buffer size queries and owns the
// one client of the DSP's Opus app that every decoder shares.
#pragma once

#include <array>
#include <optional>

#include "audio_core/opus/hardware_opus.h"
#include "audio_core/opus/parameters.h"

namespace AudioCore::OpusDecoder {

// Bytes of a single-stream decoder's input area, and per stream of a
// multistream decoder's.
constexpr u64 kInputAreaBytes = 1536;
constexpr u64 kMultiStreamInputBytesPerStream = 1500;

// The rates a decoder may run at.
bool IsValidSampleRate(u32 sample_rate);
// What the size queries refuse of single-stream and multistream parameters
// (channel count first, then the rate, then the stream counts); 0 when
// they are acceptable.
u32 CheckParameters(const OpusParametersEx& parameters);
u32 CheckParameters(const OpusMultiStreamParametersEx& parameters);
// Interleaved 16-bit bytes of one output area: 20 ms at the rate (60 ms
// with large frames).
u64 OutputAreaBytes(u32 channel_count, u32 sample_rate, bool use_large_frame_size);
constexpr u64 AlignUp(u64 value, u64 alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

class OpusDecoderManager {
public:
    explicit OpusDecoderManager(Core::System& system);
    // Over a client made by the caller (tests).
    OpusDecoderManager(Core::System& system, HardwareOpus& hardware_opus);

    HardwareOpus& GetHardwareOpus() { return hardware_opus; }

    u32 GetWorkBufferSize(const OpusParameters& parameters, u32& out_size);
    u32 GetWorkBufferSizeEx(const OpusParametersEx& parameters, u32& out_size);
    u32 GetWorkBufferSizeExEx(const OpusParametersEx& parameters, u32& out_size);
    u32 GetWorkBufferSizeForMultiStream(const OpusMultiStreamParameters& parameters, u32& out_size);
    u32 GetWorkBufferSizeForMultiStreamEx(const OpusMultiStreamParametersEx& parameters, u32& out_size);
    u32 GetWorkBufferSizeForMultiStreamExEx(const OpusMultiStreamParametersEx& parameters, u32& out_size);

private:
    [[maybe_unused]] Core::System& system;
    std::optional<HardwareOpus> own_hardware_opus;
    HardwareOpus& hardware_opus;
    std::array<u32, 2> required_workbuffer_sizes{};
};

} // namespace AudioCore::OpusDecoder
