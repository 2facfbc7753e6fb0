// The generic texture cache: one host image per distinct guest image,
// found by GPU and device address, with overlapping images merged, aliased
// or kept apart, and host memory freed by budget. P supplies the host side:
// the runtime and its image, view, sampler, framebuffer, allocation and
// staging types, and the device memory manager.
#pragma once

#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <boost/container/small_vector.hpp>

#include "common/cityhash.h"
#include "common/common_types.h"
#include "common/lru_cache.h"
#include "common/scratch_buffer.h"
#include "common/slot_vector.h"
#include "common/thread_worker.h"
#include "video_core/control/channel_state_cache.h"
#include "video_core/engines/fermi_2d.h"
#include "video_core/engines/maxwell_dma.h"
#include "video_core/framebuffer_config.h"
#include "video_core/texture_cache/image_base.h"
#include "video_core/texture_cache/image_overlap.h"
#include "video_core/texture_cache/image_swizzle.h"
#include "video_core/texture_cache/image_view_base.h"
#include "video_core/texture_cache/render_targets.h"
#include "video_core/texture_cache/types.h"
#include "video_core/textures/texture.h"

// The framebuffer key's hash: the nine view ids, the eight draw-buffer
// bytes as one word and the size as one word, combined by XOR.
template <>
struct std::hash<VideoCommon::RenderTargets> {
    size_t operator()(const VideoCommon::RenderTargets& rt) const noexcept {
        u64 value = rt.depth_buffer_id.index;
        for (const Common::SlotId id : rt.color_buffer_ids) {
            value ^= id.index;
        }
        u64 draw_buffers = 0;
        std::memcpy(&draw_buffers, rt.draw_buffers.data(), sizeof(draw_buffers));
        value ^= draw_buffers;
        value ^= (static_cast<u64>(rt.size.width) << 32) | rt.size.height;
        return static_cast<size_t>(value);
    }
};

namespace VideoCommon {

using ImageAllocId = Common::SlotId;
using FramebufferId = Common::SlotId;
using MapViewId = Common::SlotId;

inline constexpr ImageViewId NULL_IMAGE_VIEW_ID{0};
// A cached view id that must be resolved again before use.
inline constexpr ImageViewId CORRUPT_ID{0xFFFFFFFE};

// Identity hash: page numbers are spread well enough already.
struct IdentityHash {
    size_t operator()(u64 value) const noexcept {
        return static_cast<size_t>(value);
    }
};

using GpuPageMap = absl::flat_hash_map<u64, std::vector<ImageId>, IdentityHash>;

// Hash of a whole 32-byte texture or sampler descriptor.
struct DescriptorHash {
    template <typename Descriptor>
    size_t operator()(const Descriptor& descriptor) const noexcept {
        static_assert(sizeof(Descriptor) == 32);
        return static_cast<size_t>(Common::CityHash64(reinterpret_cast<const char*>(&descriptor), sizeof(descriptor)));
    }
};

// A channel's mirror of one descriptor table in guest memory: which
// entries were read since the table last moved or changed its limit, and
// their values.
template <typename Descriptor>
struct DescriptorTableMirror {
    std::vector<u64> read_bits;
    std::vector<Descriptor> descriptors;
    GPUVAddr gpu_addr = 0;
    u32 limit = 0;

    // Whether the index may be looked up: not above the guest's limit and
    // inside the storage (which is capped, and empty before the first
    // synchronisation).
    [[nodiscard]] bool Holds(u32 index) const noexcept {
        return index <= limit && u64{index} + 1 < descriptors.size();
    }
    [[nodiscard]] bool IsRead(u32 index) const noexcept {
        return ((read_bits[index / 64] >> (index % 64)) & 1) != 0;
    }
    void MarkRead(u32 index) noexcept {
        read_bits[index / 64] |= u64{1} << (index % 64);
    }
};

// The slot key of a descriptor index: bit 31 set for the compute engine's
// tables.
[[nodiscard]] constexpr u32 DescriptorSlotKey(u32 index, bool is_compute) noexcept {
    return index | (static_cast<u32>(is_compute) << 31);
}

// The texture cache's record of one GPU channel.
struct TextureCacheChannelInfo : ChannelInfo {
    explicit TextureCacheChannelInfo(Tegra::Control::ChannelState& state) : ChannelInfo{state} {}

