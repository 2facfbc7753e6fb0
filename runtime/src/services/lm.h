// The game's log packets: what the log service "lm" reads from one packet
// and the runtime log line it makes of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace rt {

// A chunk length is an unsigned LEB128 number; ten bytes carry all 64 bits.
inline constexpr size_t kMaxLogLengthBytes = 10;

// The log line (without the "[rt] " prefix) of one packet, its guest text
// escaped; empty when the packet logs nothing (shorter than its header, or
// no text). A packet whose chunk length runs past ten bytes is dropped
// whole, and the line says so.
std::string LogPacketLine(std::span<const uint8_t> packet);

} // namespace rt
