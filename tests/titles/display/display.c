/* The emulated-GPU frame loop as a game drives it: "vi:u" gives the
 * display service, the relay, one display and one layer and the
 * vertical-sync event; two graphic buffers are registered through binder
 * transactions (their memory made nvmap handles through "nvdrv:a", as the
 * game's graphics driver does); then for 120 frames the title waits for the vertical
 * sync, dequeues a slot, fills it and queues it, and finally logs the
 * frame pacing it saw on the system tick (19.2 MHz). */
#include "vi_calls.h"

#ifndef FRAMES
#define FRAMES 120
#endif
#define WIDTH 64
#define HEIGHT 64
#define PITCH (WIDTH * 4)
#define BUFFER_BYTES (PITCH * HEIGHT) /* one block of 2^3 GOBs: 64 rows */
static const ViFrame kFrame = {WIDTH, HEIGHT, 3}; /* blocks of 2^3 GOBs */

/* A title built on this loop names a function run at the start of every
 * frame, while the frames queued so far have been presented. */
#ifdef DISPLAY_FRAME_HOOK
void DISPLAY_FRAME_HOOK(uint32_t frame);
#endif

static uint8_t g_buffers[2][BUFFER_BYTES] __attribute__((aligned(4096)));
/* A frame's picture: one colour per frame, so captures differ. */
static void fill(uint32_t slot, uint32_t frame) {
  const uint32_t colour = 0xFF000000u | (frame * 40u & 0xFF) << 16 | (255u - frame * 40u) % 256u << 8 | 0x80u;
  uint32_t* pixels = (uint32_t*)g_buffers[slot];
  for (uint32_t i = 0; i < BUFFER_BYTES / 4; ++i) pixels[i] = colour;
}

int main(void) {
  const uint32_t sm = (uint32_t)svc_connect_to_named_port("sm:").x1;
  title_call(sm, 0, 0, 0); /* RegisterClient */
  g_nvdrv = title_get_service(sm, "nvdrv:a");
  const int32_t nvmap = nv_open("/dev/nvmap");
  const ViLayer layer = open_layer();
  uint32_t handles[2];
  for (uint32_t slot = 0; slot < 2; ++slot) handles[slot] = nvmap_handle(nvmap, g_buffers[slot], BUFFER_BYTES);
  connect_buffers(layer.relay, handles, kFrame);

  uint64_t ticks[FRAMES];
  svc_reset_signal(layer.vsync);
  for (uint32_t frame = 0; frame < FRAMES; ++frame) {
    svc_wait_synchronization(&layer.vsync, 1, -1);
    svc_reset_signal(layer.vsync);
    ticks[frame] = svc_get_system_tick();
#ifdef DISPLAY_FRAME_HOOK
    DISPLAY_FRAME_HOOK(frame);
#endif
    const uint32_t slot = dequeue(layer.relay, kFrame, frame);
    if (slot > 1) break;
    fill(slot, frame + 1);
    queue(layer.relay, slot, kFrame);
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
