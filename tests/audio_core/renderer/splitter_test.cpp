// The splitter section: record strides, the destination count of older
// revisions, the three destination layouts, bad records, and the mended
// destination lists (ids out of range, destinations listed twice or by two
// splitters, records running past the section).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <vector>

#include "audio_core/renderer/splitter/splitter_context.h"
#include "log_capture.h"
#include "renderer_records.h"

namespace {

using namespace AudioCore;
using namespace AudioCore::Renderer;
using RendererRecords::Bytes;

// Builds splitter sections in memory, passes them to SplitterContext::Update and checks the
// destination lists and destination data that result. The revision given to the behaviour object
// before Setup selects the layout in which destination records are read, so each layout needs its
// own fixture. Lists are checked in two ways, by index through the stored count and by following
// the next links, because a fault can show in one and not in the other. Update's result separates
// damage that fails the parse from bad records that merely end a loop.
constexpr u32 Rev(u32 n) {
    // The number is added to 0x30 in the top byte: Rev(5) is 0x35564552 and Rev(12) is 0x3C564552.
    return ((0x30u + n) << 24) | 0x564552u;
}

struct Splitters {
    Splitters(s32 infos_, s32 datas_, u32 revision, bool bug_fixed = true) {
        behavior.SetUserLibRevision(revision);
        // Every element is built with its own index as its id, and both vectors are full before
        // Setup receives them.
        for (s32 i = 0; i < infos_; ++i) {
            infos.emplace_back(i);
        }
        for (s32 i = 0; i < datas_; ++i) {
            datas.emplace_back(i);
        }
        context.Setup(infos, infos_, datas, datas_, bug_fixed, behavior);
    }
    // Goes by the stored count, not by the links. If the count claims more destinations than can
    // be reached, the missing ones appear as -1 instead of being dropped.
    std::vector<s32> List(s32 splitter) {
        std::vector<s32> ids;
        for (u32 i = 0; i < context.GetInfo(splitter).GetDestinationCount(); ++i) {
            auto* d = context.GetDestinationData(splitter, i);
            ids.push_back(d ? d->GetId() : -1);
        }
        return ids;
    }
    BehaviorInfo behavior;
    std::vector<SplitterInfo> infos;
    std::vector<SplitterDestinationData> datas;
    SplitterContext context;
};

TEST(Splitter, WorkBufferSize) {
    AudioRendererParameterInternal params{};
    params.splitter_infos = 4;
    params.splitter_destinations = 10;
    BehaviorInfo behavior;
    behavior.SetUserLibRevision(1);
    // Revision 1 needs no splitter memory at all, even though the parameters ask for some.
    EXPECT_EQ(SplitterContext::CalcWorkBufferSize(behavior, params), 0u);
    behavior.SetUserLibRevision(4);
    // 4 * 32 + 10 * 264 = 2768 bytes; revision 5 needs 48 more for the same counts.
    EXPECT_EQ(SplitterContext::CalcWorkBufferSize(behavior, params), 4u * 32 + 10 * 264);
    behavior.SetUserLibRevision(5);
    EXPECT_EQ(SplitterContext::CalcWorkBufferSize(behavior, params), 2816u);
}

TEST(Splitter, InitializeCarvesTheWorkBuffer) {
    AudioRendererParameterInternal params{};
    params.splitter_infos = 4;
    params.splitter_destinations = 10;
    BehaviorInfo behavior;
    behavior.SetUserLibRevision(Rev(5));
    std::vector<u8> buffer(SplitterContext::CalcWorkBufferSize(behavior, params) + 32);
    WorkbufferAllocator allocator(buffer);
    SplitterContext context;
    ASSERT_TRUE(context.Initialize(behavior, params, allocator));
    EXPECT_TRUE(context.UsingSplitter());
    // The last element of each array is checked, since a wrong count or stride would show there
    // first.
    EXPECT_EQ(context.GetInfo(3).GetId(), 3);
    EXPECT_EQ(context.GetData(9).GetId(), 9);
    EXPECT_EQ(context.GetData(9).GetMixId(), UnusedMixId);
    // Too small a buffer: the allocator's message and no splitters.
    std::vector<u8> small(64);
    WorkbufferAllocator small_allocator(small);
    LogCapture::Take();
    // The context already holds splitters from the call above, so this also shows that a failed
    // Initialize turns them off again.
    EXPECT_FALSE(context.Initialize(behavior, params, small_allocator));
    EXPECT_FALSE(context.UsingSplitter());
    const auto lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    // Only the beginning of the message is compared: rfind from position 0 can match nowhere else.
    // The size is in hexadecimal, 0x40 for the 64 bytes.
    EXPECT_EQ(lines[0].rfind("Error: Allocated buffer was too small to hold new alloc.\nAllocator size=00000040", 0), 0u);
}

TEST(Splitter, RecordsFollowAtTheirOwnSizeAndOlderRevisionsCapTheList) {
    struct Case {
        const char* what;
        bool bug_fixed;
        std::vector<s32> expect0, expect1;
    } cases[] = {
        {"bug fixed", true, {0, 1, 2, 3, 4}, {5, 6}},
        {"bug not fixed: 10 / 4 = 2", false, {0, 1}, {5, 6}},
    };
    for (const Case& c : cases) {
        // Without the fix a splitter gets at most destinations / splitters, here 10 / 4 = 2, so
        // the first list of five is cut to two. The cut must not change the stride: the first
        // record still takes 16 + 5 * 4 + 12 = 48 bytes, and the second is found only if all of
        // them are passed over.
        Splitters s(4, 10, Rev(5), c.bug_fixed);
        Bytes section;
        RendererRecords::SplitterHeader(section, 2, 0);
        RendererRecords::SplitterInfo(section, 0, {0, 1, 2, 3, 4});
        const size_t second = section.Size();
        RendererRecords::SplitterInfo(section, 1, {5, 6});
        EXPECT_EQ(section.Size() - second, 36u);
        ASSERT_TRUE(s.context.Update(section.data)) << c.what;
        EXPECT_EQ(s.List(0), c.expect0) << c.what;
        EXPECT_EQ(s.List(1), c.expect1) << c.what;
        EXPECT_TRUE(s.context.GetInfo(1).HasNewConnection());
        // Splitter 2 had no record in the section, so it is not marked as newly connected.
        EXPECT_FALSE(s.context.GetInfo(2).HasNewConnection());
        // The kept value is the record's third word, which the builder sets to 0x1234.
        EXPECT_EQ(s.context.GetInfo(1).GetKeptValue(), 0x1234u);
    }
}

TEST(Splitter, BadSplitterRecordsEndTheLoop) {
    struct Case {
        const char* what;
        s32 id;
        u32 magic;
    } cases[] = {{"id equal to the count", 4, ZUNT_SPLITTER_INFO_MAGIC},
                 {"negative id", -1, ZUNT_SPLITTER_INFO_MAGIC},
                 {"wrong magic", 0, 0x12345678}};
    for (const Case& c : cases) {
        Splitters s(4, 10, Rev(5));
        Bytes section;
        RendererRecords::SplitterHeader(section, 2, 0);
        RendererRecords::SplitterInfo(section, c.id, {1}, c.magic);
        // A sound record behind the bad one. Its list must stay empty, which shows that the loop
        // stops at the bad record and does not skip over it.
        RendererRecords::SplitterInfo(section, 2, {3});
        // A bad splitter record is no parse failure: Update still returns true. A bad header does
        // fail it, as checked after the loop.
        ASSERT_TRUE(s.context.Update(section.data)) << c.what;
        EXPECT_TRUE(s.List(2).empty()) << c.what;
    }
    Splitters s(4, 10, Rev(5));
    Bytes bad_header;
    bad_header.Put(u32{0x11111111}).Zeros(28);
    EXPECT_FALSE(s.context.Update(bad_header.data));
    // With no splitters set up, Update succeeds without judging the header, so the same bad bytes
    // are accepted.
    Splitters none(0, 10, Rev(5));
    EXPECT_TRUE(none.context.Update(bad_header.data));
}

TEST(Splitter, DestinationRecordsInEveryLayout) {
    // Version 1: first update in use takes the volumes as previous volumes.
    {
        Splitters s(1, 3, Rev(5));
        Bytes section;
        RendererRecords::SplitterHeader(section, 0, 3);
        section.Put(RendererRecords::DataV1(0, 1, 0.5f, true));
        auto bad = RendererRecords::DataV1(1, 1, 0.25f, true);
        bad.magic = 0;
        section.Put(bad);
        section.Put(RendererRecords::DataV1(2, 1, 0.75f, true));
        // The second record's bad magic stops the destination loop, yet the update as a whole
        // succeeds.
        ASSERT_TRUE(s.context.Update(section.data));
        EXPECT_EQ(s.context.GetData(0).GetMixVolume(3), 0.5f);
        EXPECT_EQ(s.context.GetData(0).GetMixVolumePrev(3), 0.5f);
        EXPECT_TRUE(s.context.GetData(0).IsConfigured());
        EXPECT_FALSE(s.context.GetData(1).IsConfigured());
        EXPECT_FALSE(s.context.GetData(2).IsConfigured()); // after the bad one: not applied
        // Later volumes follow only through the internal update.
        Bytes next;
        RendererRecords::SplitterHeader(next, 0, 1);
        next.Put(RendererRecords::DataV1(0, 1, 0.125f, true));
        // Destination 0 is already in use, so only its current volume moves to 0.125; the previous
        // one stays at 0.5, leaving a difference to ramp over.
        ASSERT_TRUE(s.context.Update(next.data));
        EXPECT_EQ(s.context.GetData(0).GetMixVolumePrev(0), 0.5f);
        // UpdateInternalState acts on this mark; the pair of calls carries the current volume,
        // 0.125, over to the previous one.
        s.context.GetData(0).MarkAsNeedToUpdateInternalState();
        s.context.GetData(0).UpdateInternalState();
        EXPECT_EQ(s.context.GetData(0).GetMixVolumePrev(0), 0.125f);
        LogCapture::Take();
        // Valid indices end at 23. One past the end returns 0 and logs an error, and each getter
        // names itself in its message.
        EXPECT_EQ(s.context.GetData(0).GetMixVolume(24), 0.0f);
        EXPECT_EQ(s.context.GetData(0).GetMixVolumePrev(25), 0.0f);
        EXPECT_EQ(LogCapture::Take(),
                  (std::vector<std::string>{"Error: SplitterDestinationData::GetMixVolume Invalid index 24",
                                            "Error: SplitterDestinationData::GetMixVolumePrev Invalid index 25"}));
    }
    // Version 2: fixed-point filters become float.
    {
        Splitters s(1, 1, Rev(12));
        ZuntSplitterDataV2 d{};
        d.magic = ZUNT_SPLITTER_DATA_MAGIC;
        d.mix_id = 0;
        // The coefficients have 14 fractional bits: 16384 / 16384 = 1.0 and -8192 / 16384 = -0.5.
        d.biquads[0] = {1, 0, {16384, -8192, 0}, {0, 16384}};
        d.biquads[1] = {0, 0, {0, 0, 0}, {-16384, 0}};
        d.in_use = 1;
        Bytes section;
        RendererRecords::SplitterHeader(section, 0, 1);
        section.Put(d);
        ASSERT_TRUE(s.context.Update(section.data));
        const auto filters = s.context.GetData(0).GetBiquadFilters();
        EXPECT_EQ(filters[0].enable, 1);
        EXPECT_EQ(filters[0].b[0], 1.0f);
        EXPECT_EQ(filters[0].b[1], -0.5f);
        EXPECT_EQ(filters[0].a[1], 1.0f);
        // The second filter is disabled, yet its coefficients are converted as well.
        EXPECT_EQ(filters[1].a[0], -1.0f);
        EXPECT_TRUE(s.context.GetData(0).IsConfigured());
    }
    // Version 2b: float filters copied as sent.
    {
        Splitters s(1, 1, Rev(15));
        ZuntSplitterDataV2b d{};
        d.magic = ZUNT_SPLITTER_DATA_MAGIC;
        d.mix_id = 0;
        // Only the second filter is filled in, so a wrong filter size would move its last
        // coefficient, which is the one checked.
        d.biquads[1] = {1, {}, {0.1f, 0.2f, 0.3f}, {0.4f, 0.5f}};
        d.in_use = 1;
        Bytes section;
        RendererRecords::SplitterHeader(section, 0, 1);
        section.Put(d);
        ASSERT_TRUE(s.context.Update(section.data));
        EXPECT_EQ(s.context.GetData(0).GetBiquadFilters()[1].a[1], 0.5f);
        EXPECT_TRUE(s.context.GetData(0).IsConfigured());
    }
}

// Every list must end: each walk runs under a one-second watchdog.
void ExpectFiniteLists(Splitters& s) {
    // The walk needs its own thread, because a list that loops back on itself would never return
    // control to the test.
    auto walk = std::async(std::launch::async, [&] {
        size_t total = 0;
        for (s32 i = 0; i < s.context.GetInfoCount(); ++i) {
            for (auto* d = s.context.GetInfo(i).GetDestinations(); d != nullptr; d = d->GetNext()) {
                ++total;
            }
        }
        return total;
    });
    if (walk.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
        ADD_FAILURE() << "a destination list does not end";
        // Returning would not help: the future from std::async waits for its thread when
        // destroyed, and that thread would never finish. _Exit ends the process at once without
        // running destructors.
        std::_Exit(1);
    }
    // At worst every splitter reaches every destination once, 2 * 4 = 8 steps in the mended-list
    // cases.
    EXPECT_LE(walk.get(), s.datas.size() * s.infos.size());
}

TEST(Splitter, MendedDestinationLists) {
    struct Case {
        const char* what;
        std::vector<std::vector<s32>> records; // splitter i lists these, in order
        std::vector<std::vector<s32>> lists;   // each splitter's list afterwards
    } cases[] = {
        {"id 9999 and -1 are skipped", {{1, 9999, 2, -1}}, {{1, 2}, {}}},
        {"a destination listed twice is taken once", {{1, 2, 1}}, {{1, 2}, {}}},
        {"a destination in two splitters' lists", {{1, 2}, {2, 1}}, {{1}, {2, 1}}},
        {"lists that would close on each other", {{0, 1, 2}, {2, 0}}, {{0}, {2, 0}}},
    };
    // A destination has a single next link, so the splitter parsed last decides where it leads.
    // For {0, 1, 2} then {2, 0}, the first record links 0 to 1 to 2; the second links 2 to 0 and
    // ends at 0. Splitter 0 still starts at 0, which now leads nowhere, so its list is just {0}.
    // Had 0 kept its old link to 1, the chain 2, 0, 1, 2 would never end.
    for (const Case& c : cases) {
        Splitters s(2, 4, Rev(5));
        Bytes section;
        RendererRecords::SplitterHeader(section, static_cast<u32>(c.records.size()), 0);
        for (size_t i = 0; i < c.records.size(); ++i) {
            // The same layout as RendererRecords::SplitterInfo, written by hand because that
            // helper takes an initializer list and these ids are in a vector.
            section.Put(ZUNT_SPLITTER_INFO_MAGIC).Put(static_cast<s32>(i)).Put(u32{0});
            section.Put(static_cast<u32>(c.records[i].size()));
            for (const s32 id : c.records[i]) {
                section.Put(id);
            }
            section.Zeros(12);
        }
        ASSERT_TRUE(s.context.Update(section.data)) << c.what;
        // Runs before the plain walks below, which have no watchdog and would hang on an endless
        // list.
        ExpectFiniteLists(s);
        for (size_t i = 0; i < c.lists.size(); ++i) {
            std::vector<s32> walked;
            // Follows the links from the head, so it sees where a list really ends after another
            // splitter took one of its destinations.
            for (auto* d = s.context.GetInfo(static_cast<s32>(i)).GetDestinations(); d != nullptr;
                 d = d->GetNext()) {
                walked.push_back(d->GetId());
            }
            EXPECT_EQ(walked, c.lists[i]) << c.what << " splitter " << i;
        }
    }
}

TEST(Splitter, RecordsPastTheSectionFailTheParse) {
    {
        // A splitter record that claims more destinations than the section holds.
        Splitters s(1, 4, Rev(5));
        Bytes section;
        RendererRecords::SplitterHeader(section, 1, 0);
        // 0x40000000 ids of 4 bytes come to exactly 2^32, which wraps to 0 in 32-bit arithmetic; a
        // size check done that way would let the record through, though it holds one id.
        section.Put(ZUNT_SPLITTER_INFO_MAGIC).Put(s32{0}).Put(u32{0}).Put(u32{0x40000000}).Put(s32{1});
        EXPECT_FALSE(s.context.Update(section.data));
        // The failed record leaves nothing behind, not even the one id that was present.
        EXPECT_TRUE(s.List(0).empty());
    }
    {
        // Just inside: the record ends exactly at the end of the section.
        Splitters s(1, 4, Rev(5));
        Bytes section;
        RendererRecords::SplitterHeader(section, 1, 0);
        RendererRecords::SplitterInfo(section, 0, {1, 2});
        EXPECT_TRUE(s.context.Update(section.data));
        EXPECT_EQ(s.List(0), (std::vector<s32>{1, 2}));
        // One byte short.
        section.data.pop_back();
        // The missing byte belongs to the 12 bytes of padding after the ids, so a record must fit
        // whole, padding included.
        EXPECT_FALSE(s.context.Update(section.data));
    }
    {
        // More splitter records than the section holds.
        Splitters s(2, 4, Rev(5));
        Bytes section;
        // The header claims 1000 records and one follows, so the parse fails on running out of
        // bytes, although the record that is there is sound.
        RendererRecords::SplitterHeader(section, 1000, 0);
        RendererRecords::SplitterInfo(section, 0, {1});
        EXPECT_FALSE(s.context.Update(section.data));
    }
    {
        // A destination record cut short, and a header cut short.
        Splitters s(1, 2, Rev(5));
        Bytes section;
        RendererRecords::SplitterHeader(section, 0, 2);
        section.Put(RendererRecords::DataV1(0, 1, 0.5f, true));
        section.Put(RendererRecords::DataV1(1, 1, 0.5f, true));
        EXPECT_TRUE(s.context.Update(section.data));
        // The first destination record is still complete; the last one lacks a byte, and that
        // fails the whole update.
        section.data.resize(section.data.size() - 1);
        EXPECT_FALSE(s.context.Update(section.data));
        // One byte less than the 32-byte header.
        section.data.resize(31);
        EXPECT_FALSE(s.context.Update(section.data));
    }
}

} // namespace