    DescriptorTableMirror<Tegra::Texture::TICEntry> tic_table_3d;
    DescriptorTableMirror<Tegra::Texture::TSCEntry> tsc_table_3d;
    DescriptorTableMirror<Tegra::Texture::TICEntry> tic_table_compute;
    DescriptorTableMirror<Tegra::Texture::TSCEntry> tsc_table_compute;
    // One view and one sampler per distinct descriptor, shared by every
    // index and both engines of the channel.
    absl::flat_hash_map<Tegra::Texture::TICEntry, ImageViewId, DescriptorHash> views_by_descriptor;
    absl::flat_hash_map<Tegra::Texture::TSCEntry, SamplerId, DescriptorHash> samplers_by_descriptor;
    // What each slot key resolved to when its descriptor was last read.
    absl::flat_hash_map<u32, SamplerId> sampler_id_cache;
    absl::flat_hash_map<u32, ImageViewId> view_id_cache;

    GpuPageMap* gpu_page_table = nullptr;
    GpuPageMap* sparse_page_table = nullptr;
};

// One entry of a batch of descriptor lookups.
struct ImageViewInOut {
    u32 index = 0;          // in: the texture descriptor index
    bool blacklist = false; // in: the shader needs the texture at guest resolution
    ImageViewId id{};       // out
};

// One CPU decode handed to the "TextureDecoder" worker. The worker writes
// `decoded` and `copies` and then sets `complete` under `mutex`; the frame
// tick uploads the result. `image_id` is cleared when the image is deleted
// first, and the result is then dropped.
struct AsyncDecodeContext {
    ImageId image_id;
    Common::ScratchBuffer<u8> decoded;
    boost::container::small_vector<BufferImageCopy, 16> copies;
    std::mutex mutex;
    std::atomic_bool complete = false;
};

template <typename P>
class TextureCache : public ChannelSetupCaches<TextureCacheChannelInfo> {
    using Runtime = typename P::Runtime;
    using Image = typename P::Image;
    using ImageAlloc = typename P::ImageAlloc;
    using ImageView = typename P::ImageView;
    using Sampler = typename P::Sampler;
    using Framebuffer = typename P::Framebuffer;
    using DeviceMemory = typename P::DeviceMemory;
    using StagingBufferRef = typename P::StagingBufferRef;

public:
    static constexpr u64 PELK_PAGEBITS = 20;
    static constexpr u64 TARGET_THRESHOLD = 4ULL << 30;
    static constexpr s64 DEFAULT_EXPECTED_MEMORY = 0x47D00000; // 1149 MiB
    static constexpr s64 DEFAULT_CRITICAL_MEMORY = 0x67100000; // 1649 MiB
    static constexpr size_t TICKS_TO_DESTROY = 8;
    // Fake device addresses of images without any device mapping start
    // here; they never alias real device memory.
    static constexpr VAddr UNBACKED_BASE = 0xFFFFFEFFFFFFFFFFULL;

    explicit TextureCache(Runtime& runtime, DeviceMemory& device_memory);
    ~TextureCache() override;

    void CreateChannel(Tegra::Control::ChannelState& channel) override;
    void OnGPUASRegister(u64 address_space_id) override;

    void TickFrame();

    // Lookup and insertion; none (the invalid id) when nothing is found or
    // the image cannot be made.
    [[nodiscard]] ImageId FindImage(const ImageInfo& info, GPUVAddr gpu_addr, RelaxedOptions options);
    [[nodiscard]] ImageId FindDMAImage(const ImageInfo& info, GPUVAddr gpu_addr);
    // 0 (the null image) when the copy engine is to copy by itself.
    [[nodiscard]] ImageId DmaImageId(const Tegra::DMA::ImageOperand& operand, bool for_upload);
    [[nodiscard]] ImageId InsertImage(const ImageInfo& info, GPUVAddr gpu_addr, RelaxedOptions options);
    [[nodiscard]] ImageId FindOrInsertImage(const ImageInfo& info, GPUVAddr gpu_addr,
                                            RelaxedOptions options = {});

