// NVN texture objects. Readers take the texture's state under a shared lock
// that initialisation and finalisation take exclusively, so a texture
// finalised (or initialised again) on one thread is never read after it is
// freed on another.
#include "nvn/objects/texture.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "nvn/guest_io.h"
#include "nvn/layer.h"
#include "nvn/objects/memory_pools.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// Builds a host Texture from the game's builder and answers queries about it. Initialize works out
// layout and storage address before taking the lock, then records the object both in the guest
// header and in g_textures. Getters look it up through the header and work on a copied Snapshot,
// so offset and size calculations run without the lock. The map serves to find a texture left from
// an earlier Initialize and to list the live ones.
std::shared_mutex g_textures_mu;
// Keyed by the guest address of the texture object, not of its storage. The map owns the pointers:
// whoever removes an entry also deletes the Texture.
auto& g_textures = *new std::unordered_map<uint64_t, Texture*>;
// Incremented before use, so the first texture gets id 1. Initialising the same address again
// gives a new id.
std::atomic<uint64_t> g_texture_ids{0};

struct Snapshot {
    TextureState state;
    uint64_t debug_id;
};

// The result is built before the lock is released, so the state and the id belong to the same
// texture.
Snapshot SnapshotOf(uint64_t texture) {
    std::shared_lock lock(g_textures_mu);
    const Texture* object = As<Texture>(texture, Type::texture);
    return {object->state, object->debug_id};
}

const TextureBuilder BuilderOf(uint64_t texture) { return SnapshotOf(texture).state.builder; }

bool nvnTextureInitialize(GuestContext*, uint64_t texture, uint64_t builder_address) {
    const auto builder = Load<TextureBuilder>(builder_address);
    if (builder.gl_name != 0) Fatal("nvn: textures from GL texture names are not supported");
    TextureState state{};
    state.builder = builder;
    std::string error;
    // An empty result means the builder can't be laid out, and `error` then holds the reason.
    const auto layout = ComputeLayout(builder, error);
    if (!layout) Fatal("nvn: %s", error.c_str());
    state.size = layout->size;
    state.alignment = layout->alignment;
    const PoolSpan pool = PoolOf(builder.pool);
    const uint64_t offset = static_cast<uint64_t>(builder.offset);
    // The order matters: once offset <= pool.size is known, the subtraction can't wrap, whereas
    // offset + size might. With a pool of 0x1000, offset 0xf00 and size 0x200, 0x200 exceeds the
    // 0x100 left. That is logged, and the texture is still created.
    if (builder.offset < 0 || offset > pool.size || state.size > pool.size - offset) {
        Log("nvn: nvnTextureInitialize: storage 0x%llx+0x%llx outside its pool (0x%llx bytes)",
            static_cast<unsigned long long>(offset), static_cast<unsigned long long>(state.size),
            static_cast<unsigned long long>(pool.size));
    }
    state.address = pool.start + offset;

    std::unique_lock lock(g_textures_mu);
    // Asks the map rather than the guest header, so bytes left in the game's memory can't pass for
    // an old texture.
    const auto old = g_textures.find(texture);
    if (old != g_textures.end()) {
        // Initialised again without Finalize: the old host object goes.
        delete old->second;
        g_textures.erase(old);
    }
    Texture* object = new Texture;
    object->address = texture;
    object->state = state;
    object->debug_id = ++g_texture_ids;
    PutHeader(texture, Type::texture, object);
    // Header and map change under one lock, so no reader sees one without the other.
    g_textures[texture] = object;
    return true;
}

void nvnTextureFinalize(GuestContext*, uint64_t texture) {
    std::unique_lock lock(g_textures_mu);
    // The object must be fetched before PutHeader clears the header that leads to it.
    Texture* object = As<Texture>(texture, Type::texture);
    // Without this, LiveTextureAddresses would follow a pointer to a freed texture.
    g_textures.erase(texture);
    PutHeader(texture, Type::texture, nullptr);
    delete object;
}

// The label is dropped; only the lookup is done.
void nvnTextureSetDebugLabel(GuestContext*, uint64_t texture, uint64_t) { SnapshotOf(texture); }

