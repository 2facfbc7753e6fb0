/* The audio renderer as a game drives it: "audren:u" gives the work-buffer
 * size; a transfer memory of that size opens a REV8 renderer with one voice
 * playing a looping PCM 16-bit wave of a 1 kHz sine (peak 16384) at volume
 * 0.5 into a 2-buffer final mix, and a device sink on buffers 0 and 1. The
 * renderer is started and updated once per system event for 2 seconds.
 * Variants (guest defines): WAVE_RATE (the wave's rate, 48000 or 32000),
 * PITCH, RENDER_RATE (48000, or 32000 with 160 samples per frame) and
 * STOP_AT (the update after which the voice is stopped; 0 never), TONE (1000,
 * or 5000 Hz with the wave at 48000 Hz), CLICK (1: the wave is one sample of
 * 32767 and silence), EFFECT (0 none, 3 a 200 ms delay with dry and wet
 * gains 1.0, 4 a reverb, 5 an I3DL2 reverb with a decay time of 1 s, late
 * reverberation alone, 6 a biquad low-pass at 1 kHz) and EFFECT_ENABLED (0
 * or 1), the effect on both buffers of the final mix. */
#include <stddef.h>

#include "audren.h"
#include "ipc.h"
#include "title.h"

#ifndef WAVE_RATE
#define WAVE_RATE 48000
#endif
#ifndef PITCH
#define PITCH 1.0f
#endif
#ifndef RENDER_RATE
#define RENDER_RATE 48000
#endif
#ifndef STOP_AT
#define STOP_AT 0
#endif
#ifndef TONE
#define TONE 1000
#endif
#ifndef CLICK
#define CLICK 0
#endif
#ifndef EFFECT
#define EFFECT 0
#endif
#ifndef EFFECT_ENABLED
#define EFFECT_ENABLED 1
#endif
#define UPDATES 400 /* 2 seconds of 5 ms frames */
#define WAVE_SAMPLES (WAVE_RATE / 10) /* 100 periods */
#define POOL_SIZE 0x3000
#define I3DL2_DECAY_TIME 1.0f /* seconds (the test's expected RT60) */
#define EFFECT_WORK 0x2800 /* the effect's work buffer, in the pool after the wave */

enum { OPEN = 0, GET_SIZE = 1 };
enum { REQUEST_UPDATE = 4, START = 5, STOP = 6, QUERY_EVENT = 7 };

static const int16_t kSine48[48] = {
    0, 2139, 4240, 6270, 8192, 9974, 11585, 12998, 14189, 15137, 15826, 16244, 16384, 16244, 15826, 15137,
    14189, 12998, 11585, 9974, 8192, 6270, 4240, 2139, 0, -2139, -4240, -6270, -8192, -9974, -11585, -12998,
    -14189, -15137, -15826, -16244, -16384, -16244, -15826, -15137, -14189, -12998, -11585, -9974, -8192, -6270,
    -4240, -2139};
/* Five periods of 5 kHz in 48 samples. */
static const int16_t kSine5k[48] = {
    0, 9974, 15826, 15137, 8192, -2139, -11585, -16244, -14189, -6270, 4240, 12998, 16384, 12998, 4240, -6270,
    -14189, -16244, -11585, -2139, 8192, 15137, 15826, 9974, 0, -9974, -15826, -15137, -8192, 2139, 11585, 16244,
    14189, 6270, -4240, -12998, -16384, -12998, -4240, 6270, 14189, 16244, 11585, 2139, -8192, -15137, -15826,
    -9974};
static const int16_t kSine32[32] = {
    0, 3196, 6270, 9102, 11585, 13623, 15137, 16069, 16384, 16069, 15137, 13623, 11585, 9102, 6270, 3196,
    0, -3196, -6270, -9102, -11585, -13623, -15137, -16069, -16384, -16069, -15137, -13623, -11585, -9102,
    -6270, -3196};

