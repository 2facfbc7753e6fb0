/*
 * Answers guest memory lookups from a table that maps guest page numbers to page numbers in one
 * anonymous host mapping. Tests fill the table with Place, and the Core::Memory::Memory methods
 * defined here resolve addresses through it. Marking calls go into a list that TakeMarks hands
 * over and empties. Table, list and mutex sit in one process-wide state, so Reset has to run
 * between tests.
 */
#include "fake_guest.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <sys/mman.h>

#include "core/core.h"
#include "core/memory.h"

namespace FakeGuest {
namespace {

struct State {
    u8* backing = static_cast<u8*>(
        mmap(nullptr, kBackingPages * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    // Must stay declared after backing: members are initialised in declaration order, and this one
    // is built from that pointer.
    Core::DeviceMemory device{backing};
    std::mutex mutex;
    std::unordered_map<u64, u64> pages;
    std::vector<Mark> marks;
};

State& Get() {
    static State state;
    return state;
}

} // namespace

u8* Backing() { return Get().backing; }
Core::DeviceMemory& Device() { return Get().device; }

void Reset() {
    std::scoped_lock lock{Get().mutex};
    Get().pages.clear();
    Get().marks.clear();
    std::memset(Get().backing, 0, kBackingPages * kPage);
}

// The first argument is a byte address, the second a page number: Place(0x9000, 3) puts guest page
// 9 at backing offset 0x3000.
void Place(u64 guest, u64 physical) {
    std::scoped_lock lock{Get().mutex};
    Get().pages[guest / kPage] = physical;
}

std::vector<Mark> TakeMarks() {
    std::scoped_lock lock{Get().mutex};
    return std::exchange(Get().marks, {});
}

} // namespace FakeGuest

namespace Core::Memory {

// Takes the mutex, which is not recursive, so IsMapped and ReadBlockUnsafe call this without
// holding it.
u8* Memory::GetPointerSilent(u64 address) const {
    auto& state = FakeGuest::Get();
    std::scoped_lock lock{state.mutex};
    const auto found = state.pages.find(address / FakeGuest::kPage);
    return found == state.pages.end() ? nullptr
                                      : state.backing + found->second * FakeGuest::kPage + address % FakeGuest::kPage;
}

bool Memory::IsMapped(u64 address, std::size_t size) const {
    // Testing size first keeps address + size - 1 from wrapping for an empty range at address 0.
    for (u64 page = address / FakeGuest::kPage; size != 0 && page <= (address + size - 1) / FakeGuest::kPage; ++page) {
        if (GetPointerSilent(page * FakeGuest::kPage) == nullptr) {
            return false;
        }
    }
    return true;
}

bool Memory::ReadBlockUnsafe(u64 address, void* destination, std::size_t size) const {
    auto* out = static_cast<u8*>(destination);
    while (size != 0) {
        const std::size_t chunk = std::min<std::size_t>(size, FakeGuest::kPage - address % FakeGuest::kPage);
        const u8* const source = GetPointerSilent(address);
        if (source == nullptr) {
            // Chunks copied before the hole stay in the destination.
            return false;
        }
        std::memcpy(out, source, chunk);
        out += chunk;
        address += chunk;
        size -= chunk;
    }
    return true;
}

void Memory::RasterizerMarkRegionCached(u64 address, u64 size, bool cached) {
    auto& state = FakeGuest::Get();
    std::scoped_lock lock{state.mutex};
    state.marks.push_back({address, size, cached});
}

} // namespace Core::Memory

