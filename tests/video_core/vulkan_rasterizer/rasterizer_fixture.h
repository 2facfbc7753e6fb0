// The rasterizer over caches that log every call the rasterizer makes of
// them (with their mutexes' locks and unlocks), on lavapipe's real
// scheduler under the validation layers, bound to a channel with the real
// 3D and compute engines of a GPU over the GPU memory fakes. Spies keep the
// arguments of the draws, dispatches, clears and waits it records.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "../vulkan_texture_cache/texture_cache_fixture.h"
#include "gpu_fixture.h"
#include "triangle_state.h"
#include "shader_compiler/shader_info.h"
#include "video_core/buffer_cache/buffer_cache_base.h"
#include "video_core/engines/draw_manager.h"
#include "video_core/engines/kepler_compute.h"
#include "video_core/engines/maxwell_3d.h"
#include "video_core/query_cache/types.h"
#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer_impl.h"
#include "video_core/texture_cache/image_info.h"
#include "video_core/texture_cache/image_swizzle.h"
#include "video_core/texture_cache/types.h"

namespace VkBench {
namespace RasterizerFixture {

// The ordered list of text entries that the fakes below share, which lets a test compare the order
// of calls across different caches.
struct CallLog {
    // The mirror is written first, from a copy, since the string is moved away afterwards. Its
    // mutex is taken while this one is held, so logs must not mirror each other in a circle or
    // they would deadlock.
    void Add(std::string call) {
        std::scoped_lock lock{mutex};
        if (mirror != nullptr) {
            mirror->Add(call);
        }
        calls.push_back(std::move(call));
    }
    // Returns the entries so far and leaves the list empty, so each call yields just what came
    // after the previous one. A mirror keeps its own copy and is not emptied.
    std::vector<std::string> Take() {
        std::scoped_lock lock{mutex};
        return std::exchange(calls, {});
    }
    std::mutex mutex;
    std::vector<std::string> calls;
    // Also gets every call: a log that outlives the rasterizer.
    CallLog* mirror = nullptr;
};

// How many cache mutexes one thread holds at once, at most.
struct HeldLocks {
    // Shared by the mutexes of one LogObjects. Locking texture and then buffer takes held to 1 and
    // 2; unlocking both returns it to 0 while most stays at 2. The counters are plain ints, so the
    // figures mean something only while a single thread takes these mutexes.
    int held = 0;
    int most = 0;
};

// A recursive mutex that logs its outermost lock and unlock.
class LoggedMutex {
public:
    // Keeps references to the log and the counters, so both have to outlive the mutex.
    LoggedMutex(CallLog& log_, std::string name_, HeldLocks& held_)
        : log{log_}, name{std::move(name_)}, held{held_} {}
    // The real mutex is taken first, so depth and the log entry are touched only by the thread
    // that owns it. The lowercase names are those the standard lock guards require.
    void lock() {
        mutex.lock();
        Acquired();
    }
    bool try_lock() {
        // A failed attempt leaves no entry in the log and does not change the counters.
        if (!mutex.try_lock()) {
            return false;
        }
        Acquired();
        return true;
    }
    void unlock() {
        // Locking twice and unlocking twice moves depth through 1, 2, 1 and 0, and logs one lock
        // and one unlock. The entry is written before the real release; otherwise another thread's
        // lock could appear in the log ahead of this unlock.
        if (--depth == 0) {
            log.Add(name + ".unlock");
            --held.held;
        }
        mutex.unlock();
    }

private:
    void Acquired() {
        // The old depth is tested, so 0 means the outermost lock; nested ones only raise the
        // depth. The counter is incremented inside the max call, so most is compared with the
        // number that includes this mutex.
        if (depth++ == 0) {
            log.Add(name + ".lock");
            held.most = std::max(held.most, ++held.held);
        }
    }
    CallLog& log;
    std::string name;
    HeldLocks& held;
    std::recursive_mutex mutex;
    int depth = 0;
};

// Initialised with a handle alone it reports a size of 4 GiB (4294967296 bytes), large enough that
// ordinary ranges fit. The handle has no default, so one should be given.
struct FakeBuffer {
    VkBuffer Handle() const { return handle; }
    u64 SizeBytes() const { return size; }
    VkBuffer handle;
    u64 size = u64{1} << 32; // 0: the null buffer
};

struct FakeImage {
    // Logs the number of copy regions, not their contents. The log pointer is used unchecked, so
    // it must be set before the first upload; LogTextureCache sets it for its own image.
    void UploadMemory(VkBuffer buffer, VkDeviceSize offset,
                      std::span<const VideoCommon::BufferImageCopy> copies) {
        log->Add(fmt::format("image.UploadMemory({:#x}, {}, {})",
                             reinterpret_cast<std::uintptr_t>(buffer), offset, copies.size()));
    }
    VideoCommon::ImageInfo info;
    CallLog* log = nullptr;
};

// Stands for a texture view without any Vulkan object behind it. Every handle has a different
// number, so a log entry shows which of them was passed on: 0x10 the render target, 0x20 the 2D
// view, 0x30 any other type, 0x40 the image.
struct FakeView {
    VkImageView RenderTarget() const { return render_target; }
    VkImageView Handle(Shader::TextureType type) const {
        return type == Shader::TextureType::Tex2D ? view_2d : other_view;
    }
    VkImage ImageHandle() const { return image; }
    bool IsRescaled() const { return rescaled; }
    VideoCommon::Extent3D size{64, 32, 1};
    VkImageView render_target = reinterpret_cast<VkImageView>(std::uintptr_t{0x10});
    VkImageView view_2d = reinterpret_cast<VkImageView>(std::uintptr_t{0x20});
    VkImageView other_view = reinterpret_cast<VkImageView>(std::uintptr_t{0x30});
    VkImage image = reinterpret_cast<VkImage>(std::uintptr_t{0x40});
    bool rescaled = false;
};

struct FakeSampler {
    VkSampler Handle() const { return reinterpret_cast<VkSampler>(std::uintptr_t{0x50}); }
};

// The channel operations every cache has.
struct LoggedChannels {
    LoggedChannels(CallLog& log_, std::string name_) : log{log_}, name{std::move(name_)} {}
    void CreateChannel(Tegra::Control::ChannelState& channel) {
        log.Add(name + ".CreateChannel(" + std::to_string(channel.bind_id) + ")");
    }
    void BindToChannel(s32 id) { log.Add(name + ".BindToChannel(" + std::to_string(id) + ")"); }
    void EraseChannel(s32 id) { log.Add(name + ".EraseChannel(" + std::to_string(id) + ")"); }
    void Log(const std::string& call) { log.Add(name + "." + call); }
    // Both numbers are hexadecimal: address 4096 and size 32 give "(0x1000, 0x20)". The second is
    // a size, not an end address.
    static std::string Range(u64 address, u64 size) {
        return fmt::format("({:#x}, {:#x})", address, size);
    }
    CallLog& log;
    std::string name;
};

// Does no caching: it logs its calls and answers from the public fields at the end, which a test
// sets beforehand. GetFramebuffer and IsRescaling answer without logging.
struct LogTextureCache : LoggedChannels {
    struct FlushArea {
        u64 start_address;
        u64 end_address;
        bool preemptive;
    };
    // The mutex gets the same name as the cache, so "texture.lock" and "texture.unlock" stand
    // among the cache's calls and show which of them ran under the lock. The image's log pointer
    // is filled in here because FakeImage starts with null.
    LogTextureCache(CallLog& log_, HeldLocks& held) : LoggedChannels{log_, "texture"},
                                                      mutex{log_, "texture", held} {
        image.log = &log_;
    }
    void TickFrame() { Log("TickFrame"); }
    void WriteMemory(u64 address, u64 size) { Log("WriteMemory" + Range(address, size)); }
    bool IsRegionGpuModified(u64 address, u64 size) {
        Log("IsRegionGpuModified" + Range(address, size));
        return gpu_modified;
    }
    // Empty unless a test sets flush_area, whatever range is asked for.
    std::optional<FlushArea> GetFlushArea(u64 address, u64 size) {
        Log("GetFlushArea" + Range(address, size));
        return flush_area;
    }
    void DownloadMemory(u64 address, u64 size) { Log("DownloadMemory" + Range(address, size)); }
    void UnmapMemory(u64 address, u64 size) { Log("UnmapMemory" + Range(address, size)); }
    void UnmapGPUMemory(u64 as_id, u64 address, u64 size) {
        Log(fmt::format("UnmapGPUMemory({}, {:#x}, {:#x})", as_id, address, size));
    }
    void UpdateRenderTargets(bool is_clear) {
        Log(fmt::format("UpdateRenderTargets({})", is_clear));
    }
    Vulkan::Framebuffer* GetFramebuffer() { return framebuffer; }
    bool IsRescaling() const { return rescaling; }
    void SynchronizeDescriptors(bool compute) {
        Log(fmt::format("SynchronizeDescriptors({})", compute));
    }
    // Every index yields the same sampler, so the index can be checked only through the log. The
    // second argument is not logged.
    FakeSampler* GetSampler(u32 index, bool) {
        Log(fmt::format("GetSampler({})", index));
        return &sampler;
    }
    FakeView& GetImageView(u32 index) {
        Log(fmt::format("GetImageView({})", index));
        return view;
    }
    VideoCommon::ImageId DmaImageId(const Tegra::DMA::ImageOperand&, bool for_upload) {
        Log(fmt::format("DmaImageId({})", for_upload));
        return dma_image;
    }
    // Returns the one fake image with a default-constructed copy, whatever the operands are; only
    // the direction is logged.
    std::pair<FakeImage*, VideoCommon::BufferImageCopy> DmaBufferImageCopy(
        const Tegra::DMA::ImageCopy&, const Tegra::DMA::BufferOperand&,
        const Tegra::DMA::ImageOperand&, VideoCommon::ImageId, bool is_upload) {
        Log(fmt::format("DmaBufferImageCopy({})", is_upload));
        return {&image, VideoCommon::BufferImageCopy{}};
    }
    void DownloadImageIntoBuffer(FakeImage*, VkBuffer, u64 offset,
                                 std::span<const VideoCommon::BufferImageCopy> copies,
                                 u64 gpu_addr, u64 size) {
        Log(fmt::format("DownloadImageIntoBuffer({}, {}, {:#x}, {})", offset, copies.size(),
                        gpu_addr, size));
    }
    void PrepareImage(VideoCommon::ImageId, bool is_modification, bool invalidate) {
        Log(fmt::format("PrepareImage({}, {})", is_modification, invalidate));
    }
    bool BlitImage(const Tegra::Engines::Fermi2D::Surface&,
                   const Tegra::Engines::Fermi2D::Surface&,
                   const Tegra::Engines::Fermi2D::Config&) {
        Log("BlitImage");
        return true;
    }
    // By default the first member is null, which stands for no image at that address. A test that
    // wants one found points display at a view.
    std::pair<FakeView*, bool> TryFindFramebufferImageView(const Tegra::FramebufferConfig&,
                                                           u64 address) {
        Log(fmt::format("TryFindFramebufferImageView({:#x})", address));
        return display;
    }

