// All voices of a renderer with their channel resources and both arrays of
// channel states, in the renderer's work buffer; the context owns none of
// it. An index outside an array is reported and answered with a scratch
// element, so nothing outside the arrays is ever read or written.
#pragma once

#include <span>

#include "audio_core/renderer/voice/voice_channel_resource.h"
#include "audio_core/renderer/voice/voice_info.h"
#include "audio_core/renderer/voice/voice_state.h"
#include "common/common_types.h"

namespace AudioCore::Renderer {

class VoiceContext {
public:
    void Initialize(std::span<VoiceInfo*> sorted_voice_infos_, std::span<VoiceInfo> voice_infos_,
                    std::span<VoiceChannelResource> voice_channel_resources_, std::span<VoiceState> voice_states_,
                    std::span<VoiceState> dsp_voice_states_, u32 voice_count_);

    VoiceInfo& GetInfo(u32 index);
    VoiceInfo& GetSortedInfo(u32 index);
    VoiceChannelResource& GetChannelResource(u32 index);
    VoiceState& GetState(u32 index);
    VoiceState& GetDspSharedState(u32 index);

    // Whether an index names an element, without a report.
    bool IsVoiceIndex(u32 index) const { return index < voice_infos.size(); }
    bool IsChannelResourceIndex(u32 index) const { return index < voice_channel_resources.size(); }

    u32 GetCount() const { return voice_count; }
    u32 GetActiveCount() const { return active_count; }
    void SetActiveCount(u32 count) { active_count = count; }

    // Rebuilds the sorted list: higher priority first, then higher sort order.
    void SortInfo();
    // Takes the DSP's channel states as the ones the next update reads.
    void UpdateStateByDspShared();

private:
    std::span<VoiceInfo*> sorted_voice_info;
    std::span<VoiceInfo> voice_infos;
    std::span<VoiceChannelResource> voice_channel_resources;
    std::span<VoiceState> voice_states;
    std::span<VoiceState> dsp_voice_states;
    u32 voice_count{};
    u32 active_count{};
    // What an out-of-range index gets after its report.
    VoiceInfo scratch_info;
    VoiceChannelResource scratch_resource;
    VoiceState scratch_state{};
};

} // namespace AudioCore::Renderer
