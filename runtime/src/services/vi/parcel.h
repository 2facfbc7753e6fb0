// Binder parcels: a 16-byte header (data size, data offset, objects size,
// objects offset) before a data section of 32-bit words. Requests are read
// leniently (a word outside the data section reads as 0), replies are
// written with the data section right after the header.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace rt::vi {

// The data section of a request parcel and the position of its first
// argument, after the strict-mode word and the interface name.
class ParcelReader {
public:
    explicit ParcelReader(std::span<const uint8_t> parcel);

    // The 32-bit word at a position of the data section; 0 unless its four
    // bytes lie wholly inside it (negative positions included).
    uint32_t Word(int64_t position) const;
    int32_t Int(int64_t position) const { return static_cast<int32_t>(Word(position)); }
    // A flattened object at the position: its length word, a file
    // descriptor count, then the bytes. Empty when the length is missing,
    // not positive, or the bytes run past the data section.
    std::vector<uint8_t> Flattened(int64_t position) const;

    // Where the transaction's first argument lies in the data section.
    int64_t First() const { return first_; }
    size_t DataSize() const { return data_.size(); }

private:
    std::vector<uint8_t> data_;
    int64_t first_ = 12;
};

// A little-endian 32-bit field of a byte block; 0 unless wholly inside.
uint32_t FieldAt(std::span<const uint8_t> bytes, uint64_t offset);

// Builds a reply's data section; Finish adds the status word and header.
class ParcelWriter {
public:
    void Word(uint32_t value);
    // Length, a zero descriptor count, the bytes, zero padding to 4.
    void Flattened(std::span<const uint8_t> bytes);
    void Zeros(size_t count) { data_.resize(data_.size() + count, 0); }
    // Header {size, 16, 0, 16 + size}, the data and status 0.
    std::vector<uint8_t> Finish();

private:
    std::vector<uint8_t> data_;
};

} // namespace rt::vi
