// Constant-buffer words at translation (each buffer's bound just inside and
// outside, offsets near 2^32, the stops for c1 and c21), compute buffer 0,
// and the texture types of NVN targets.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "../../sanitizer.h"
#include "../bench.h"
#include "nvn/pipelines/cbuf_words.h"
#include "../recording.h"

namespace {

using nvn_test::InChild;
using rt::nvn::CbufWord;

class CbufWords : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        nvn_test::InstallLayer();
        state = std::make_unique<rt::nvn::RenderState>();
    }

    static void PutWord(uint8_t* bytes, uint32_t at, uint32_t value) { std::memcpy(bytes + at, &value, 4); }

    std::unique_ptr<rt::nvn::RenderState> state;
};

TEST_F(CbufWords, EachBufferStopsAtItsEnd) {
    rt::nvn::RenderState& s = *state;
    // c3 of the vertex stage: uniform binding 0, 0x40 bytes of guest memory.
    const uint64_t uniform = nvn_test::Alloc(0x100);
    nvn_test::Write<uint32_t>(uniform + 0x3C, 0xC3C3C3C3);
    nvn_test::Write<uint32_t>(uniform + 0x40, 0xDEAD);
    EXPECT_EQ(CbufWord(s, 0, 3, 0), 0u); // unbound
    s.bindings[0].uniform_buffers[0] = {uniform, 0x40};
    EXPECT_EQ(CbufWord(s, 0, 3, 0x3C), 0xC3C3C3C3u);
    EXPECT_EQ(CbufWord(s, 0, 3, 0x40), 0u);
    EXPECT_EQ(CbufWord(s, 0, 3, 0xFFFFFFFE), 0u);
    EXPECT_EQ(CbufWord(s, 1, 3, 0x3C), 0u); // another stage's binding
    s.bindings[0].uniform_buffers[17] = {uniform, 0x40};
    EXPECT_EQ(CbufWord(s, 0, 20, 0x3C), 0xC3C3C3C3u);

    // Graphics c0: the image's last word, then nothing.
    PutWord(s.graphics_c0.data(), 0x6FFC, 0xC0C0);
    EXPECT_EQ(CbufWord(s, 0, 0, 0x6FFC), 0xC0C0u);
    EXPECT_EQ(CbufWord(s, 4, 0, 0x6FFC), 0xC0C0u);
    EXPECT_EQ(CbufWord(s, 0, 0, 0x6FFD), 0u);
    EXPECT_EQ(CbufWord(s, 0, 0, 0xFFFFFFFD), 0u);

    // c2 of NVN stage 1 (fragment) is pipeline slot 4's image.
    PutWord(s.c2[4].data(), 0x6FC, 0x2F2F);
    EXPECT_EQ(CbufWord(s, 1, 2, 0x6FC), 0x2F2Fu);
    EXPECT_EQ(CbufWord(s, 1, 2, 0x6FD), 0u);
    EXPECT_EQ(CbufWord(s, 0, 2, 0x6FC), 0u);
    EXPECT_EQ(CbufWord(s, 1, 2, 0xFFFFFFFC), 0u);

    for (const uint32_t buffer : {1u, 21u}) {
        const auto run = InChild([&] { (void)CbufWord(s, 0, buffer, 0); });
        EXPECT_EQ(run.code, 70);
        EXPECT_TRUE(run.Has("[rt] FATAL: nvn: constant buffer c" + std::to_string(buffer) + " read at translation"))
            << run.Text();
    }
}

