// A texture cache over a fake host side: a runtime that records its calls
// and reports settable device memory figures, images, views, samplers and
// framebuffers that count how many of them are alive, and a device memory
// manager that keeps the cached-use count of every 4 KiB page. GPU
// addresses go through a real GPU memory manager over fake device memory.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/settings.h"
#include "gpu_memory_fixture.h"
#include "video_core/control/channel_state.h"
#include "video_core/dirty_flags.h"
#include "video_core/engines/kepler_compute.h"
#include "video_core/engines/maxwell_3d.h"
#include "video_core/texture_cache/image_swizzle.h"
#include "video_core/texture_cache/image_view_base.h"
#include "video_core/texture_cache/texture_cache.h"

namespace FakeTextureCache {

using namespace VideoCommon;

// Counts live objects of a kind; a moved-from object no longer counts.
template <typename Tag>
struct LiveCounter {
    // One count per Tag for the whole test program. It is not reset between tests, so whatever
    // outlives a test is still counted in the next.
    static inline int live = 0;
    LiveCounter() {
        ++live;
    }
    // Takes over the other object's count without adding one: after a move live is unchanged, and
    // destroying the emptied source subtracts nothing. Declaring the moves also removes copying,
    // so a type with this member can't be copied by accident.
    LiveCounter(LiveCounter&& other) noexcept : counted{std::exchange(other.counted, false)} {}
    // The object being overwritten ends here, so its count is dropped before the other's is taken
    // over. With two live objects, assigning one to the other leaves live at 1.
    LiveCounter& operator=(LiveCounter&& other) noexcept {
        if (counted) {
            --live;
        }
        counted = std::exchange(other.counted, false);
        return *this;
    }
    ~LiveCounter() {
        if (counted) {
            --live;
        }
    }
    bool counted = true;
};

// Copies of a reference share one allocation through bytes, so what is written through one is seen
// through the others. mapped_span points into that allocation and is valid as long as some copy
// still holds it.
struct StagingRef {
    u64 id = 0; // 1, 2, ... in order of hand-out
    u64 buffer = 0; // the staging id as a buffer handle
    std::shared_ptr<std::vector<u8>> bytes;
    // Counted from the start of the pool, like base_offset. The index into mapped_span is
    // therefore offset - base_offset.
    u64 offset = 0;
    u64 base_offset = 0; // offset at hand-out; mapped_span starts there
    std::span<u8> mapped_span;
};

// Images are noted by GPU address and not by pointer, so a record can still be read after its
// images were deleted or moved.
struct RecordedCopy {
    GPUVAddr dst;
    GPUVAddr src;
    std::vector<ImageCopy> copies;
    bool msaa = false;
};

// Image and Runtime refer to each other. The functions that look inside Runtime are therefore
// defined below it.
class Runtime;

class Image : public ImageBase {
public:
    // The null image has no runtime, so runtime stays null, but it does count as a live image.
    explicit Image(const NullImageParams& params) : ImageBase{params} {}
    Image(Runtime& runtime_, const ImageInfo& info, GPUVAddr gpu_addr, VAddr cpu_addr)
        : ImageBase{info, gpu_addr, cpu_addr}, runtime{&runtime_} {
        // Has to follow the base constructor, which sets the flags. The mask is static, so a test
        // that changes it affects later tests until it is put back.
        flags &= ~cleared_at_birth;
    }
    // Flags new images are made without (a test that must not upload a
    // huge image clears CpuDirty).
    static inline ImageFlagBits cleared_at_birth{};
    // The defaulted moves carry counter along, which keeps the live count right when images change
    // their place in storage.
    Image(Image&&) noexcept = default;
    Image& operator=(Image&&) noexcept = default;

