/*
 * Holds views of the effect slots and of two result arrays, and moves results from the DSP's array
 * to the CPU's through each slot's class.
 */
#include "audio_core/renderer/effect/effect_context.h"

namespace AudioCore::Renderer {

void EffectContext::Initialize(std::span<EffectInfoBase> effects_, u32 count,
                               std::span<EffectResultState> result_states_cpu_,
                               std::span<EffectResultState> result_states_dsp_, u64 dsp_state_count_) {
    effect_infos = effects_;
    effect_count = count;
    result_states_cpu = result_states_cpu_;
    result_states_dsp = result_states_dsp_;
    dsp_state_count = dsp_state_count_;
}

void EffectContext::UpdateStateByDspShared() {
    // Bounded by the DSP state count, not effect_count: with a count of 0 nothing is touched.
    for (u64 i = 0; i < dsp_state_count; ++i) {
        const auto index = static_cast<u32>(i);
        GetInfo(index).UpdateResultState(result_states_cpu[i], result_states_dsp[i]);
    }
}

} // namespace AudioCore::Renderer
