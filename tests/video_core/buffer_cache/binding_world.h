// A channel with real engines (registers, draw state, launch descriptions)
// over the GPU memory fakes, and a buffer cache over the fake runtime bound
// to it.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engines_fixture.h"
#include "fake_runtime.h"
#include "log_capture.h"
#include "video_core/buffer_cache/buffer_cache.h"
#include "video_core/dirty_flags.h"

namespace BufferBindingTests {

using FakeBufferCache::Runtime;
using Strings = std::vector<std::string>;
using VideoCommon::Binding;
using VideoCommon::NULL_BUFFER_ID;
namespace Dirty = VideoCommon::Dirty;

constexpr u64 kGpuBase = CommandFixture::kGpuBase;
constexpr u64 kDeviceBase = CommandFixture::kDeviceBase;
// A second view of the first 64 KiB with a memory kind, so that storage
// descriptors find the size of their mapping.
constexpr u64 kKindGpuBase = 0x800000;
constexpr u64 kKindSize = 0x10000;

class TestCache : public VideoCommon::BufferCache<FakeBufferCache::Params> {
public:
    using BufferCache::BufferCache;
    using BufferCache::channel_state;
    using BufferCache::index_stream_buffer_id;
    using BufferCache::tracker;
    using BufferCache::vertex_slot_mask;
};

struct BindingWorld : EnginesFixture::EngineWorld {
    BindingWorld() {
        gmmu->Map(kKindGpuBase, kDeviceBase, kKindSize, Tegra::PTEKind::PITCH);
        cache = std::make_unique<TestCache>(host1x.MemoryManager(), runtime);
        cache->CreateChannel(*channel);
        cache->BindToChannel(channel->bind_id);
        LogCapture::Take();
    }
    ~BindingWorld() {
        cache.reset();
    }

    VideoCommon::BufferCacheChannelInfo& State() { return *cache->channel_state; }
    Tegra::Control::DirtyFlags& Flags() { return channel->maxwell_3d_dirty.flags; }
    Tegra::Engines::Maxwell3D::DrawManager::DrawState& DrawState() {
        return const_cast<Tegra::Engines::Maxwell3D::DrawManager::DrawState&>(M().draw_manager->GetDrawState());
    }
    // A storage descriptor (address, size) at the start of constant buffer
    // 3 of every stage, in guest memory at kGpuBase + 0x100.
    void WriteDescriptor(u64 address, u64 size) {
        const std::array<u64, 2> words{address, size};
        gmmu->WriteBlockUnsafe(kGpuBase + 0x100, words.data(), sizeof(words));
        for (auto& stage : M().stage_bindings) {
            stage[3] = {.address = kGpuBase + 0x100, .size = 16, .enabled = true};
        }
    }
    void SetVertexStream(u32 index, u64 start, u64 limit, u32 stride, bool enabled = true) {
        M().regs.Write(0x700 + 4 * index, stride | (enabled ? 1u << 12 : 0u));
        M().regs.Write(0x701 + 4 * index, static_cast<u32>(start >> 32));
        M().regs.Write(0x702 + 4 * index, static_cast<u32>(start));
        M().regs.Write(0x7C0 + 2 * index, static_cast<u32>(limit >> 32));
        M().regs.Write(0x7C1 + 2 * index, static_cast<u32>(limit));
        Flags().set(Dirty::VertexBuffers);
        Flags().set(Dirty::VertexBuffer0 + index);
    }
    // Lines at Info or above ("<Level>: <message>").
    Strings Log() {
        Strings lines = LogCapture::Take();
        std::erase_if(lines, [](const std::string& line) { return line.starts_with("Debug") || line.starts_with("Trace"); });
        return lines;
    }

    Runtime runtime;
    std::unique_ptr<TestCache> cache;
};

} // namespace BufferBindingTests