    // Returns true just when the state changed: nothing happens without active resolution scaling
    // or on an image that is already rescaled.
    bool ScaleUp(bool) {
        if (!Settings::values.resolution_info.active.load() || HasFlag(ImageFlagBits::Rescaled)) {
            return false;
        }
        flags |= ImageFlagBits::Rescaled;
        was_rescaled = true;
        return true;
    }
    // The reverse of ScaleUp. It clears the flag but leaves was_rescaled set, so that field tells
    // whether the image was ever scaled up.
    bool ScaleDown(bool) {
        if (!Settings::values.resolution_info.active.load() || !HasFlag(ImageFlagBits::Rescaled)) {
            return false;
        }
        flags &= ~ImageFlagBits::Rescaled;
        return true;
    }
    bool IsRescaled() const {
        return HasFlag(ImageFlagBits::Rescaled);
    }
    // A download writes download_byte into every staging byte it covers
    // and is recorded with the staging buffer and offset it went to.
    void DownloadMemory(StagingRef& staging, std::span<const BufferImageCopy>) {
        ++downloads;
        download_targets.push_back({staging.id, staging.offset});
        // Turns the pool offset into an index of mapped_span. With base_offset 0x100, offset 0x140
        // and an image of 0x80 bytes, a span of 0x90 bytes is filled from 0x40 to 0x90, cut off at
        // its end.
        const u64 start = staging.offset - staging.base_offset;
        const u64 end = std::min<u64>(start + unswizzled_size_bytes, staging.mapped_span.size());
        for (u64 i = start; i < end; ++i) {
            staging.mapped_span[i] = download_byte;
        }
    }
    // Into several buffers at once; staging buffers among them get
    // download_byte over the image's unswizzled size.
    void DownloadMemory(std::span<u64> buffers, std::span<u64> offsets, std::span<const BufferImageCopy> copies);
    // Keeps the host data and copies of every upload.
    void UploadMemory(const StagingRef& staging, std::span<const BufferImageCopy> copies) {
        // Stores a copy of the whole span, so later writes to the staging buffer don't change what
        // was recorded.
        uploads.push_back({{staging.mapped_span.begin(), staging.mapped_span.end()}, {copies.begin(), copies.end()}});
    }

    struct Upload {
        std::vector<u8> data;
        std::vector<BufferImageCopy> copies;
    };
    Runtime* runtime = nullptr;
    int downloads = 0;
    u8 download_byte = 0;
    std::vector<std::pair<u64, u64>> download_targets; // buffer, offset
    // Holds the copies of the latest download into several buffers; each one replaces the last,
    // and the single-buffer download does not touch it.
    std::vector<BufferImageCopy> buffer_download_copies;
    std::vector<Upload> uploads;
    LiveCounter<Image> counter;
};

class ImageView : public ImageViewBase {
public:
    ImageView(Runtime&, const NullImageViewParams& params) : ImageViewBase{params} {}
    // Keeps the swizzle of the view info so that tests can compare it; the two other constructors
    // leave it at zeros.
    ImageView(Runtime&, const ImageViewInfo& info, ImageId image_id, Image& image, Common::SlotVector<Image>&)
        : ImageViewBase{info, image.info, image_id, image.gpu_addr}, swizzle{info.Swizzle()} {}
    ImageView(Runtime&, const ImageInfo& info, const ImageViewInfo& view_info, GPUVAddr addr)
        : ImageViewBase{info, view_info, addr} {}
    ImageView(ImageView&&) noexcept = default;
    ImageView& operator=(ImageView&&) noexcept = default;

