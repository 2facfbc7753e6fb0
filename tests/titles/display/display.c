/* The emulated-GPU frame loop as a game drives it: "vi:u" gives the
 * display service, the relay, one display and one layer and the
 * vertical-sync event; two graphic buffers are registered through binder
 * transactions (their memory made nvmap handles through "nvdrv:a", as the
 * game's graphics driver does); then for 120 frames the title waits for the vertical
 * sync, dequeues a slot, fills it and queues it, and finally logs the
 * frame pacing it saw on the system tick (19.2 MHz). */
#include "services.h"

#ifndef FRAMES
#define FRAMES 120
#endif
#define WIDTH 64
#define HEIGHT 64
#define PITCH (WIDTH * 4)
#define BUFFER_BYTES (PITCH * HEIGHT) /* one block of 2^3 GOBs: 64 rows */
#define GRAPHIC_BUFFER_MAGIC 0x47424652u

enum { REQUEST_BUFFER = 1, DEQUEUE = 3, QUEUE = 7, CONNECT = 10, SET_PREALLOCATED = 14 };

/* A title built on this loop names a function run at the start of every
 * frame, while the frames queued so far have been presented. */
#ifdef DISPLAY_FRAME_HOOK
void DISPLAY_FRAME_HOOK(uint32_t frame);
#endif

static uint8_t g_buffers[2][BUFFER_BYTES] __attribute__((aligned(4096)));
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

/* A request parcel: header, empty interface name, then the argument words. */
static uint32_t g_request[64];
static uint32_t g_reply[64];

static const uint32_t* transact(uint32_t relay, uint32_t code, const uint32_t* arguments, uint32_t count) {
  const uint32_t size = 12 + 4 * count;
  g_request[0] = size;
  g_request[1] = 16;
  g_request[2] = 0;
  g_request[3] = 16 + size;
  g_request[4] = g_request[5] = g_request[6] = 0;
  memcpy(&g_request[7], arguments, 4 * count);
  memset(g_reply, 0, sizeof g_reply);
  const uint32_t parameters[3] = {1, code, 0}; /* binder id, code, flags */
  IpcRequest request = {.type = 4, .command = 0, .data = parameters, .size = sizeof parameters, .num_a = 1, .num_b = 1};
  request.a[0] = (IpcBuf){(uint64_t)g_request, 16 + size};
  request.b[0] = (IpcBuf){(uint64_t)g_reply, sizeof g_reply};
  call(relay, &request);
  const uint32_t* data = g_reply + 4;
  if (g_reply[1] != 16 || data[g_reply[0] / 4 - 1] != 0) {
    title_log("transaction %u: reply header %u %u status %u", code, g_reply[0], g_reply[1], data[g_reply[0] / 4 - 1]);
    ++g_failures;
  }
  return data;
}

/* SetPreallocatedBuffer of a 64x64 RGBA buffer in nvmap handle id. */
static void register_buffer(uint32_t relay, uint32_t slot, uint32_t nvmap_id) {
  uint32_t arguments[3 + 0x84 / 4];
  memset(arguments, 0, sizeof arguments);
  arguments[0] = slot;
  arguments[1] = 1;      /* buffer present */
  arguments[2] = 0x84;   /* flattened length; the descriptor count follows */
  uint32_t* buffer = &arguments[4];
  buffer[0] = GRAPHIC_BUFFER_MAGIC;
  buffer[0x0c / 4] = WIDTH;  /* stride in pixels */
  buffer[0x10 / 4] = 1;      /* RGBA8888 */
  buffer[0x2c / 4] = nvmap_id;
  buffer[0x48 / 4] = 1;      /* external format */
  buffer[0x5c / 4] = WIDTH;
  buffer[0x60 / 4] = HEIGHT;
  buffer[0x70 / 4] = PITCH;
  buffer[0x78 / 4] = 0;      /* offset */
  buffer[0x80 / 4] = 3;      /* block height 2^3 GOBs */
  transact(relay, SET_PREALLOCATED, arguments, 4 + 0x84 / 4);
}

/* An nvmap handle over the buffer: Create with its size, Alloc with its
 * memory (ioctls 0xC0080101 and 0xC0200104 on "/dev/nvmap"). */
static uint32_t nvmap_buffer(uint32_t nvdrv, int32_t nvmap, void* memory, uint32_t size) {
  struct {
    uint32_t size, handle;
  } create = {size, 0};
  struct {
    uint32_t handle, heap_mask, flags, alignment;
    uint8_t kind, reserved[7];
    uint64_t address;
  } alloc = {0, 0, 0, 0x1000, 0, {0}, (uint64_t)memory};
  const uint32_t commands[2] = {0xC0080101u, 0xC0200104u};
  void* records[2] = {&create, &alloc};
  const uint32_t sizes[2] = {sizeof create, sizeof alloc};
  for (int i = 0; i < 2; ++i) {
    const uint32_t words[2] = {(uint32_t)nvmap, commands[i]};
    IpcRequest request = {.type = 4, .command = 1, .data = words, .size = sizeof words, .num_a = 1, .num_b = 1};
    request.a[0] = (IpcBuf){(uint64_t)records[i], sizes[i]};
    request.b[0] = (IpcBuf){(uint64_t)records[i], sizes[i]};
    const IpcReply reply = call(nvdrv, &request);
    if (ipc_u32(&reply, 0) != 0) {
      title_log("nvmap ioctl 0x%08x: 0x%x", commands[i], ipc_u32(&reply, 0));
      ++g_failures;
    }
    alloc.handle = create.handle;
  }
  return create.handle;
}

