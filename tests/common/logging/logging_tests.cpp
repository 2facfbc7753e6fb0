/*
 * Pins down the text and filtering side of logging: how a source path is shortened, how an entry
 * becomes a line, which messages a class filter lets through and how repeated messages are held
 * back. Path, format, name and filter checks work on values local to each test. The repeat checks
 * go through AdmitLogMessage, which keeps state between calls, so the order of calls and their
 * time stamps are part of what is tested.
 */
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "common/logging/filter.h"
#include "common/logging/log_entry.h"
#include "common/logging/repeat_filter.h"
#include "common/logging/text_formatter.h"

namespace Common::Log {
namespace {

TEST(TrimSourcePath, CutsBehindTheMarkerThatEndsFarthestRight) {
    const struct {
        std::string_view path;
        std::string_view trimmed;
    } cases[] = {
        {"a/b/src/core/timing", "core/timing"},
        {"a/src/gpu/../../x/src/io/file", "io/file"},
        {"b/src/x/../y", "y"},
        {"a\\src\\win\\file.cpp", "win\\file.cpp"},
        {"x/..\\z", "z"},
        {"no/marker/here.cpp", "no/marker/here.cpp"},
        {"ab", "ab"},
        {"", ""},
        {"/work/src/common/fs/fs.cpp", "common/fs/fs.cpp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimSourcePath(c.path), c.trimmed) << c.path;
        // Trimming twice must change nothing: the first cut falls behind the last marker, so none
        // is left in the result.
        EXPECT_EQ(TrimSourcePath(TrimSourcePath(c.path)), c.trimmed) << c.path;
    }
}

TEST(FormatLogMessage, FileLineFieldsInOrder) {
    Entry entry;
    entry.text = "hello 42";
    entry.time_us = 1'000'042;
    entry.log_class = Class::Render_Vulkan;
    entry.level = Level::Warning;
    entry.source_file = "video_core/vk.cpp";
    entry.function = "Draw";
    entry.source_line = 12;
    EXPECT_EQ(FormatLogMessage(entry),
              "[   1.000042] Render.Vulkan <Warning> video_core/vk.cpp:12:Draw: hello 42");

    // 12345 seconds need more than the four padded places, so the field widens instead of being
    // cut. Levels and classes without a name print as a question mark.
    entry.time_us = 12'345'000'001;
    entry.level = static_cast<Level>(9);
    entry.log_class = static_cast<Class>(99);
    EXPECT_EQ(FormatLogMessage(entry), "[12345.000001] ? <?> video_core/vk.cpp:12:Draw: hello 42");
    EXPECT_EQ(FormatColoredLogMessage(entry),
              "\x1b[1;30m[12345.000001] ? <?> video_core/vk.cpp:12:Draw: hello 42\x1b[0m\n");

    // Without a source file the whole result is empty, not a line with a gap.
    entry.source_file = nullptr;
    EXPECT_EQ(FormatLogMessage(entry), "");
}

TEST(LogNames, ClassAndLevelNames) {
    EXPECT_STREQ(GetLogClassName(Class::Log), "Log");
    EXPECT_STREQ(GetLogClassName(Class::Common_Filesystem), "Common.Filesystem");
    EXPECT_STREQ(GetLogClassName(Class::Config), "Config");
    EXPECT_STREQ(GetLogClassName(Class::Debug), "Debug");
    EXPECT_STREQ(GetLogClassName(Class::Render_Vulkan), "Render.Vulkan");
    EXPECT_STREQ(GetLogClassName(Class::WebService), "WebService");
    EXPECT_EQ(static_cast<int>(Class::WebService), 98);
    EXPECT_STREQ(GetLogClassName(static_cast<Class>(99)), "?");
    EXPECT_STREQ(GetLevelName(Level::Critical), "Critical");
    EXPECT_STREQ(GetLevelName(static_cast<Level>(6)), "?");
}

TEST(Filter, RulesApplyLeftToRightAndBadRulesAreSkipped) {
    Filter filter{Level::Trace};
    // Only spaces separate rules, and a double space does no harm. Names are case-sensitive, so
    // the rule with "trace" is skipped and "Trace" stands. Kernel has no level and Foo is no
    // class.
    filter.ParseFilterString("*:Info  Render.Vulkan:Trace Render.Vulkan:trace Kernel Foo:Info "
                             ":Info Render:Error\tx");
    EXPECT_EQ(filter.GetClassLevel(Class::Common), Level::Info);
    EXPECT_EQ(filter.GetClassLevel(Class::Render_Vulkan), Level::Trace);
    EXPECT_EQ(filter.GetClassLevel(Class::Render), Level::Info); // "Error\tx" is no level
    EXPECT_TRUE(filter.CheckMessage(Class::Render_Vulkan, Level::Trace));
    EXPECT_FALSE(filter.CheckMessage(Class::Kernel, Level::Debug));
    EXPECT_TRUE(filter.CheckMessage(Class::Kernel, Level::Info));

    // A second parse builds on the first: Render changes while Render.Vulkan keeps Trace.
    filter.ParseFilterString("Render:Critical");
    EXPECT_EQ(filter.GetClassLevel(Class::Render), Level::Critical);
    EXPECT_EQ(filter.GetClassLevel(Class::Render_Vulkan), Level::Trace);
}

// Sites are identified by the path pointer, so each test uses its own.
TEST(RepeatFilter, ThirtyTwoLinesPerWindowThenTheDroppedCount) {
    static const char file[] = "repeat_a";
    int admitted = 0;
    for (int i = 0; i < 100; ++i) {
        const Admission a = AdmitLogMessage(file, 7, 1'000 + i * 10'000'000LL);
        admitted += a.admitted;
        EXPECT_EQ(a.suppressed_before, 0u);
    }
    // The 100 calls span 990 ms, all inside one window, so 68 are dropped.
    EXPECT_EQ(admitted, 32);
    // Exactly 5 s after the window began is still inside it.
    EXPECT_FALSE(AdmitLogMessage(file, 7, 1'000 + 5'000'000'000LL).admitted);
    const Admission next = AdmitLogMessage(file, 7, 1'001 + 5'000'000'000LL);
    EXPECT_TRUE(next.admitted);
    // The 68 drops of the loop and the one at exactly 5 s make 69.
    EXPECT_EQ(next.suppressed_before, 69u);
    const Admission after = AdmitLogMessage(file, 7, 20'000'000'000LL);
    EXPECT_TRUE(after.admitted);
    EXPECT_EQ(after.suppressed_before, 0u);
}

TEST(RepeatFilter, SitesSharingASlotResetEachOther) {
    static const char file[] = "repeat_b";
    // Find a second line of the same path that lands in the same slot.
    const auto slot = [](std::uintptr_t f, std::uint64_t line) {
        // Has to match the slot computation of the repeat filter, or the two lines would not
        // collide. The multiplier is odd, so lines share a slot when they differ by a multiple of
        // 256, and the search ends at 257.
        return ((static_cast<std::uint64_t>(f) >> 4) ^ (line * 0x9E3779B1ULL)) % 256;
    };
    const auto f = reinterpret_cast<std::uintptr_t>(file);
    std::uint32_t other = 2;
    while (slot(f, other) != slot(f, 1)) {
        ++other;
    }
    // Each line comes up 100 times within 200 ns, far past the limit of 32, yet is admitted
    // because the other line took the slot in between.
    for (int i = 0; i < 200; ++i) {
        const Admission a = AdmitLogMessage(file, i % 2 == 0 ? 1 : other, i);
        EXPECT_TRUE(a.admitted) << i;
        EXPECT_EQ(a.suppressed_before, 0u);
    }
}

} // namespace
} // namespace Common::Log
