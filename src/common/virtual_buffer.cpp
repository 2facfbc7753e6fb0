/*
 * Both functions work on private anonymous mappings, whose release needs the size as well as the
 * address, so callers must keep the two together.
 */
#include "common/virtual_buffer.h"

#include <sys/mman.h>

#include "common/assert.h"

namespace Common {

void* AllocateMemoryPages(std::size_t size) noexcept {
    void* const base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, not null; a size of 0 also fails.
    if (base == MAP_FAILED || base == nullptr) {
        UNREACHABLE_MSG("Unable to allocate {} bytes of virtual memory", size);
    }
    return base;
}

void FreeMemoryPages(void* base, std::size_t size) noexcept {
    if (base == nullptr) {
        return;
    }
    ASSERT(munmap(base, size) == 0);
}

} // namespace Common
