/*
 * Maps one flat array with an entry per page and keeps a first-level vector whose slots point at
 * equal chunks of it. The constructor fixes the geometry, ReserveRange turns an address range into
 * slot numbers, and AllocateLevel fills a slot with its chunk's address without mapping anything
 * more. Each table owns its mapping alone: a move hands it over and leaves the source empty.
 */
#include "common/multi_level_page_table.h"

#include <algorithm>
#include <utility>

#include <sys/mman.h>

#include "common/assert.h"

namespace Common {

template <typename BaseAddr>
MultiLevelPageTable<BaseAddr>::MultiLevelPageTable(u64 address_space_bits_, u64 first_level_bits_,
                                                   u64 page_bits_)
    : address_space_bits{address_space_bits_}, first_level_bits{first_level_bits_},
      page_bits{page_bits_} {
    // Zero page bits give the same empty table as the default constructor, and ReserveRange then
    // does nothing.
    if (page_bits == 0) {
        return;
    }
    // With 32 address bits, 10 first-level bits, 12 page bits and 8-byte entries, the shift is 22,
    // a chunk is 1024 entries or 8 KiB, and 1024 slots cover the whole 8 MiB array. The shift must
    // not be smaller than page_bits, or the chunk size would shift by a wrapped count.
    first_level_shift = address_space_bits - first_level_bits;
    first_level_chunk_size = (u64{1} << (first_level_shift - page_bits)) * sizeof(BaseAddr);
    alloc_size = (std::size_t{1} << (address_space_bits - page_bits)) * sizeof(BaseAddr);
    first_level_map.resize(std::size_t{1} << first_level_bits, nullptr);

    void* base =
        mmap(nullptr, alloc_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        base = nullptr;
        // Nothing was mapped that the destructor could release.
        alloc_size = 0;
    }
    base_ptr = static_cast<BaseAddr*>(base);
    ASSERT(base);
}

template <typename BaseAddr>
MultiLevelPageTable<BaseAddr>::~MultiLevelPageTable() noexcept {
    Release();
}

template <typename BaseAddr>
void MultiLevelPageTable<BaseAddr>::Release() noexcept {
    if (base_ptr != nullptr) {
        ASSERT(munmap(base_ptr, alloc_size) == 0);
        base_ptr = nullptr;
    }
    first_level_map = {};
}

template <typename BaseAddr>
MultiLevelPageTable<BaseAddr>::MultiLevelPageTable(MultiLevelPageTable&& other) noexcept
    : address_space_bits{std::exchange(other.address_space_bits, 0)},
      first_level_bits{std::exchange(other.first_level_bits, 0)},
      page_bits{std::exchange(other.page_bits, 0)},
      first_level_shift{std::exchange(other.first_level_shift, 0)},
      first_level_chunk_size{std::exchange(other.first_level_chunk_size, 0)},
      alloc_size{std::exchange(other.alloc_size, 0)},
      first_level_map{std::move(other.first_level_map)},
      base_ptr{std::exchange(other.base_ptr, nullptr)} {
    other.first_level_map.clear();
}

template <typename BaseAddr>
MultiLevelPageTable<BaseAddr>& MultiLevelPageTable<BaseAddr>::operator=(
    MultiLevelPageTable&& other) noexcept {
    if (this != &other) {
        // The own mapping has to go before base_ptr is overwritten, or its address would be lost.
        // The self check above keeps this from unmapping the very array about to be taken.
        Release();
        address_space_bits = std::exchange(other.address_space_bits, 0);
        first_level_bits = std::exchange(other.first_level_bits, 0);
        page_bits = std::exchange(other.page_bits, 0);
        first_level_shift = std::exchange(other.first_level_shift, 0);
        first_level_chunk_size = std::exchange(other.first_level_chunk_size, 0);
        alloc_size = std::exchange(other.alloc_size, 0);
        first_level_map = std::move(other.first_level_map);
        other.first_level_map.clear();
        base_ptr = std::exchange(other.base_ptr, nullptr);
    }
    return *this;
}

// Both ends are marked, as callers expect of a range ending on a slot
// boundary; the end slot is bounded by the first level, so a range reaching
// the top of the space stays inside it.
template <typename BaseAddr>
void MultiLevelPageTable<BaseAddr>::ReserveRange(u64 start, std::size_t size) {
    if (first_level_map.empty()) {
        return;
    }
    const u64 last_level = static_cast<u64>(first_level_map.size()) - 1;
    // The start may be clamped to one past the last slot, so a range beginning above the space
    // runs no iteration. With a shift of 22, start 0x400000 and size 0x400000 mark slots 1 and 2.
    const u64 new_start = std::min(start >> first_level_shift, last_level + 1);
    const u64 new_end = std::min((start + size) >> first_level_shift, last_level);
    for (u64 i = new_start; i <= new_end; ++i) {
        if (first_level_map[i] == nullptr) {
            AllocateLevel(i);
        }
    }
}

// A level past the map is refused: the map is a plain array, and a write
// past it would land in whatever the heap holds next.
template <typename BaseAddr>
void MultiLevelPageTable<BaseAddr>::AllocateLevel(u64 level) {
    ASSERT_OR_EXECUTE(level < first_level_map.size(), return;);
    // The chunk size is in bytes, hence the step through u8*.
    first_level_map[level] = reinterpret_cast<u8*>(base_ptr) + level * first_level_chunk_size;
}

// The member bodies are visible only here, so another entry type needs its own instantiation line.
template class MultiLevelPageTable<u32>;
template class MultiLevelPageTable<u64>;

} // namespace Common