TEST_F(CbufWords, ComputeBufferZero) {
    rt::nvn::RenderState& s = *state;
    s.dispatch_groups = {7, 5, 3};
    s.bindings[5].uniform_buffers[0] = {0x1122334455, 0x1'0000'0040};
    s.bindings[5].uniform_buffers[16] = {0x9999, 0x10}; // not in buffer 0
    s.bindings[5].storage_buffers[15] = {0xABCDEF00, 0x80};
    const auto c0 = rt::nvn::ComputeC0(s);
    const auto word = [&](uint32_t at) {
        uint32_t value;
        std::memcpy(&value, c0.data() + at, 4);
        return value;
    };
    EXPECT_EQ(word(0x200), 7u);
    EXPECT_EQ(word(0x204), 5u);
    EXPECT_EQ(word(0x208), 3u);
    EXPECT_EQ(word(0x210), 0x22334455u);
    EXPECT_EQ(word(0x214), 0x11u);
    EXPECT_EQ(word(0x218), 0x40u); // low 32 bits of the size
    EXPECT_EQ(word(0x21C), 0u);
    EXPECT_EQ(word(0x310 + 16 * 15), 0xABCDEF00u);
    EXPECT_EQ(word(0x318 + 16 * 15), 0x80u);
    size_t nonzero = 0;
    for (const uint8_t byte : c0) nonzero += byte != 0;
    EXPECT_EQ(nonzero, 3u + 6u + 4u); // counts, uniform 0, storage 15

    EXPECT_EQ(CbufWord(s, 5, 0, 0x200), 7u);
    EXPECT_EQ(CbufWord(s, 5, 0, 0x4FC), 0u);
    EXPECT_EQ(CbufWord(s, 5, 0, 0x4FD), 0u);
    EXPECT_EQ(CbufWord(s, 5, 0, 0xFFFFFFFE), 0u);
    EXPECT_EQ(CbufWord(s, 5, 0, 0x310 + 16 * 15), 0xABCDEF00u);
}

TEST_F(CbufWords, TextureTargetsAndHandles) {
    const uint32_t types[] = {0, 2, 4, 1, 3, 2, 3, 8, 5, 6, 7};
    for (uint32_t target = 0; target < 11; ++target) {
        EXPECT_EQ(static_cast<uint32_t>(rt::nvn::TextureTypeOfTarget(target)), types[target]) << target;
    }
    const auto run = InChild([] { (void)rt::nvn::TextureTypeOfTarget(11); });
    EXPECT_EQ(run.code, 70);
    EXPECT_TRUE(run.Has("[rt] FATAL: nvn: texture target 11")) << run.Text();

    // An empty pool slot: two-dimensional, not found.
    bool found = true;
    EXPECT_EQ(rt::nvn::TextureTypeOf(*state, 0xFFF00005, &found), Shader::TextureType::Tex2D);
    EXPECT_FALSE(found);
    EXPECT_EQ(rt::nvn::TextureTypeOf(*state, 2, nullptr), Shader::TextureType::Tex2D);

    // Through a texture pool: a 3D texture at index 5 (only the handle's low
    // 20 bits select it), and at index 6 the same texture with a view that
    // sets the cube-map target.
    const auto builder = nvn_test::Alloc(96);
    nvn_test::Call("nvnTextureBuilderSetDefaults", {builder});
    nvn_test::Call("nvnTextureBuilderSetTarget", {builder, 2});
    nvn_test::Call("nvnTextureBuilderSetSize3D", {builder, 8, 8, 6});
    nvn_test::Call("nvnTextureBuilderSetFormat", {builder, 37});
    nvn_test::Call("nvnTextureBuilderSetStorage", {builder, nvn_test::MakePool(0x10000).pool, 0});
    const uint64_t texture = nvn_test::Alloc(192);
    ASSERT_EQ(nvn_test::Call("nvnTextureInitialize", {texture, builder}), 1u);
    const uint64_t view = nvn_test::Alloc(16);
    nvn_test::Call("nvnTextureViewSetDefaults", {view});
    nvn_test::Call("nvnTextureViewSetTarget", {view, 8});
    const uint64_t pool = nvn_test::Alloc(64);
    ASSERT_EQ(nvn_test::Call("nvnTexturePoolInitialize", {pool, nvn_test::MakePool(0x10000).pool, 0, 10}), 1u);
    nvn_test::Call("nvnTexturePoolRegisterTexture", {pool, 5, texture, 0});
    nvn_test::Call("nvnTexturePoolRegisterTexture", {pool, 6, texture, view});
    state->texture_pool = pool;
    EXPECT_EQ(rt::nvn::TextureTypeOf(*state, 0xFFF00005, &found), Shader::TextureType::Tex3D);
    EXPECT_TRUE(found);
    EXPECT_EQ(rt::nvn::TextureTypeOf(*state, 6, &found), Shader::TextureType::TexCube);
    EXPECT_EQ(rt::nvn::TextureTypeOf(*state, 7, &found), Shader::TextureType::Tex2D);
    EXPECT_FALSE(found);
}

} // namespace
