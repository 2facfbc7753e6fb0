// The texture cache's CPU decodes on its "TextureDecoder" worker while the
// GPU thread queues more, ticks frames, deletes images whose decodes are in
// flight and finally destroys the cache with decodes still queued; built
// with ThreadSanitizer.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "fake_texture_cache.h"

namespace FakeTextureCache::DecodeThreads {

ImageId AddDecoded(Fixture& f, GPUVAddr addr) {
    ImageInfo info = BlockInfo(ZirerOvod::Surface::PixelFormat::BC1_RGBA_UNORM, 64, 64);
    TestCache& cache = *f.cache;
    const ImageId id = cache.image_slots.Insert(f.runtime, info, addr, addr);
    auto [it, is_new] = cache.alloc_by_gpu_addr.try_emplace(addr);
    if (is_new) {
        it->second = cache.alloc_slots.Insert();
    }
    cache.alloc_slots[it->second].images.push_back(id);
    cache.RegisterImage(id);
    cache.image_slots[id].flags |= ImageFlagBits::Converted | ImageFlagBits::AsyncDecode;
    return id;
}

void Remove(TestCache& cache, ImageId id) {
    Image& image = cache.image_slots[id];
    if (image.HasFlag(ImageFlagBits::Tracked)) {
        cache.UntrackImage(image, id);
    }
    cache.UnregisterImage(id);
    cache.DeleteImage(id, false);
}

TEST(TextureCacheDecodeThreads, FramesTickWhileTheWorkerDecodes) {
    Fixture f;
    std::vector<ImageId> images;
    for (u32 round = 0; round < 20; ++round) {
        std::scoped_lock lock{f.cache->mutex};
        for (u32 i = 0; i < 8; ++i) {
            const GPUVAddr addr = kGpuBase + (round * 8 + i) * 0x1000;
            const ImageId id = AddDecoded(f, addr);
            f.cache->RefreshContents(f.cache->image_slots[id], id);
            images.push_back(id);
        }
        // Some images go while their decodes may still be running.
        Remove(*f.cache, images[images.size() - 3]);
        images.erase(images.end() - 3);
        f.cache->TickFrame();
    }
    // Frames go on until the worker is done (bounded: a minute on a loaded machine).
    for (int frame = 0; frame < 60000; ++frame) {
        {
            std::scoped_lock lock{f.cache->mutex};
            f.cache->TickFrame();
            if (f.cache->decode_jobs.empty()) {
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(f.cache->decode_jobs.empty());
    for (const ImageId id : images) {
        EXPECT_EQ(f.cache->image_slots[id].uploads.size(), 1u);
    }
}

TEST(TextureCacheDecodeThreads, TheCacheGoesWithDecodesQueued) {
    Fixture f;
    for (u32 i = 0; i < 64; ++i) {
        const ImageId id = AddDecoded(f, kGpuBase + i * 0x1000);
        f.cache->RefreshContents(f.cache->image_slots[id], id);
    }
    f.cache.reset();
}

} // namespace FakeTextureCache::DecodeThreads
