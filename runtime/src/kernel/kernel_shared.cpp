// Shared and transfer memory: the objects and their supervisor calls.
#include <algorithm>
#include <cstring>

#include "kernel/kernel.h"
#include "memory/memory.h"
#include "rt.h"
#include "kernel/svc.h"
#include "kernel/threads.h"

namespace rt {
namespace {

using ull = unsigned long long;

// The static counter sits inside the macro's own block, so each place that uses the macro counts
// separately and a busy call cannot use up another's lines.
#define SHARED_TRACE(...)                                     \
    do {                                                      \
        static std::atomic<uint32_t> trace_counter{0};        \
        if (TraceAllowed(trace_counter)) Log(__VA_ARGS__);    \
    } while (false)

} // namespace

// The bounds test subtracts instead of adding offset and length, so a huge length cannot wrap
// round and pass. With a 0x1000-byte backing and offset 0x800, a length of 0x800 is accepted and
// 0x801 is fatal.
void KSharedMemory::Write(uint64_t offset, const void* data, uint64_t length) {
    // A write past the backing would corrupt the host heap and the guest
    // memory behind every mapping.
    if (offset > backing.size() || length > backing.size() - offset) {
        Fatal("shared memory %s: a write of 0x%llx bytes at 0x%llx passes its 0x%zx bytes", name.c_str(),
              static_cast<ull>(length), static_cast<ull>(offset), backing.size());
    }
    if (length == 0) return;
    std::lock_guard guard(mapping_lock);
    // The backing is filled under the same lock that guards the list: a mapping already listed
    // gets the bytes in the loop below, and one made later copies them from the backing.
    std::memcpy(backing.data() + offset, data, length);
    for (const uint64_t address : mappings) {
        // A guest may map less than the whole object: bytes past its
        // mapping stay in the backing only.
        const auto region = g_mem.Find(address);
        // Counts the bytes from the mapping's address to the end of its region; an address without
        // a region counts as zero and is skipped. With 0x1000 bytes mapped, a write of 0x200 at
        // offset 0xF00 puts 0x100 bytes into the guest's range.
        const uint64_t mapped = region ? region->end() - address : 0;
        if (offset >= mapped) continue;
        std::memcpy(g_mem.WindowBase() + address + offset, data, std::min(length, mapped - offset));
    }
}

void MapSharedMemory(GuestContext* c) {
    SHARED_TRACE("svc MapSharedMemory(%s, 0x%llx, 0x%llx, %llu)", g_handles.Describe(c->x[0]).c_str(),
                 static_cast<ull>(c->x[1]), static_cast<ull>(c->x[2]), static_cast<ull>(c->x[3]));
    const auto shared = std::dynamic_pointer_cast<KSharedMemory>(g_handles.Get(static_cast<uint32_t>(c->x[0])));
    // The cast gives null both for a handle that is not open and for one that names another kind
    // of object, so both end here.
    if (!shared) {
        c->x[0] = result::kInvalidHandle;
        return;
    }
    const uint64_t address = c->x[1];
    const uint64_t size = c->x[2];
    std::lock_guard guard(shared->mapping_lock);
    g_mem.Map(address, size, static_cast<uint32_t>(c->x[3] & 3), kind::kShared, "shmem:" + shared->name);
    // A mapping is a copy of the backing, not an alias, so it starts with the current contents.
    // The smaller size limits the copy: mapping 0x2000 bytes of a 0x1000-byte object copies
    // 0x1000.
    const uint64_t shown = std::min<uint64_t>(size, shared->backing.size());
    if (shown != 0) std::memcpy(g_mem.WindowBase() + address, shared->backing.data(), shown);
    shared->mappings.push_back(address);
    c->x[0] = result::kSuccess;
}

void UnmapSharedMemory(GuestContext* c) {
    SHARED_TRACE("svc UnmapSharedMemory(%s, 0x%llx)", g_handles.Describe(c->x[0]).c_str(), static_cast<ull>(c->x[1]));
    const auto shared = std::dynamic_pointer_cast<KSharedMemory>(g_handles.Get(static_cast<uint32_t>(c->x[0])));
    if (!shared) {
        c->x[0] = result::kInvalidHandle;
        return;
    }
    std::lock_guard guard(shared->mapping_lock);
    // The address leaves the list before the range is unmapped, and under the lock, so a
    // concurrent Write has either finished its copy or no longer finds the address.
    std::erase(shared->mappings, c->x[1]);
    g_mem.Unmap(c->x[1]);
    c->x[0] = result::kSuccess;
}

// Only records the range the guest names; nothing is mapped or copied. The address in hex becomes
// the object's name, which Describe shows after "tmem:".
void CreateTransferMemory(GuestContext* c) {
    char name[24];
    std::snprintf(name, sizeof name, "0x%llx", static_cast<ull>(c->x[1]));
    auto memory = std::make_shared<KTransferMemory>(name);
    memory->address = c->x[1];
    memory->size = c->x[2];
    const uint32_t handle = g_handles.Add(std::move(memory));
    // The trace has to come before the results are stored, because x1 still holds the address it
    // prints and is about to receive the handle.
    SHARED_TRACE("svc CreateTransferMemory(0x%llx, 0x%llx, %llu) -> 0x%x", static_cast<ull>(c->x[1]),
                 static_cast<ull>(c->x[2]), static_cast<ull>(c->x[3]), handle);
    c->x[0] = result::kSuccess;
    c->x[1] = handle;
}

} // namespace rt