    LoggedMutex mutex;
    Vulkan::Framebuffer* framebuffer = nullptr;
    bool rescaling = false;
    bool gpu_modified = false;
    std::optional<FlushArea> flush_area;
    VideoCommon::ImageId dma_image{0};
    FakeImage image;
    FakeView view;
    FakeSampler sampler;
    std::pair<FakeView*, bool> display{nullptr, false};
};

// Works like the texture cache fake. Its lock is the member access_mutex, but it is logged as
// "buffer.lock" and "buffer.unlock".
struct LogBufferCache : LoggedChannels {
    LogBufferCache(CallLog& log_, HeldLocks& held)
        : LoggedChannels{log_, "buffer"}, access_mutex{log_, "buffer", held} {}
    void TickFrame() { Log("TickFrame"); }
    void WriteMemory(u64 address, u64 size) { Log("WriteMemory" + Range(address, size)); }
    void DownloadMemory(u64 address, u64 size) { Log("DownloadMemory" + Range(address, size)); }
    bool IsRegionGpuModified(u64 address, u64 size) {
        Log("IsRegionGpuModified" + Range(address, size));
        return gpu_modified;
    }
    // Shares its answer with IsRegionGpuModified and InlineMemory: one flag, gpu_modified, decides
    // all three.
    bool OnCPUWrite(u64 address, u64 size) {
        Log("OnCPUWrite" + Range(address, size));
        return gpu_modified;
    }
    void AccumulateFlushes() { Log("AccumulateFlushes"); }
    void BindGraphicsUniformBuffer(std::size_t stage, u32 index, u64 gpu_addr, u32 size) {
        Log(fmt::format("BindGraphicsUniformBuffer({}, {}, {:#x}, {})", stage, index, gpu_addr,
                        size));
    }
    void DisableGraphicsUniformBuffer(std::size_t stage, u32 index) {
        Log(fmt::format("DisableGraphicsUniformBuffer({}, {})", stage, index));
    }
    // Only whether parameters were given is logged, not what they hold.
    void SetDrawIndirect(const Tegra::Engines::Maxwell3D::DrawManager::IndirectParams* params) {
        Log(params != nullptr ? "SetDrawIndirect(params)" : "SetDrawIndirect(none)");
    }
    // Neither getter logs. The draw buffer is 0x200 with offset 16 and the count buffer 0x300 with
    // offset 4, all different, so a mix-up would be visible in the arguments of a spied indirect
    // draw.
    std::pair<FakeBuffer&, u32> GetDrawIndirectBuffer() { return {indirect, indirect_offset}; }
    std::pair<FakeBuffer&, u32> GetDrawIndirectCount() { return {count, count_offset}; }
    // Ignores the address and size when answering: it is always buffer 0x100 with the offset a
    // test put in obtain_offset. The enums are logged as their numbers.
    std::pair<FakeBuffer*, u32> ObtainBuffer(u64 gpu_address, u32 size,
                                             VideoCommon::ObtainBufferSynchronize sync,
                                             VideoCommon::ObtainBufferOperation operation) {
        Log(fmt::format("ObtainBuffer({:#x}, {}, sync {}, op {})", gpu_address, size,
                        static_cast<u32>(sync), static_cast<u32>(operation)));
        return {&buffer, obtain_offset};
    }
    bool DMACopy(u64 src, u64 dst, u64 amount) {
        Log(fmt::format("DMACopy({:#x}, {:#x}, {})", src, dst, amount));
        return true;
    }
    bool DMAClear(u64 address, u64 amount, u32 value) {
        Log(fmt::format("DMAClear({:#x}, {}, {:#x})", address, amount, value));
        return true;
    }
    // Logs the length of the data next to the requested size, so a mismatch between the two can be
    // seen; the bytes themselves are not kept.
    bool InlineMemory(u64 address, u64 size, std::span<const u8> data) {
        Log(fmt::format("InlineMemory({:#x}, {}, {})", address, size, data.size()));
        return gpu_modified;
    }