static int16_t g_wave[POOL_SIZE / 2] __attribute__((aligned(4096)));
static uint8_t g_work[0x40000] __attribute__((aligned(4096)));
static uint8_t g_input[0x4000];
static uint8_t g_output[0x1000];
static uint32_t g_failures;

static ZuntEffectInParameter g_effect;

/* The effect's record on the final mix's buffers 0 and 1. */
static void set_up_effect(uint64_t pool) {
  memset(&g_effect, 0, sizeof g_effect);
  g_effect.type = EFFECT;
  g_effect.enabled = EFFECT_ENABLED;
  g_effect.mix_id = 0;
  g_effect.process_order = 0;
  g_effect.workbuffer_address = pool + EFFECT_WORK;
  g_effect.workbuffer_size = POOL_SIZE - EFFECT_WORK;
  const ZuntChannelEffectHead head = {{0, 1, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, 2, 2};
  if (EFFECT == 3) {
    ZuntDelayParameter delay = {head, 1000, 200, 48000 << 14, 0x4000, 0, 0x4000, 0x4000, 0, 0, 0, {0}};
    memcpy(g_effect.parameter, &delay, sizeof delay);
  } else if (EFFECT == 4) {
    ZuntReverbParameter reverb = {head, 48 << 14, 1, 0x3000, 10 << 14, 1, 0x3000, 2 << 14, 0x2000, 0x2000,
                                  0x3000, 0x4000, 0x4000, 0, {0}};
    memcpy(g_effect.parameter, &reverb, sizeof reverb);
  } else if (EFFECT == 5) {
    /* Gains in millibels: no early reflections, no dry path, no high-frequency
     * damping, so the output is the late reverberation's decay alone. */
    ZuntI3dl2ReverbParameter i3dl2;
    memset(&i3dl2, 0, sizeof i3dl2);
    i3dl2.head = head;
    i3dl2.sample_rate = 48000;
    i3dl2.room_hf_gain = 0.0f;
    i3dl2.reference_hf = 5000.0f;
    i3dl2.late_reverb_decay_time = I3DL2_DECAY_TIME;
    i3dl2.late_reverb_hf_decay_ratio = 1.0f;
    i3dl2.room_gain = 0.0f;
    i3dl2.reflection_gain = -10000.0f;
    i3dl2.reverb_gain = 0.0f;
    i3dl2.late_reverb_diffusion = 100.0f;
    i3dl2.reflection_delay = 0.01f;
    i3dl2.late_reverb_delay = 0.02f;
    i3dl2.late_reverb_density = 100.0f;
    i3dl2.dry_gain = 0.0f;
    memcpy(g_effect.parameter, &i3dl2, sizeof i3dl2);
  } else if (EFFECT == 6) {
    /* RBJ cookbook low-pass, 1 kHz, Q 0.7071, in Q14 with the feedback signs folded in. */
    ZuntBiquadFilterParameterVersion1 biquad = {{0, 1, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, {64, 128, 64},
                                                {29742, -13615}, 2, 0};
    memcpy(g_effect.parameter, &biquad, sizeof biquad);
  }
}

/* After the first update the game reports its parameter unchanged; the
 * reverb's values move a quarter of the way at each application, so it is
 * applied again (state 1) for the first 40 updates. */
static void mark_effect_applied(uint32_t updates) {
  if (EFFECT == 3) g_effect.parameter[offsetof(ZuntDelayParameter, state)] = 2;
  if (EFFECT == 4) g_effect.parameter[offsetof(ZuntReverbParameter, state)] = updates < 40 ? 1 : 2;
  if (EFFECT == 5) g_effect.parameter[offsetof(ZuntI3dl2ReverbParameter, state)] = 2;
  if (EFFECT == 6) g_effect.parameter[offsetof(ZuntBiquadFilterParameterVersion1, state)] = 2;
}

static IpcReply call(uint32_t session, IpcRequest* request) {
  uint32_t status = 0;
  const IpcReply reply = ipc_call(session, request, &status);
  if (status != 0 || reply.result != 0) {
    title_log("request %u: status 0x%x result 0x%x", request->command, status, reply.result);
    ++g_failures;
  }
  return reply;
}

static IpcReply simple(uint32_t session, uint32_t command, const void* data, uint32_t size) {
  IpcRequest request = {.type = 4, .command = command, .data = data, .size = size};
  return call(session, &request);
}

static void update(uint32_t renderer, Audren* client) {
  const uint32_t size = audren_update(client, g_input);
  IpcRequest request = {.type = 4, .command = REQUEST_UPDATE, .num_a = 1, .num_b = 1};
  request.a[0] = (IpcBuf){(uint64_t)g_input, size};
  request.b[0] = (IpcBuf){(uint64_t)g_output, audren_output_size(client)};
  call(renderer, &request);
}

int main(void) {
  const int16_t* period = WAVE_RATE == 32000 ? kSine32 : (TONE == 5000 ? kSine5k : kSine48);
  const uint32_t period_length = WAVE_RATE == 32000 ? 32 : 48;
  for (uint32_t i = 0; i < WAVE_SAMPLES; ++i) g_wave[i] = CLICK ? (i == 0 ? 32767 : 0) : period[i % period_length];

  Audren client;
  memset(&client, 0, sizeof client);
  client.revision = AUDREN_REV(8);
  client.voice_count = 1;
  client.pool_address = (uint64_t)g_wave;
  client.pool_size = POOL_SIZE;
  client.first = 1;
  client.voices[0] = (AudrenVoice){g_wave, WAVE_SAMPLES, WAVE_RATE, PITCH, 0.5f, 1};
  if (EFFECT != 0) {
    set_up_effect((uint64_t)g_wave);
    client.effect = &g_effect;
  }
  const AudrenParameters parameters = audren_parameters(&client, RENDER_RATE, RENDER_RATE / 200);

  const uint32_t manager = (uint32_t)svc_connect_to_named_port("audren:u").x1;
  IpcReply reply = simple(manager, GET_SIZE, &parameters, sizeof parameters);
  const uint64_t work_size = ipc_u32(&reply, 0) | (uint64_t)ipc_u32(&reply, 4) << 32;
  title_log("work buffer 0x%llx bytes", (unsigned long long)work_size);
  if (work_size == 0 || work_size > sizeof g_work || work_size % 4096 != 0) {
    title_log("work buffer size out of range");
    return 1;
  }
  const uint32_t transfer_memory = (uint32_t)svc_create_transfer_memory(g_work, work_size, 0).x1;

  const struct {
    AudrenParameters parameters;
    uint32_t padding;
    uint64_t work_size;
    uint64_t applet_resource_user_id;
  } open_input = {parameters, 0, work_size, 0};
  IpcRequest open = {.type = 4, .command = OPEN, .data = &open_input, .size = sizeof open_input, .num_copy = 1};
  open.copy[0] = transfer_memory;
  reply = call(manager, &open);
  if (reply.num_move != 1) {
    title_log("no renderer");
    return 1;
  }
  const uint32_t renderer = reply.move[0];
  const uint32_t event = simple(renderer, QUERY_EVENT, 0, 0).copy[0];

  update(renderer, &client);
  mark_effect_applied(1);
  simple(renderer, START, 0, 0);
  uint32_t updates = 1, timeouts = 0;
  for (; updates < UPDATES; ++updates) {
    if (svc_wait_synchronization(&event, 1, 1000000000ll).x0 != 0) {
      ++timeouts;
      if (timeouts > 3) break;
    }
    svc_reset_signal(event);
    if (STOP_AT != 0 && updates == STOP_AT) client.voices[0].playing = 0;
    update(renderer, &client);
    mark_effect_applied(updates + 1);
  }
  simple(renderer, STOP, 0, 0);
  svc_close_handle(renderer);
  title_log("updates %u, timeouts %u", updates, timeouts);
  title_log("failures %u", g_failures);
  return 0;
}
