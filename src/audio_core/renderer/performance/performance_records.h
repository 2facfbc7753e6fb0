// The performance buffer's records: a frame is a header, E entries and 100
// details, in one of two layouts.
#pragma once

#include <array>

#include "common/common_types.h"

namespace AudioCore::Renderer {

// These values are one less than the format numbers: format 1 selects Version1 and format 2
// selects Version2.
enum class PerformanceVersion : u32 { Version1 = 0, Version2 = 1 };

// System details are stored with Invalid, as they pass no entry type.
enum class PerformanceEntryType : u8 { Invalid = 0, Voice = 1, SubMix = 2, FinalMix = 3, Sink = 4 };

enum class PerformanceDetailType : u8 {
    Invalid = 0,
    Pcm16 = 1,
    Adpcm = 2,
    VolumeAndMix = 3,
    BiquadFilter = 4,
    Mix = 5,
    Delay = 6,
    Aux = 7,
    Reverb = 8,
    I3dl2Reverb = 9,
    PcmFloat = 10,
    LightLimiter = 11,
    Capture = 12,
    Compressor = 13,
};

enum class PerformanceSysDetailType : u8 {};

// The lowest byte, 0x50, is the first letter, so the text reads forwards in little-endian memory.
constexpr u32 PerformanceMagic = 0x46524550; // "PERF"
// Part of the frame size in both layouts; the constants in PerformanceManager::FrameSize include
// 100 details and must change with it.
constexpr u32 MaxPerformanceDetails = 100;

// These structs are copied byte for byte to and from the buffer, and field offsets are handed to
// commands, so the order and sizes of fields are a fixed format.
struct PerformanceFrameHeaderVersion1 {
    u32 magic;
    u32 entry_count;
    u32 detail_count;
    u32 next_offset;
    u32 total_processing_time;
    u32 frame_index;
};
static_assert(sizeof(PerformanceFrameHeaderVersion1) == 24);

struct PerformanceFrameHeaderVersion2 {
    u32 magic;
    u32 entry_count;
    u32 detail_count;
    u32 next_offset;
    u32 total_processing_time;
    u32 voices_dropped;
    // Six 32-bit fields come before it, so it sits at offset 24 with no padding.
    u64 start_time;
    u32 frame_index;
    bool render_time_exceeded;
    std::array<u8, 11> reserved;
};
static_assert(sizeof(PerformanceFrameHeaderVersion2) == 48);

struct PerformanceEntryVersion1 {
    u32 node_id;
    u32 start_time;
    u32 processed_time;
    PerformanceEntryType entry_type;
    std::array<u8, 3> reserved;
};
static_assert(sizeof(PerformanceEntryVersion1) == 16);

struct PerformanceEntryVersion2 {
    u32 node_id;
    u32 start_time;
    u32 processed_time;
    PerformanceEntryType entry_type;
    // Fills the record from 13 to 24 bytes; the times keep the same offsets as in version 1.
    std::array<u8, 11> reserved;
};
static_assert(sizeof(PerformanceEntryVersion2) == 24);

struct PerformanceDetailVersion1 {
    u32 node_id;
    u32 start_time;
    u32 processed_time;
    u8 detail_type;
    PerformanceEntryType entry_type;
    std::array<u8, 2> reserved;
};
static_assert(sizeof(PerformanceDetailVersion1) == 16);

struct PerformanceDetailVersion2 {
    u32 node_id;
    u32 start_time;
    u32 processed_time;
    u8 detail_type;
    PerformanceEntryType entry_type;
    std::array<u8, 2> reserved;
    // The fields before it take exactly 16 bytes, which puts it on an 8-byte boundary within the
    // record.
    u64 value;
};
static_assert(sizeof(PerformanceDetailVersion2) == 24);

// Where a performance command writes: offsets from the buffer's start.
struct PerformanceEntryAddresses {
    u64 translated_address;
    u64 entry_start_time_offset;
    // Leads to entry_count for an entry and to detail_count for a detail, in the header of the
    // frame being built.
    u64 header_entry_count_offset;
    u64 entry_processed_time_offset;
};

} // namespace AudioCore::Renderer