    void PrepareImage(ImageId image_id, bool is_modification, bool invalidate);
    void PrepareImageView(ImageViewId view_id, bool is_modification, bool invalidate);
    void MarkModification(ImageId image_id) noexcept {
        MarkModification(image_slots[image_id]);
    }
    void MarkModification(ImageBase& image) noexcept {
        image.flags |= ImageFlagBits::GpuDirty;
        image.modified_tick = ++modification_counter;
    }

    [[nodiscard]] bool IsRescaling() const noexcept {
        return targets_rescaled;
    }
    [[nodiscard]] bool IsRescaling(const ImageViewBase& image_view) const noexcept {
        return !image_view.IsBuffer() && image_slots[image_view.image_id].HasFlag(ImageFlagBits::Rescaled);
    }

    // Coherence with guest memory (device addresses unless named GPU).
    void WriteMemory(VAddr device_addr, u64 size);
    [[nodiscard]] bool IsRegionGpuModified(VAddr device_addr, u64 size);
    struct FlushArea {
        VAddr start_address;
        VAddr end_address; // exclusive
        bool preemptive;
    };
    [[nodiscard]] std::optional<FlushArea> GetFlushArea(VAddr device_addr, u64 size);
    void DownloadMemory(VAddr device_addr, u64 size);
    void UnmapMemory(VAddr device_addr, u64 size);
    void UnmapGPUMemory(u64 address_space_id, GPUVAddr gpu_addr, u64 size);

    // Downloads delivered to guest memory when their fence is reached.
    using BufferHandle = decltype(StagingBufferRef::buffer);
    void DownloadImageIntoBuffer(Image* image, BufferHandle buffer, u64 buffer_offset,
                                 std::span<const BufferImageCopy> copies, GPUVAddr gpu_addr, u64 size);
    [[nodiscard]] bool HasUncommittedFlushes() const noexcept {
        return !uncommitted_downloads.empty();
    }
    [[nodiscard]] bool ShouldWaitAsyncFlushes() const noexcept {
        return !committed_downloads.empty() && !committed_downloads.front().empty();
    }
    void CommitAsyncFlushes();
    void PopAsyncFlushes();

    // Copy-engine access to a cached image.
    std::optional<SubresourceBase> PrepareDmaImage(ImageId image_id, GPUVAddr gpu_addr, bool mark_as_modified);
    [[nodiscard]] std::pair<Image*, BufferImageCopy> DmaBufferImageCopy(const Tegra::DMA::ImageCopy& copy_info,
                                                                       const Tegra::DMA::BufferOperand& buffer_operand,
                                                                       const Tegra::DMA::ImageOperand& image_operand,
                                                                       ImageId image_id, bool modifies_image);

    // Descriptor tables, samplers and views.
    void SynchronizeDescriptors(bool compute);
    [[nodiscard]] SamplerId GetSamplerId(u32 index, bool compute);
    [[nodiscard]] Sampler* GetSampler(u32 index, bool compute);
    [[nodiscard]] ImageViewId VisitImageView(u32 index, bool is_compute);
    [[nodiscard]] ImageView& GetImageView(u32 index);
    void FillImageViews(std::span<ImageViewInOut> views, bool is_compute, bool has_blacklists);
    void CheckFeedbackLoop(std::span<const ImageViewInOut> views);

