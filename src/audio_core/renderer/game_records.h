/* The records the game's renderer update carries, as the game lays them out.
 * Plain C so that the game's own compiler (aarch64) can check the layout
 * beside the host's: every size and offset below is asserted. The renderer
 * copies each record out of the update before reading it, so the records
 * never need to be aligned in the update itself. Flag bytes are u8, never
 * bool: the game may send any value. */
#ifndef ZUNT_AUDIO_RENDERER_GAME_RECORDS_H
#define ZUNT_AUDIO_RENDERER_GAME_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
/* C++ and C spell the compile-time assertion differently; this name lets one list of checks serve
   both. */
#define ZUNT_RECORD_ASSERT(cond, what) static_assert(cond, what)
#else
#define ZUNT_RECORD_ASSERT(cond, what) _Static_assert(cond, what)
#endif

/* Memory pools: 32 bytes in, 16 out per pool. */
typedef struct ZuntMemoryPoolInParameter {
    /* Two 64-bit fields come first, so the record has 8-byte alignment and needs no hidden
       padding: 8 + 8 + 4 + 12 = 32. */
    uint64_t address;
    uint64_t size;
    uint32_t state;
    uint8_t reserved[12];
} ZuntMemoryPoolInParameter;

/* Half the size of the input record, so the input and output arrays advance by different strides. */
typedef struct ZuntMemoryPoolOutStatus {
    uint32_t state;
    uint8_t reserved[12];
} ZuntMemoryPoolOutStatus;

/* One mix: 2352 bytes. */
typedef struct ZuntMixInParameter {
    float volume;
    uint32_t sample_rate;
    uint32_t buffer_count;
    uint8_t in_use;
    /* Fills bytes 13 to 15 so that mix_id falls on 16. The gaps are spelled out as fields to leave
       no padding to the compiler. */
    uint8_t unused0[3];
    int32_t mix_id;
    uint8_t unused1[4];
    uint32_t node_id;
    /* These 8 bytes put mix_volumes at 36, which is a multiple of 4 but not of 8. */
    uint8_t unused2[8];
    /* 24 * 24 floats take 2304 bytes, so the next field stands at 36 + 2304 = 2340. */
    float mix_volumes[24][24];
    /* This and the splitter id are signed, unlike the counts above. */
    int32_t dest_mix_id;
    int32_t dest_splitter_id;
    uint8_t unused3[4];
} ZuntMixInParameter;

/* The splitter section: a header, splitter records ("SNDI", 28 + 4 n bytes:
 * the fixed head, n destination ids, 12 reserved bytes) and destination
 * records ("SNDD") in one of three layouts. */
#define ZUNT_SPLITTER_HEADER_MAGIC 0x48444E53u
/* Stored little-endian, the bytes in memory are 53 4E 44 49, which read SNDI. */
#define ZUNT_SPLITTER_INFO_MAGIC 0x49444E53u
#define ZUNT_SPLITTER_DATA_MAGIC 0x44444E53u
/* The 28 is the 16-byte head plus the 12 reserved bytes after the ids. The count is widened first:
   0x40000000 ids times 4 would wrap to 0 in 32 bits. */
#define ZUNT_SPLITTER_INFO_SIZE(n) (28u + 4u * (uint64_t)(n))

/* The two counts say how many records of either kind follow; the reserved bytes bring the header
   to 32. */
typedef struct ZuntSplitterInHeader {
    uint32_t magic;
    uint32_t info_count;
    uint32_t data_count;
    uint8_t reserved[20];
} ZuntSplitterInHeader;

/* Only the fixed start of a record whose length varies, so sizeof gives 16 and not the step to the
   next record; ZUNT_SPLITTER_INFO_SIZE gives that. */
typedef struct ZuntSplitterInfoHead {
    uint32_t magic;
    int32_t id;
    uint32_t kept_value;
    /* Comes from the game and sets the record's length, so it has to be checked against the bytes
       left before the ids are read. */
    uint32_t destination_count;
    /* destination_count ids (s32) follow, then 12 reserved bytes */
} ZuntSplitterInfoHead;

/* The 16-bit integer form of the filter, 12 bytes: two single bytes, then three b and two a
   coefficients. */
typedef struct ZuntBiquadFilterFixed {
    uint8_t enable;
    uint8_t reserved;
    int16_t b[3];
    int16_t a[2];
} ZuntBiquadFilterFixed;

/* The same filter with float coefficients. The flag is padded to 4 bytes instead of 2, and the
   size doubles to 24. */
typedef struct ZuntBiquadFilterFloat {
    uint8_t enable;
    uint8_t reserved[3];
    float b[3];
    float a[2];
} ZuntBiquadFilterFloat;

/* The shortest destination layout, without filters. All three layouts agree up to byte 108, so
   magic, id, volumes and mix_id can be found before the layout matters. */
