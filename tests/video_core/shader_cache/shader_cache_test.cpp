// Registration and invalidation of programs by the device address of their
// code, over real GPU and device memory managers.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "environment_fixture.h"
#include "video_core/shader_cache.h"

namespace {

using namespace EnvironmentFixture;
using GpuMemoryFixture::kDeviceBase;

class TestShaderCache : public VideoCommon::ShaderCache {
public:
    using ShaderCache::ShaderCache;
    using ShaderCache::stage_infos;
};

// Net bytes of guest memory marked cached since the last call.
s64 TakeMarkedBytes() {
    s64 bytes = 0;
    for (const auto& mark : FakeGuest::TakeMarks()) {
        bytes += mark.cached ? static_cast<s64>(mark.size) : -static_cast<s64>(mark.size);
    }
    return bytes;
}

struct CacheFixture : ::testing::Test {
    // A program of `words` words ended by a self-branch, registered.
    std::shared_ptr<const VideoCommon::ShaderInfo> Add(u32 offset, u32 words) {
        std::vector<u64> code(words, 0x1111);
        code.back() = kSelfBranch;
        f.WriteWords(offset, code);
        TestEnvironment env = f.Make(offset);
        return cache.MakeShaderInfo(env, kDeviceBase + offset);
    }
    bool Registered(u32 offset) const {
        return cache.TryGet(kDeviceBase + offset) != nullptr;
    }

    Fixture f;
    TestShaderCache cache{*f.world.dmm};
    s64 marked_before = TakeMarkedBytes();
};

TEST_F(CacheFixture, SizeAndHashOfTheFastPath) {
    const auto info = Add(0x800, 5);
    EXPECT_EQ(info->code_size, 5u * 8);
    EXPECT_EQ(cache.TryGet(kDeviceBase + 0x800), info);
    EXPECT_EQ(cache.TryGet(kDeviceBase + 0x808), nullptr);
}

TEST_F(CacheFixture, WriteInvalidatesOnlyTheProgramItTouches) {
    Add(0x0, 4);      // [0, 0x20)
    Add(0x1000, 4);   // [0x1000, 0x1020), same 16 KiB page
    Add(0x3FF0, 4);   // [0x3FF0, 0x4010), crosses into the next page
    cache.InvalidateRegion(kDeviceBase + 0x1018, 4);
    EXPECT_TRUE(Registered(0x0));
    EXPECT_FALSE(Registered(0x1000));
    EXPECT_TRUE(Registered(0x3FF0));
    // The next page's part of the crossing program reaches it.
    cache.InvalidateRegion(kDeviceBase + 0x4008, 8);
    EXPECT_FALSE(Registered(0x3FF0));
    EXPECT_EQ(cache.NumPrograms(), 1u);
}

TEST_F(CacheFixture, RangeEdges) {
    Add(0x4000, 4); // [0x4000, 0x4020)
    cache.InvalidateRegion(kDeviceBase + 0x4020, 0x100); // just past its end, same page
    EXPECT_TRUE(Registered(0x4000));
    cache.InvalidateRegion(kDeviceBase + 0x3F00, 0x100); // just before its start
    EXPECT_TRUE(Registered(0x4000));
    cache.InvalidateRegion(kDeviceBase + 0x4000, 0); // size 0, page aligned: no page
    EXPECT_TRUE(Registered(0x4000));
    cache.InvalidateRegion(kDeviceBase + 0x401F, 0); // size 0 inside: its page, and overlapping
    EXPECT_FALSE(Registered(0x4000));
}

TEST_F(CacheFixture, PendingProgramsStayFindableUntilRemoval) {
    const auto info = Add(0x2000, 4);
    cache.OnCacheInvalidation(kDeviceBase + 0x2000, 8);
    cache.OnCacheInvalidation(kDeviceBase + 0x2000, 8); // twice: removed once
    EXPECT_EQ(cache.TryGet(kDeviceBase + 0x2000), info);
    cache.SyncGuestHost();
    EXPECT_EQ(cache.TryGet(kDeviceBase + 0x2000), nullptr);
    EXPECT_EQ(cache.NumPrograms(), 0u);
    // A holder keeps the info valid past the removal.
    EXPECT_EQ(info->code_size, 32u);
    // A new program at the same address registers anew.
    EXPECT_NE(Add(0x2000, 6), info);
    EXPECT_EQ(cache.TryGet(kDeviceBase + 0x2000)->code_size, 48u);
}

TEST_F(CacheFixture, CachedPagesReturnToZero) {
    Add(0x0, 4);
    Add(0x1000, 0x400); // spans two pages of device memory
    Add(0x5000, 4);
    const s64 marked = TakeMarkedBytes();
    EXPECT_GT(marked, 0);
    cache.OnCacheInvalidation(kDeviceBase + 0x5000, 4); // unmarked at invalidation
    cache.InvalidateRegion(kDeviceBase, 0x10000);
    EXPECT_EQ(cache.NumPrograms(), 0u);
    EXPECT_EQ(TakeMarkedBytes(), -marked);
}

TEST_F(CacheFixture, SlowPathFollowsTheControlFlow) {
    // With the proprietary driver's rule an exit does not end the search;
    // the control flow does: scheduling word, exit.
    f.WriteWords(0x6000, {0x001F8000FC0007E0ULL, kExit, 0, 0});
    TestEnvironment env = f.Make(0x6000);
    env.has_proprietary_driver = true;
    const auto info = cache.MakeShaderInfo(env, kDeviceBase + 0x6000);
    EXPECT_GE(info->code_size, 8u);
    EXPECT_EQ(info->code_hash, env.CalculateHash());
    EXPECT_EQ(cache.TryGet(kDeviceBase + 0x6000), info);
}

// Guest threads invalidate while the GPU thread looks programs up, builds
// new ones and keeps using the infos it holds.
TEST_F(CacheFixture, InvalidationAgainstLookups) {
    for (u32 i = 0; i < 8; ++i) {
        Add(i * 0x800, 8);
    }
    std::atomic<bool> done{false};
    std::thread guest([&] {
        for (int round = 0; round < 2000; ++round) {
            cache.InvalidateRegion(kDeviceBase + (round % 8) * 0x800, 8);
        }
        done = true;
    });
    u64 sum = 0;
    // At least one pass: on a loaded host the guest thread may finish all
    // its rounds before this one is scheduled.
    do {
        for (u32 i = 0; i < 8; ++i) {
            auto info = cache.TryGet(kDeviceBase + i * 0x800);
            if (!info) {
                TestEnvironment env = f.Make(i * 0x800);
                info = cache.MakeShaderInfo(env, kDeviceBase + i * 0x800);
            }
            cache.stage_infos[i % 6] = info;
        }
        for (const auto& info : cache.stage_infos) {
            sum += info ? info->code_size : 0;
        }
    } while (!done);
    guest.join();
    EXPECT_GT(sum, 0u);
}

} // namespace
