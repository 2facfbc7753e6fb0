// A page table for a large, sparsely used address space: one flat array
// with an entry per page, reserved in one mapping so that only the pages of
// entries actually written get backed, and a first level recording which
// stretches of that array are in use.
#pragma once

#include <cstddef>
#include <vector>

#include "common/common_types.h"

namespace Common {

template <typename BaseAddr>
class MultiLevelPageTable final {
public:
    constexpr MultiLevelPageTable() = default;
    explicit MultiLevelPageTable(u64 address_space_bits, u64 first_level_bits, u64 page_bits);

    ~MultiLevelPageTable() noexcept;

    MultiLevelPageTable(const MultiLevelPageTable&) = delete;
    MultiLevelPageTable& operator=(const MultiLevelPageTable&) = delete;

    MultiLevelPageTable(MultiLevelPageTable&& other) noexcept;
    MultiLevelPageTable& operator=(MultiLevelPageTable&& other) noexcept;

    // Marks the first-level slots that [start, start + size] touches in use.
    void ReserveRange(u64 start, std::size_t size);
    void AllocateLevel(u64 level);

    // Entry access does not check the index, nor that the reservation
    // succeeded.
    [[nodiscard]] const BaseAddr& operator[](std::size_t index) const {
        return base_ptr[index];
    }
    [[nodiscard]] BaseAddr& operator[](std::size_t index) {
        return base_ptr[index];
    }
    [[nodiscard]] BaseAddr* data() {
        return base_ptr;
    }
    [[nodiscard]] const BaseAddr* data() const {
        return base_ptr;
    }

    [[nodiscard]] std::size_t AllocSize() const {
        return alloc_size;
    }
    [[nodiscard]] std::size_t FirstLevelCount() const {
        return first_level_map.size();
    }
    [[nodiscard]] u64 ChunkBytes() const {
        return first_level_chunk_size;
    }
    [[nodiscard]] const void* FirstLevel(u64 level) const {
        return first_level_map[level];
    }

private:
    void Release() noexcept;

    u64 address_space_bits{};
    u64 first_level_bits{};
    u64 page_bits{};
    u64 first_level_shift{};
    u64 first_level_chunk_size{};
    std::size_t alloc_size{};
    std::vector<void*> first_level_map{};
    BaseAddr* base_ptr{};
};

extern template class MultiLevelPageTable<u32>;
extern template class MultiLevelPageTable<u64>;

} // namespace Common
