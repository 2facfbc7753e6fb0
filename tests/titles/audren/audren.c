/* The audio renderer as a game drives it: "audren:u" gives the work-buffer
 * size; a transfer memory of that size opens a REV8 renderer with one voice
 * playing a looping PCM 16-bit wave of a 1 kHz sine (peak 16384) at volume
 * 0.5 into a 2-buffer final mix, and a device sink on buffers 0 and 1. The
 * renderer is started and updated once per system event for 2 seconds.
 * Variants (guest defines): WAVE_RATE (the wave's rate, 48000 or 32000),
 * PITCH, RENDER_RATE (48000, or 32000 with 160 samples per frame) and
 * STOP_AT (the update after which the voice is stopped; 0 never). */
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
#define UPDATES 400 /* 2 seconds of 5 ms frames */
#define WAVE_SAMPLES (WAVE_RATE / 10) /* 100 periods */
#define POOL_SIZE 0x3000

enum { OPEN = 0, GET_SIZE = 1 };
enum { REQUEST_UPDATE = 4, START = 5, STOP = 6, QUERY_EVENT = 7 };

static const int16_t kSine48[48] = {
    0, 2139, 4240, 6270, 8192, 9974, 11585, 12998, 14189, 15137, 15826, 16244, 16384, 16244, 15826, 15137,
    14189, 12998, 11585, 9974, 8192, 6270, 4240, 2139, 0, -2139, -4240, -6270, -8192, -9974, -11585, -12998,
    -14189, -15137, -15826, -16244, -16384, -16244, -15826, -15137, -14189, -12998, -11585, -9974, -8192, -6270,
    -4240, -2139};
static const int16_t kSine32[32] = {
    0, 3196, 6270, 9102, 11585, 13623, 15137, 16069, 16384, 16069, 15137, 13623, 11585, 9102, 6270, 3196,
    0, -3196, -6270, -9102, -11585, -13623, -15137, -16069, -16384, -16069, -15137, -13623, -11585, -9102,
    -6270, -3196};

static int16_t g_wave[POOL_SIZE / 2] __attribute__((aligned(4096)));
static uint8_t g_work[0x40000] __attribute__((aligned(4096)));
static uint8_t g_input[0x4000];
static uint8_t g_output[0x1000];
static uint32_t g_failures;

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
  const int16_t* period = WAVE_RATE == 32000 ? kSine32 : kSine48;
  const uint32_t period_length = WAVE_RATE == 32000 ? 32 : 48;
  for (uint32_t i = 0; i < WAVE_SAMPLES; ++i) g_wave[i] = period[i % period_length];

  Audren client;
  memset(&client, 0, sizeof client);
  client.revision = AUDREN_REV(8);
  client.voice_count = 1;
  client.pool_address = (uint64_t)g_wave;
  client.pool_size = POOL_SIZE;
  client.first = 1;
  client.voices[0] = (AudrenVoice){g_wave, WAVE_SAMPLES, WAVE_RATE, PITCH, 0.5f, 1};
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
  }
  simple(renderer, STOP, 0, 0);
  svc_close_handle(renderer);
  title_log("updates %u, timeouts %u", updates, timeouts);
  title_log("failures %u", g_failures);
  return 0;
}
