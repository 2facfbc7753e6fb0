// Sampler pools and the Vulkan sampler cache. Entries are host copies of
// descriptors; the game's pool memory is never written. Pools are found
// under a lock that Initialize and Finalize take exclusively, and each
// pool's mutex keeps a draw from reading half of a registration.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "nvn/guest_io.h"
#include "nvn/layer.h"
#include "nvn/object.h"
#include "nvn/objects/sampler.h"
#include "nvn/objects/texture_pool.h"
#include "nvn/vk_core.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// Keeps a host copy of each sampler descriptor the game registers and turns it into a Vulkan
// sampler when a draw asks for one. Initialize allocates a pool's slot array, the two register
// entry points fill slots through Register, and SamplerFor reads a slot by index. SamplerFor then
// looks up the descriptor's bytes in a process-wide cache and creates the sampler only on a miss.
// The lock order is g_sampler_pools_mu, then a pool's slots_mu; both are released before
// g_vk_samplers_mu is taken.
struct SamplerSlot {
    SamplerDescriptor descriptor;
    uint8_t registered;
};

// Matches the calloc in Initialize. free runs no destructors, so SamplerSlot must stay trivially
// destructible.
struct FreeDeleter {
    void operator()(SamplerSlot* slots) const { std::free(slots); }
};

class SamplerPool final : public Object {
public:
    uint64_t address = 0;
    uint64_t memory_pool = 0;
    int64_t offset = 0;
    int32_t count = 0;
    // Pages are zeroed as they are touched: a large pool costs host memory
    // only for what the game registers.
    std::unique_ptr<SamplerSlot[], FreeDeleter> slots;
    // Taken while g_sampler_pools_mu is held shared, since that lock lets several threads register
    // and draw on one pool at once.
    std::mutex slots_mu;
};

std::shared_mutex g_sampler_pools_mu;

bool nvnSamplerPoolInitialize(GuestContext*, uint64_t pool, uint64_t memory_pool, int64_t offset, int32_t count) {
    CheckDescriptorRange("nvnSamplerPoolInitialize", memory_pool, offset, count);
    auto* object = new SamplerPool;
    object->address = pool;
    object->memory_pool = memory_pool;
    object->offset = offset;
    object->count = count;
    // calloc may return null for a size of zero, which the next line would take for a failure. A
    // count of 0 therefore allocates one slot, but p.count stays 0 and Register refuses each
    // index.
    object->slots.reset(static_cast<SamplerSlot*>(std::calloc(std::max(count, 1), sizeof(SamplerSlot))));
    if (!object->slots) Fatal("nvn: nvnSamplerPoolInitialize: no host memory for %d entries", count);
    // Taken only once the new object is complete, so the allocation doesn't hold up draws on other
    // pools.
    std::unique_lock lock(g_sampler_pools_mu);
    // Initialised again without Finalize: the old host object goes.
    delete static_cast<SamplerPool*>(InitializedAt(pool, Type::samplerPool));
    PutHeader(pool, Type::samplerPool, object);
    return true;
}

// The exclusive lock waits until the callbacks in WithPool and the lookup in SamplerFor have
// ended, so none of them still holds the object when it is deleted.
void nvnSamplerPoolFinalize(GuestContext*, uint64_t pool) {
    std::unique_lock lock(g_sampler_pools_mu);
    auto* object = As<SamplerPool>(pool, Type::samplerPool);
    PutHeader(pool, Type::samplerPool, nullptr);
    delete object;
}

// Runs `use` on the pool under the shared lock. The plain auto return type yields a copy, so
// getter results outlive the lock; a callback must not return a pointer into the pool or take this
// lock exclusively.
template <typename F>
auto WithPool(uint64_t pool, F use) {
    std::shared_lock lock(g_sampler_pools_mu);
    return use(*As<SamplerPool>(pool, Type::samplerPool));
}

// The label is dropped; only the pool lookup is done.
void nvnSamplerPoolSetDebugLabel(GuestContext*, uint64_t pool, uint64_t) {
    WithPool(pool, [](SamplerPool&) { return 0; });
}
uint64_t nvnSamplerPoolGetMemoryPool(GuestContext*, uint64_t pool) {
    return WithPool(pool, [](SamplerPool& p) { return p.memory_pool; });
}
int64_t nvnSamplerPoolGetMemoryOffset(GuestContext*, uint64_t pool) {
    return WithPool(pool, [](SamplerPool& p) { return p.offset; });
}
int32_t nvnSamplerPoolGetSize(GuestContext*, uint64_t pool) {
    return WithPool(pool, [](SamplerPool& p) { return p.count; });
}

