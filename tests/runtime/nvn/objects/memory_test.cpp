// Memory pools and buffers: builders, the alignment and range guards (one
// case just inside and one just outside each), the flag bits, the pool
// registry and the model shadows of the call tap.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "../../sanitizer.h"
#include "../bench.h"
#include "memory/memory.h"
#include "nvn/objects/memory_pools.h"
#include "nvn/services.h"

namespace {

using nvn_test::Alloc;
using nvn_test::Call;
using nvn_test::InChild;
using nvn_test::LogOf;
using nvn_test::Read;

// Fixture for the pool and buffer tests. MakePool and MakeBuffer run the builder sequence and
// return the object, the result and the log lines of the initialise call, so a refusal can be
// checked as closely as a success. The fixture finalises nothing: a test that reuses a storage
// address must finalise its pool first.
class Pools : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        nvn_test::InstallLayer();
    }

    struct Made {
        uint64_t pool;
        bool ok;
        std::vector<std::string> log;
    };

    // A pool object initialised from a builder with these fields.
    static Made MakePool(uint64_t storage, uint64_t size, uint32_t flags = 0x21) {
        const uint64_t builder = Alloc(64);
        const uint64_t pool = Alloc(256);
        // SetDefaults has to come first: it puts the flags back to 0x21 and clears storage and
        // size, so after the two setters it would undo them.
        Call("nvnMemoryPoolBuilderSetDefaults", {builder});
        Call("nvnMemoryPoolBuilderSetFlags", {builder, flags});
        Call("nvnMemoryPoolBuilderSetStorage", {builder, storage, size});
        bool ok = false;
        const auto log = LogOf([&] { ok = Call("nvnMemoryPoolInitialize", {pool, builder}) != 0; });
        return {pool, ok, log};
    }

    // Pool storage must start on a 4 KB boundary, hence the alignment of 0x1000. The size is not
    // rounded, so callers pass a multiple of 0x1000 themselves.
    static uint64_t Storage(uint64_t size) { return Alloc(size, 0x1000); }

    struct Buffer {
        uint64_t buffer;
        bool ok;
        std::vector<std::string> log;
    };

    static Buffer MakeBuffer(uint64_t pool, uint64_t offset, uint64_t size) {
        const uint64_t builder = Alloc(64);
        const uint64_t buffer = Alloc(128);
        Call("nvnBufferBuilderSetDefaults", {builder});
        Call("nvnBufferBuilderSetStorage", {builder, pool, offset, size});
        bool ok = false;
        const auto log = LogOf([&] { ok = Call("nvnBufferInitialize", {buffer, builder}) != 0; });
        return {buffer, ok, log};
    }

    // Passes all three values to snprintf whatever the format uses. Surplus arguments are ignored,
    // so callers with one value fill b with 0. The casts make the arguments match %llx where
    // uint64_t is another type. Text beyond 199 characters is cut off.
    static std::string Line(const char* format, uint64_t a, uint64_t b, uint64_t c = 0) {
        char text[200];
        std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(a), static_cast<unsigned long long>(b),
                      static_cast<unsigned long long>(c));
        return text;
    }
};

TEST_F(Pools, BuildersKeepTheDeviceAndDefaultTheRest) {
    const uint64_t builder = Alloc(64);
    // The device is set before SetDefaults and must survive it, while the flags and storage set
    // here must not. The numbers are made up, so the setters have to store them without looking at
    // what they point to.
    Call("nvnMemoryPoolBuilderSetDevice", {builder, 0xd0d0});
    Call("nvnMemoryPoolBuilderSetStorage", {builder, 0x5000, 0x6000});
    Call("nvnMemoryPoolBuilderSetFlags", {builder, 0x9});
    EXPECT_EQ(Call("nvnMemoryPoolBuilderGetFlags", {builder}), 0x9u);
    Call("nvnMemoryPoolBuilderSetDefaults", {builder});
    EXPECT_EQ(Call("nvnMemoryPoolBuilderGetDevice", {builder}), 0xd0d0u);
    EXPECT_EQ(Call("nvnMemoryPoolBuilderGetFlags", {builder}), 0x21u);
    EXPECT_EQ(Call("nvnMemoryPoolBuilderGetMemory", {builder}), 0u);
    EXPECT_EQ(Call("nvnMemoryPoolBuilderGetSize", {builder}), 0u);

    const uint64_t buffers = Alloc(64);
    Call("nvnBufferBuilderSetDevice", {buffers, 0xd1d1});
    // The offset is -16, or 0xfffffffffffffff0, and must come back unchanged: the builder does no
    // range check and leaves that to nvnBufferInitialize.
    Call("nvnBufferBuilderSetStorage", {buffers, 0x7000, static_cast<uint64_t>(-16), 0x40});
    EXPECT_EQ(Call("nvnBufferBuilderGetMemoryOffset", {buffers}), static_cast<uint64_t>(-16));
    Call("nvnBufferBuilderSetDefaults", {buffers});
    EXPECT_EQ(Call("nvnBufferBuilderGetDevice", {buffers}), 0xd1d1u);
    EXPECT_EQ(Call("nvnBufferBuilderGetMemoryPool", {buffers}), 0u);
    EXPECT_EQ(Call("nvnBufferBuilderGetMemoryOffset", {buffers}), 0u);
    EXPECT_EQ(Call("nvnBufferBuilderGetSize", {buffers}), 0u);
}

