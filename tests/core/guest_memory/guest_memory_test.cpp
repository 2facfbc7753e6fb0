/*
 * Checks which memory calls a guest memory view makes when it is created and when it is destroyed,
 * for each tested flag combination. A recording backend logs its calls and offers both directly
 * addressable and scattered addresses, so each combination is run on the two paths. Further tests
 * check where a view's data lives, that written values reach memory, and that a backend without
 * cache calls can serve unsafe views.
 */
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/guest_memory.h"

namespace VideoCommon {
// The recorded calls print this value, which is why the expected strings of cache-aware calls end
// in 15.
enum class CacheType : u32 { All = 15 };
} // namespace VideoCommon

namespace {

using Core::Memory::GuestMemory;
using Core::Memory::GuestMemoryFlags;
using Core::Memory::GuestMemoryScoped;
using Calls = std::vector<std::string>;

// A memory object that records every call made to it. Addresses below
// kScatteredStart are contiguous in host memory; the rest is only
// reachable through the block copies.
class RecordingMemory {
public:
    static constexpr u64 kSize = 0x4000;
    static constexpr u64 kScatteredStart = 0x2000;

    // Since 7 is odd, i * 7 takes 256 different values over any 256 neighbouring bytes, so a copy
    // from a slightly wrong address does not match.
    RecordingMemory() : bytes(kSize) {
        for (u64 i = 0; i < kSize; ++i) {
            bytes[i] = static_cast<u8>(i * 7);
        }
    }

    u8* GetSpan(u64 address, std::size_t size) {
        // Recorded before the answer is known, so a refused span shows up in the log too.
        Record("GetSpan", address, size);
        // The whole range has to lie below the boundary: 8 bytes at 0x1ff8 end exactly at 0x2000
        // and are contiguous, while 8 bytes at 0x1ff9 are not.
        return address + size <= kScatteredStart ? bytes.data() + address : nullptr;
    }
    void FlushRegion(u64 address, std::size_t size, VideoCommon::CacheType which) {
        Record("FlushRegion", address, size, which);
    }
    void InvalidateRegion(u64 address, std::size_t size, VideoCommon::CacheType which) {
        Record("InvalidateRegion", address, size, which);
    }
    void ReadBlock(u64 address, void* out, std::size_t size, VideoCommon::CacheType which) {
        Record("ReadBlock", address, size, which);
        // No bounds check here or in the other copies: address + size has to stay within kSize.
        std::memcpy(out, bytes.data() + address, size);
    }
    void ReadBlockUnsafe(u64 address, void* out, std::size_t size) {
        Record("ReadBlockUnsafe", address, size);
        std::memcpy(out, bytes.data() + address, size);
    }
    void WriteBlock(u64 address, const void* in, std::size_t size, VideoCommon::CacheType which) {
        Record("WriteBlock", address, size, which);
        std::memcpy(bytes.data() + address, in, size);
    }
    void WriteBlockUnsafe(u64 address, const void* in, std::size_t size) {
        Record("WriteBlockUnsafe", address, size);
        std::memcpy(bytes.data() + address, in, size);
    }
    // Stores the bytes just as the other two writes do; only the recorded name tells them apart.
    void WriteBlockCached(u64 address, const void* in, std::size_t size) {
        Record("WriteBlockCached", address, size);
        std::memcpy(bytes.data() + address, in, size);
    }

    Calls Take() {
        // Empties the log as it hands it over, so the next call returns only what was recorded
        // since.
        return std::exchange(calls, {});
    }

    // Public so that tests can compare addresses and contents. It is never resized after
    // construction, which keeps the spans handed out valid.
    std::vector<u8> bytes;

private:
    void Record(const char* name, u64 address, std::size_t size) {
        // The address is in hexadecimal and the size in decimal bytes, as in GetSpan(0x100,16).
        // The expected strings depend on this exact format.
        calls.push_back(fmt::format("{}(0x{:x},{})", name, address, size));
    }
    void Record(const char* name, u64 address, std::size_t size, VideoCommon::CacheType which) {
        calls.push_back(
            fmt::format("{}(0x{:x},{},{})", name, address, size, static_cast<u32>(which)));
    }

