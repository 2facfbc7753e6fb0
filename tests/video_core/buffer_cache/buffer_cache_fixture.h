// A buffer cache over the fake runtime and real device and GPU memory
// managers (fake device memory): device range [kDeviceBase, +8 MiB) is
// mapped, GPU virtual addresses from kGpuBase map onto it one to one, and
// one channel is created and bound.
#pragma once

#include <memory>

#include "fake_runtime.h"
#include "gpu_memory_fixture.h"
#include "video_core/buffer_cache/buffer_cache.h"
#include "video_core/control/channel_state.h"

namespace FakeBufferCache {

using Cache = VideoCommon::BufferCache<Params>;
using GpuMemoryFixture::kDeviceBase;
using GpuMemoryFixture::kDeviceSize;
constexpr u64 kGpuBase = 0x10000000;

// Opens the cache's protected state to the tests.
class TestCache : public Cache {
public:
    using Cache::Cache;
    using Cache::CreateBuffer;
    using Cache::DeleteBuffer;
    using Cache::DownloadBufferMemory;
    using Cache::ResolveOverlaps;
    using Cache::SynchronizeBuffer;
    using Cache::async_download_ranges;
    using Cache::channel_state;
    using Cache::gpu_written_ranges;
    using Cache::tracker;
    using Cache::uncommitted_written_ranges;
};

struct Fixture {
    Fixture() : channel{0} {
        world.gmmu->Map(kGpuBase, kDeviceBase, kDeviceSize);
        channel.memory_manager = world.gmmu.get();
        cache = std::make_unique<TestCache>(*world.dmm, runtime);
        cache->CreateChannel(channel);
        cache->BindToChannel(0);
    }

    Buffer& BufferAt(u64 device_address) {
        return cache->GetBuffer(cache->PageBuffer(device_address));
    }

    GpuMemoryFixture::World world;
    Runtime runtime;
    Tegra::Control::ChannelState channel;
    std::unique_ptr<TestCache> cache;
};

} // namespace FakeBufferCache