void Register(uint64_t pool, int32_t index, const SamplerDescriptor& descriptor) {
    WithPool(pool, [&](SamplerPool& p) {
        // count is fixed before the pool is published, so this check needs no slots lock. A pool
        // of 16 entries takes ids 0 to 15.
        if (index < 0 || index >= p.count) Fatal("nvn: sampler id %d outside its pool (%d entries)", index, p.count);
        std::lock_guard slots_lock(p.slots_mu);
        // Descriptor and flag change together under the lock. Registering an index again simply
        // replaces its entry.
        p.slots[index] = {descriptor, 1};
        return 0;
    });
}

void nvnSamplerPoolRegisterSampler(GuestContext*, uint64_t pool, int32_t index, uint64_t sampler) {
    // The sampler is resolved before Register takes the pool lock, so the two lookups don't nest.
    Register(pool, index, SamplerDescriptorOf(sampler));
}

void nvnSamplerPoolRegisterSamplerBuilder(GuestContext*, uint64_t pool, int32_t index, uint64_t builder) {
    // Reads the builder's guest bytes directly as a SamplerDescriptor, so the two must share one
    // layout.
    Register(pool, index, Load<SamplerDescriptor>(builder));
}

const bool kRegistered = [] {
    NVN_ENTRY(nvnSamplerPoolInitialize);
    NVN_ENTRY(nvnSamplerPoolFinalize);
    NVN_ENTRY(nvnSamplerPoolSetDebugLabel);
    NVN_ENTRY(nvnSamplerPoolGetMemoryPool);
    NVN_ENTRY(nvnSamplerPoolGetMemoryOffset);
    NVN_ENTRY(nvnSamplerPoolGetSize);
    NVN_ENTRY(nvnSamplerPoolRegisterSampler);
    NVN_ENTRY(nvnSamplerPoolRegisterSamplerBuilder);
    return true;
}();

// ---- Vulkan samplers ----
using Key = std::array<uint8_t, sizeof(SamplerDescriptor)>;

// Held across lookup and creation, so two threads with the same descriptor can't both create a
// sampler.
std::mutex g_vk_samplers_mu;
// Never destroyed: the samplers live until the process ends.
auto& g_vk_samplers = *new std::map<Key, Vulkan::vk::Sampler>;

// The zeroed fields give nearest filtering and clamp to edge on each axis once MakeSamplerInfo
// maps them.
SamplerDescriptor DefaultDescriptor() {
    SamplerDescriptor d{};
    d.max_lod = 1000.0f;
    d.max_anisotropy = 1.0f;
    // The high nibble holds function 2, which maps to VK_COMPARE_OP_LESS; the low nibble is 0, so
    // comparison stays off.
    d.compare = 2 << 4;
    return d;
}

bool Anisotropy() {
    static const bool supported = Vk().device->GetPhysical().GetFeatures().samplerAnisotropy != VK_FALSE;
    return supported;
}

bool CustomBorders() { return Vk().device->Features().custom_border_color.customBorderColors != VK_FALSE; }

// Stops on values that MakeSamplerInfo would otherwise fold into a valid one. For example, min_mag
// 0x15 is min 5 and mag 1 and passes, while 0x25 has mag 2 and is fatal.
void CheckForVulkan(const SamplerDescriptor& d) {
    const uint32_t min = d.min_mag & 0xf;
    const uint32_t mag = d.min_mag >> 4;
    if (min > 5 || mag > 1) Fatal("nvn: sampler filters %u/%u", min, mag);
    const uint32_t reduction = d.wrap_r_reduce >> 4;
    if (reduction != 0) Fatal("nvn: sampler reduction filter %u is not implemented yet", reduction);
    for (const uint32_t wrap : {d.wrap_st & 0xfu, uint32_t{d.wrap_st} >> 4, d.wrap_r_reduce & 0xfu}) {
        if (wrap > 7) Fatal("nvn: sampler wrap mode %u", wrap);
    }
}

// Indexed by the wrap nibble. Entries 4 and 5 are the border modes and must agree with IsBorder.
constexpr VkSamplerAddressMode kAddressModes[8] = {
    VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,        VK_SAMPLER_ADDRESS_MODE_REPEAT,
    VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE,
    VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER,      VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER,
    VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT,      VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
};

bool IsBorder(uint32_t wrap) { return wrap == 4 || wrap == 5; }

} // namespace

