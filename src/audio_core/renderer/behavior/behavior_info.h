// The game's renderer revision and the renderer's own, the flags of the last
// update and the errors an update collected. Every "is this feature in
// force" question of the renderer is asked here.
#pragma once

#include <array>
#include <span>

#include "common/common_types.h"

namespace AudioCore::Renderer {

class BehaviorInfo {
public:
    // One reported error; (0, 0) is none.
    struct ErrorInfo {
        u32 error_code{};
        u32 reserved{};
        u64 address{};
    };
    static_assert(sizeof(ErrorInfo) == 16);

    static constexpr u32 MaxErrors = 10;

    u32 GetProcessRevisionNum() const { return process_revision; }
    u32 GetUserRevisionNum() const { return user_revision; }
    u32 GetProcessRevision() const;
    u32 GetUserRevision() const;
    void SetUserLibRevision(u32 revision);

    void UpdateFlags(u64 flags_) { flags = flags_; }
    bool IsMemoryForceMappingEnabled() const { return (flags & 1) != 0; }

    void ClearError() { error_count = 0; }
    // Logs every error; keeps the first MaxErrors.
    void AppendError(const ErrorInfo& error);
    // Copies the kept errors into the first entries, zeroes the rest.
    void CopyErrorInfo(std::span<ErrorInfo, MaxErrors> destination, u32& count) const;
    u32 GetErrorCount() const { return error_count; }

    u32 GetPerformanceMetricsDataFormat() const;

    bool IsAudioRendererProcessingTimeLimit70PercentSupported() const;
    bool IsSplitterSupported() const;
    bool IsAdpcmLoopContextBugFixed() const;
    bool IsLongSizePreDelaySupported() const;
    bool IsAudioRendererProcessingTimeLimit75PercentSupported() const;
    bool IsVoicePlayedSampleCountResetAtLoopPointSupported() const;
    bool IsVoicePitchAndSrcSkippedSupported() const;
    bool IsSplitterBugFixed() const;
    bool IsFlushVoiceWaveBuffersSupported() const;
    bool IsElapsedFrameCountSupported() const;
    bool IsAudioRendererProcessingTimeLimit80PercentSupported() const;
    bool IsVariadicCommandBufferSizeSupported() const;
    bool IsPerformanceMetricsDataFormatVersion2Supported() const;
    bool IsCommandProcessingTimeEstimatorVersion2Supported() const;
    bool IsBiquadFilterEffectStateClearBugFixed() const;
    bool UseBiquadFilterFloatProcessing() const;
    bool IsVolumeMixParameterPrecisionQ23Supported() const;
    bool IsMixInParameterDirtyOnlyUpdateSupported() const;
    bool IsWaveBufferVer2Supported() const;
    bool IsCommandProcessingTimeEstimatorVersion3Supported() const;
    bool IsEffectInfoVersion2Supported() const;
    bool IsCommandProcessingTimeEstimatorVersion4Supported() const;
    bool IsCommandProcessingTimeEstimatorVersion5Supported() const;
    bool UseMultiTapBiquadFilterProcessing() const;
    bool IsDelayChannelMappingChanged() const;
    bool IsReverbChannelMappingChanged() const;
    bool IsI3dl2ReverbChannelMappingChanged() const;
    bool IsBiquadFilterParameterForSplitterEnabled() const;
    bool IsSplitterPrevVolumeResetSupported() const;
    bool IsSplitterDestinationV2bSupported() const;
    bool IsVoiceInParameterV2Supported() const;

private:
    u32 process_revision{15};
    u32 user_revision{0};
    u64 flags{0};
    std::array<ErrorInfo, MaxErrors> errors{};
    u32 error_count{0};
};

} // namespace AudioCore::Renderer
