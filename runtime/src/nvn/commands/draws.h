// The payloads of the draw and dispatch records; the entry points that
// write them are in draws.cpp, their translation reads them back.
#pragma once

#include <cstdint>

namespace rt::nvn {

// Op 26. index_type is the NVN index type plus one; 0 for a draw without
// indices. first is the first vertex of an array draw or the base vertex
// of an indexed one.
struct DrawRecord {
    uint32_t mode;
    uint32_t index_type;
    int32_t first;
    int32_t count;
    uint64_t index_address;
    int32_t base_instance;
    int32_t instance_count;
};
static_assert(sizeof(DrawRecord) == 32);

// Op 27.
struct DrawIndirectRecord {
    uint32_t mode;
    uint32_t index_type;
    uint64_t index_address;
    uint64_t indirect_address;
};
static_assert(sizeof(DrawIndirectRecord) == 24);

// Op 29: group counts X in bits 0-31, Y in 32-47, Z in 48-63, in a 16-byte
// control entry. Op 36: the u64 address of the indirect parameters.
constexpr uint64_t DispatchPayload(uint32_t x, uint32_t y, uint32_t z) {
    return uint64_t{x} | (uint64_t{y & 0xffff} << 32) | (uint64_t{z & 0xffff} << 48);
}
inline constexpr uint32_t kDispatchControlSize = 16;
inline constexpr uint32_t kMaxGroupCountYZ = 65535;

} // namespace rt::nvn
