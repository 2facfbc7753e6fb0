// Revision numbers and magics, the feature table behind every behaviour
// check, the error list, and the audio device's name lists.
#include <gtest/gtest.h>

#include <vector>

#include "audio_core/renderer/behavior/behavior_info.h"
#include "audio_core/renderer/behavior/feature_support.h"
#include "audio_core/renderer/device/audio_device.h"
#include "log_capture.h"

namespace BehaviorTest {

using namespace AudioCore;
using namespace AudioCore::Renderer;

// Builds the magic form of a revision: the number is added to 0x30 in the top byte and the low
// three bytes are fixed. Rev(4) is 0x34564552 and Rev(11) is 0x3B564552, so the top byte runs on
// past 0x39 without a decimal carry.
constexpr u32 Rev(u32 n) {
    return ((0x30u + n) << 24) | 0x564552u;
}

// Ties a member function of BehaviorInfo to the lowest revision at which it must return true. The
// name serves only the failure message.
struct Check {
    const char* name;
    bool (BehaviorInfo::*check)() const;
    u32 minimum;
};

// A new row is picked up by the loop in the test below. The order of the rows does not matter to
// it.
const Check kChecks[] = {
    {"ProcessingTimeLimit70", &BehaviorInfo::IsAudioRendererProcessingTimeLimit70PercentSupported, 1},
    {"Splitter", &BehaviorInfo::IsSplitterSupported, 2},
    {"AdpcmLoopContext", &BehaviorInfo::IsAdpcmLoopContextBugFixed, 2},
    {"LongSizePreDelay", &BehaviorInfo::IsLongSizePreDelaySupported, 3},
    {"ProcessingTimeLimit75", &BehaviorInfo::IsAudioRendererProcessingTimeLimit75PercentSupported, 4},
    {"PlayedSampleCountReset", &BehaviorInfo::IsVoicePlayedSampleCountResetAtLoopPointSupported, 5},
    {"PitchAndSrcSkipped", &BehaviorInfo::IsVoicePitchAndSrcSkippedSupported, 5},
    {"SplitterBugFixed", &BehaviorInfo::IsSplitterBugFixed, 5},
    {"FlushVoiceWaveBuffers", &BehaviorInfo::IsFlushVoiceWaveBuffersSupported, 5},
    {"ElapsedFrameCount", &BehaviorInfo::IsElapsedFrameCountSupported, 5},
    {"ProcessingTimeLimit80", &BehaviorInfo::IsAudioRendererProcessingTimeLimit80PercentSupported, 5},
    {"VariadicCommandBuffer", &BehaviorInfo::IsVariadicCommandBufferSizeSupported, 5},
    {"PerformanceMetricsV2", &BehaviorInfo::IsPerformanceMetricsDataFormatVersion2Supported, 5},
    {"EstimatorV2", &BehaviorInfo::IsCommandProcessingTimeEstimatorVersion2Supported, 5},
    {"BiquadStateClear", &BehaviorInfo::IsBiquadFilterEffectStateClearBugFixed, 6},
    {"BiquadFloat", &BehaviorInfo::UseBiquadFilterFloatProcessing, 7},
    {"VolumeQ23", &BehaviorInfo::IsVolumeMixParameterPrecisionQ23Supported, 7},
    {"MixDirtyOnly", &BehaviorInfo::IsMixInParameterDirtyOnlyUpdateSupported, 7},
    {"WaveBufferV2", &BehaviorInfo::IsWaveBufferVer2Supported, 8},
    {"EstimatorV3", &BehaviorInfo::IsCommandProcessingTimeEstimatorVersion3Supported, 8},
    {"EffectInfoV2", &BehaviorInfo::IsEffectInfoVersion2Supported, 9},
    {"EstimatorV4", &BehaviorInfo::IsCommandProcessingTimeEstimatorVersion4Supported, 10},
    {"EstimatorV5", &BehaviorInfo::IsCommandProcessingTimeEstimatorVersion5Supported, 10},
    {"MultiTapBiquad", &BehaviorInfo::UseMultiTapBiquadFilterProcessing, 10},
    {"DelayChannelMapping", &BehaviorInfo::IsDelayChannelMappingChanged, 11},
    {"ReverbChannelMapping", &BehaviorInfo::IsReverbChannelMappingChanged, 11},
    {"I3dl2ChannelMapping", &BehaviorInfo::IsI3dl2ReverbChannelMappingChanged, 11},
    {"SplitterBiquad", &BehaviorInfo::IsBiquadFilterParameterForSplitterEnabled, 12},
    {"SplitterPrevVolumeReset", &BehaviorInfo::IsSplitterPrevVolumeResetSupported, 13},
    {"SplitterV2b", &BehaviorInfo::IsSplitterDestinationV2bSupported, 15},
    {"VoiceInParameterV2", &BehaviorInfo::IsVoiceInParameterV2Supported, 15},
};

// Tries each row at revisions 0 to 15, once as a plain number and once as a magic, so a check that
// is off by one fails on one side of its minimum. For a minimum of 5, revision 4 must give false
// and 5 must give true.
TEST(BehaviorInfo, EveryCheckSwitchesAtItsRevisionForNumbersAndMagics) {
    for (const Check& check : kChecks) {
        for (u32 revision = 0; revision <= 15; ++revision) {
            for (const u32 value : {revision, Rev(revision)}) {
                // A new object for each value keeps an earlier revision from carrying over.
                BehaviorInfo behavior;
                behavior.SetUserLibRevision(value);
                EXPECT_EQ((behavior.*check.check)(), revision >= check.minimum)
                    << check.name << " at revision value " << std::hex << value;
            }
        }
    }
    // An unknown tag logs an error, so an empty log shows that the checks asked for tags the table
    // knows.
    EXPECT_TRUE(LogCapture::Take().empty());
}

TEST(BehaviorInfo, TheSupportTableHasEveryTagButTwentyFour) {
    // Pairs of tag number and lowest revision. They cover 0 to 31 except 24, which is tried on its
    // own at the end.
    const std::pair<u32, u32> table[] = {{19, 1},  {21, 2},  {20, 2},  {22, 3},  {23, 4},  {18, 4},  {10, 5},
                                         {11, 5},  {12, 5},  {13, 5},  {14, 5},  {17, 5},  {15, 5},  {16, 5},
                                         {2, 5},   {9, 6},   {6, 7},   {7, 7},   {8, 7},   {5, 8},   {1, 8},
                                         {4, 9},   {0, 10},  {3, 10},  {25, 11}, {26, 11}, {27, 11}, {29, 12},
                                         {28, 13}, {30, 15}, {31, 15}};
    for (const auto& [tag, minimum] : table) {
        const auto support_tag = static_cast<SupportTags>(tag);
        // The smallest minimum here is 1, so the subtraction cannot wrap below revision 0.
        EXPECT_FALSE(CheckFeatureSupported(support_tag, minimum - 1)) << tag;
        EXPECT_TRUE(CheckFeatureSupported(support_tag, minimum)) << tag;
        EXPECT_TRUE(CheckFeatureSupported(support_tag, Rev(minimum))) << tag;
        EXPECT_FALSE(CheckFeatureSupported(support_tag, 0)) << tag;
    }
    EXPECT_TRUE(LogCapture::Take().empty());
    // Even the highest revision of the table does not enable a missing tag. The log was emptied
    // just before, so the single line compared next must come from this call.
    EXPECT_FALSE(CheckFeatureSupported(static_cast<SupportTags>(24), 15));
    EXPECT_EQ(LogCapture::Take(), std::vector<std::string>{"Error: Invalid SupportTag 24!"});
}

TEST(BehaviorInfo, RevisionNumbersAndMagics) {
    EXPECT_EQ(Rev(4), 0x34564552u);
    struct Case {
        u32 value;
        u32 number;
    } cases[] = {{0x34564552, 4}, {4, 4}, {0x100, 207}, {255, 255}, {Rev(11), 11}, {11, 11}, {Rev(15), 15}};
    // Values up to 255 come back as plain numbers, while larger ones are read as magics. 0x100 is
    // the first of those: 0x100 minus Rev(0) wraps to 0xCFA9BBAE in 32 bits, whose top byte 0xCF
    // is 207.
    for (const Case& c : cases) {
        BehaviorInfo behavior;
        behavior.SetUserLibRevision(c.value);
        EXPECT_EQ(behavior.GetUserRevisionNum(), c.number) << std::hex << c.value;
    }
    BehaviorInfo behavior;
    // The process revision is there before any user revision is set.
    EXPECT_EQ(behavior.GetProcessRevisionNum(), 15u);
    EXPECT_EQ(behavior.GetProcessRevision(), 0x3F564552u);
    behavior.SetUserLibRevision(Rev(11));
    EXPECT_EQ(behavior.GetUserRevision(), 0x3B564552u);
    // A plain number is read back in the magic form too, so both ways of setting revision 11 end
    // in the same value.
    behavior.SetUserLibRevision(11);
    EXPECT_EQ(behavior.GetUserRevision(), 0x3B564552u);
    behavior.SetUserLibRevision(4);
    EXPECT_EQ(behavior.GetPerformanceMetricsDataFormat(), 1u);
    behavior.SetUserLibRevision(5);
    EXPECT_EQ(behavior.GetPerformanceMetricsDataFormat(), 2u);
    // Changing the revision leaves this flag off; it takes UpdateFlags to turn it on.
    EXPECT_FALSE(behavior.IsMemoryForceMappingEnabled());
    behavior.UpdateFlags(3);
    EXPECT_TRUE(behavior.IsMemoryForceMappingEnabled());
}

// The list holds ten errors, yet an error that no longer fits is still logged. The rising
// addresses tell the entries apart.
TEST(BehaviorInfo, ElevenErrorsKeepTenAndLogEleven) {
    BehaviorInfo behavior;
    // Drops lines left from earlier, since the count of lines below must be exact.
    LogCapture::Take();
    for (u32 i = 0; i < 11; ++i) {
        behavior.AppendError({0x5499, 0, 0x1000 + i});
    }
    const auto lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "Error: Error during RequestUpdate, reporting code 5499 address 00001000");
    EXPECT_EQ(lines[10], "Error: Error during RequestUpdate, reporting code 5499 address 0000100A");
    EXPECT_EQ(behavior.GetErrorCount(), 10u);