// Each failing case breaks either the storage or the size, never both. 0x1800 is one and a half
// pages. Zero is itself a multiple of 4096, so null storage and size 0 need a check besides the
// alignment.
TEST_F(Pools, StorageMustBeNonZeroAnd4KAligned) {
    struct Case {
        uint64_t storage, size;
        bool ok;
    };
    const uint64_t aligned = Storage(0x3000);
    const Case cases[] = {
        {aligned, 0x1000, true},           // just inside: one page
        {aligned + 0x1000, 0x1800, false}, // size not a multiple of 4096
        {aligned + 0x2000, 0x1000, true},
        {aligned + 0x800, 0x1000, false}, // storage not aligned
        {0, 0x1000, false},
        {aligned, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Line("storage 0x%llx size 0x%llx", c.storage, c.size));
        const Made made = MakePool(c.storage, c.size);
        EXPECT_EQ(made.ok, c.ok);
        if (c.ok) {
            EXPECT_TRUE(made.log.empty());
            Call("nvnMemoryPoolFinalize", {made.pool});
        } else {
            EXPECT_EQ(made.log, std::vector<std::string>{Line("[rt] nvn: nvnMemoryPoolInitialize: storage 0x%llx size "
                                                              "0x%llx not 4 KB aligned: refused",
                                                              c.storage, c.size)});
            EXPECT_EQ(Read<uint32_t>(made.pool), 0u) << "a refused pool gets no header";
        }
    }
}

// Both misuses end the process with code 70 instead of returning a refusal, so each runs in a
// child whose exit code and output are checked here.
TEST_F(Pools, VirtualPoolsAndTwoPoolsOnOneStorageStop) {
    const uint64_t storage = Storage(0x2000);
    const auto virtual_pool = InChild([&] { MakePool(storage, 0x2000, 0x221); });
    EXPECT_EQ(virtual_pool.code, 70);
    EXPECT_TRUE(virtual_pool.Has("[rt] FATAL: nvn: virtual memory pools are not implemented yet (flags 0x221)"))
        << virtual_pool.Text();
    const auto twice = InChild([&] {
        MakePool(storage, 0x2000);
        // The smaller size shows that an equal start address is enough for the stop. Overlapping
        // pools with different starts are accepted, as the FindPool test needs.
        MakePool(storage, 0x1000);
    });
    EXPECT_EQ(twice.code, 70);
    EXPECT_TRUE(twice.Has(Line("[rt] FATAL: nvn: two memory pools on storage 0x%llx", storage, 0))) << twice.Text();
}

