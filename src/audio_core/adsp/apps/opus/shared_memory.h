// The record the host-side Opus client and the DSP's Opus app share: the
// client writes a request's parameters before sending it and reads the
// results after the reply, so the record needs no lock.
#pragma once

#include <array>

#include "common/common_types.h"

namespace AudioCore::ADSP::OpusDecoder {

struct SharedMemory {
    std::array<u8, 0x100> channel_mapping{};
    std::array<u64, 16> host_send_data{};
    std::array<u64, 16> dsp_return_data{};
};

// Request codes travel to the app; each reply is its request + 20 (the
// start and shutdown pair: + 10).
enum Message : u32 {
    Invalid = 0,
    StartRequest = 1,
    ShutdownRequest = 2,
    StartOK = 11,
    ShutdownOK = 12,
    GetWorkBufferSizeRequest = 21,
    InitializeDecodeObjectRequest = 22,
    ShutdownDecodeObjectRequest = 23,
    DecodeInterleavedRequest = 24,
    MapMemoryRequest = 25,
    UnmapMemoryRequest = 26,
    GetWorkBufferSizeForMultiStreamRequest = 27,
    InitializeMultiStreamDecodeObjectRequest = 28,
    ShutdownMultiStreamDecodeObjectRequest = 29,
    DecodeInterleavedForMultiStreamRequest = 30,

    GetWorkBufferSizeOK = 41,
    InitializeDecodeObjectOK = 42,
    ShutdownDecodeObjectOK = 43,
    DecodeInterleavedOK = 44,
    MapMemoryOK = 45,
    UnmapMemoryOK = 46,
    GetWorkBufferSizeForMultiStreamOK = 47,
    InitializeMultiStreamDecodeObjectOK = 48,
    ShutdownMultiStreamDecodeObjectOK = 49,
    DecodeInterleavedForMultiStreamOK = 50,
};

} // namespace AudioCore::ADSP::OpusDecoder
