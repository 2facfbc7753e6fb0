/*
 * Checks which values a HandleTable hands out, how it describes them and how it stops when full,
 * plus the escaping of guest text. Each handle test builds its own table, so expected values start
 * from 0x30001. Successive handles differ by 0x10000 and keep 1 in the low half.
 */
#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "kernel/svc.h"
#include "kernel/threads.h"

namespace rt {
namespace {

TEST(Handles, FreshTableCountsUpByOneUnit) {
    HandleTable table;
    EXPECT_EQ(table.Add(std::make_shared<KEvent>("user")), 0x30001u);
    EXPECT_EQ(table.Add(std::make_shared<KEvent>("user")), 0x40001u);
    EXPECT_EQ(table.Add(std::make_shared<KEvent>("user")), 0x50001u);
    EXPECT_TRUE(table.Close(0x40001));
    EXPECT_FALSE(table.Close(0x40001));
    EXPECT_EQ(table.Get(0x40001), nullptr);
}

TEST(Handles, DescribeNamesKindAndName) {
    HandleTable table;
    const uint32_t event = table.Add(std::make_shared<KEvent>("user"));
    struct Case {
        uint64_t handle;
        const char* text;
    } cases[] = {
        {event, "event:user"},        {0xFFFF8000, "CurrentThread"},        {0xFFFF8001, "CurrentProcess"},
        {0x20001, "thread:main"},     {0x1234, "0x1234(invalid)"},          {0x100030001, "0x100030001(invalid)"},
    };
    for (const Case& c : cases) EXPECT_EQ(table.Describe(c.handle), c.text) << c.handle;
}

TEST(Handles, WrapsPastTheLastValueAndSkipsOpenOnes) {
    HandleTable table;
    // Takes units 3 to 16382 (0x3FFE), so the next Add gets the last one, 0x3FFF.
    for (uint32_t i = 0; i < 16380; ++i) table.Add(std::make_shared<KEvent>());
    EXPECT_EQ(table.Add(std::make_shared<KEvent>()), 0x3FFF0001u);
    EXPECT_TRUE(table.Close(0x50001));
    // The search wraps and passes every open handle until it reaches the one just closed.
    EXPECT_EQ(table.Add(std::make_shared<KEvent>()), 0x50001u);
}

TEST(HandlesDeathTest, FullTableStops) {
    // Units 3 to 16383 make 16381 handles, so the 16382nd Add finds none free.
    EXPECT_EXIT(
        {
            HandleTable table;
            for (uint32_t i = 0; i < 16382; ++i) table.Add(std::make_shared<KEvent>());
        },
        ::testing::ExitedWithCode(70), "handle table full \\(16381 handles open\\)");
}

TEST(GuestText, ControlCharactersAreEscaped) {
    EXPECT_EQ(EscapeGuestText("plain text"), "plain text");
    // Doubling the backslash keeps a literal "\x0a" in the text distinct from an escaped newline.
    EXPECT_EQ(EscapeGuestText("a\nb\x1b[2Jc\\"), "a\\x0ab\\x1b[2Jc\\\\");
    EXPECT_EQ(EscapeGuestText(std::string("\x7f\xff", 2)), "\\x7f\\xff");
}

} // namespace
} // namespace rt
