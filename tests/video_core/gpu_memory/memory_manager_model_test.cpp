// 20,000 random operations on a 37-bit GPU address space (64 KiB big pages,
// 4 KiB small pages) over device memory in broken host runs, checked after
// each against a naive model: one record per big and per small page, and
// device memory as a plain byte array. Every page state change must reach
// the rasterizer as exactly one ModifyGPUMemory.
#include <algorithm>
#include <cstring>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "gpu_memory_fixture.h"
#include "log_capture.h"

namespace {

using namespace GpuMemoryFixture;
using Type = Tegra::MemoryManager::EntryType;

constexpr u64 kBigBits = 16;
constexpr u64 kBig = u64{1} << kBigBits;
constexpr u64 kSmall = 0x1000;
// Two windows of GPU addresses: one low, one at the top of the space.
constexpr u64 kWindowPages = 64; // big pages per window
constexpr u64 kLowWindow = 0x10000000;
// 0x1FFFC00000: the window's 4 MiB end exactly at the end of the 37-bit space, so walks up to the
// last address are covered.
constexpr u64 kHighWindow = (u64{1} << 37) - kWindowPages * kBig;

// The device address has meaning only while the type is Mapped; Set leaves the old value in place
// for the other types.
struct Page {
    Type type = Type::Free;
    u64 device = 0;
};

// Page records of the two windows, by page number.
struct Table {
    // Both windows lie back to back: 128 records for big pages, 2048 for small ones.
    explicit Table(u64 bits_) : bits{bits_}, pages(2 * (kWindowPages * kBig >> bits_)) {}
    // Takes a page number of the whole address space and folds it into the two windows. For big
    // pages, 0x1000 is address 0x10000000 and gives index 0, while the first page of the high
    // window gives index 64. The page must lie in one of the windows; nothing checks the index.
    Page& operator[](u64 page) {
        const u64 address = page << bits;
        const u64 window = address >= kHighWindow ? 1 : 0;
        return pages[window * (kWindowPages * kBig >> bits) + ((address - (window ? kHighWindow : kLowWindow)) >> bits)];
    }
    u64 bits;
    std::vector<Page> pages;
};

// Big and small records are independent. Mapping a big page leaves the small records below it
// untouched, so they show through again if the big record becomes free without them. Several GPU
// pages may also name the same device bytes, which the single device array handles by itself.
struct Model {
    std::vector<u8> device = std::vector<u8>(kDeviceSize);
    Table big{kBigBits};
    Table small{12};

    // Gives the device address that block reads and writes use. The order of the tests is the
    // rule: a mapped big page wins, a reserved one hides the small page below it, and only a free
    // one lets the small record decide.
    std::optional<u64> Translate(u64 address) {
        const Page& big_page = big[address >> kBigBits];
        if (big_page.type == Type::Mapped) {
            return big_page.device + (address & (kBig - 1));
        }
        if (big_page.type == Type::Reserved) {
            return std::nullopt; // reads and writes see nothing
        }
        const Page& small_page = small[address >> 12];
        if (small_page.type == Type::Mapped) {
            return small_page.device + (address & (kSmall - 1));
        }
        return std::nullopt;
    }
    // The translation of GpuToCpuAddress, which ignores a reserved big page.
    std::optional<u64> Translation(u64 address) {
        const Page& big_page = big[address >> kBigBits];
        if (big_page.type == Type::Mapped) {
            return big_page.device + (address & (kBig - 1));
        }
        // Reached for a reserved big page as well as a free one, so a small mapping below a sparse
        // big page is found here although Translate returns nothing.
        const Page& small_page = small[address >> 12];
        if (small_page.type == Type::Mapped) {
            return small_page.device + (address & (kSmall - 1));
        }
        return std::nullopt;
    }
    // Page by page: one translation per small page.
    std::vector<u8> ReadBytes(u64 address, u64 size) {
        // Starts as zeros, so chunks without a translation read as zero, which is what the manager
        // is expected to return for them.
        std::vector<u8> bytes(size);
        for (u64 done = 0; done < size;) {
            // Cuts at small page boundaries because the translation may change there: 0x20 bytes
            // at 0x10000FF0 become two chunks of 0x10.
            const u64 chunk = std::min(size - done, kSmall - ((address + done) & (kSmall - 1)));
            if (const auto device = Translate(address + done)) {
                std::memcpy(bytes.data() + done, this->device.data() + (*device - kDeviceBase), chunk);
            }
            done += chunk;
        }
        return bytes;
    }
    void WriteBytes(u64 address, const std::vector<u8>& bytes) {
        for (u64 done = 0; done < bytes.size();) {
            const u64 chunk = std::min<u64>(bytes.size() - done, kSmall - ((address + done) & (kSmall - 1)));
            // A chunk without a translation is dropped, but the source position still advances, so
            // later mapped chunks receive their own bytes.
            if (const auto device = Translate(address + done)) {
                std::memcpy(this->device.data() + (*device - kDeviceBase), bytes.data() + done, chunk);
            }
            done += chunk;
        }
    }
    // Sets the entries the loops of the manager touch; returns the changes.
    int Set(Table& table, u64 bits, u64 address, u64 size, Type type, u64 device) {
        int changes = 0;
        // Steps whole pages from the address itself, not from a page boundary. An unmap of 0x2000
        // bytes at 0x1000F000 therefore visits big record 0x1000 alone, and frees all of it.
        for (u64 offset = 0; offset < size; offset += u64{1} << bits) {
            Page& page = table[(address + offset) >> bits];
            // Only a change of type counts. Mapping a mapped page to another device address
            // updates the record but adds nothing to the expected ModifyGPUMemory calls.
            changes += page.type != type;
            page.type = type;
            if (type == Type::Mapped) {
                page.device = device + offset;
            }
        }
        return changes;
    }
};

class MemoryManagerModel : public ::testing::Test {
protected:
    // Has to precede gmmu, which is a reference into it. The fixed seeds here and in random make a
    // failing step repeat on the next run.
    World world{37, kBigBits, 12, 7};
    Tegra::MemoryManager& gmmu = *world.gmmu;
    Model model;
    std::mt19937_64 random{12345};

