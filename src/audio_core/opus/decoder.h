// One guest Opus decoder: its work buffer in host memory (the DSP's decode
// object first, the input and output areas at its end), the guest's input
// packets parsed and the decoded samples copied out.
#pragma once

#include <span>
#include <vector>

#include "audio_core/opus/hardware_opus.h"
#include "audio_core/opus/parameters.h"

namespace Kernel {
struct KTransferMemory;
}

namespace AudioCore::OpusDecoder {

class OpusDecoder {
public:
    OpusDecoder(Core::System& system, HardwareOpus& hardware_opus);
    ~OpusDecoder();
    OpusDecoder(const OpusDecoder&) = delete;
    OpusDecoder& operator=(const OpusDecoder&) = delete;

    // Only the transfer memory's size is used.
    u32 Initialize(const OpusParametersEx& params, Kernel::KTransferMemory* transfer_memory,
                   u64 transfer_memory_size);
    u32 Initialize(const OpusMultiStreamParametersEx& params, Kernel::KTransferMemory* transfer_memory,
                   u64 transfer_memory_size);
    // out_data_size: input bytes consumed; out_sample_count: samples per
    // channel; out_time_taken (may be null): microseconds the DSP spent.
    u32 DecodeInterleaved(u32* out_data_size, u64* out_time_taken, u32* out_sample_count,
                          std::span<const u8> input, std::span<u8> output, bool reset);
    u32 DecodeInterleavedForMultiStream(u32* out_data_size, u64* out_time_taken, u32* out_sample_count,
                                        std::span<const u8> input, std::span<u8> output, bool reset);
    u32 SetContext(std::span<const u8> context);

private:
    // Places the areas at the end of a buffer of the transfer memory's size.
    void PlaceAreas(u64 transfer_memory_size, u64 input_bytes, u64 output_bytes);
    u32 FinishInitialize(u32 result, const OpusParametersEx& params);
    u32 Decode(bool multistream, u32* out_data_size, u64* out_time_taken, u32* out_sample_count,
               std::span<const u8> input, std::span<u8> output, bool reset);

    [[maybe_unused]] Core::System& system;
    HardwareOpus& hardware_opus;
    std::vector<u8> shared_buffer;
    std::span<u8> in_data;
    std::span<u8> out_data;
    u32 sample_rate = 0;
    u32 channel_count = 0;
    u32 total_stream_count = 0;
    u32 stereo_stream_count = 0;
    bool use_large_frame_size = false;
    bool shared_memory_mapped = false;
    bool decode_object_initialized = false;
    // Which kind of libopus state the work buffer holds.
    bool multistream = false;
};

} // namespace AudioCore::OpusDecoder
