// The installed image as guest memory regions: one per segment, named by
// its permissions; the main stack and TLS beside it.
#include "installed_game.h"

namespace {

using hle_test::InstalledGame;

TEST_F(InstalledGame, SegmentsBecomeNamedRegions) {
    struct Expected {
        uint64_t base;
        uint32_t permissions;
        uint32_t kind;
        const char* name;
    };
    const Expected expected[] = {
        {0x8000000, rt::kRead | rt::kExecute, rt::kind::kCode, "image .text"},
        {0x8001000, rt::kRead, rt::kind::kCode, "image rodata"},
        {0x8002000, rt::kRead | rt::kWrite, rt::kind::kCodeData, "image data"},
        {rt::kMainStackBase, rt::kRead | rt::kWrite, rt::kind::kStack, "main stack"},
        {0xa0000000, rt::kRead | rt::kWrite, rt::kind::kThreadLocal, "main TLS"},
    };
    for (const Expected& e : expected) {
        const auto region = rt::g_mem.Find(e.base);
        ASSERT_TRUE(region.has_value()) << e.name;
        EXPECT_EQ(region->base, e.base);
        EXPECT_EQ(region->name, e.name);
        EXPECT_EQ(region->permissions, e.permissions) << e.name;
        EXPECT_EQ(region->kind, e.kind) << e.name;
    }
    // The image bytes are in place.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rt::g_mem.WindowBase() + 0x8000000)), "FIXTURE-IMAGE-1");
}

} // namespace