    // Render targets, framebuffers and 2D blits.
    void UpdateRenderTargets(bool is_clear);
    [[nodiscard]] Framebuffer* GetFramebuffer();
    FramebufferId GetFramebufferId(const RenderTargets& key);
    std::pair<FramebufferId, ImageViewId> RenderTargetFromImage(ImageId image_id, const ImageViewInfo& view_info);
    [[nodiscard]] std::pair<ImageView*, bool> TryFindFramebufferImageView(const Tegra::FramebufferConfig& layer,
                                                                         VAddr device_addr);
    struct BlitImagePair {
        ImageId dst_id;
        ImageId src_id;
        ZirerOvod::Surface::PixelFormat dst_format;
        ZirerOvod::Surface::PixelFormat src_format;
    };
    [[nodiscard]] std::optional<BlitImagePair> GetBlitImages(const Tegra::Engines::Fermi2D::Surface& dst,
                                                             const Tegra::Engines::Fermi2D::Surface& src,
                                                             const Tegra::Engines::Fermi2D::Config& copy);
    bool BlitImage(const Tegra::Engines::Fermi2D::Surface& dst, const Tegra::Engines::Fermi2D::Surface& src,
                   const Tegra::Engines::Fermi2D::Config& copy);

    [[nodiscard]] Image& GetImage(ImageId id) noexcept {
        return image_slots[id];
    }
    [[nodiscard]] Sampler& GetSampler(SamplerId id) noexcept {
        return sampler_slots[id];
    }
    [[nodiscard]] ImageView& GetImageView(ImageViewId id) noexcept {
        return view_slots[id];
    }

    std::recursive_mutex mutex;

protected:
    struct JoinCopy {
        bool by_alias;
        ImageId id;
    };

    // A GPU buffer range that receives downloaded bytes.
    struct BufferDownload {
        GPUVAddr gpu_address;
        u64 byte_size;
        u64 address_space; // of the GPU address, bound when the download was queued
    };
    // One download waiting for its fence: an image (`slot` an image id) or
    // a buffer (`slot` a download_slots id), its bytes in staging buffer
    // `staging_index` of the list committed with it.
    struct PendingDownload {
        bool is_image;
        u64 staging_index;
        Common::SlotId slot; // invalid once a committed image download's image was deleted
        // Where an image's bytes start in its staging buffer's mapped span
        // (set at commit).
        u64 staging_offset = 0;
    };
    // A large 3D BCn image read from guest memory and unswizzled on the GPU
    // over several frames.
    struct PendingUnswizzle {
        ImageId image_id;
        ImageInfo info;
        u64 bytes_read = 0;
        u64 total_bytes = 0;
        StagingBufferRef staging{};
        u64 bytes_uploaded = 0;
        u64 slice_bytes = 0;
        bool started = false;
    };

    // Region walks.
    template <typename Func>
    void ForEachImageInRegion(VAddr device_addr, u64 size, Func&& func);
    template <typename Func>
    void ForEachSparseImageInRegion(u64 address_space_id, GPUVAddr gpu_addr, u64 size, Func&& func);
    template <typename Func>
    void ForEachSparseSegment(ImageBase& image, Func&& func);
    // The page table (or sparse page table) of the address space the image
    // was registered in; null if that address space is unknown.
    GpuPageMap* RegisteredPageTable(const ImageBase& image, bool sparse);
    // The memory manager of an address space; null if unknown.
    Tegra::MemoryManager* AddressSpaceMemory(u64 address_space_id) const;
    template <typename Func>
    static void ForEachPage(u64 addr, u64 size, Func&& func);

    std::optional<VAddr> ResolveDeviceAddress(const ImageInfo& info, GPUVAddr gpu_addr) const;
    ImageId JoinImages(const ImageInfo& info, GPUVAddr gpu_addr, VAddr device_addr);
    void DecideJoinScale(const ImageInfo& info, bool& rescale);
    void ClassifyOverlap(ImageId overlap_id, ImageInfo& new_info, GPUVAddr& gpu_addr, VAddr& device_addr,
                         bool linear, const ImageInfo& info);
    void LinkJoinedImages(ImageId new_id);
    void MergeJoinCopies(ImageId new_id, const ImageInfo& new_info);