typedef struct ZuntSplitterDataV1 {
    uint32_t magic;
    int32_t id;
    float mix_volumes[24];
    int32_t mix_id;
    /* At 108 here, but at 132 and 156 in the two layouts below, where the filters come first. */
    uint8_t in_use;
    uint8_t reset_prev_volume;
    uint8_t reserved[2];
} ZuntSplitterDataV1;

typedef struct ZuntSplitterDataV2 {
    uint32_t magic;
    int32_t id;
    float mix_volumes[24];
    int32_t mix_id;
    /* Two fixed filters take 24 bytes, which moves in_use from 108 to 132. */
    ZuntBiquadFilterFixed biquads[2];
    uint8_t in_use;
    uint8_t reset_prev_volume;
    /* 134 + 10 = 144 bytes in all, against 112 for the first layout. */
    uint8_t reserved[10];
} ZuntSplitterDataV2;

typedef struct ZuntSplitterDataV2b {
    uint32_t magic;
    int32_t id;
    float mix_volumes[24];
    int32_t mix_id;
    /* Two float filters take 48 bytes, so in_use stands at 108 + 48 = 156 and the record ends at
       168. */
    ZuntBiquadFilterFloat biquads[2];
    uint8_t in_use;
    uint8_t reset_prev_volume;
    uint8_t reserved[10];
} ZuntSplitterDataV2b;

/* One effect: 192 bytes in; out 16 bytes (version 1) or 144 (version 2). */
typedef struct ZuntEffectInParameter {
    /* A raw byte, so it can hold values outside EffectInfoBase::Type; ResetEffect has a path for
       those. */
    uint8_t type;
    /* Nonzero makes the effects with buffers attach them again even when they are already mapped. */
    uint8_t is_new;
    uint8_t enabled;
    uint8_t unused0;
    uint32_t mix_id;
    /* Used by the effects that attach through AttachWorkBuffer. Aux and capture take their ring
       addresses from the parameter instead. */
    uint64_t workbuffer_address;
    uint64_t workbuffer_size;
    int32_t process_order;
    /* Brings the parameter to offset 32; without it the area would start at 28. */
    uint8_t unused1[4];
    /* Untyped bytes whose layout depends on type. The largest effect layout below, the buffer
       mixer's, needs 148 of the 160. */
    uint8_t parameter[160];
} ZuntEffectInParameter;

typedef struct ZuntEffectOutStatusVersion1 {
    uint8_t usage;
    uint8_t reserved[15];
} ZuntEffectOutStatusVersion1;

/* The version 1 status with the result state added, 16 + 128 = 144 bytes. The first 16 bytes are
   the same in both. */
typedef struct ZuntEffectOutStatusVersion2 {
    uint8_t usage;
    uint8_t reserved[15];
    /* Must stay as large as EffectResultState, which is also 128 bytes. */
    uint8_t result_state[128];
} ZuntEffectOutStatusVersion2;

/* Effect parameters (the bytes from 32 on of the effect record). */
typedef struct ZuntChannelEffectHead {
    /* Six signed bytes each way, one per possible channel, as the largest accepted channel count
       is 6. */
    int8_t inputs[6];
    int8_t outputs[6];
    /* At 12, and the count at 14. The channel effect update reads both straight from the bytes by
       these offsets, so the head must stay first and unchanged. */
    uint16_t channel_count_max;
    uint16_t channel_count;
} ZuntChannelEffectHead;

/* Nine 4-byte fields follow the head, so the state byte is at 16 + 36 = 52. */
typedef struct ZuntDelayParameter {
    ZuntChannelEffectHead head;
    uint32_t delay_time_max;
    uint32_t delay_time;
    int32_t sample_rate;
    /* The gains are 32-bit integers here, where the I3DL2 reverb and the limiter have floats. */
    int32_t in_gain;
    int32_t feedback_gain;
    int32_t wet_gain;
    int32_t dry_gain;
    int32_t channel_spread;
    int32_t lowpass_amount;
    /* 0 asks the DSP side to set up its state, and 2 is written once commands have been generated. */
    uint8_t state;
    uint8_t unused[3];
} ZuntDelayParameter;

/* Twelve 4-byte fields after the head put the state byte at 16 + 48 = 64. */
typedef struct ZuntReverbParameter {
    ZuntChannelEffectHead head;
    uint32_t sample_rate;
    uint32_t early_mode;
    int32_t early_gain;
    int32_t pre_delay;
    uint32_t late_mode;
    int32_t late_gain;
    int32_t decay_time;
    int32_t high_freq_decay_ratio;
    int32_t colouration;
    int32_t base_gain;
    int32_t wet_gain;
    int32_t dry_gain;
    uint8_t state;
    uint8_t unused[3];
} ZuntReverbParameter;

/* Same head as the reverb above, but the gains, ratios and delays are floats and the state byte is
   at 72. */
