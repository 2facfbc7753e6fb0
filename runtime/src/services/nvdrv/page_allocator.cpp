/*
 * Hands out GPU page ranges from a map of free runs keyed by first page. Allocation cuts a run and
 * Free joins neighbours again, so runs never touch or overlap as long as callers free just what
 * they took.
 */
#include "services/nvdrv/page_allocator.h"

#include "rt.h"

namespace rt::nvdrv {

PageAllocator::PageAllocator(uint32_t first_page, uint32_t end_page) : first_(first_page), end_(end_page) {
    if (end_page > first_page) free_[first_page] = end_page - first_page;
}

std::optional<uint32_t> PageAllocator::Allocate(uint32_t count) {
    for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->second < count) continue;
        const uint32_t page = it->first;
        const uint32_t rest = it->second - count;
        free_.erase(it);
        if (rest != 0) free_[page + count] = rest;
        return page;
    }
    return std::nullopt;
}

void PageAllocator::AllocateFixed(uint32_t page, uint32_t count) {
    // The run that could hold page is the last one starting at or before it. Taking 0x20+0x10 out
    // of the run 0x10+0x40 leaves 0x10+0x10 and 0x30+0x20.
    auto it = free_.upper_bound(page);
    if (it == free_.begin()) Fatal("nvdrv: fixed GPU VA page 0x%x is not free", page);
    --it;
    const uint64_t run_end = uint64_t{it->first} + it->second;
    const uint32_t end = page + count;
    // The second test catches a 32-bit wrap of page + count.
    if (end > run_end || end < page) Fatal("nvdrv: fixed GPU VA range 0x%x+0x%x is not free", page, count);
    const uint32_t run_first = it->first;
    free_.erase(it);
    if (page > run_first) free_[run_first] = page - run_first;
    if (run_end > end) free_[end] = static_cast<uint32_t>(run_end - end);
}

void PageAllocator::Free(uint32_t page, uint32_t count) {
    if (free_.contains(page)) Fatal("nvdrv: GPU VA page 0x%x freed twice", page);
    auto it = free_.emplace(page, count).first;
    const auto next = std::next(it);
    if (next != free_.end() && page + count == next->first) {
        it->second += next->second;
        free_.erase(next);
    }
    // The following run is joined first, so a preceding neighbour absorbs the whole merged count
    // at once.
    if (it != free_.begin()) {
        const auto previous = std::prev(it);
        if (previous->first + previous->second == page) {
            previous->second += it->second;
            free_.erase(it);
        }
    }
}

} // namespace rt::nvdrv
