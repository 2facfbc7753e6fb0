// How reports name a guest thread (from its OS structure) and a guest
// code position (the symbol only when it is near).
#include <gtest/gtest.h>
#include <string>

#include "diag/diag.h"
#include "diag_fixture.h"

namespace {

using namespace diag_test;

class Names : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        Prepare();
    }
};

// A name needs at least four printable bytes in a row, ended by a NUL or by the structure's end. A
// run that is shorter or ends in another byte is dropped, and the search goes on behind it.
TEST_F(Names, OsThreadNameIsTheFirstNulEndedRunOfFourPrintables) {
    // This text fills all 512 bytes of the structure and leaves no room for a NUL.
    const std::string printable512(512, 'p');
    const struct {
        const char* what;
        std::string structure;
        std::string name;
    } cases[] = {
        {"a short run is passed over", std::string("ab\0TenLetters\0", 15), "TenLetters"},
        {"a run ended by 0x80 is no name", std::string("LongRunOfText\x80" "work\0", 19), "work"},
        {"only a run ended by 0x80", std::string("LongRunOfText\x80", 14), ""},
        {"three letters are too few", std::string("abc\0", 4), ""},
        {"the structure's end also ends a run", printable512, printable512},
        {"a name at the structure's very start", std::string("main\0", 5), "main"},
    };
    for (const auto& c : cases) {
        rt::KThread thread("t");
        NameThread(thread, 0, c.structure);
        EXPECT_EQ(rt::diag::OsThreadName(thread), c.name) << c.what;
    }
}

TEST_F(Names, OsThreadNameIsEmptyWithoutAStructure) {
    rt::KThread unmapped("t");
    unmapped.tls = 0x7000000000; // no TLS mapped there
    EXPECT_EQ(rt::diag::OsThreadName(unmapped), "");
    rt::KThread null_pointer("t");
    NameThread(null_pointer, 1, "name\0");
    const uint64_t zero = 0;
    // The word at TLS offset 0x1F8 is the structure's address. The thread was named first, so the
    // empty result comes from the cleared pointer and not from a missing TLS.
    Write(null_pointer.tls + 0x1F8, &zero, sizeof zero);
    EXPECT_EQ(rt::diag::OsThreadName(null_pointer), "");
    // A structure whose 512 bytes run past the mapped pages.
    const uint64_t near_end = kData + 2 * rt::kPageSize - 256;
    // The structure starts 256 bytes before the mapped end, so its second half cannot be read, and
    // the result must be an empty name.
    Write(null_pointer.tls + 0x1F8, &near_end, sizeof near_end);
    EXPECT_EQ(rt::diag::OsThreadName(null_pointer), "");
}

TEST_F(Names, NearNameKeepsTheSymbolUpTo0xFFFFPastIt) {
    EXPECT_EQ(rt::diag::NearName(0x8001010), "0x8001010 (SumWords+0x10)");
    // 0xffff is the largest distance that still counts as near; one byte further, the bare address
    // is left.
    EXPECT_EQ(rt::diag::NearName(0x8004000 + 0xFFFF), "0x8013fff (Far+0xffff)");
    EXPECT_EQ(rt::diag::NearName(0x8004000 + 0x10000), "0x8014000");
    EXPECT_EQ(rt::diag::NearName(0x1234), "0x1234"); // outside the image
    EXPECT_EQ(rt::diag::NearText("0xf1000010 (host:nvnBootstrapLoader)"), "0xf1000010 (host:nvnBootstrapLoader)");
}

TEST_F(Names, ShortNameCutsPastSixtyCharacters) {
    const std::string sixty = rt::diag::NearName(0x8003010);
    ASSERT_EQ(sixty.size(), 60u) << sixty;
    EXPECT_EQ(rt::diag::ShortName(0x8003010), sixty);
    const std::string sixty_one = rt::diag::NearName(0x8002010);
    ASSERT_EQ(sixty_one.size(), 61u) << sixty_one;
    // At 61 characters the first 57 stay and three dots bring the text back to 60, while a text of
    // exactly 60 is left whole.
    EXPECT_EQ(rt::diag::ShortName(0x8002010), sixty_one.substr(0, 57) + "...");
}

} // namespace
