/*
 * Keeps views of the arrays given to Initialize and hands out their elements by index. The DSP's
 * channel states are separate from the ones an update reads, and UpdateStateByDspShared copies
 * them across. Initialize writes no sorted pointers, so SortInfo has to run before GetSortedInfo.
 */
#include "audio_core/renderer/voice/voice_context.h"

#include <algorithm>
#include <cstring>

#include "common/logging/log.h"

namespace AudioCore::Renderer {

namespace {

// The scratch is cleared on each bad index, so nothing written through an earlier bad reference is
// read back. A second bad index of the same kind returns the same object and resets what the first
// reference shows.
template <typename T>
T& ElementOr(std::span<T> array, u32 index, T& scratch, const char* what) {
    if (index < array.size()) {
        return array[index];
    }
    LOG_ERROR(Service_Audio, "Invalid voice {} index {:04X}", what, index);
    scratch = T{};
    return scratch;
}

} // namespace

void VoiceContext::Initialize(std::span<VoiceInfo*> sorted_voice_infos_, std::span<VoiceInfo> voice_infos_,
                              std::span<VoiceChannelResource> voice_channel_resources_,
                              std::span<VoiceState> voice_states_, std::span<VoiceState> dsp_voice_states_,
                              u32 voice_count_) {
    voice_count = voice_count_;
    // Cut to the voice count, so an index at or past it is invalid even when the array is longer.
    sorted_voice_info = sorted_voice_infos_.first(std::min<size_t>(voice_count, sorted_voice_infos_.size()));
    voice_infos = voice_infos_.first(std::min<size_t>(voice_count, voice_infos_.size()));
    voice_channel_resources = voice_channel_resources_;
    voice_states = voice_states_;
    dsp_voice_states = dsp_voice_states_;
    active_count = 0;
}

VoiceInfo& VoiceContext::GetInfo(u32 index) {
    return ElementOr(voice_infos, index, scratch_info, "info");
}

VoiceInfo& VoiceContext::GetSortedInfo(u32 index) {
    if (index >= sorted_voice_info.size()) {
        LOG_ERROR(Service_Audio, "Invalid voice sorted info index {:04X}", index);
        scratch_info = VoiceInfo{};
        return scratch_info;
    }
    return *sorted_voice_info[index];
}

VoiceChannelResource& VoiceContext::GetChannelResource(u32 index) {
    return ElementOr(voice_channel_resources, index, scratch_resource, "channel resource");
}

VoiceState& VoiceContext::GetState(u32 index) {
    return ElementOr(voice_states, index, scratch_state, "cpu state");
}

VoiceState& VoiceContext::GetDspSharedState(u32 index) {
    return ElementOr(dsp_voice_states, index, scratch_state, "dsp state");
}

void VoiceContext::SortInfo() {
    for (size_t i = 0; i < sorted_voice_info.size(); ++i) {
        sorted_voice_info[i] = &voice_infos[i];
    }
    // Priorities 5, 9, 9 with sort orders 0, 1, 4 give the third voice, then the second, then the
    // first. Voices equal in both have no guaranteed order, as std::sort is not stable.
    std::sort(sorted_voice_info.begin(), sorted_voice_info.end(), [](const VoiceInfo* a, const VoiceInfo* b) {
        return a->priority != b->priority ? a->priority > b->priority : a->sort_order > b->sort_order;
    });
}

void VoiceContext::UpdateStateByDspShared() {
    // The shortest length bounds the copy, so neither array is overrun.
    const size_t count = std::min({static_cast<size_t>(voice_count), voice_states.size(), dsp_voice_states.size()});
    std::memcpy(static_cast<void*>(voice_states.data()), dsp_voice_states.data(), count * sizeof(VoiceState));
}

} // namespace AudioCore::Renderer
