// Memory pools and buffers: the builders in the game's memory, the pool and
// buffer objects, and the registry of pools by storage start.
#include <atomic>
#include <iterator>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "nvn/guest_io.h"
#include "nvn/objects/images.h"
#include "nvn/layer.h"
#include "nvn/objects/memory_pools.h"
#include "memory/memory.h"
#include "rt.h"
#include "nvn/services.h"

namespace rt::nvn {

namespace {

constexpr uint64_t kStorageAlignment = 4096;
// Has kPoolCpuNoAccess (0x1) set and kPoolGpuNoAccess (0x8) clear, so a pool built from the
// defaults alone maps to 0 while its buffer address is its storage.
constexpr uint32_t kDefaultPoolFlags = 0x21;

// The builder as it lies in the game's memory. The setters and getters below go by raw byte
// offsets (flags at 8, storage at 16, size at 24), so a change to the fields has to be made there
// too.
struct PoolBuilder {
    uint64_t device;
    uint32_t flags;
    // Fills bytes 12 to 15, so that a load and store of the whole struct carries them along.
    uint32_t unused;
    uint64_t storage;
    uint64_t size;
};
static_assert(sizeof(PoolBuilder) == 32);

// Also laid out in the game's memory: pool at 8, offset at 16, size at 24. `pool` is the guest
// address of the pool object, not of its storage.
struct BufferBuilder {
    uint64_t device;
    uint64_t pool;
    int64_t offset;
    uint64_t size;
};
static_assert(sizeof(BufferBuilder) == 32);

// Guards g_pools: shared for the lookup in FindPool, exclusive where pools are added or erased.
std::shared_mutex g_pools_mu;
// Pools by storage start; never destroyed (pools live to the process's end
// unless finalised).
std::map<uint64_t, MemoryPool*>& g_pools = *new std::map<uint64_t, MemoryPool*>;
// Incremented before use, so the first buffer gets 1. Atomic because buffers are made without
// taking a lock.
std::atomic<uint64_t> g_debug_ids{0};

// Stops the run when no initialised pool is at the address, which is why some entry points call it
// and ignore the result.
MemoryPool* PoolAt(uint64_t pool) { return As<MemoryPool>(pool, Type::memoryPool); }
Buffer* BufferAt(uint64_t buffer) { return As<Buffer>(buffer, Type::buffer); }

// A pool's end, as Finalize ends it and as initialising it again ends the old
// object: out of the registry by storage, its images dropped, freed. The
// caller writes the header.
void Forget(MemoryPool* object) {
    {
        // The inner scope releases the lock before the images are dropped, so the image cache is
        // not entered with the registry locked.
        std::unique_lock lock(g_pools_mu);
        const auto it = g_pools.find(object->storage);
        // The entry goes only if it still belongs to this object; another pool registered on the
        // same storage keeps its place.
        if (it != g_pools.end() && it->second == object) g_pools.erase(it);
    }
    // Has to come before the delete, as the range is read from the object. Storage 0x10000 with
    // size 0x2000 drops images from 0x10000 up to, but not including, 0x12000.
    DropImagesIn(object->storage, object->storage + object->size);
    delete object;
}

// ---- Memory pool builder ----
void nvnMemoryPoolBuilderSetDevice(GuestContext*, uint64_t builder, uint64_t device) { Store(builder, device); }

// Loads and stores the whole builder so that the device set earlier survives; the fields reset
// here are flags, storage and size.
void nvnMemoryPoolBuilderSetDefaults(GuestContext*, uint64_t builder) {
    auto fields = Load<PoolBuilder>(builder);
    fields.flags = kDefaultPoolFlags;
    fields.storage = 0;
    fields.size = 0;
    Store(builder, fields);
}

void nvnMemoryPoolBuilderSetFlags(GuestContext*, uint64_t builder, uint32_t flags) { Store(builder + 8, flags); }

// Takes any values; alignment and zero are judged later, in nvnMemoryPoolInitialize.
void nvnMemoryPoolBuilderSetStorage(GuestContext*, uint64_t builder, uint64_t storage, uint64_t size) {
    Store(builder + 16, storage);
    Store(builder + 24, size);
}

uint64_t nvnMemoryPoolBuilderGetDevice(GuestContext*, uint64_t builder) { return Load<uint64_t>(builder); }
uint32_t nvnMemoryPoolBuilderGetFlags(GuestContext*, uint64_t builder) { return Load<uint32_t>(builder + 8); }
uint64_t nvnMemoryPoolBuilderGetMemory(GuestContext*, uint64_t builder) { return Load<uint64_t>(builder + 16); }
uint64_t nvnMemoryPoolBuilderGetSize(GuestContext*, uint64_t builder) { return Load<uint64_t>(builder + 24); }

// ---- Memory pool ----
bool nvnMemoryPoolInitialize(GuestContext*, uint64_t pool, uint64_t builder) {
    // A copy: changing the builder afterwards does not affect the pool.
    const auto fields = Load<PoolBuilder>(builder);
    if ((fields.flags & kPoolVirtual) != 0) {
        Fatal("nvn: virtual memory pools are not implemented yet (flags 0x%x)", fields.flags);
    }
    // Zero needs its own tests because 0 % 4096 is 0 and would pass as aligned. A size of 0x1800
    // leaves 0x800 and is refused. Refusal comes before the old pool is ended, so a pool already
    // at this address stays as it was.
    if (fields.storage == 0 || fields.size == 0 || fields.storage % kStorageAlignment != 0 ||
        fields.size % kStorageAlignment != 0) {
        Log("nvn: nvnMemoryPoolInitialize: storage 0x%llx size 0x%llx not 4 KB aligned: refused",
            static_cast<unsigned long long>(fields.storage), static_cast<unsigned long long>(fields.size));
        return false;
    }
    // Initialised again without Finalize: the old pool ends first, so its
    // storage is free for the new one.
    if (auto* old = static_cast<MemoryPool*>(InitializedAt(pool, Type::memoryPool))) Forget(old);
    MemoryPool* object = new MemoryPool;
    object->address = pool;
    object->storage = fields.storage;
    object->size = fields.size;
    object->flags = fields.flags;
    PutHeader(pool, Type::memoryPool, object);
    // Taken only now because Forget above locks the same mutex, which is not recursive.
    std::unique_lock lock(g_pools_mu);
    // emplace leaves an existing entry alone and reports it, so a second pool with the same start
    // is noticed instead of replacing the first.
    if (!g_pools.emplace(fields.storage, object).second) {
        Fatal("nvn: two memory pools on storage 0x%llx", static_cast<unsigned long long>(fields.storage));
    }
    return true;
}

void nvnMemoryPoolFinalize(GuestContext*, uint64_t pool) {
    // The object is fetched through the header, so this must precede clearing it. The header is
    // cleared before the object is freed, so it never points at freed memory.
    MemoryPool* object = PoolAt(pool);
    PutHeader(pool, Type::memoryPool, nullptr);
    Forget(object);
}

// The label is ignored; the call still checks that the pool is initialised.
void nvnMemoryPoolSetDebugLabel(GuestContext*, uint64_t pool, uint64_t) { PoolAt(pool); }

// The mapping is the storage address itself, or 0 for a pool without CPU access.
uint64_t nvnMemoryPoolMap(GuestContext*, uint64_t pool) {
    const MemoryPool* object = PoolAt(pool);
    return (object->flags & kPoolCpuNoAccess) != 0 ? 0 : object->storage;
}

uint64_t nvnMemoryPoolGetBufferAddress(GuestContext*, uint64_t pool) {
    const MemoryPool* object = PoolAt(pool);
    return (object->flags & kPoolGpuNoAccess) != 0 ? 0 : object->storage;
}

uint32_t nvnMemoryPoolGetFlags(GuestContext*, uint64_t pool) { return PoolAt(pool)->flags; }
uint64_t nvnMemoryPoolGetSize(GuestContext*, uint64_t pool) { return PoolAt(pool)->size; }

// The storage is the GPU's memory: nothing to flush or invalidate.
void nvnMemoryPoolFlushMappedRange(GuestContext*, uint64_t pool, int64_t, uint64_t) { PoolAt(pool); }
void nvnMemoryPoolInvalidateMappedRange(GuestContext*, uint64_t pool, int64_t, uint64_t) { PoolAt(pool); }

// ---- Buffer builder ----
void nvnBufferBuilderSetDevice(GuestContext*, uint64_t builder, uint64_t device) { Store(builder, device); }

void nvnBufferBuilderSetDefaults(GuestContext*, uint64_t builder) {
    auto fields = Load<BufferBuilder>(builder);
    fields.pool = 0;
    fields.offset = 0;
    fields.size = 0;
    Store(builder, fields);
}

// The offset is stored signed and unchecked; nvnBufferInitialize compares the range with the pool.
void nvnBufferBuilderSetStorage(GuestContext*, uint64_t builder, uint64_t pool, int64_t offset, uint64_t size) {
    Store(builder + 8, pool);
    Store(builder + 16, offset);
    Store(builder + 24, size);
}

uint64_t nvnBufferBuilderGetDevice(GuestContext*, uint64_t builder) { return Load<uint64_t>(builder); }
uint64_t nvnBufferBuilderGetMemoryPool(GuestContext*, uint64_t builder) { return Load<uint64_t>(builder + 8); }
int64_t nvnBufferBuilderGetMemoryOffset(GuestContext*, uint64_t builder) { return Load<int64_t>(builder + 16); }
uint64_t nvnBufferBuilderGetSize(GuestContext*, uint64_t builder) { return Load<uint64_t>(builder + 24); }

// ---- Buffer ----
bool nvnBufferInitialize(GuestContext*, uint64_t buffer, uint64_t builder) {
    const auto fields = Load<BufferBuilder>(builder);
    // The pool must be initialised before its buffers, since its size, flags and storage are read
    // here.
    const MemoryPool* pool = PoolAt(fields.pool);
    // A negative offset turns into a huge unsigned one, so the test below catches it. Offset
    // -0x100 with size 0x80 ends at 0xFFFFFFFFFFFFFF80, beyond the pool; with size 0x200 the sum
    // wraps to 0x100, which is less than the offset. A buffer may end exactly at the pool's end,
    // and an empty one may start there.
    const uint64_t offset = static_cast<uint64_t>(fields.offset);
    const uint64_t end = offset + fields.size;
    if (end < offset || end > pool->size) {
        Log("nvn: nvnBufferInitialize: 0x%llx+0x%llx outside its pool (0x%llx bytes): refused",
            static_cast<unsigned long long>(offset), static_cast<unsigned long long>(fields.size),
            static_cast<unsigned long long>(pool->size));
        return false;
    }
    Buffer* object = new Buffer;
    object->address = buffer;
    object->pool = fields.pool;
    object->offset = fields.offset;
    object->size = fields.size;
    // Worked out once and kept: storage 0x80000000 with offset 0x1000 gives 0x80001000.
    // nvnBufferMap instead computes its address from the pool on each call.
    object->gpu_address = (pool->flags & kPoolGpuNoAccess) != 0 ? 0 : pool->storage + offset;
    object->debug_id = ++g_debug_ids;
    // Initialised again without Finalize: the old host object goes.
    delete static_cast<Buffer*>(InitializedAt(buffer, Type::buffer));
    // Must follow the lookup of the old object, which goes by this same header; written earlier,
    // it would make the lookup find the new object.
    PutHeader(buffer, Type::buffer, object);
    return true;
}

void nvnBufferFinalize(GuestContext*, uint64_t buffer) {
    // Same order as for pools: fetch, clear the header, free. Buffers are in no registry, and the
    // pool is left untouched.
    Buffer* object = BufferAt(buffer);
    PutHeader(buffer, Type::buffer, nullptr);
    delete object;
}

void nvnBufferSetDebugLabel(GuestContext*, uint64_t buffer, uint64_t) { BufferAt(buffer); }

// The pool is looked up again: a finalised pool stops the run here.
uint64_t nvnBufferMap(GuestContext*, uint64_t buffer) {
    const Buffer* object = BufferAt(buffer);
    const MemoryPool* pool = PoolAt(object->pool);
    return (pool->flags & kPoolCpuNoAccess) != 0 ? 0 : pool->storage + static_cast<uint64_t>(object->offset);
}

// Returns the value stored at initialisation without looking at the pool again.
uint64_t nvnBufferGetAddress(GuestContext*, uint64_t buffer) { return BufferAt(buffer)->gpu_address; }
uint64_t nvnBufferGetMemoryPool(GuestContext*, uint64_t buffer) { return BufferAt(buffer)->pool; }
int64_t nvnBufferGetMemoryOffset(GuestContext*, uint64_t buffer) { return BufferAt(buffer)->offset; }
uint64_t nvnBufferGetSize(GuestContext*, uint64_t buffer) { return BufferAt(buffer)->size; }
uint64_t nvnBufferGetDebugID(GuestContext*, uint64_t buffer) { return BufferAt(buffer)->debug_id; }
void nvnBufferFlushMappedRange(GuestContext*, uint64_t buffer, int64_t, uint64_t) { BufferAt(buffer); }
void nvnBufferInvalidateMappedRange(GuestContext*, uint64_t buffer, int64_t, uint64_t) { BufferAt(buffer); }

// The lambda runs during static initialisation, and the constant exists to make that happen. An
// entry point added above needs its line here as well.
const bool kRegistered = [] {
    NVN_ENTRY(nvnMemoryPoolBuilderSetDevice);
    NVN_ENTRY(nvnMemoryPoolBuilderSetDefaults);
    NVN_ENTRY(nvnMemoryPoolBuilderSetFlags);
    NVN_ENTRY(nvnMemoryPoolBuilderSetStorage);
    NVN_ENTRY(nvnMemoryPoolBuilderGetDevice);
    NVN_ENTRY(nvnMemoryPoolBuilderGetFlags);
    NVN_ENTRY(nvnMemoryPoolBuilderGetMemory);
    NVN_ENTRY(nvnMemoryPoolBuilderGetSize);
    NVN_ENTRY(nvnMemoryPoolInitialize);
    NVN_ENTRY(nvnMemoryPoolFinalize);
    NVN_ENTRY(nvnMemoryPoolSetDebugLabel);
    NVN_ENTRY(nvnMemoryPoolMap);
    NVN_ENTRY(nvnMemoryPoolGetBufferAddress);
    NVN_ENTRY(nvnMemoryPoolGetFlags);
    NVN_ENTRY(nvnMemoryPoolGetSize);
    NVN_ENTRY(nvnMemoryPoolFlushMappedRange);
    NVN_ENTRY(nvnMemoryPoolInvalidateMappedRange);
    NVN_ENTRY(nvnBufferBuilderSetDevice);
    NVN_ENTRY(nvnBufferBuilderSetDefaults);
    NVN_ENTRY(nvnBufferBuilderSetStorage);
    NVN_ENTRY(nvnBufferBuilderGetDevice);
    NVN_ENTRY(nvnBufferBuilderGetMemoryPool);
    NVN_ENTRY(nvnBufferBuilderGetMemoryOffset);
    NVN_ENTRY(nvnBufferBuilderGetSize);
    NVN_ENTRY(nvnBufferInitialize);
    NVN_ENTRY(nvnBufferFinalize);
    NVN_ENTRY(nvnBufferSetDebugLabel);
    NVN_ENTRY(nvnBufferMap);
    NVN_ENTRY(nvnBufferGetAddress);
    NVN_ENTRY(nvnBufferGetMemoryPool);
    NVN_ENTRY(nvnBufferGetMemoryOffset);
    NVN_ENTRY(nvnBufferGetSize);
    NVN_ENTRY(nvnBufferGetDebugID);
    NVN_ENTRY(nvnBufferFlushMappedRange);
    NVN_ENTRY(nvnBufferInvalidateMappedRange);
    return true;
}();

} // namespace

// upper_bound finds the first pool starting above the address, so the one before it is the only
// candidate. With pools at 0x10000 (size 0x4000) and 0x20000, address 0x13000 steps back to
// 0x10000 and gives offset 0x3000; 0x15000 gives 0x5000, past the size, so nothing is found.
PoolSpan FindPool(uint64_t address) {
    std::shared_lock lock(g_pools_mu);
    auto it = g_pools.upper_bound(address);
    // Either there are no pools or all of them start above the address; stepping back from begin()
    // would be undefined.
    if (it == g_pools.begin()) return {};
    --it;
    const MemoryPool* pool = it->second;
    const uint64_t offset = address - it->first;
    if (offset >= pool->size) return {};
    // Returned by value, so the caller holds no pointer into the registry once the lock is gone.
    // Callers can test `pool` against 0 to see whether one was found.
    return {pool->address, pool->storage, pool->size, offset};
}

// Goes through the object's header and not the registry, so it takes no lock; the offset is 0
// because the span is named by its pool, not by an address within it.
PoolSpan PoolOf(uint64_t pool) {
    const MemoryPool* object = PoolAt(pool);
    return {object->address, object->storage, object->size, 0};
}

} // namespace rt::nvn
