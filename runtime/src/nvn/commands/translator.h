// The translation context of one submission, made on the submitting thread:
// the record translators change the submitting queue's render state
// through it, record into its command buffer and take space from its
// rings; what the recorded work uses is held until the submission retires.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "nvn/commands/gpu_view.h"
#include "nvn/commands/gpu_checks.h"
#include "nvn/objects/render_state.h"
#include "nvn/commands/rings.h"
#include "nvn/commands/write_back.h"
#include "video_core/vulkan_common/vulkan_resources.h"

namespace rt::nvn {

struct BufferCache;
struct CacheCopy;
struct DrawReuse;
struct ReadReuse;
struct ReuseCensus;

struct Translator {
    RenderState& state;
    Vulkan::vk::CommandBuffer cmd{};                         // being recorded
    UploadRing* upload = nullptr;                            // host-to-GPU data
    UploadRing* readback = nullptr;                          // GPU-to-host data
    std::vector<std::shared_ptr<const void>>* keep_alive = nullptr; // lives until the submission retires
    std::vector<WriteBack>* write_backs = nullptr;           // applied when the submission retires
    std::vector<EarlierWrites> earlier{};                    // the queue's submissions in flight, oldest first
    WriteIndex* index = nullptr;                             // over write_backs
    std::vector<IndirectCheck>* indirect_checks = nullptr;   // checked when the submission retires
    std::vector<CacheVerify>* cache_verifications = nullptr; // compared when the submission retires
    CopyStats* copy_stats = nullptr;                         // traced submissions only
    // Traced submissions: called with (compute program key, false) just
    // before a dispatch is recorded and (key, true) just after, to time it.
    std::function<void(uint64_t key, bool end)> dispatch_hook{};

    // Draws and dispatches.
    DescriptorArena* descriptors = nullptr;       // none outside a submission
    UploadRing* device = nullptr;                 // device-local: compute shaders' writes
    uint64_t write_mark = ~uint64_t{0};           // write-backs held when the current draw began
    const void* last_draw_time = nullptr;         // the last pipeline whose draw-time values were set
    std::shared_ptr<DrawReuse> draw_reuse{}; // the targets of the last draw
    // Copies recorded after a dispatch (source, destination) and their sizes.
    std::vector<std::pair<UploadRing::Slice, UploadRing::Slice>> after_dispatch{};
    std::vector<uint64_t> after_dispatch_sizes{};

    // A guest range already copied for this translation.
    struct SnapshotEntry {
        UploadRing::Slice slice{};
        uint64_t scanned = 0;     // write-list entries known not to touch the range
        uint64_t counters_hash = 0;
        bool hash_valid = false;
    };
    std::map<std::pair<uint64_t, uint64_t>, SnapshotEntry> snapshots{};
    std::shared_ptr<ReadReuse> reuse{}; // write counters, uniform windows, index ranges
    std::shared_ptr<ReuseCensus> census{}; // the previous draw's inputs

    // The queue's buffer cache (none when off) and the part's copies into it.
    std::shared_ptr<BufferCache> buffer_cache{};
    std::vector<CacheCopy>* cache_copies = nullptr;
    uint64_t submission = 0; // the part's number
    uint64_t retired = 0;    // the queue's newest retired submission when the part began

    // A span of upload memory filled page by page with guest memory as the
    // GPU sees it, shared by the part's reads that fall into it.
    struct Span {
        uint64_t end = 0;
        VkBuffer buffer = VK_NULL_HANDLE;
        uint64_t offset = 0;       // of the span's start in the buffer
        uint8_t* pointer = nullptr; // of the span's start; null when not mapped
        std::vector<uint64_t> page_fill; // per 4 KiB page: 0 unfilled, else the write-list position at the fill + 1
        uint64_t scanned = 0;            // write-list entries looked at
        struct Write {
            uint64_t start = 0;
            uint64_t end = 0;
            uint64_t index = 0; // in the write list
        };
        std::vector<Write> writes; // the list's writes over the span since it was made
    };
    std::multimap<uint64_t, Span> spans{};
    uint64_t largest_span = 0;

    // Keeps the object alive until the submission retires.
    void Hold(std::shared_ptr<const void> object) const;
};

} // namespace rt::nvn
