// The generic environment's size search, window, hashing and first-read
// caches, over real GPU memory.
#include <absl/hash/internal/city.h>
#include <gtest/gtest.h>

#include "environment_fixture.h"
#include "log_capture.h"

namespace {

using namespace EnvironmentFixture;

// Each test writes words into fake GPU memory and opens an environment at their start. Analyze
// searches for the terminator, caches the words up to it as a window and returns a hash of the
// program; SetCachedSize sets the window without a search. Reads inside the window come from the
// cached words, while a read outside goes to memory and makes the environment unfit for
// serialization. The last tests feed texture descriptors straight to the recording calls.
struct SizeCase {
    const char* name;
    u64 terminator_position; // from the program's start
    u64 terminator;
    bool proprietary_driver;
    std::optional<u64> expected_size;
};

class SizeSearch : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeSearch, FindsTheProgramEnd) {
    const SizeCase& c = GetParam();
    Fixture f;
    constexpr u32 start = 0x2000;
    f.WriteWord(start + static_cast<u32>(c.terminator_position), c.terminator);
    TestEnvironment env = f.Make(start);
    env.has_proprietary_driver = c.proprietary_driver;
    EXPECT_EQ(env.Analyze().has_value(), c.expected_size.has_value());
    if (c.expected_size) {
        // window_end is the address of the last cached word, not one past it, so the cached byte
        // count is 8 more than the size: 0x1000 gives 0x1008.
        EXPECT_EQ(env.CachedSizeBytes(), *c.expected_size + 8);
        EXPECT_EQ(env.window_start, start);
        EXPECT_EQ(env.window_end, start + *c.expected_size);
    }
}

// Bit 23 is clear in kSelfBranch, so this is a different word that the search must accept as well.
constexpr u64 kSelfBranchBit23 = kSelfBranch | (u64{1} << 23);

// The search covers 0x100000 bytes, so the last word it sees is at 0xFFFF8 and one at 0x100000 is
// missed. An exit adds its own 8 bytes: found at 0x18, it gives size 0x20. With the proprietary
// driver an exit is passed over, and with no other terminator the search fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizeSearch,
    ::testing::Values(SizeCase{"SelfBranchOpensNextBlock", 0x1000, kSelfBranch, false, 0x1000},
                      SizeCase{"SelfBranchWithBit23", 0x1000, kSelfBranchBit23, false, 0x1000},
                      SizeCase{"SelfBranchWithProprietaryDriver", 0x1000, kSelfBranch, true, 0x1000},
                      SizeCase{"ExitCountsItsWord", 0x18, kExit, false, 0x20},
                      SizeCase{"ExitIgnoredForProprietaryDriver", 0x18, kExit, true, std::nullopt},
                      SizeCase{"LastWordOfTheSearch", 0xFFFF8, kSelfBranch, false, 0xFFFF8},
                      SizeCase{"ExitAsLastWordOfTheSearch", 0xFFFF8, kExit, false, 0x100000},
                      SizeCase{"JustPastTheSearch", 0x100000, kSelfBranch, false, std::nullopt}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(GenericEnvironment, WithoutSizeEveryReadGoesToMemoryAndBlocksSerialization) {
    Fixture f;
    f.WriteWord(0x40, 0x1234);
    TestEnvironment env = f.Make(0);
    EXPECT_FALSE(env.Analyze());
    // A failed search alone does not block serialization; the first read outside a window does.
    EXPECT_TRUE(env.CanBeSerialized());
    EXPECT_EQ(env.ReadInstruction(0x40), 0x1234u);
    EXPECT_FALSE(env.CanBeSerialized());
}

TEST(GenericEnvironment, ReadAtWindowEndLeavesTheWindow) {
    Fixture f;
    constexpr u32 start = 0x100;
    f.WriteWords(start, {11, 22, kSelfBranch, 44});
    TestEnvironment env = f.Make(start);
    // The hash covers the two words before the self branch, 16 bytes.
    const std::vector<u64> body{11, 22};
    ASSERT_EQ(env.Analyze(),
              std::optional<u64>{absl::hash_internal::CityHash64(reinterpret_cast<const char*>(body.data()), 16)});
    // Memory changes after the window was cached: reads inside keep the
    // cached words.
    f.WriteWord(start, 99);
    EXPECT_EQ(env.ReadInstruction(start), 11u);
    EXPECT_EQ(env.ReadInstruction(start + 8), 22u);
    EXPECT_TRUE(env.CanBeSerialized());
    // start + 16 is window_end itself. The word still reads correctly, but the read counts as
    // outside the window.
    EXPECT_EQ(env.ReadInstruction(start + 16), kSelfBranch);
    EXPECT_FALSE(env.CanBeSerialized());
    // The reads span start to start + 16, plus the 8 bytes of the last word.
    EXPECT_EQ(env.ReadSizeBytes(), 24u);
}

TEST(GenericEnvironment, CodeHashMatchesTheReferenceCityHash) {
    Fixture f;
    std::vector<u64> code(300);
    for (std::size_t i = 0; i < code.size(); ++i) {
        // The multiplier is odd, so the products, which wrap at 64 bits, are all different and a
        // misplaced word changes the hash.
        code[i] = 0x9E3779B97F4A7C15ULL * (i + 1);
    }
    code.back() = kSelfBranch;
    f.WriteWords(0x800, code);
    TestEnvironment env = f.Make(0x800);
    // The closing self branch is left out: 299 words, 2392 bytes.
    const std::size_t size = (code.size() - 1) * sizeof(u64);
    EXPECT_EQ(env.Analyze(),
              std::optional<u64>{absl::hash_internal::CityHash64(reinterpret_cast<const char*>(code.data()), size)});
    // The hash of what was read: the first 299 words read back.
    for (u32 i = 0; i + 1 < code.size(); ++i) {
        (void)env.ReadInstruction(0x800 + i * 8);
    }
    EXPECT_EQ(env.CalculateHash(), absl::hash_internal::CityHash64(reinterpret_cast<const char*>(code.data()), size));
}

TEST(GenericEnvironment, CachesKeepTheFirstValue) {
    VideoCommon::CbufValueCache cache;
    EXPECT_EQ(cache.Insert(VideoCommon::CbufKey(3, 0x10), 5), 5u);
    EXPECT_EQ(cache.Insert(VideoCommon::CbufKey(3, 0x10), 6), 5u);
    EXPECT_EQ(cache.Insert(VideoCommon::CbufKey(1, 0x10), 7), 7u);
    ASSERT_EQ(cache.size(), 2u);
    // The key holds the index in the upper 32 bits and the offset in the lower. Key 3 comes before
    // key 1, so the cache iterates in insertion order, not by key.
    EXPECT_EQ(cache.begin()->first, (u64{3} << 32) | 0x10);
    EXPECT_EQ(std::next(cache.begin())->second, 7u);
}

TEST(GenericEnvironment, SetCachedSizeReadsTheWindow) {
    Fixture f;
    f.WriteWords(0x300, {1, 2, 3, 4});
    TestEnvironment env = f.Make(0x300);
    // A size of 24 bytes caches four words, as the word at the window's end is included. Offset 16
    // therefore lies inside.
    env.SetCachedSize(24);
    EXPECT_EQ(env.CachedSizeWords(), 4u);
    EXPECT_EQ(env.ReadInstruction(0x300 + 16), 3u);
    EXPECT_TRUE(env.CanBeSerialized());
}

} // namespace