    std::array<BehaviorInfo::ErrorInfo, 10> copied;
    // Filled with non-zero values, so that a zero found after the copy must have been written by
    // it.
    copied.fill({1, 1, 1});
    u32 count = 0;
    behavior.CopyErrorInfo(copied, count);
    EXPECT_EQ(count, 10u);
    // The tenth error, i = 9, is the last one kept. The eleventh, with address 0x100A, is dropped
    // and does not push out an older one.
    EXPECT_EQ(copied[9].address, 0x1009u);

    behavior.ClearError();
    behavior.AppendError({0x299, 0, 0});
    copied.fill({1, 1, 1});
    // With one error stored, the copy also has to zero entries 1 to 9, which still hold the filler
    // from the line above.
    behavior.CopyErrorInfo(copied, count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(copied[0].error_code, 0x299u);
    EXPECT_EQ(copied[1].error_code, 0u);
    EXPECT_EQ(copied[9].address, 0u);
    // Takes away the line this AppendError logged, because other tests expect an empty log.
    LogCapture::Take();
}

// Remembers the device volume and does nothing else. It hands out no streams, so it suits only
// tests that never play through it.
struct FakeSink : ::AudioCore::Sink::Sink {
    void CloseStream(::AudioCore::Sink::SinkStream*) override {}
    void CloseStreams() override {}
    ::AudioCore::Sink::SinkStream* AcquireSinkStream(Core::System&, u32, const std::string&, ::AudioCore::Sink::StreamType) override {
        return nullptr;
    }
    f32 GetDeviceVolume() const override { return volume; }
    void SetDeviceVolume(f32 v) override { volume = v; }
    void SetSystemVolume(f32) override {}
    f32 volume = 1.0f;
};

// Reads each name up to its first NUL, so it must only be given entries that the device has filled
// in.
std::vector<std::string> Names(std::span<const AudioDevice::AudioDeviceName> names) {
    std::vector<std::string> out;
    for (const auto& name : names) {
        out.emplace_back(name.name.data());
    }
    return out;
}

TEST(AudioDevice, NameListsFollowTheRevisionAndTheSpan) {
    FakeSink sink;
    std::array<AudioDevice::AudioDeviceName, 5> names;
    const std::vector<std::string> usb{"AudioStereoJackOutput", "AudioBuiltInSpeakerOutput", "AudioTvOutput",
                                       "AudioUsbDeviceOutput"};
    // The USB name appears from revision 4 on, whichever form the revision is given in.
    for (const u32 revision : {Rev(4), 4u}) {
        AudioDevice device(sink, 1, revision);
        ASSERT_EQ(device.ListAudioDeviceName(names), 4u);
        EXPECT_EQ(Names(std::span(names).first(4)), usb);
    }
    AudioDevice rev3(sink, 1, Rev(3));
    ASSERT_EQ(rev3.ListAudioDeviceName(names), 3u);
    // Below revision 4 the first three names stay in the same order and only the last is missing.
    EXPECT_EQ(Names(std::span(names).first(3)), std::vector<std::string>(usb.begin(), usb.begin() + 3));
    // The returned count is bounded by the span: two of three names fit here, and an empty span
    // gives 0.
    EXPECT_EQ(rev3.ListAudioDeviceName(std::span(names).first(2)), 2u);
    EXPECT_EQ(rev3.ListAudioDeviceName({}), 0u);
    // The output list is a separate one with its own order, and it overwrites the entries of names
    // filled above.
    ASSERT_EQ(rev3.ListAudioOutputDeviceName(names), 3u);
    EXPECT_EQ(Names(std::span(names).first(3)),
              (std::vector<std::string>{"AudioBuiltInSpeakerOutput", "AudioTvOutput", "AudioExternalOutput"}));
    rev3.SetDeviceVolumes(0.25f);
    // The name matches none in the lists, yet the volume just set is returned.
    EXPECT_EQ(rev3.GetDeviceVolume("anything"), 0.25f);
    // The name is NUL-terminated and zero-padded.
    EXPECT_EQ(names[1].name[13], '\0');
    // Entry 1 now holds AudioTvOutput, 13 characters long, so index 13 is its terminator. The
    // longer AudioBuiltInSpeakerOutput had a letter at that index before, so the shorter name must
    // have cleared it.
    EXPECT_EQ(names[1].name[255], '\0');
}

} // namespace BehaviorTest
