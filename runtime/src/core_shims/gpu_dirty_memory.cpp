/*
 * Collects CPU writes as bit masks of 64-byte lines, merging writes to the same page in one atomic
 * word until a write to another page pushes that word onto the back list. Gathering takes the word
 * and swaps the two lists under the list lock, then reports from the front list with the lock
 * released, so writers can go on recording. Collectors are serialised among themselves, but a
 * gather can still change the word between their steps. Gathers must not overlap, because the
 * front list is walked and cleared outside the lock.
 */
#include "core_shims/gpu_dirty_memory.h"

#include <algorithm>
#include <bit>

namespace Core {
namespace {

// A 2048-byte page holds 32 lines of 64 bytes, exactly the bits of the mask half of an entry;
// changing either size breaks that fit.
constexpr uint64_t kPageBits = 11;
constexpr uint64_t kPageSize = 1ull << kPageBits;
constexpr uint64_t kLineBits = 6;

uint32_t PageOf(GPUDirtyMemoryManager::TransformAddress entry) { return static_cast<uint32_t>(entry); }
uint32_t MaskOf(GPUDirtyMemoryManager::TransformAddress entry) { return static_cast<uint32_t>(entry >> 32); }
GPUDirtyMemoryManager::TransformAddress Entry(uint32_t page, uint32_t mask) {
    return static_cast<uint64_t>(mask) << 32 | page;
}

// The lines [first, end) of one page as a mask (end up to 32).
uint32_t LineMask(uint64_t first, uint64_t end) {
    // For first 1 and end 3 this is 0b111 without 0b001, giving 0b110.
    const uint64_t bits = (end >= 32 ? ~0ull : (1ull << end) - 1) & ~((1ull << first) - 1);
    return static_cast<uint32_t>(bits);
}

} // namespace

GPUDirtyMemoryManager::GPUDirtyMemoryManager() {
    back_.reserve(256);
    front_.reserve(256);
}

void GPUDirtyMemoryManager::Collect(uint64_t address, uint64_t size) {
    std::lock_guard lock(collect_mutex_);
    for (uint64_t end = address + size; address < end;) {
        const uint64_t offset = address & (kPageSize - 1);
        const uint64_t length = std::min(end - address, kPageSize - offset);
        const uint64_t first_line = offset >> kLineBits;
        const uint64_t end_line = (offset + length + 63) >> kLineBits;
        CollectInPage(static_cast<uint32_t>(address >> kPageBits), LineMask(first_line, end_line));
        address += length;
    }
}

void GPUDirtyMemoryManager::CollectInPage(uint32_t page, uint32_t mask) {
    TransformAddress seen = current_.load(std::memory_order_acquire);
    for (;;) {
        // The empty entry's page number differs from that of a real page, so the first write also
        // lands here; the empty entry it pushes has no mask bits and reports nothing.
        if (PageOf(seen) != page) {
            // Exchange and push share the lock with Gather, which therefore cannot run between
            // them and miss the finished page.
            std::lock_guard lists(guard_);
            // The entry in progress (Gather may have taken it meanwhile).
            back_.push_back(current_.exchange(Entry(page, mask), std::memory_order_acq_rel));
            return;
        }
        if ((MaskOf(seen) | mask) == MaskOf(seen)) return;
        // A failed exchange reloads the entry, so the loop decides afresh, including when Gather
        // has just emptied it.
        if (current_.compare_exchange_weak(seen, Entry(page, MaskOf(seen) | mask), std::memory_order_acq_rel)) return;
    }
}

void GPUDirtyMemoryManager::Gather(const std::function<void(uint64_t, std::size_t)>& callback) {
    {
        std::lock_guard lists(guard_);
        const TransformAddress taken = current_.exchange(kEmpty, std::memory_order_acq_rel);
        std::swap(back_, front_);
        front_.push_back(taken);
    }
    for (const TransformAddress entry : front_) {
        const uint64_t base = static_cast<uint64_t>(PageOf(entry)) << kPageBits;
        uint32_t mask = MaskOf(entry);
        // Adjacent lines are joined into one report: mask 0b110110 gives 128 bytes at base + 64,
        // then 128 bytes at base + 256.
        while (mask != 0) {
            const int first = std::countr_zero(mask);
            const int run = std::countr_one(mask >> first);
            callback(base + (static_cast<uint64_t>(first) << kLineBits), static_cast<std::size_t>(run) << kLineBits);
            mask &= ~LineMask(first, first + run);
        }
    }
    // Clearing keeps the capacity and leaves an empty list for the next swap to hand to the
    // collectors.
    front_.clear();
}

} // namespace Core
