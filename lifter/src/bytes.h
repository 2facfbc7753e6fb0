// Bounds-checked little-endian reads from byte buffers.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace kestrune {

[[noreturn]] inline void ThrowPastEnd() {
  throw std::runtime_error("read past end of image");
}

template <typename T>
T ReadLe(const std::vector<uint8_t>& data, uint64_t offset) {
  if (offset > data.size() || sizeof(T) > data.size() - offset) ThrowPastEnd();
  T value;
  std::memcpy(&value, data.data() + offset, sizeof(T));
  return value;  // the host is little-endian, like the guest
}

inline uint8_t Read8(const std::vector<uint8_t>& d, uint64_t o) { return ReadLe<uint8_t>(d, o); }
inline uint16_t Read16(const std::vector<uint8_t>& d, uint64_t o) { return ReadLe<uint16_t>(d, o); }
inline uint32_t Read32(const std::vector<uint8_t>& d, uint64_t o) { return ReadLe<uint32_t>(d, o); }
inline uint64_t Read64(const std::vector<uint8_t>& d, uint64_t o) { return ReadLe<uint64_t>(d, o); }

}  // namespace kestrune
