// The renderer's effect slots and their result states, all in the
// renderer's work buffer; the context owns none of it.
#pragma once

#include <new>
#include <span>

#include "audio_core/renderer/effect/effect_info_base.h"
#include "audio_core/renderer/effect/effect_result_state.h"
#include "common/common_types.h"

namespace AudioCore::Renderer {

class EffectContext {
public:
    void Initialize(std::span<EffectInfoBase> effects_, u32 count, std::span<EffectResultState> result_states_cpu_,
                    std::span<EffectResultState> result_states_dsp_, u64 dsp_state_count_);

    // The slot may have changed class in place since the array was made.
    EffectInfoBase& GetInfo(u32 index) { return *std::launder(&effect_infos[index]); }
    EffectResultState& GetResultState(u32 index) { return result_states_cpu[index]; }
    EffectResultState& GetDspSharedResultState(u32 index) { return result_states_dsp[index]; }
    u32 GetCount() const { return effect_count; }

    // Takes the DSP's results into the result states, slot by slot.
    void UpdateStateByDspShared();

private:
    std::span<EffectInfoBase> effect_infos;
    u32 effect_count{};
    std::span<EffectResultState> result_states_cpu;
    std::span<EffectResultState> result_states_dsp;
    u64 dsp_state_count{};
};

} // namespace AudioCore::Renderer
