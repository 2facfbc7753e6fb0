// Reads reused within one translation: write-counter slots against a
// Python reference, the reuse switch, index ranges, kept snapshots and
// their staleness, uniform windows, and a random run under the checks
// that compares every answer with the GPU's view of guest memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../bench.h"
#include "../child_checks.h"
#include "../gpu.h"
#include "nvn/commands/read_reuse.h"
#include "../recording.h"

namespace read_reuse_test {

using nvn_test::InChild;
using rt::nvn::WriteBack;

WriteBack DataWrite(uint64_t address, std::vector<uint8_t> bytes) {
    WriteBack write;
    write.kind = WriteBack::kData;
    write.address = address;
    // The size is read before the move on the next line, since a moved-from vector no longer
    // reports the original length.
    write.size = bytes.size();
    write.data = std::move(bytes);
    return write;
}

// The slot is the top 14 bits of the 64-bit product, so it lies between 0 and 16383. For b = 1 the
// constant starts 0x9e37, whose upper 14 bits are 0x278d, or 10125. For b = 2 the product wraps
// past 64 bits and starts 0x3c6e, which gives 0xf1b, or 3867.
TEST(ReadReuse, WriteCounterSlotsAreTheTopBitsOfTheGoldenProduct) {
    // Python: ((b * 0x9e3779b97f4a7c15) % 2**64) >> 50 for b = 1, 2.
    EXPECT_EQ(rt::nvn::GensSlot(1), 10125u);
    EXPECT_EQ(rt::nvn::GensSlot(2), 3867u);
}

// A null value leaves every kind on, while a list turns on just the kinds it names. "all" is not a
// keyword: like "0" it matches no kind, so all four come out off.
TEST(ReadReuse, TheSwitchNamesTheKindsThatAreOn) {
    struct Case {
        const char* value;
        bool gens, windows, index, targets;
    };
    const Case cases[] = {
        {nullptr, true, true, true, true},     {"", true, true, true, true},
        {"gens,index", true, false, true, false}, {"0", false, false, false, false},
        {"all", false, false, false, false},   {"targets", false, false, false, true},
    };
    for (const Case& c : cases) {
        // Building a std::string from a null pointer is undefined, so the unset case gets its own
        // label.
        const std::string name = c.value == nullptr ? "unset" : c.value;
        EXPECT_EQ(rt::nvn::ReuseKindIn(c.value, "gens"), c.gens) << name;
        EXPECT_EQ(rt::nvn::ReuseKindIn(c.value, "windows"), c.windows) << name;
        EXPECT_EQ(rt::nvn::ReuseKindIn(c.value, "index"), c.index) << name;
        EXPECT_EQ(rt::nvn::ReuseKindIn(c.value, "targets"), c.targets) << name;
    }
}

TEST(ReadReuse, CountersChangeOverWrittenBlocksAndEverywhereForBigWrites) {
    rt::nvn::RenderState state;
    std::vector<WriteBack> writes;
    rt::nvn::Translator t{state};
    t.write_backs = &writes;
    const uint64_t far_block = 0x50000000;
    const uint64_t near_block = 0x40000000;
    // The hash is taken with no writes counted yet, as the baseline for both later comparisons.
    const uint64_t before = rt::nvn::GensHash(rt::nvn::GensUpTo(t, 0), far_block, 64);
    // The four bytes run from 0x4000fffe to 0x40010001, so they touch blocks 0x4000 and 0x4001,
    // and each of the two counters must go up by one. The far block, 0x5000, must keep its hash.
    writes.push_back(DataWrite(near_block + 0x10000 - 2, {1, 2, 3, 4})); // two blocks
    const rt::nvn::WriteGens& gens = rt::nvn::GensUpTo(t, writes.size());
    EXPECT_EQ(gens.up_to, 1u);
    EXPECT_EQ(gens.counters[rt::nvn::GensSlot(near_block >> 16)], 1u);
    EXPECT_EQ(gens.counters[rt::nvn::GensSlot((near_block >> 16) + 1)], 1u);
    EXPECT_EQ(rt::nvn::GensHash(gens, far_block, 64), before);
    // 32 MiB: not spread over blocks, changes every hash.
    WriteBack big;
    big.kind = WriteBack::kFill;
    big.address = 0x60000000;
    // This is 512 blocks of 64 KiB, ending at 0x62000000. It does not overlap the far block, yet
    // that block's hash must change, because a write this large is counted in the shared "big"
    // counter.
    big.size = 32ull << 20;
    writes.push_back(big);
    EXPECT_NE(rt::nvn::GensHash(rt::nvn::GensUpTo(t, writes.size()), far_block, 64), before);
    EXPECT_EQ(rt::nvn::GensUpTo(t, writes.size()).big, 1u);
}

// Guest memory needs the layer's fixture.
class IndexRanges : public nvn_test::LayerOnLavapipe {};

TEST_F(IndexRanges, OfHostIndicesAndNoneForGpuWrittenOnes) {
    rt::nvn::RenderState state;
    std::vector<WriteBack> writes;
    rt::nvn::Translator t{state};
    t.write_backs = &writes;
    const uint64_t at = nvn_test::Alloc(64);
    // Read as little-endian 16-bit indices these are 3, 65535 and 7. Read as bytes they are 3, 0,
    // 255, 255, 7 and 0.
    nvn_test::PutBytes(at, {3, 0, 0xff, 0xff, 7, 0});
    uint32_t low = 0, high = 0;
    // Type 1 means 16-bit indices and type 0 means bytes. The value 0xffff counts as an ordinary
    // index here, so it becomes the high end.
    ASSERT_TRUE(rt::nvn::IndexRangeRead(t, at, 1, 3, low, high));
    EXPECT_EQ(low, 3u);
    EXPECT_EQ(high, 65535u);
    ASSERT_TRUE(rt::nvn::IndexRangeRead(t, at, 0, 6, low, high));
    EXPECT_EQ(low, 0u);
    EXPECT_EQ(high, 255u);
    // Zero indices have no lowest or highest value, so the call returns false.
    EXPECT_FALSE(rt::nvn::IndexRangeRead(t, at, 1, 0, low, high));
    // A kept answer holds until a write of the submission touches it.
    t.write_mark = writes.size();
    ASSERT_TRUE(rt::nvn::IndexRange(t, at, 1, 3, low, high));
    // This changes guest memory without recording a write, so the kept answer still says 3
    // although memory now holds 1.
    nvn_test::PutBytes(at, {1, 0});
    ASSERT_TRUE(rt::nvn::IndexRange(t, at, 1, 3, low, high));
    EXPECT_EQ(low, 3u);
    writes.push_back(DataWrite(at, {2, 0}));
    // The mark moves past the new write, so it counts as made before the current draw. The answer
    // is then 2, from the recorded write, and not the 1 that lies in guest memory.
    t.write_mark = writes.size();
    ASSERT_TRUE(rt::nvn::IndexRange(t, at, 1, 3, low, high));
    EXPECT_EQ(low, 2u);
    // Written by a shader in flight: no range.
    WriteBack gpu;
    gpu.kind = WriteBack::kBytes;
    // Only the second of the three indices is covered, but its value is not known on the CPU, so
    // the whole range is refused.
    gpu.address = at + 2;
    gpu.size = 2;
    gpu.flags = rt::nvn::kWriteFromStorageBuffer;
    writes.push_back(gpu);
    t.write_mark = writes.size();
    EXPECT_FALSE(rt::nvn::IndexRange(t, at, 1, 3, low, high));
}

class Snapshots : public nvn_test::LayerOnLavapipe {};

TEST_F(Snapshots, KeptUntilWrittenAndServedFromWindows) {
    const auto run = InChild([] {
        nvn_test::ValidatedCore();
        nvn_test::Recording recording;
        std::vector<WriteBack> writes;
        rt::nvn::Translator& t = recording.translator;
        t.write_backs = &writes;
        const nvn_test::PoolMade pool = nvn_test::MakePool(0x20000);
        const uint64_t a = pool.storage + 0x100;
        nvn_test::PutBytes(a, {1, 2, 3, 4});
        const auto first = rt::nvn::Snapshot(t, a, 64, 16, 0, 0);
        const auto again = rt::nvn::Snapshot(t, a, 64, 16, 0, 0);
        NVN_CHILD_CHECK(first.buffer == again.buffer && first.offset == again.offset);
        // An UpdateBuffer over it: stale, a new copy with the new bytes.
        writes.push_back(DataWrite(a + 1, {9}));
        // Byte 1 comes from the recorded write and byte 2 still from guest memory. The new offset
        // shows that the first slice was not overwritten in place.
        const auto fresh = rt::nvn::Snapshot(t, a, 64, 16, 0, 0);
        NVN_CHILD_CHECK(fresh.offset != first.offset && fresh.pointer[1] == 9 && fresh.pointer[2] == 3);
        // A kept copy at an offset a request cannot use is not reused.
        const auto kept = rt::nvn::Snapshot(t, a, 64, 16, 0, 0);
        // The fifth argument sets the lowest offset the caller can use. The kept copy lies 16
        // bytes below it, so another copy has to be made.
        const auto led = rt::nvn::Snapshot(t, a, 64, 16, kept.offset + 16, 0);
        NVN_CHILD_CHECK(kept.offset == fresh.offset && led.offset >= kept.offset + 16);
        // Uniform windows: two bindings of one block share a copy; across
        // the 64 KiB boundary or outside a pool they are refused.
        t.write_mark = writes.size();
        // Rounding up skips less than 64 KiB of the 128 KiB pool, so a full block always fits
        // after base.
        const uint64_t base = (pool.storage + 0xFFFF) & ~uint64_t{0xFFFF}; // a whole 64 KiB block in the pool
        rt::nvn::UploadRing::Slice u1, u2, refused;
        NVN_CHILD_CHECK(rt::nvn::UniformWindow(t, base + 0x1000, 256, 256, u1));
        NVN_CHILD_CHECK(rt::nvn::UniformWindow(t, base + 0x2000, 256, 256, u2));
        // Within a shared copy, the distance between offsets equals the distance between guest
        // addresses.
        NVN_CHILD_CHECK(u1.buffer == u2.buffer && u2.offset - u1.offset == 0x1000);
        // The request starts 0x80 bytes before the end of the block and runs 0x80 bytes past it.
        NVN_CHILD_CHECK(!rt::nvn::UniformWindow(t, base + 0x10000 - 0x80, 0x100, 16, refused));
        NVN_CHILD_CHECK(!rt::nvn::UniformWindow(t, nvn_test::Alloc(0x100, 0x100), 0x100, 16, refused));
        // Writes added by the current draw: refused.
        writes.push_back(DataWrite(base + 0x3000, {1}));
        // The new write at base + 0x3000 does not overlap the requested bytes, but it is in the
        // same block and newer than write_mark, which was deliberately not moved.
        NVN_CHILD_CHECK(!rt::nvn::UniformWindow(t, base + 0x1000, 256, 256, refused));
        recording.Submit();
        nvn_test::ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

// Random reads and writes with every check on: each snapshot, window and
// index range answers what a model of guest memory with the writes laid
// over holds, and no check logs a difference.
TEST_F(Snapshots, ARandomRunUnderTheChecksLogsNoDifference) {
    const auto run = InChild([] {
        setenv("RT_NVN_DRAW_REUSE_CHECK", "1", 1);
        setenv("RT_NVN_SNAPSHOT_CHECK", "1", 1);
        nvn_test::ValidatedCore();
        nvn_test::Recording recording;
        std::vector<WriteBack> writes;
        rt::nvn::Translator& t = recording.translator;
        t.write_backs = &writes;
        constexpr uint64_t kSpan = 0x30000;
        const nvn_test::PoolMade pool = nvn_test::MakePool(kSpan);
        // The fixed seed makes a failing run repeatable.
        std::mt19937_64 rng(71);
        std::vector<uint8_t> model(kSpan);
        for (uint8_t& b : model) b = static_cast<uint8_t>(rng());
        // Guest memory gets only these starting bytes. Later writes go to the model and the write
        // list, so an answer matches the model only if the recorded writes are laid over memory.
        nvn_test::PutBytes(pool.storage, model);
        int wrong = 0;
        for (int step = 0; step < 3000; ++step) {
            // The largest offset is 12223 * 16 = 195568. With the largest size, 256, the read ends
            // at 195824, inside the span of 196608.
            const uint64_t offset = (rng() % (kSpan / 16 - 64)) * 16;
            const uint64_t size = 16 * (1 + rng() % 16);
            switch (rng() % 5) {
            case 0: { // a write of the submission
                std::vector<uint8_t> bytes(1 + rng() % 64);
                for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
                const uint64_t at = pool.storage + (rng() % (kSpan - bytes.size()));
                // The model is updated first, because the next line moves the bytes away.
                std::memcpy(model.data() + (at - pool.storage), bytes.data(), bytes.size());
                writes.push_back(DataWrite(at, std::move(bytes)));
                break;
            }
            case 1:
            case 2: {
                const auto slice = rt::nvn::Snapshot(t, pool.storage + offset, size, 16, 0, 0);
                wrong += std::memcmp(slice.pointer, model.data() + offset, size) != 0;
                break;
            }
            case 3: {
                t.write_mark = writes.size();
                rt::nvn::UploadRing::Slice slice;
                // A refusal is allowed, for instance when the range crosses a 64 KiB boundary, so
                // only granted windows are compared.
                if (rt::nvn::UniformWindow(t, pool.storage + offset, size, 16, slice)) {
                    wrong += std::memcmp(slice.pointer, model.data() + offset, size) != 0;
                }
                // The mark returns to its largest value, so that later steps do not run with a
                // count left over from this one.
                t.write_mark = ~uint64_t{0};
                break;
            }
            default: {
                t.write_mark = writes.size();
                uint32_t low = 0, high = 0;
                const uint64_t count = size / 2;
                if (rt::nvn::IndexRange(t, pool.storage + offset, 1, count, low, high)) {
                    // Starting from reversed extremes lets the first index set both ends. The
                    // count is at least 8, so the loop always runs.
                    uint32_t want_low = UINT32_MAX, want_high = 0;
                    for (uint64_t i = 0; i < count; ++i) {
                        const uint32_t v = model[offset + 2 * i] | model[offset + 2 * i + 1] << 8;
                        want_low = std::min(want_low, v);
                        want_high = std::max(want_high, v);
                    }
                    wrong += low != want_low || high != want_high;
                }
                t.write_mark = ~uint64_t{0};
                break;
            }
            }
        }
        NVN_CHILD_CHECK(wrong == 0);
        recording.Submit();
        nvn_test::ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
    // A difference logged by a check would not raise the wrong count, so the child's output is
    // searched for it as well.
    for (const std::string& line : run.lines) EXPECT_EQ(line.find("differ"), std::string::npos) << line;
}

} // namespace read_reuse_test
