// The mix graph: distances and buffer offsets without splitters, the effect
// order of a mix, connections through the edge matrix, the topological sort
// and its cycle report, and mix ids outside the mixes.
#include <gtest/gtest.h>

#include <array>

#include "audio_core/renderer/effect/delay_info.h"
#include "log_capture.h"
#include "mix_fixture.h"

namespace {

using namespace AudioCore::Renderer;
using MixFixture::Mixes;

// Builds small mix graphs with the Mixes fixture, sorts them and checks the distances, the
// processing order and the buffer offsets. Records go in through Update first; then SortInfo
// orders the mixes by distance at revision 1, or TSortInfo follows the edge matrix at revision 5.
// Rev makes the revision value that the fixture expects: Rev(5) is 0x35564552. The later tests
// reuse one graph from step to step, so their calls depend on the ones before.
constexpr u32 Rev(u32 n) {
    return ((0x30u + n) << 24) | 0x564552u;
}

TEST(Mix, ANewMix) {
    Mixes m(1, Rev(1));
    const MixInfo& mix = m.context.GetInfo(0);
    EXPECT_EQ(mix.mix_id, UnusedMixId);
    EXPECT_EQ(mix.distance_from_final_mix, InvalidDistanceFromFinalMix);
    EXPECT_EQ(mix.dst_splitter_id, -1);
    EXPECT_FALSE(mix.HasAnyConnection());
    // One mix with the fixture's default of four effects: all its slots are empty.
    EXPECT_EQ(m.order, std::vector<s32>(4, -1));
}

// A distance counts the hops to mix 0. The farthest mixes come first, so that a mix is processed
// before the one it feeds, and buffer offsets add up in that order: in the chain, mixes 2, 1 and 0
// with 2, 6 and 2 buffers start at 0, 2 and 8.
TEST(Mix, DistancesOrderAndOffsetsWithoutSplitters) {
    struct Case {
        const char* what;
        std::vector<std::pair<s32, s16>> dests; // per mix: destination, buffer count
        std::vector<s32> distances;
        std::vector<s32> order;
        std::vector<s16> offsets;
    } cases[] = {
        {"chain 2 -> 1 -> 0", {{UnusedMixId, 2}, {0, 6}, {1, 2}}, {0, 1, 2}, {2, 1, 0}, {8, 2, 0}},
        {"an unconnected mix sorts last",
         {{UnusedMixId, 2}, {0, 1}, {UnusedMixId, 4}},
         {0, 1, InvalidDistanceFromFinalMix},
         {1, 0, 2},
         {1, 0, 3}},
        {"destination mix id 300 of 4 counts as unconnected",
         {{UnusedMixId, 1}, {300, 1}, {1, 1}, {0, 1}},
         {0, InvalidDistanceFromFinalMix, InvalidDistanceFromFinalMix, 1},
         {},
         {}},
        {"a loop gets no distance",
         {{UnusedMixId, 1}, {2, 1}, {1, 1}},
         {0, InvalidDistanceFromFinalMix, InvalidDistanceFromFinalMix},
         {0},
         {}},
        // Mix 4 reaches mix 2 (distance 1) over mix 5: 3 hops from the end.
        {"a known distance two hops on",
         {{UnusedMixId, 1}, {UnusedMixId, 1}, {0, 1}, {UnusedMixId, 1}, {5, 1}, {2, 1}},
         {0, InvalidDistanceFromFinalMix, 1, InvalidDistanceFromFinalMix, 3, 2},
         {4, 5, 2, 0},
         {}},
    };
    for (const Case& c : cases) {
        Mixes m(static_cast<s32>(c.dests.size()), Rev(1));
        for (s32 i = 0; i < static_cast<s32>(c.dests.size()); ++i) {
            m.Update(i, m.Param(i, c.dests[static_cast<size_t>(i)].first, c.dests[static_cast<size_t>(i)].second));
        }
        // Sorted after all updates, since a distance depends on the destinations of the other
        // mixes too.
        m.context.SortInfo();
        for (size_t i = 0; i < c.distances.size(); ++i) {
            EXPECT_EQ(m.context.GetInfo(static_cast<s32>(i)).distance_from_final_mix, c.distances[i])
                << c.what << " mix " << i;
        }
        const auto order = m.Order();
        if (!c.order.empty()) {
            // Compares just the leading entries: unconnected mixes share one distance, so their
            // order among themselves is not checked. An empty list skips the check.
            EXPECT_EQ(std::vector<s32>(order.begin(), order.begin() + static_cast<long>(c.order.size())), c.order)
                << c.what;
        }
        for (size_t i = 0; i < c.offsets.size(); ++i) {
            EXPECT_EQ(m.context.GetInfo(static_cast<s32>(i)).buffer_offset, c.offsets[i]) << c.what << " mix " << i;
        }
    }
}

TEST(Mix, EffectProcessingOrder) {
    Mixes m(2, Rev(1), 3);
    std::array<EffectInfoBase, 4> slots;
    // Puts an effect into slot i that names its mix and its place in that mix's order.
    auto fill = [&](size_t i, u32 mix_id, s32 order) {
        auto& effect = ResetEffect(&slots[i], EffectInfoBase::Type::BiquadFilter);
        EffectInfoBase::InParameterVersion1 in{};
        in.mix_id = mix_id;
        in.process_order = order;
        BehaviorInfo::ErrorInfo error;
        effect.Update(error, in, PoolMapper(nullptr, false));
    };
    fill(0, 1, 1);
    fill(1, 1, 0);
    fill(2, 1, 3); // equal to the effect count: stops the filling
    fill(3, 1, 2);
    m.effects.Initialize(slots, 4, {}, {}, 0);
    m.Update(1, m.Param(1, 0));
    // Mix 1 owns slots 3 to 5. Effect 0 asks for place 1 and effect 1 for place 0, giving {1, 0}.
    // Effect 2 then ends the filling, so effect 3 is not entered and place 2 stays -1.
    EXPECT_EQ(std::vector<s32>(m.order.begin() + 3, m.order.end()), (std::vector<s32>{1, 0, -1}));
    m.context.GetInfo(1).ClearEffectProcessingOrder();
    EXPECT_EQ(std::vector<s32>(m.order.begin() + 3, m.order.end()), (std::vector<s32>{-1, -1, -1}));
}

TEST(Mix, TopologicalOrderWithSplitters) {
    Mixes m(3, Rev(5));
    std::array<SplitterInfo, 1> infos{SplitterInfo(0)};
    std::array<SplitterDestinationData, 1> datas{SplitterDestinationData(0)};
    m.splitters.Setup(infos, 1, datas, 1, true, m.behavior);
    EXPECT_FALSE(m.Update(0, m.Param(0, UnusedMixId, 2))); // no destination before or now
    // True means that the mix's connections changed and the graph needs sorting again; mix 0 above
    // had no destination before or after.
    EXPECT_TRUE(m.Update(1, m.Param(1, 0, 6)));
    EXPECT_TRUE(m.Update(2, m.Param(2, 1, 2)));
    EXPECT_TRUE(m.context.GetEdgeMatrix().Connected(1, 0));
    EXPECT_TRUE(m.context.GetEdgeMatrix().Connected(2, 1));
    ASSERT_TRUE(m.context.TSortInfo(m.splitters));
    const auto finished = m.context.GetNodeStates().GetSortedResuls();
    // A node is finished after the nodes it leads to, so the final mix comes first here. The mix
    // order is the reverse, with sources ahead of their destinations.
    EXPECT_EQ(std::vector<u32>(finished.begin(), finished.end()), (std::vector<u32>{0, 1, 2}));
    EXPECT_EQ(m.Order(), (std::vector<s32>{2, 1, 0}));
    EXPECT_EQ(m.context.GetInfo(2).buffer_offset, 0);
    EXPECT_EQ(m.context.GetInfo(1).buffer_offset, 2);
    // The mixes sorted ahead of it take 2 + 6 = 8 buffers.
    EXPECT_EQ(m.context.GetInfo(0).buffer_offset, 8);

    // The same destination again without a new connection: unchanged.
    infos[0].ClearNewConnectionFlag();
    EXPECT_FALSE(m.Update(1, m.Param(1, 0, 6)));
    EXPECT_TRUE(m.context.GetEdgeMatrix().Connected(1, 0));

    // 0 -> 2 closes a cycle: reported, the order and offsets stay.
    m.context.GetEdgeMatrix().Connect(0, 2);
    LogCapture::Take();
    EXPECT_FALSE(m.context.TSortInfo(m.splitters));
    EXPECT_EQ(LogCapture::Take(), std::vector<std::string>{"Error: Cycle detected in the node graph, graph is not a "
                                                           "DAG! Bailing to avoid an infinite loop"});
    // Still the result of the earlier sort: a failed sort must not leave a half-built order.
    EXPECT_EQ(m.Order(), (std::vector<s32>{2, 1, 0}));
    EXPECT_EQ(m.context.GetInfo(0).buffer_offset, 8);
}

TEST(Mix, ConnectionsThroughASplitterAndIdsOutsideTheMixes) {
    Mixes m(4, Rev(5));
    std::array<SplitterInfo, 2> infos{SplitterInfo(0), SplitterInfo(1)};
    std::vector<SplitterDestinationData> datas;
    // All three are added before their addresses are taken below; growing the vector later could
    // move them and break the links.
    for (s32 i = 0; i < 3; ++i) {
        datas.emplace_back(i);
    }
    m.splitters.Setup(infos, 2, datas, 3, true, m.behavior);
    // Splitter 0 sends to mixes 1 and 2 (the third destination has no mix).
    for (s32 i = 0; i < 3; ++i) {
        ZuntSplitterDataV1 d{};
        d.magic = ZUNT_SPLITTER_DATA_MAGIC;
        d.id = i;
        // Destinations 0 and 1 get mixes 1 and 2.
        d.mix_id = i < 2 ? i + 1 : UnusedMixId;
        d.in_use = 1;
        datas[static_cast<size_t>(i)].Update(d);
    }
    datas[0].SetNext(&datas[1]);
    datas[1].SetNext(&datas[2]);
    infos[0].SetDestinations(&datas[0]);
    // The count matches the length of the list linked above.
    infos[0].SetDestinationCount(3);
    EXPECT_TRUE(m.Update(3, m.Param(3, UnusedMixId, 1, 0)));
    EXPECT_TRUE(m.context.GetEdgeMatrix().Connected(3, 1));
    // One splitter gives its mix an edge to each destination that names a mix.
    EXPECT_TRUE(m.context.GetEdgeMatrix().Connected(3, 2));
    EXPECT_FALSE(m.context.GetEdgeMatrix().Connected(3, 0));
    // A new connection of the splitter makes the same parameters a change.
    infos[0].ClearNewConnectionFlag();
    EXPECT_FALSE(m.Update(3, m.Param(3, UnusedMixId, 1, 0)));
    // The parameters stay the same, so the splitter's flag alone has to make the next update
    // report a change.
    infos[0].SetNewConnectionFlag();
    EXPECT_TRUE(m.Update(3, m.Param(3, UnusedMixId, 1, 0)));

    // Mix id 300 of 4, destination mix 300, splitter 77: no edge, no crash.
    EXPECT_TRUE(m.Update(2, m.Param(300, 1)));
    // The destination differs from the unset one the mix had before, so this counts as a change
    // even though 300 gives no edge.
    EXPECT_TRUE(m.Update(1, m.Param(1, 300)));
    EXPECT_TRUE(m.Update(0, m.Param(0, UnusedMixId, 1, 77)));
    // Looks in both directions, with 300 as target and as source.
    for (s32 from = 0; from < 4; ++from) {
        EXPECT_FALSE(m.context.GetEdgeMatrix().Connected(from, 300));
        EXPECT_FALSE(m.context.GetEdgeMatrix().Connected(300, from));
    }
    EXPECT_FALSE(m.context.GetEdgeMatrix().Connected(1, 0));
    // Removing edges of an unknown node and connecting from -1 must both do nothing, and the sort
    // after them still has to succeed.
    m.context.GetEdgeMatrix().RemoveEdges(300);
    m.context.GetEdgeMatrix().Connect(-1, 0);
    EXPECT_TRUE(m.context.TSortInfo(m.splitters));
}

TEST(Mix, UnknownSearchStateIsLogged) {
    std::vector<u8> buffer(NodeStates::GetWorkBufferSize(3));
    NodeStates states;
    states.Initialize(buffer, buffer.size(), 3);
    // A known state is set first, so that the check at the end can tell a refused value from one
    // that was stored.
    states.SetState(1, NodeStates::SearchState::Found);
    LogCapture::Take();
    states.SetState(1, static_cast<NodeStates::SearchState>(5));
    EXPECT_EQ(LogCapture::Take(), std::vector<std::string>{"Error: Unknown node SearchState 5"});
    EXPECT_EQ(states.GetState(1), NodeStates::SearchState::Found);
}

} // namespace