typedef struct ZuntI3dl2ReverbParameter {
    ZuntChannelEffectHead head;
    /* Moves sample_rate to 20, whereas the plain reverb has its rate at 16, right behind the head. */
    uint8_t unused0[4];
    uint32_t sample_rate;
    float room_hf_gain;
    float reference_hf;
    float late_reverb_decay_time;
    float late_reverb_hf_decay_ratio;
    float room_gain;
    float reflection_gain;
    float reverb_gain;
    float late_reverb_diffusion;
    float reflection_delay;
    float late_reverb_delay;
    float late_reverb_density;
    float dry_gain;
    uint8_t state;
    uint8_t unused1[3];
} ZuntI3dl2ReverbParameter;

typedef struct ZuntLightLimiterParameter {
    ZuntChannelEffectHead head;
    /* These 20 bytes after the head put attack_coeff at 36. */
    uint8_t unused0[20];
    float attack_coeff;
    float release_coeff;
    float threshold;
    float input_gain;
    float output_gain;
    int32_t look_ahead_samples;
    int32_t look_ahead_samples_max;
    /* The state and two statistics flags share one 4-byte group, 64 to 67, and processing_mode
       follows at 68. */
    uint8_t state;
    uint8_t statistics_enabled;
    /* Command generation clears this stored byte, so one request is not repeated by itself. */
    uint8_t statistics_reset_required;
    uint8_t unused1;
    int32_t processing_mode;
} ZuntLightLimiterParameter;

/* Starts with the channel effect head, yet its update copies the parameter without checking the
   counts. */
typedef struct ZuntCompressorParameter {
    ZuntChannelEffectHead head;
    uint8_t unused0[4];
    float threshold;
    float compressor_ratio;
    /* A gap in the middle of the floats: the ratio ends at 28 and level_coeff starts at 36. */
    uint8_t unused1[8];
    float level_coeff;
    float attack_coeff;
    float release_coeff;
    float output_gain;
    uint8_t state;
    uint8_t makeup_gain_enabled;
    uint8_t unused2[2];
} ZuntCompressorParameter;

/* Does not begin with the channel effect head: the coefficients start at 12, where that head has
   its channel maximum. */
typedef struct ZuntBiquadFilterParameterVersion1 {
    int8_t inputs[6];
    int8_t outputs[6];
    int16_t b[3];
    int16_t a[2];
    /* One signed byte at 22, not the 16-bit count of the channel effects. */
    int8_t channel_count;
    uint8_t state;
} ZuntBiquadFilterParameterVersion1;

typedef struct ZuntBiquadFilterParameterVersion2 {
    int8_t inputs[6];
    int8_t outputs[6];
    /* Aligns the float coefficients to 16; the fixed form needs no gap, as its 16-bit values may
       start at 12. */
    uint8_t unused0[4];
    float b[3];
    float a[2];
    int8_t channel_count;
    /* At 37 here and at 23 in version 1, so a reader must know the record's version before
       touching the state. */
    uint8_t state;
    uint8_t unused1[2];
} ZuntBiquadFilterParameterVersion2;

/* Entry i of inputs, outputs and volumes belongs together, for up to 24 pairs: 24 + 24 + 96 = 144
   bytes before the count. */
typedef struct ZuntBufferMixerParameter {
    int8_t inputs[24];
    int8_t outputs[24];
    float volumes[24];
    /* Can hold more than 24, so code that loops over the arrays needs its own bound. */
    uint32_t mix_count;
} ZuntBufferMixerParameter;

/* Shared by aux and capture; capture leaves the return address unused. */
typedef struct ZuntAuxParameter {
    int8_t inputs[24];
    int8_t outputs[24];
    uint32_t mix_buffer_count;
    uint8_t unused0[4];
    /* Counts 4-byte samples, not bytes. AttachRings multiplies it by 4 in 64 bits and adds 128 for
       the header. */
    uint32_t count_max;
    uint8_t unused1[4];
    /* At 64, and the return address at 80, both multiples of 8 as 64-bit fields need. */
    uint64_t send_buffer_address;
    uint8_t unused2[8];
    uint64_t return_buffer_address;
    uint8_t unused3[24];
} ZuntAuxParameter;

/* One sink: 320 bytes in, 32 out. */
typedef struct ZuntSinkInParameter {
    /* Tells the kinds of sink apart, and with them which layout the parameter bytes have. */
    uint8_t type;
    uint8_t in_use;
    uint8_t unused0[2];
    uint32_t node_id;
    uint8_t unused1[24];
    /* Starts at 32 and has room for either sink layout: the device's 284 bytes or the circular
       buffer's 40. */
    uint8_t parameter[288];
} ZuntSinkInParameter;

typedef struct ZuntSinkOutStatus {
    uint32_t last_written_position;
    uint8_t reserved[28];
} ZuntSinkOutStatus;

