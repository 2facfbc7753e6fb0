// Where a counted-up loop's counter lies: the accesses at x0 plus the counter
// take a range (and so the entry test and no mask) only where the counter
// climbs by one from below a bound that nothing else in the loop writes and
// that every way back tests it against.
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "emit_test_util.h"
#include "index_ranges.h"

namespace {

struct CounterCase {
  const char* name;
  std::vector<uint32_t> words;  // x0 the bytes, w1 (or the byte at x1) the bound
  std::optional<std::pair<int64_t, int64_t>> range;  // x0's accesses, none where masked
};

TEST(IndexRanges, CountersBoundedByTheirEqualityExit) {
  constexpr int64_t kTop = 2147483646;  // below the largest positive W
  const CounterCase cases[] = {
      // mov x6, #0; sxtw x9, w1; cmp w1, #0; b.le out; b 2f; 1: cmp x6, x9;
      // b.eq out; 2: ldrb w7, [x0, x6]; add x6, x6, #1; cbnz w7, 1b; out: ret
      {"tested in front of the access, entered past the test",
       {0xd2800006, 0x93407c29, 0x7100003f, 0x540000ed, 0x14000003, 0xeb0900df, 0x54000080, 0x38666807, 0x910004c6,
        0x35ffff87, 0xd65f03c0},
       std::pair{int64_t{0}, kTop}},
      // ...; b.le out; 2: ldrb w7, [x0, x6]; add x6, x6, #1; cmp x6, x9; b.ne 2b
      {"add, cmp and b.ne back",
       {0xd2800006, 0x93407c29, 0x7100003f, 0x540000ad, 0x38666807, 0x910004c6, 0xeb0900df, 0x54ffffa1, 0xd65f03c0},
       std::pair{int64_t{0}, kTop}},
      // mov x6, #16; cmp w1, #16; b.le out; ...; cmp x9, x6; b.ne 2b
      {"from 16, the bound first in the compare",
       {0xd2800206, 0x93407c29, 0x7100403f, 0x540000ad, 0x38666807, 0x910004c6, 0xeb06013f, 0x54ffffa1, 0xd65f03c0},
       std::pair{int64_t{16}, kTop}},
      // ldrb w9, [x1]; mov x6, #0; cmp w9, #3; b.lt out; ...
      {"to a loaded byte tested at least 3",
       {0x39400029, 0xd2800006, 0x71000d3f, 0x540000ab, 0x38666807, 0x910004c6, 0xeb0900df, 0x54ffffa1, 0xd65f03c0},
       std::pair{int64_t{0}, int64_t{254}}},
      // add x6, x6, x7 behind the step
      {"the counter written by another word too",
       {0xd2800006, 0x93407c29, 0x7100003f, 0x540000cd, 0x38666807, 0x910004c6, 0x8b0700c6, 0xeb0900df, 0x54ffff81,
        0xd65f03c0},
       std::nullopt},
      // cbz w7, 3f; add x6, x6, #1; 3: cmp x6, x9
      {"stepped twice on one way",
       {0xd2800006, 0x93407c29, 0x7100003f, 0x540000ed, 0x38666807, 0x910004c6, 0x34000047, 0x910004c6, 0xeb0900df,
        0x54ffff61, 0xd65f03c0},
       std::nullopt},
      // add x6, x6, #1 twice in a row: it may step past the bound
      {"stepped twice in a row",
       {0xd2800006, 0x93407c29, 0x7100003f, 0x540000cd, 0x38666807, 0x910004c6, 0x910004c6, 0xeb0900df, 0x54ffff81,
        0xd65f03c0},
       std::nullopt},
      // add x9, x9, #1 in the loop
      {"the bound written in the loop",
       {0xd2800006, 0x93407c29, 0x7100003f, 0x540000cd, 0x38666807, 0x910004c6, 0x91000529, 0xeb0900df, 0x54ffff81,
        0xd65f03c0},
       std::nullopt},
      // tbnz w7, #0, 2b in front of the test
      {"a way back that skips the test",
       {0xd2800006, 0x93407c29, 0x7100003f, 0x540000cd, 0x38666807, 0x910004c6, 0x3707ffc7, 0xeb0900df, 0x54ffff81,
        0xd65f03c0},
       std::nullopt},
      // cmp w7, #2; b.hi 3b, where 3 is the test's b.eq
      {"the exit's flags from another compare on one way",
       {0xd2800006, 0x93407c29, 0x7100003f, 0x5400012d, 0x14000003, 0xeb0900df, 0x540000c0, 0x38666807, 0x910004c6,
        0x710008ff, 0x54ffff88, 0x17fffffa, 0xd65f03c0},
       std::nullopt},
      // cmp w1, #0; b.lt out: the bound may be the start
      {"a bound not above the start",
       {0xd2800006, 0x93407c29, 0x7100003f, 0x540000ab, 0x38666807, 0x910004c6, 0xeb0900df, 0x54ffffa1, 0xd65f03c0},
       std::nullopt},
      // cbnz x2, 3f into the step, past the access
      {"a way into the loop past its head",
       {0xd2800006, 0x93407c29, 0x7100003f, 0x540000cd, 0xb5000042, 0x38666807, 0x910004c6, 0xeb0900df, 0x54ffffa1,
        0xd65f03c0},
       std::nullopt},
      // sxtw x9, w1; mov w1, #5; cmp w1, #0: the test is of another value
      {"the bound's W written between its SXTW and its test",
       {0xd2800006, 0x93407c29, 0x528000a1, 0x7100003f, 0x540000ad, 0x38666807, 0x910004c6, 0xeb0900df, 0x54ffffa1,
        0xd65f03c0},
       std::nullopt},
  };
  constexpr uint64_t kBase = 0x1000;
  for (const CounterCase& test : cases) {
    SCOPED_TRACE(test.name);
    emit_test::Program program(kBase, test.words);
    program.Function(kBase, kBase + 4 * test.words.size());
    const std::vector<bool> reached(test.words.size(), true);
    std::optional<std::pair<int64_t, int64_t>> range;
    for (const kestrune::EntryIndexedBase& base :
         kestrune::EntryIndexedBasesOf(program.image, program.At(kBase), reached))
      if (base.reg == 0) range = std::pair{base.lowest, base.highest};
    EXPECT_EQ(range, test.range);
  }
}

}  // namespace
