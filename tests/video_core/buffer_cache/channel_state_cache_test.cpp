/*
 * Checks how per-channel state is stored, shared and switched by the channel cache, and which
 * dirty flags the register tables raise. The cache tests build channels through one fixture, hand
 * them to a derived cache that exposes protected members, then create, bind and erase by bind id
 * and compare the members after each step. A channel must be created before it can be bound, and
 * it has to outlive the cache, which points into it. The dirty-flag tests need no cache: they fill
 * the two lookup tables and inspect either the flags raised by a write or the table entries
 * themselves.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_memory_fixture.h"
#include "log_capture.h"
#include "video_core/control/channel_state_cache.h"
#include "video_core/dirty_flags.h"
#include "video_core/engines/maxwell_3d_registers.h"

namespace {

using VideoCommon::ChannelInfo;

// Records the address-space hook and opens the holder's state.
class Holder : public VideoCommon::ChannelSetupCaches<ChannelInfo> {
public:
    // Keeps the ids in call order, so a test can tell both how often the hook ran and for which
    // address space.
    void OnGPUASRegister(u64 address_space_id) override {
        registered.push_back(address_space_id);
    }
    std::vector<u64> registered;

    using ChannelSetupCaches::active_channel_ids;
    using ChannelSetupCaches::address_spaces;
    using ChannelSetupCaches::channel_map;
    using ChannelSetupCaches::channel_state;
    using ChannelSetupCaches::current_address_space;
    using ChannelSetupCaches::current_channel_id;
    using ChannelSetupCaches::gpu_memory;
    using ChannelSetupCaches::maxwell3d;
    using ChannelSetupCaches::kepler_compute;
    using ChannelSetupCaches::dirty;
    using ChannelSetupCaches::program_id;
};

// Owns everything a channel refers to. Members are destroyed in reverse order, so the channels go
// first, then the second address space, then the world it was built on. Tests declare this before
// the holder, so the holder is gone before any of it.
struct Channels {
    Channels() {
        // Built on the same device memory manager as the world's own address space, yet it has an
        // id of its own, which is what makes the cache register it separately.
        second_space = std::make_unique<Tegra::MemoryManager>(world.system, *world.dmm, 37, u64{1} << 34, 16, 12);
    }
    // The returned reference stays valid while more channels are made: the vector may move its
    // pointers when it grows, but not the channels they own. The channel is left without engines,
    // since Init is not called here.
    Tegra::Control::ChannelState& Make(s32 bind_id, Tegra::MemoryManager& memory, u64 program = 0) {
        auto& channel = *states.emplace_back(std::make_unique<Tegra::Control::ChannelState>(bind_id));
        channel.memory_manager = &memory;
        channel.program_id = program;
        return channel;
    }
    GpuMemoryFixture::World world;
    std::unique_ptr<Tegra::MemoryManager> second_space;
    std::vector<std::unique_ptr<Tegra::Control::ChannelState>> states;
};

TEST(ChannelSetupCaches, ChannelsOnOneAddressSpaceShareOneRegistration) {
    Channels channels;
    Holder holder;
    Tegra::MemoryManager& first = *channels.world.gmmu;
    // An address space has no storage id until a channel that uses it is created.
    EXPECT_FALSE(holder.getStorageID(first.GetID()).has_value());

    holder.CreateChannel(channels.Make(1, first));
    holder.CreateChannel(channels.Make(2, first));
    // The second channel finds the address space already known, so it raises the reference count
    // to 2 and the hook does not run again.
    EXPECT_EQ(holder.registered, (std::vector<u64>{first.GetID()}));
    EXPECT_EQ(holder.address_spaces.at(first.GetID()).ref_count, 2u);
    EXPECT_EQ(holder.getStorageID(first.GetID()), 0u);
    EXPECT_EQ(holder.GetFromID(first.GetID()), &first);

    // A new address space gets the next storage id: the first one took 0, so this one is 1, and
    // the hook has now run twice.
    holder.CreateChannel(channels.Make(3, *channels.second_space));
    EXPECT_EQ(holder.getStorageID(channels.second_space->GetID()), 1u);
    EXPECT_EQ(holder.registered.size(), 2u);
    // An id that was never registered gives a null pointer from this lookup, where getStorageID
    // gives an empty optional.
    EXPECT_EQ(holder.GetFromID(~u64{0}), nullptr);
}

TEST(ChannelSetupCaches, ErasedStorageIsReusedOldestFirst) {
    Channels channels;
    Holder holder;
    // Bind ids 1, 2 and 3 land in slots 0, 1 and 2; the assertions below are in slot numbers, not
    // bind ids.
    for (s32 id : {1, 2, 3}) {
        holder.CreateChannel(channels.Make(id, *channels.world.gmmu));
    }
    // Frees slot 1 and takes it out of the active list, leaving 0 and 2. Channel 4 then gets slot
    // 1, which is appended, so the list reads 0, 2, 1 rather than being sorted.
    holder.EraseChannel(2);
    holder.CreateChannel(channels.Make(4, *channels.world.gmmu, 0x0100ABCD));
    EXPECT_EQ(holder.channel_map.at(4), 1u);
    EXPECT_EQ(holder.active_channel_ids, (std::vector<u64>{0, 2, 1}));
    // The reused slot holds the new channel's record.
    holder.BindToChannel(4);
    EXPECT_EQ(holder.program_id, 0x0100ABCDu);
    // The current channel is held as a slot index: bind id 4 shows up here as 1.
    EXPECT_EQ(holder.current_channel_id, 1u);
}

TEST(ChannelSetupCaches, ErasingTheCurrentChannelLeavesNoneCurrent) {
    Channels channels;
    Holder holder;
    Tegra::Control::ChannelState& one = channels.Make(1, *channels.world.gmmu, 7);
    holder.CreateChannel(one);
    holder.CreateChannel(channels.Make(2, *channels.second_space, 8));
    holder.BindToChannel(1);
    // The cache points at the flags inside the channel itself, so both sides see the same flags
    // without copying them.
    EXPECT_EQ(holder.dirty, &one.maxwell_3d_dirty);
    EXPECT_EQ(holder.maxwell3d, nullptr) << "no engines before the channel is initialised";
    EXPECT_EQ(holder.gpu_memory, channels.world.gmmu.get());
    EXPECT_EQ(holder.current_address_space, channels.world.gmmu->GetID());

    holder.EraseChannel(2); // another channel: the current one stays
    EXPECT_EQ(holder.program_id, 7u);
    ASSERT_NE(holder.channel_state, nullptr);
    // Comparing addresses shows that the record refers to the channel's own flags and still does
    // after another channel was erased.
    EXPECT_EQ(&holder.channel_state->dirty, &one.maxwell_3d_dirty);

    holder.EraseChannel(1);
    EXPECT_EQ(holder.channel_state, nullptr);
    EXPECT_EQ(holder.maxwell3d, nullptr);
    EXPECT_EQ(holder.dirty, nullptr);
    EXPECT_EQ(holder.gpu_memory, nullptr);
    EXPECT_EQ(holder.program_id, 0u);
    EXPECT_EQ(holder.current_channel_id, Holder::UNSET_CHANNEL);
    // Unlike the pointers and the program id, the current address space id keeps its last bound
    // value when the current channel is erased.
    EXPECT_EQ(holder.current_address_space, channels.world.gmmu->GetID());
    EXPECT_TRUE(holder.active_channel_ids.empty());
}

TEST(ChannelSetupCaches, UnknownOrRepeatedIdsAreReportedAndChangeNothing) {
    Channels channels;
    Holder holder;
    holder.CreateChannel(channels.Make(1, *channels.world.gmmu, 5));
    holder.BindToChannel(1);
    // Drops whatever the set-up logged, so that the count below covers just the two calls that
    // follow.
    LogCapture::Take();

    // Neither 9 nor -1 was ever created. Each call adds one soft assert, and channel 1 stays bound
    // with program 5.
    holder.BindToChannel(9);
    holder.EraseChannel(-1);
    EXPECT_EQ(LogCapture::SoftAssertCount(), 2);
    EXPECT_EQ(holder.program_id, 5u);
    EXPECT_EQ(holder.active_channel_ids, (std::vector<u64>{0}));

    // A second channel under a live id keeps the map entry, but is listed.
    LogCapture::Take();
    // The repeated id still uses up slot 1 and joins the active list, but the map keeps pointing
    // at slot 0. Binding id 1 therefore gives program 5, not 6.
    holder.CreateChannel(channels.Make(1, *channels.world.gmmu, 6));
    EXPECT_EQ(LogCapture::SoftAssertCount(), 1);
    EXPECT_EQ(holder.channel_map.at(1), 0u);
    EXPECT_EQ(holder.active_channel_ids, (std::vector<u64>{0, 1}));
    holder.BindToChannel(1);
    EXPECT_EQ(holder.program_id, 5u);

    // A channel without an address space is refused.
    LogCapture::Take();
    // Made directly and not through Make, which would set the memory manager.
    Tegra::Control::ChannelState bare{7};
    holder.CreateChannel(bare);
    EXPECT_EQ(LogCapture::SoftAssertCount(), 1);
    EXPECT_FALSE(holder.channel_map.contains(7));
    EXPECT_EQ(holder.active_channel_ids.size(), 2u);
    LogCapture::Take();
}

// Flags raised by one register write through the installed tables.
std::vector<size_t> RaisedBy(size_t reg) {
    // A fresh channel for each call keeps flags from an earlier write out of the result. The flags
    // are gathered in ascending order, so callers can compare against a sorted list.
    Tegra::Control::ChannelState channel;
    VideoCommon::Dirty::SetupDirtyFlags(channel.maxwell_3d_dirty.tables);
    Tegra::Engines::Maxwell3DRegisters regs{channel.maxwell_3d_dirty};
    regs.Write(reg, 1);
    std::vector<size_t> raised;
    for (size_t flag = 0; flag < Tegra::Control::NUM_DIRTY_FLAGS; ++flag) {
        if (channel.maxwell_3d_dirty.flags[flag]) {
            raised.push_back(flag);
        }
    }
    return raised;
}

TEST(DirtyFlags, RegisterWritesRaiseTheirCommonFlags) {
    // Each table can add one flag. Register 0x7C3 has 17 in table 0 and 15 in table 1, so both are
    // raised; 0x805 has an entry in table 0 alone, and 0x703 in neither.
    EXPECT_EQ(RaisedBy(0x7C3), (std::vector<size_t>{15, 17}));
    EXPECT_EQ(RaisedBy(0x805), (std::vector<size_t>{49}));
    EXPECT_TRUE(RaisedBy(0x703).empty());
}

TEST(DirtyFlags, BothTablesHoldEveryCommonEntryAndNothingElse) {
    // Expected entries of one register in tables 0 and 1, where 0 stands for an entry that is not
    // written. Within a block the flag follows from the offset: 0x27F is 0x7F past 0x200, and 4 +
    // 0x7F / 16 = 11.
    struct Row {
        size_t reg;
        u8 first;
        u8 second;
    };
    // Both ends of every block, and the words just outside.
    constexpr Row rows[] = {
        {0x1FF, 0, 0},  {0x200, 4, 2},   {0x20F, 4, 2},   {0x210, 5, 2},  {0x27F, 11, 2}, {0x280, 0, 0},
        {0x3F7, 0, 0},  {0x3F8, 12, 2},  {0x3FC, 12, 2},  {0x3FD, 2, 0},  {0x3FE, 2, 0},  {0x3FF, 0, 0},
        {0x486, 0, 0},  {0x487, 2, 3},   {0x488, 0, 0},   {0x48A, 12, 2}, {0x48B, 12, 2}, {0x48C, 0, 0},
        {0x54E, 12, 2}, {0x556, 0, 0},   {0x557, 1, 0},   {0x559, 1, 0},  {0x55A, 0, 0},  {0x55D, 1, 0},
        {0x55F, 1, 0},  {0x560, 0, 0},   {0x5F1, 0, 0},   {0x5F2, 48, 0}, {0x5F8, 48, 0}, {0x5F9, 0, 0},
        {0x6FF, 0, 0},  {0x700, 16, 15}, {0x702, 16, 15}, {0x703, 0, 0},  {0x704, 17, 15}, {0x77E, 47, 15},
        {0x77F, 0, 0},  {0x7C0, 16, 15}, {0x7C3, 17, 15}, {0x7FE, 47, 15}, {0x7FF, 47, 15}, {0x800, 49, 0},
        {0x85F, 49, 0}, {0x860, 0, 0},
    };
    Tegra::Control::DirtyTables tables;
    for (auto& table : tables) {
        // Marks entries that the set-up leaves alone. The value must not be a flag in use; the
        // highest one expected here is 49.
        table.fill(0xAA);
    }
    VideoCommon::Dirty::SetupDirtyFlags(tables);
    for (const Row& row : rows) {
        const u8 first = tables[0][row.reg] == 0xAA ? 0 : tables[0][row.reg];
        const u8 second = tables[1][row.reg] == 0xAA ? 0 : tables[1][row.reg];
        EXPECT_EQ(first, row.first) << std::hex << "table 0, register 0x" << row.reg;
        EXPECT_EQ(second, row.second) << std::hex << "table 1, register 0x" << row.reg;
    }
    // Entries written, counted: the rows above hold the block edges.
    EXPECT_EQ(std::ranges::count_if(tables[0], [](u8 entry) { return entry != 0xAA; }), 408);
    // The rows fold an untouched entry and a written 0 together, but this count tells them apart.
    // The blocks of table 1 add up as 128 + 5 + 1 + 2 + 1 + 96 + 64 = 297.
    EXPECT_EQ(std::ranges::count_if(tables[1], [](u8 entry) { return entry != 0xAA; }), 297);
}

} // namespace

namespace {

// Binding hands out the channel's own engines, taken again at each bind:
// initialising the channel again rebuilds them.
TEST(ChannelSetupCaches, BindingSetsTheChannelsEngines) {
    Channels channels;
    Holder holder;
    Tegra::Control::ChannelState& one = channels.Make(1, *channels.world.gmmu, 7);
    // Init fills the payload that owns the engines. Without it the engine pointers stay null after
    // a bind, as the test above on erasing shows.
    one.Init(channels.world.system, 7);
    ASSERT_TRUE(one.payload.has_value());
    holder.CreateChannel(one);
    holder.BindToChannel(1);
    ASSERT_NE(holder.maxwell3d, nullptr);
    EXPECT_EQ(holder.maxwell3d, one.payload->maxwell_3d);
    EXPECT_EQ(holder.kepler_compute, one.payload->kepler_compute);
    EXPECT_NE(holder.kepler_compute, nullptr);
    EXPECT_EQ(holder.channel_state->maxwell3d, one.payload->maxwell_3d);
    EXPECT_EQ(holder.dirty, &one.maxwell_3d_dirty);

    one.Init(channels.world.system, 7);
    holder.BindToChannel(1);
    EXPECT_EQ(holder.maxwell3d, one.payload->maxwell_3d);
    EXPECT_EQ(holder.kepler_compute, one.payload->kepler_compute);
}

} // namespace
