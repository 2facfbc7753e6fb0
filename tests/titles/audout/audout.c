/* Audio out as a game drives it: "audout:u" lists its one output and opens
 * a session on "DeviceOut" at 48000 Hz with 2 channels; four buffers of
 * 1920 frames of a 1 kHz sine (the interleaved samples step through one
 * 48-sample period; peak 16384) are appended and the session started; each
 * released buffer is appended again until 2 seconds of samples have been
 * queued; the title checks that tags come back in append order, waits for
 * the last one, stops and logs how long the playing took on the system
 * tick (19.2 MHz). */
#include "ipc.h"
#include "title.h"

#define FRAMES 1920
#define CHANNELS 2
#define BUFFERS 4
#define BUFFER_BYTES (FRAMES * CHANNELS * 2)
#define TOTAL_FRAMES 96000 /* 2 seconds */

enum { LIST = 0, OPEN = 1 };
enum { GET_STATE = 0, START = 1, STOP = 2, APPEND = 3, REGISTER_EVENT = 4, GET_RELEASED = 5, GET_COUNT = 9 };

static const int16_t kSine[48] = {
    0, 2139, 4240, 6270, 8192, 9974, 11585, 12998, 14189, 15137, 15826, 16244, 16384, 16244, 15826, 15137,
    14189, 12998, 11585, 9974, 8192, 6270, 4240, 2139, 0, -2139, -4240, -6270, -8192, -9974, -11585, -12998,
    -14189, -15137, -15826, -16244, -16384, -16244, -15826, -15137, -14189, -12998, -11585, -9974, -8192, -6270,
    -4240, -2139};

static int16_t g_samples[BUFFERS][FRAMES * CHANNELS] __attribute__((aligned(4096)));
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

/* AppendAudioOutBuffer: the 40-byte record in input buffer 0. */
static void append(uint32_t out, uint64_t tag) {
  static uint64_t record[5];
  const uint32_t index = (uint32_t)((tag - 1) % BUFFERS);
  record[0] = 0;
  record[1] = (uint64_t)g_samples[index];
  record[2] = BUFFER_BYTES;
  record[3] = BUFFER_BYTES;
  record[4] = 0;
  IpcRequest request = {.type = 4, .command = APPEND, .data = &tag, .size = sizeof tag, .num_a = 1};
  request.a[0] = (IpcBuf){(uint64_t)record, sizeof record};
  call(out, &request);
}

int main(void) {
  for (uint32_t b = 0; b < BUFFERS; ++b) {
    for (uint32_t i = 0; i < FRAMES * CHANNELS; ++i) g_samples[b][i] = kSine[i % 48];
  }
  const uint32_t manager = (uint32_t)svc_connect_to_named_port("audout:u").x1;

  static char names[256];
  IpcRequest list = {.type = 4, .command = LIST, .num_b = 1};
  list.b[0] = (IpcBuf){(uint64_t)names, sizeof names};
  IpcReply reply = call(manager, &list);
  title_log("outputs %u: %s", ipc_u32(&reply, 0), names);

  static const char device[] = "DeviceOut";
  static char opened_name[256];
  const struct {
    uint32_t sample_rate;
    uint16_t channels, reserved;
    uint64_t applet_resource_user_id;
  } parameters = {48000, CHANNELS, 0, 0};
  IpcRequest open = {.type = 4, .command = OPEN, .data = &parameters, .size = sizeof parameters, .num_a = 1,
                     .num_b = 1};
  open.a[0] = (IpcBuf){(uint64_t)device, sizeof device};
  open.b[0] = (IpcBuf){(uint64_t)opened_name, sizeof opened_name};
  reply = call(manager, &open);
  if (reply.num_move != 1) {
    title_log("no session");
    return 1;
  }
  const uint32_t out = reply.move[0];
  title_log("opened %s: %u Hz, %u channels, format %u, state %u", opened_name, ipc_u32(&reply, 0),
            ipc_u32(&reply, 4), ipc_u32(&reply, 8), ipc_u32(&reply, 12));

  const uint32_t event = simple(out, REGISTER_EVENT, 0, 0).copy[0];
  uint64_t appended = 0, returned = 0;
  for (; appended < BUFFERS; ++appended) append(out, appended + 1);
  svc_reset_signal(event);
  const uint64_t start = svc_get_system_tick();
  simple(out, START, 0, 0);
  reply = simple(out, GET_STATE, 0, 0);
  const uint32_t state = ipc_u32(&reply, 0);
  reply = simple(out, GET_COUNT, 0, 0);
  title_log("state %u, %u buffers", state, ipc_u32(&reply, 0));

  /* Tags come back in append order: 1, 2, 3, ... */
  while (returned < appended) {
    if (svc_wait_synchronization(&event, 1, 1000000000ll).x0 != 0) {
      title_log("no buffer came back within a second (%llu of %llu)", (unsigned long long)returned,
                (unsigned long long)appended);
      ++g_failures;
      break;
    }
    svc_reset_signal(event);
    uint64_t tags[BUFFERS] = {0};
    IpcRequest request = {.type = 4, .command = GET_RELEASED, .num_b = 1};
    request.b[0] = (IpcBuf){(uint64_t)tags, sizeof tags};
    reply = call(out, &request);
    const uint32_t n = ipc_u32(&reply, 0);
    for (uint32_t i = 0; i < n; ++i) {
      if (tags[i] != returned + 1) {
        title_log("tag %llu came back where %llu was due", (unsigned long long)tags[i],
                  (unsigned long long)(returned + 1));
        ++g_failures;
      }
      ++returned;
      if (appended * FRAMES < TOTAL_FRAMES) {
        append(out, appended + 1);
        ++appended;
      }
    }
  }
  const uint64_t ticks = svc_get_system_tick() - start;
  simple(out, STOP, 0, 0);
  title_log("played %llu buffers in order, %llu frames, in %llu ms", (unsigned long long)returned,
            (unsigned long long)(returned * FRAMES), (unsigned long long)(ticks * 5 / 96000));
  svc_close_handle(out);
  title_log("failures %u", g_failures);
  return 0;
}