    // The bound must not be zero.
    u64 Uniform(u64 bound) { return random() % bound; }
    u64 Window() { return Uniform(2) ? kLowWindow : kHighWindow; }
    u64 AnyAddress() { return Window() + Uniform(kWindowPages * kBig); }
    // Bytes from the address to the end of its window.
    static u64 Room(u64 address) {
        return (address >= kHighWindow ? kHighWindow : kLowWindow) + kWindowPages * kBig - address;
    }
    // Counts the calls whose text starts with ModifyGPUMemory. Take also empties the record, so
    // the count covers what happened since the previous Take.
    int ModifyCalls() {
        const auto calls = world.rasterizer.Take();
        return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                              [](const std::string& c) { return c.rfind("ModifyGPUMemory", 0) == 0; }));
    }

    void MapOrReserve() {
        const bool big = Uniform(2) != 0;
        const bool sparse = Uniform(5) == 0;
        const u64 unit = big ? kBig : kSmall;
        const u64 pages = 1 + Uniform(big ? 4 : 24);
        // Starts are aligned to the page size and the range stays inside the window: with 4 big
        // pages the start is page 0 to 59, so the end is at most page 63.
        const u64 address = Window() + Uniform(kWindowPages * kBig / unit - pages) * unit;
        // The + 1 lets a range end exactly at the end of device memory: 4 big pages out of 128 can
        // start at 0 to 124.
        const u64 device = kDeviceBase + Uniform((kDeviceSize - pages * unit) / unit + 1) * unit;
        int expected;
        if (sparse) {
            gmmu.MapSparse(address, pages * unit, big);
            expected = model.Set(big ? model.big : model.small, big ? kBigBits : 12, address, pages * unit,
                                 Type::Reserved, 0);
        } else {
            gmmu.Map(address, device, pages * unit, Tegra::PTEKind::PITCH, big);
            expected = model.Set(big ? model.big : model.small, big ? kBigBits : 12, address, pages * unit,
                                 Type::Mapped, device);
        }
        ASSERT_EQ(ModifyCalls(), expected);
    }

    void Unmap() {
        const u64 size = (1 + Uniform(40)) * kSmall;
        // 40 is the largest page count drawn above, so whatever the size, the range stays in the
        // window. Addresses are aligned to small pages only, so an unmap can begin in the middle
        // of a big page.
        const u64 address = Window() + Uniform(kWindowPages * kBig / kSmall - 40) * kSmall;
        gmmu.Unmap(address, size);
        const int expected = model.Set(model.big, kBigBits, address, size, Type::Free, 0) +
                             model.Set(model.small, 12, address, size, Type::Free, 0);
        ASSERT_EQ(ModifyCalls(), expected);
    }

    void Write() {
        const u64 address = AnyAddress();
        std::vector<u8> data(1 + Uniform(3 * kBig));
        for (u8& byte : data) byte = static_cast<u8>(random());
        // Cut at the window's end, since the model has no records beyond it.
        const u64 fits = std::min<u64>(data.size(), Room(address));
        data.resize(fits);
        // The three kinds of write may differ in what they tell the rasterizer, but must leave the
        // same bytes in device memory.
        switch (Uniform(3)) {
        case 0: gmmu.WriteBlock(address, data.data(), data.size()); break;
        case 1: gmmu.WriteBlockUnsafe(address, data.data(), data.size()); break;
        default: gmmu.WriteBlockCached(address, data.data(), data.size()); break;
        }
        model.WriteBytes(address, data);
    }

    void Read() {
        const u64 address = AnyAddress();
        const u64 size = std::min<u64>(1 + Uniform(3 * kBig), Room(address));
        // The filler is not zero, so a read that leaves unmapped parts of the buffer untouched
        // differs from the model's zeros.
        std::vector<u8> read(size, 0xCD);
        if (Uniform(2)) {
            gmmu.ReadBlock(address, read.data(), size);
        } else {
            gmmu.ReadBlockUnsafe(address, read.data(), size);
        }
        const std::vector<u8> expected = model.ReadBytes(address, size);
        const auto differs = std::mismatch(read.begin(), read.end(), expected.begin());
        ASSERT_TRUE(differs.first == read.end()) << std::hex << address << "+" << (differs.first - read.begin());
    }

    void Copy() {
        const u64 size = 1 + Uniform(2 * kBig);
        const u64 source = AnyAddress();
        const u64 dest = AnyAddress();
        if (size > Room(source) || size > Room(dest)) {
            return;
        }
        gmmu.CopyBlock(dest, source, size);
        // The model reads the whole source into a buffer before writing, so overlapping ranges,
        // and different GPU pages over the same device bytes, copy the source as it was.
        model.WriteBytes(dest, model.ReadBytes(source, size));
    }

    void Typed() {
        const u64 address = AnyAddress() & ~u64{3};
        // Unmapped addresses are skipped because a typed access to one raises a soft assert, and
        // the test ends by expecting none.
        const bool mapped = model.Translate(address).has_value() && model.Translate(address + 3).has_value();
        if (!mapped) {
            return;
        }
        const u32 value = static_cast<u32>(random());
        gmmu.Write<u32>(address, value);
        std::vector<u8> bytes(4);
        std::memcpy(bytes.data(), &value, 4);
        model.WriteBytes(address, bytes);
        ASSERT_EQ(gmmu.Read<u32>(address), value);
    }

    void Translate() {
        const u64 address = AnyAddress();
        ASSERT_EQ(gmmu.GpuToCpuAddress(address), model.Translation(address)) << std::hex << address;
    }
};

