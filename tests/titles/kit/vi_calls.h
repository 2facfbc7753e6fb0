/* The vi calls of the titles that show frames as a game's display code
 * does: "vi:u" gives the display service, the relay, the "Default" display
 * and a layer on it and the vertical-sync event; two graphic buffers (nvmap
 * handles) are registered through binder transactions on the relay, then
 * frames are dequeued and queued. Failed calls count in g_failures. One
 * translation unit per title includes it. */
#pragma once

#include "nvdrv_calls.h"

#define GRAPHIC_BUFFER_MAGIC 0x47424652u

enum { REQUEST_BUFFER = 1, DEQUEUE = 3, QUEUE = 7, CONNECT = 10, SET_PREALLOCATED = 14 };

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

/* The frames' shape: RGBA8888, a row of width pixels, block-linear blocks
 * 2^block_height_log2 GOBs high. */
typedef struct ViFrame {
  uint32_t width, height, block_height_log2;
} ViFrame;

/* SetPreallocatedBuffer of a frame in nvmap handle id. */
static void register_buffer(uint32_t relay, uint32_t slot, uint32_t nvmap_id, ViFrame frame) {
  uint32_t arguments[3 + 0x84 / 4];
  memset(arguments, 0, sizeof arguments);
  arguments[0] = slot;
  arguments[1] = 1;      /* buffer present */
  arguments[2] = 0x84;   /* flattened length; the descriptor count follows */
  uint32_t* buffer = &arguments[4];
  buffer[0] = GRAPHIC_BUFFER_MAGIC;
  buffer[0x0c / 4] = frame.width; /* stride in pixels */
  buffer[0x10 / 4] = 1;           /* RGBA8888 */
  buffer[0x2c / 4] = nvmap_id;
  buffer[0x48 / 4] = 1;           /* external format */
  buffer[0x5c / 4] = frame.width;
  buffer[0x60 / 4] = frame.height;
  buffer[0x70 / 4] = frame.width * 4;
  buffer[0x78 / 4] = 0;           /* offset */
  buffer[0x80 / 4] = frame.block_height_log2;
  transact(relay, SET_PREALLOCATED, arguments, 4 + 0x84 / 4);
}

typedef struct ViLayer {
  uint32_t relay, vsync;
} ViLayer;

/* The display service, the "Default" display and layer 1 on it, each step
 * logged as the display tests read it; the relay and the vertical-sync
 * event. */
static ViLayer open_layer(void) {
  const uint32_t vi = (uint32_t)svc_connect_to_named_port("vi:u").x1;
  const uint32_t display_service = simple(vi, 0, 0, 0).move[0];
  ViLayer layer = {.relay = simple(display_service, 100, 0, 0).move[0]};

  char name[64] = "Default";
  IpcReply reply = simple(display_service, 1010, name, sizeof name);
  uint64_t display;
  memcpy(&display, reply.payload, sizeof display);

  static uint8_t window[0x210];
  struct {
    char name[64];
    uint64_t layer, user;
  } open = {"Default", 1, 0};
  IpcRequest request = {.type = 4, .command = 2020, .data = &open, .size = sizeof open, .num_b = 1};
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

  layer.vsync = simple(display_service, 5202, &display, sizeof display).copy[0];
  return layer;
}

/* Connect to the layer's queue and register the two buffers. */
static void connect_buffers(uint32_t relay, const uint32_t handles[2], ViFrame frame) {
  const uint32_t* data = transact(relay, CONNECT, (const uint32_t[]){0, 2, 0}, 3);
  title_log("connect %ux%u", data[0], data[1]);
  register_buffer(relay, 0, handles[0], frame);
  register_buffer(relay, 1, handles[1], frame);
}

/* The next free slot, or a value above 1 (counted as a failure). */
static uint32_t dequeue(uint32_t relay, ViFrame frame, uint32_t frame_number) {
  const uint32_t slot = transact(relay, DEQUEUE, (const uint32_t[]){1, frame.width, frame.height, 1, 0}, 5)[0];
  if (slot > 1) {
    title_log("frame %u: dequeued slot %u", frame_number, slot);
    ++g_failures;
  }
  return slot;
}

/* Queues the slot: no crop, one fence without an id. The reply names the
 * display's 1280 x 720. */
static void queue(uint32_t relay, uint32_t slot, ViFrame frame) {
  uint32_t words[3 + 0x54 / 4];
  memset(words, 0, sizeof words);
  words[0] = slot;
  words[1] = 0x54;
  words[3 + 0x14 / 4] = frame.width;
  words[3 + 0x18 / 4] = frame.height;
  words[3 + 0x30 / 4] = 1;
  words[3 + 0x34 / 4] = 0xFFFFFFFFu;
  const uint32_t* data = transact(relay, QUEUE, words, 3 + 0x54 / 4);
  if (data[0] != 1280 || data[1] != 720) ++g_failures;
}
