// The page index from image offsets to function starts that the runtime and
// the test host of lifted Linux programs share: every start is found, no
// other offset is, at page edges and past the image's end too.
#include <gtest/gtest.h>

#include <vector>

#include "guest_abi.h"
#include "hle/func_index.h"

namespace {

void FuncIndexNoCode(GuestContext*) {}

struct IndexedTable {
    std::vector<RtFunc> funcs;
    std::vector<uint32_t> first;
    RtFuncIndex index{};

    IndexedTable(std::vector<uint64_t> starts, uint64_t image_size) {
        for (uint64_t start : starts) funcs.push_back({start, FuncIndexNoCode});
        const uint64_t pages = rt_func_index_pages(funcs.data(), funcs.size(), image_size);
        first.resize(pages + 1);
        rt_func_index_fill(first.data(), pages, funcs.data(), funcs.size());
        index = {funcs.data(), pages, first.data()};
    }
};

TEST(FuncIndex, FindsExactlyTheStarts) {
    // Starts on both sides of page edges, several in one page, a page
    // without any, and one past the image's end (a table may name it).
    const IndexedTable table({0x0, 0xffc, 0x1000, 0x1004, 0x1ff8, 0x3000, 0x5010}, 0x4000);
    struct Case {
        uint64_t offset;
        bool found;
    };
    const Case cases[] = {
        {0x0, true},     {0x4, false},    {0xffc, true},    {0x1000, true},   {0x1004, true},
        {0x1008, false}, {0x1ff8, true},  {0x1ffc, false},  {0x2000, false},  {0x3000, true},
        {0x3ffc, false}, {0x4000, false}, {0x5010, true},   {0x5014, false},  {0x6000, false},
        {~0ULL, false},  {~0ULL - 3, false},
    };
    for (const Case& c : cases) {
        const RtFunc* found = rt_func_index_find(&table.index, c.offset);
        EXPECT_EQ(found != nullptr, c.found) << std::hex << c.offset;
        if (found != nullptr) {
            EXPECT_EQ(found->offset, c.offset);
        }
    }
}

TEST(FuncIndex, EmptyTableAndEmptyImageFindNothing) {
    for (uint64_t image_size : {0ULL, 0x1000ULL, 0x1001ULL}) {
        const IndexedTable table({}, image_size);
        for (uint64_t offset : {0ULL, 0xfffULL, 0x1000ULL, ~0ULL})
            EXPECT_EQ(rt_func_index_find(&table.index, offset), nullptr) << image_size << " " << offset;
    }
}

} // namespace