    std::array<u8, 4> swizzle{};
    LiveCounter<ImageView> counter;
};

class Sampler {
public:
    // Keeps the raw descriptor words, by which a test can tell which entry a sampler was made
    // from.
    Sampler(Runtime&, const Tegra::Texture::TSCEntry& tsc) : raw{tsc.raw} {}
    std::array<u32, 8> raw;
    LiveCounter<Sampler> counter;
};

class Framebuffer {
public:
    // Counted by the runtime, which may refuse it (throws).
    Framebuffer(Runtime& runtime, std::span<ImageView*, 8>, ImageView*, const RenderTargets& key_);
    Framebuffer(Framebuffer&&) noexcept = default;
    Framebuffer& operator=(Framebuffer&&) noexcept = default;
    // The render targets the framebuffer was created for, copied from the request.
    RenderTargets key;
    LiveCounter<Framebuffer> counter;
};

// The cache needs a type for its allocations; a list of image ids is all this fake holds.
struct ImageAlloc {
    std::vector<ImageId> images;
};

// Stands in for the host device. Calls append to lists or raise counters that tests read, and the
// settable fields decide the answers the cache gets; no image contents are copied or converted.
class Runtime {
public:
    u64 GetDeviceLocalMemory() const {
        return device_local_memory;
    }
    bool CanReportMemoryUsage() const {
        return report_usage;
    }
    u64 GetDeviceMemoryUsage() const {
        return device_memory_usage;
    }
    void TickFrame() {
        ++ticks;
    }
    void Finish() {
        ++finishes;
    }
    // Downloads and uploads both go through MakeStaging, so their ids form a single sequence.
    StagingRef DownloadStagingBuffer(u64 size, bool deferred) {
        return MakeStaging(size, deferred);
    }
    StagingRef UploadStagingBuffer(u64 size, bool deferred) {
        return MakeStaging(size, deferred);
    }
    void FreeDeferredStagingBuffer(StagingRef& ref) {
        // Just noted: the bytes remain reachable through handed_out, so a test can still inspect a
        // buffer after it was freed.
        freed_staging.push_back(ref.id);
    }
    bool CanUploadMSAA() const {
        return msaa_uploads;
    }
    void TransitionImageLayout(Image& image) {
        transitions.push_back(image.gpu_addr);
    }
    // The staging data as it is when the upload is recorded.
    void AccelerateImageUpload(Image& image, const StagingRef& staging, std::span<const SwizzleParameters> swizzles,
                               u32 z_start, u32 z_count) {
        // levels is the number of swizzle parameters passed. data starts empty and stays so when
        // keep_upload_data is off.
        accelerated.push_back({image.gpu_addr, staging.id, z_start, z_count, swizzles.size(), {}});
        if (keep_upload_data) {
            accelerated.back().data.assign(staging.mapped_span.begin(), staging.mapped_span.end());
        }
    }
    void CopyImage(Image& dst, Image& src, std::span<const ImageCopy> copies) {
        copies_made.push_back({dst.gpu_addr, src.gpu_addr, {copies.begin(), copies.end()}});
    }
    void CopyImageMSAA(Image& dst, Image& src, std::span<const ImageCopy> copies) {
        // The trailing true sets msaa, which is what separates these entries from those of
        // CopyImage in the same list.
        copies_made.push_back({dst.gpu_addr, src.gpu_addr, {copies.begin(), copies.end()}, true});
    }
    bool ShouldReinterpret(Image&, Image&) const {
        return reinterpret;
    }
    void ReinterpretImage(Image& dst, Image& src, std::span<const ImageCopy> copies) {
        // Kept apart from copies_made, so a test can see which of the two routes the cache took
        // after ShouldReinterpret.
        reinterpreted.push_back({dst.gpu_addr, src.gpu_addr, {copies.begin(), copies.end()}});
    }
    void ConvertImage(Framebuffer*, ImageView& dst, ImageView& src) {
        // Destination format first, then source.
        conversions.push_back({dst.format, src.format});
    }
    std::optional<u64> GetSamplerHeapBudget() const {
        return sampler_budget;
    }
    void BarrierFeedbackLoop() {
        ++feedback_barriers;
    }
    struct Blit {
        ImageId dst_image;
        ImageId src_image;
        Region2D dst_region;
        Region2D src_region;
    };
    void BlitImage(Framebuffer*, ImageView& dst, ImageView& src, const Region2D& dst_region,
                   const Region2D& src_region, Tegra::Engines::Fermi2D::Filter, Tegra::Engines::Fermi2D::Operation) {
        blits.push_back({dst.image_id, src.image_id, dst_region, src_region});
    }

    StagingRef MakeStaging(u64 size, bool deferred) {
        StagingRef ref;
        // Incremented before use, so the first id is 1 and 0 remains the value of a reference that
        // was not handed out.
        ref.id = ++staging_count;
        ref.buffer = ref.id;
        // Both start at the same place; base_offset then keeps the origin while offset may be
        // moved.
        ref.offset = ref.base_offset = staging_offset;
        ref.bytes = std::make_shared<std::vector<u8>>(size);
        ref.mapped_span = *ref.bytes;
        // Comes after the fields above are filled, since it stores a copy. That copy keeps the
        // bytes alive as long as the runtime, and Image::DownloadMemory finds them here by id.
        handed_out[ref.id] = ref;
        staging_sizes.push_back(size);
        if (deferred) {
            // Comparing this list with freed_staging shows which deferred buffers have not been
            // given back.
            deferred_staging.push_back(ref.id);
        }
        return ref;
    }

