// A GPU object over host1x and fake device memory with one channel whose
// 37-bit GPU address space maps 512 KiB of guest memory: the first half on
// consecutive backing pages (segments there run in place), the second half
// on scattered ones. Command lists are written with a builder of their own
// and run on the test thread through the channel's DMA pusher. The renderer
// is the null one or a recording one whose rasterizer can hold fences back.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/core.h"
#include "fake_guest.h"
#include "fake_system.h"
#include "gpu_fixture.h"
#include "recording_rasterizer.h"
#include "video_core/command_list.h"
#include "video_core/control/channel_state.h"
#include "video_core/dma_pusher.h"
#include "video_core/engines/engine_interface.h"
#include "video_core/engines/fermi_2d.h"
#include "video_core/engines/maxwell_dma.h"
#include "video_core/gpu.h"
#include "video_core/host1x/host1x.h"
#include "video_core/memory_manager.h"
#include "video_core/renderer_null/renderer_null.h"

namespace CommandFixture {

// Turns chained Words calls into command words, copies them into mapped GPU memory and feeds the
// resulting GPFIFO entries to the channel's pusher; a test then compares what the engines and the
// rasterizer were asked to do. World builds the stack in its constructor, and bindings, registers
// and recorded text last from one Run to the next within it. The recorders append text in call
// order, so a test calls Take to drop what came before the part it checks. World also sets state
// shared through FakeGuest and FakeSystem, so two of them must not be alive at once.
constexpr u64 kPage = FakeGuest::kPage;
constexpr u64 kGuestBase = 0x4000000;
constexpr u64 kDeviceBase = 0x100000;
constexpr u64 kGpuBase = 0x400000;
constexpr u64 kPages = 128;
constexpr u64 kContiguousPages = 64;
// First GPU address of the scattered half: 0x400000 + 64 pages of 4 KiB = 0x440000.
constexpr u64 kScattered = kGpuBase + kContiguousPages * kPage;

// ---- Command words ----

enum Mode : u32 { Increasing = 1, NonIncreasing = 3, Immediate = 4, IncrementOnce = 5 };

// Nothing is masked, so each argument must fit its field or it spills into the next one: method in
// bits 0-12, subchannel in 13-15, count in 16-28 (at most 8191), mode in 29-31. Header(Increasing,
// 1, 0x100, 3) is 0x20000000 | 0x30000 | 0x2000 | 0x100 = 0x20032100.
constexpr u32 Header(u32 mode, u32 subchannel, u32 method, u32 count) {
    return mode << 29 | count << 16 | subchannel << 13 | method;
}

// The size counts 32-bit words, not bytes, and starts at bit 42; bit 63 is the sync mark.
// Entry(0x400000, 4) gives 0x100000400000. An address of 2^42 or more would run into the size.
constexpr Tegra::CommandListHeader Entry(u64 address, u64 words, bool sync = false) {
    return {address | words << 42 | (sync ? 1ULL << 63 : 0)};
}

// Builder whose calls return the object itself, so they chain on a temporary. What comes back is
// an lvalue reference, so a chain must be copied into a named Words or used up within the same
// statement; binding a reference to its result would dangle.
struct Words {
    std::vector<u32> words;

