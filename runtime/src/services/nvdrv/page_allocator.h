// Free GPU virtual pages of an address space as merged ranges: first-fit
// and fixed allocation, and freeing with merges into the neighbours.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace rt::nvdrv {

class PageAllocator {
public:
    PageAllocator(uint32_t first_page, uint32_t end_page);

    // The first page of the lowest free run of `count` pages; none: empty.
    std::optional<uint32_t> Allocate(uint32_t count);
    // Takes [page, page + count); fatal when it is not free.
    void AllocateFixed(uint32_t page, uint32_t count);
    // Gives [page, page + count) back; fatal when a free run starts at page.
    void Free(uint32_t page, uint32_t count);

    uint32_t FirstPage() const { return first_; }
    uint32_t EndPage() const { return end_; }

private:
    uint32_t first_;
    uint32_t end_;
    std::map<uint32_t, uint32_t> free_; // first page -> count
};

} // namespace rt::nvdrv
