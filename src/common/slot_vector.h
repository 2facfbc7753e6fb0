// Dense slot storage of the GPU caches: objects live in one array of cells
// addressed by small integer ids, freed ids are reused first, and a bitset
// of live cells lets iteration and destruction skip free cells 64 at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/common_types.h"

namespace Common {

// Index of an element of a SlotVector; the all-ones word is "no element".
struct SlotId {
    static constexpr u32 INVALID_INDEX = std::numeric_limits<u32>::max();
    // Element access ignores the top bit of the word.
    static constexpr u32 INDEX_MASK = 0x7FFFFFFFu;

    constexpr auto operator<=>(const SlotId&) const noexcept = default;

    constexpr explicit operator bool() const noexcept {
        return index != INVALID_INDEX;
    }

    u32 index = INVALID_INDEX;
};

template <typename T>
    requires std::is_nothrow_move_constructible_v<T>
class SlotVector {
public:
    class Iterator {
    public:
        using value_type = std::pair<SlotId, T*>;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;

        Iterator& operator++() noexcept {
            id = slot_vector->NextLive(id.index + 1);
            return *this;
        }
        Iterator operator++(int) noexcept {
            Iterator old = *this;
            ++*this;
            return old;
        }
        // The element and its id.
        value_type operator*() const noexcept {
            return {id, &(*slot_vector)[id]};
        }
        bool operator==(const Iterator& other) const noexcept {
            return id == other.id;
        }

    private:
        friend class SlotVector;
        Iterator(SlotVector* slot_vector_, SlotId id_) noexcept
            : slot_vector{slot_vector_}, id{id_} {}

        SlotVector* slot_vector = nullptr;
        SlotId id;
    };

    SlotVector() = default;
    SlotVector(const SlotVector&) = delete;
    SlotVector& operator=(const SlotVector&) = delete;

    ~SlotVector() noexcept {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            ForEachLive([this](u32 index) { Cell(index)->~T(); });
        }
        delete[] cells;
    }

    [[nodiscard]] T& operator[](SlotId id) noexcept {
        return *Cell(id.index & SlotId::INDEX_MASK);
    }
    [[nodiscard]] const T& operator[](SlotId id) const noexcept {
        return *Cell(id.index & SlotId::INDEX_MASK);
    }

    template <typename... Args>
    [[nodiscard]] SlotId Insert(Args&&... args) {
        if (free_indices.empty()) {
            Reserve(capacity == 0 ? 1 : capacity * 2);
        }
        const u32 index = free_indices.back();
        free_indices.pop_back();
        std::construct_at(Cell(index), std::forward<Args>(args)...);
        SetLive(index, true);
        return SlotId{index};
    }

    // The id must name a live element.
    void Erase(SlotId id) noexcept {
        const u32 index = id.index & SlotId::INDEX_MASK;
        Cell(index)->~T();
        free_indices.push_back(index);
        SetLive(index, false);
    }

    [[nodiscard]] size_t size() const noexcept {
        return capacity - free_indices.size();
    }

    [[nodiscard]] Iterator begin() noexcept {
        return Iterator{this, NextLive(0)};
    }
    [[nodiscard]] Iterator end() noexcept {
        return Iterator{this, SlotId{}};
    }

private:
    // One uninitialised cell, big and aligned enough for a T.
    struct alignas(T) Storage {
        std::byte bytes[sizeof(T)];
    };

    T* Cell(u32 index) const noexcept {
        return std::launder(reinterpret_cast<T*>(&cells[index]));
    }

    void SetLive(u32 index, bool live) noexcept {
        const u64 mask = u64{1} << (index % 64);
        if (live) {
            live_bits[index / 64] |= mask;
        } else {
            live_bits[index / 64] &= ~mask;
        }
    }

    // Calls func(index) for every live cell, ascending.
    template <typename Func>
    void ForEachLive(Func&& func) const {
        for (size_t word_index = 0; word_index < live_bits.size(); ++word_index) {
            u64 word = live_bits[word_index];
            while (word != 0) {
                const int bit = std::countr_zero(word);
                word &= word - 1;
                func(static_cast<u32>(word_index * 64 + static_cast<size_t>(bit)));
            }
        }
    }

    // The first live index at or after `from`, or the invalid id.
    SlotId NextLive(u64 from) const noexcept {
        const u64 limit = live_bits.size() * 64;
        for (u64 index = from; index < limit;) {
            const u64 word = live_bits[index / 64] >> (index % 64);
            if (word != 0) {
                return SlotId{static_cast<u32>(index + static_cast<u64>(std::countr_zero(word)))};
            }
            index = (index / 64 + 1) * 64;
        }
        return SlotId{};
    }

    void Reserve(u64 new_capacity) {
        auto* const new_cells = new Storage[new_capacity];
        ForEachLive([&](u32 index) {
            T* const old_object = Cell(index);
            std::construct_at(std::launder(reinterpret_cast<T*>(&new_cells[index])),
                              std::move(*old_object));
            old_object->~T();
        });
        live_bits.resize((new_capacity + 63) / 64, 0);
        const u64 old_capacity = capacity;
        free_indices.reserve(free_indices.size() + (new_capacity - old_capacity));
        for (u64 index = old_capacity; index < new_capacity; ++index) {
            free_indices.push_back(static_cast<u32>(index));
        }
        delete[] cells;
        cells = new_cells;
        capacity = new_capacity;
    }

    Storage* cells = nullptr;
    u64 capacity = 0;
    std::vector<u64> live_bits;
    std::vector<u32> free_indices;
};

} // namespace Common

template <>
struct std::hash<Common::SlotId> {
    size_t operator()(const Common::SlotId& id) const noexcept {
        return std::hash<u32>{}(id.index);
    }
};