TEST_F(MemoryManagerModel, TwentyThousandOperationsAgreeWithPerPageRecords) {
    // Device memory starts as the model's bytes.
    for (u64 a = 0; a < kDeviceSize; ++a) {
        model.device[a] = static_cast<u8>(a * 31 + 7);
        *world.DeviceByte(kDeviceBase + a) = model.device[a];
    }
    world.rasterizer.Take();
    for (int step = 0; step < 20000; ++step) {
        SCOPED_TRACE(step);
        // Of 16 equally likely draws, 4 map or reserve, 2 unmap, 2 write, 3 read, 2 translate, and
        // copy, typed access and flush get one each.
        switch (Uniform(16)) {
        case 0: case 1: case 2: case 3: MapOrReserve(); break;
        case 4: case 5: Unmap(); break;
        case 6: case 7: Write(); break;
        case 8: case 9: case 10: Read(); break;
        case 11: Copy(); break;
        case 12: Typed(); break;
        case 13: gmmu.FlushCaching(); break;
        default: Translate(); break;
        }
        // A failed ASSERT in a helper returns from that helper alone, so the loop has to stop
        // itself.
        if (HasFatalFailure()) return;
        // Discards calls recorded by this step, so that the next ModifyCalls counts its own
        // operation only.
        world.rasterizer.Take();
    }
    // Device memory itself holds what the model says.
    for (u64 a = 0; a < kDeviceSize; a += kSmall) {
        // Looks at the backing directly, which also finds writes that landed on device pages no
        // GPU address maps now. The comparison goes page by page because neighbouring device pages
        // need not be neighbours in the host.
        ASSERT_EQ(std::memcmp(world.DeviceByte(kDeviceBase + a), model.device.data() + a, kSmall), 0) << std::hex << a;
    }
    EXPECT_EQ(LogCapture::SoftAssertCount(), 0);
}

} // namespace
