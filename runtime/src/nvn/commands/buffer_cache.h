// The buffer cache: one device-local buffer per queue, cut into 256 KiB
// blocks, holding copies of guest ranges that draws read. A read is served
// from it when no pending GPU write touches the range and the guest pages
// it covers are unchanged since they were copied (write tracking); only
// changed pages are copied again, before the part's commands run.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <vulkan/vulkan_core.h>

#include "video_core/vulkan_common/vulkan_resources.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace rt::nvn {

inline constexpr uint64_t kCacheBlock = 256 * 1024;
inline constexpr uint64_t kCachePage = 4096;

// What the draw translation is reading; the cache serves only buffer reads.
enum Phase : uint32_t {
    kPhaseTargets = 0,
    kPhasePipeline = 1,
    kPhaseCbufs = 2,
    kPhaseStorage = 3,
    kPhaseTexel = 4,
    kPhaseTextures = 5,
    kPhaseImages = 6,
    kPhaseVertex = 7,
    kPhaseIndex = 8,
    kPhaseRecord = 9,
    kPhaseBookkeeping = 10,
};
inline constexpr uint32_t kPhaseCount = 11;
extern const char* const kPhaseNames[kPhaseCount];
extern thread_local uint32_t t_phase;

// Makes `phase` the thread's running phase; while a draw's phases are
// timed (DrawPhases, draw_profile.h), the time up to now goes to the phase
// that ran until now.
void PhaseSwitch(uint32_t phase);

// Sets the thread's phase for a scope.
class PhaseScope {
public:
    explicit PhaseScope(uint32_t phase) : saved_(t_phase) { PhaseSwitch(phase); }
    ~PhaseScope() { PhaseSwitch(saved_); }
    PhaseScope(const PhaseScope&) = delete;
    PhaseScope& operator=(const PhaseScope&) = delete;

private:
    uint32_t saved_;
};

struct BufferCache {
    struct Entry {
        uint64_t start = 0;  // guest address, a multiple of 256 KiB
        uint64_t end = 0;    // exclusive, a multiple of 256 KiB
        uint64_t offset = 0; // of start in the cache buffer
        uint32_t first_block = 0;
        uint32_t blocks = 0;
        std::vector<uint32_t> page_generation; // write-tracking generation at the copy
        std::vector<uint64_t> page_submission; // submission that copied or confirmed the page; 0: never copied
        uint64_t last_use = 0;
        uint64_t pending_for = 0;
        uint64_t pending_scanned = 0;
        std::vector<std::pair<uint64_t, uint64_t>> pending_ranges; // [start, end) written in flight
        std::vector<uint8_t> check_copy; // RT_NVN_BUFFER_CACHE_CHECK: the guest bytes as copied
    };

    // Marks `blocks` consecutive free blocks used and returns the first,
    // evicting entries last used at most by submission `before` when none
    // are free; -1 when no run can be found.
    int64_t Allocate(uint32_t blocks, uint64_t before);

    Vulkan::vk::Buffer buffer;
    uint64_t block_count = 0;
    std::vector<uint8_t> block_use; // 1: the block belongs to an entry
    std::map<uint64_t, std::unique_ptr<Entry>> entries;
    uint64_t largest_span = 0;
};

// A copy into the cache buffer, recorded before the part's commands.
struct CacheCopy {
    VkBuffer source = VK_NULL_HANDLE;
    VkBufferCopy region{};
};

// RT_NVN_BUFFER_CACHE (on unless it begins with "0") and the cache of
// RT_NVN_BUFFER_CACHE_MB megabytes (512, at least 16); null when off.
std::shared_ptr<BufferCache> MakeBufferCache();
VkBuffer CacheBuffer(const BufferCache& cache);
// The size in MB that a RT_NVN_BUFFER_CACHE_MB value asks for (null: unset).
uint64_t BufferCacheMb(const char* value);

} // namespace rt::nvn