    Calls calls;
};

// A memory object without caches, like the device memory manager.
class PlainMemory {
public:
    u8* GetSpan(u64, std::size_t) {
        // Refusing every span forces each view onto the block copies.
        return nullptr;
    }
    void ReadBlockUnsafe(u64, void* out, std::size_t size) {
        // A fixed pattern, so a test can tell that the view's contents came from this read.
        std::memset(out, 0xAB, size);
    }
    void WriteBlockUnsafe(u64, const void*, std::size_t size) {
        written += size;
    }
    std::size_t written = 0;
};

static_assert(Core::Memory::CacheAwareGuestMemoryBackend<RecordingMemory>);
static_assert(Core::Memory::GuestMemoryBackend<PlainMemory>);
// The backend lacks the flush, invalidate and cached calls, so the stricter concept has to reject
// it while the basic one above accepts it.
static_assert(!Core::Memory::CacheAwareGuestMemoryBackend<PlainMemory>);

struct Sequence {
    Calls construction;
    Calls destruction;
};

// Runs one view through its whole life and splits the log in two. The first Take happens while the
// view is alive, the second after the inner scope has destroyed it. The memory and the scratch
// buffer are declared outside that scope because the destructor may still copy from one to the
// other.
template <GuestMemoryFlags FLAGS>
Sequence RunScoped(u64 address, std::size_t count) {
    RecordingMemory memory;
    std::vector<u32> scratch;
    Sequence sequence;
    {
        GuestMemoryScoped<RecordingMemory, u32, FLAGS> view{memory, address, count, &scratch};
        sequence.construction = memory.Take();
    }
    sequence.destruction = memory.Take();
    return sequence;
}

constexpr u64 kContiguous = 0x100;
constexpr u64 kScattered = 0x3000;

struct Case {
    const char* name;
    // The flags are a template argument, so each combination is a separate function; this type
    // lets them share one table.
    std::function<Sequence(u64, std::size_t)> run;
    Sequence contiguous;
    Sequence scattered;
};

// 4 elements of u32: 16 bytes. The cache type of every cache-aware call is 15.
TEST(GuestMemory, CallSequencesForEachFlagCombination) {
    // The numbers in the names add up from read 1, write 2, safe 4 and cached 8, so 11 is read,
    // write and cached. Each row gives the calls at construction and destruction, first
    // contiguous, then scattered. A contiguous view copies nothing: a safe read only flushes, and
    // a safe or cached write only invalidates. A scattered view first tries GetSpan, then reads a
    // block if it has the read flag and writes one back at the end if it has the write flag.
    const Case cases[] = {
        {"read (1)", RunScoped<GuestMemoryFlags::UnsafeRead>,
         {{"GetSpan(0x100,16)"}, {}},
         {{"GetSpan(0x3000,16)", "ReadBlockUnsafe(0x3000,16)"}, {}}},
        {"read write (3)", RunScoped<GuestMemoryFlags::UnsafeReadWrite>,
         {{"GetSpan(0x100,16)"}, {}},
         {{"GetSpan(0x3000,16)", "ReadBlockUnsafe(0x3000,16)"}, {"WriteBlockUnsafe(0x3000,16)"}}},
        {"read safe (5)", RunScoped<GuestMemoryFlags::SafeRead>,
         {{"GetSpan(0x100,16)", "FlushRegion(0x100,16,15)"}, {}},
         {{"GetSpan(0x3000,16)", "ReadBlock(0x3000,16,15)"}, {}}},
        {"write safe (6)", RunScoped<GuestMemoryFlags::SafeWrite>,
         {{"GetSpan(0x100,16)"}, {"InvalidateRegion(0x100,16,15)"}},
         {{"GetSpan(0x3000,16)"}, {"WriteBlock(0x3000,16,15)"}}},
        {"read write safe (7)", RunScoped<GuestMemoryFlags::SafeReadWrite>,
         {{"GetSpan(0x100,16)", "FlushRegion(0x100,16,15)"}, {"InvalidateRegion(0x100,16,15)"}},
         {{"GetSpan(0x3000,16)", "ReadBlock(0x3000,16,15)"}, {"WriteBlock(0x3000,16,15)"}}},
        {"read write cached (11)", RunScoped<GuestMemoryFlags::UnsafeReadCachedWrite>,
         {{"GetSpan(0x100,16)"}, {"InvalidateRegion(0x100,16,15)"}},
         {{"GetSpan(0x3000,16)", "ReadBlockUnsafe(0x3000,16)"}, {"WriteBlockCached(0x3000,16)"}}},
        {"all four (15)", RunScoped<GuestMemoryFlags::SafeReadCachedWrite>,
         {{"GetSpan(0x100,16)", "FlushRegion(0x100,16,15)"}, {"InvalidateRegion(0x100,16,15)"}},
         {{"GetSpan(0x3000,16)", "ReadBlock(0x3000,16,15)"}, {"WriteBlockCached(0x3000,16)"}}},
    };
    for (const Case& c : cases) {
        const Sequence contiguous = c.run(kContiguous, 4);
        EXPECT_EQ(contiguous.construction, c.contiguous.construction) << c.name << ", contiguous";
        EXPECT_EQ(contiguous.destruction, c.contiguous.destruction) << c.name << ", contiguous";
        const Sequence scattered = c.run(kScattered, 4);
        EXPECT_EQ(scattered.construction, c.scattered.construction) << c.name << ", scattered";
        EXPECT_EQ(scattered.destruction, c.scattered.destruction) << c.name << ", scattered";
        // Uses the scattered address, where a view with elements would at least have asked for a
        // span.
        const Sequence empty = c.run(kScattered, 0);
        EXPECT_TRUE(empty.construction.empty() && empty.destruction.empty())
            << c.name << ": a view of 0 elements calls nothing";
    }
}

TEST(GuestMemory, ContiguousViewPointsIntoMemoryAndScatteredOneIntoTheScratchBuffer) {
    RecordingMemory memory;
    std::vector<u8> scratch;
    {
        GuestMemory<RecordingMemory, u8, GuestMemoryFlags::UnsafeRead> view{memory, 0x10, 8,
                                                                           &scratch};
        // Same address, not just equal contents: changes made through such a view would need no
        // copy back.
        EXPECT_EQ(view.data(), memory.bytes.data() + 0x10);
        EXPECT_FALSE(view.IsDataCopy());
    }
    {
        GuestMemory<RecordingMemory, u8, GuestMemoryFlags::UnsafeRead> view{memory, 0x3000, 8,
                                                                           &scratch};
        EXPECT_TRUE(view.IsDataCopy());
        EXPECT_EQ(view.data(), scratch.data());
        // The buffer started empty, so the view itself has to grow it to the 8 elements requested.
        EXPECT_EQ(scratch.size(), 8u);
        EXPECT_EQ(std::vector<u8>(view.begin(), view.end()),
                  std::vector<u8>(memory.bytes.begin() + 0x3000, memory.bytes.begin() + 0x3008));
    }
    {
        // Without a scratch buffer the view copies into its own.
        GuestMemory<RecordingMemory, u8, GuestMemoryFlags::UnsafeRead> view{memory, 0x3000, 8};
        EXPECT_TRUE(view.IsDataCopy());
        // 0x3003 * 7 is 0x15015, so the byte compared is 0x15.
        EXPECT_EQ(view[3], memory.bytes[0x3003]);
    }
}

TEST(GuestMemory, ScopedWritesReachMemoryBothWays) {
    RecordingMemory memory;
    std::vector<u32> scratch;
    for (const u64 address : {kContiguous, kScattered}) {
        {
            // The inner scope matters for the scattered address: the two words sit in the scratch
            // buffer until the destructor writes them back.
            GuestMemoryScoped<RecordingMemory, u32, GuestMemoryFlags::SafeReadWrite> view{
                memory, address, 2, &scratch};
            view[0] = 0x11223344;
            view[1] = 0x55667788;
        }
        u32 words[2];
        // Copied out rather than read through a cast pointer, since the storage is an array of
        // bytes.
        std::memcpy(words, memory.bytes.data() + address, sizeof(words));
        EXPECT_EQ(words[0], 0x11223344u) << std::hex << address;
        EXPECT_EQ(words[1], 0x55667788u) << std::hex << address;
    }
}

TEST(GuestMemory, MemoryWithoutCachesServesUnsafeViews) {
    PlainMemory memory;
    std::vector<u8> scratch;
    {
        GuestMemoryScoped<PlainMemory, u8, GuestMemoryFlags::UnsafeReadWrite> view{memory, 0x40,
                                                                                  32, &scratch};
        // The last of the 32 elements, which shows that the read filled the whole view.
        EXPECT_EQ(view[31], 0xAB);
    }
    // Counted when the view was destroyed: 32 elements of one byte each, written back although
    // none was changed.
    EXPECT_EQ(memory.written, 32u);
}

} // namespace
