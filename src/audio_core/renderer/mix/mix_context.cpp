/*
 * Keeps pointers to the mixes in processing order and packs the sample buffers of the mixes in use
 * in that order. Initialize must come first, as it binds the spans and the count the loops rely
 * on. SortInfo measures distances and sorts by them; TSortInfo takes the order from the node
 * states or, without splitters, keeps the current one. Offsets are assigned last, since each
 * depends on the mixes placed before it.
 */
#include "audio_core/renderer/mix/mix_context.h"

#include <algorithm>

#include "audio_core/renderer/splitter/splitter_context.h"

namespace AudioCore::Renderer {

void MixContext::Initialize(std::span<MixInfo*> sorted_mix_infos_, std::span<MixInfo> mix_infos_, s32 count,
                            std::span<s32> effect_process_order_buffer_, s32 effect_count_,
                            std::span<u8> node_states_buffer, u64 node_buffer_size,
                            std::span<u8> edge_matrix_buffer, u64 edge_buffer_size) {
    sorted_mix_infos = sorted_mix_infos_;
    mix_infos = mix_infos_;
    // Ten mixes asked for with spans of 8 and 6 give 6, and a negative count gives 0.
    mix_count = std::max(0, std::min<s32>(count, static_cast<s32>(std::min(sorted_mix_infos.size(), mix_infos.size()))));
    effect_process_order_buffer = effect_process_order_buffer_;
    effect_count = effect_count_;
    if (node_buffer_size > 0 && edge_buffer_size > 0) {
        node_states.Initialize(node_states_buffer, node_buffer_size, static_cast<u32>(mix_count));
        edge_matrix.Initialize(edge_matrix_buffer, edge_buffer_size, static_cast<u32>(mix_count));
    }
    for (s32 i = 0; i < mix_count; ++i) {
        SetSortedInfo(i, GetInfo(i));
    }
}

// Follows dst_mix_id until it meets the final mix or a mix of known distance. If the next mix is
// already at distance 2, the walk stops after one hop with 2 + 1 = 3, provided there are more than
// 3 mixes.
s32 MixContext::DistanceFromFinalMix(const MixInfo& mix) const {
    s32 id = mix.mix_id;
    for (s32 hops = 0; hops < mix_count; ++hops) {
        if (id == FinalMixId) {
            return hops;
        }
        // A destination outside the mixes counts as no connection.
        if (!IsMixId(id)) {
            return InvalidDistanceFromFinalMix;
        }
        const MixInfo& next = mix_infos[static_cast<size_t>(id)];
        if (next.distance_from_final_mix != InvalidDistanceFromFinalMix) {
            // The known distance of the mix reached after this many hops.
            const s64 distance = static_cast<s64>(next.distance_from_final_mix) + hops;
            return distance < mix_count ? static_cast<s32>(distance) : InvalidDistanceFromFinalMix;
        }
        id = next.dst_mix_id;
    }
    // A loop in the destinations.
    return InvalidDistanceFromFinalMix;
}

void MixContext::UpdateDistancesFromFinalMix() {
    // Old distances go first, since the walk would otherwise take a stale one, even the mix's own,
    // as known.
    for (s32 i = 0; i < mix_count; ++i) {
        GetInfo(i).distance_from_final_mix = InvalidDistanceFromFinalMix;
    }
    for (s32 i = 0; i < mix_count; ++i) {
        MixInfo& mix = GetInfo(i);
        SetSortedInfo(i, mix);
        if (mix.in_use) {
            mix.distance_from_final_mix = DistanceFromFinalMix(mix);
        }
    }
}

void MixContext::SortInfo() {
    UpdateDistancesFromFinalMix();
    // Farthest first puts a mix ahead of its destination, which is one hop nearer. Equal distances
    // come out in no fixed order.
    std::sort(sorted_mix_infos.begin(), sorted_mix_infos.begin() + mix_count, [](const MixInfo* a, const MixInfo* b) {
        return a->distance_from_final_mix > b->distance_from_final_mix;
    });
    CalcMixBufferOffset();
}

void MixContext::CalcMixBufferOffset() {
    s16 offset = 0;
    for (s32 i = 0; i < mix_count; ++i) {
        MixInfo& mix = *GetSortedInfo(i);
        if (mix.in_use) {
            // Buffer counts of 2 and 6 give offsets 0 and 2, and the next mix starts at 8. Mixes
            // not in use take no room and keep their old offset.
            mix.buffer_offset = offset;
            offset = static_cast<s16>(offset + mix.buffer_count);
        }
    }
}

bool MixContext::TSortInfo(const SplitterContext& splitters) {
    if (!splitters.UsingSplitter()) {
        CalcMixBufferOffset();
        return true;
    }
    if (!node_states.Tsort(edge_matrix)) {
        return false;
    }
    // Reverse finishing order: every mix before the mixes it feeds.
    const auto results = node_states.GetSortedResuls();
    const size_t count = std::min(results.size(), static_cast<size_t>(mix_count));
    for (size_t i = 0; i < count; ++i) {
        // Results of 0, 2, 1 fill the slots as 1, 2, 0.
        const u32 node = results[results.size() - 1 - i];
        if (node < static_cast<u32>(mix_count)) {
            SetSortedInfo(static_cast<s32>(i), GetInfo(static_cast<s32>(node)));
        }
    }
    CalcMixBufferOffset();
    return true;
}

} // namespace AudioCore::Renderer
