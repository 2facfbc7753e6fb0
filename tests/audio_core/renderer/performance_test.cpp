// Performance frames: the layout chosen by the data format, entry and
// detail capacities, frames closed into the ring and copied out with only
// the records that measured something.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio_core/common/audio_renderer_parameter.h"
#include "audio_core/renderer/memory/memory_pool_info.h"
#include "audio_core/renderer/performance/performance_manager.h"
#include "log_capture.h"

namespace {

using namespace AudioCore::Renderer;

// Drives a performance manager over a plain byte buffer and plays both sides of it: the manager
// hands out offsets for an entry or a detail, Measure writes times at those offsets, TapFrame
// closes the frame and CopyHistories packs closed frames into an output buffer. The fixture's
// buffer is the shared state, since the offsets index it directly and the manager later reads the
// same bytes. The helper here reads fields of the packed copy through memcpy, so an offset need
// not be aligned for its type.
template <typename T>
T At(const std::vector<u8>& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

struct Perf {
    Perf(u32 format, u32 frames) {
        // E is one more than the sum of these four counts, 2 + 1 + 1 + 1 = 5. CapacitiesPerFrame
        // relies on it when it fills exactly six entries.
        params.voices = 2;
        params.sinks = 1;
        params.sub_mixes = 1;
        params.effects = 1; // E = 6
        frame_size = PerformanceManager::FrameSize(params, format);
        buffer.assign(frame_size * (frames + 1) + 12, 0);
        manager.Initialize(buffer, buffer.size(), params, format, pool);
    }
    // The DSP's side of an entry: its times and the header's count.
    void Measure(const PerformanceEntryAddresses& a, u32 start, u32 time) {
        std::memcpy(buffer.data() + a.entry_start_time_offset, &start, 4);
        std::memcpy(buffer.data() + a.entry_processed_time_offset, &time, 4);
        // The count belongs to the whole frame, so it is read, raised and written back rather than
        // set; earlier entries have already added to it.
        u32 count;
        std::memcpy(&count, buffer.data() + a.header_entry_count_offset, 4);
        count++;
        std::memcpy(buffer.data() + a.header_entry_count_offset, &count, 4);
    }
    AudioCore::AudioRendererParameterInternal params{};
    MemoryPoolInfo pool;
    std::vector<u8> buffer;
    u64 frame_size{};
    PerformanceManager manager;
};

TEST(Performance, FrameSizesAndAnUnknownFormat) {
    LogCapture::Take();
    Perf p1(1, 2);
    Perf p3(3, 2);
    // Both FrameSize and Initialize are given format 3, yet exactly one warning comes out.
    EXPECT_EQ(LogCapture::Take(),
              std::vector<std::string>{"Warning: Invalid PerformanceMetricsDataFormat 3, creating version 1"});
    // 1624 is the 24-byte header plus 100 details of 16 bytes, so the frame takes 96 + 1624 = 1720
    // bytes. In version 2 it is 48 + 100 * 24 = 2448, and 2592 in all.
    EXPECT_EQ(p1.frame_size, 16u * 6 + 1624);
    EXPECT_EQ(PerformanceManager::FrameSize(p1.params, 2), 24u * 6 + 2448);
    // Format 3 lays out version 1 frames: its second detail at 24 + 16 E + 16.
    PerformanceEntryAddresses a{};
    ASSERT_TRUE(p3.manager.GetNextEntry(a, PerformanceDetailType::Pcm16, PerformanceEntryType::Voice, 1));
    ASSERT_TRUE(p3.manager.GetNextEntry(a, PerformanceDetailType::Pcm16, PerformanceEntryType::Voice, 1));
    // The second detail begins at 136 and its start time lies four bytes in, at 140. Version 2
    // sizes would put it further on.
    EXPECT_EQ(a.entry_start_time_offset, 24u + 16 * 6 + 16 + 4);
    EXPECT_EQ(a.header_entry_count_offset, 8u);
    // Version 1 has no system details.
    u64* value = nullptr;
    EXPECT_FALSE(p3.manager.GetNextEntry(a, value, 1, 1));
    EXPECT_FALSE(PerformanceManager{}.IsInitialized());
}

TEST(Performance, CapacitiesPerFrame) {
    Perf p(2, 2);
    PerformanceEntryAddresses a{};
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_TRUE(p.manager.GetNextEntry(a, PerformanceEntryType::Voice, static_cast<s32>(i)));
    }
    EXPECT_FALSE(p.manager.GetNextEntry(a, PerformanceEntryType::Voice, 6));
    for (u32 i = 0; i < 100; ++i) {
        EXPECT_TRUE(p.manager.GetNextEntry(a, PerformanceDetailType::Mix, PerformanceEntryType::SubMix, 1));
    }
    // Entries and details are limited separately: six used entries do not stop the 100 details
    // after them, and only the 101st detail is refused.
    EXPECT_FALSE(p.manager.GetNextEntry(a, PerformanceDetailType::Mix, PerformanceEntryType::SubMix, 1));
    // Closing the frame moves on to one with empty counts, so an entry is granted again with no
    // copy in between.
    p.manager.TapFrame(false, 0, 0);
    EXPECT_TRUE(p.manager.GetNextEntry(a, PerformanceEntryType::Voice, 7));
}

TEST(Performance, CopiesHoldMeasuredRecordsAndEndWithAZeroedHeader) {
    for (const u32 format : {1u, 2u}) {
        SCOPED_TRACE(format);
        const u32 header = format == 1 ? 24 : 48;
        const u32 entry = format == 1 ? 16 : 24;
        Perf p(format, 3);
        PerformanceEntryAddresses a{};
        ASSERT_TRUE(p.manager.GetNextEntry(a, PerformanceEntryType::Voice, 0x1001));
        p.Measure(a, 10, 5);
        ASSERT_TRUE(p.manager.GetNextEntry(a, PerformanceEntryType::Voice, 0x1002));
        p.Measure(a, 0, 0); // measured nothing: not copied
        ASSERT_TRUE(p.manager.GetNextEntry(a, PerformanceEntryType::FinalMix, 0x2000));
        p.Measure(a, 20, 7);
        p.manager.TapFrame(true, 3, 0x123456789);

        // Too small for the frame's need: nothing.
        std::vector<u8> small(format == 1 ? (3 + 3) * 16 - 1 : 3 * 24 + 96 - 1, 0xEE);
        // The need covers all three entries, the unmeasured one too, and a header at each end: 24
        // + 3 * 16 + 24 = 96 bytes in version 1, 48 + 3 * 24 + 48 = 168 in version 2. The buffer
        // is one byte short, and the refused frame stays pending for the next copy.
        EXPECT_EQ(p.manager.CopyHistories(small), 0u);
        EXPECT_EQ(small, std::vector<u8>(small.size(), 0xEE));

        std::vector<u8> out(4096, 0xEE);
        const u32 bytes = p.manager.CopyHistories(out);
        // Two of the three records survive, giving 56 bytes in version 1 and 96 in version 2.
        EXPECT_EQ(bytes, header + 2 * entry);
        EXPECT_EQ(At<u32>(out, 0), 0x46524550u);
        EXPECT_EQ(At<u32>(out, 4), 2u);
        EXPECT_EQ(At<u32>(out, 12), bytes);
        // The total is the sum of the processed times, 5 + 7.
        EXPECT_EQ(At<u32>(out, 16), 12u);
        EXPECT_EQ(At<u32>(out, header), 0x1001u);
        EXPECT_EQ(At<u32>(out, header + entry), 0x2000u);
        // Only the version 2 header is checked for the three TapFrame arguments.
        if (format == 2) {
            EXPECT_EQ(At<u32>(out, 20), 3u);
            EXPECT_EQ(At<u64>(out, 24), 0x123456789u);
            EXPECT_EQ(out[36], 1);
        }
        // The closing header lies past the returned size, so a caller needs room for it beyond
        // that count. The byte after it must stay untouched.
        EXPECT_EQ(std::vector<u8>(out.begin() + bytes, out.begin() + bytes + header), std::vector<u8>(header, 0));
        EXPECT_EQ(out[bytes + header], 0xEE);
        // Drained.
        EXPECT_EQ(p.manager.CopyHistories(out), 0u);
    }
}

// The fixture makes room for frames + 1, here two, so entries and TapFrame still work; it is the
// frame count of one that leaves nothing to copy.
TEST(Performance, OneFrameOfHistoryNeverCopies) {
    Perf p(1, 1);
    PerformanceEntryAddresses a{};
    ASSERT_TRUE(p.manager.GetNextEntry(a, PerformanceEntryType::Voice, 1));
    p.Measure(a, 1, 1);
    p.manager.TapFrame(false, 0, 0);
    std::vector<u8> out(4096, 0xEE);
    EXPECT_EQ(p.manager.CopyHistories(out), 0u);
    EXPECT_EQ(out, std::vector<u8>(4096, 0xEE));
}

} // namespace