typedef struct ZuntDeviceSinkParameter {
    /* A fixed array, and nothing in the layout promises a terminating zero within the 256 bytes. */
    char name[256];
    uint32_t input_count;
    int8_t inputs[6];
    /* One byte at 266 that leaves the flag at 267 and the coefficients aligned at 268. */
    uint8_t unused;
    uint8_t downmix_enabled;
    float downmix_coeff[4];
} ZuntDeviceSinkParameter;

typedef struct ZuntCircularBufferSinkParameter {
    uint64_t address;
    uint32_t size;
    uint32_t input_count;
    uint32_t sample_count;
    /* Five bytes, not four: inputs therefore starts at the odd offset 25, which is harmless for
       single bytes. */
    uint8_t unused0[5];
    int8_t inputs[6];
    /* Byte 31, the last of the fourth 8-byte group; the 8 unused bytes after it bring the size to
       40. */
    uint8_t in_use;
    uint8_t unused1[8];
} ZuntCircularBufferSinkParameter;

/* The update's two 64-byte headers: each section's size in bytes. */
typedef struct ZuntUpdateInputHeader {
    /* The revision and nine section sizes take 40 bytes, and 24 unused ones fill the header to 64. */
    uint32_t revision;
    uint32_t behaviour_size;
    uint32_t memory_pools_size;
    uint32_t voices_size;
    uint32_t voice_resources_size;
    uint32_t effects_size;
    uint32_t mixes_size;
    uint32_t sinks_size;
    uint32_t performance_size;
    uint32_t splitter_size;
    uint8_t unused[24];
} ZuntUpdateInputHeader;

/* Lists the sections in the input's order, with error info in the place of behaviour and renderer
   info added at the end. */
typedef struct ZuntUpdateOutputHeader {
    uint32_t revision;
    uint32_t error_info_size;
    uint32_t memory_pools_size;
    uint32_t voices_size;
    uint32_t voice_resources_size;
    uint32_t effects_size;
    uint32_t mixes_size;
    uint32_t sinks_size;
    uint32_t performance_size;
    uint32_t splitter_size;
    uint32_t renderer_info_size;
    uint8_t unused[16];
    /* In the last 4 bytes, at 60, apart from the section sizes, which end at 44. */
    uint32_t total_size;
} ZuntUpdateOutputHeader;

typedef struct ZuntBehaviorInParameter {
    uint32_t revision;
    /* Keeps flags at 8, where a 64-bit field would land anyway; spelling the gap out makes it part
       of the layout. */
    uint8_t unused[4];
    uint64_t flags;
} ZuntBehaviorInParameter;

/* 16 bytes, so the ten errors below fill 160 and error_count follows directly. */
typedef struct ZuntErrorInfo {
    uint32_t error_code;
    uint32_t reserved;
    uint64_t address;
} ZuntErrorInfo;

typedef struct ZuntErrorInfoOutStatus {
    ZuntErrorInfo errors[10];
    /* The array has ten entries whatever this says, so a writer has to keep the count at 10 or
       below. */
    uint32_t error_count;
    uint8_t reserved[12];
} ZuntErrorInfoOutStatus;

typedef struct ZuntPerformanceInParameter {
    uint32_t target_node_id;
    uint8_t unused[12];
} ZuntPerformanceInParameter;

typedef struct ZuntPerformanceOutStatus {
    uint32_t history_size;
    uint8_t reserved[12];
} ZuntPerformanceOutStatus;

typedef struct ZuntRendererInfoOutStatus {
    uint64_t elapsed_frame_count;
    uint8_t reserved[8];
} ZuntRendererInfoOutStatus;

/* A 32-byte header of its own, with the magic first and the number of mixes at 4. */
typedef struct ZuntDirtyMixHeader {
    uint32_t magic;
    uint32_t mix_count;
    uint8_t unused[24];
} ZuntDirtyMixHeader;

/* Voices: one channel-resource record (112 bytes) and one voice record
 * (368 bytes, 392 in version 2) per voice, four wave buffers of 56 bytes in
 * each, and a 16-byte status. */
typedef struct ZuntVoiceChannelResourceInParameter {
    /* Voices refer to these records by id, through the six channel_resource_ids. */
    uint32_t id;
    float mix_volumes[24];
    uint8_t in_use;
    /* in_use is at 100, so 11 bytes are needed to reach 112. */
    uint8_t unused[11];
} ZuntVoiceChannelResourceInParameter;

/* 56 bytes, a multiple of 8, so that the four in a voice follow one another without gaps and keep
   their addresses aligned. */
typedef struct ZuntWaveBufferInternal {
    uint64_t address;
    uint64_t size;
    int32_t start_offset;
    int32_t end_offset;
    /* Four single bytes at 24 to 27 form one group, which leaves loop_count aligned at 28. */
    uint8_t loop;
    uint8_t stream_ended;
    uint8_t sent_to_dsp;
    uint8_t unused;
    int32_t loop_count;
    uint64_t context_address;
    uint64_t context_size;
    uint32_t loop_start;
    uint32_t loop_end;
} ZuntWaveBufferInternal;

