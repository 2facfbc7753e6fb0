// The process-wide image cache: one image per texture storage address,
// remade when the texture's shape or format changes, with eviction of
// images that a newer one overlaps or whose memory pool was finalised, and
// its statistics line.
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "env.h"
#include "nvn/objects/images.h"
#include "nvn/objects/memory_pools.h"
#include "nvn/objects/render.h"
#include "nvn/objects/texture.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// Maps a texture's storage address to its Vulkan image, under one mutex. ImageFor makes or remakes
// the image, evicts older images its storage overlaps, and readies it on the caller's command
// buffer. CachedImage looks up without making anything, and DropImagesIn removes images by address
// range. Each image made or dropped raises the generation counter, and the drops also feed the
// totals that LogImageCache prints.
struct Dropped {
    uint64_t count = 0;
    uint64_t bytes = 0;

    void Add(const TextureImage& image) {
        ++count;
        bytes += image.memory_size;
    }
};

// Guards g_images, g_max_storage and both drop totals. EvictOverlaps takes no lock itself, so its
// caller must hold this one.
std::mutex g_images_mu;
// Never destroyed: the images must not outlive the Vulkan core at exit.
std::map<uint64_t, std::shared_ptr<TextureImage>>& g_images = *new std::map<uint64_t, std::shared_ptr<TextureImage>>;
// Atomic so that ImageGeneration can read it without the mutex. A changed value means some image
// was made or dropped since the last read.
std::atomic<uint64_t> g_image_generation{0};
// The largest storage size given to EvictOverlaps so far. It never shrinks, and it bounds how far
// below a range an overlapping image can start.
uint64_t g_max_storage = 0;
Dropped g_dropped_overlap;
Dropped g_dropped_pool;

// Off with RT_NVN_KEEP_IMAGES set to anything not beginning with '0'.
bool EvictionOn() {
    static const bool on = [] {
        // Read once, at the first call. Unset, empty and "0" leave eviction on; "1" turns it off.
        const std::optional<std::string> value = env::Get("RT_NVN_KEEP_IMAGES");
        return !value.has_value() || value->empty() || (*value)[0] == '0';
    }();
    return on;
}

// The fields whose change needs another image (not the swizzle or the
// storage size).
bool SameShape(const TextureBuilder& a, const TextureBuilder& b) {
    // Compares the builder fields alone, so a texture that differs in swizzle keeps its image and
    // gets other views of it.
    return a.target == b.target && a.width == b.width && a.height == b.height && a.depth == b.depth &&
           a.levels == b.levels && a.format == b.format && a.flags == b.flags && a.samples == b.samples;
}

// Saturates instead of wrapping: a start 16 below UINT64_MAX with size 32 ends at UINT64_MAX,
// where a wrapped end would look lower than its start.
uint64_t End(uint64_t start, uint64_t size) { return size > UINT64_MAX - start ? UINT64_MAX : start + size; }

// Drops every other image whose storage overlaps [start, start + size).
void EvictOverlaps(uint64_t start, uint64_t size) {
    g_max_storage = std::max(g_max_storage, size);
    if (size == 0) return; // an empty range overlaps nothing
    const uint64_t end = End(start, size);
    // The map is ordered by start address, so the walk must begin early enough to meet images that
    // start below the range but reach into it. With a largest size of 0x1000 and start 0x5000 it
    // begins at 0x4000.
    auto it = g_images.lower_bound(start >= g_max_storage ? start - g_max_storage : 0);
    while (it != g_images.end() && it->first < end) {
        const TextureImage* other = it->second.get();
        // Ranges are half open: an image at 0x4000 of size 0x1000 ends at 0x5000 and stays, one at
        // 0x4800 ends at 0x5800 and goes. The size is that of the texture's storage, not of the
        // Vulkan allocation.
        if (it->first != start && other != nullptr && End(it->first, other->state.size) > start) {
            g_dropped_overlap.Add(*other);
            ++g_image_generation;
            // Releases the cache's reference; an image that others still share lives until they
            // let go.
            it = g_images.erase(it);
        } else {
            ++it;
        }
    }
}

double Megabytes(uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

struct Tally {
    uint64_t count = 0;
    uint64_t bytes = 0;

    void Add(uint64_t size) {
        ++count;
        bytes += size;
    }
};

} // namespace

