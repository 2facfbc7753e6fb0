/*
 * Stores the limiter's parameter, attaches its work buffer and carries its statistics from the
 * DSP's result state to the CPU's. Command generation marks the state and the statistics reset as
 * consumed.
 */
#include "audio_core/renderer/effect/light_limiter_info.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace AudioCore::Renderer {

namespace {

constexpr u32 kStateOffset = offsetof(ZuntLightLimiterParameter, state);
constexpr u32 kStatisticsResetOffset = offsetof(ZuntLightLimiterParameter, statistics_reset_required);
// Six maximum sample magnitudes, then six minimum gains.
constexpr size_t kStatisticsSize = 48;

} // namespace

void LightLimiterInfo::Update(ErrorInfo& error, const InParameterVersion1& in, const PoolMapper& mapper) {
    TakeCommon(in, sizeof(ZuntLightLimiterParameter));
    // After TakeCommon, so that a fresh attach can force the state byte to 0. The channel counts
    // are not checked on this path.
    AttachWorkBuffer(error, in, mapper, kStateOffset);
}

void LightLimiterInfo::Update(ErrorInfo& error, const InParameterVersion2& in, const PoolMapper& mapper) {
    TakeCommon(in, sizeof(ZuntLightLimiterParameter));
    AttachWorkBuffer(error, in, mapper, kStateOffset);
}

void LightLimiterInfo::UpdateForCommandGeneration() {
    MarkUsage();
    parameter[kStateOffset] = 2;
    // One reset request serves one generation, unless a later record sets the byte again.
    parameter[kStatisticsResetOffset] = 0;
}

u64 LightLimiterInfo::GetWorkbuffer(s32) {
    return enabled ? workbuffers[0].GetReference(true) : 0;
}

void LightLimiterInfo::InitializeResultState(EffectResultState& result) {
    // Maxima start at 0 and minimum gains at 1, so that real values can only raise or lower them.
    const f32 statistics[12]{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
    static_assert(sizeof(statistics) == kStatisticsSize);
    std::memcpy(result.state.data(), statistics, kStatisticsSize);
}

void LightLimiterInfo::UpdateResultState(EffectResultState& destination, EffectResultState& source) {
    // Copies 48 of the 128 bytes; the rest of the destination is untouched.
    std::copy_n(source.state.begin(), kStatisticsSize, destination.state.begin());
}

} // namespace AudioCore::Renderer