static int32_t open_nvmap(uint32_t nvdrv) {
  static const char path[] = "/dev/nvmap";
  IpcRequest request = {.type = 4, .command = 0, .num_a = 1};
  request.a[0] = (IpcBuf){(uint64_t)path, sizeof path - 1};
  const IpcReply reply = call(nvdrv, &request);
  return (int32_t)ipc_u32(&reply, 0);
}

/* A frame's picture: one colour per frame, so captures differ. */
static void fill(uint32_t slot, uint32_t frame) {
  const uint32_t colour = 0xFF000000u | (frame * 40u & 0xFF) << 16 | (255u - frame * 40u) % 256u << 8 | 0x80u;
  uint32_t* pixels = (uint32_t*)g_buffers[slot];
  for (uint32_t i = 0; i < BUFFER_BYTES / 4; ++i) pixels[i] = colour;
}

int main(void) {
  const uint32_t sm = (uint32_t)svc_connect_to_named_port("sm:").x1;
  title_call(sm, 0, 0, 0); /* RegisterClient */
  const uint32_t nvdrv = title_get_service(sm, "nvdrv:a");
  const int32_t nvmap = open_nvmap(nvdrv);
  const uint32_t vi = (uint32_t)svc_connect_to_named_port("vi:u").x1;
  const uint32_t display_service = simple(vi, 0, 0, 0).move[0];
  const uint32_t relay = simple(display_service, 100, 0, 0).move[0];

  char name[64] = "Default";
  IpcReply reply = simple(display_service, 1010, name, sizeof name);
  uint64_t display;
  memcpy(&display, reply.payload, sizeof display);

  static uint8_t window[0x210];
  struct {
    char name[64];
    uint64_t layer, user;
  } open_layer = {"Default", 1, 0};
  IpcRequest request = {.type = 4, .command = 2020, .data = &open_layer, .size = sizeof open_layer, .num_b = 1};
  request.b[0] = (IpcBuf){(uint64_t)window, sizeof window};
  reply = call(display_service, &request);
  uint64_t window_size;
  memcpy(&window_size, reply.payload, sizeof window_size);
  title_log("display %llu, native window %llu bytes, driver %s", (unsigned long long)display,
            (unsigned long long)window_size, (const char*)window + 40);

  reply = simple(display_service, 1102, &display, sizeof display);
  uint64_t resolution[2];
  memcpy(resolution, reply.payload, sizeof resolution);
  title_log("resolution %llux%llu", (unsigned long long)resolution[0], (unsigned long long)resolution[1]);

  const uint32_t vsync = simple(display_service, 5202, &display, sizeof display).copy[0];

  uint32_t handles[2];
  for (uint32_t slot = 0; slot < 2; ++slot) handles[slot] = nvmap_buffer(nvdrv, nvmap, g_buffers[slot], BUFFER_BYTES);
  const uint32_t* data = transact(relay, CONNECT, (const uint32_t[]){0, 2, 0}, 3);
  title_log("connect %ux%u", data[0], data[1]);
  register_buffer(relay, 0, handles[0]);
  register_buffer(relay, 1, handles[1]);

  uint64_t ticks[FRAMES];
  svc_reset_signal(vsync);
  for (uint32_t frame = 0; frame < FRAMES; ++frame) {
    svc_wait_synchronization(&vsync, 1, -1);
    svc_reset_signal(vsync);
    ticks[frame] = svc_get_system_tick();
#ifdef DISPLAY_FRAME_HOOK
    DISPLAY_FRAME_HOOK(frame);
#endif
    const uint32_t slot = transact(relay, DEQUEUE, (const uint32_t[]){1, WIDTH, HEIGHT, 1, 0}, 5)[0];
    if (slot > 1) {
      title_log("frame %u: dequeued slot %u", frame, slot);
      ++g_failures;
      break;
    }
    fill(slot, frame + 1);
    uint32_t queue[2 + 0x54 / 4];
    memset(queue, 0, sizeof queue);
    queue[0] = slot;
    queue[1] = 0x54; /* the queue-buffer input: no crop, one fence without an id */
    queue[3 + 0x14 / 4] = WIDTH;
    queue[3 + 0x18 / 4] = HEIGHT;
    queue[3 + 0x30 / 4] = 1;
    queue[3 + 0x34 / 4] = 0xFFFFFFFFu;
    data = transact(relay, QUEUE, queue, 3 + 0x54 / 4);
    if (data[0] != 1280 || data[1] != 720) ++g_failures;
  }

  /* Periods in microseconds: ticks * 1e6 / 19.2e6 = ticks * 5 / 96. */
  uint64_t shortest = ~0ull, longest = 0;
  for (uint32_t i = 1; i < FRAMES; ++i) {
    const uint64_t period = (ticks[i] - ticks[i - 1]) * 5 / 96;
    if (period < shortest) shortest = period;
    if (period > longest) longest = period;
  }
  /* The mean period as the least-squares slope of the frame starts over
   * their numbers: one frame woken late (a loaded host) moves it little.
   * With d = 2i - 119, slope = 2 sum(d t) / sum(d d). */
  int64_t moments = 0, spread = 0;
  for (int64_t i = 0; i < FRAMES; ++i) {
    const int64_t d = 2 * i - (FRAMES - 1);
    moments += d * (int64_t)(ticks[i] - ticks[0]);
    spread += d * d;
  }
  const uint64_t mean_ns = (uint64_t)(2 * moments * 625 / (12 * spread));
  title_log("frame pacing: %u frames, mean period %llu.%03llu ms, shortest %llu us, longest %llu us", FRAMES,
            (unsigned long long)(mean_ns / 1000000), (unsigned long long)(mean_ns / 1000 % 1000),
            (unsigned long long)shortest, (unsigned long long)longest);
  title_log("failures %u", g_failures);
  return 0;
}
