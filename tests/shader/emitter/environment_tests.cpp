// The environment interface through a fake environment: copies carry copies
// of the caches.
#include <gtest/gtest.h>

#include "shader_dudoriiler/environment.h"

namespace {

using namespace Shader;

class FakeEnvironment final : public Environment {
public:
    explicit FakeEnvironment(Stage stage_, u32 cbuf_word) : word{cbuf_word} {
        stage = stage_;
        start_address = 0x30;
        sph[0] = 0x12345678;
        fold_cbuf1 = true;
    }

    u64 ReadInstruction(u32 address) override {
        return 0x1000 + address;
    }
    u32 ReadCbufValue(u32 index, u32 offset) override {
        return word + index * 0x100 + offset;
    }
    TextureType ReadTextureType(u32) override {
        return TextureType::Tex2D;
    }
    TexturePixelFormat ReadTexturePixelFormat(u32) override {
        return TexturePixelFormat{};
    }
    bool IsTexturePixelFormatInteger(u32) override {
        return false;
    }
    u32 ReadViewportTransformState() override {
        return 1;
    }
    u32 TextureBoundBuffer() const override {
        return 2;
    }
    u32 LocalMemorySize() const override {
        return 0x100;
    }
    u32 SharedMemorySize() const override {
        return 0x400;
    }
    std::array<u32, 3> WorkgroupSize() const override {
        return {8, 4, 1};
    }
    bool HasHLEMacroState() const override {
        return false;
    }
    std::optional<ReplaceConstant> GetReplaceConstBuffer(u32, u32) override {
        return std::nullopt;
    }
    void Dump(u64, u64) override {}

    u32 word;
};

TEST(Environments, CopiesCarryCopiesOfTheCaches) {
    FakeEnvironment original{Stage::Fragment, 0x10};
    original.cbuf_word_cache.emplace(CbufWordKey{1, 8}, 0x1234U);
    const HandleKey key{0, 16, 0, 0, 0, 0, 1, false};
    original.handle_cache.emplace(key, 0x55U);
    original.track_cache.emplace(nullptr, ConstBufferAddr{0, 16, 0, 0, 0, 0, {}, 1, false});

    FakeEnvironment copy{original};
    Environment& base{copy};
    EXPECT_EQ(base.ShaderStage(), Stage::Fragment);
    EXPECT_EQ(base.StartAddress(), 0x30U);
    EXPECT_EQ(base.SPH()[0], 0x12345678U);
    EXPECT_TRUE(base.FoldsCbuf1());
    EXPECT_EQ(base.ReadCbufValue(1, 8), 0x10U + 0x100 + 8);
    EXPECT_EQ(base.WorkgroupSize()[0], 8U);
    EXPECT_EQ(copy.cbuf_word_cache.at(CbufWordKey{1, 8}), 0x1234U);
    EXPECT_EQ(copy.handle_cache.at(key), 0x55U);
    EXPECT_EQ(copy.track_cache.at(nullptr).offset, 16U);

    // Each holds its own storage.
    copy.cbuf_word_cache[CbufWordKey{1, 8}] = 0x9999U;
    copy.handle_cache.clear();
    EXPECT_EQ(original.cbuf_word_cache.at(CbufWordKey{1, 8}), 0x1234U);
    EXPECT_EQ(original.handle_cache.size(), 1U);
    copy.word = 0x20;
    EXPECT_EQ(original.ReadCbufValue(0, 0), 0x10U);
}

TEST(Environments, KeysHashAndCompareByEveryField) {
    EXPECT_EQ(CbufWordKeyHash{}(CbufWordKey{1, 2}), CbufWordKeyHash{}(CbufWordKey{1, 2}));
    EXPECT_NE((CbufWordKey{1, 2}), (CbufWordKey{2, 1}));
    const HandleKey a{0, 16, 0, 0, 0, 0, 1, false};
    HandleKey b{a};
    b.has_second_word = true;
    EXPECT_NE(a, b);
    EXPECT_EQ(HandleKeyHash{}(a), HandleKeyHash{}(HandleKey{a}));
}

} // namespace
