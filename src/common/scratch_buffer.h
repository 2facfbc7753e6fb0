// A growable array for per-call work data that is reused across calls: it
// keeps the last requested size and only reallocates when a request exceeds
// its capacity. Elements are left uninitialised on growth.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

namespace Common {

// Owns one heap array and tracks two counts for it, the elements in use and the elements
// allocated; the first never exceeds the second. Growing past the capacity swaps in a new array,
// either copying the used elements over (resize, push_back) or dropping them (resize_destructive),
// so pointers, iterators and spans taken earlier end with the old one. Shrinking and clearing
// change only the used count, and later growth within the capacity exposes whatever those slots
// held.
template <typename T>
class ScratchBuffer {
    // Trivially copyable types also have trivial destructors, so clear() and shrinking can drop
    // elements without destroying them.
    static_assert(std::is_trivially_copyable_v<T>, "the buffer hands out uninitialised elements");

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    ScratchBuffer() = default;
    // Sets the size as well as the capacity: 16 gives size() 16 at once, with unset elements. 0
    // allocates nothing and leaves data() null.
    explicit ScratchBuffer(std::size_t initial_capacity)
        : last_requested_size{initial_capacity}, buffer_capacity{initial_capacity},
          buffer{initial_capacity > 0 ? std::make_unique_for_overwrite<T[]>(initial_capacity) : nullptr} {}

    ScratchBuffer(ScratchBuffer&&) noexcept = default;
    ScratchBuffer& operator=(ScratchBuffer&&) noexcept = default;

    // Grows keeping the contents (up to the old size).
    void resize(std::size_t size) {
        if (size > buffer_capacity) {
            auto grown = std::make_unique_for_overwrite<T[]>(size);
            // Must run before buffer is replaced, as that frees the old array. Slots past the used
            // elements stay unset.
            std::move(buffer.get(), buffer.get() + last_requested_size, grown.get());
            buffer = std::move(grown);
            buffer_capacity = size;
        }
        last_requested_size = size;
    }

    // Grows dropping the contents.
    void resize_destructive(std::size_t size) {
        if (size > buffer_capacity) {
            buffer = std::make_unique_for_overwrite<T[]>(size);
            buffer_capacity = size;
        }
        last_requested_size = size;
    }

    // Appends one element, doubling the capacity when full.
    void push_back(const T& value) {
        if (last_requested_size == buffer_capacity) {
            // resize() sets the used count to the new capacity, so the real count is put back:
            // full at 4, the array grows to 8, the count returns to 4 and the value lands at index
            // 4.
            const std::size_t size = last_requested_size;
            resize(buffer_capacity == 0 ? 1 : buffer_capacity * 2);
            last_requested_size = size;
        }
        buffer[last_requested_size++] = value;
    }

    void clear() { last_requested_size = 0; }

    [[nodiscard]] T* data() noexcept { return buffer.get(); }
    [[nodiscard]] const T* data() const noexcept { return buffer.get(); }
    [[nodiscard]] std::size_t size() const noexcept { return last_requested_size; }
    [[nodiscard]] std::size_t capacity() const noexcept { return buffer_capacity; }
    [[nodiscard]] bool empty() const noexcept { return last_requested_size == 0; }

    [[nodiscard]] T& operator[](std::size_t i) { return buffer[i]; }
    [[nodiscard]] const T& operator[](std::size_t i) const { return buffer[i]; }

    [[nodiscard]] iterator begin() noexcept { return data(); }
    [[nodiscard]] const_iterator begin() const noexcept { return data(); }
    [[nodiscard]] iterator end() noexcept { return data() + last_requested_size; }
    [[nodiscard]] const_iterator end() const noexcept { return data() + last_requested_size; }

    [[nodiscard]] std::span<T> span() noexcept { return {data(), last_requested_size}; }
    [[nodiscard]] std::span<const T> span() const noexcept { return {data(), last_requested_size}; }

    void swap(ScratchBuffer& other) noexcept {
        std::swap(last_requested_size, other.last_requested_size);
        std::swap(buffer_capacity, other.buffer_capacity);
        std::swap(buffer, other.buffer);
    }

private:
    std::size_t last_requested_size{};
    std::size_t buffer_capacity{};
    std::unique_ptr<T[]> buffer{};
};

} // namespace Common
