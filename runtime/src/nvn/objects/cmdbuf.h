// Command buffers: the layer's records in the game's command memory (a
// stretch of one of its memory pools) and control memory (any guest
// memory), and the reader that turns a command handle back into the
// recorded stretches.
//
// Record: u32 op | size << 16 (size of the whole record, this word
// included, a multiple of 4), then the payload, zero-padded.
// Control entries (the kind is the first byte):
//   1     list mark: u64 1, "LNVNLIST"; the handle is the address after it
//   3     segment list: u32 3, u32 count, count x {u64 address, u32 size,
//         u32 0, u64 0}
//   0x80  control record: u32 0x80, a record of the command's control size
//   4     jump: u64 4, u64 address of the list's continuation
//   2     end: u64 2
#pragma once

#include <cstdint>
#include <vector>

#include "guest_abi.h"

namespace rt::nvn {

enum class Op : uint16_t {
    ReportCounter = 1,
    ResetCounter = 2,
    Barrier = 3,
    SetTexturePool = 4,
    SetSamplerPool = 5,
    FenceSync = 6,
    WaitSync = 7,
    CopyBufferToTexture = 8,
    ClearTexture = 9,
    SetRenderTargets = 10,
    SetViewports = 11,
    SetDepthRanges = 12,
    SetScissors = 13,
    BindMultisampleState = 14,
    ClearColor = 15,
    ClearDepthStencil = 16,
    SignalEvent = 17,
    BindVertexAttribs = 18,
    BindVertexStreams = 19,
    BindProgram = 20,
    BindState = 21,
    SetStencil = 22,
    SetPolygonOffsetClamp = 23,
    BindHandle = 24,
    BindBuffer = 25,
    Draw = 26,
    DrawIndirect = 27,
    ClearBuffer = 28,
    Dispatch = 29,
    ScratchMemory = 30,
    SetDepthBounds = 31,
    UpdateBuffer = 32,
    CopyTextureToBuffer = 33,
    CopyTextureToTexture = 34,
    CopyBufferToBuffer = 35,
    DispatchIndirect = 36,
};

// "ReportCounter", ...; "?" for any other number.
const char* OpName(Op op);

inline constexpr uint32_t kMaxRecordSize = 0xffff;
inline constexpr uint64_t kListMark = 0x5453494c4e564e4cull; // "LNVNLIST"

// Control entry kinds (the first byte of an entry).
inline constexpr uint8_t kEntryListMark = 1;
inline constexpr uint8_t kEntryEnd = 2;
inline constexpr uint8_t kEntrySegments = 3;
inline constexpr uint8_t kEntryJump = 4;
inline constexpr uint8_t kEntryControl = 0x80;

// One recorded stretch: a run of records in guest memory.
struct Segment {
    uint64_t address;
    uint64_t size;

    bool operator==(const Segment&) const = default;
};

// The size of the record of a payload of that length (header included).
constexpr uint64_t RecordSize(uint64_t payload_length) { return (payload_length + 7) & ~uint64_t{3}; }

// Appends one record to the command buffer's command memory.
void Record(GuestContext* context, uint64_t command_buffer, Op op, const void* payload, uint32_t length);

// Appends one control record of exactly `control_size` bytes (NVN's own
// size for the command) to its control memory.
void ControlRecord(GuestContext* context, uint64_t command_buffer, Op op, const void* payload, uint32_t length,
                   uint32_t control_size);

// The recorded stretches of a command handle in recording order; the
// segments point into the game's memory.
std::vector<Segment> Segments(uint64_t handle);

} // namespace rt::nvn