    LoggedMutex access_mutex;
    bool gpu_modified = false;
    u32 obtain_offset = 0;
    FakeBuffer buffer{reinterpret_cast<VkBuffer>(std::uintptr_t{0x100})};
    FakeBuffer indirect{reinterpret_cast<VkBuffer>(std::uintptr_t{0x200})};
    FakeBuffer count{reinterpret_cast<VkBuffer>(std::uintptr_t{0x300})};
    u32 indirect_offset = 16;
    u32 count_offset = 4;
};

// Also implements QueryCounterControls, so counter changes made through that interface land in the
// same log as direct calls. Query types appear as their numeric values.
struct LogQueryCache : LoggedChannels, VideoCommon::QueryCounterControls {
    explicit LogQueryCache(CallLog& log_) : LoggedChannels{log_, "query"} {}
    void CounterEnable(VideoCommon::QueryType type, bool enable) override {
        Log(fmt::format("CounterEnable({}, {})", static_cast<u32>(type), enable));
    }
    void CounterReset(VideoCommon::QueryType type) override {
        Log(fmt::format("CounterReset({})", static_cast<u32>(type)));
    }
    void CounterClose(VideoCommon::QueryType type) override {
        Log(fmt::format("CounterClose({})", static_cast<u32>(type)));
    }
    void NotifySegment(bool resume) override { Log(fmt::format("NotifySegment({})", resume)); }
    void NotifyWFI() { Log("NotifyWFI"); }
    void CounterReport(u64 gpu_addr, VideoCommon::QueryType type,
                       VideoCommon::QueryPropertiesFlags flags, u32 payload, u32 subreport) {
        Log(fmt::format("CounterReport({:#x}, {}, {}, {}, {})", gpu_addr, static_cast<u32>(type),
                        static_cast<u32>(flags), payload, subreport));
    }
    void InvalidateRegion(u64 address, u64 size) { Log("InvalidateRegion" + Range(address, size)); }
    void FlushRegion(u64 address, u64 size) { Log("FlushRegion" + Range(address, size)); }
    // Answering false reports that the host did not take over conditional rendering.
    bool AccelerateHostConditionalRendering() {
        Log("AccelerateHostConditionalRendering");
        return false;
    }
};

struct FakeGraphicsPipeline {
    // The result LogParams::ConfigureGraphics returns; set it to false to act out a pipeline that
    // cannot be configured.
    bool configures = true;
};
struct FakeComputePipeline {
    bool configures = true;
    bool failed = false;
    bool HasFailed() const { return failed; }
};

// Both pipelines are null at first, which stands for no pipeline being available. A test points
// the fields at its own fakes and has to keep those alive. The two getters are not logged.
struct LogPipelineCache : LoggedChannels {
    explicit LogPipelineCache(CallLog& log_) : LoggedChannels{log_, "pipeline"} {}
    FakeGraphicsPipeline* CurrentGraphicsPipeline() { return graphics; }
    FakeComputePipeline* CurrentComputePipeline() { return compute; }
    // Returns at once: the stop token is not looked at and the progress callback is never called.
    void LoadDiskResources(u64 title_id, std::stop_token,
                           const ZirerOvod::DiskResourceLoadCallback&) {
        Log(fmt::format("LoadDiskResources({:#x})", title_id));
    }
    void InvalidateRegion(u64 address, u64 size) { Log("InvalidateRegion" + Range(address, size)); }
    void OnCacheInvalidation(u64 address, u64 size) {
        Log("OnCacheInvalidation" + Range(address, size));
    }
    FakeGraphicsPipeline* graphics = nullptr;
    FakeComputePipeline* compute = nullptr;
};

struct LogBlitHelper {
    // The mask is printed in binary, padded to six characters including the 0b prefix, so 5
    // becomes 0b0101 and 0 becomes 0b0000. The region is logged as start x, start y, end x, end y.
    void ClearColor(const Vulkan::Framebuffer*, u32 target, u8 mask,
                    const std::array<f32, 4>& color, const VideoCommon::Region2D& region) {
        log.Add(fmt::format("blit.ClearColor({}, {:#06b}, {}, {}, {}, {}, {}, {}, {}, {})",
                            target, mask, color[0], color[1], color[2], color[3],
                            region.start.x, region.start.y, region.end.x, region.end.y));
    }
    // The region is not part of this entry, so a test cannot check it through the log.
    void ClearDepthStencil(const Vulkan::Framebuffer*, bool depth_clear, f32 depth,
                           u8 stencil_mask, u32 stencil_ref, u32 compare_mask,
                           const VideoCommon::Region2D&) {
        log.Add(fmt::format("blit.ClearDepthStencil({}, {}, {:#x}, {}, {:#x})", depth_clear,
                            depth, stencil_mask, stencil_ref, compare_mask));
    }
    // Handles are printed as numbers and can be matched with the fakes: 0x20 for a FakeView's 2D
    // view, 0x40 for its image and 0x50 for the FakeSampler.
    void BlitColor(const Vulkan::Framebuffer*, VkImageView view, VkImage image,
                   VkSampler sampler, const VideoCommon::Region2D& dst,
                   const VideoCommon::Region2D& src, const VideoCommon::Extent3D& src_size) {
        log.Add(fmt::format(
            "blit.BlitColor({:#x}, {:#x}, {:#x}, dst {} {} {} {}, src {} {} {} {}, size {}x{}x{})",
            reinterpret_cast<std::uintptr_t>(view), reinterpret_cast<std::uintptr_t>(image),
            reinterpret_cast<std::uintptr_t>(sampler), dst.start.x, dst.start.y, dst.end.x,
            dst.end.y, src.start.x, src.start.y, src.end.x, src.end.y, src_size.width,
            src_size.height, src_size.depth));
    }
    CallLog& log;
};

struct LogFenceManager : LoggedChannels {
    explicit LogFenceManager(CallLog& log_) : LoggedChannels{log_, "fence"} {}
    // Runs the callback immediately on the calling thread, after logging, so whatever it logs
    // follows "fence.SignalFence". The function must not be empty, as calling an empty
    // std::function throws.
    void SignalFence(std::function<void()>&& func) {
        Log("SignalFence");
        func();
    }
    // Drops the operation without running it, unlike SignalFence, so its effects never show up in
    // a test.
    void SyncOperation(std::function<void()>&&) { Log("SyncOperation"); }
    void SignalSyncPoint(u32 id) { Log(fmt::format("SignalSyncPoint({})", id)); }
    void SignalReference() { Log("SignalReference"); }
    void WaitPendingFences(bool force) { Log(fmt::format("WaitPendingFences({})", force)); }
    void TickFrame() { Log("TickFrame"); }
};

struct Ticked : LoggedChannels {
    using LoggedChannels::LoggedChannels;
    void TickFrame() { Log("TickFrame"); }
};

// Everything the rasterizer owns, with one log and one set of lock counters in common. The member
// order is a rule: log and held come first because the others keep references to them, and being
// destroyed in reverse order they also go last.
struct LogObjects {
    LogObjects(ZirerOvod::RasterizerInterface&, const Vulkan::RasterizerDeps& deps)
        : accelerate_dma(buffer_cache, texture_cache, deps.scheduler) {}