/* The version 1 voice, with fixed filters. Up to byte 36 it matches version 2; from there on the
   offsets differ. */
typedef struct ZuntVoiceInParameter {
    uint32_t id;
    uint32_t node_id;
    uint8_t is_new;
    uint8_t in_use;
    uint8_t play_state;
    uint8_t sample_format;
    uint32_t sample_rate;
    int32_t priority;
    int32_t sort_order;
    uint32_t channel_count;
    float pitch;
    float volume;
    ZuntBiquadFilterFixed biquads[2];
    uint32_t wave_buffer_count;
    uint16_t wave_buffer_index;
    /* The index ends at 66, so 6 bytes bring the 64-bit codec address to 72. */
    uint8_t unused0[6];
    uint64_t codec_address;
    uint64_t codec_size;
    int32_t mix_id;
    uint32_t splitter_id;
    /* Four buffers of 56 bytes span 96 to 320, where the channel resource ids begin. */
    ZuntWaveBufferInternal wave_buffers[4];
    uint32_t channel_resource_ids[6];
    uint8_t clear_voice_drop;
    uint8_t flush_buffer_count;
    uint8_t unused1[2];
    uint8_t flags;
    /* This byte puts src_quality at 350; version 2 has no such gap. */
    uint8_t unused2;
    uint8_t src_quality;
    uint8_t unused3[17];
} ZuntVoiceInParameter;

typedef struct ZuntVoiceInParameterVersion2 {
    uint32_t id;
    uint32_t node_id;
    uint8_t is_new;
    uint8_t in_use;
    uint8_t play_state;
    uint8_t sample_format;
    uint32_t sample_rate;
    int32_t priority;
    int32_t sort_order;
    uint32_t channel_count;
    float pitch;
    float volume;
    /* Float filters take 48 bytes instead of 24, so wave_buffer_count moves from 60 to 84 and
       later fields shift by 24. */
    ZuntBiquadFilterFloat biquads[2];
    uint32_t wave_buffer_count;
    uint16_t wave_buffer_index;
    uint8_t unused0[6];
    uint64_t codec_address;
    uint64_t codec_size;
    int32_t mix_id;
    uint32_t splitter_id;
    ZuntWaveBufferInternal wave_buffers[4];
    uint32_t channel_resource_ids[6];
    uint8_t clear_voice_drop;
    uint8_t flush_buffer_count;
    uint8_t unused1[2];
    uint8_t flags;
    /* Directly after flags, so the shift from version 1 is 23 here and not 24: from 350 to 373. */
    uint8_t src_quality;
    uint8_t unused2[18];
} ZuntVoiceInParameterVersion2;

/* The 64-bit count leads, then a 4-byte and a 1-byte field; three reserved bytes end the record at
   16. */
typedef struct ZuntVoiceOutStatus {
    uint64_t played_sample_count;
    uint32_t wave_buffers_consumed;
    uint8_t voice_dropped;
    uint8_t reserved[3];
} ZuntVoiceOutStatus;

/* Turns the type name into the assertion text, so a failed check names the record. Both helpers
   are undefined again at the end of the header. */
#define ZUNT_RECORD_SIZE(type, size) ZUNT_RECORD_ASSERT(sizeof(type) == (size), #type " size")
#define ZUNT_RECORD_AT(type, field, at) ZUNT_RECORD_ASSERT(offsetof(type, field) == (at), #type "." #field)

ZUNT_RECORD_SIZE(ZuntMemoryPoolInParameter, 32);
ZUNT_RECORD_AT(ZuntMemoryPoolInParameter, size, 8);
ZUNT_RECORD_AT(ZuntMemoryPoolInParameter, state, 16);
ZUNT_RECORD_SIZE(ZuntMemoryPoolOutStatus, 16);

ZUNT_RECORD_SIZE(ZuntMixInParameter, 2352);
ZUNT_RECORD_AT(ZuntMixInParameter, sample_rate, 4);
ZUNT_RECORD_AT(ZuntMixInParameter, buffer_count, 8);
ZUNT_RECORD_AT(ZuntMixInParameter, in_use, 12);
ZUNT_RECORD_AT(ZuntMixInParameter, mix_id, 16);
ZUNT_RECORD_AT(ZuntMixInParameter, node_id, 24);
ZUNT_RECORD_AT(ZuntMixInParameter, mix_volumes, 36);
ZUNT_RECORD_AT(ZuntMixInParameter, dest_mix_id, 2340);
ZUNT_RECORD_AT(ZuntMixInParameter, dest_splitter_id, 2344);

