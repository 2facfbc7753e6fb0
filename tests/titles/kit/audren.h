/* A renderer client for test titles: the parameters of a renderer with one
 * memory pool, mono PCM 16-bit voices into the final mix, at most one effect
 * on the final mix (the title fills its record) and one device sink, no
 * sub-mixes, no splitters and no performance frames, and the update block
 * that drives it (the game's record layouts; REV8, so version-1 effects). */
#pragma once
#include <stdint.h>
#include <string.h>

#include "../../../src/audio_core/renderer/game_records.h"

#define AUDREN_REV(n) (0x30564552u + ((uint32_t)(n) << 24))
#define AUDREN_MAX_VOICES 2
#define AUDREN_MIX_BUFFERS 2

typedef struct AudrenParameters {
  uint32_t sample_rate, sample_count, mixes, sub_mixes, voices, sinks, effects, perf_frames;
  uint8_t voice_drop_enabled, unused0, rendering_device, execution_mode;
  uint32_t splitter_infos;
  int32_t splitter_destinations;
  uint32_t unused1, revision;
} AudrenParameters;
_Static_assert(sizeof(AudrenParameters) == 52, "renderer parameters");

/* One voice: its wave (a looping PCM 16-bit buffer) and its settings. */
typedef struct AudrenVoice {
  const int16_t* samples;
  uint32_t sample_count, sample_rate;
  float pitch, volume;
  uint8_t playing; /* 0: stopped */
} AudrenVoice;

/* The client: the pool's range and whether the objects are new. */
typedef struct Audren {
  uint32_t revision, voice_count;
  uint64_t pool_address, pool_size;
  uint8_t first; /* the next update is the first */
  AudrenVoice voices[AUDREN_MAX_VOICES];
  ZuntEffectInParameter* effect; /* 0: no effect; is_new is set here */
} Audren;

static inline AudrenParameters audren_parameters(const Audren* a, uint32_t sample_rate, uint32_t sample_count) {
  AudrenParameters p;
  memset(&p, 0, sizeof p);
  p.sample_rate = sample_rate;
  p.sample_count = sample_count;
  p.mixes = AUDREN_MIX_BUFFERS;
  p.voices = a->voice_count;
  p.sinks = 1;
  p.effects = a->effect != 0;
  p.revision = a->revision;
  return p;
}

/* The renderer's pool count: four per voice and one per effect. */
static inline uint32_t audren_pool_count(const Audren* a) {
  return 4 * a->voice_count + (a->effect != 0);
}

/* The size of the update's output, which the output buffer must match:
 * header, pools, voices, effects, sinks, performance, error info, renderer
 * info. */
static inline uint32_t audren_output_size(const Audren* a) {
  return 64 + audren_pool_count(a) * 16 + a->voice_count * 16 + (a->effect != 0) * 16 + 32 + 16 + 176 + 16;
}

/* Appends n bytes at *at. */
static inline void audren_put(uint8_t* out, uint32_t* at, const void* bytes, uint32_t n) {
  memcpy(out + *at, bytes, n);
  *at += n;
}

