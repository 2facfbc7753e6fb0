// A renderer's mixes with their work-buffer pieces, for the mix tests and
// the graph oracle.
#pragma once

#include <memory>
#include <vector>

#include "audio_core/renderer/effect/effect_context.h"
#include "audio_core/renderer/mix/mix_context.h"
#include "audio_core/renderer/splitter/splitter_context.h"

namespace MixFixture {

using namespace AudioCore::Renderer;

// Owns the vectors behind a MixContext and wires them up for a given number of mixes. A test makes
// a record with Param, applies it to one mix with Update, which also records connections in the
// edge matrix, sorts the context itself and reads the resulting ids with Order. Effects and
// splitters stay empty until a test sets them up.
struct Mixes {
    Mixes(s32 count, u32 revision, s32 effect_count = 4) {
        behavior.SetUserLibRevision(revision);
        // Filled before the mixes are made, because each gets a span into it; resizing it later
        // would leave those spans dangling.
        order.assign(static_cast<size_t>(count * effect_count), -1);
        for (s32 i = 0; i < count; ++i) {
            // Mix i owns effect_count slots from i * effect_count: with 3 effects, mix 1 has slots
            // 3 to 5.
            mixes.emplace_back(std::span(order).subspan(static_cast<size_t>(i * effect_count), effect_count),
                               effect_count, behavior);
        }
        sorted.resize(static_cast<size_t>(count));
        nodes.resize(NodeStates::GetWorkBufferSize(static_cast<u32>(count)));
        edges.resize(EdgeMatrix::GetWorkBufferSize(static_cast<u32>(count)) + 8);
        context.Initialize(sorted, mixes, count, order, effect_count, nodes, nodes.size(), edges, edges.size());
    }

    // Mix i feeds dest (a mix id) with the given buffer count.
    ZuntMixInParameter Param(s32 id, s32 dest, s16 buffers = 1, s32 splitter = -1) const {
        ZuntMixInParameter p{};
        p.volume = 1.0f;
        p.sample_rate = 48000;
        p.buffer_count = static_cast<u32>(buffers);
        p.in_use = 1;
        p.mix_id = id;
        p.node_id = static_cast<u32>(id);
        p.dest_mix_id = dest;
        p.dest_splitter_id = splitter;
        return p;
    }

    bool Update(s32 index, const ZuntMixInParameter& p) {
        return context.GetInfo(index).Update(context.GetEdgeMatrix(), p, effects, splitters, behavior);
    }

    std::vector<s32> Order() {
        std::vector<s32> ids;
        for (s32 i = 0; i < context.GetCount(); ++i) {
            // Gives the mix_id and not the index, which differ when a test passes another id.
            ids.push_back(context.GetSortedInfo(i)->mix_id);
        }
        return ids;
    }

    BehaviorInfo behavior;
    std::vector<s32> order;
    std::vector<MixInfo> mixes;
    std::vector<MixInfo*> sorted;
    std::vector<u8> nodes;
    std::vector<u8> edges;
    MixContext context;
    EffectContext effects;
    SplitterContext splitters;
};

} // namespace MixFixture