// A buffer fits when offset plus size is at most the pool size: 0x1000 + 0x1000 = 0x2000 fits,
// 0x1001 + 0x1000 = 0x2001 does not. An empty buffer may sit right at the end. The last case
// starts at 0xffffffffffffff00, where adding 0x200 wraps to 0x100; a plain sum would pass, so the
// guard has to notice the wrap.
TEST_F(Pools, BuffersMustLieInsideTheirPool) {
    const uint64_t storage = Storage(0x2000);
    const Made pool = MakePool(storage, 0x2000, 0x24); // CPU and GPU access, cached
    ASSERT_TRUE(pool.ok);
    struct Case {
        uint64_t offset, size;
        bool ok;
    };
    const Case cases[] = {
        {0x1000, 0x1000, true},  // ends exactly at the pool's end
        {0x1001, 0x1000, false}, // one byte beyond
        {0, 0x2000, true},
        {0, 0x2001, false},
        {0x2000, 0, true},
        {~0ull - 255, 0x200, false}, // wraps around
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Line("offset 0x%llx size 0x%llx", c.offset, c.size));
        const Buffer made = MakeBuffer(pool.pool, c.offset, c.size);
        EXPECT_EQ(made.ok, c.ok);
        if (c.ok) {
            EXPECT_TRUE(made.log.empty());
            EXPECT_EQ(Call("nvnBufferGetAddress", {made.buffer}), storage + c.offset);
            EXPECT_EQ(Call("nvnBufferMap", {made.buffer}), storage + c.offset);
            EXPECT_EQ(Call("nvnBufferGetMemoryPool", {made.buffer}), pool.pool);
            EXPECT_EQ(Call("nvnBufferGetMemoryOffset", {made.buffer}), c.offset);
            EXPECT_EQ(Call("nvnBufferGetSize", {made.buffer}), c.size);
        } else {
            EXPECT_EQ(made.log, std::vector<std::string>{Line("[rt] nvn: nvnBufferInitialize: 0x%llx+0x%llx outside its "
                                                              "pool (0x%llx bytes): refused",
                                                              c.offset, c.size, 0x2000)});
            EXPECT_EQ(Read<uint32_t>(made.buffer), 0u);
        }
    }
    // Fresh memory holds no pool header, so this stops the process rather than being refused. The
    // address is allocated in the child and unknown here, so only the start of the message is
    // compared.
    const auto no_pool = InChild([&] { MakeBuffer(Alloc(256), 0, 16); });
    EXPECT_EQ(no_pool.code, 70);
    EXPECT_EQ(no_pool.CountStartingWith("[rt] FATAL: nvn: 0x"), 1u) << no_pool.Text();
}

// Bit 0 hides the CPU address and bit 3 the GPU address, independently of each other. 0x24 has
// neither bit, 0x8 only bit 3, and 0x9 both. A hidden address reads as 0.
TEST_F(Pools, FlagBitsHideTheCpuOrGpuAddress) {
    struct Case {
        uint32_t flags;
        bool cpu, gpu;
    };
    // 0x21, the builder's default, has bit 0: no CPU access.
    const Case cases[] = {{0x21, false, true}, {0x24, true, true}, {0x8, true, false}, {0x9, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Line("flags 0x%llx", c.flags, 0));
        // Each case takes fresh storage because its pool stays alive, and a second pool on the
        // same start would stop the process.
        const uint64_t storage = Storage(0x1000);
        const Made pool = MakePool(storage, 0x1000, c.flags);
        ASSERT_TRUE(pool.ok);
        EXPECT_EQ(Call("nvnMemoryPoolMap", {pool.pool}), c.cpu ? storage : 0);
        EXPECT_EQ(Call("nvnMemoryPoolGetBufferAddress", {pool.pool}), c.gpu ? storage : 0);
        EXPECT_EQ(Call("nvnMemoryPoolGetFlags", {pool.pool}), c.flags);
        EXPECT_EQ(Call("nvnMemoryPoolGetSize", {pool.pool}), 0x1000u);
        const Buffer buffer = MakeBuffer(pool.pool, 0x100, 0x10);
        // A buffer follows its pool's access bits. When the address is hidden the answer must be
        // plain 0, not the offset 0x100 added to 0.
        EXPECT_EQ(Call("nvnBufferGetAddress", {buffer.buffer}), c.gpu ? storage + 0x100 : 0);
        EXPECT_EQ(Call("nvnBufferMap", {buffer.buffer}), c.cpu ? storage + 0x100 : 0);
    }
}

