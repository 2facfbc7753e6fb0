// A rectangle with exclusive right and bottom edges.
#pragma once

namespace Common {

// Nothing orders the edges, so the sizes are plain differences: left 10 and right 30 give width
// 20, while swapped edges give -20 in a signed type.
template <class T>
struct Rectangle {
    T left{};
    T top{};
    T right{};
    T bottom{};

    constexpr Rectangle() = default;
    constexpr Rectangle(T left_, T top_, T right_, T bottom_)
        : left(left_), top(top_), right(right_), bottom(bottom_) {}

    [[nodiscard]] constexpr T GetWidth() const {
        return right - left;
    }
    [[nodiscard]] constexpr T GetHeight() const {
        return bottom - top;
    }
    constexpr bool operator==(const Rectangle&) const = default;
};

} // namespace Common
