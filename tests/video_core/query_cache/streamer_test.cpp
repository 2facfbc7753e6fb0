// The generic streamers and the bank base: id reuse, the guest and stub
// streamers' records and their sync, bank slots, and the fatal misuses.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "query_fakes.h"
#include "video_core/query_cache/bank_base.h"

namespace QueryStreamerTests {

using namespace QueryCacheFakes;

// The streamer tests build a FakeRuntime and call its guest or stub streamer directly:
// WriteCounter stores a record and returns its id, GetQuery looks it up and Free hands the id
// back. SyncWrites shows its work as lines in the runtime's journal. The bank tests go through
// TestBank, where Reserve hands out slots and the reference count decides when a closed bank is
// dead.
TEST(QueryStreamers, FreedIdsAreReusedOldestFirst) {
    FakeRuntime runtime;
    auto& guest = runtime.guest;
    EXPECT_EQ(guest.WriteCounter(0x10, false, 1, {}), 0u);
    EXPECT_EQ(guest.WriteCounter(0x20, false, 2, {}), 1u);
    EXPECT_EQ(guest.WriteCounter(0x30, false, 3, {}), 2u);
    guest.Free(1);
    guest.Free(0);
    EXPECT_EQ(guest.WriteCounter(0x40, false, 4, {}), 1u);
    EXPECT_EQ(guest.WriteCounter(0x50, false, 5, {}), 0u);
    // Both freed ids are used up by now, so a new id is appended.
    EXPECT_EQ(guest.WriteCounter(0x60, false, 6, {}), 3u);
    // The reused slot holds the new record.
    EXPECT_EQ(guest.GetQuery(1)->guest_address, 0x40u);
    EXPECT_EQ(guest.GetQuery(1)->value, 4u);
    EXPECT_NE(guest.GetQuery(3), nullptr);
    EXPECT_EQ(guest.GetQuery(4), nullptr);
}

// Passing true as the second argument adds flag bit 0, giving 3 instead of 2. The stub streamer
// drops the value it is given: 7 goes in and 0 is stored.
TEST(QueryStreamers, GuestAndStubRecords) {
    FakeRuntime runtime;
    const u64 long_id = runtime.guest.WriteCounter(0x100, true, 9, {});
    const u64 short_id = runtime.guest.WriteCounter(0x200, false, 0xFFFFFFFF, {});
    EXPECT_EQ(runtime.guest.GetQuery(long_id)->Flags(), 3u);
    EXPECT_EQ(runtime.guest.GetQuery(short_id)->Flags(), 2u);
    EXPECT_EQ(runtime.guest.GetQuery(short_id)->value, 0xFFFFFFFFu);
    const u64 stub_id = runtime.stub.WriteCounter(0x300, false, 7, {});
    EXPECT_EQ(runtime.stub.GetQuery(stub_id)->value, 0u);
}

TEST(QueryStreamers, GuestSyncSkipsInvalidatedAndRewrittenReports) {
    FakeRuntime runtime;
    auto& guest = runtime.guest;
    // The first record gets id 0, which the check after the sync relies on.
    guest.WriteCounter(0x1000, true, 5, {});
    const u64 invalidated = guest.WriteCounter(0x1010, false, 6, {});
    const u64 rewritten = guest.WriteCounter(0x1020, false, 7, {});
    guest.WriteCounter(0x1030, false, 8, {});
    guest.GetQuery(invalidated)->Set(QueryFlagBits::IsInvalidated);
    guest.GetQuery(rewritten)->Set(QueryFlagBits::IsRewritten);
    ASSERT_TRUE(guest.HasPendingSync());
    guest.SyncWrites();
    // A journal line holds address, value and byte count: 8 bytes for the record written with
    // true, 4 for the other. Take also empties the journal, so the second sync can be checked
    // alone.
    EXPECT_EQ(runtime.journal.Take(), (std::vector<std::string>{"sync 0x1000 5 8", "sync 0x1030 8 4"}));
    EXPECT_FALSE(guest.HasPendingSync());
    EXPECT_TRUE(guest.GetQuery(0)->Has(QueryFlagBits::IsHostSynced));
    // A skipped record stays unsynced but no longer counts as pending.
    EXPECT_FALSE(guest.GetQuery(invalidated)->Has(QueryFlagBits::IsHostSynced));
    guest.SyncWrites();
    EXPECT_TRUE(runtime.journal.Take().empty());
}

class TestBank final : public VideoCommon::BankBase {
public:
    TestBank() : BankBase(4) {}
};

TEST(QueryStreamers, BankHandsOutSlotsUntilClosed) {
    TestBank bank;
    for (u64 slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(bank.Reserve(), std::make_pair(true, slot));
    }
    // A full bank answers false with its size, 4, in place of a slot.
    EXPECT_EQ(bank.Reserve(), std::make_pair(false, u64{4}));
    EXPECT_TRUE(bank.IsClosed());
    // Being closed is not enough: the bank is dead only once both references are dropped.
    bank.AddReference(2);
    EXPECT_FALSE(bank.IsDead());
    bank.CloseReference(2);
    EXPECT_TRUE(bank.IsDead());
    bank.Reset();
    EXPECT_EQ(bank.Reserve(), std::make_pair(true, u64{0}));
}

TEST(QueryStreamersDeath, FreeingAnIdNeverBuiltAborts) {
    // The threadsafe style runs the test again in a new process, so the setup is repeated there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FakeRuntime runtime;
    runtime.guest.WriteCounter(0x10, false, 1, {});
    runtime.guest.Free(0); // the last id built is inside
    // With one record built, id 1 is the first one outside.
    EXPECT_DEATH(runtime.guest.Free(1), "Critical: .*unreachable ReleaseQuery");
}

TEST(QueryStreamersDeath, DroppingMoreReferencesThanHeldAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestBank bank;
    bank.AddReference(2);
    bank.CloseReference(2); // exactly what is held
    bank.AddReference(1);
    // One reference is held here, so dropping two goes one below zero.
    EXPECT_DEATH(bank.CloseReference(2), "Critical: .*unreachable CloseReference");
}

} // namespace QueryStreamerTests