namespace {

std::array<u32, 8> Descriptor(u32 type_code, bool normalized) {
    std::array<u32, 8> tic{};
    tic[0] = 0x8 | (2u << 7) | (2u << 10) | (2u << 13) | (2u << 16); // some format, UNORM components
    // The type code starts at bit 23, so code 5 becomes 0x2800000; the top bit of word 5 marks
    // normalized coordinates.
    tic[4] = type_code << 23;
    tic[5] = normalized ? 0x80000000u : 0;
    return tic;
}

TEST(GenericEnvironment, TextureTypesFromDescriptors) {
    Fixture f;
    TestEnvironment env = f.Make(0);
    using T = Shader::TextureType;
    // Code 1 is the one tried both ways: without normalized coordinates it becomes Tex2DRect.
    // Codes 9 and 15 are invalid and fall back to Tex2D.
    const std::pair<std::array<u32, 8>, T> cases[]{
        {Descriptor(0, true), T::Tex1D},       {Descriptor(1, true), T::Tex2D},
        {Descriptor(1, false), T::Tex2DRect},  {Descriptor(7, true), T::Tex2D},
        {Descriptor(2, true), T::Tex3D},       {Descriptor(3, true), T::TexCube},
        {Descriptor(4, true), T::Tex1DArray},  {Descriptor(5, true), T::Tex2DArray},
        {Descriptor(6, true), T::TexBuffer},   {Descriptor(8, true), T::TexCubeArray},
        {Descriptor(9, true), T::Tex2D},       {Descriptor(15, false), T::Tex2D}};
    u32 handle = 100;
    (void)LogCapture::Take();
    // Each case needs a handle of its own, 100 to 111, because a repeated handle returns its first
    // answer.
    for (const auto& [tic, expected] : cases) {
        EXPECT_EQ(env.RecordTextureType(handle++, tic), expected);
    }
    EXPECT_EQ(LogCapture::Take(),
              (std::vector<std::string>{"Error: Invalid texture_type=9. Falling back to texture_type=2",
                                        "Error: Invalid texture_type=15. Falling back to texture_type=2"}));
    // The first value of a handle is kept.
    EXPECT_EQ(env.RecordTextureType(100, Descriptor(5, true)), T::Tex1D);
}

TEST(GenericEnvironment, AllZeroDescriptorIsFormatZeroWithoutLookup) {
    Fixture f;
    TestEnvironment env = f.Make(0);
    (void)LogCapture::Take();
    // The empty braces make eight zero words.
    EXPECT_EQ(static_cast<u32>(env.RecordPixelFormat(1, {})), 0u);
    EXPECT_TRUE(LogCapture::Take().empty());
}

} // namespace
