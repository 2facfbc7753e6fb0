// Which renderer revision brought which feature: the game states its
// revision as a number or as the magic "REV" + digit, and every question of
// the renderer whether a feature is in force ends in CheckFeatureSupported.
#pragma once

#include "common/common_types.h"

namespace AudioCore {

constexpr u32 CurrentRevision = 15;

// The magic of revision n: the bytes 'R', 'E', 'V', '0' + n.
constexpr u32 RevisionMagic(u32 number) {
    return ((0x30u + number) << 24) | 0x564552u;
}

// A value up to 255 is the number itself; a larger one is taken as a magic
// (values below the magic of revision 0 wrap to huge numbers).
constexpr u32 RevisionNumber(u32 value) {
    return value <= 0xFF ? value : (value - 0x30564552u) >> 24;
}

enum class SupportTags : u32 {
    CommandProcessingTimeEstimatorVersion4 = 0,
    CommandProcessingTimeEstimatorVersion3 = 1,
    CommandProcessingTimeEstimatorVersion2 = 2,
    MultiTapBiquadFilterProcessing = 3,
    EffectInfoVer2 = 4,
    WaveBufferVer2 = 5,
    BiquadFilterFloatProcessing = 6,
    VolumeMixParameterPrecisionQ23 = 7,
    MixInParameterDirtyOnlyUpdate = 8,
    BiquadFilterEffectStateClearBugFix = 9,
    VoicePlayedSampleCountResetAtLoopPoint = 10,
    VoicePitchAndSrcSkipped = 11,
    SplitterBugFix = 12,
    FlushVoiceWaveBuffers = 13,
    ElapsedFrameCount = 14,
    AudioRendererVariadicCommandBufferSize = 15,
    PerformanceMetricsDataFormatVersion2 = 16,
    AudioRendererProcessingTimeLimit80Percent = 17,
    AudioRendererProcessingTimeLimit75Percent = 18,
    AudioRendererProcessingTimeLimit70Percent = 19,
    AdpcmLoopContextBugFix = 20,
    Splitter = 21,
    LongSizePreDelay = 22,
    AudioUsbDeviceOutput = 23,
    DelayChannelMappingChange = 25,
    ReverbChannelMappingChange = 26,
    I3dl2ReverbChannelMappingChange = 27,
    SplitterPrevVolumeReset = 28,
    SplitterBiquadFilterParameter = 29,
    SplitterDestinationV2b = 30,
    VoiceInParameterV2 = 31,
};

// Whether the user revision reaches the tag's minimum revision; an unknown
// tag is logged and unsupported.
bool CheckFeatureSupported(SupportTags tag, u32 user_revision);

} // namespace AudioCore
