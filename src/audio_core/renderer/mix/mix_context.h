// All mixes of the renderer, sorted so that every mix is processed before
// the mixes it feeds, each with its first sample buffer. With splitters the
// order comes from a topological sort of the edge matrix, without from each
// mix's distance to the final mix.
#pragma once

#include <span>

#include "audio_core/renderer/mix/mix_info.h"
#include "audio_core/renderer/nodes/edge_matrix.h"
#include "audio_core/renderer/nodes/node_states.h"
#include "common/common_types.h"

namespace AudioCore::Renderer {

class SplitterContext;

class MixContext {
public:
    void Initialize(std::span<MixInfo*> sorted_mix_infos_, std::span<MixInfo> mix_infos_, s32 count,
                    std::span<s32> effect_process_order_buffer, s32 effect_count_,
                    std::span<u8> node_states_buffer, u64 node_buffer_size, std::span<u8> edge_matrix_buffer,
                    u64 edge_buffer_size);

    MixInfo& GetInfo(s32 id) { return mix_infos[static_cast<size_t>(id)]; }
    MixInfo& GetFinalMixInfo() { return mix_infos[0]; }
    MixInfo* GetSortedInfo(s32 index) { return sorted_mix_infos[static_cast<size_t>(index)]; }
    void SetSortedInfo(s32 index, MixInfo& mix) { sorted_mix_infos[static_cast<size_t>(index)] = &mix; }
    s32 GetCount() const { return mix_count; }
    EdgeMatrix& GetEdgeMatrix() { return edge_matrix; }
    NodeStates& GetNodeStates() { return node_states; }

    // Order by distance from the final mix (no splitters).
    void SortInfo();
    // Order by the edge matrix; false, with the order kept, on a cycle.
    bool TSortInfo(const SplitterContext& splitters);
    void CalcMixBufferOffset();
    void UpdateDistancesFromFinalMix();

private:
    s32 DistanceFromFinalMix(const MixInfo& mix) const;
    bool IsMixId(s32 id) const { return id >= 0 && id < mix_count; }

    std::span<MixInfo*> sorted_mix_infos;
    std::span<MixInfo> mix_infos;
    s32 mix_count{};
    std::span<s32> effect_process_order_buffer;
    s32 effect_count{};
    NodeStates node_states;
    EdgeMatrix edge_matrix;
};

} // namespace AudioCore::Renderer