    CallLog log;
    HeldLocks held;
    Ticked staging_pool{log, "staging"};
    Ticked guest_descriptor_queue{log, "guest_queue"};
    Ticked compute_pass_descriptor_queue{log, "compute_queue"};
    LogBlitHelper blit_image{log};
    LogTextureCache texture_cache{log, held};
    LogBufferCache buffer_cache{log, held};
    LogQueryCache query_cache{log};
    LogPipelineCache pipeline_cache{log};
    // Built from the two caches above it, so it has to stay declared after them.
    Vulkan::AccelerateDMAOf<LogBufferCache, LogTextureCache> accelerate_dma;
    LogFenceManager fence_manager{log};
};

// The template argument that puts the fakes into RasterizerVulkanOf: it names the owned objects
// and supplies the static functions for configuring pipelines.
struct LogParams {
    using Objects = LogObjects;
    static bool ConfigureGraphics(FakeGraphicsPipeline& pipeline, Tegra::Engines::Maxwell3D&,
                                  Tegra::MemoryManager&, LogBufferCache& buffer_cache,
                                  LogTextureCache&, bool is_indexed) {
        // A static function has no log of its own, so it borrows the one the buffer cache refers
        // to. Calling Add directly skips the "buffer." prefix, and the entry reads
        // "ConfigureGraphics(true)" for an indexed draw.
        buffer_cache.log.Add(fmt::format("ConfigureGraphics({})", is_indexed));
        return pipeline.configures;
    }
    static bool ConfigureCompute(FakeComputePipeline& pipeline, Tegra::Engines::KeplerCompute&,
                                 Tegra::MemoryManager&, Vulkan::Scheduler&,
                                 LogBufferCache& buffer_cache, LogTextureCache&) {
        buffer_cache.log.Add("ConfigureCompute");
        return pipeline.configures;
    }
    // Value-initialised facts for every pipeline, so the result does not depend on which one is
    // current.
    static Vulkan::CurrentPipelineFacts PipelineFacts(const FakeGraphicsPipeline&) { return {}; }
};

using LogRasterizer = Vulkan::RasterizerVulkanOf<LogParams>;

using RasterizerTriangle::kDeviceBase;
using RasterizerTriangle::kGpuBase;

// What the spies saw of the recorded commands, in order.
struct Recorded {
    // Barriers appear here too, as lines of their own placed before the command that followed
    // them.
    std::vector<std::string> commands;
    // Clears are appended one after another, here and in clear_rects, with no mark between them.
    // After two clears of one attachment each this holds two entries, the same as after a single
    // clear of two.
    std::vector<VkClearAttachment> clear_attachments;
    std::vector<VkClearRect> clear_rects;
    // (source stages, destination stages, memory barriers) of each wait.
    std::vector<std::array<u32, 3>> waits;
};

// A test calls Make before anything else, because the accessors below dereference the rasterizer
// or the channel, which are null until then and again after TearDown.
class RasterizerTest : public TextureCacheTest {
protected:
    // The device (with the restrictions), the rasterizer over the logging
    // caches, bound to a fresh channel whose 3D engine draws through it.
    void Make(const DeviceRestrictions& restrictions = {});
    void TearDown() override;