    // The count in the header is taken from the data, so the two agree here. Lists whose header
    // promises more words than follow are put together with Raw.
    Words& Method(u32 mode, u32 subchannel, u32 method, std::vector<u32> data) {
        words.push_back(Header(mode, subchannel, method, static_cast<u32>(data.size())));
        words.insert(words.end(), data.begin(), data.end());
        return *this;
    }
    Words& Inc(u32 subchannel, u32 method, std::vector<u32> data) {
        return Method(Increasing, subchannel, method, std::move(data));
    }
    Words& NonInc(u32 subchannel, u32 method, std::vector<u32> data) {
        return Method(NonIncreasing, subchannel, method, std::move(data));
    }
    // The value travels in the header's count field and no data word follows, so it can be at most
    // 0x1FFF.
    Words& Imm(u32 subchannel, u32 method, u32 value) {
        words.push_back(Header(Immediate, subchannel, method, value));
        return *this;
    }
    // Adds words without a header of their own, for headers with odd modes or counts and for data
    // that continues a run begun in an earlier entry.
    Words& Raw(std::vector<u32> raw) {
        words.insert(words.end(), raw.begin(), raw.end());
        return *this;
    }
};

// ---- Recorders ----

// Records every call as text: "0x100=0x1 last" for a single method,
// "run 0x201 [0x2 0x3]" for a run.
struct RecordingEngine : Tegra::Engines::EngineInterface {
    // With all bits set, methods are called as soon as they are dispatched. A test clears single
    // bits to have those methods wait in method_sink instead.
    RecordingEngine() { execution_mask.set(); }
    void CallMethod(Core::System&, u32 method, u32 argument, bool is_last_call) override {
        calls.push_back(fmt::format("{:#x}={:#x}{}", method, argument, is_last_call ? " last" : ""));
    }
    // Copies the words into text during the call, because base_start may point into a buffer that
    // the next segment overwrites. The pointer is kept as well, but just for comparing addresses;
    // reading through it later is not valid.
    void CallMultiMethod(Core::System&, u32 method, const u32* base_start, u32 amount, u32) override {
        std::string text = fmt::format("run {:#x} [", method);
        for (u32 i = 0; i < amount; ++i) {
            text += fmt::format("{}{:#x}", i == 0 ? "" : " ", base_start[i]);
        }
        calls.push_back(text + "]");
        run_sources.push_back(base_start);
    }
    // Hands over the recorded calls and leaves the list empty. run_sources is not cleared, so its
    // indices count from the engine's creation.
    std::vector<std::string> Take() { return std::exchange(calls, {}); }

