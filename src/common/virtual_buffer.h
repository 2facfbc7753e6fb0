// Anonymous memory reserved from the system for large, sparsely used
// tables: pages are backed only when first written.
#pragma once

#include <cstddef>

namespace Common {

// Fresh zeroed memory of `size` bytes; stops the program when the system
// refuses the reservation.
void* AllocateMemoryPages(std::size_t size) noexcept;
// Releases memory from AllocateMemoryPages; a null base does nothing.
void FreeMemoryPages(void* base, std::size_t size) noexcept;

} // namespace Common