TEST_F(Pools, BufferDebugIdsCountUpAndBuffersOutliveTheirPool) {
    const uint64_t storage = Storage(0x1000);
    const Made pool = MakePool(storage, 0x1000, 0x24);
    const Buffer first = MakeBuffer(pool.pool, 0, 0x10);
    const Buffer second = MakeBuffer(pool.pool, 0x10, 0x10);
    EXPECT_EQ(Call("nvnBufferGetDebugID", {second.buffer}), Call("nvnBufferGetDebugID", {first.buffer}) + 1);
    // The pool goes first on purpose. nvnBufferGetAddress still answers without it, while
    // nvnBufferMap needs the live pool and stops, so it runs in a child and the parent can go on
    // to finalise the buffer.
    Call("nvnMemoryPoolFinalize", {pool.pool});
    EXPECT_EQ(Call("nvnBufferGetAddress", {first.buffer}), storage);
    const auto map = InChild([&] { Call("nvnBufferMap", {first.buffer}); });
    EXPECT_EQ(map.code, 70);
    EXPECT_EQ(map.CountStartingWith("[rt] FATAL: nvn: " + Line("0x%llx is not an initialized NVNmemoryPool", pool.pool, 0)),
              1u)
        << map.Text();
    Call("nvnBufferFinalize", {first.buffer});
    const auto finalised = InChild([&] { Call("nvnBufferGetSize", {first.buffer}); });
    EXPECT_EQ(finalised.code, 70);
}

TEST_F(Pools, FindPoolAnswersTheGreatestStartNotAboveTheAddress) {
    const uint64_t storage = Storage(0x4000);
    // Relative to storage, low covers 0x0 to 0x2fff and high 0x1000 to 0x1fff. The lookup first
    // picks a pool by its start and then tests the end of that one pool, so 0x1fff is offset 0xfff
    // in high, and 0x2000 finds nothing although low covers it.
    const Made low = MakePool(storage, 0x3000);
    const Made high = MakePool(storage + 0x1000, 0x1000); // overlaps the low pool
    ASSERT_TRUE(low.ok && high.ok);
    auto span = [](uint64_t address) {
        const rt::nvn::PoolSpan s = rt::nvn::FindPool(address);
        return std::vector<uint64_t>{s.pool, s.start, s.size, s.offset};
    };
    EXPECT_EQ(span(storage + 0xfff), (std::vector<uint64_t>{low.pool, storage, 0x3000, 0xfff}));
    EXPECT_EQ(span(storage + 0x1fff), (std::vector<uint64_t>{high.pool, storage + 0x1000, 0x1000, 0xfff}));
    // Past the high pool's end: the low pool is not considered any more.
    EXPECT_EQ(span(storage + 0x2000), (std::vector<uint64_t>(4, 0)));
    EXPECT_EQ(span(storage - 1), (std::vector<uint64_t>(4, 0)));
    const rt::nvn::PoolSpan of = rt::nvn::PoolOf(low.pool);
    EXPECT_EQ((std::vector<uint64_t>{of.pool, of.start, of.size, of.offset}),
              (std::vector<uint64_t>{low.pool, storage, 0x3000, 0}));
    // With high gone, low answers for the addresses that high had shadowed: 0x1fff is now offset
    // 0x1fff, 0x2fff is the last byte found and 0x3000 is outside.
    Call("nvnMemoryPoolFinalize", {high.pool});
    EXPECT_EQ(span(storage + 0x1fff), (std::vector<uint64_t>{low.pool, storage, 0x3000, 0x1fff}));
    EXPECT_EQ(span(storage + 0x2fff), (std::vector<uint64_t>{low.pool, storage, 0x3000, 0x2fff}));
    EXPECT_EQ(span(storage + 0x3000), (std::vector<uint64_t>(4, 0)));
    Call("nvnMemoryPoolFinalize", {low.pool});
    EXPECT_EQ(span(storage), (std::vector<uint64_t>(4, 0)));
}

TEST_F(Pools, ModelResultLogsCountsAtPowersOfTen) {
    const auto run = InChild([] {
        // The second argument says whether the answers agree. It is false for i = 0, 100, up to
        // 1400, which makes fifteen differences. Totals appear at calls 1, 10, 100 and 1000; by
        // call 1000 the differing values are 0 to 900, hence ten.
        for (int i = 0; i < 1500; ++i) rt::nvn::ModelResult("nvnMemoryPoolGetSize", i % 100 != 0, 0x10, 1, 2);
    });
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.CountStartingWith("[rt] nvn model: nvnMemoryPoolGetSize: "), 4u) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn model: nvnMemoryPoolGetSize: 1 calls checked, 1 different"));
    EXPECT_TRUE(run.Has("[rt] nvn model: nvnMemoryPoolGetSize: 10 calls checked, 1 different"));
    EXPECT_TRUE(run.Has("[rt] nvn model: nvnMemoryPoolGetSize: 100 calls checked, 1 different"));
    EXPECT_TRUE(run.Has("[rt] nvn model: nvnMemoryPoolGetSize: 1000 calls checked, 10 different"));
    // Fifteen calls differ but ten detail lines are expected, so these are capped. The bracket
    // after the name tells them from the totals, which have a colon there.
    EXPECT_EQ(run.CountStartingWith("[rt] nvn model: nvnMemoryPoolGetSize(0x10): driver 0x1, layer would answer 0x2"),
              10u);
}