ZUNT_RECORD_SIZE(ZuntSplitterInHeader, 32);
ZUNT_RECORD_AT(ZuntSplitterInHeader, info_count, 4);
ZUNT_RECORD_AT(ZuntSplitterInHeader, data_count, 8);
ZUNT_RECORD_SIZE(ZuntSplitterInfoHead, 16);
ZUNT_RECORD_AT(ZuntSplitterInfoHead, id, 4);
ZUNT_RECORD_AT(ZuntSplitterInfoHead, kept_value, 8);
ZUNT_RECORD_AT(ZuntSplitterInfoHead, destination_count, 12);
/* 28 + 4 * 2 = 36, which checks the macro itself, since no struct describes a whole splitter
   record. */
ZUNT_RECORD_ASSERT(ZUNT_SPLITTER_INFO_SIZE(2) == 36, "SNDI with two destinations");

ZUNT_RECORD_SIZE(ZuntBiquadFilterFixed, 12);
ZUNT_RECORD_AT(ZuntBiquadFilterFixed, b, 2);
ZUNT_RECORD_AT(ZuntBiquadFilterFixed, a, 8);
ZUNT_RECORD_SIZE(ZuntBiquadFilterFloat, 24);
ZUNT_RECORD_AT(ZuntBiquadFilterFloat, b, 4);
ZUNT_RECORD_AT(ZuntBiquadFilterFloat, a, 16);

ZUNT_RECORD_SIZE(ZuntSplitterDataV1, 112);
ZUNT_RECORD_AT(ZuntSplitterDataV1, id, 4);
ZUNT_RECORD_AT(ZuntSplitterDataV1, mix_volumes, 8);
ZUNT_RECORD_AT(ZuntSplitterDataV1, mix_id, 104);
ZUNT_RECORD_AT(ZuntSplitterDataV1, in_use, 108);
ZUNT_RECORD_AT(ZuntSplitterDataV1, reset_prev_volume, 109);
ZUNT_RECORD_SIZE(ZuntSplitterDataV2, 144);
/* The filters start at 108 in both longer layouts, exactly where the first layout has in_use. */
ZUNT_RECORD_AT(ZuntSplitterDataV2, biquads, 108);
ZUNT_RECORD_AT(ZuntSplitterDataV2, in_use, 132);
ZUNT_RECORD_AT(ZuntSplitterDataV2, reset_prev_volume, 133);
ZUNT_RECORD_SIZE(ZuntSplitterDataV2b, 168);
ZUNT_RECORD_AT(ZuntSplitterDataV2b, biquads, 108);
ZUNT_RECORD_AT(ZuntSplitterDataV2b, in_use, 156);
ZUNT_RECORD_AT(ZuntSplitterDataV2b, reset_prev_volume, 157);

ZUNT_RECORD_SIZE(ZuntEffectInParameter, 192);
ZUNT_RECORD_AT(ZuntEffectInParameter, mix_id, 4);
ZUNT_RECORD_AT(ZuntEffectInParameter, workbuffer_address, 8);
ZUNT_RECORD_AT(ZuntEffectInParameter, workbuffer_size, 16);
ZUNT_RECORD_AT(ZuntEffectInParameter, process_order, 24);
ZUNT_RECORD_AT(ZuntEffectInParameter, parameter, 32);
ZUNT_RECORD_SIZE(ZuntEffectOutStatusVersion1, 16);
ZUNT_RECORD_SIZE(ZuntEffectOutStatusVersion2, 144);
ZUNT_RECORD_AT(ZuntEffectOutStatusVersion2, result_state, 16);

ZUNT_RECORD_SIZE(ZuntChannelEffectHead, 16);
/* Must agree with kChannelCountMaxOffset and kChannelCountOffset in the effect code, which repeat
   12 and 14 as plain numbers. */
