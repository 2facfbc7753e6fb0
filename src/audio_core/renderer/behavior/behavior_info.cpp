/*
 * Holds the revision a game asked for and answers feature questions by comparing it with a table
 * of minimum revisions. Revisions are stored as plain numbers and turned into their magic form
 * when read through GetProcessRevision and GetUserRevision. It also keeps a bounded list of
 * errors, filled by AppendError and read by CopyErrorInfo until ClearError resets the count.
 */
#include "audio_core/renderer/behavior/behavior_info.h"

#include <algorithm>

#include "audio_core/renderer/behavior/feature_support.h"
#include "common/logging/log.h"

namespace AudioCore::Renderer {

u32 BehaviorInfo::GetProcessRevision() const {
    // Revision 15 becomes 0x3F564552: 0x30 + 15 is 0x3F, placed above the three letter bytes.
    return RevisionMagic(process_revision);
}

u32 BehaviorInfo::GetUserRevision() const {
    return RevisionMagic(user_revision);
}

void BehaviorInfo::SetUserLibRevision(u32 revision) {
    // Takes either form: 5 and 0x35564552 are both stored as 5. Until this is called the revision
    // is 0, below every minimum in the table, so all feature checks answer false.
    user_revision = RevisionNumber(revision);
}

void BehaviorInfo::AppendError(const ErrorInfo& error) {
    LOG_ERROR(Service_Audio, "Error during RequestUpdate, reporting code {:04X} address {:08X}",
              error.error_code, error.address);
    // From the eleventh error on only the log line remains, and error_count stays at 10.
    if (error_count < MaxErrors) {
        errors[error_count++] = error;
    }
}

void BehaviorInfo::CopyErrorInfo(std::span<ErrorInfo, MaxErrors> destination, u32& count) const {
    count = std::min(error_count, MaxErrors);
    // ClearError resets only the count, so older errors can still sit in the array. Copying just
    // count entries over a zeroed destination keeps them out of the result.
    std::fill(destination.begin(), destination.end(), ErrorInfo{});
    std::copy_n(errors.begin(), count, destination.begin());
}

u32 BehaviorInfo::GetPerformanceMetricsDataFormat() const {
    // Format 2 applies from user revision 5 on, format 1 below it.
    return IsPerformanceMetricsDataFormatVersion2Supported() ? 2 : 1;
}

// Defines one check per feature, each asking about the user revision and not the renderer's own.
// With user revision 7, IsVolumeMixParameterPrecisionQ23Supported (minimum 7) is true and
// IsWaveBufferVer2Supported (minimum 8) is false. A new check needs its declaration in the header
// and a tag that has an entry in the revision table.
#define ZUNT_BEHAVIOR_CHECK(name, tag)                                                             \
    bool BehaviorInfo::name() const {                                                             \
        return CheckFeatureSupported(SupportTags::tag, user_revision);                             \
    }

ZUNT_BEHAVIOR_CHECK(IsAudioRendererProcessingTimeLimit70PercentSupported, AudioRendererProcessingTimeLimit70Percent)
ZUNT_BEHAVIOR_CHECK(IsSplitterSupported, Splitter)
ZUNT_BEHAVIOR_CHECK(IsAdpcmLoopContextBugFixed, AdpcmLoopContextBugFix)
ZUNT_BEHAVIOR_CHECK(IsLongSizePreDelaySupported, LongSizePreDelay)
ZUNT_BEHAVIOR_CHECK(IsAudioRendererProcessingTimeLimit75PercentSupported, AudioRendererProcessingTimeLimit75Percent)
ZUNT_BEHAVIOR_CHECK(IsVoicePlayedSampleCountResetAtLoopPointSupported, VoicePlayedSampleCountResetAtLoopPoint)
ZUNT_BEHAVIOR_CHECK(IsVoicePitchAndSrcSkippedSupported, VoicePitchAndSrcSkipped)
ZUNT_BEHAVIOR_CHECK(IsSplitterBugFixed, SplitterBugFix)
ZUNT_BEHAVIOR_CHECK(IsFlushVoiceWaveBuffersSupported, FlushVoiceWaveBuffers)
ZUNT_BEHAVIOR_CHECK(IsElapsedFrameCountSupported, ElapsedFrameCount)
ZUNT_BEHAVIOR_CHECK(IsAudioRendererProcessingTimeLimit80PercentSupported, AudioRendererProcessingTimeLimit80Percent)
ZUNT_BEHAVIOR_CHECK(IsVariadicCommandBufferSizeSupported, AudioRendererVariadicCommandBufferSize)
ZUNT_BEHAVIOR_CHECK(IsPerformanceMetricsDataFormatVersion2Supported, PerformanceMetricsDataFormatVersion2)
ZUNT_BEHAVIOR_CHECK(IsCommandProcessingTimeEstimatorVersion2Supported, CommandProcessingTimeEstimatorVersion2)
ZUNT_BEHAVIOR_CHECK(IsBiquadFilterEffectStateClearBugFixed, BiquadFilterEffectStateClearBugFix)
ZUNT_BEHAVIOR_CHECK(UseBiquadFilterFloatProcessing, BiquadFilterFloatProcessing)
ZUNT_BEHAVIOR_CHECK(IsVolumeMixParameterPrecisionQ23Supported, VolumeMixParameterPrecisionQ23)
ZUNT_BEHAVIOR_CHECK(IsMixInParameterDirtyOnlyUpdateSupported, MixInParameterDirtyOnlyUpdate)
ZUNT_BEHAVIOR_CHECK(IsWaveBufferVer2Supported, WaveBufferVer2)
ZUNT_BEHAVIOR_CHECK(IsCommandProcessingTimeEstimatorVersion3Supported, CommandProcessingTimeEstimatorVersion3)
ZUNT_BEHAVIOR_CHECK(IsEffectInfoVersion2Supported, EffectInfoVer2)
ZUNT_BEHAVIOR_CHECK(IsCommandProcessingTimeEstimatorVersion4Supported, CommandProcessingTimeEstimatorVersion4)
// Versions 4 and 5 of the estimator came with the same revision.
ZUNT_BEHAVIOR_CHECK(IsCommandProcessingTimeEstimatorVersion5Supported, CommandProcessingTimeEstimatorVersion4)
ZUNT_BEHAVIOR_CHECK(UseMultiTapBiquadFilterProcessing, MultiTapBiquadFilterProcessing)
ZUNT_BEHAVIOR_CHECK(IsDelayChannelMappingChanged, DelayChannelMappingChange)
ZUNT_BEHAVIOR_CHECK(IsReverbChannelMappingChanged, ReverbChannelMappingChange)
ZUNT_BEHAVIOR_CHECK(IsI3dl2ReverbChannelMappingChanged, I3dl2ReverbChannelMappingChange)
ZUNT_BEHAVIOR_CHECK(IsBiquadFilterParameterForSplitterEnabled, SplitterBiquadFilterParameter)
ZUNT_BEHAVIOR_CHECK(IsSplitterPrevVolumeResetSupported, SplitterPrevVolumeReset)
ZUNT_BEHAVIOR_CHECK(IsSplitterDestinationV2bSupported, SplitterDestinationV2b)
ZUNT_BEHAVIOR_CHECK(IsVoiceInParameterV2Supported, VoiceInParameterV2)

#undef ZUNT_BEHAVIOR_CHECK

} // namespace AudioCore::Renderer