    // Registration, tracking and deletion.
    void RegisterImage(ImageId image_id);
    void UnregisterImage(ImageId image_id);
    void TrackImage(ImageBase& image, ImageId image_id);
    void UntrackImage(ImageBase& image, ImageId image_id);
    void DeleteImage(ImageId image_id, bool immediate = false);
    void RemoveImageViewReferences(std::span<const ImageViewId> removed_views);
    void RemoveFramebuffers(std::span<const ImageViewId> removed_views);
    void DropFromPageList(std::vector<ImageId>* list, u64 page, ImageId id);
    void DropMapViewFromPage(u64 page, MapViewId id);
    void ResetChannelViewCaches();
    void SetRenderTargetsDirty();
    [[nodiscard]] static u64 ImageFootprint(const ImageBase& image) noexcept;

    // Aliases and rescaling.
    void SynchronizeAliases(ImageId image_id);
    void CopyImage(ImageId dst_id, ImageId src_id, std::vector<ImageCopy> copies);
    void ConvertImageByDraw(ImageId dst_id, ImageId src_id, std::span<const ImageCopy> copies);
    ImageViewId FindOrEmplaceImageView(ImageId image_id, const ImageViewInfo& view_info);
    [[nodiscard]] bool IsFullClear(ImageViewId id);
    bool RescaleRenderTargets();

    // Guest memory coherence.
    void DropQueuedDownloads(ImageId image_id);

    // Descriptors and samplers.
    template <typename Descriptor>
    bool ResizeMirror(DescriptorTableMirror<Descriptor>& mirror, GPUVAddr gpu_addr, u32 limit);
    [[nodiscard]] SamplerId FindSampler(const Tegra::Texture::TSCEntry& config, bool compute);
    void EnforceSamplerBudget();
    void TrimInactiveSamplers(u64 budget);
    [[nodiscard]] std::optional<u64> QuerySamplerBudget() const;
    [[nodiscard]] ImageViewId CreateImageView(const Tegra::Texture::TICEntry& config);
    [[nodiscard]] Tegra::Engines::Maxwell3D* Engine3D() const;
    [[nodiscard]] Tegra::Engines::KeplerCompute* EngineCompute() const;

    // Render targets.
    [[nodiscard]] ImageViewId FindColorBuffer(size_t index);
    [[nodiscard]] ImageViewId FindDepthBuffer();
    [[nodiscard]] ImageViewId FindRenderTargetView(const ImageInfo& info, GPUVAddr gpu_addr);
    void BindRenderTarget(ImageViewId* target, ImageViewId new_id);
    void PrepareRenderTargets(bool is_clear);
    void RecordBoundTargets();
    [[nodiscard]] bool ImageCanRescale(ImageBase& image);
    [[nodiscard]] u64 GetScaledImageSizeBytes(const ImageBase& image) const noexcept;
    bool ScaleUp(Image& image);
    bool ScaleDown(Image& image);
    void InvalidateScale(Image& image);

    // Uploads from guest memory, now or over later frames.
    void RefreshContents(Image& image, ImageId image_id);
    void UploadImageContents(Image& image, StagingBufferRef& staging);
    [[nodiscard]] std::span<const u8> GuestBytes(const Image& image);
    void QueueAsyncDecode(Image& image, ImageId image_id);
    void TickAsyncDecode();
    void QueueAsyncUnswizzle(Image& image, ImageId image_id);
    void TickAsyncUnswizzle();
    void StartUnswizzle(PendingUnswizzle& task, Image& image);
    void DropAsyncWork(ImageId image_id);
    void ReadUnswizzleSettings();

    // Memory budget.
    void RunGarbageCollector();
    void WriteBackImage(Image& image);

    Runtime& runtime;
    DeviceMemory& device_memory;

    std::deque<GpuPageMap> gpu_page_tables;

    RenderTargets render_targets;
    u64 render_targets_serial = 0;
    u32 bound_target_mask = 0;
    std::array<ImageId, 9> bound_target_images{};

