// The shape of one nvdrv ioctl: the command word in the Linux ioctl
// encoding, the buffers a device works on and the status it answers, and
// the helpers every device uses to read and write its argument records.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace rt::nvdrv {

// Status returned to the guest in every ioctl reply.
using NvResult = uint32_t;
inline constexpr NvResult kSuccess = 0x0;
inline constexpr NvResult kBadParameter = 0x4;
inline constexpr NvResult kTimeout = 0x5;
inline constexpr NvResult kAlreadyAllocated = 0x6;
inline constexpr NvResult kBadValue = 0xB;
inline constexpr NvResult kAlreadyDone = 0xD;
inline constexpr NvResult kBusy = 0xE;
inline constexpr NvResult kConfigVarNotFound = 0x30006;
inline constexpr NvResult kAccessDenied = 0x30010;

// The fields of a command word: number in bits 0-7, device group in 8-15,
// argument size in 16-29, direction in 30-31 (bit 31: data comes back).
struct IoctlCommand {
    uint32_t raw = 0;

    constexpr uint32_t Number() const { return raw & 0xFF; }
    constexpr uint32_t Group() const { return (raw >> 8) & 0xFF; }
    constexpr uint32_t Size() const { return (raw >> 16) & 0x3FFF; }
    constexpr uint32_t Direction() const { return raw >> 30; }
    constexpr bool ReturnsData() const { return (raw & 0x80000000u) != 0; }
    // What a device dispatches on: group and number.
    constexpr uint32_t Code() const { return raw & 0xFFFF; }
};

// The buffers of one ioctl: copies of the request's inputs and zeroed
// outputs as large as the request's output buffers.
struct IoctlBufs {
    std::vector<uint8_t> input;
    std::vector<uint8_t> inline_input;  // Ioctl2 only
    std::vector<uint8_t> output;
    std::vector<uint8_t> inline_output; // Ioctl3 only
};

// Copies a record (or its head) to the start of an output vector.
inline void WriteBack(std::vector<uint8_t>& out, const void* data, size_t length) {
    const size_t count = std::min(out.size(), length);
    if (count != 0) std::memcpy(out.data(), data, count);
}

// A record of type T from the start of the input: zero where it runs short.
template <typename T>
T ReadRecord(const std::vector<uint8_t>& in) {
    static_assert(std::is_trivially_copyable_v<T>);
    T record{};
    const size_t count = std::min(in.size(), sizeof(T));
    if (count != 0) std::memcpy(&record, in.data(), count);
    return record;
}

// An ioctl with one fixed-size record: zeroed, filled from the input as far
// as it reaches, handed to `run`, then written back to the output as far as
// the output holds it.
template <typename T, typename Run>
NvResult Fixed(IoctlBufs& bufs, Run&& run) {
    static_assert(std::is_trivially_copyable_v<T>);
    T record = ReadRecord<T>(bufs.input);
    const NvResult result = run(record);
    WriteBack(bufs.output, &record, sizeof(T));
    return result;
}

} // namespace rt::nvdrv