/* Writes the update block into out; returns its size. */
static inline uint32_t audren_update(Audren* a, uint8_t* out) {
  ZuntUpdateInputHeader header;
  memset(&header, 0, sizeof header);
  const uint32_t pools = audren_pool_count(a);
  header.revision = a->revision;
  header.behaviour_size = sizeof(ZuntBehaviorInParameter);
  header.memory_pools_size = pools * sizeof(ZuntMemoryPoolInParameter);
  header.voices_size = a->voice_count * sizeof(ZuntVoiceInParameter);
  header.voice_resources_size = a->voice_count * sizeof(ZuntVoiceChannelResourceInParameter);
  header.effects_size = a->effect != 0 ? sizeof(ZuntEffectInParameter) : 0;
  header.mixes_size = sizeof(ZuntDirtyMixHeader) + sizeof(ZuntMixInParameter);
  header.sinks_size = sizeof(ZuntSinkInParameter);
  header.performance_size = sizeof(ZuntPerformanceInParameter);
  header.splitter_size = sizeof(ZuntSplitterInHeader);
  uint32_t at = 0;
  audren_put(out, &at, &header, sizeof header);

  ZuntBehaviorInParameter behaviour = {a->revision, {0}, 0};
  audren_put(out, &at, &behaviour, sizeof behaviour);

  for (uint32_t i = 0; i < pools; ++i) {
    ZuntMemoryPoolInParameter pool;
    memset(&pool, 0, sizeof pool);
    if (i == 0) {
      pool.address = a->pool_address;
      pool.size = a->pool_size;
      pool.state = a->first ? 4 : 5; /* request attach, then attached */
    }
    audren_put(out, &at, &pool, sizeof pool);
  }
  for (uint32_t v = 0; v < a->voice_count; ++v) {
    ZuntVoiceChannelResourceInParameter resource;
    memset(&resource, 0, sizeof resource);
    resource.id = v;
    resource.mix_volumes[0] = 1.0f;
    resource.mix_volumes[1] = 1.0f;
    resource.in_use = 1;
    audren_put(out, &at, &resource, sizeof resource);
  }
  for (uint32_t v = 0; v < a->voice_count; ++v) {
    const AudrenVoice* voice = &a->voices[v];
    ZuntVoiceInParameter in;
    memset(&in, 0, sizeof in);
    in.id = v;
    in.node_id = 0x10000000u | (v << 16);
    in.is_new = a->first;
    in.in_use = 1;
    in.play_state = voice->playing ? 0 : 1;
    in.sample_format = 2; /* PCM 16-bit */
    in.sample_rate = voice->sample_rate;
    in.priority = 10;
    in.channel_count = 1;
    in.pitch = voice->pitch;
    in.volume = voice->volume;
    in.wave_buffer_count = 1;
    in.mix_id = 0; /* the final mix */
    in.splitter_id = 0xFFFFFFFFu;
    ZuntWaveBufferInternal* buffer = &in.wave_buffers[0];
    buffer->address = (uint64_t)voice->samples;
    buffer->size = voice->sample_count * 2;
    buffer->start_offset = 0;
    buffer->end_offset = (int32_t)voice->sample_count;
    buffer->loop = 1;
    buffer->loop_count = -1; /* forever */
    buffer->loop_start = 0;
    buffer->loop_end = voice->sample_count;
    buffer->sent_to_dsp = a->first ? 0 : 1;
    for (int unused = 1; unused < 4; ++unused) in.wave_buffers[unused].sent_to_dsp = 1;
    in.channel_resource_ids[0] = v;
    audren_put(out, &at, &in, sizeof in);
  }
  if (a->effect != 0) {
    a->effect->is_new = a->first;
    audren_put(out, &at, a->effect, sizeof *a->effect);
  }
  ZuntSplitterInHeader splitter;
  memset(&splitter, 0, sizeof splitter);
  splitter.magic = 0x48444E53; /* "SNDH" */
  audren_put(out, &at, &splitter, sizeof splitter);

  ZuntDirtyMixHeader dirty;
  memset(&dirty, 0, sizeof dirty);
  dirty.magic = 0x4D495844; /* "DXIM" */
  dirty.mix_count = 1;
  audren_put(out, &at, &dirty, sizeof dirty);
  static ZuntMixInParameter mix;
  memset(&mix, 0, sizeof mix);
  mix.volume = 1.0f;
  mix.sample_rate = 48000;
  mix.buffer_count = AUDREN_MIX_BUFFERS;
  mix.in_use = 1;
  mix.mix_id = 0;
  mix.node_id = 0x20000000u;
  mix.dest_mix_id = 0x7FFFFFFF;
  mix.dest_splitter_id = -1;
  audren_put(out, &at, &mix, sizeof mix);

  ZuntSinkInParameter sink;
  memset(&sink, 0, sizeof sink);
  sink.type = 1; /* device */
  sink.in_use = 1;
  sink.node_id = 0x40000000u;
  ZuntDeviceSinkParameter device;
  memset(&device, 0, sizeof device);
  strcpy(device.name, "MainAudioOut");
  device.input_count = AUDREN_MIX_BUFFERS;
  device.inputs[0] = 0;
  device.inputs[1] = 1;
  memcpy(sink.parameter, &device, sizeof device);
  audren_put(out, &at, &sink, sizeof sink);

  ZuntPerformanceInParameter performance;
  memset(&performance, 0, sizeof performance);
  audren_put(out, &at, &performance, sizeof performance);
  a->first = 0;
  return at;
}