    u64 descriptor_serial = 0;
    u64 feedback_rt_serial = 0;
    u64 feedback_descriptor_serial = 0;
    bool feedback_loop_found = false;

    FramebufferId cached_framebuffer_id{};
    u64 cached_framebuffer_serial = 0;
    absl::flat_hash_map<RenderTargets, FramebufferId> framebuffers;

    absl::flat_hash_map<u64, std::vector<MapViewId>, IdentityHash> cpu_page_table;
    absl::flat_hash_map<ImageId, boost::container::small_vector<MapViewId, 16>> sparse_views;

    VAddr unbacked_address_cursor = 0;

    bool images_deleted = false;
    bool targets_rescaled = false;

    u64 used_memory = 0;
    u64 gc_threshold = 0;
    u64 expected_memory_limit = 0;
    u64 critical_memory_limit = 0;

    // Limits of the asynchronous unswizzle, all 0 when it is off.
    u64 unswizzle_min_size = 0;
    u64 unswizzle_stream_bytes = 0;
    u32 unswizzle_chunk_slices = 0;

    Common::SlotVector<Image> image_slots;
    Common::SlotVector<ImageMapView> map_view_slots;
    Common::SlotVector<ImageView> view_slots;
    Common::SlotVector<ImageAlloc> alloc_slots;
    Common::SlotVector<Sampler> sampler_slots;
    Common::SlotVector<Framebuffer> framebuffer_slots;
    Common::SlotVector<BufferDownload> download_slots;

    // Downloads since the last fence commit, and one batch per committed
    // fence (oldest first); staging buffers whose bytes were delivered wait
    // for the next frame tick.
    std::vector<PendingDownload> uncommitted_downloads;
    std::deque<std::vector<PendingDownload>> committed_downloads;
    std::vector<StagingBufferRef> uncommitted_staging;
    std::deque<std::vector<StagingBufferRef>> committed_staging;
    std::deque<StagingBufferRef> staging_to_free;

    Common::LeastRecentlyUsedCache<ImageId, u64> lru;

    // Objects deleted while the GPU may still use them wait here until
    // TICKS_TO_DESTROY frame ticks have passed.
    template <typename T>
    struct DelayedDeleteRing {
        void Push(T&& object) {
            buckets[index].push_back(std::move(object));
        }
        void Tick() {
            index = (index + 1) % TICKS_TO_DESTROY;
            buckets[index].clear();
        }
        size_t index = 0;
        std::array<std::vector<T>, TICKS_TO_DESTROY> buckets;
    };
    DelayedDeleteRing<Image> retired_images;
    DelayedDeleteRing<ImageView> retired_views;
    DelayedDeleteRing<Framebuffer> retired_framebuffers;
    DelayedDeleteRing<Sampler> retired_samplers;

    absl::flat_hash_map<GPUVAddr, ImageAllocId> alloc_by_gpu_addr;

    Common::ScratchBuffer<u8> swizzle_scratch;
    Common::ScratchBuffer<u8> unswizzle_scratch;

    u64 modification_counter = 0;
    u64 current_frame = 0;
    u64 last_sampler_trim_frame = ~u64{0};
    // A sampler trim never reclaims the sampler whose creation started it.
    SamplerId newest_sampler{};

    Common::StatefulThreadWorker<> decode_worker;
    std::vector<std::unique_ptr<AsyncDecodeContext>> decode_jobs;
    std::deque<PendingUnswizzle> unswizzle_queue;
    u8 unswizzle_pause = 0;

    // Working sets of JoinImages, kept to reuse their storage.
    absl::flat_hash_set<ImageId> join_seen;
    boost::container::small_vector<ImageId, 4> join_left_aliases;
    boost::container::small_vector<ImageId, 4> join_right_aliases;
    std::vector<ImageId> join_ignored; // in insertion order, without repeats
    boost::container::small_vector<ImageId, 4> join_bad_overlaps;
    boost::container::small_vector<JoinCopy, 4> join_copies;
    absl::flat_hash_map<ImageId, u64> join_alias_index;
};

} // namespace VideoCommon