ZUNT_RECORD_AT(ZuntChannelEffectHead, channel_count_max, 12);
ZUNT_RECORD_AT(ZuntChannelEffectHead, channel_count, 14);
ZUNT_RECORD_SIZE(ZuntDelayParameter, 56);
ZUNT_RECORD_AT(ZuntDelayParameter, sample_rate, 24);
ZUNT_RECORD_AT(ZuntDelayParameter, lowpass_amount, 48);
ZUNT_RECORD_AT(ZuntDelayParameter, state, 52);
ZUNT_RECORD_SIZE(ZuntReverbParameter, 68);
ZUNT_RECORD_AT(ZuntReverbParameter, dry_gain, 60);
ZUNT_RECORD_AT(ZuntReverbParameter, state, 64);
ZUNT_RECORD_SIZE(ZuntI3dl2ReverbParameter, 76);
ZUNT_RECORD_AT(ZuntI3dl2ReverbParameter, sample_rate, 20);
ZUNT_RECORD_AT(ZuntI3dl2ReverbParameter, dry_gain, 68);
ZUNT_RECORD_AT(ZuntI3dl2ReverbParameter, state, 72);
ZUNT_RECORD_SIZE(ZuntLightLimiterParameter, 72);
ZUNT_RECORD_AT(ZuntLightLimiterParameter, attack_coeff, 36);
ZUNT_RECORD_AT(ZuntLightLimiterParameter, look_ahead_samples_max, 60);
ZUNT_RECORD_AT(ZuntLightLimiterParameter, state, 64);
ZUNT_RECORD_AT(ZuntLightLimiterParameter, statistics_reset_required, 66);
ZUNT_RECORD_AT(ZuntLightLimiterParameter, processing_mode, 68);
ZUNT_RECORD_SIZE(ZuntCompressorParameter, 56);
ZUNT_RECORD_AT(ZuntCompressorParameter, threshold, 20);
ZUNT_RECORD_AT(ZuntCompressorParameter, level_coeff, 36);
ZUNT_RECORD_AT(ZuntCompressorParameter, output_gain, 48);
ZUNT_RECORD_AT(ZuntCompressorParameter, state, 52);
ZUNT_RECORD_SIZE(ZuntBiquadFilterParameterVersion1, 24);
ZUNT_RECORD_AT(ZuntBiquadFilterParameterVersion1, b, 12);
ZUNT_RECORD_AT(ZuntBiquadFilterParameterVersion1, a, 18);
ZUNT_RECORD_AT(ZuntBiquadFilterParameterVersion1, channel_count, 22);
ZUNT_RECORD_AT(ZuntBiquadFilterParameterVersion1, state, 23);
ZUNT_RECORD_SIZE(ZuntBiquadFilterParameterVersion2, 40);
ZUNT_RECORD_AT(ZuntBiquadFilterParameterVersion2, b, 16);
ZUNT_RECORD_AT(ZuntBiquadFilterParameterVersion2, a, 28);
ZUNT_RECORD_AT(ZuntBiquadFilterParameterVersion2, channel_count, 36);
ZUNT_RECORD_AT(ZuntBiquadFilterParameterVersion2, state, 37);
ZUNT_RECORD_SIZE(ZuntBufferMixerParameter, 148);
ZUNT_RECORD_AT(ZuntBufferMixerParameter, volumes, 48);
ZUNT_RECORD_AT(ZuntBufferMixerParameter, mix_count, 144);
ZUNT_RECORD_SIZE(ZuntAuxParameter, 112);
ZUNT_RECORD_AT(ZuntAuxParameter, mix_buffer_count, 48);
ZUNT_RECORD_AT(ZuntAuxParameter, count_max, 56);
ZUNT_RECORD_AT(ZuntAuxParameter, send_buffer_address, 64);
ZUNT_RECORD_AT(ZuntAuxParameter, return_buffer_address, 80);

ZUNT_RECORD_SIZE(ZuntSinkInParameter, 320);
ZUNT_RECORD_AT(ZuntSinkInParameter, node_id, 4);
ZUNT_RECORD_AT(ZuntSinkInParameter, parameter, 32);
ZUNT_RECORD_SIZE(ZuntSinkOutStatus, 32);
ZUNT_RECORD_SIZE(ZuntDeviceSinkParameter, 284);
ZUNT_RECORD_AT(ZuntDeviceSinkParameter, input_count, 256);
ZUNT_RECORD_AT(ZuntDeviceSinkParameter, inputs, 260);
ZUNT_RECORD_AT(ZuntDeviceSinkParameter, downmix_enabled, 267);
ZUNT_RECORD_AT(ZuntDeviceSinkParameter, downmix_coeff, 268);
ZUNT_RECORD_SIZE(ZuntCircularBufferSinkParameter, 40);
ZUNT_RECORD_AT(ZuntCircularBufferSinkParameter, size, 8);
ZUNT_RECORD_AT(ZuntCircularBufferSinkParameter, input_count, 12);
ZUNT_RECORD_AT(ZuntCircularBufferSinkParameter, sample_count, 16);
/* The odd offset is checked on its own, as a changed unused array before it could otherwise go
   unnoticed with the total size still right. */
ZUNT_RECORD_AT(ZuntCircularBufferSinkParameter, inputs, 25);
ZUNT_RECORD_AT(ZuntCircularBufferSinkParameter, in_use, 31);

