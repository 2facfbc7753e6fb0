// Device addresses for guest ranges the runtime pins for the GPU. The
// emulated GPU's device memory manager is not in this program yet, so the
// device address space is a simple bump allocation whose pins are kept for
// lookups; the guest pages are aliased onto the device backing as the
// GPU will read them.
#include "memory/gpu_pin.h"

#include <map>
#include <mutex>

#include "memory/memory.h"
#include "rt.h"

namespace rt {
namespace {

// The device (SMMU) address space: 34 bits, the first 64 KiB never handed
// out so that 0 stays "no address".
constexpr uint64_t kDeviceSpaceStart = 0x10000;
constexpr uint64_t kDeviceSpaceEnd = 1ull << 34;
constexpr uint64_t kPinAlignment = 0x10000;

struct Pin {
    uint64_t guest_address;
    uint64_t size;
};

struct Pins {
    std::mutex mutex;
    uint64_t next = kDeviceSpaceStart;
    std::map<uint64_t, Pin> by_device_address;
};

Pins& State() {
    static Pins pins;
    return pins;
}

} // namespace

uint64_t PinHostRegion(uint64_t guest_address, uint64_t size) {
    g_mem.MakeDeviceVisible(guest_address, size);
    Pins& pins = State();
    std::lock_guard lock(pins.mutex);
    const uint64_t rounded = (size + kPinAlignment - 1) & ~(kPinAlignment - 1);
    if (rounded == 0 || rounded > kDeviceSpaceEnd - pins.next) {
        Fatal("nvmap: SMMU address space exhausted");
    }
    const uint64_t device_address = pins.next;
    pins.next += rounded;
    pins.by_device_address[device_address] = {guest_address, size};
    return device_address;
}

uint64_t PinnedGuestAddress(uint64_t device_address) {
    Pins& pins = State();
    std::lock_guard lock(pins.mutex);
    auto it = pins.by_device_address.upper_bound(device_address);
    if (it == pins.by_device_address.begin()) {
        return 0;
    }
    --it;
    const uint64_t offset = device_address - it->first;
    return offset < it->second.size ? it->second.guest_address + offset : 0;
}

} // namespace rt