// Each of these getters takes its own snapshot, so two calls in a row may straddle an Initialize
// on another thread.
uint32_t nvnTextureGetFlags(GuestContext*, uint64_t t) { return BuilderOf(t).flags; }
uint32_t nvnTextureGetTarget(GuestContext*, uint64_t t) { return BuilderOf(t).target; }
uint32_t nvnTextureGetWidth(GuestContext*, uint64_t t) { return BuilderOf(t).width; }
uint32_t nvnTextureGetHeight(GuestContext*, uint64_t t) { return BuilderOf(t).height; }
uint32_t nvnTextureGetDepth(GuestContext*, uint64_t t) { return BuilderOf(t).depth; }
uint32_t nvnTextureGetLevels(GuestContext*, uint64_t t) { return BuilderOf(t).levels; }
uint32_t nvnTextureGetFormat(GuestContext*, uint64_t t) { return BuilderOf(t).format; }
uint32_t nvnTextureGetSamples(GuestContext*, uint64_t t) { return BuilderOf(t).samples; }
uint32_t nvnTextureGetDepthStencilMode(GuestContext*, uint64_t t) { return BuilderOf(t).depth_stencil_mode; }
int64_t nvnTextureGetStride(GuestContext*, uint64_t t) { return BuilderOf(t).stride; }
// Comes from the layout computed at Initialize, not from a builder field.
uint64_t nvnTextureGetStorageSize(GuestContext*, uint64_t t) { return SnapshotOf(t).state.size; }
uint64_t nvnTextureGetMemoryPool(GuestContext*, uint64_t t) { return BuilderOf(t).pool; }
int64_t nvnTextureGetMemoryOffset(GuestContext*, uint64_t t) { return BuilderOf(t).offset; }
uint64_t nvnTextureGetTextureAddress(GuestContext*, uint64_t t) { return SnapshotOf(t).state.address; }
uint64_t nvnTextureGetDebugID(GuestContext*, uint64_t t) { return SnapshotOf(t).debug_id; }

void nvnTextureGetSwizzle(GuestContext*, uint64_t t, uint64_t r, uint64_t g, uint64_t b, uint64_t a) {
    const TextureBuilder builder = BuilderOf(t);
    const uint64_t outs[4] = {r, g, b, a};
    // The uint32_t is spelled out so that four bytes are written whatever type the swizzle field
    // has.
    for (int i = 0; i < 4; ++i) Store<uint32_t>(outs[i], builder.swizzle[i]);
}

// A view address of 0 means level 0 and layer 0. With a view, a field counts only if its mask bit
// is set; otherwise it stays 0.
uint64_t nvnTextureGetViewOffset(GuestContext*, uint64_t t, uint64_t view_address) {
    const TextureBuilder builder = BuilderOf(t);
    uint32_t level = 0;
    uint32_t layer = 0;
    if (view_address != 0) {
        const auto view = Load<TextureView>(view_address);
        if ((view.mask & kViewLevels) != 0) level = view.base_level;
        if ((view.mask & kViewLayers) != 0) {
            // As an unsigned layer a negative one would name layer 2^32 - 1.
            if (view.first_layer < 0) Fatal("nvn: nvnTextureGetViewOffset: view layer %d", view.first_layer);
            layer = static_cast<uint32_t>(view.first_layer);
        }
    }
    std::string error;
    const auto offset = ViewOffset(builder, level, layer, error);
    // ViewOffset refuses by returning nothing, which is fatal here, so the game never gets a
    // made-up offset.
    if (!offset) Fatal("nvn: nvnTextureGetViewOffset: %s", error.c_str());
    return *offset;
}

uint64_t nvnTextureGetZCullStorageSize(GuestContext*, uint64_t t) {
    std::string error;
    const auto size = ZCullStorageSize(BuilderOf(t), error);
    if (!size) Fatal("nvn: nvnTextureGetZCullStorageSize for %s is not implemented yet", error.c_str());
    return *size;
}

const bool kRegistered = [] {
    NVN_ENTRY(nvnTextureInitialize);
    NVN_ENTRY(nvnTextureFinalize);
    NVN_ENTRY(nvnTextureSetDebugLabel);
    NVN_ENTRY(nvnTextureGetFlags);
    NVN_ENTRY(nvnTextureGetTarget);
    NVN_ENTRY(nvnTextureGetWidth);
    NVN_ENTRY(nvnTextureGetHeight);
    NVN_ENTRY(nvnTextureGetDepth);
    NVN_ENTRY(nvnTextureGetLevels);
    NVN_ENTRY(nvnTextureGetFormat);
    NVN_ENTRY(nvnTextureGetSamples);
    NVN_ENTRY(nvnTextureGetDepthStencilMode);
    NVN_ENTRY(nvnTextureGetStride);
    NVN_ENTRY(nvnTextureGetStorageSize);
    NVN_ENTRY(nvnTextureGetMemoryPool);
    NVN_ENTRY(nvnTextureGetMemoryOffset);
    NVN_ENTRY(nvnTextureGetTextureAddress);
    NVN_ENTRY(nvnTextureGetDebugID);
    NVN_ENTRY(nvnTextureGetSwizzle);
    NVN_ENTRY(nvnTextureGetViewOffset);
    NVN_ENTRY(nvnTextureGetZCullStorageSize);
    return true;
}();

} // namespace

// Returns a copy, which stays valid after the texture is finalised.
TextureState TextureStateOf(uint64_t address) { return SnapshotOf(address).state; }

// Gives storage addresses in ascending order as of one moment. Textures that share storage each
// add an entry, so duplicates are possible.
std::vector<uint64_t> LiveTextureAddresses() {
    std::vector<uint64_t> addresses;
    {
        std::shared_lock lock(g_textures_mu);
        addresses.reserve(g_textures.size());
        for (const auto& [guest, texture] : g_textures) addresses.push_back(texture->state.address);
    }
    // Sorting needs only the local copy, so the lock is already released.
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

} // namespace rt::nvn
