// Result codes of the audio core: module 153 with the description above it.
#pragma once

#include "common/common_types.h"

namespace AudioCore {

constexpr u32 ResultSuccess = 0;
constexpr u32 ResultInvalidDeviceName = 0x299;
constexpr u32 ResultOperationFailed = 0x499;
constexpr u32 ResultInvalidSampleRate = 0x699;
constexpr u32 ResultInsufficientBuffer = 0x899;
constexpr u32 ResultOutOfSessions = 0xA99;
constexpr u32 ResultBufferCountReached = 0x1099;
constexpr u32 ResultInvalidChannelCount = 0x1499;
constexpr u32 ResultInvalidUpdateInfo = 0x5299;
constexpr u32 ResultInvalidAddressInfo = 0x5499;
constexpr u32 ResultNotSupported = 0xC0099;
constexpr u32 ResultInvalidRevision = 0xC0299;
// The audio-out service's own: a buffer record shorter than 40 bytes.
constexpr u32 ResultInsufficientBufferRecord = 0x2A99;

} // namespace AudioCore

// The hardware Opus decoder's: module 111.
namespace AudioCore::OpusDecoder {

constexpr u32 ResultLibOpusBadArg = 0x46F;
constexpr u32 ResultBufferTooSmall = 0x66F;
constexpr u32 ResultLibOpusInternalError = 0x86F;
constexpr u32 ResultLibOpusUnimplemented = 0xA6F;
constexpr u32 ResultLibOpusInvalidState = 0xC6F;
constexpr u32 ResultLibOpusAllocFail = 0xE6F;
constexpr u32 ResultInputDataTooSmall = 0x106F;
constexpr u32 ResultInvalidPacket = 0x226F;
constexpr u32 ResultDspMessageMismatch = 0x2066F;
constexpr u32 ResultInvalidSampleRate = 0x7D26F;
constexpr u32 ResultInvalidChannelCount = 0x7D46F;

} // namespace AudioCore::OpusDecoder
