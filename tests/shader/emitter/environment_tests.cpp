// The environment interface through the Maxwell tests' mock environment:
// copies carry copies of the caches.
#include <gtest/gtest.h>

#include "maxwell_encoder.h"

namespace {

using namespace Shader;

// The Maxwell tests' mock environment, with a start address and the
// constant-buffer folding flag set.
class FakeEnvironment final : public Maxwell::Test::MockEnvironment {
public:
    FakeEnvironment() {
        start_address = 0x30;
        fold_cbuf1 = true;
    }
};

TEST(Environments, CopiesCarryCopiesOfTheCaches) {
    FakeEnvironment original;
    original.SetStage(Stage::Fragment);
    original.SetHeaderWord(0, 0x12345678);
    original.SetCbuf(0, 0, 0x10);
    original.SetCbuf(1, 8, 0x118);
    // The word cached here, 0x1234, differs from the 0x118 that SetCbuf stored under the same
    // buffer and offset, so the checks below can tell a copied cache entry from a copied buffer.
    original.cbuf_word_cache.emplace(CbufWordKey{1, 8}, 0x1234U);
    const HandleKey key{0, 16, 0, 0, 0, 0, 1, false};
    original.handle_cache.emplace(key, 0x55U);
    // A null pointer is enough as a key, since the entry is only looked up again.
    original.track_cache.emplace(nullptr, ConstBufferAddr{0, 16, 0, 0, 0, 0, {}, 1, false});

    FakeEnvironment copy{original};
    Environment& base{copy};
    EXPECT_EQ(base.ShaderStage(), Stage::Fragment);
    EXPECT_EQ(base.StartAddress(), 0x30U);
    EXPECT_EQ(base.SPH()[0], 0x12345678U);
    EXPECT_TRUE(base.FoldsCbuf1());
    EXPECT_EQ(base.ReadCbufValue(1, 8), 0x118U);
    EXPECT_EQ(base.WorkgroupSize()[0], 1U);
    EXPECT_EQ(copy.cbuf_word_cache.at(CbufWordKey{1, 8}), 0x1234U);
    EXPECT_EQ(copy.handle_cache.at(key), 0x55U);
    EXPECT_EQ(copy.track_cache.at(nullptr).offset, 16U);

    // Each holds its own storage.
    copy.cbuf_word_cache[CbufWordKey{1, 8}] = 0x9999U;
    copy.handle_cache.clear();
    EXPECT_EQ(original.cbuf_word_cache.at(CbufWordKey{1, 8}), 0x1234U);
    EXPECT_EQ(original.handle_cache.size(), 1U);
    // The buffers must be separate too: the original still answers 0x10, the value set before the
    // copy was made.
    copy.SetCbuf(0, 0, 0x20);
    EXPECT_EQ(original.ReadCbufValue(0, 0), 0x10U);
}

TEST(Environments, KeysHashAndCompareByEveryField) {
    EXPECT_EQ(CbufWordKeyHash{}(CbufWordKey{1, 2}), CbufWordKeyHash{}(CbufWordKey{1, 2}));
    // The extra parentheses keep the preprocessor from taking the commas inside the braces as
    // macro argument separators.
    EXPECT_NE((CbufWordKey{1, 2}), (CbufWordKey{2, 1}));
    const HandleKey a{0, 16, 0, 0, 0, 0, 1, false};
    HandleKey b{a};
    // Only the last field differs, so a comparison that skipped it would take the two keys as
    // equal.
    b.has_second_word = true;
    EXPECT_NE(a, b);
    // Equal keys must hash alike or a cache lookup would miss. Unequal keys may collide, so
    // nothing is asserted about their hashes.
    EXPECT_EQ(HandleKeyHash{}(a), HandleKeyHash{}(HandleKey{a}));
}

} // namespace
