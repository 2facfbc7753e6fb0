/*
 * Answers whether a revision is high enough for a feature, by looking the tag up in a constant
 * table. The table has one entry for each SupportTags enumerator, and its array size is written
 * out, so a new tag needs both an entry and a larger size.
 */
#include "audio_core/renderer/behavior/feature_support.h"

#include <array>
#include <utility>

#include "common/logging/log.h"

namespace AudioCore {

namespace {

// Support tag -> the revision that introduced it.
constexpr std::array<std::pair<SupportTags, u32>, 31> kMinimumRevisions{{
    {SupportTags::AudioRendererProcessingTimeLimit70Percent, 1},
    {SupportTags::Splitter, 2},
    {SupportTags::AdpcmLoopContextBugFix, 2},
    {SupportTags::LongSizePreDelay, 3},
    {SupportTags::AudioUsbDeviceOutput, 4},
    {SupportTags::AudioRendererProcessingTimeLimit75Percent, 4},
    {SupportTags::VoicePlayedSampleCountResetAtLoopPoint, 5},
    {SupportTags::VoicePitchAndSrcSkipped, 5},
    {SupportTags::SplitterBugFix, 5},
    {SupportTags::FlushVoiceWaveBuffers, 5},
    {SupportTags::ElapsedFrameCount, 5},
    {SupportTags::AudioRendererProcessingTimeLimit80Percent, 5},
    {SupportTags::AudioRendererVariadicCommandBufferSize, 5},
    {SupportTags::PerformanceMetricsDataFormatVersion2, 5},
    {SupportTags::CommandProcessingTimeEstimatorVersion2, 5},
    {SupportTags::BiquadFilterEffectStateClearBugFix, 6},
    {SupportTags::BiquadFilterFloatProcessing, 7},
    {SupportTags::VolumeMixParameterPrecisionQ23, 7},
    {SupportTags::MixInParameterDirtyOnlyUpdate, 7},
    {SupportTags::WaveBufferVer2, 8},
    {SupportTags::CommandProcessingTimeEstimatorVersion3, 8},
    {SupportTags::EffectInfoVer2, 9},
    {SupportTags::CommandProcessingTimeEstimatorVersion4, 10},
    {SupportTags::MultiTapBiquadFilterProcessing, 10},
    {SupportTags::DelayChannelMappingChange, 11},
    {SupportTags::ReverbChannelMappingChange, 11},
    {SupportTags::I3dl2ReverbChannelMappingChange, 11},
    {SupportTags::SplitterBiquadFilterParameter, 12},
    {SupportTags::SplitterPrevVolumeReset, 13},
    {SupportTags::SplitterDestinationV2b, 15},
    {SupportTags::VoiceInParameterV2, 15},
}};

} // namespace

// The scan compares tags, so the order of the table does not matter.
bool CheckFeatureSupported(SupportTags tag, u32 user_revision) {
    for (const auto& [known, minimum] : kMinimumRevisions) {
        if (known == tag) {
            // The revision may be a number or a magic: 0x38564552 gives 8, which reaches the
            // minimum 8 of WaveBufferVer2 but not the 9 of EffectInfoVer2. The minimum itself
            // counts as supported.
            return RevisionNumber(user_revision) >= minimum;
        }
    }
    // Reached only by a value without a table entry, such as 24, which the enumeration skips.
    LOG_ERROR(Service_Audio, "Invalid SupportTag {}!", static_cast<u32>(tag));
    return false;
}

} // namespace AudioCore