ZUNT_RECORD_SIZE(ZuntUpdateInputHeader, 64);
ZUNT_RECORD_AT(ZuntUpdateInputHeader, behaviour_size, 4);
ZUNT_RECORD_AT(ZuntUpdateInputHeader, voices_size, 12);
ZUNT_RECORD_AT(ZuntUpdateInputHeader, mixes_size, 24);
ZUNT_RECORD_AT(ZuntUpdateInputHeader, performance_size, 32);
ZUNT_RECORD_AT(ZuntUpdateInputHeader, splitter_size, 36);
ZUNT_RECORD_SIZE(ZuntUpdateOutputHeader, 64);
ZUNT_RECORD_AT(ZuntUpdateOutputHeader, error_info_size, 4);
ZUNT_RECORD_AT(ZuntUpdateOutputHeader, renderer_info_size, 40);
ZUNT_RECORD_AT(ZuntUpdateOutputHeader, total_size, 60);
ZUNT_RECORD_SIZE(ZuntBehaviorInParameter, 16);
ZUNT_RECORD_AT(ZuntBehaviorInParameter, flags, 8);
ZUNT_RECORD_SIZE(ZuntErrorInfo, 16);
ZUNT_RECORD_AT(ZuntErrorInfo, address, 8);
ZUNT_RECORD_SIZE(ZuntErrorInfoOutStatus, 176);
ZUNT_RECORD_AT(ZuntErrorInfoOutStatus, error_count, 160);
ZUNT_RECORD_SIZE(ZuntPerformanceInParameter, 16);
ZUNT_RECORD_SIZE(ZuntPerformanceOutStatus, 16);
ZUNT_RECORD_SIZE(ZuntRendererInfoOutStatus, 16);
ZUNT_RECORD_SIZE(ZuntDirtyMixHeader, 32);
ZUNT_RECORD_AT(ZuntDirtyMixHeader, mix_count, 4);

ZUNT_RECORD_SIZE(ZuntVoiceChannelResourceInParameter, 112);
ZUNT_RECORD_AT(ZuntVoiceChannelResourceInParameter, mix_volumes, 4);
ZUNT_RECORD_AT(ZuntVoiceChannelResourceInParameter, in_use, 100);
ZUNT_RECORD_SIZE(ZuntWaveBufferInternal, 56);
ZUNT_RECORD_AT(ZuntWaveBufferInternal, start_offset, 16);
ZUNT_RECORD_AT(ZuntWaveBufferInternal, loop, 24);
ZUNT_RECORD_AT(ZuntWaveBufferInternal, sent_to_dsp, 26);
ZUNT_RECORD_AT(ZuntWaveBufferInternal, loop_count, 28);
ZUNT_RECORD_AT(ZuntWaveBufferInternal, context_address, 32);
ZUNT_RECORD_AT(ZuntWaveBufferInternal, loop_start, 48);
ZUNT_RECORD_AT(ZuntWaveBufferInternal, loop_end, 52);
ZUNT_RECORD_SIZE(ZuntVoiceInParameter, 368);
ZUNT_RECORD_AT(ZuntVoiceInParameter, is_new, 8);
ZUNT_RECORD_AT(ZuntVoiceInParameter, sample_rate, 12);
ZUNT_RECORD_AT(ZuntVoiceInParameter, channel_count, 24);
ZUNT_RECORD_AT(ZuntVoiceInParameter, biquads, 36);
ZUNT_RECORD_AT(ZuntVoiceInParameter, wave_buffer_count, 60);
ZUNT_RECORD_AT(ZuntVoiceInParameter, wave_buffer_index, 64);
ZUNT_RECORD_AT(ZuntVoiceInParameter, codec_address, 72);
ZUNT_RECORD_AT(ZuntVoiceInParameter, mix_id, 88);
ZUNT_RECORD_AT(ZuntVoiceInParameter, wave_buffers, 96);
ZUNT_RECORD_AT(ZuntVoiceInParameter, channel_resource_ids, 320);
ZUNT_RECORD_AT(ZuntVoiceInParameter, clear_voice_drop, 344);
ZUNT_RECORD_AT(ZuntVoiceInParameter, flags, 348);
ZUNT_RECORD_AT(ZuntVoiceInParameter, src_quality, 350);
/* 24 bytes more than version 1, all of them from the two wider filters. */
ZUNT_RECORD_SIZE(ZuntVoiceInParameterVersion2, 392);
ZUNT_RECORD_AT(ZuntVoiceInParameterVersion2, biquads, 36);
ZUNT_RECORD_AT(ZuntVoiceInParameterVersion2, wave_buffer_count, 84);
ZUNT_RECORD_AT(ZuntVoiceInParameterVersion2, wave_buffer_index, 88);
ZUNT_RECORD_AT(ZuntVoiceInParameterVersion2, codec_address, 96);
ZUNT_RECORD_AT(ZuntVoiceInParameterVersion2, mix_id, 112);
ZUNT_RECORD_AT(ZuntVoiceInParameterVersion2, wave_buffers, 120);
ZUNT_RECORD_AT(ZuntVoiceInParameterVersion2, channel_resource_ids, 344);
ZUNT_RECORD_AT(ZuntVoiceInParameterVersion2, clear_voice_drop, 368);
ZUNT_RECORD_AT(ZuntVoiceInParameterVersion2, flags, 372);
ZUNT_RECORD_AT(ZuntVoiceInParameterVersion2, src_quality, 373);
ZUNT_RECORD_SIZE(ZuntVoiceOutStatus, 16);
ZUNT_RECORD_AT(ZuntVoiceOutStatus, wave_buffers_consumed, 8);
ZUNT_RECORD_AT(ZuntVoiceOutStatus, voice_dropped, 12);

#undef ZUNT_RECORD_SIZE
#undef ZUNT_RECORD_AT

#endif