// Takes the device's abilities as arguments and touches no device itself, so the result depends on
// the inputs alone.
SamplerInfo MakeSamplerInfo(const SamplerDescriptor& d, bool anisotropy, bool custom_borders) {
    const uint32_t min = d.min_mag & 0xf;
    const uint32_t mag = d.min_mag >> 4;
    const uint32_t wraps[3] = {d.wrap_st & 0xfu, uint32_t{d.wrap_st} >> 4, d.wrap_r_reduce & 0xfu};
    // std::max would return a NaN first argument unchanged, hence the separate test.
    const float max_anisotropy = std::isnan(d.max_anisotropy) ? 1.0f : std::max(d.max_anisotropy, 1.0f);
    // Keeps function - 1 within the eight VkCompareOp values: 0 becomes 1 (never) and 15 becomes 8
    // (always).
    const uint32_t function = std::clamp<uint32_t>(d.compare >> 4, 1, 8);
    SamplerInfo s{};
    s.info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    s.info.magFilter = mag == 1 ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    // Odd values filter linearly within a level, and 4 and 5 also blend between levels. So 3 is
    // linear with the nearest level, and 4 is nearest with blended levels.
    s.info.minFilter = (min == 1 || min == 3 || min == 5) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    s.info.mipmapMode = (min == 4 || min == 5) ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    s.info.addressModeU = kAddressModes[wraps[0] & 7];
    s.info.addressModeV = kAddressModes[wraps[1] & 7];
    s.info.addressModeW = kAddressModes[wraps[2] & 7];
    s.info.mipLodBias = d.lod_bias;
    s.info.anisotropyEnable = max_anisotropy > 1.0f && anisotropy ? VK_TRUE : VK_FALSE;
    s.info.maxAnisotropy = max_anisotropy;
    s.info.compareEnable = (d.compare & 0xf) != 0 ? VK_TRUE : VK_FALSE;
    s.info.compareOp = static_cast<VkCompareOp>(function - 1);
    s.info.minLod = d.min_lod;
    // Filters 0 and 1 sample without mipmaps.
    s.info.maxLod = min <= 1 ? 0.25f : d.max_lod;
    s.info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    // Without a border wrap or device support, the transparent black set above remains.
    if ((IsBorder(wraps[0]) || IsBorder(wraps[1]) || IsBorder(wraps[2])) && custom_borders) {
        s.border.sType = VK_STRUCTURE_TYPE_SAMPLER_CUSTOM_BORDER_COLOR_CREATE_INFO_EXT;
        // Copies raw bits, so no conversion alters the colour.
        std::memcpy(&s.border.customBorderColor, d.border, sizeof d.border);
        s.border.format = VK_FORMAT_UNDEFINED;
        s.info.borderColor = VK_BORDER_COLOR_FLOAT_CUSTOM_EXT;
        s.custom_border = true;
    }
    return s;
}

VkSampler SamplerFor(uint64_t pool, uint32_t index) {
    SamplerDescriptor descriptor;
    {
        // This scope ends before any Vulkan work, so creating a sampler never blocks registration
        // or Finalize.
        std::shared_lock lock(g_sampler_pools_mu);
        auto* object = static_cast<SamplerPool*>(FindObject(pool, Type::samplerPool));
        if (object == nullptr) Fatal("nvn: a draw samples with sampler %u, but no sampler pool is set", index);
        std::lock_guard slots_lock(object->slots_mu);
        // The range test comes first and keeps the slot read inside the array.
        if (index < static_cast<uint32_t>(object->count) && object->slots[index].registered != 0) {
            descriptor = object->slots[index].descriptor;
        } else {
            static std::once_flag told;
            // Logged once per process, so only the first such index is named.
            std::call_once(told, [&] { Log("nvn: a draw names unregistered sampler %u: a default sampler stands in", index); });
            descriptor = DefaultDescriptor();
        }
    }
    descriptor.device = 0; // the device plays no part in the sampler
    Key key;
    // The cache compares bytes, not values: 0.0 and -0.0 in a float field give two separate
    // samplers.
    std::memcpy(key.data(), &descriptor, key.size());
    std::lock_guard lock(g_vk_samplers_mu);
    // operator[] inserts an empty handle on a miss. An entry that is still empty counts as a miss
    // the next time.
    auto& cached = g_vk_samplers[key];
    if (cached) return *cached;
    CheckForVulkan(descriptor);
    SamplerInfo info = MakeSamplerInfo(descriptor, Anisotropy(), CustomBorders());
    cached = Vk().device->GetLogical().CreateSampler(info.Chained());
    return *cached;
}

} // namespace rt::nvn
