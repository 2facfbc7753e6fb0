// Interval trees behind RangeSet and OverlapRangeSet. Their nodes come from
// one process-wide pool per node size, so that the many small insertions of
// the buffer cache do not each go to the heap.
#include "common/range_sets.h"

#include <mutex>
#include <utility>
#include <vector>

#include <boost/icl/interval_map.hpp>
#include <boost/icl/interval_set.hpp>
#include <boost/icl/split_interval_map.hpp>
#include <boost/pool/pool_alloc.hpp>

namespace Common {

// Blocks of nodes start at 1024 and grow to at most 2048 nodes.
template <typename T>
using RangeSetsAllocator =
    boost::fast_pool_allocator<T, boost::default_user_allocator_new_delete, std::mutex, 1024,
                               2048>;

namespace {

// One interval type shared by the set, the map and the helpers, so that ranges pass between them
// without conversion.
template <typename AddressType>
using Interval = boost::icl::discrete_interval<AddressType>;

// Base 0x1000 with size 0x1000 becomes [0x1000, 0x2000). The sum has to fit the address type, or
// the end wraps below the base; size 0 gives an empty interval, which the callers rule out first.
template <typename AddressType>
Interval<AddressType> RightOpen(AddressType base_address, size_t size) {
    return Interval<AddressType>::right_open(base_address,
                                             static_cast<AddressType>(base_address + size));
}

// Calls func with the part of each stored segment that lies inside the window. Segments [0x1000,
// 0x3000) and [0x5000, 0x6000) seen through base 0x2000 and size 0x3800 give [0x2000, 0x3000) and
// [0x5000, 0x5800).
template <typename AddressType, typename Container, typename Func>
void ForEachClipped(const Container& container, AddressType base_address, size_t size,
                    const Func& func) {
    if (size == 0 || container.empty()) {
        return;
    }
    const AddressType window_end = static_cast<AddressType>(base_address + size);
    // The containers order intervals so that overlapping ones compare as equivalent, which makes
    // equal_range return exactly the segments that touch the window.
    const auto [first, last] = container.equal_range(RightOpen(base_address, size));
    for (auto it = first; it != last; ++it) {
        // key_value yields the interval for a set element and a map element alike, so one body
        // serves both containers.
        const auto& interval = boost::icl::key_value<Container>(it);
        const AddressType start = std::max(interval.lower(), base_address);
        const AddressType end = std::min(interval.upper(), window_end);
        func(start, end);
    }
}

} // namespace

// An interval_set joins ranges that overlap or touch: adding [0, 0x10) and then [0x10, 0x20)
// leaves the single range [0, 0x20).
template <typename AddressType>
struct RangeSet<AddressType>::RangeSetImpl {
    using IntervalSet =
        boost::icl::interval_set<AddressType, std::less, Interval<AddressType>, RangeSetsAllocator>;
    IntervalSet m_ranges_set;
};

template <typename AddressType>
RangeSet<AddressType>::RangeSet() : m_impl{std::make_unique<RangeSetImpl>()} {}

// Defaulted here, where RangeSetImpl is complete, because deleting it through the pointer needs
// the full type.
template <typename AddressType>
RangeSet<AddressType>::~RangeSet() = default;

// The source receives a fresh empty set in exchange, so m_impl is not left null and a moved-from
// object can still be used; the methods dereference it unchecked. The price is an allocation,
// which may throw.
template <typename AddressType>
RangeSet<AddressType>::RangeSet(RangeSet&& other)
    : m_impl{std::exchange(other.m_impl, std::make_unique<RangeSetImpl>())} {}

template <typename AddressType>
RangeSet<AddressType>& RangeSet<AddressType>::operator=(RangeSet&& other) {
    if (this != &other) {
        m_impl = std::exchange(other.m_impl, std::make_unique<RangeSetImpl>());
    }
    return *this;
}

template <typename AddressType>
void RangeSet<AddressType>::Add(AddressType base_address, size_t size) {
    if (size != 0) {
        m_impl->m_ranges_set.add(RightOpen(base_address, size));
    }
}

// Removing the middle of a range splits it: [0, 0x30) without [0x10, 0x20) leaves [0, 0x10) and
// [0x20, 0x30).
template <typename AddressType>
void RangeSet<AddressType>::Subtract(AddressType base_address, size_t size) {
    if (size != 0) {
        m_impl->m_ranges_set.subtract(RightOpen(base_address, size));
    }
}

template <typename AddressType>
bool RangeSet<AddressType>::Empty() const {
    return m_impl->m_ranges_set.empty();
}

// Ranges come in ascending order. func must not change this set, since the loop holds an iterator
// into it.
template <typename AddressType>
void RangeSet<AddressType>::ForEachImpl(
    const std::function<void(AddressType, AddressType)>& func) const {
    for (const auto& interval : m_impl->m_ranges_set) {
        func(interval.lower(), interval.upper());
    }
}

template <typename AddressType>
void RangeSet<AddressType>::ForEachInRangeImpl(
    AddressType base_address, size_t size,
    const std::function<void(AddressType, AddressType)>& func) const {
    ForEachClipped(m_impl->m_ranges_set, base_address, size, func);
}

// Counts how many times each address is covered. A split map keeps every border: adding 1 over [0,
// 0x20) and 1 over [0x10, 0x30) stores [0, 0x10) with 1, [0x10, 0x20) with 2 and [0x20, 0x30) with
// 1.
template <typename AddressType>
struct OverlapRangeSet<AddressType>::OverlapRangeSetImpl {
    // Segments whose count drops to 0 stay stored until Subtract drops them.
    using SplitMap =
        boost::icl::split_interval_map<AddressType, s32, boost::icl::partial_enricher, std::less,
                                       boost::icl::inplace_plus, boost::icl::inter_section,
                                       Interval<AddressType>, RangeSetsAllocator>;
    SplitMap m_split_ranges_set;
};

template <typename AddressType>
OverlapRangeSet<AddressType>::OverlapRangeSet()
    : m_impl{std::make_unique<OverlapRangeSetImpl>()} {}

template <typename AddressType>
OverlapRangeSet<AddressType>::~OverlapRangeSet() = default;

template <typename AddressType>
OverlapRangeSet<AddressType>::OverlapRangeSet(OverlapRangeSet&& other)
    : m_impl{std::exchange(other.m_impl, std::make_unique<OverlapRangeSetImpl>())} {}

template <typename AddressType>
OverlapRangeSet<AddressType>& OverlapRangeSet<AddressType>::operator=(OverlapRangeSet&& other) {
    if (this != &other) {
        m_impl = std::exchange(other.m_impl, std::make_unique<OverlapRangeSetImpl>());
    }
    return *this;
}

template <typename AddressType>
void OverlapRangeSet<AddressType>::Add(AddressType base_address, size_t size, s32 count) {
    // A count of 0 must be skipped: this kind of map stores zero counts, so the range would appear
    // in the walks and Empty would turn false.
    if (size != 0 && count != 0) {
        m_impl->m_split_ranges_set += std::make_pair(RightOpen(base_address, size), count);
    }
}

// Erases whatever the counts are; a segment that only partly lies in the range keeps its outer
// part.
template <typename AddressType>
void OverlapRangeSet<AddressType>::DeleteAll(AddressType base_address, size_t size) {
    if (size != 0 && !m_impl->m_split_ranges_set.empty()) {
        m_impl->m_split_ranges_set.erase(RightOpen(base_address, size));
    }
}

template <typename AddressType>
void OverlapRangeSet<AddressType>::Subtract(AddressType base_address, size_t size, s32 amount) {
    // The empty function turns off the reports of removed segments.
    SubtractImpl(base_address, size, amount, {});
}

// Lowers the counts in the window, then drops the segments that are used up. With [0, 0x20) at 2,
// subtracting 2 over [0x10, 0x20) keeps [0, 0x10) at 2 and reports and drops [0x10, 0x20).
template <typename AddressType>
void OverlapRangeSet<AddressType>::SubtractImpl(
    AddressType base_address, size_t size, s32 amount,
    const std::function<void(AddressType, AddressType)>& on_removed) {
    auto& map = m_impl->m_split_ranges_set;
    if (map.empty() || size == 0) {
        return;
    }
    const auto window = RightOpen(base_address, size);
    // Only stored segments change: the map is partial, so uncovered
    // addresses do not gain negative counts.
    map -= std::make_pair(window, amount);

    // Erasing during the walk would invalidate its iterators, so the intervals are collected
    // first. on_removed therefore runs while the segments are still stored, and must not modify
    // this map.
    std::vector<Interval<AddressType>> dropped;
    // The subtraction has already split segments at the window's edges, so those found here lie
    // wholly inside it and need no clipping.
    const auto [first, last] = map.equal_range(window);
    for (auto it = first; it != last; ++it) {
        const s32 count = it->second;
        // Only a count of exactly 0 is reported; one that falls below 0 is dropped silently.
        if (count == 0 && on_removed) {
            on_removed(it->first.lower(), it->first.upper());
        }
        if (count < 1) {
            dropped.push_back(it->first);
        }
    }
    for (const auto& interval : dropped) {
        map.erase(interval);
    }
}

template <typename AddressType>
bool OverlapRangeSet<AddressType>::Empty() const {
    return m_impl->m_split_ranges_set.empty();
}

// Neighbouring segments arrive as separate calls even where they touch, unlike the joined ranges
// of RangeSet.
template <typename AddressType>
void OverlapRangeSet<AddressType>::ForEachImpl(
    const std::function<void(AddressType, AddressType)>& func) const {
    for (const auto& [interval, count] : m_impl->m_split_ranges_set) {
        func(interval.lower(), interval.upper());
    }
}

template <typename AddressType>
void OverlapRangeSet<AddressType>::ForEachInRangeImpl(
    AddressType base_address, size_t size,
    const std::function<void(AddressType, AddressType)>& func) const {
    ForEachClipped(m_impl->m_split_ranges_set, base_address, size, func);
}

// Clips as ForEachClipped does but also passes the count, so func runs once per stored segment.
// For the segments [0, 0x10) at 1 and [0x10, 0x20) at 2, base 8 and size 0x10 give (8, 0x10, 1)
// and (0x10, 0x18, 2).
template <typename AddressType>
void OverlapRangeSet<AddressType>::ForEachInRangeWithCountImpl(
    AddressType base_address, size_t size,
    const std::function<void(AddressType, AddressType, s32)>& func) const {
    const auto& map = m_impl->m_split_ranges_set;
    if (size == 0 || map.empty()) {
        return;
    }
    const AddressType window_end = static_cast<AddressType>(base_address + size);
    const auto [first, last] = map.equal_range(RightOpen(base_address, size));
    for (auto it = first; it != last; ++it) {
        const AddressType start = std::max(it->first.lower(), base_address);
        const AddressType end = std::min(it->first.upper(), window_end);
        func(start, end, it->second);
    }
}

// The implementation types exist only in this file, so an address type other than u64 has to be
// instantiated here as well.
template class RangeSet<u64>;
template class OverlapRangeSet<u64>;

} // namespace Common
