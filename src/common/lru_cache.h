// A least-recently-used list of cache objects stamped with ticks: items live
// in a deque addressed by stable indices (the owner keeps its object's
// index), freed indices are reused oldest first, and a walk from the oldest
// item visits everything not used since a given tick.
#pragma once

#include <deque>

#include "common/common_types.h"

namespace Common {

template <typename ObjectType, typename TickType = u64>
class LeastRecentlyUsedCache {
public:
    static constexpr size_t NO_ITEM = ~size_t{0};

    // Appends the object as the newest item; returns its index.
    size_t Add(const ObjectType& object, TickType tick) {
        size_t index;
        if (free_items.empty()) {
            index = items.size();
            items.emplace_back();
        } else {
            index = free_items.front();
            free_items.pop_front();
        }
        Item& item = items[index];
        item.object = object;
        item.tick = tick;
        LinkLast(index);
        return index;
    }

    // Stamps the item with a newer tick and makes it the newest.
    void Refresh(size_t index, TickType tick) {
        Item& item = items[index];
        if (item.tick >= tick) {
            return;
        }
        item.tick = tick;
        if (index == last) {
            return;
        }
        Unlink(index);
        LinkLast(index);
    }

    void Remove(size_t index) {
        Unlink(index);
        free_items.push_back(index);
    }

    // The texture cache's names for the same operations.
    size_t Insert(const ObjectType& object, TickType tick) {
        return Add(object, tick);
    }
    void Touch(size_t index, TickType tick) {
        Refresh(index, tick);
    }
    void Free(size_t index) {
        Remove(index);
    }

    // func(object) for every item, oldest first, while limit - tick is not
    // negative (signed, so a limit "before" tick 0 visits nothing). func may
    // remove the item it is given; answering true stops the walk.
    template <typename Func>
    void VisitOlderThan(TickType limit, Func&& func) {
        size_t index = first;
        while (index != NO_ITEM) {
            const Item& item = items[index];
            if (static_cast<s64>(limit - item.tick) < 0) {
                return;
            }
            const size_t next = item.next;
            if (func(item.object)) {
                return;
            }
            index = next;
        }
    }

    [[nodiscard]] size_t LiveCount() const {
        return items.size() - free_items.size();
    }

private:
    struct Item {
        ObjectType object{};
        TickType tick{};
        size_t next = NO_ITEM;
        size_t previous = NO_ITEM;
    };

    void LinkLast(size_t index) {
        Item& item = items[index];
        item.previous = last;
        item.next = NO_ITEM;
        if (last != NO_ITEM) {
            items[last].next = index;
        } else {
            first = index;
        }
        last = index;
    }

    void Unlink(size_t index) {
        Item& item = items[index];
        if (item.previous != NO_ITEM) {
            items[item.previous].next = item.next;
        } else {
            first = item.next;
        }
        if (item.next != NO_ITEM) {
            items[item.next].previous = item.previous;
        } else {
            last = item.previous;
        }
        item.previous = NO_ITEM;
        item.next = NO_ITEM;
    }

    std::deque<Item> items;
    std::deque<size_t> free_items;
    size_t first = NO_ITEM;
    size_t last = NO_ITEM;
};

} // namespace Common
