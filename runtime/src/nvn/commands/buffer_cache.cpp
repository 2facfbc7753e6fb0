/*
 * Hands out runs of 256 KiB blocks from one device-local buffer, and creates that buffer with the
 * size the environment asks for. `block_use` and `entries` describe the same blocks and have to
 * change together. Allocate marks a run used before an entry names it, so its caller must file an
 * entry for the run or clear the marks again. Eviction goes by an entry's `last_use` against the
 * submission the caller passes in, which keeps blocks used by later submissions in place.
 */
#include "nvn/commands/buffer_cache.h"

#include <algorithm>
#include <cstdlib>

#include "nvn/commands/draw_profile.h"
#include "nvn/vk_core.h"
#include "rt.h"

namespace rt::nvn {

// Indexed by Phase, so the order must follow the enum; RT_NVN_BUFFER_CACHE_KINDS is matched
// against these spellings.
const char* const kPhaseNames[kPhaseCount] = {"targets",  "pipeline", "cbufs",  "storage", "texel",      "textures",
                                              "images",   "vertex",   "index",  "record",  "bookkeeping"};
thread_local uint32_t t_phase = kPhaseBookkeeping;

namespace {

constexpr uint64_t kDefaultMb = 512;
constexpr uint64_t kLeastMb = 16;
constexpr VkBufferUsageFlags kEveryBufferUsage = 0xff;

// The first run of `blocks` free blocks, marked used; -1 when none.
int64_t FirstFit(std::vector<uint8_t>& use, uint32_t blocks) {
    // Length of the free run ending at block i. With use = 1,0,0,1 and two blocks wanted, it
    // reaches 2 at i = 2 and the run starts at 1.
    uint64_t run = 0;
    for (uint64_t i = 0; i < use.size(); ++i) {
        run = use[i] == 0 ? run + 1 : 0;
        if (run == blocks) {
            const uint64_t first = i + 1 - blocks;
            std::fill_n(use.begin() + static_cast<std::ptrdiff_t>(first), blocks, uint8_t{1});
            return static_cast<int64_t>(first);
        }
    }
    return -1;
}

} // namespace

int64_t BufferCache::Allocate(uint32_t blocks, uint64_t before) {
    // Zero must not reach FirstFit: a used block resets its run to 0, which would count as a
    // match.
    if (blocks == 0) return -1;
    const int64_t first = FirstFit(block_use, blocks);
    if (first >= 0) return first;
    std::vector<std::map<uint64_t, std::unique_ptr<Entry>>::iterator> candidates;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->second->last_use <= before) candidates.push_back(it);
    }
    if (candidates.empty()) return -1;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a->second->last_use < b->second->last_use; });
    uint64_t freed = 0;
    size_t i = 0;
    // Goes on until twice the request is freed and half the candidates are gone, so that the next
    // calls find room without evicting. For 4 blocks and ten 3-block candidates, three would free
    // enough, but five go.
    while ((freed < 2ull * blocks || i < candidates.size() / 2) && i < candidates.size()) {
        const Entry& entry = *candidates[i]->second;
        std::fill_n(block_use.begin() + entry.first_block, entry.blocks, uint8_t{0});
        freed += entry.blocks;
        entries.erase(candidates[i]);
        if (ProfileDrawsOn()) ++g_profile.cache_evicted;
        ++i;
    }
    if (freed == 0) return -1;
    // The freed blocks need not be adjacent, so this can still give -1.
    return FirstFit(block_use, blocks);
}

uint64_t BufferCacheMb(const char* value) {
    if (value == nullptr) return kDefaultMb;
    // Base 0 also takes hexadecimal; text without a number gives 0, which becomes the least size.
    const uint64_t mb = std::strtoull(value, nullptr, 0);
    return std::max(mb, kLeastMb);
}

std::shared_ptr<BufferCache> MakeBufferCache() {
    const char* on = std::getenv("RT_NVN_BUFFER_CACHE");
    if (on != nullptr && on[0] == '0') return nullptr;
    const uint64_t mb = BufferCacheMb(std::getenv("RT_NVN_BUFFER_CACHE_MB"));
    const uint64_t size = mb << 20;
    auto cache = std::make_shared<BufferCache>();
    cache->block_count = size / kCacheBlock;
    cache->block_use.assign(cache->block_count, 0);
    cache->buffer = Vk().allocator->CreateBuffer(
        {
            .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .size = size,
            .usage = kEveryBufferUsage,
            .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
            .queueFamilyIndexCount = 0,
            .pQueueFamilyIndices = nullptr,
        },
        Vulkan::MemoryUsage::DeviceLocal);
    Log("nvn: buffer cache: %llu MB of device memory (RT_NVN_BUFFER_CACHE_MB; RT_NVN_BUFFER_CACHE=0: off)",
        static_cast<unsigned long long>(mb));
    return cache;
}

VkBuffer CacheBuffer(const BufferCache& cache) { return *cache.buffer; }

} // namespace rt::nvn