TEST_F(Pools, ModelShadowsRecordTheDriversPoolsAndCompareItsAnswers) {
    const auto run = InChild([] {
        nvn_test::InstallShadowsOnce();
        const uint64_t builder = Alloc(64);
        const uint64_t pool = Alloc(256);
        // The fields are written straight into builder memory at the offsets where the shadow
        // reads them; no builder call runs here.
        nvn_test::Write<uint64_t>(builder + 8, 0x9);           // flags: no CPU and no GPU access
        nvn_test::Write<uint64_t>(builder + 16, 0x50000000);  // storage
        nvn_test::Write<uint64_t>(builder + 24, 0x4000);      // size
        nvn_test::Write<uint64_t>(pool + 0x20, 0x7700000000); // the driver's GPU address
        GuestContext before{};
        GuestContext after{};
        before.x[0] = pool;
        before.x[1] = builder;
        after.x[0] = 0; // a failed initialisation is not recorded
        rt::nvn::tap::RunShadows("nvnMemoryPoolInitialize", before, after);
        after.x[0] = 1;
        rt::nvn::tap::RunShadows("nvnMemoryPoolInitialize", before, after);
        // 0x7700000010 lies 0x10 into the GPU range and so maps to 0x50000010. 0x7700004000 is
        // 0x4000 past the start, the first address beyond the pool, and gives 0.
        std::fprintf(stderr, "gpu->guest 0x%llx 0x%llx\n",
                     static_cast<unsigned long long>(rt::nvn::DriverGpuToGuest(0x7700000010)),
                     static_cast<unsigned long long>(rt::nvn::DriverGpuToGuest(0x7700004000)));
        // The model knows flags 0x9 and size 0x4000. Map agrees, since bit 0 hides the CPU
        // address. The flags agree because only the low 32 bits count. 0x5000 is a wrong size, and
        // the buffer address differs because bit 3 makes the model answer 0.
        const struct {
            const char* name;
            uint64_t driver;
        } answers[] = {{"nvnMemoryPoolMap", 0}, {"nvnMemoryPoolGetFlags", 0x100000009}, {"nvnMemoryPoolGetSize", 0x5000},
                       {"nvnMemoryPoolGetBufferAddress", 0x7700000000}};
        for (const auto& answer : answers) {
            after.x[0] = answer.driver;
            rt::nvn::tap::RunShadows(answer.name, before, after);
        }
        rt::nvn::tap::RunShadows("nvnMemoryPoolFinalize", before, after);
        // x0 still holds 0x7700000000 from the last answer, so a comparison would log one more
        // difference. The two GetSize lines expected below, one detail and one total, show that
        // none was made.
        rt::nvn::tap::RunShadows("nvnMemoryPoolGetSize", before, after); // no longer modelled
        std::fprintf(stderr, "gpu->guest after 0x%llx\n",
                     static_cast<unsigned long long>(rt::nvn::DriverGpuToGuest(0x7700000010)));
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn model: pool "), 1u) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn model: pool 0x"), 1u);
    EXPECT_TRUE(run.Has("gpu->guest 0x50000010 0x0")) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn model: nvnMemoryPoolMap: 1 calls checked, 0 different")) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn model: nvnMemoryPoolGetFlags: 1 calls checked, 0 different"));
    EXPECT_TRUE(run.Has("[rt] nvn model: nvnMemoryPoolGetSize: 1 calls checked, 1 different"));
    EXPECT_TRUE(run.Has("[rt] nvn model: nvnMemoryPoolGetBufferAddress: 1 calls checked, 1 different"));
    EXPECT_EQ(run.CountStartingWith("[rt] nvn model: nvnMemoryPoolGetSize"), 2u);
    EXPECT_TRUE(run.Has("gpu->guest after 0x0"));
}

} // namespace