    std::vector<std::string> calls;
    std::vector<const u32*> run_sources;
};

// The recording rasterizer with the calls of the command processor; fences
// can be held back for the test to signal.
struct CommandRasterizer : RecordingRasterizer {
    void Query(u64 address, VideoCommon::QueryType type, VideoCommon::QueryPropertiesFlags flags, u32 payload,
               u32 subreport) override {
        Record("Query {:#x} flags {} payload {}", address, static_cast<u32>(flags), payload);
        // Type and sub-report are missing from the text above and are kept here, one pair per
        // Query in the same order.
        query_types.emplace_back(static_cast<u32>(type), subreport);
    }
    // The engines' draws, clears, dispatches, counters and bindings.
    void Draw(bool is_indexed, u32 instances) override {
        Record("Draw {} {}", is_indexed ? "indexed" : "array", instances);
    }
    void DrawIndirect() override { Record("DrawIndirect"); }
    void DrawTexture() override { Record("DrawTexture"); }
    void Clear(u32 layers) override { Record("Clear {}", layers); }
    void DispatchCompute() override {
        Record("DispatchCompute");
        // The hook may be empty, and runs after the dispatch is recorded, so whatever it records
        // itself comes later in the log.
        if (on_dispatch) {
            on_dispatch();
        }
    }
    void ResetCounter(VideoCommon::QueryType type) override { Record("ResetCounter {}", static_cast<u32>(type)); }
    void BindGraphicsUniformBuffer(std::size_t stage, u32 index, u64 address, u32 size) override {
        Record("BindUniform {} {} {:#x} {:#x}", stage, index, address, size);
    }
    void DisableGraphicsUniformBuffer(std::size_t stage, u32 index) override {
        Record("DisableUniform {} {}", stage, index);
    }
    void FragmentBarrier() override { Record("FragmentBarrier"); }
    void TiledCacheBarrier() override { Record("TiledCacheBarrier"); }
    void RegisterTransformFeedback(u64 address) override { Record("RegisterTransformFeedback {:#x}", address); }
    // Device memory [dirty_begin, dirty_end) reads as written by the CPU.
    bool MustFlushRegion(u64 addr, u64 size, VideoCommon::CacheType) override {
        // Overlap of two half-open ranges. With dirty bytes [0x100, 0x200), a read of 0x20 bytes
        // at 0x1F0 overlaps and one at 0x200 does not. The default of 0 for both ends matches
        // nothing, as no address is below 0.
        return addr < dirty_end && dirty_begin < addr + size;
    }
    bool HasDrawTransformFeedback() override { return draw_transform_feedback; }
    bool AccelerateConditionalRendering() override { return accelerate_conditional_rendering; }
    void SignalSyncPoint(u32 id) override { Record("SignalSyncPoint {}", id); }
    void SignalReference() override { Record("SignalReference"); }
    void InvalidateGPUCache() override { Record("InvalidateGPUCache"); }
    void WaitForIdle() override { Record("WaitForIdle"); }
    void FlushCommands() override {}
    // Safe command reads flush their segments; not looked at here.
    void FlushRegion(u64, u64, VideoCommon::CacheType) override {}
    void ReleaseFences(bool force) override {
        // Unforced releases leave no trace, so a "ReleaseFences" in the log stands for a forced
        // one.
        if (force) {
            Record("ReleaseFences");
        }
    }
    // The request is recorded whether or not the fence is held. Without hold_fences the callback
    // runs at once on the calling thread, so a wait on that fence finds it signalled; with it, the
    // callback sits in held_fences until a test takes it and calls it.
    void SignalFence(std::function<void()>&& func) override {
        Record("SignalFence");
        if (hold_fences) {
            std::scoped_lock lock{mutex};
            held_fences.push_back(std::move(func));
        } else {
            func();
        }
    }
    void AccelerateInlineToMemory(u64 address, std::size_t size, std::span<const u8> data) override {
        std::string bytes;
        // At most 16 bytes are printed, which keeps large uploads readable; the full length of the
        // data goes to inline_sizes.
        for (const u8 byte : data.first(std::min<std::size_t>(data.size(), 16))) {
            bytes += fmt::format("{:02x}", byte);
        }
        Record("Inline {:#x} {:#x} {}", address, size, bytes);
        inline_sizes.push_back(data.size());
    }
    // The copy engine's accelerator: records each offer; buffer copies and
    // clears are taken as done, image copies declined unless a test says.
    struct RecordingDMA final : Tegra::Engines::AccelerateDMAInterface {
        // Keeps a reference to the rasterizer it is a member of, so its offers land in the same
        // log, in order with the other calls.
        explicit RecordingDMA(CommandRasterizer& owner_) : owner{owner_} {}
        bool BufferCopy(u64 src, u64 dst, u64 amount) override {
            owner.Record("BufferCopy {:#x} {:#x} {:#x}", src, dst, amount);
            return accept_buffer_copy;
        }
        bool BufferClear(u64 address, u64 amount, u32 value) override {
            owner.Record("BufferClear {:#x} {:#x} {:#x}", address, amount, value);
            return true;
        }
        bool ImageToBuffer(const Tegra::DMA::ImageCopy& copy, const Tegra::DMA::ImageOperand& src,
                           const Tegra::DMA::BufferOperand& dst) override {
            owner.Record("ImageToBuffer {}x{} {:#x} pitch {} -> {:#x}", copy.length_x, copy.length_y, src.address,
                         dst.pitch, dst.address);
            return accept_images;
        }
        bool BufferToImage(const Tegra::DMA::ImageCopy& copy, const Tegra::DMA::BufferOperand& src,
                           const Tegra::DMA::ImageOperand& dst) override {
            owner.Record("BufferToImage {}x{} {:#x} pitch {} -> {:#x}", copy.length_x, copy.length_y, src.address,
                         src.pitch, dst.address);
            return accept_images;
        }
        CommandRasterizer& owner;
        bool accept_buffer_copy = true;
        bool accept_images = false;
    };
    Tegra::Engines::AccelerateDMAInterface& AccessAccelerateDMA() override { return dma; }
    // The 2D engine's offers: recorded with what they carried, declined
    // unless a test says.
    bool AccelerateSurfaceCopy(const Tegra::Engines::Fermi2D::Surface& src,
                               const Tegra::Engines::Fermi2D::Surface& dst,
                               const Tegra::Engines::Fermi2D::Config& config) override {
        Record("AccelerateSurfaceCopy");
        surface_copies.push_back({src, dst, config});
        return accept_surface_copy;
    }
    void BindChannel(Tegra::Control::ChannelState&) override {}
    void InitializeChannel(Tegra::Control::ChannelState&) override {}
    // Swaps the list out under the lock, so the caller can run the callbacks without holding the
    // mutex and without racing a SignalFence on another thread.
    std::vector<std::function<void()>> TakeFences() {
        std::scoped_lock lock{mutex};
        return std::exchange(held_fences, {});
    }

