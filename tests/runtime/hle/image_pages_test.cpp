// Where an image's segments land in guest pages, and which image ranges a
// built-in mod may patch: bytes between segments have no guest memory.
#include <gtest/gtest.h>

#include <vector>

#include "hle/image.h"

namespace {

using rt::ImagePages;

std::vector<ImagePages> Pages(std::vector<RtSegment> segments) {
    return rt::SegmentPages(segments.data(), segments.size());
}

void ExpectPages(const std::vector<ImagePages>& got, const std::vector<ImagePages>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].start, want[i].start) << i;
        EXPECT_EQ(got[i].end, want[i].end) << i;
        EXPECT_EQ(got[i].segment, want[i].segment) << i;
    }
}

TEST(ImagePages, SegmentsBecomePageRanges) {
    // Adjacent segments sharing a page: the page goes to the earlier one.
    ExpectPages(Pages({{0, 0x1800, 5}, {0x1800, 0x800, 1}, {0x2000, 0x10, 3}}),
                {{0, 0x2000, 0}, {0x2000, 0x3000, 2}});
    // A gap between text and data stays unmapped.
    ExpectPages(Pages({{0, 0x1000, 5}, {0x5000, 0x1234, 3}}), {{0, 0x1000, 0}, {0x5000, 0x7000, 1}});
    // A segment inside pages already mapped gets none.
    ExpectPages(Pages({{0, 0x3000, 5}, {0x1000, 0x100, 1}}), {{0, 0x3000, 0}});
    ExpectPages(Pages({}), {});
}

TEST(ImagePages, PatchesMustLieInMappedPages) {
    const std::vector<ImagePages> pages = Pages({{0, 0x1000, 5}, {0x1000, 0x1000, 1}, {0x5000, 0x1000, 3}});
    struct Case {
        uint64_t offset, size;
        bool inside;
    };
    const Case cases[] = {
        {0, 4, true},
        {0xffc, 8, true},      // across two adjacent ranges
        {0x1ffc, 4, true},     // the last word before the gap
        {0x1ffc, 5, false},    // one byte into the gap
        {0x3000, 4, false},    // inside the gap
        {0x4fff, 2, false},    // starts in the gap
        {0x5000, 0x1000, true},
        {0x5000, 0x1001, false},
        {0x6000, 0, true},     // nothing written, at the end
        {~0ull - 1, 4, false}, // wraps
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rt::InsideImagePages(pages, c.offset, c.size), c.inside) << std::hex << c.offset << "+" << c.size;
    }
}

} // namespace