    // What the spies saw since the last call.
    static Recorded TakeRecorded();
    LogObjects& Owned() { return rasterizer->Owned(); }
    // Empties the log as it reads it, so calls from an earlier step do not turn up in a later
    // comparison.
    std::vector<std::string> TakeCalls() { return Owned().log.Take(); }
    Tegra::Engines::Maxwell3D& Engine() { return *channel->payload->maxwell_3d; }
    Tegra::Engines::KeplerCompute& Compute() { return *channel->payload->kepler_compute; }
    // Register values every conversion of the dynamic state accepts.
    void WriteValidDefaults();
    // A framebuffer of one render target (and a depth-stencil target when
    // asked), made current in the texture cache.
    void MakeFramebuffer(ZirerOvod::Surface::PixelFormat color, u32 width, u32 height,
                         std::optional<ZirerOvod::Surface::PixelFormat> depth = std::nullopt);
    // Needs the world that Make creates, so it cannot be called earlier.
    void MapGuestMemory() { RasterizerTriangle::MapGuestMemory(*world, guest); }

    // Takes the bound channel's place in the state tracker during TearDown. Being a direct member,
    // it still exists while the base class tears down.
    Tegra::Control::ChannelState parked;
    Core::Memory::Memory guest;
    std::unique_ptr<GpuFixture::World> world;
    std::shared_ptr<Tegra::Control::ChannelState> channel;
    std::unique_ptr<LogRasterizer> rasterizer;
    // Owns what MakeFramebuffer creates: images, the views onto them, and then the framebuffer
    // over those views. Members are destroyed in reverse order, which matches the order TearDown
    // uses.
    std::vector<std::unique_ptr<Vulkan::Image>> images;
    std::vector<std::unique_ptr<Vulkan::ImageView>> views;
    std::unique_ptr<Vulkan::Framebuffer> framebuffer;
};

} // namespace RasterizerFixture
} // namespace VkBench
