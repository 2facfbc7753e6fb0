// The hardware Opus decoder's parameter records, as the game sends them.
#pragma once

#include <array>

#include "common/common_types.h"

namespace AudioCore::OpusDecoder {

struct OpusParameters {
    u32 sample_rate;
    u32 channel_count;
};
// The records have a fixed layout, so a changed field must fail the build here.
static_assert(sizeof(OpusParameters) == 8);

struct OpusParametersEx {
    u32 sample_rate;
    u32 channel_count;
    bool use_large_frame_size;
    std::array<u8, 7> reserved;
};
// 4 + 4 + 1 + 7 = 16: the reserved bytes fill the record after the one-byte flag.
static_assert(sizeof(OpusParametersEx) == 16);

struct OpusMultiStreamParameters {
    u32 sample_rate;
    u32 channel_count;
    u32 total_stream_count;
    u32 stereo_stream_count;
    std::array<u8, 0x100> mappings;
};
static_assert(sizeof(OpusMultiStreamParameters) == 272);

// The flag and reserved bytes push mappings from offset 16 to 24, so the plain record cannot be
// reinterpreted as this one and is copied field by field.
struct OpusMultiStreamParametersEx {
    u32 sample_rate;
    u32 channel_count;
    u32 total_stream_count;
    u32 stereo_stream_count;
    bool use_large_frame_size;
    std::array<u8, 7> reserved;
    std::array<u8, 0x100> mappings;
};
static_assert(sizeof(OpusMultiStreamParametersEx) == 280);

} // namespace AudioCore::OpusDecoder
