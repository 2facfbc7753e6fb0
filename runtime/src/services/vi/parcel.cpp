/*
 * Unpacks request parcels and builds reply parcels. The reader's constructor copies the data
 * section the header points at and works out where the arguments start; later reads go through
 * FieldAt's bounds check. The writer collects words in order, and Finish puts a header in front of
 * them.
 */
#include "services/vi/parcel.h"

#include <cstring>

namespace rt::vi {

uint32_t FieldAt(std::span<const uint8_t> bytes, uint64_t offset) {
    uint32_t value = 0;
    // Subtracting only after the offset test keeps the unsigned difference from wrapping.
    if (offset <= bytes.size() && bytes.size() - offset >= sizeof value) {
        std::memcpy(&value, bytes.data() + offset, sizeof value);
    }
    return value;
}

ParcelReader::ParcelReader(std::span<const uint8_t> parcel) {
    constexpr size_t kHeader = 16;
    if (parcel.size() >= kHeader) {
        const uint64_t size = FieldAt(parcel, 0);
        const uint64_t offset = FieldAt(parcel, 4);
        // 64-bit sums: a hostile header cannot wrap past the parcel's end.
        if (offset + size <= parcel.size()) data_.assign(parcel.begin() + offset, parcel.begin() + offset + size);
    }
    if (data_.size() >= 8) {
        // The interface name: n UTF-16 units and a terminator, padded to 4.
        const int64_t units = Int(4);
        // For 28 units: 58 bytes with the terminator, padded to 60, so the first argument lies at
        // 68.
        first_ = 8 + ((2 * units + 5) & ~int64_t{3});
    }
}

uint32_t ParcelReader::Word(int64_t position) const {
    if (position < 0) return 0;
    return FieldAt(data_, static_cast<uint64_t>(position));
}

std::vector<uint8_t> ParcelReader::Flattened(int64_t position) const {
    const int64_t length = Int(position);
    const int64_t start = position + 8;
    if (length <= 0 || position < 0 || start > static_cast<int64_t>(data_.size()) ||
        length > static_cast<int64_t>(data_.size()) - start) {
        return {};
    }
    return {data_.begin() + start, data_.begin() + start + length};
}

void ParcelWriter::Word(uint32_t value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    data_.insert(data_.end(), bytes, bytes + sizeof value);
}

void ParcelWriter::Flattened(std::span<const uint8_t> bytes) {
    Word(static_cast<uint32_t>(bytes.size()));
    Word(0);
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    // Rounds the whole section: 8 bytes of prefix and a 5-byte object make 13, padded to 16.
    data_.resize((data_.size() + 3) & ~size_t{3}, 0);
}

std::vector<uint8_t> ParcelWriter::Finish() {
    // Lands in the data itself, so call Finish once; an empty reply gets size 4.
    Word(0); // status
    const auto size = static_cast<uint32_t>(data_.size());
    ParcelWriter header;
    for (const uint32_t word : {size, 16u, 0u, 16u + size}) header.Word(word);
    std::vector<uint8_t> parcel = std::move(header.data_);
    parcel.insert(parcel.end(), data_.begin(), data_.end());
    return parcel;
}

} // namespace rt::vi
