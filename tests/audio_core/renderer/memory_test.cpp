// Memory pools: translation, the attach and detach requests, buffer attach
// with and without force mapping, locations and the system pool.
#include <gtest/gtest.h>

#include <vector>

#include "audio_core/renderer/memory/pool_mapper.h"
#include "log_capture.h"

namespace {

using namespace AudioCore::Renderer;
using State = MemoryPoolInfo::State;
using Result = MemoryPoolInfo::ResultState;

// Checks how memory pools take, translate and give up address ranges. Request builds the attach
// and detach requests that PoolMapper::Update applies to a pool; a pool with both addresses set
// can then translate ranges, and TryAttachBuffer finds the pool that holds a buffer. Most
// addresses are plain numbers that are never read through. The mappers get a null process handle.
// Several tests carry one pool through a chain of steps, so the order of their rows and calls
// matters.
PoolMapper::InParameter Request(u64 address, u64 size, State state) {
    PoolMapper::InParameter in{};
    in.address = address;
    in.size = size;
    in.state = static_cast<u32>(state);
    return in;
}

TEST(MemoryPool, TranslateInsideAndAtTheEdges) {
    MemoryPoolInfo pool;
    pool.SetCpuAddress(0x10000, 0x2000);
    EXPECT_EQ(pool.Translate(0x10000, 0x2000), 0u); // not mapped yet
    pool.SetDspAddress(0x10000);
    EXPECT_EQ(pool.Translate(0x11000, 0x1000), 0x11000u); // ends exactly at the end
    // 0x11000 + 0x1001 = 0x12001 is one byte past the pool's end at 0x12000, and the next range
    // starts one byte before the pool. A range has to lie inside as a whole, otherwise the answer
    // is 0.
    EXPECT_EQ(pool.Translate(0x11000, 0x1001), 0u);
    EXPECT_EQ(pool.Translate(0xFFFF, 1), 0u);
    pool.SetDspAddress(0x80000);
    // The result is the DSP base plus the offset into the pool: 0x80000 + (0x10010 - 0x10000) =
    // 0x80010.
    EXPECT_EQ(pool.Translate(0x10010, 0x10), 0x80010u);
    // A range running past the top of the address space is never inside.
    EXPECT_FALSE(pool.Contains(0xFFFFFFFFFFFFF000ull, 0x2000));
    // The sum wraps to 0x10FFF, which lies below the pool's end, so a plain comparison of start +
    // size with the end would accept this range.
    EXPECT_FALSE(pool.Contains(0x11000, ~0ull));
}

TEST(MemoryPool, UpdateRequests) {
    PoolMapper mapper(nullptr, false);
    MemoryPoolInfo pool;
    PoolMapper::OutStatus out{};
    // All rows run on the same pool and out status, so each starts from what the row before left.
    // The detach with another size needs the attach above it and must leave the pool attached for
    // the last row. In out_after, 5 is attached and 3 is detached; 0 means nothing was written
    // yet.
    struct Case {
        const char* what;
        u64 address, size;
        State state;
        Result result;
        u64 cpu_after;
        u32 out_after;
    } cases[] = {
        {"state 5 is passed over", 0x1000, 0x1000, State::Attached, Result::Success, 0, 0},
        {"size not a page multiple", 0x1000, 0x1800, State::RequestAttach, Result::BadParam, 0, 0},
        {"address 0", 0, 0x1000, State::RequestAttach, Result::BadParam, 0, 0},
        {"address not a page multiple", 0x1800, 0x1000, State::RequestAttach, Result::BadParam, 0, 0},
        {"attach", 0x10000, 0x4000, State::RequestAttach, Result::Success, 0x10000, 5},
        {"detach with another size", 0x10000, 0x2000, State::RequestDetach, Result::BadParam, 0x10000, 5},
        {"detach", 0x10000, 0x4000, State::RequestDetach, Result::Success, 0, 3},
    };
    for (const Case& c : cases) {
        const auto in = Request(c.address, c.size, c.state);
        EXPECT_EQ(mapper.Update(pool, in, out), c.result) << c.what;
        EXPECT_EQ(pool.GetCpuAddress(), c.cpu_after) << c.what;
        EXPECT_EQ(out.state, c.out_after) << c.what;
        if (c.result == Result::Success && c.state == State::RequestAttach) {
            // Attaching sets the DSP address to the same value as the CPU address.
            EXPECT_EQ(pool.GetDspAddress(), c.address);
        }
    }
    // A used pool is not detached and its out status stays.
    ASSERT_EQ(mapper.Update(pool, Request(0x20000, 0x1000, State::RequestAttach), out), Result::Success);
    pool.SetUsed(true);
    // A value the mapper does not write by itself, so an untouched status can be told from a
    // rewritten one.
    out.state = 77;
    EXPECT_EQ(mapper.Update(pool, Request(0x20000, 0x1000, State::RequestDetach), out), Result::InUse);
    EXPECT_EQ(out.state, 77u);
    // Clearing the use mark is what lets the same detach request, refused above, go through.
    PoolMapper::ClearUseState(&pool, 1);
    EXPECT_EQ(mapper.Update(pool, Request(0x20000, 0x1000, State::RequestDetach), out), Result::Success);
}

TEST(MemoryPool, AnInvalidLocationFailsToMapWithAWarning) {
    PoolMapper mapper(nullptr, false);
    MemoryPoolInfo pool(static_cast<MemoryPoolInfo::Location>(7));
    PoolMapper::OutStatus out{};
    LogCapture::Take();
    EXPECT_EQ(mapper.Update(pool, Request(0x1000, 0x1000, State::RequestAttach), out), Result::MapFailed);
    // A failed mapping must not leave the requested range behind, or the pool would look attached.
    EXPECT_EQ(pool.GetCpuAddress(), 0u);
    EXPECT_EQ(pool.GetSize(), 0u);
    EXPECT_EQ(mapper.GetProcessHandle(pool), nullptr);
    u8 data[16];
    EXPECT_FALSE(mapper.InitializeSystemPool(pool, data, sizeof(data)));
    // One warning for each of the three calls above, in call order; the one from GetProcessHandle
    // carries no number.
    EXPECT_EQ(LogCapture::Take(), (std::vector<std::string>{"Warning: Invalid MemoryPoolInfo location=7!",
                                                            "Warning: Invalid MemoryPoolInfo location!",
                                                            "Warning: Invalid MemoryPoolInfo location=7!"}));
    // A CPU pool is refused as a system pool too, but without a warning, while a default
    // constructed pool is accepted.
    MemoryPoolInfo cpu_pool(MemoryPoolInfo::Location::CPU);
    EXPECT_FALSE(mapper.InitializeSystemPool(cpu_pool, data, sizeof(data)));
    MemoryPoolInfo system_pool;
    ASSERT_TRUE(mapper.InitializeSystemPool(system_pool, data, sizeof(data)));
    // A system pool maps host addresses onto themselves, so an offset of 4 comes back as the same
    // pointer value.
    EXPECT_EQ(system_pool.Translate(reinterpret_cast<u64>(data) + 4, 4), reinterpret_cast<u64>(data) + 4);
    EXPECT_TRUE(LogCapture::Take().empty());
}

TEST(MemoryPool, AttachBufferWithAndWithoutForceMapping) {
    std::vector<MemoryPoolInfo> pools(2);
    pools[0].SetCpuAddress(0x10000, 0x1000);
    pools[1].SetCpuAddress(0x20000, 0x1000);
    for (auto& pool : pools) {
        pool.SetDspAddress(pool.GetCpuAddress());
    }
    // Without a matching pool the error code and address are filled in whether or not mapping is
    // forced. Forcing changes the result to true and keeps the address itself as the DSP address,
    // so address 0 succeeds with a reference of 0.
    struct Case {
        bool force;
        u64 address;
        bool result;
        u32 code;
        u64 error_address;
        MemoryPoolInfo* pool;
        u64 forced_dsp;
    } cases[] = {
        {false, 0x20010, true, 0, 0, &pools[1], 0},
        {false, 0x30000, false, 0x5499, 0x30000, nullptr, 0},
        {true, 0x30000, true, 0x5499, 0x30000, nullptr, 0x30000},
        {false, 0, false, 0x5499, 0, nullptr, 0},
        {true, 0, true, 0x5499, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        PoolMapper mapper(nullptr, pools.data(), pools.size(), c.force);
        AddressInfo info;
        // Starts with non-zero fields so that the first row shows a successful attach resetting
        // them to 0.
        BehaviorInfo::ErrorInfo error{1, 0, 1};
        EXPECT_EQ(mapper.TryAttachBuffer(error, info, c.address, 0x10), c.result) << std::hex << c.address;
        EXPECT_EQ(error.error_code, c.code);
        EXPECT_EQ(error.address, c.error_address);
        EXPECT_EQ(info.GetMemoryPool(), c.pool);
        EXPECT_EQ(info.GetForceMappedDspAddress(), c.forced_dsp);
        // Passing false leaves the pool unmarked, which the check further down for an unused pool
        // relies on.
        EXPECT_EQ(info.GetReference(false), c.pool ? c.address : c.forced_dsp);
    }
    // The pool count is the one passed, not the array's.
    PoolMapper first_only(nullptr, pools.data(), 1, false);
    EXPECT_EQ(first_only.FindMemoryPool(0x20000, 0x10), nullptr);
    AddressInfo info(0x20000, 0x10);
    EXPECT_FALSE(first_only.FillDspAddr(info));
    // This overload searches the pools passed in, so it finds the second one although the mapper
    // itself knows just the first.
    EXPECT_TRUE(first_only.FillDspAddr(info, pools.data(), 2));
    EXPECT_EQ(info.GetMemoryPool(), &pools[1]);
    // Asking for the reference with the mark sets the pool used.
    EXPECT_FALSE(pools[1].IsUsed());
    EXPECT_EQ(info.GetReference(true), 0x20000u);
    EXPECT_TRUE(pools[1].IsUsed());
    // Drops the lines logged by the failed attaches.
    LogCapture::Take();
}

} // namespace
