// The records of a command list, one class per command id. Each is the
// common 24-byte header (ICommand) followed by its body; the body layouts
// are the format shared by the writer (CommandBuffer) and the DSP side.
// Records declared with ZUNT_DSP_COMMAND run on the DSP (their files under
// mix/, sink/ and resample/); the others do nothing when run yet.
#pragma once

#include <array>
#include <string>

#include "audio_core/renderer/command/icommand.h"
#include "audio_core/renderer/performance/performance_records.h"
#include "common/common_types.h"

namespace AudioCore::Renderer {

// Fixes the memory layout of a command list: the ids, the plain body structs, and the record
// classes that place a body behind the ICommand base. A macro generates the classes and asserts
// each total size, so a field change that alters the size stops the build, while swapping two
// fields of equal size goes unnoticed. Several records share one body, and then the class and id
// alone tell them apart. State and work buffers appear as plain u64 addresses, so a record refers
// to that memory without owning it.
enum class CommandId : u8 {
    // Each value is written out, so a name inserted in the middle does not renumber the ones after
    // it.
    Invalid = 0,
    DataSourcePcmInt16Version1 = 1,
    DataSourcePcmInt16Version2 = 2,
    DataSourcePcmFloatVersion1 = 3,
    DataSourcePcmFloatVersion2 = 4,
    DataSourceAdpcmVersion1 = 5,
    DataSourceAdpcmVersion2 = 6,
    Volume = 7,
    VolumeRamp = 8,
    BiquadFilter = 9,
    Mix = 10,
    MixRamp = 11,
    MixRampGrouped = 12,
    DepopPrepare = 13,
    DepopForMixBuffers = 14,
    Delay = 15,
    Upsample = 16,
    DownMix6chTo2ch = 17,
    Aux = 18,
    DeviceSink = 19,
    CircularBufferSink = 20,
    Reverb = 21,
    I3dl2Reverb = 22,
    Performance = 23,
    ClearMixBuffer = 24,
    CopyMixBuffer = 25,
    LightLimiterVersion1 = 26,
    LightLimiterVersion2 = 27,
    MultiTapBiquadFilter = 28,
    Capture = 29,
    Compressor = 30,
};

// Bodies, offsets from the record's start in the comments.
struct CommandWaveBuffer {
    u64 buffer;
    u64 context;
    u64 buffer_size;
    u64 context_size;
    u32 start_offset;
    u32 end_offset;
    u32 loop_start_offset;
    u32 loop_end_offset;
    s32 loop_count;
    u8 loop;
    u8 stream_ended;
    std::array<u8, 2> reserved;
};
// 32 bytes of addresses and sizes, 16 of offsets, 4 of loop count and 4 of flags and reserve make
// 56. That is a multiple of 8, so the array of four in a data source takes exactly 224 bytes.
static_assert(sizeof(CommandWaveBuffer) == 56);

// Three b and two a coefficients as 16-bit integers; the float form below holds the same five. The
// reserved byte puts the first s16 on an even offset.
struct BiquadFixedParameter {
    u8 enable;
    u8 reserved;
    std::array<s16, 3> b;
    std::array<s16, 2> a;
};
static_assert(sizeof(BiquadFixedParameter) == 12);

struct BiquadFloatParameter {
    u8 enable;
    std::array<u8, 3> reserved;
    std::array<f32, 3> b;
    std::array<f32, 2> a;
};
static_assert(sizeof(BiquadFloatParameter) == 24);

struct VolumeBody { // 7, 10: volume only; 8: ramp
    u8 precision;
    u8 pad0;
    s16 input_index;
    s16 output_index;
    u16 pad1;
    // With a constant volume this is the only volume that counts; in a ramp it is the starting
    // volume and the next field is the target.
    f32 prev_volume_or_volume;
    f32 volume;
};

struct MixRampBody {
    u8 precision;
    u8 pad0;
    s16 input_index;
    s16 output_index;
    u16 pad1;
    f32 prev_volume;
    f32 volume;
    u64 previous_sample;
};

// Parallel arrays: entry i of inputs, outputs, prev_volumes and volumes describes one mix.
// buffer_count says how many entries are in use and must not exceed 24.
struct MixRampGroupedBody {
    u8 precision;
    std::array<u8, 3> pad0;
    s32 buffer_count;
    std::array<s16, 24> inputs;
    std::array<s16, 24> outputs;
    std::array<f32, 24> prev_volumes;
    std::array<f32, 24> volumes;
    u64 previous_samples;
};

// Carries both coefficient forms side by side, with separate flags for the form of the
// coefficients and the kind of processing. The indices and both forms take 2 + 2 + 12 + 24 = 40
// bytes, so state is aligned without padding.
struct BiquadFilterBody {
    s16 input;
    s16 output;
    BiquadFixedParameter parameter;
    BiquadFloatParameter parameter_float;
    u64 state;
    u8 needs_init;
    u8 use_float_processing;
    u8 has_float_coefficients;
    std::array<u8, 5> pad;
};

struct DepopPrepareBody {
    std::array<s16, 24> inputs;
    u64 previous_samples;
    s32 buffer_count;
    u32 pad;
    u64 depop_buffer;
};

struct DepopForMixBuffersBody {
    s32 input;
    s32 count;
    // An integer, so a factor below one can only be held in scaled form.
    s64 decay;
    u64 depop_buffer;
};

struct CopyMixBufferBody {
    s16 input_index;
    s16 output_index;
    u32 pad;
};

struct DownMix6chTo2chBody {
    std::array<s16, 6> inputs;
    std::array<s16, 6> outputs;
    std::array<s64, 4> down_mix_coeff;
};

struct PerformanceBody {
    // Holds a PerformanceState value as its raw u32, so writing one takes a cast.
    u32 state;
    u32 pad;
    // Has to stay 32 bytes: the 64-byte record leaves that much after the 24-byte header and the 8
    // bytes above.
    PerformanceEntryAddresses entry_address;
};

struct ReverbBody {
    std::array<s16, 6> inputs;
    std::array<s16, 6> outputs;
    std::array<u8, 68> parameter;
    u32 pad0;
    u64 state;
    u64 workbuffer;
    u8 effect_enabled;
    // This flag takes one of the seven tail bytes that ChannelEffectBody leaves as padding, which
    // is why reverb has a struct of its own.
    u8 long_size_pre_delay_supported;
    std::array<u8, 6> pad1;
};

// Delay (53-byte parameter copy), I3DL2 reverb (76) and compressor (56).
template <size_t ParameterSize, size_t Pad>
struct ChannelEffectBody {
    std::array<s16, 6> inputs;
    std::array<s16, 6> outputs;
    std::array<u8, ParameterSize> parameter;
    // Pad must bring the parameter's end to a multiple of 8 so that state follows directly: 24 +
    // 53 + 3 = 80 for delay, 24 + 76 + 4 = 104 for I3DL2 reverb.
    std::array<u8, Pad> pad0;
    u64 state;
    u64 workbuffer;
    u8 effect_enabled;
    std::array<u8, 7> pad1;
};

using DelayBody = ChannelEffectBody<53, 3>;
using I3dl2ReverbBody = ChannelEffectBody<76, 4>;
// The compressor's parameter ends on an 8-byte boundary; it stores no
// work buffer (that field stays 0).
struct CompressorBody {
    std::array<s16, 6> inputs;
    std::array<s16, 6> outputs;
    // Ends at 24 + 56 = 80. ChannelEffectBody with a Pad of 0 would not give this layout: a
    // zero-length std::array member still takes up space, which would push state from 80 to 88.
    std::array<u8, 56> parameter;
    u64 state;
    u64 workbuffer;
    u8 effect_enabled;
    std::array<u8, 7> pad1;
};

struct AuxBody {
    s16 input;
    s16 output;
    u32 pad0;
    u64 send_buffer_info;
    u64 return_buffer_info;
    u64 send_buffer;
    u64 return_buffer;
    u32 count_max;
    u32 write_offset;
    u32 update_count;
    u8 effect_enabled;
    std::array<u8, 3> pad1;
};

// The send half of AuxBody: without the two return addresses it is 16 bytes shorter, 64 against 80
// for the whole record.
struct CaptureBody {
    s16 input;
    s16 output;
    u32 pad0;
    u64 send_buffer_info;
    u64 send_buffer;
    u32 count_max;
    u32 write_offset;
    u32 update_count;
    u8 effect_enabled;
    std::array<u8, 3> pad1;
};

// Data sources: PCM 16-bit and float (ids 1 to 4), ADPCM version 2 (id 6)
// with the coefficient buffer behind, ADPCM version 1 (id 5) without the
// channel fields.
struct PcmDataSourceBody {
    u8 src_quality;
    u8 pad0;
    s16 output_index;
    u16 flags;
    u16 pad1;
    u32 sample_rate;
    f32 pitch;
    s8 channel_index;
    s8 channel_count;
    std::array<u8, 6> pad2;
    std::array<CommandWaveBuffer, 4> wave_buffers;
    u64 voice_state;
};

// Deriving keeps the shared fields at their PCM offsets, so code written for PcmDataSourceBody can
// take this body too. The two added fields follow at offset 256 of the body.
struct AdpcmDataSourceVersion2Body : PcmDataSourceBody {
    u64 data_address;
    u64 data_size;
};

// Not related to PcmDataSourceBody by type: without the 8 bytes of channel fields and padding, the
// wave buffers start at body offset 16 instead of 24, and every later field moves with them.
struct AdpcmDataSourceVersion1Body {
    u8 src_quality;
    u8 pad0;
    s16 output_index;
    u16 flags;
    u16 pad1;
    u32 sample_rate;
    f32 pitch;
    std::array<CommandWaveBuffer, 4> wave_buffers;
    u64 voice_state;
    u64 data_address;
    u64 data_size;
};

struct MultiTapBiquadFilterBody {
    s16 input;
    s16 output;
    std::array<BiquadFixedParameter, 2> parameters;
    std::array<BiquadFloatParameter, 2> parameters_float;
    u32 pad0;
    std::array<u64, 2> states;
    std::array<u8, 2> needs_init;
    // Number of entries in use in the parameter, state and needs_init arrays; these have room for
    // two.
    u8 filter_tap_count;
    u8 has_float_coefficients;
    std::array<u8, 4> pad1;
};

struct LightLimiterVersion1Body {
    std::array<s16, 6> inputs;
    std::array<s16, 6> outputs;
    std::array<u8, 72> parameter;
    u64 state;
    u64 workbuffer;
    u8 effect_enabled;
    std::array<u8, 7> pad;
};

struct LightLimiterVersion2Body {
    std::array<s16, 6> inputs;
    std::array<s16, 6> outputs;
    std::array<u8, 72> parameter;
    u64 state;
    u64 workbuffer;
    // Sits before effect_enabled, which therefore lies 8 bytes further on than in version 1 (body
    // offset 120 against 112). The two bodies cannot be read through one another.
    u64 result_state;
    u8 effect_enabled;
    std::array<u8, 7> pad;
};

struct UpsampleBody {
    u64 samples_buffer;
    // An address, unlike the index arrays held inline by other bodies, so the list it points to
    // has to stay valid until the record has been processed.
    u64 inputs;
    s32 buffer_count;
    u32 unk;
    u32 source_sample_count;
    u32 source_sample_rate;
    u64 upsampler_info;
};

struct DeviceSinkBody {
    std::array<char, 256> name;
    u32 session_id;
    u32 pad;
    u64 sample_buffer;
    u64 sample_count;
    // Counts the used entries of inputs, at most six.
    u32 input_count;
    std::array<s16, 6> inputs;
};

struct CircularBufferSinkBody {
    u32 input_count;
    std::array<s16, 6> inputs;
    u64 address;
    u32 size;
    u32 pos;
};

enum class PerformanceState : u32 { Invalid = 0, Start = 1, Stop = 2 };

#define ZUNT_COMMAND(Name, BodyType, Size)                                                             \
    struct Name final : ICommand {                                                                     \
        void Dump(const ADSP::AudioRenderer::CommandListProcessor&, std::string& string) override {    \
            string += #Name "\n";                                                                      \
        }                                                                                              \
        void Process(const ADSP::AudioRenderer::CommandListProcessor&) override {}                     \
        bool Verify(const ADSP::AudioRenderer::CommandListProcessor&) override { return true; }        \
        BodyType body;                                                                                 \
    };                                                                                                 \
    static_assert(sizeof(Name) == (Size), #Name " size")

// A command the DSP runs: its operations live in the command's own file.
#define ZUNT_DSP_COMMAND(Name, BodyType, Size)                                                         \
    struct Name final : ICommand {                                                                     \
        void Dump(const ADSP::AudioRenderer::CommandListProcessor& processor, std::string& string) override; \
        void Process(const ADSP::AudioRenderer::CommandListProcessor& processor) override;            \
        bool Verify(const ADSP::AudioRenderer::CommandListProcessor&) override { return true; }        \
        BodyType body;                                                                                 \
    };                                                                                                 \
    static_assert(sizeof(Name) == (Size), #Name " size")

struct EmptyBody {};

// Each size is the 24-byte header plus the body, here 24 + 16 = 40. The macro only declares Dump
// and Process, so a record added here needs both defined in a source file before the program
// links.
ZUNT_DSP_COMMAND(VolumeCommand, VolumeBody, 40);
ZUNT_DSP_COMMAND(VolumeRampCommand, VolumeBody, 40);
ZUNT_DSP_COMMAND(MixCommand, VolumeBody, 40);
ZUNT_DSP_COMMAND(MixRampCommand, MixRampBody, 48);
ZUNT_DSP_COMMAND(MixRampGroupedCommand, MixRampGroupedBody, 328);
ZUNT_DSP_COMMAND(BiquadFilterCommand, BiquadFilterBody, 80);
ZUNT_DSP_COMMAND(DepopPrepareCommand, DepopPrepareBody, 96);
ZUNT_DSP_COMMAND(DepopForMixBuffersCommand, DepopForMixBuffersBody, 48);
ZUNT_DSP_COMMAND(CopyMixBufferCommand, CopyMixBufferBody, 32);
ZUNT_DSP_COMMAND(DownMix6chTo2chCommand, DownMix6chTo2chBody, 80);
ZUNT_DSP_COMMAND(PerformanceCommand, PerformanceBody, 64);
ZUNT_DSP_COMMAND(ReverbCommand, ReverbBody, 144);
ZUNT_DSP_COMMAND(DelayCommand, DelayBody, 128);
ZUNT_DSP_COMMAND(I3dl2ReverbCommand, I3dl2ReverbBody, 152);
ZUNT_DSP_COMMAND(CompressorCommand, CompressorBody, 128);
ZUNT_DSP_COMMAND(AuxCommand, AuxBody, 80);
ZUNT_DSP_COMMAND(CaptureCommand, CaptureBody, 64);
ZUNT_DSP_COMMAND(PcmInt16DataSourceVersion1Command, PcmDataSourceBody, 280);
ZUNT_DSP_COMMAND(PcmInt16DataSourceVersion2Command, PcmDataSourceBody, 280);
ZUNT_DSP_COMMAND(PcmFloatDataSourceVersion1Command, PcmDataSourceBody, 280);
ZUNT_DSP_COMMAND(PcmFloatDataSourceVersion2Command, PcmDataSourceBody, 280);
ZUNT_DSP_COMMAND(AdpcmDataSourceVersion1Command, AdpcmDataSourceVersion1Body, 288);
ZUNT_DSP_COMMAND(AdpcmDataSourceVersion2Command, AdpcmDataSourceVersion2Body, 296);
ZUNT_DSP_COMMAND(MultiTapBiquadFilterCommand, MultiTapBiquadFilterBody, 128);
ZUNT_DSP_COMMAND(CircularBufferSinkCommand, CircularBufferSinkBody, 56);
ZUNT_DSP_COMMAND(UpsampleCommand, UpsampleBody, 64);
ZUNT_DSP_COMMAND(DeviceSinkCommand, DeviceSinkBody, 320);
ZUNT_DSP_COMMAND(LightLimiterVersion1Command, LightLimiterVersion1Body, 144);
ZUNT_DSP_COMMAND(LightLimiterVersion2Command, LightLimiterVersion2Body, 152);

// The clear record is the header alone.
struct ClearMixBufferCommand final : ICommand {
    void Dump(const ADSP::AudioRenderer::CommandListProcessor&, std::string& string) override {
        string += "ClearMixBufferCommand\n";
    }
    // With no body to read, the buffers to clear have to come from the processor.
    void Process(const ADSP::AudioRenderer::CommandListProcessor& processor) override;
    bool Verify(const ADSP::AudioRenderer::CommandListProcessor&) override { return true; }
};
// Pins the size of ICommand itself. If the header grows, this check fails, and the sizes of the
// records above no longer add up.
static_assert(sizeof(ClearMixBufferCommand) == 24);

#undef ZUNT_COMMAND
#undef ZUNT_DSP_COMMAND

} // namespace AudioCore::Renderer
