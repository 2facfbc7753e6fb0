// The payloads of the transfer records (ClearBuffer, CopyBufferToBuffer,
// UpdateBuffer), shared by the recording entry points and the submit path.
#pragma once

#include <cstdint>

namespace rt::nvn {

struct ClearBufferRecord {
    uint64_t address;
    uint64_t size;
    uint32_t value;
    uint32_t zero;
};
static_assert(sizeof(ClearBufferRecord) == 24);

struct CopyBufferRecord {
    uint64_t source;
    uint64_t destination;
    uint64_t size;
};
static_assert(sizeof(CopyBufferRecord) == 24);

// An update carries at most this many data bytes.
inline constexpr uint64_t kMaxUpdateBytes = 0xF000;

// An UpdateBuffer payload: the destination address word, then the data
// zero-padded to whole words. Records keep whole words, so the address
// word carries the padding count (0 to 3) in its top two bits, which no
// guest address uses; the data's true length is the payload's less that.
inline constexpr unsigned kUpdatePadShift = 62;
inline constexpr uint64_t kUpdateAddressMask = (uint64_t{1} << kUpdatePadShift) - 1;

constexpr uint64_t UpdateAddressWord(uint64_t address, uint64_t size) {
    return address | (((4 - size % 4) % 4) << kUpdatePadShift);
}
constexpr uint64_t UpdateAddress(uint64_t word) { return word & kUpdateAddressMask; }
constexpr uint64_t UpdatePadding(uint64_t word) { return word >> kUpdatePadShift; }

} // namespace rt::nvn