    // Atomic because the list may run on another thread than the one that sets this.
    std::atomic<bool> hold_fences{false};
    bool draw_transform_feedback = false;
    std::function<void()> on_dispatch;
    u64 dirty_begin = 0;
    u64 dirty_end = 0;
    bool accelerate_conditional_rendering = false;
    std::vector<std::pair<u32, u32>> query_types; // type, sub-report
    std::vector<std::function<void()>> held_fences;
    std::vector<std::size_t> inline_sizes;
    struct SurfaceCopy {
        Tegra::Engines::Fermi2D::Surface src;
        Tegra::Engines::Fermi2D::Surface dst;
        Tegra::Engines::Fermi2D::Config config;
    };
    std::vector<SurfaceCopy> surface_copies;
    bool accept_surface_copy = false;
    RecordingDMA dma{*this};
};

struct RecordingRenderer : ZirerOvod::RendererBase {
    // The base class gets a fresh graphics context. The rasterizer is a plain member, so pointers
    // to it are good for as long as the renderer lives.
    explicit RecordingRenderer(Core::Frontend::EmuWindow& window)
        : RendererBase(window, std::make_unique<Core::Frontend::GraphicsContext>()) {}
    void Composite(std::span<const Tegra::FramebufferConfig>) override {}
    std::vector<u8> GetAppletCaptureBuffer() override { return {}; }
    ZirerOvod::RasterizerInterface* ReadRasterizer() override { return &rasterizer; }
    std::string GetDeviceVendor() const override { return "recording"; }
    CommandRasterizer rasterizer;
};

// ---- The world ----

enum class Renderer { Recording, Null };

struct World {
    explicit World(Renderer kind = Renderer::Recording, bool async = false) {
        // The backing is cleared before pages are placed, so nothing of an earlier World's layout
        // carries over.
        FakeGuest::Reset();
        FakeSystem::SetHost1x(&host1x);
        for (u64 page = 0; page < kPages; ++page) {
            // The first 64 pages get backing pages 1 to 64 in a row. From page 64 on the step is
            // two: page 64 gets 228, page 65 gets 230, page 127 gets 354. No two of those are
            // neighbours, so a range crossing a page there has no single host pointer.
            const u64 physical = page < kContiguousPages ? 1 + page : 100 + 2 * page;
            FakeGuest::Place(kGuestBase + page * kPage, physical);
        }
        auto& dmm = host1x.MemoryManager();
        // An address passes through three mappings: GPU 0x400000 to device 0x100000 to guest
        // 0x4000000, then to the backing page placed above. The guest pages must be placed before
        // this maps them.
        dmm.Map(kDeviceBase, kGuestBase, kPages * kPage, dmm.RegisterProcess(&guest), true);
        gmmu = std::make_unique<Tegra::MemoryManager>(system, dmm, 37, u64{1} << 34, 16, 12);
        gmmu->Map(kGpuBase, kDeviceBase, kPages * kPage);
        gpu = std::make_unique<Tegra::GPU>(system, async, false);
        FakeSystem::SetGPU(gpu.get());
        if (kind == Renderer::Null) {
            gpu->BindRenderer(std::make_unique<Null::RendererNull>(window, *gpu,
                                                                   std::make_unique<Core::Frontend::GraphicsContext>()));
        } else {
            auto owned = std::make_unique<RecordingRenderer>(window);
            // Taken before the renderer is moved into the GPU, which owns it from then on.
            rasterizer = &owned->rasterizer;
            gpu->BindRenderer(std::move(owned));
        }
        channel = gpu->AllocateChannel();
        // A raw pointer: gmmu is declared before channel, so it is destroyed after it. The address
        // space is attached before the channel is initialised and bound.
        channel->memory_manager = gmmu.get();
        gpu->InitAddressSpace(*gmmu);
        gpu->InitChannel(*channel, 0x0100000000010000ULL);
        gpu->BindChannel(channel->bind_id);
    }
    // The GPU is destroyed first, while FakeSystem still points at it and at host1x, so teardown
    // code that looks them up finds them. An asynchronous GPU also stops its thread here. The two
    // pointers are then cleared because both objects are about to go.
    ~World() {
        gpu.reset();
        FakeSystem::SetGPU(nullptr);
        FakeSystem::SetHost1x(nullptr);
    }

