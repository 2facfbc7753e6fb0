// Texture pools: the descriptor-range guard (one case inside and one
// outside, an unmapped pool the game claims is 64 GiB), registration and the
// lookups the translation makes.
#include <gtest/gtest.h>
#include <string>

#include "../../sanitizer.h"
#include "../bench.h"
#include "nvn/objects/memory_pools.h"
#include "nvn/objects/texture_pool.h"
#include "../recording.h"

namespace {

using nvn_test::Alloc;
using nvn_test::Call;
using nvn_test::InChild;

class TexturePools : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        nvn_test::InstallLayer();
    }

    // A memory pool object of any size on fresh storage (the pool entry
    // points accept only whole pages; the descriptor guard is byte-exact).
    static uint64_t PoolOfSize(uint64_t size) {
        auto* object = new rt::nvn::MemoryPool;
        object->address = Alloc(256);
        object->storage = Alloc((size + 0xfff) & ~uint64_t{0xfff}, 0x1000);
        object->size = size;
        rt::nvn::PutHeader(object->address, rt::nvn::Type::memoryPool, object);
        return object->address;
    }

    static uint64_t MakeTexture(uint32_t width) {
        const uint64_t builder = Alloc(96);
        Call("nvnTextureBuilderSetDefaults", {builder});
        Call("nvnTextureBuilderSetSize2D", {builder, width, 16});
        Call("nvnTextureBuilderSetFormat", {builder, 37});
        Call("nvnTextureBuilderSetStorage", {builder, nvn_test::MakePool(0x10000).pool, 0});
        const uint64_t texture = Alloc(192);
        Call("nvnTextureInitialize", {texture, builder});
        return texture;
    }
};

TEST_F(TexturePools, DescriptorsMustFitTheMemoryPool) {
    const uint64_t pool = Alloc(64);
    EXPECT_EQ(Call("nvnTexturePoolInitialize", {pool, PoolOfSize(320), 0, 10}), 1u);
    EXPECT_EQ(Call("nvnTexturePoolGetSize", {pool}), 10u);
    const auto run = InChild([&] { Call("nvnTexturePoolInitialize", {pool, PoolOfSize(319), 0, 10}); });
    EXPECT_EQ(run.code, 70);
    EXPECT_TRUE(run.Has("[rt] FATAL: nvn: nvnTexturePoolInitialize: 10 descriptors at 0x0 do not fit the memory pool "
                        "(0x13f bytes)"))
        << run.Text();
    const auto negative = InChild([&] {
        Call("nvnTexturePoolInitialize", {pool, PoolOfSize(320), static_cast<uint64_t>(int64_t{-32}), 1});
    });
    EXPECT_TRUE(negative.Has("[rt] FATAL: nvn: nvnTexturePoolInitialize: 1 descriptors at 0xffffffffffffffe0 do not "
                             "fit the memory pool (0x140 bytes)"))
        << negative.Text();
    // An offset near 2^63 must not wrap the end around.
    const auto wrapped = InChild([&] {
        Call("nvnTexturePoolInitialize", {pool, PoolOfSize(320), uint64_t{0x7fffffffffffffe0}, 2});
    });
    EXPECT_EQ(wrapped.code, 70);
    EXPECT_EQ(wrapped.CountStartingWith("[rt] FATAL: nvn: nvnTexturePoolInitialize: 2 descriptors at "), 1u);
}

TEST_F(TexturePools, AHugeCountInAnUnmappedPoolStopsWithTheSameMessage) {
    const auto run = InChild([&] {
        const uint64_t builder = Alloc(64);
        const uint64_t memory = Alloc(256);
        Call("nvnMemoryPoolBuilderSetDefaults", {builder});
        Call("nvnMemoryPoolBuilderSetStorage", {builder, uint64_t{0x700000000000}, uint64_t{64} << 30});
        ASSERT_EQ(Call("nvnMemoryPoolInitialize", {memory, builder}), 1u);
        Call("nvnTexturePoolInitialize", {Alloc(64), memory, 0, 0x7fffffff});
    });
    EXPECT_EQ(run.code, 70);
    EXPECT_TRUE(run.Has("[rt] FATAL: nvn: nvnTexturePoolInitialize: 2147483647 descriptors at 0x0 do not fit the "
                        "memory pool (0x1000000000 bytes)"))
        << run.Text();
}

