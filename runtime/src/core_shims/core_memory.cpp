// The guest-memory shim: copies on the host view of the guest window. The
// address keeps its low 48 bits and the range must lie inside the window:
// anything else would reach host memory outside it.
#include <cstring>

#include "core/memory.h"
#include "memory/memory.h"
#include "rt.h"

namespace Core::Memory {
namespace {

// Callers may pass addresses with bits set above bit 47; masking drops them, so 0xFFFF000000001000
// is treated as guest address 0x1000.
constexpr u64 kAddressMask = 0xFFFFFFFFFFFF;

// Turns a guest range into a host pointer, or ends in Fatal with the name of the operation. Size
// is tested first so that the subtraction cannot wrap, and address + size is never formed, so a
// huge size cannot overflow past the check. An empty range right at the window's end passes.
u8* Window(const char* what, u64 address, std::size_t size) {
    address &= kAddressMask;
    if (size > rt::kWindowSize || address > rt::kWindowSize - size) {
        rt::Fatal("gpu memory: %s of 0x%llx+0x%llx is outside the guest window", what,
                  static_cast<unsigned long long>(address), static_cast<unsigned long long>(size));
    }
    return rt::g_mem.WindowBase() + address;
}

} // namespace

// Unlike the block copies this makes no range check: it returns what DevicePointer gives, and a
// result of 0 becomes a null pointer.
u8* Memory::GetPointerSilent(u64 address) const {
    return reinterpret_cast<u8*>(rt::g_mem.DevicePointer(address & kAddressMask));
}

void Memory::RasterizerMarkRegionCached(u64 address, u64 size, bool cached) {
    rt::g_mem.MarkGpuCached(address & kAddressMask, size, cached);
}

bool Memory::ReadBlock(u64 address, void* destination, std::size_t size) const {
    std::memcpy(destination, Window("read", address, size), size);
    return true;
}

bool Memory::ReadBlockUnsafe(u64 address, void* destination, std::size_t size) const {
    return ReadBlock(address, destination, size);
}

bool Memory::WriteBlock(u64 address, const void* source, std::size_t size) {
    std::memcpy(Window("write", address, size), source, size);
    return true;
}

bool Memory::WriteBlockUnsafe(u64 address, const void* source, std::size_t size) {
    return WriteBlock(address, source, size);
}

bool Memory::WriteBlockCached(u64 address, const void* source, std::size_t size) {
    return WriteBlock(address, source, size);
}

bool Memory::ZeroBlock(u64 address, std::size_t size) {
    std::memset(Window("zero", address, size), 0, size);
    return true;
}

// Walks the range region by region, jumping to the end of each one found; the first gap answers
// false. For 0x1000+0x3000 with regions ending at 0x2000 and 0x5000, two lookups carry the address
// past the end, 0x4000. A size of 0 inside the window is true without any lookup.
bool Memory::IsMapped(u64 address, std::size_t size) const {
    address &= kAddressMask;
    if (size > rt::kWindowSize || address > rt::kWindowSize - size) {
        return false;
    }
    const u64 end = address + size;
    while (address < end) {
        const auto region = rt::g_mem.Find(address);
        if (!region) {
            return false;
        }
        address = region->end();
    }
    return true;
}

u8* Memory::GetSpan(u64 address, std::size_t size) { return Window("span", address, size); }

const u8* Memory::GetSpan(u64 address, std::size_t size) const { return Window("span", address, size); }

} // namespace Core::Memory
