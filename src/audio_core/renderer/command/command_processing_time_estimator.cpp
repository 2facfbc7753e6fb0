/*
 * Estimates the DSP time of a renderer command from its type, its contents and the frame's sample
 * count, with one Estimate overload per command type. The version 1 methods work from simple
 * formulas that scale with pitch, samples or channels, or return constants. The measured methods
 * serve versions 2 to 5: they turn the sample count into a table column, then read a cost or
 * evaluate a line fitted per column. Input the tables have no entry for is logged and costs 0, so
 * a bad record adds nothing to a total. CreateCommandProcessingTimeEstimator picks the version
 * from the behavior info and fixes the sample and buffer counts for the estimator it returns.
 */
#include "audio_core/renderer/command/command_processing_time_estimator.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "audio_core/renderer/behavior/behavior_info.h"
#include "audio_core/renderer/game_records.h"
#include "common/logging/log.h"

namespace AudioCore::Renderer {

namespace {

// Costs are computed in float and truncated toward zero as the DSP's
// conversion does: negative and NaN give 0, too large saturates (the pitch
// and the rates are the game's).
template <typename Float>
u32 ToTime(Float value) {
    // Written as a negated comparison because NaN fails every comparison and so has to land in
    // this branch. A value between 0 and 1 passes it and is truncated to 0 below.
    if (!(value > Float{0})) {
        return 0;
    }
    // 4294967296 is 2^32, the first value a u32 cannot hold, and float represents it exactly.
    // Casting a value that large would be undefined behavior, so it is replaced before the cast.
    return value >= Float{4294967296.0} ? UINT32_MAX : static_cast<u32>(value);
}

// The channel count of an effect record's parameter copy.
template <typename Body>
u16 EffectChannelCount(const Body& body) {
    // Copied out byte by byte, so the parameter bytes need no particular alignment for a u16. The
    // offset comes from the head that the channel effects' parameters start with.
    u16 count;
    std::memcpy(&count, body.parameter.data() + offsetof(ZuntChannelEffectHead, channel_count), sizeof(count));
    return count;
}

template <typename Body>
ZuntLightLimiterParameter LimiterParameter(const Body& body) {
    // The copy below takes the size of the struct, so a struct that outgrew the record would read
    // past it. This stops the build as soon as the two sizes differ.
    static_assert(sizeof(ZuntLightLimiterParameter) == sizeof(body.parameter));
    ZuntLightLimiterParameter parameter;
    std::memcpy(&parameter, body.parameter.data(), sizeof(parameter));
    return parameter;
}

// Entries of a grouped mix ramp that mix anything (a NaN counts).
f32 ActiveGroupedBuffers(const MixRampGroupedBody& body) {
    // The count comes from the command record. Clamping it first keeps a negative value from
    // becoming a huge size_t and keeps the loop within 24 entries.
    const size_t count = static_cast<size_t>(std::clamp(body.buffer_count, 0, 24));
    size_t active = 0;
    for (size_t i = 0; i < count; ++i) {
        // Either end of the ramp is enough: a fade from 0.5 to 0 still has to be mixed, while 0 to
        // 0 is skipped. Negating the equality is what makes a NaN count.
        active += (!(body.volumes[i] == 0.0f) || !(body.prev_volumes[i] == 0.0f)) ? 1 : 0;
    }
    return static_cast<f32>(active);
}

// Index of 1, 2, 4 or 6 channels in the effect tables.
bool ChannelColumn(u16 channel_count, size_t& index) {
    // The index is written only for a supported count, so callers must test the result before
    // using it. With 4 channels it is 2; with 0, 3 or 5 it stays as it was and the caller returns
    // 0.
    switch (channel_count) {
    case 1:
        index = 0;
        return true;
    case 2:
        index = 1;
        return true;
    case 4:
        index = 2;
        return true;
    case 6:
        index = 3;
        return true;
    default:
        LOG_ERROR(Service_Audio, "Invalid channel count {}", channel_count);
        return false;
    }
}

using ChannelCosts = std::array<u32, 4>;
// Per sample count (160, 240): enabled, disabled.
struct EffectCosts {
    // Indexed by the column from Column (0 for 160 samples, 1 for 240), then by the index from
    // ChannelColumn.
    std::array<ChannelCosts, 2> enabled;
    std::array<ChannelCosts, 2> disabled;
};

// The values index the rows of Version2Effects and Version3Effects, so the order here and the
// order of the rows must change together. EffectKinds is the row count, not an effect.
enum EffectKind : u32 { Delay, Reverb, I3dl2Reverb, LightLimiter1, EffectKinds };

// [kind]: version 2, then versions 3 and 4 (version 5 differs for the light
// limiter only).
constexpr std::array<EffectCosts, EffectKinds> Version2Effects{{
    {{{{41635, 97861, 192515, 301755}, {8770, 25741, 47551, 81629}}},
     {{{578, 663, 703, 760}, {521, 585, 629, 713}}}},
    {{{{97192, 103278, 109579, 115065}, {136463, 145749, 154796, 161968}}},
     {{{492, 554, 595, 656}, {495, 527, 598, 666}}}},
    {{{{138836, 135428, 199181, 247345}, {199952, 195199, 290575, 363494}}},
     {{{718, 751, 797, 867}, {534, 570, 660, 694}}}},
    {}, // the light limiter is 0 in version 2
}};
// Example: an enabled delay with 2 channels at 240 samples reads [Delay].enabled[1][1], which is
// 37197; the same delay disabled costs 977.
constexpr std::array<EffectCosts, EffectKinds> Version3Effects{{
    {{{{8929, 25500, 47759, 82203}, {11941, 37197, 69749, 120042}}},
     {{{1295, 1213, 942, 1001}, {997, 977, 792, 875}}}},
    {{{{81475, 84975, 91625, 95332}, {120174, 125262, 135751, 141129}}},
     {{{536, 588, 643, 705}, {617, 659, 711, 778}}}},
    {{{{116754, 125912, 146336, 165812}, {170292, 183875, 214696, 243846}}},
     {{{735, 766, 834, 875}, {508, 582, 626, 682}}}},
    {{{{21392, 26829, 32405, 52218}, {30555, 39010, 48270, 76711}}},
     {{{897, 931, 975, 1016}, {874, 921, 945, 992}}}},
}};
// These two replace the enabled limiter row of Version3Effects in version 5. With 4 channels at
// 240 samples the cost is 37354 instead of 48270. The disabled costs still come from the version 3
// table.
constexpr ChannelCosts Version5LimiterEnabled160{21508, 23120, 26270, 40471};
constexpr ChannelCosts Version5LimiterEnabled240{30565, 32812, 37354, 58486};

// Light limiter version 2 with statistics, versions 3 and 4.
constexpr std::array<ChannelCosts, 2> Limiter2StatisticsV3{{{23308, 29954, 35807, 58339},
                                                            {33526, 43549, 52190, 85526}}};
// Version 5, enabled, per processing mode and sample count.
constexpr std::array<std::array<ChannelCosts, 2>, 2> Limiter2StatisticsV5{{
    {{{23639, 24666, 28876, 47096}, {33875, 35199, 41371, 68370}}},
    {{{23639, 29954, 35807, 58339}, {33942, 28698, 34774, 61897}}},
}};
// Costs for version 5 with statistics off, laid out like the table above: processing mode, column,
// channel index.
constexpr std::array<std::array<ChannelCosts, 2>, 2> Limiter2PlainV5{{
    {{{897, 931, 975, 1016}, {30565, 32812, 37354, 58486}}},
    {{{897, 931, 975, 1016}, {30610, 26322, 30369, 51892}}},
}};

// Read in version 5 only, as the earlier versions give the compressor no cost. Example: enabled, 6
// channels, 160 samples gives 83361.
constexpr EffectCosts CompressorV5{{{{34430, 44253, 63827, 83361}, {51095, 65693, 95382, 124509}}},
                                   {{{630, 638, 705, 782}, {840, 826, 901, 965}}}};

// Data sources of versions 3 to 5: a and b of x a + b, per format (PCM
// 16-bit, PCM float, ADPCM), quality and sample count.
struct Line {
    // The slope, the cost per unit of x; b is the cost at x = 0.
    f32 a;
    f32 b;
};
// The first index is a SourceFormat, so the rows must stay in that enum's order. The second is the
// SRC quality, 0 to 2, and the third the column. ADPCM at quality 1 and 160 samples uses a =
// 1829.285 and b = 9607.814.
constexpr std::array<std::array<std::array<Line, 2>, 3>, 3> SourceLines{{
    {{{{{427.52f, 6329.442f}, {710.143f, 7853.286f}}},
      {{{371.876f, 8049.415f}, {610.487f, 10138.842f}}},
      {{{423.43f, 5062.659f}, {676.722f, 5810.962f}}}}},
    {{{{{1672.026f, 7681.211f}, {2550.414f, 9663.969f}}},
      {{{1672.982f, 9038.011f}, {2522.303f, 11758.571f}}},
      {{{1673.216f, 6027.577f}, {2537.061f, 7369.309f}}}}},
    {{{{{1827.665f, 7913.808f}, {2756.372f, 9736.702f}}},
      {{{1829.285f, 9607.814f}, {2731.308f, 12154.379f}}},
      {{{1824.609f, 6517.476f}, {2732.152f, 7929.442f}}}}},
}};
enum SourceFormat : u32 { Pcm16, PcmFloat, Adpcm };

// A fixed cost per sample count.
u32 Pick(size_t column, u32 at160, u32 at240) {
    return column == 0 ? at160 : at240;
}

} // namespace

// Version 1.

u32 CommandProcessingTimeEstimatorVersion1::Estimate(const PcmInt16DataSourceVersion1Command& command) const {
    // Depends on the pitch alone, not on the sample count. A pitch of 32768 gives 0.25 * 32768 *
    // 1.2 = 9830.4, returned as 9830.
    return ToTime(0.25f * command.body.pitch * 1.2f);
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const PcmInt16DataSourceVersion2Command& command) const {
    return ToTime(0.25f * command.body.pitch * 1.2f);
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const PcmFloatDataSourceVersion1Command&) const {
    // Version 1 has no cost for float PCM sources; they add 0 to an estimate.
    return 0;
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const PcmFloatDataSourceVersion2Command&) const {
    return 0;
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const AdpcmDataSourceVersion1Command& command) const {
    // The PCM formula with a larger factor: a pitch of 32768 gives 18087 against 9830 for 16-bit
    // PCM.
    return ToTime(0.46f * command.body.pitch * 1.2f);
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const AdpcmDataSourceVersion2Command& command) const {
    return ToTime(0.46f * command.body.pitch * 1.2f);
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const VolumeCommand&) const {
    // Version 1 accepts any sample count, since it multiplies by it instead of looking up a
    // column. For 240 samples this is 240 * 8.8 * 1.2 = 2534.4, returned as 2534.
    return ToTime(static_cast<f32>(sample_count) * 8.8f * 1.2f);
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const VolumeRampCommand&) const {
    return ToTime(static_cast<f32>(sample_count) * 9.8f * 1.2f);
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const BiquadFilterCommand&) const {
    return ToTime(static_cast<f32>(sample_count) * 58.0f * 1.2f);
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const MixCommand&) const {
    return ToTime(static_cast<f32>(sample_count) * 10.0f * 1.2f);
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const MixRampCommand&) const {
    return ToTime(static_cast<f32>(sample_count) * 14.4f * 1.2f);
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const MixRampGroupedCommand& command) const {
    // The cost of one mix ramp times the entries that mix something. Three active entries at 240
    // samples give 4147.2 * 3 = 12441.6, returned as 12441; a group whose volumes are all 0 costs
    // 0.
    return ToTime(static_cast<f32>(sample_count) * 14.4f * 1.2f * ActiveGroupedBuffers(command.body));
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const DepopPrepareCommand&) const {
    return 1080;
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const DepopForMixBuffersCommand& command) const {
    return ToTime(static_cast<f32>(sample_count) * 8.9f * static_cast<f32>(command.body.count));
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const DelayCommand& command) const {
    // Grows with samples and channels: 240 samples and 2 channels give 240 * 2 * 202.5 = 97200.
    // The channel count is used as a plain factor, so no list of valid counts applies here.
    return ToTime(static_cast<f32>(sample_count) * static_cast<f32>(EffectChannelCount(command.body)) * 202.5f);
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const UpsampleCommand&) const {
    return 357915;
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const DownMix6chTo2chCommand&) const {
    return 16108;
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const AuxCommand& command) const {
    return command.enabled ? 15956 : 3765;
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const DeviceSinkCommand&) const {
    return 10042;
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const CircularBufferSinkCommand&) const {
    return 55;
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const ReverbCommand& command) const {
    // A disabled reverb costs nothing in version 1, whereas the measured versions have a small
    // cost for it in their tables.
    if (!command.enabled) {
        return 0;
    }
    return ToTime(static_cast<f32>(EffectChannelCount(command.body)) * static_cast<f32>(sample_count) * 750.0f *
                  1.2f);
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const I3dl2ReverbCommand& command) const {
    if (!command.enabled) {
        return 0;
    }
    return ToTime(static_cast<f32>(EffectChannelCount(command.body)) * static_cast<f32>(sample_count) * 530.0f *
                  1.2f);
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const PerformanceCommand&) const {
    return 1454;
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const ClearMixBufferCommand&) const {
    // Uses the estimator's own buffer count, as the clear covers the whole set of mix buffers.
    // With 240 samples and 24 buffers it is 240 * 0.83 * 24 * 1.2 = 5736.96, returned as 5736.
    return ToTime(static_cast<f32>(sample_count) * 0.83f * static_cast<f32>(buffer_count) * 1.2f);
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const CopyMixBufferCommand&) const {
    // Version 1 gives no cost to this command, nor to the limiter, multi-tap, capture and
    // compressor commands below.
    return 0;
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const LightLimiterVersion1Command&) const {
    return 0;
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const LightLimiterVersion2Command&) const {
    return 0;
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const MultiTapBiquadFilterCommand&) const {
    return 0;
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const CaptureCommand&) const {
    return 0;
}
u32 CommandProcessingTimeEstimatorVersion1::Estimate(const CompressorCommand&) const {
    return 0;
}

// Versions 2 to 5.

bool MeasuredCommandProcessingTimeEstimator::Column(size_t& column) const {
    // The measured costs exist for these two frame lengths only. The column is written on success
    // alone, so callers must return before using it when this is false.
    if (sample_count == 160 || sample_count == 240) {
        column = sample_count == 160 ? 0 : 1;
        return true;
    }
    LOG_ERROR(Service_Audio, "Invalid sample count {}", sample_count);
    return false;
}

// Shared by the source commands of all formats. version2_form tells the second form of a command
// from the first and matters from version 3 on, where it shifts x and selects the quality row.
u32 MeasuredCommandProcessingTimeEstimator::DataSource(const PcmDataSourceBody& body, u32 format,
                                                       bool version2_form) const {
    size_t column;
    if (!Column(column)) {
        return 0;
    }
    // Column has accepted the sample count by now, so the divisor is 160 or 240 and not 0. A 48000
    // Hz source gives r = 48000 / 200 / 240 = 1 at 240 samples, and 1.5 at 160.
    const f32 r = static_cast<f32>(body.sample_rate) / 200.0f / static_cast<f32>(sample_count);
    if (version == 2) {
        const f32 x = r * 2.0f * body.pitch;
        if (format != Adpcm) {
            return ToTime(column == 0 ? x * 749.269f + 6138.94f : x * 1195.456f + 7797.047f);
        }
        // The 240-sample line is evaluated in double and the 160-sample line in float. Making both
        // the same type could change the truncated result.
        return column == 0 ? ToTime(x * 2125.588f + 9039.47f)
                           : ToTime(static_cast<double>(x) * 3564.088 + 6225.471);
    }
    size_t quality = 0;
    // The factor is close to 1/32768, so a pitch of 32768 leaves x at about r. For 16-bit PCM at
    // 48000 Hz and 240 samples the first form then costs 710.143 + 7853.286, returned as 8563.
    f32 x = r * body.pitch * 0.000030518f;
    if (version2_form) {
        // The second form's lines start at x = 1, so the same source costs b alone, 7853. Below
        // that the slope lowers the cost: a pitch of 0 gives x = -1 and 7853.286 - 710.143,
        // returned as 7143.
        x = x - 1.0f;
        quality = body.src_quality;
        // The quality comes from the command record and indexes a table of three rows, so it is
        // checked before the lookup.
        if (quality > 2) {
            LOG_ERROR(Service_Audio, "Invalid SRC quality {}", body.src_quality);
            return 0;
        }
    }
    const Line& line = SourceLines[format][quality][column];
    return ToTime(x * line.a + line.b);
}

u32 MeasuredCommandProcessingTimeEstimator::DataSource(const AdpcmDataSourceVersion1Body& body) const {
    // The ADPCM version 1 body is a type of its own. Its source fields are moved into a zeroed PCM
    // body so that the same formula serves it, with quality row 0 because the form flag is false.
    PcmDataSourceBody head{};
    head.src_quality = body.src_quality;
    head.sample_rate = body.sample_rate;
    head.pitch = body.pitch;
    return DataSource(head, Adpcm, false);
}

u32 MeasuredCommandProcessingTimeEstimator::Effect(u32 kind, bool enabled, u16 channel_count) const {
    size_t column;
    size_t channels;
    // The sample count is checked first; if it is invalid, the channel count is neither checked
    // nor logged. Past this point both indices are set.
    if (!Column(column) || !ChannelColumn(channel_count, channels)) {
        return 0;
    }
    // Only the enabled limiter differs in version 5. Disabled, it goes on to the version 3 table,
    // as do the other effects in versions 3 to 5.
    if (version == 5 && kind == LightLimiter1 && enabled) {
        return (column == 0 ? Version5LimiterEnabled160 : Version5LimiterEnabled240)[channels];
    }
    const EffectCosts& costs = (version == 2 ? Version2Effects : Version3Effects)[kind];
    return (enabled ? costs.enabled : costs.disabled)[column][channels];
}

u32 MeasuredCommandProcessingTimeEstimator::Estimate(const PcmInt16DataSourceVersion1Command& command) const {
    return DataSource(command.body, Pcm16, false);
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const PcmInt16DataSourceVersion2Command& command) const {
    return DataSource(command.body, Pcm16, true);
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const PcmFloatDataSourceVersion1Command& command) const {
    return DataSource(command.body, PcmFloat, false);
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const PcmFloatDataSourceVersion2Command& command) const {
    return DataSource(command.body, PcmFloat, true);
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const AdpcmDataSourceVersion1Command& command) const {
    return DataSource(command.body);
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const AdpcmDataSourceVersion2Command& command) const {
    return DataSource(command.body, Adpcm, true);
}

u32 MeasuredCommandProcessingTimeEstimator::Estimate(const VolumeCommand&) const {
    size_t c;
    // Column must be tested before c is read, since c has no value until it succeeds. The same
    // pattern is used by the fixed-cost commands below.
    return !Column(c) ? 0 : version == 2 ? Pick(c, 1280, 1737) : Pick(c, 1311, 1713);
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const VolumeRampCommand&) const {
    size_t c;
    return !Column(c) ? 0 : version == 2 ? Pick(c, 1403, 1884) : Pick(c, 1425, 1700);
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const BiquadFilterCommand&) const {
    size_t c;
    return !Column(c) ? 0 : version == 2 ? Pick(c, 4813, 6915) : Pick(c, 4173, 5585);
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const MixCommand&) const {
    size_t c;
    return !Column(c) ? 0 : version == 2 ? Pick(c, 1342, 1833) : Pick(c, 1402, 1853);
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const MixRampCommand&) const {
    size_t c;
    return !Column(c) ? 0 : version == 2 ? Pick(c, 1859, 2286) : Pick(c, 1968, 2459);
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const MixRampGroupedCommand& command) const {
    size_t c;
    if (!Column(c)) {
        return 0;
    }
    // Each active entry has a fixed price here. Three of them in version 2 at 160 samples give 3 *
    // 1159.2 = 3477.6, returned as 3477.
    const f32 n = ActiveGroupedBuffers(command.body);
    if (version == 2) {
        return ToTime(n * (c == 0 ? 1159.2f : 1738.8f));
    }
    return ToTime(n * (c == 0 ? 1073.28f : 1546.32f));
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const DepopPrepareCommand&) const {
    // From version 3 on the cost is 0 whatever the frame length, so the sample count is not
    // checked or logged.
    if (version != 2) {
        return 0;
    }
    size_t c;
    return Column(c) ? Pick(c, 306, 293) : 0;
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const DepopForMixBuffersCommand&) const {
    size_t c;
    // A fixed cost per frame length; the number of buffers in the command plays no part, unlike in
    // version 1.
    return !Column(c) ? 0 : version == 2 ? Pick(c, 762, 726) : Pick(c, 739, 910);
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const DelayCommand& command) const {
    return Effect(Delay, command.enabled, EffectChannelCount(command.body));
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const UpsampleCommand&) const {
    size_t c;
    return !Column(c) ? 0 : version == 2 ? Pick(c, 292000, 0) : Pick(c, 312990, 0);
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const DownMix6chTo2chCommand&) const {
    size_t c;
    return !Column(c) ? 0 : version == 2 ? Pick(c, 10009, 14577) : Pick(c, 9949, 14679);
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const AuxCommand& command) const {
    size_t c;
    if (!Column(c)) {
        return 0;
    }
    if (version == 2) {
        return command.enabled ? Pick(c, 489, 485) : Pick(c, 7177, 9499);
    }
    return command.enabled ? Pick(c, 7182, 9435) : Pick(c, 472, 462);
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const DeviceSinkCommand& command) const {
    size_t c;
    if (!Column(c)) {
        return 0;
    }
    const u32 inputs = command.body.input_count;
    // Costs exist for stereo and six-channel output only. Another count is logged and costs 0
    // rather than taking the price of the nearer one.
    if (inputs != 2 && inputs != 6) {
        LOG_ERROR(Service_Audio, "Invalid input count {}", inputs);
        return 0;
    }
    if (version == 2) {
        return inputs == 2 ? Pick(c, 9261, 9336) : Pick(c, 9336, 9566);
    }
    return inputs == 2 ? Pick(c, 8979, 9221) : Pick(c, 9177, 9725);
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const CircularBufferSinkCommand& command) const {
    size_t c;
    if (!Column(c)) {
        return 0;
    }
    const f32 inputs = static_cast<f32>(command.body.input_count);
    // Version 2 adds a base cost to the cost per input; later versions charge per input alone, so
    // 0 inputs cost 0 there. Six inputs at 160 samples give 6406 in version 2 and 3186 after it.
    if (version == 2) {
        return ToTime(c == 0 ? inputs * 853.629f + 1284.517f : inputs * 1726.021f + 1369.683f);
    }
    return ToTime(inputs * (c == 0 ? 531.069f : 770.257f));
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const ReverbCommand& command) const {
    return Effect(Reverb, command.enabled, EffectChannelCount(command.body));
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const I3dl2ReverbCommand& command) const {
    return Effect(I3dl2Reverb, command.enabled, EffectChannelCount(command.body));
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const PerformanceCommand&) const {
    size_t c;
    return !Column(c) ? 0 : version == 2 ? Pick(c, 489, 491) : Pick(c, 498, 489);
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const ClearMixBufferCommand&) const {
    size_t c;
    if (!Column(c)) {
        return 0;
    }
    const f32 buffers = static_cast<f32>(buffer_count);
    if (version == 2) {
        return ToTime(c == 0 ? buffers * 260.4f + 139.65f : buffers * 668.85f + 193.2f);
    }
    // One buffer fewer than the count is charged. With 24 buffers at 240 samples that is 23 *
    // 440.681 = 10135.663, returned as 10135. The subtraction is done in float, so 0 buffers give
    // a negative value, which ToTime turns into 0.
    return ToTime((buffers - 1.0f) * (c == 0 ? 266.645f : 440.681f));
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const CopyMixBufferCommand&) const {
    size_t c;
    return !Column(c) ? 0 : version == 2 ? Pick(c, 836, 1000) : Pick(c, 842, 986);
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const LightLimiterVersion1Command& command) const {
    // Version 2 has no limiter costs. Returning here also skips the checks and log messages for a
    // bad sample or channel count.
    if (version == 2) {
        return 0;
    }
    return Effect(LightLimiter1, command.enabled, EffectChannelCount(command.body));
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const LightLimiterVersion2Command& command) const {
    if (version == 2) {
        return 0;
    }
    const auto parameter = LimiterParameter(command.body);
    const bool statistics = parameter.statistics_enabled != 0;
    if (version != 5) {
        // In versions 3 and 4 statistics raise the cost only while the limiter runs; the other
        // cases share the version 1 limiter's table. Enabled with 2 channels at 240 samples, it
        // costs 43549 with statistics and 39010 without.
        if (!command.enabled || !statistics) {
            return Effect(LightLimiter1, command.enabled, parameter.head.channel_count);
        }
        size_t c;
        size_t channels;
        if (!Column(c) || !ChannelColumn(parameter.head.channel_count, channels)) {
            return 0;
        }
        return Limiter2StatisticsV3[c][channels];
    }
    size_t c;
    if (!Column(c)) {
        return 0;
    }
    // The mode indexes a table of two rows, but only for an enabled limiter, so a disabled one is
    // priced whatever its mode holds. Checking before the cast below also keeps a negative mode
    // from becoming a large index.
    if (command.enabled && parameter.processing_mode != 0 && parameter.processing_mode != 1) {
        LOG_ERROR(Service_Audio, "Invalid processing mode {}", parameter.processing_mode);
        return 0;
    }
    size_t channels;
    if (!ChannelColumn(parameter.head.channel_count, channels)) {
        return 0;
    }
    if (!command.enabled) {
        return Version3Effects[LightLimiter1].disabled[c][channels];
    }
    // Must stay after the disabled case has returned: only an enabled limiter has had its mode
    // limited to 0 or 1.
    const auto mode = static_cast<size_t>(parameter.processing_mode);
    return (statistics ? Limiter2StatisticsV5 : Limiter2PlainV5)[mode][c][channels];
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const MultiTapBiquadFilterCommand&) const {
    // Multi-tap filters have a cost from version 4 on. The price is per command and does not
    // depend on its contents.
    if (version < 4) {
        return 0;
    }
    size_t c;
    return Column(c) ? Pick(c, 7424, 9730) : 0;
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const CaptureCommand& command) const {
    if (version < 4) {
        return 0;
    }
    size_t c;
    if (!Column(c)) {
        return 0;
    }
    return command.enabled ? Pick(c, 426, 435) : Pick(c, 4261, 5858);
}
u32 MeasuredCommandProcessingTimeEstimator::Estimate(const CompressorCommand& command) const {
    // Checked before the record is read, so versions 2 to 4 return 0 without logging a bad channel
    // or sample count.
    if (version != 5) {
        return 0;
    }
    size_t channels;
    if (!ChannelColumn(EffectChannelCount(command.body), channels)) {
        return 0;
    }
    size_t c;
    if (!Column(c)) {
        return 0;
    }
    return (command.enabled ? CompressorV5.enabled : CompressorV5.disabled)[c][channels];
}

// Asks from the newest version down, so the first match is the highest one supported. Asking in
// the other order would stop at an older version when several are supported.
u32 CommandProcessingTimeEstimatorVersion(const BehaviorInfo& behavior) {
    if (behavior.IsCommandProcessingTimeEstimatorVersion5Supported()) {
        return 5;
    }
    if (behavior.IsCommandProcessingTimeEstimatorVersion4Supported()) {
        return 4;
    }
    if (behavior.IsCommandProcessingTimeEstimatorVersion3Supported()) {
        return 3;
    }
    if (behavior.IsCommandProcessingTimeEstimatorVersion2Supported()) {
        return 2;
    }
    return 1;
}

std::unique_ptr<ICommandProcessingTimeEstimator> CreateCommandProcessingTimeEstimator(
    const BehaviorInfo& behavior, u32 sample_count, u32 buffer_count) {
    // The default case covers version 1, the only other value
    // CommandProcessingTimeEstimatorVersion returns, so the result is not null. The caller owns
    // the estimator, which keeps the counts given here; a different frame length or buffer count
    // needs a new one.
    switch (CommandProcessingTimeEstimatorVersion(behavior)) {
    case 5:
        return std::make_unique<CommandProcessingTimeEstimatorVersion5>(sample_count, buffer_count);
    case 4:
        return std::make_unique<CommandProcessingTimeEstimatorVersion4>(sample_count, buffer_count);
    case 3:
        return std::make_unique<CommandProcessingTimeEstimatorVersion3>(sample_count, buffer_count);
    case 2:
        return std::make_unique<CommandProcessingTimeEstimatorVersion2>(sample_count, buffer_count);
    default:
        return std::make_unique<CommandProcessingTimeEstimatorVersion1>(sample_count, buffer_count);
    }
}

} // namespace AudioCore::Renderer
