// Sets of address ranges of the buffer cache: RangeSet joins touching and
// overlapping ranges, OverlapRangeSet counts how many additions cover each
// address. Both keep their trees behind a pointer so that users of this
// header do not compile the interval containers.
#pragma once

#include <functional>
#include <memory>

#include "common/common_types.h"

namespace Common {

template <typename AddressType>
class RangeSet {
public:
    RangeSet();
    ~RangeSet();
    RangeSet(const RangeSet&) = delete;
    RangeSet& operator=(const RangeSet&) = delete;
    // The source keeps a valid, empty set.
    RangeSet(RangeSet&& other);
    RangeSet& operator=(RangeSet&& other);

    void Add(AddressType base_address, size_t size);
    void Subtract(AddressType base_address, size_t size);
    [[nodiscard]] bool Empty() const;

    // func(start, end) for every stored range, ascending, end exclusive.
    template <typename Func>
    void ForEach(Func&& func) const {
        ForEachImpl(std::function<void(AddressType, AddressType)>(std::forward<Func>(func)));
    }

    // func(start, end) for every stored range overlapping
    // [base_address, base_address + size), clipped to that window.
    template <typename Func>
    void ForEachInRange(AddressType base_address, size_t size, Func&& func) const {
        ForEachInRangeImpl(base_address, size,
                           std::function<void(AddressType, AddressType)>(std::forward<Func>(func)));
    }

private:
    void ForEachImpl(const std::function<void(AddressType, AddressType)>& func) const;
    void ForEachInRangeImpl(AddressType base_address, size_t size,
                            const std::function<void(AddressType, AddressType)>& func) const;

    struct RangeSetImpl;
    std::unique_ptr<RangeSetImpl> m_impl;
};

template <typename AddressType>
class OverlapRangeSet {
public:
    OverlapRangeSet();
    ~OverlapRangeSet();
    OverlapRangeSet(const OverlapRangeSet&) = delete;
    OverlapRangeSet& operator=(const OverlapRangeSet&) = delete;
    OverlapRangeSet(OverlapRangeSet&& other);
    OverlapRangeSet& operator=(OverlapRangeSet&& other);

    // Adds `count` to the count of every address of
    // [base_address, base_address + size).
    void Add(AddressType base_address, size_t size, s32 count = 1);
    // Takes `amount` from the counts of the stored addresses of the range;
    // segments that reach exactly 0 are reported to on_removed(start, end)
    // and every segment below 1 is dropped.
    void Subtract(AddressType base_address, size_t size, s32 amount = 1);
    template <typename Func>
    void Subtract(AddressType base_address, size_t size, Func&& on_removed) {
        SubtractImpl(base_address, size, 1,
                     std::function<void(AddressType, AddressType)>(std::forward<Func>(on_removed)));
    }
    template <typename Func>
    void Subtract(AddressType base_address, size_t size, s32 amount, Func&& on_removed) {
        SubtractImpl(base_address, size, amount,
                     std::function<void(AddressType, AddressType)>(std::forward<Func>(on_removed)));
    }
    // Forgets every count inside the range, whatever its value.
    void DeleteAll(AddressType base_address, size_t size);
    [[nodiscard]] bool Empty() const;

    template <typename Func>
    void ForEach(Func&& func) const {
        ForEachImpl(std::function<void(AddressType, AddressType)>(std::forward<Func>(func)));
    }

    template <typename Func>
    void ForEachInRange(AddressType base_address, size_t size, Func&& func) const {
        ForEachInRangeImpl(base_address, size,
                           std::function<void(AddressType, AddressType)>(std::forward<Func>(func)));
    }

    // func(start, end, count) for every stored segment overlapping the
    // range, ascending, clipped to it.
    template <typename Func>
    void ForEachInRangeWithCount(AddressType base_address, size_t size, Func&& func) const {
        ForEachInRangeWithCountImpl(
            base_address, size,
            std::function<void(AddressType, AddressType, s32)>(std::forward<Func>(func)));
    }

private:
    void ForEachInRangeWithCountImpl(
        AddressType base_address, size_t size,
        const std::function<void(AddressType, AddressType, s32)>& func) const;
    void SubtractImpl(AddressType base_address, size_t size, s32 amount,
                      const std::function<void(AddressType, AddressType)>& on_removed);
    void ForEachImpl(const std::function<void(AddressType, AddressType)>& func) const;
    void ForEachInRangeImpl(AddressType base_address, size_t size,
                            const std::function<void(AddressType, AddressType)>& func) const;

    struct OverlapRangeSetImpl;
    std::unique_ptr<OverlapRangeSetImpl> m_impl;
};

} // namespace Common
