// One mix of the renderer's graph: its sample buffers, its volume matrix
// towards its destination (a mix, or a splitter's destinations) and the
// order of its effects. Mix 0 is the final mix.
#pragma once

#include <array>
#include <span>

#include "audio_core/renderer/behavior/behavior_info.h"
#include "audio_core/renderer/game_records.h"
#include "audio_core/renderer/splitter/splitter_destination_data.h"
#include "common/common_types.h"

namespace AudioCore::Renderer {

class EdgeMatrix;
class EffectContext;
class SplitterContext;

constexpr s32 InvalidDistanceFromFinalMix = static_cast<s32>(0x80000000u);
constexpr s32 UnusedSplitterId = -1;
constexpr s32 FinalMixId = 0;

class MixInfo {
public:
    using InParameter = ZuntMixInParameter;

    MixInfo(std::span<s32> effect_order_buffer, s32 effect_count, const BehaviorInfo& behavior);

    // True when the mix's connection changed.
    bool Update(EdgeMatrix& edge_matrix, const InParameter& in, EffectContext& effects, SplitterContext& splitters,
                const BehaviorInfo& behavior);
    bool UpdateConnection(EdgeMatrix& edge_matrix, const InParameter& in, SplitterContext& splitters);
    void ClearEffectProcessingOrder();
    bool HasAnyConnection() const;
    void Cleanup();

    f32 volume{};
    u32 sample_rate{};
    s16 buffer_count{};
    bool in_use{};
    s32 mix_id{UnusedMixId};
    u32 node_id{};
    s16 buffer_offset{};
    s32 distance_from_final_mix{InvalidDistanceFromFinalMix};
    std::span<s32> effect_order_buffer;
    s32 effect_count{};
    s32 dst_mix_id{UnusedMixId};
    std::array<std::array<f32, MaxMixBuffers>, MaxMixBuffers> mix_volumes{};
    s32 dst_splitter_id{UnusedSplitterId};
    bool long_size_pre_delay_supported{};
};

} // namespace AudioCore::Renderer
