// One destination of a splitter: a mix, its 24 volumes with the previous
// frame's for the ramp, and two biquad filters.
#pragma once

#include <array>
#include <span>

#include "audio_core/renderer/game_records.h"
#include "common/common_types.h"

namespace AudioCore::Renderer {

constexpr s32 UnusedMixId = 0x7FFFFFFF;
constexpr u32 MaxMixBuffers = 24;

class SplitterDestinationData {
public:
    // The float biquad filter: byte 0 enable, b[0..2] and a[0..1].
    using BiquadFilterParameter = ZuntBiquadFilterFloat;
    using InParameter = ZuntSplitterDataV1;

    explicit SplitterDestinationData(s32 id_) : id(id_) {}

    void Update(const InParameter& record);

    s32 GetId() const { return id; }
    s32 GetMixId() const { return mix_id; }
    bool IsConfigured() const { return in_use && mix_id != UnusedMixId; }

    f32 GetMixVolume(u32 index) const;
    f32 GetMixVolumePrev(u32 index) const;
    std::span<f32> GetMixVolume() { return mix_volumes; }
    std::span<f32> GetMixVolumePrev() { return prev_mix_volumes; }
    void ClearMixVolume();

    void MarkAsNeedToUpdateInternalState() { need_update = true; }
    void UpdateInternalState();

    SplitterDestinationData* GetNext() const { return next; }
    void SetNext(SplitterDestinationData* next_) { next = next_; }

    std::span<BiquadFilterParameter, 2> GetBiquadFilters() { return biquad_filters; }

    // Marks a destination while a splitter's list is rebuilt, so that a
    // destination listed twice is linked once.
    bool IsBeingLinked() const { return being_linked; }
    void SetBeingLinked(bool linking) { being_linked = linking; }

private:
    s32 id;
    s32 mix_id{UnusedMixId};
    std::array<f32, MaxMixBuffers> mix_volumes{};
    std::array<f32, MaxMixBuffers> prev_mix_volumes{};
    std::array<BiquadFilterParameter, 2> biquad_filters{};
    SplitterDestinationData* next{};
    bool in_use{};
    bool need_update{};
    bool being_linked{};
};

// Its room in the renderer's work buffer.
constexpr u64 SplitterDestinationDataSize = 264;
static_assert(sizeof(SplitterDestinationData) <= SplitterDestinationDataSize);

} // namespace AudioCore::Renderer