std::shared_ptr<TextureImage> ImageFor(const TextureState& state, const Vulkan::vk::CommandBuffer& cmd) {
    std::lock_guard lock(g_images_mu);
    // Inserts an empty slot for a new address, which the test below treats like a changed shape.
    std::shared_ptr<TextureImage>& slot = g_images[state.address];
    if (!slot || !SameShape(slot->state.builder, state.builder)) {
        slot = MakeImage(state, true); // the old image lives on while submissions hold it
        ++g_image_generation;
        // Runs after the new image is in its slot; EvictOverlaps skips the entry at this very
        // address.
        if (EvictionOn()) EvictOverlaps(state.address, state.size);
    }
    std::shared_ptr<TextureImage> image = g_images[state.address];
    image->last_use = static_cast<int32_t>(Uptime().second);
    if (!image->ready) {
        // A layout transition of this kind cannot be recorded inside a render pass, so an open one
        // ends first. The ready flag makes this happen once per image.
        EndOpenPass(cmd);
        MoveToGeneral(cmd, *image);
        image->ready = true;
    }
    return image;
}

std::shared_ptr<TextureImage> CachedImage(const TextureState& state) {
    std::lock_guard lock(g_images_mu);
    const auto it = g_images.find(state.address);
    // A texture of another shape at the same address counts as a miss, and the lookup leaves
    // last_use alone.
    if (it == g_images.end() || !it->second || !SameShape(it->second->state.builder, state.builder)) return nullptr;
    return it->second;
}

uint64_t ImageGeneration() { return g_image_generation.load(); }

void DropImagesIn(uint64_t begin, uint64_t end) {
    if (!EvictionOn()) return;
    std::lock_guard lock(g_images_mu);
    // Goes by the start address: images with begin <= address < end are dropped.
    auto it = g_images.lower_bound(begin);
    while (it != g_images.end() && it->first < end) {
        if (it->second) g_dropped_pool.Add(*it->second);
        ++g_image_generation;
        it = g_images.erase(it);
    }
}

void LogImageCache() {
    // A copy of the values the report needs, so that the pool and texture lookups below run after
    // the cache mutex is released.
    struct Held {
        uint64_t address;
        uint64_t size;
        int32_t last_use;
        bool scaled;
    };
    std::vector<Held> held;
    Dropped overlap;
    Dropped pool;
    {
        std::lock_guard lock(g_images_mu);
        for (const auto& [address, image] : g_images) {
            if (image) held.push_back({address, image->memory_size, image->last_use, image->scale != 4});
        }
        overlap = g_dropped_overlap;
        pool = g_dropped_pool;
    }
    const std::vector<uint64_t> live = LiveTextureAddresses();
    const auto now = static_cast<int32_t>(Uptime().second);
    // The tallies overlap: an image idle for 400 seconds counts in all, idle_minute and idle_five.
    Tally all, scaled, idle_minute, idle_five, no_pool, no_texture;
    for (const Held& h : held) {
        all.Add(h.size);
        if (h.scaled) scaled.Add(h.size);
        if (now - h.last_use >= 60) idle_minute.Add(h.size);
        if (now - h.last_use >= 300) idle_five.Add(h.size);
        if (FindPool(h.address).pool == 0) no_pool.Add(h.size);
        // The binary search relies on the live addresses being in ascending order.
        if (!std::binary_search(live.begin(), live.end(), h.address)) no_texture.Add(h.size);
    }
    using ull = unsigned long long;
    Log("nvn images: %llu held, %.0f MB (scaled %llu, %.0f MB); unused for 1 min %llu, %.0f MB, for 5 min %llu, "
        "%.0f MB; in no memory pool %llu, %.0f MB; no live NVNtexture at their address %llu, %.0f MB (%zu "
        "textures); dropped so far: overlapped by a newer image %llu, %.0f MB, in finalised pools %llu, %.0f MB%s",
        ull(all.count), Megabytes(all.bytes), ull(scaled.count), Megabytes(scaled.bytes), ull(idle_minute.count),
        Megabytes(idle_minute.bytes), ull(idle_five.count), Megabytes(idle_five.bytes), ull(no_pool.count),
        Megabytes(no_pool.bytes), ull(no_texture.count), Megabytes(no_texture.bytes), live.size(),
        ull(overlap.count), Megabytes(overlap.bytes), ull(pool.count), Megabytes(pool.bytes),
        EvictionOn() ? "" : " (RT_NVN_KEEP_IMAGES=1)");
}

} // namespace rt::nvn