    Tegra::Control::ChannelState::Payload& Payload() { return *channel->payload; }
    // The payload holds the pusher under another type and the cast is unchecked, so it relies on
    // the channel having been given a DmaPusher.
    Tegra::DmaPusher& Pusher() { return static_cast<Tegra::DmaPusher&>(*Payload().pusher); }
    const Tegra::Engines::Puller& Puller() { return Pusher().GetPuller(); }

    // Writes the words at a GPU address and returns a GPFIFO entry for them.
    Tegra::CommandListHeader Segment(u64 address, const Words& words, bool sync = false) {
        gmmu->WriteBlockUnsafe(address, words.words.data(), words.words.size() * sizeof(u32));
        return Entry(address, words.words.size(), sync);
    }
    // Each segment after the previous one in the contiguous half.
    Tegra::CommandListHeader Next(const Words& words, bool sync = false) {
        const Tegra::CommandListHeader entry = Segment(next_segment, words, sync);
        next_segment += (words.words.size() * sizeof(u32) + 63) & ~u64{63};
        return entry;
    }

    // Runs a list to the end on this thread.
    void Run(std::vector<Tegra::CommandListHeader> entries) {
        // DispatchCalls returns when the list is done, so a list that waits for something must
        // have it supplied from another thread.
        Tegra::CommandList list;
        list.command_lists.assign(entries.begin(), entries.end());
        Payload().pusher->Push(std::move(list));
        Payload().pusher->DispatchCalls();
    }
    void Run(const Words& words) { Run(std::vector{Next(words)}); }
    // Passes the words themselves instead of an entry, so no GPU memory is written and
    // next_segment stays where it is.
    void RunPrefetched(const Words& words) {
        Payload().pusher->Push(
            Tegra::CommandList(boost::container::small_vector<u32, 512>(words.words.begin(), words.words.end())));
        Payload().pusher->DispatchCalls();
    }

    std::vector<u8> ReadBytes(u64 address, std::size_t size) {
        std::vector<u8> bytes(size);
        gmmu->ReadBlockUnsafe(address, bytes.data(), size);
        return bytes;
    }

    Core::System system;
    Core::Memory::Memory guest;
    GpuFixture::FakeWindow window;
    // Declared after system, which it is built from, and before gmmu and gpu, which are built on
    // it and so are destroyed earlier.
    Tegra::Host1x::Host1x host1x{system, FakeGuest::Device()};
    std::unique_ptr<Tegra::MemoryManager> gmmu;
    std::unique_ptr<Tegra::GPU> gpu;
    // Stays null with Renderer::Null; otherwise it points into the renderer owned by the GPU.
    CommandRasterizer* rasterizer = nullptr;
    std::shared_ptr<Tegra::Control::ChannelState> channel;
    u64 next_segment = kGpuBase;
};

} // namespace CommandFixture
