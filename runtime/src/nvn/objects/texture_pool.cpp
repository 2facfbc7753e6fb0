// Texture pools. Nothing is written to the game's descriptor memory; the
// entries live on the host. Pools are found through their guest header
// under a lock that Initialize and Finalize take exclusively; each pool's
// own mutex keeps a lookup from seeing half of a registration.
#include "nvn/objects/texture_pool.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "memory/memory.h"
#include "nvn/layer.h"
#include "nvn/objects/memory_pools.h"
#include "nvn/objects/texture.h"
#include "rt.h"

namespace rt::nvn {

namespace {

struct FreeDeleter {
    void operator()(TexturePoolSlot* slots) const { std::free(slots); }
};

class TexturePool final : public Object {
public:
    uint64_t address = 0;
    uint64_t memory_pool = 0;
    int64_t offset = 0;
    int32_t count = 0;
    // Zeroed by the allocator page by page as they are touched: a large
    // pool costs host memory only for the entries the game registers.
    std::unique_ptr<TexturePoolSlot[], FreeDeleter> slots;
    std::mutex slots_mu;
};

std::shared_mutex g_texture_pools_mu;

bool nvnTexturePoolInitialize(GuestContext*, uint64_t pool, uint64_t memory_pool, int64_t offset, int32_t count) {
    CheckDescriptorRange("nvnTexturePoolInitialize", memory_pool, offset, count);
    auto* object = new TexturePool;
    object->address = pool;
    object->memory_pool = memory_pool;
    object->offset = offset;
    object->count = count;
    object->slots.reset(static_cast<TexturePoolSlot*>(std::calloc(std::max(count, 1), sizeof(TexturePoolSlot))));
    if (!object->slots) Fatal("nvn: nvnTexturePoolInitialize: no host memory for %d entries", count);
    std::unique_lock lock(g_texture_pools_mu);
    // Initialised again without Finalize: the old host object goes.
    delete static_cast<TexturePool*>(InitializedAt(pool, Type::texturePool));
    PutHeader(pool, Type::texturePool, object);
    return true;
}

void nvnTexturePoolFinalize(GuestContext*, uint64_t pool) {
    std::unique_lock lock(g_texture_pools_mu);
    auto* object = As<TexturePool>(pool, Type::texturePool);
    PutHeader(pool, Type::texturePool, nullptr);
    delete object;
}

template <typename F>
auto WithPool(uint64_t pool, F use) {
    std::shared_lock lock(g_texture_pools_mu);
    return use(*As<TexturePool>(pool, Type::texturePool));
}

void nvnTexturePoolSetDebugLabel(GuestContext*, uint64_t pool, uint64_t) {
    WithPool(pool, [](TexturePool&) { return 0; });
}
uint64_t nvnTexturePoolGetMemoryPool(GuestContext*, uint64_t pool) {
    return WithPool(pool, [](TexturePool& p) { return p.memory_pool; });
}
int64_t nvnTexturePoolGetMemoryOffset(GuestContext*, uint64_t pool) {
    return WithPool(pool, [](TexturePool& p) { return p.offset; });
}
int32_t nvnTexturePoolGetSize(GuestContext*, uint64_t pool) {
    return WithPool(pool, [](TexturePool& p) { return p.count; });
}

void Register(uint64_t pool, int32_t index, uint64_t texture, uint64_t view, uint8_t image) {
    WithPool(pool, [&](TexturePool& p) {
        if (index < 0 || index >= p.count) Fatal("nvn: texture id %d outside its pool (%d entries)", index, p.count);
        const TexturePoolSlot slot{TextureStateOf(texture), ReadView(view), image, 1};
        std::lock_guard slots_lock(p.slots_mu);
        p.slots[index] = slot;
        return 0;
    });
}

void nvnTexturePoolRegisterTexture(GuestContext*, uint64_t pool, int32_t index, uint64_t texture, uint64_t view) {
    Register(pool, index, texture, view, 0);
}

void nvnTexturePoolRegisterImage(GuestContext*, uint64_t pool, int32_t index, uint64_t texture, uint64_t view) {
    Register(pool, index, texture, view, 1);
}

const bool kRegistered = [] {
    NVN_ENTRY(nvnTexturePoolInitialize);
    NVN_ENTRY(nvnTexturePoolFinalize);
    NVN_ENTRY(nvnTexturePoolSetDebugLabel);
    NVN_ENTRY(nvnTexturePoolGetMemoryPool);
    NVN_ENTRY(nvnTexturePoolGetMemoryOffset);
    NVN_ENTRY(nvnTexturePoolGetSize);
    NVN_ENTRY(nvnTexturePoolRegisterTexture);
    NVN_ENTRY(nvnTexturePoolRegisterImage);
    return true;
}();

} // namespace

std::optional<TexturePoolSlot> TexturePoolEntry(uint64_t pool, uint32_t index) {
    std::shared_lock lock(g_texture_pools_mu);
    auto* object = static_cast<TexturePool*>(FindObject(pool, Type::texturePool));
    if (object == nullptr || index >= static_cast<uint32_t>(object->count)) return std::nullopt;
    std::lock_guard slots_lock(object->slots_mu);
    const TexturePoolSlot slot = object->slots[index];
    if (slot.registered == 0) return std::nullopt;
    return slot;
}

uint64_t CheckDescriptorRange(const char* entry, uint64_t memory_pool, int64_t offset, int32_t count) {
    const PoolSpan span = PoolOf(memory_pool);
    bool fits = offset >= 0 && count >= 0;
    const uint64_t start = static_cast<uint64_t>(offset);
    // A count below 2^31 times 32 bytes cannot overflow 64 bits; the sum can.
    const uint64_t bytes = uint64_t{static_cast<uint32_t>(count)} * kDescriptorBytes;
    fits = fits && start <= span.size && bytes <= span.size - start;
    if (fits && bytes != 0) {
        // The pool's size is the game's word: the descriptors must also lie
        // in guest memory that is mapped.
        const uint64_t first = span.start + start;
        const auto region = g_mem.Find(first);
        fits = region && first - region->base <= region->size && bytes <= region->size - (first - region->base);
    }
    if (!fits) {
        Fatal("nvn: %s: %d descriptors at 0x%llx do not fit the memory pool (0x%llx bytes)", entry, count,
              static_cast<unsigned long long>(offset), static_cast<unsigned long long>(span.size));
    }
    return span.start;
}

} // namespace rt::nvn
