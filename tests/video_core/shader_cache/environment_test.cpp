// The generic environment's size search, window, hashing and first-read
// caches, over real GPU memory.
#include <absl/hash/internal/city.h>
#include <gtest/gtest.h>

#include "environment_fixture.h"

namespace {

using namespace EnvironmentFixture;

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
        EXPECT_EQ(env.CachedSizeBytes(), *c.expected_size + 8);
        EXPECT_EQ(env.window_start, start);
        EXPECT_EQ(env.window_end, start + *c.expected_size);
    }
}

constexpr u64 kSelfBranchBit23 = kSelfBranch | (u64{1} << 23);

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
    EXPECT_TRUE(env.CanBeSerialized());
    EXPECT_EQ(env.ReadInstruction(0x40), 0x1234u);
    EXPECT_FALSE(env.CanBeSerialized());
}

TEST(GenericEnvironment, ReadAtWindowEndLeavesTheWindow) {
    Fixture f;
    constexpr u32 start = 0x100;
    f.WriteWords(start, {11, 22, kSelfBranch, 44});
    TestEnvironment env = f.Make(start);
    const std::vector<u64> body{11, 22};
    ASSERT_EQ(env.Analyze(),
              std::optional<u64>{absl::hash_internal::CityHash64(reinterpret_cast<const char*>(body.data()), 16)});
    // Memory changes after the window was cached: reads inside keep the
    // cached words.
    f.WriteWord(start, 99);
    EXPECT_EQ(env.ReadInstruction(start), 11u);
    EXPECT_EQ(env.ReadInstruction(start + 8), 22u);
    EXPECT_TRUE(env.CanBeSerialized());
    EXPECT_EQ(env.ReadInstruction(start + 16), kSelfBranch);
    EXPECT_FALSE(env.CanBeSerialized());
    EXPECT_EQ(env.ReadSizeBytes(), 24u);
}

TEST(GenericEnvironment, CodeHashMatchesTheReferenceCityHash) {
    Fixture f;
    std::vector<u64> code(300);
    for (std::size_t i = 0; i < code.size(); ++i) {
        code[i] = 0x9E3779B97F4A7C15ULL * (i + 1);
    }
    code.back() = kSelfBranch;
    f.WriteWords(0x800, code);
    TestEnvironment env = f.Make(0x800);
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
    EXPECT_EQ(cache.begin()->first, (u64{3} << 32) | 0x10);
    EXPECT_EQ(std::next(cache.begin())->second, 7u);
}

TEST(GenericEnvironment, SetCachedSizeReadsTheWindow) {
    Fixture f;
    f.WriteWords(0x300, {1, 2, 3, 4});
    TestEnvironment env = f.Make(0x300);
    env.SetCachedSize(24);
    EXPECT_EQ(env.CachedSizeWords(), 4u);
    EXPECT_EQ(env.ReadInstruction(0x300 + 16), 3u);
    EXPECT_TRUE(env.CanBeSerialized());
}

} // namespace