    struct AcceleratedUpload {
        GPUVAddr image;
        u64 staging;
        u32 z_start;
        u32 z_count;
        size_t levels;
        std::vector<u8> data;
    };

    u64 device_local_memory = 2ULL << 30;
    u64 staging_offset = 0; // where handed-out staging buffers start in their pool
    std::vector<u64> staging_sizes;
    bool keep_upload_data = true; // off for uploads too large to copy
    std::map<u64, StagingRef> handed_out; // by id
    std::optional<u64> sampler_budget;
    int feedback_barriers = 0;
    std::vector<Blit> blits;
    // Includes refused framebuffers, as the constructor counts before it throws.
    int framebuffers_made = 0;
    bool fail_framebuffers = false;
    bool msaa_uploads = false;
    u64 staging_count = 0;
    std::vector<u64> deferred_staging;
    std::vector<u64> freed_staging;
    std::vector<GPUVAddr> transitions;
    std::vector<AcceleratedUpload> accelerated;
    bool report_usage = false;
    u64 device_memory_usage = 0;
    bool reinterpret = false;
    int ticks = 0;
    int finishes = 0;
    std::vector<RecordedCopy> copies_made;
    std::vector<RecordedCopy> reinterpreted;
    std::vector<std::pair<ZirerOvod::Surface::PixelFormat, ZirerOvod::Surface::PixelFormat>> conversions;
};

inline void Image::DownloadMemory(std::span<u64> buffers, std::span<u64> offsets,
                                  std::span<const BufferImageCopy> copies) {
    ++downloads;
    // offsets is read with the index of buffers, so it must have at least as many entries.
    for (size_t i = 0; i < buffers.size(); ++i) {
        download_targets.push_back({buffers[i], offsets[i]});
        const auto it = runtime->handed_out.find(buffers[i]);
        if (it == runtime->handed_out.end()) {
            // A handle that is not from MakeStaging has no bytes here to fill; it is recorded as a
            // target and then skipped.
            continue;
        }
        // These are the bytes shared with the reference the cache was given, so the cache sees the
        // written values.
        std::vector<u8>& bytes = *it->second.bytes;
        // Unsigned subtraction, so an offset must not be smaller than the one at hand-out.
        const u64 start = offsets[i] - it->second.base_offset;
        for (u64 j = start; j < std::min<u64>(start + unswizzled_size_bytes, bytes.size()); ++j) {
            bytes[j] = download_byte;
        }
    }
    buffer_download_copies.assign(copies.begin(), copies.end());
}

inline Framebuffer::Framebuffer(Runtime& runtime, std::span<ImageView*, 8>, ImageView*, const RenderTargets& key_)
    : key{key_} {
    // Counted first, so a refused attempt can be seen. When the constructor then throws, the
    // language destroys the members already built, and the live count goes back to its previous
    // value.
    ++runtime.framebuffers_made;
    if (runtime.fail_framebuffers) {
        throw std::runtime_error("framebuffer refused");
    }
}

// Cached-use count of every 4 KiB device page.
struct DeviceMemory {
    void UpdatePagesCachedCount(u64 address, size_t size, s32 delta) {
        // Calls of size 0 are counted as well.
        ++calls;
        EXPECT_LT(address, 0xFFFFFEFFFFFFFFFFULL) << "an unbacked address was counted";
        // Without this return, address + size - 1 would lie before the range. For address 0 it
        // would wrap round and the loop would run over the entire address space.
        if (size == 0) {
            return;
        }
        // Both ends are inclusive. Address 0x1FF0 with size 0x20 ends at 0x200F, so pages 1 and 2
        // each get the delta.
        for (u64 page = address >> 12; page <= (address + size - 1) >> 12; ++page) {
            // Pages that return to zero are erased, so an empty map means marks and unmarks
            // balanced. A page unmarked too often stays in the map with a negative count.
            if ((counts[page] += delta) == 0) {
                counts.erase(page);
            }
        }
    }
    std::map<u64, s64> counts;
    int calls = 0;
};

// The names through which TextureCache reaches the fakes; each alias has to keep the name that the
// template looks up.
struct Params {
    using Runtime = FakeTextureCache::Runtime;
    using Image = FakeTextureCache::Image;
    using ImageAlloc = FakeTextureCache::ImageAlloc;
    using ImageView = FakeTextureCache::ImageView;
    using Sampler = FakeTextureCache::Sampler;
    using Framebuffer = FakeTextureCache::Framebuffer;
    using DeviceMemory = FakeTextureCache::DeviceMemory;
    using StagingBufferRef = FakeTextureCache::StagingRef;
};

using Cache = TextureCache<Params>;

// Opens the cache's protected state to the tests.
class TestCache : public Cache {
public:
    using Cache::Cache;
    using Cache::alloc_by_gpu_addr;
    using Cache::BindRenderTarget;
    using Cache::bound_target_images;
    using Cache::FindSampler;
    using Cache::bound_target_mask;
    using Cache::committed_downloads;
    using Cache::descriptor_serial;
    using Cache::download_slots;
    using Cache::FindColorBuffer;
    using Cache::IsFullClear;
    using Cache::render_targets_serial;
    using Cache::RescaleRenderTargets;
    using Cache::retired_samplers;
    using Cache::targets_rescaled;
    using Cache::uncommitted_downloads;
    using Cache::alloc_slots;
    using Cache::channel_state;
    using Cache::cpu_page_table;
    using Cache::critical_memory_limit;
    using Cache::current_frame;
    using Cache::DeleteImage;
    using Cache::decode_jobs;
    using Cache::unswizzle_pause;
    using Cache::RefreshContents;
    using Cache::staging_to_free;
    using Cache::unswizzle_chunk_slices;
    using Cache::unswizzle_min_size;
    using Cache::unswizzle_queue;
    using Cache::unswizzle_stream_bytes;
    using Cache::expected_memory_limit;
    using Cache::framebuffer_slots;
    using Cache::framebuffers;
    using Cache::gc_threshold;
    using Cache::GetFramebufferId;
    using Cache::FindOrEmplaceImageView;
    using Cache::image_slots;
    using Cache::ImageCanRescale;
    using Cache::ImageFootprint;
    using Cache::images_deleted;
    using Cache::lru;
    using Cache::map_view_slots;
    using Cache::RegisterImage;
    using Cache::render_targets;
    using Cache::sampler_slots;
    using Cache::sparse_views;
    using Cache::SynchronizeAliases;
    using Cache::CopyImage;
    using Cache::TrackImage;
    using Cache::UnregisterImage;
    using Cache::UntrackImage;
    using Cache::used_memory;
    using Cache::view_slots;
};

constexpr u64 kMiB = 1ULL << 20;
constexpr u64 kGpuBase = GpuMemoryFixture::kDeviceBase; // GPU addresses map 1:1 onto device addresses

// Builds a cache on channel 0 with all of the fake device memory mapped. Tests can use kGpuBase
// plus an offset as a GPU address and as a device address alike.
struct Fixture {
    explicit Fixture(u64 device_local_memory = 2ULL << 30) : channel{0} {
        world.gmmu->Map(kGpuBase, GpuMemoryFixture::kDeviceBase, GpuMemoryFixture::kDeviceSize);
        // Set before CreateChannel, so the cache is given a channel that already has its memory
        // manager.
        channel.memory_manager = world.gmmu.get();
        // Has to come before the cache is made, so that its constructor already meets this figure.
        runtime.device_local_memory = device_local_memory;
        cache = std::make_unique<TestCache>(runtime, device_memory);
        cache->CreateChannel(channel);
        // The id is the one channel was constructed with, and the channel has to be created in the
        // cache before it can be bound.
        cache->BindToChannel(0);
    }

