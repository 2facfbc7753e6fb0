// The decode objects of the DSP's Opus app: a 32-byte header at the first
// byte of a decoder's work buffer, the libopus state right after it. The
// header stamps its own address, so a work buffer copied elsewhere keeps
// the validity stored in it instead of being refreshed.
#pragma once

#include "common/common_types.h"

struct OpusDecoder;
struct OpusMSDecoder;

namespace AudioCore::ADSP::OpusDecoder {

constexpr u32 kDecodeObjectMagic = 0xDEADBEEF;
constexpr u32 kDecodeObjectHeaderSize = 32;

// 1 or 2 channels.
bool IsValidChannelCount(u32 channel_count);
// 1 <= total <= 255, 0 <= stereo (signed) <= total.
bool IsValidMultiStreamStreamCounts(u32 total_stream_count, u32 stereo_stream_count);

// The shared header, then the libopus state of each kind.
struct DecodeObjectHeader {
    u32 magic;
    bool initialized;
    bool state_valid;
    u64 self;
    u32 final_range;
    void* decoder;
};
static_assert(sizeof(DecodeObjectHeader) == kDecodeObjectHeaderSize);

class OpusDecodeObject {
public:
    // 0 for a channel count other than 1 or 2; else the libopus state + 32.
    static u32 GetWorkBufferSize(u32 channel_count);
    // The object at the buffer's first byte, marked usable for this call.
    static OpusDecodeObject& Initialize(u64 buffer, u64 buffer2);

    s32 InitializeDecoder(u32 sample_rate, u32 channel_count);
    s32 Shutdown();
    s32 ResetDecoder();
    s32 Decode(u32& out_sample_count, u64 output, u64 output_size, u64 input, u64 input_size);
    u32 GetFinalRange() const { return header.final_range; }

private:
    ::OpusDecoder* State() const { return static_cast<::OpusDecoder*>(header.decoder); }

    DecodeObjectHeader header;
};

class OpusMultiStreamDecodeObject {
public:
    static u32 GetWorkBufferSize(u32 total_stream_count, u32 stereo_stream_count);
    static OpusMultiStreamDecodeObject& Initialize(u64 buffer, u64 buffer2);

    s32 InitializeDecoder(u32 sample_rate, u32 total_stream_count, u32 channel_count, u32 stereo_stream_count,
                          const u8* mapping);
    s32 Shutdown();
    s32 ResetDecoder();
    s32 Decode(u32& out_sample_count, u64 output, u64 output_size, u64 input, u64 input_size);
    u32 GetFinalRange() const { return header.final_range; }

private:
    ::OpusMSDecoder* State() const { return static_cast<::OpusMSDecoder*>(header.decoder); }

    DecodeObjectHeader header;
};

} // namespace AudioCore::ADSP::OpusDecoder
