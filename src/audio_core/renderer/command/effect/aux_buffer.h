// The rings that the aux and capture effects share with the game: sample
// rings in game memory and their headers, moved a frame at a time.
#pragma once

#include <array>
#include <span>

#include "common/common_types.h"

namespace AudioCore::ADSP::AudioRenderer {
class CommandListProcessor;
}

namespace AudioCore::Renderer {

// Aux (64-byte header): read offset, write offset, lost and total counts.
struct AuxBufferHeader {
    u32 read_offset;
    u32 write_offset;
    u32 lost_sample_count;
    u32 total_sample_count;
    std::array<u32, 12> reserved;
};
static_assert(sizeof(AuxBufferHeader) == 64);

// Capture (128 bytes): the game's half, then the DSP's half.
struct CaptureBufferHeader {
    AuxBufferHeader game;
    AuxBufferHeader dsp;
};
static_assert(sizeof(CaptureBufferHeader) == 128);

void ResetAuxBufferDsp(const ADSP::AudioRenderer::CommandListProcessor& processor, u64 header_address);

// Aux send side: n samples into the send ring at the header's write offset
// plus the record's offset; the header advances by the update count.
void WriteAuxBufferDsp(const ADSP::AudioRenderer::CommandListProcessor& processor, u64 header_address,
                       u64 ring_address, u32 count_max, std::span<const s32> input, u32 write_offset,
                       u32 update_count);

// Capture send side (128-byte header with the lost and total counts).
void WriteCaptureBufferDsp(const ADSP::AudioRenderer::CommandListProcessor& processor, u64 header_address,
                           u64 ring_address, u32 count_max, std::span<const s32> input, u32 write_offset,
                           u32 update_count);

// Aux return side: the samples read into output (0 when refused).
u32 ReadAuxBufferDsp(const ADSP::AudioRenderer::CommandListProcessor& processor, u64 header_address,
                     u64 ring_address, u32 count_max, std::span<s32> output, u32 read_offset, u32 update_count);

} // namespace AudioCore::Renderer