    GpuMemoryFixture::World world;
    Runtime runtime;
    DeviceMemory device_memory;
    Tegra::Control::ChannelState channel;
    // Declared last and so destroyed first, while the runtime, device memory, channel and world it
    // was built on still exist.
    std::unique_ptr<TestCache> cache;
};

// A fixture whose channel has its engines: register writes reach the 3D
// and compute engines and raise the common dirty flags.
struct EngineFixture : Fixture {
    EngineFixture() {
        // The tables tie registers to the common dirty flags and are filled before the engines are
        // set up and any register is written.
        VideoCommon::Dirty::SetupDirtyFlags(channel.maxwell_3d_dirty.tables);
        channel.Init(world.system, 0);
    }
    Tegra::Engines::Maxwell3D& Engine3D() {
        return *channel.payload->maxwell_3d;
    }
    void Write3D(u32 reg, u32 value) {
        Engine3D().regs.Write(reg, value);
    }
    void WriteCompute(u32 reg, u32 value) {
        // The last argument marks this as the final call of its method sequence.
        channel.payload->kepler_compute->CallMethod(world.system, reg, value, true);
    }
    Tegra::Control::DirtyFlags& Flags() {
        return channel.maxwell_3d_dirty.flags;
    }
    // A block-linear single-layer colour target i.
    void SetColorTarget(u32 i, GPUVAddr addr, u32 width, u32 height,
                        Tegra::RenderTargetFormat format = Tegra::RenderTargetFormat::A8B8G8R8_UNORM) {
        using Regs = Tegra::Engines::Maxwell3D::Regs;
        // Each target takes up 16 registers, so target 2 begins 32 after the first.
        const u32 base = Regs::RenderTarget + 16 * i;
        // The address is split with the high word first: 0x123456000 is written as 0x1 and then
        // 0x23456000.
        Write3D(base + 0, static_cast<u32>(addr >> 32));
        Write3D(base + 1, static_cast<u32>(addr));
        Write3D(base + 2, width);
        Write3D(base + 3, height);
        Write3D(base + 4, static_cast<u32>(format));
        // Register base + 5 is skipped and keeps the value it has.
        Write3D(base + 6, 1); // one layer
    }
    void SetColorCount(u32 count) {
        // Writes the whole register, so the bits above the count become zero.
        Write3D(Tegra::Engines::Maxwell3D::Regs::RtControl, count);
    }
    // A block-linear 32-bit float depth target; address 0 disables it.
    void SetDepthTarget(GPUVAddr addr, u32 width, u32 height) {
        using Regs = Tegra::Engines::Maxwell3D::Regs;
        Write3D(Regs::ZetaAddressHigh, static_cast<u32>(addr >> 32));
        Write3D(Regs::ZetaAddressHigh + 1, static_cast<u32>(addr));
        Write3D(Regs::ZetaAddressHigh + 2, static_cast<u32>(Tegra::DepthFormat::Z32_FLOAT));
        Write3D(Regs::ZetaWidth, width);
        Write3D(Regs::ZetaWidth + 1, height);
        Write3D(Regs::ZetaWidth + 2, 1);
        // With address 0 the other depth registers are still written; it is this one that turns
        // the target off.
        Write3D(Regs::ZetaEnable, addr != 0 ? 1 : 0);
    }
};

// A pitch-linear RGBA8 image of height rows of pitch bytes.
inline ImageInfo LinearInfo(u32 pitch, u32 height) {
    ImageInfo info;
    info.format = ZirerOvod::Surface::PixelFormat::A8B8G8R8_UNORM;
    info.type = ImageType::Linear;
    // Four bytes per pixel: a pitch of 256 gives a width of 64. The pitch should be a multiple of
    // 4, as the division rounds down.
    info.size = {pitch / 4, height, 1};
    info.pitch = pitch;
    info.resources = {.levels = 1, .layers = 1};
    return info;
}

// A block-linear 2D image one GOB high per block.
inline ImageInfo BlockInfo(ZirerOvod::Surface::PixelFormat format, u32 width, u32 height, s32 levels = 1,
                           s32 layers = 1) {
    ImageInfo info;
    info.format = format;
    info.type = ImageType::e2D;
    info.size = {width, height, 1};
    info.block = {0, 0, 0};
    info.resources = {.levels = levels, .layers = layers};
    if (layers > 1) { // single images leave the stride unset, as render targets do
        // Both calculations work from info, so they come after the format, size, block and
        // resources have been filled in.
        info.layer_stride = CalculateLayerStride(info);
        info.layer_size = CalculateLayerSize(info);
    }
    return info;
}

} // namespace FakeTextureCache
