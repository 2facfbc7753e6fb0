/*
 * Takes one mix's parameters from the game each update and turns them into renderer state and
 * graph edges. Update copies the plain fields first, since the later steps use the new mix_id,
 * then settles the destination and rebuilds the effect order. With splitter support the
 * destination goes through UpdateConnection, which rewrites this mix's row of the edge matrix;
 * without it only the stored ids change. The returned flag tells the caller that the connection
 * changed.
 */
#include "audio_core/renderer/mix/mix_info.h"

#include <algorithm>
#include <cstring>

#include "audio_core/renderer/effect/effect_context.h"
#include "audio_core/renderer/nodes/edge_matrix.h"
#include "audio_core/renderer/splitter/splitter_context.h"

namespace AudioCore::Renderer {

namespace {

// The game's splitter id names one of the context's splitters.
SplitterInfo* FindSplitter(SplitterContext& splitters, s32 id) {
    // UnusedSplitterId is -1, so a mix without a splitter gets nullptr here too.
    if (id < 0 || id >= splitters.GetInfoCount()) {
        return nullptr;
    }
    return &splitters.GetInfo(id);
}

} // namespace

MixInfo::MixInfo(std::span<s32> effect_order_buffer_, s32 effect_count_, const BehaviorInfo& behavior)
    : effect_order_buffer(effect_order_buffer_), effect_count(effect_count_),
      long_size_pre_delay_supported(behavior.IsLongSizePreDelaySupported()) {
    ClearEffectProcessingOrder();
}

// A slot of -1 holds no effect; Update relies on this to drop the previous order before it fills
// in the new one.
void MixInfo::ClearEffectProcessingOrder() {
    std::fill(effect_order_buffer.begin(), effect_order_buffer.end(), -1);
}

bool MixInfo::HasAnyConnection() const {
    return dst_mix_id != UnusedMixId || dst_splitter_id != UnusedSplitterId;
}

void MixInfo::Cleanup() {
    mix_id = UnusedMixId;
    dst_mix_id = UnusedMixId;
    dst_splitter_id = UnusedSplitterId;
}

bool MixInfo::Update(EdgeMatrix& edge_matrix, const InParameter& in, EffectContext& effects,
                     SplitterContext& splitters, const BehaviorInfo& behavior) {
    volume = in.volume;
    sample_rate = in.sample_rate;
    // Only the low 16 bits count: 0x10002 becomes 2.
    buffer_count = static_cast<s16>(in.buffer_count & 0xFFFF);
    in_use = in.in_use != 0;
    mix_id = in.mix_id;
    node_id = in.node_id;
    std::memcpy(mix_volumes.data(), in.mix_volumes, sizeof(in.mix_volumes));

    bool changed;
    if (behavior.IsSplitterSupported()) {
        changed = UpdateConnection(edge_matrix, in, splitters);
    } else {
        changed = in.dest_mix_id != dst_mix_id;
        dst_mix_id = in.dest_mix_id;
        dst_splitter_id = UnusedSplitterId;
    }

    ClearEffectProcessingOrder();
    const auto order_count = std::min<u64>(static_cast<u64>(std::max(effect_count, 0)), effect_order_buffer.size());
    for (u32 j = 0; j < effects.GetCount(); ++j) {
        const EffectInfoBase& effect = effects.GetInfo(j);
        if (effect.GetMixId() != static_cast<u32>(mix_id)) {
            continue;
        }
        const s32 order = effect.GetProcessingOrder();
        if (order < 0 || static_cast<u64>(order) >= order_count) {
            break;
        }
        // The slot is the processing order and the value the effect's index: effect 5 with order 2
        // puts 5 in slot 2. If two effects share an order, the higher index wins.
        effect_order_buffer[static_cast<size_t>(order)] = static_cast<s32>(j);
    }
    return changed;
}

bool MixInfo::UpdateConnection(EdgeMatrix& edge_matrix, const InParameter& in, SplitterContext& splitters) {
    bool new_connection = false;
    // Only the current splitter needs asking: a switch to another one already shows up as a
    // differing id below.
    if (dst_splitter_id != UnusedSplitterId) {
        if (const SplitterInfo* splitter = FindSplitter(splitters, dst_splitter_id)) {
            new_connection = splitter->HasNewConnection();
        }
    }
    if (in.dest_mix_id == dst_mix_id && in.dest_splitter_id == dst_splitter_id && !new_connection) {
        return false;
    }
    // The old edges go first, so a mix that moves from one destination to another does not keep
    // feeding both in the graph.
    edge_matrix.RemoveEdges(mix_id);
    // A destination mix takes precedence: the splitter's destinations become edges only when no
    // mix is named, though both ids are stored below.
    if (in.dest_mix_id == UnusedMixId) {
        if (const SplitterInfo* splitter = FindSplitter(splitters, in.dest_splitter_id)) {
            // The first destination-count entries of its list.
            auto* destination = splitter->GetDestinations();
            for (u32 i = 0; i < splitter->GetDestinationCount() && destination != nullptr;
                 ++i, destination = destination->GetNext()) {
                // A destination without a mix adds no edge, but still uses up one of the counted
                // steps.
                if (destination->GetMixId() != UnusedMixId) {
                    edge_matrix.Connect(mix_id, destination->GetMixId());
                }
            }
        }
    } else {
        edge_matrix.Connect(mix_id, in.dest_mix_id);
    }
    dst_mix_id = in.dest_mix_id;
    dst_splitter_id = in.dest_splitter_id;
    return true;
}

} // namespace AudioCore::Renderer