TEST_F(TexturePools, RegistrationAndLookups) {
    const uint64_t pool = Alloc(64);
    const uint64_t memory = PoolOfSize(320);
    ASSERT_EQ(Call("nvnTexturePoolInitialize", {pool, memory, 0, 10}), 1u);
    EXPECT_EQ(Call("nvnTexturePoolGetMemoryPool", {pool}), memory);
    const uint64_t texture = MakeTexture(64);
    EXPECT_FALSE(rt::nvn::TexturePoolEntry(pool, 3));
    Call("nvnTexturePoolRegisterTexture", {pool, 3, texture, 0});
    auto entry = rt::nvn::TexturePoolEntry(pool, 3);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->image, 0u);
    EXPECT_EQ(entry->view.present, 0u);
    EXPECT_EQ(entry->state.builder.width, 64u);

    const uint64_t view = Alloc(16);
    Call("nvnTextureViewSetLevels", {view, 1, 1});
    Call("nvnTexturePoolRegisterImage", {pool, 3, texture, view});
    entry = rt::nvn::TexturePoolEntry(pool, 3);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->image, 1u);
    EXPECT_EQ(entry->view.present, 1u);
    EXPECT_EQ(entry->view.view.base_level, 1u);

    // The entry is a snapshot: finalising the texture leaves it.
    Call("nvnTextureFinalize", {texture});
    EXPECT_EQ(rt::nvn::TexturePoolEntry(pool, 3)->state.builder.width, 64u);
    Call("nvnTexturePoolRegisterTexture", {pool, 9, MakeTexture(32), 0});
    EXPECT_TRUE(rt::nvn::TexturePoolEntry(pool, 9));
    EXPECT_FALSE(rt::nvn::TexturePoolEntry(pool, 10));
    EXPECT_FALSE(rt::nvn::TexturePoolEntry(Alloc(64), 0)); // no pool there: absent, not fatal

    const auto outside = InChild([&] { Call("nvnTexturePoolRegisterTexture", {pool, 10, MakeTexture(8), 0}); });
    EXPECT_TRUE(outside.Has("[rt] FATAL: nvn: texture id 10 outside its pool (10 entries)")) << outside.Text();
    const auto negative = InChild([&] {
        Call("nvnTexturePoolRegisterTexture", {pool, static_cast<uint64_t>(-1), MakeTexture(8), 0});
    });
    EXPECT_TRUE(negative.Has("[rt] FATAL: nvn: texture id -1 outside its pool (10 entries)")) << negative.Text();

    // Initialised again without Finalize: a fresh pool, the old object freed
    // (the leak checker sees it otherwise).
    ASSERT_EQ(Call("nvnTexturePoolInitialize", {pool, memory, 32, 9}), 1u);
    EXPECT_EQ(Call("nvnTexturePoolGetSize", {pool}), 9u);
    EXPECT_FALSE(rt::nvn::TexturePoolEntry(pool, 3));
    Call("nvnTexturePoolFinalize", {pool});
    EXPECT_FALSE(rt::nvn::TexturePoolEntry(pool, 3));
}

TEST_F(TexturePools, AnEmptyPool) {
    const uint64_t pool = Alloc(64);
    ASSERT_EQ(Call("nvnTexturePoolInitialize", {pool, PoolOfSize(0x1000), 0x1000, 0}), 1u);
    EXPECT_FALSE(rt::nvn::TexturePoolEntry(pool, 0));
    const auto run = InChild([&] { Call("nvnTexturePoolRegisterTexture", {pool, 0, MakeTexture(8), 0}); });
    EXPECT_TRUE(run.Has("[rt] FATAL: nvn: texture id 0 outside its pool (0 entries)")) << run.Text();
    Call("nvnTexturePoolFinalize", {pool});
}

} // namespace
