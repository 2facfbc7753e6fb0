/* The emulated GPU as a game's own NVN driver reaches it: "nvdrv" gives the
 * five device nodes; the title reads the GPU's characteristics, maps two
 * nvmap buffers into a GPU address space, binds a channel to it and submits
 * one push buffer: an upload through the inline-to-memory engine into a
 * block-linear surface and a semaphore release of 0xCAFE with its
 * timestamp, the channel's syncpoint incremented after it. It waits on the
 * fence it got back (EventWait; when that must wait, QueryEvent and the
 * kernel's wait on the event) and checks every byte of the surface.
 *
 * Built with NVDRV_GATE the push buffer first waits on a semaphore the title
 * releases only after EventWait answered that it must wait, so the fence is
 * certainly still pending then; that needs a GPU running beside the title
 * (not RT_GPU_SYNC). */
#include "nvdrv_calls.h"

/* The surface: 128 bytes x 16 rows, block-linear with blocks two GOBs
 * (64 bytes x 8 rows each) tall; the upload writes 4 lines of 128 bytes
 * from row 6, across the first GOBs' lower edge. */
#define SURFACE_WIDTH 128u
#define SURFACE_HEIGHT 16u
#define BLOCK_HEIGHT_LOG2 1u
#define SURFACE_BYTES 2048u
#define UPLOAD_Y 6u
#define UPLOAD_LINES 4u
#define UPLOAD_WORDS (SURFACE_WIDTH * UPLOAD_LINES / 4u)
#define SEMAPHORE_OFFSET 0x800u
#define GATE_OFFSET 0x900u
#define FILL 0xEEu
#define KEPLER_MEMORY_CLASS 0xA140u

static uint8_t g_target[0x1000] __attribute__((aligned(0x1000)));

static uint32_t upload_byte(uint32_t line, uint32_t x) { return (line * 37u + x * 5u + 1u) & 0xFFu; }

/* The push buffer; its GPFIFO entry (address and length in words). */
static uint64_t build_push_buffer(uint64_t target_gpu, uint64_t commands_gpu) {
  g_words = 0;
#ifdef NVDRV_GATE
  const uint64_t gate = target_gpu + GATE_OFFSET;
  method(1, 2, 0, 0x04); /* semaphore address */
  word((uint32_t)(gate >> 32));
  word((uint32_t)gate);
  method(1, 1, 0, 0x1A); /* acquire: wait until the word is 1 */
  word(1);
#endif
  method(1, 1, 1, 0x00); /* subchannel 1: the inline-to-memory engine */
  word(KEPLER_MEMORY_CLASS);
  method(1, 12, 1, 0x60);
  word(SURFACE_WIDTH);   /* line length in bytes */
  word(UPLOAD_LINES);    /* line count */
  word((uint32_t)(target_gpu >> 32));
  word((uint32_t)target_gpu);
  word(0);                       /* pitch: unused block-linear */
  word(BLOCK_HEIGHT_LOG2 << 4);  /* block width, height, depth (log2 GOBs) */
  word(SURFACE_WIDTH);
  word(SURFACE_HEIGHT);
  word(1);                       /* depth */
  word(0);                       /* layer */
  word(0);                       /* x in bytes */
  word(UPLOAD_Y);
  method(1, 1, 1, 0x6C); /* launch: bit 0 clear, block-linear */
  word(0);
  method(3, UPLOAD_WORDS, 1, 0x6D);
  for (uint32_t i = 0; i < UPLOAD_WORDS; ++i) {
    uint32_t value = 0;
    for (uint32_t b = 0; b < 4; ++b) {
      const uint32_t at = 4 * i + b;
      value |= upload_byte(at / SURFACE_WIDTH, at % SURFACE_WIDTH) << (8 * b);
    }
    word(value);
  }
  const uint64_t semaphore = target_gpu + SEMAPHORE_OFFSET;
  method(1, 4, 0, 0x04); /* address, payload, operation */
  word((uint32_t)(semaphore >> 32));
  word((uint32_t)semaphore);
  word(0xCAFE);
  word(2); /* release, 16 bytes: the payload and the GPU's timestamp */
  return commands_gpu | (uint64_t)g_words << 42;
}

/* Where byte x of row y lies in the block-linear surface: blocks of GOBs
 * (64 bytes x 8 rows, 512 bytes) stacked 2^BLOCK_HEIGHT_LOG2 high, a row of
 * blocks across the width, the GOB's own swizzle inside. */
static uint32_t block_linear_offset(uint32_t x, uint32_t y) {
  const uint32_t gobs_high = 1u << BLOCK_HEIGHT_LOG2;
  const uint32_t blocks_across = (SURFACE_WIDTH + 63u) / 64u;
  const uint32_t block = (y / (8u * gobs_high)) * blocks_across + x / 64u;
  const uint32_t gob = (y / 8u) % gobs_high;
  const uint32_t gx = x % 64u, gy = y % 8u;
  const uint32_t swizzle = (gx / 32u) * 256u + (gy / 2u) * 64u + ((gx % 32u) / 16u) * 32u + (gy % 2u) * 16u + gx % 16u;
  return block * 512u * gobs_high + gob * 512u + swizzle;
}

static void check_surface(void) {
  static uint8_t expected[SURFACE_BYTES];
  memset(expected, FILL, sizeof expected);
  for (uint32_t line = 0; line < UPLOAD_LINES; ++line) {
    for (uint32_t x = 0; x < SURFACE_WIDTH; ++x) {
      expected[block_linear_offset(x, UPLOAD_Y + line)] = (uint8_t)upload_byte(line, x);
    }
  }
  uint32_t differing = 0, first = 0;
  for (uint32_t i = SURFACE_BYTES; i-- > 0;) {
    if (g_target[i] != expected[i]) {
      ++differing;
      first = i;
    }
  }
  title_log("surface: %u of %u bytes differ", differing, SURFACE_BYTES);
  if (differing != 0) fail("surface byte", g_target[first], expected[first]);
  uint64_t semaphore[2];
  memcpy(semaphore, g_target + SEMAPHORE_OFFSET, sizeof semaphore);
  title_log("semaphore 0x%llx, timestamp %s", (unsigned long long)semaphore[0], semaphore[1] != 0 ? "set" : "zero");
}

/* EventWait on the fence; when it must wait, the event it names. */
static void wait_reporting_each_step(int32_t ctrl, NvFence fence) {
  CtrlEventWait wait = {fence.id, fence.value, -1, 0};
  const uint32_t result = IOCTL(ctrl, CTRL_EVENT_WAIT, wait);
  if (result == 0) {
    title_log("fence %u/%u: reached at once (value %u)", fence.id, fence.value, wait.value);
    return;
  }
  title_log("fence %u/%u: EventWait 0x%x, event value 0x%x", fence.id, fence.value, result, wait.value);
  if (result != 5) {
    ++g_failures;
    return;
  }
  const uint32_t event = query_event(ctrl, wait.value);
#ifdef NVDRV_GATE
  const uint32_t open = 1;
  memcpy(g_target + GATE_OFFSET, &open, sizeof open); /* the GPU may go on */
#endif
  const SvcResult waited = svc_wait_synchronization(&event, 1, 10000000000ll);
  title_log("fence %u/%u: kernel wait 0x%llx", fence.id, fence.value, (unsigned long long)waited.x0);
  if (waited.x0 != 0) ++g_failures;
}

int main(void) {
  const uint32_t sm = (uint32_t)svc_connect_to_named_port("sm:").x1;
  title_call(sm, 0, 0, 0); /* RegisterClient */
  g_nvdrv = title_get_service(sm, "nvdrv:a");

  const int32_t nvmap = nv_open("/dev/nvmap");
  const int32_t ctrl = nv_open("/dev/nvhost-ctrl");
  const int32_t ctrl_gpu = nv_open("/dev/nvhost-ctrl-gpu");
  const int32_t space = nv_open("/dev/nvhost-as-gpu");
  const int32_t channel = nv_open("/dev/nvhost-gpu");
  characteristics(ctrl_gpu);

  const NvFence gpfifo_fence = open_channel(nvmap, space, channel, KEPLER_MEMORY_CLASS);

  memset(g_target, FILL, sizeof g_target);
  memset(g_target + GATE_OFFSET, 0, 4);
  const uint64_t target_gpu = map_buffer(nvmap, space, g_target, sizeof g_target);
  const uint64_t commands_gpu = map_buffer(nvmap, space, g_commands, sizeof g_commands);

  struct {
    GpuSubmitGpfifo record;
    uint64_t entry;
  } submit = {{0, 1, 0x2, {0, 0}}, build_push_buffer(target_gpu, commands_gpu)};
  expect("SubmitGpfifo", nv_ioctl(channel, GPU_SUBMIT_GPFIFO, &submit, sizeof submit, sizeof submit.record), 0);
  title_log("submitted %u words: fence %u/%u (gpfifo fence %u/%u), flags 0x%x", g_words, submit.record.fence.id,
            submit.record.fence.value, gpfifo_fence.id, gpfifo_fence.value, submit.record.flags);
  if (submit.record.fence.id != gpfifo_fence.id) fail("fence syncpoint", submit.record.fence.id, gpfifo_fence.id);
  expect("fence value", submit.record.fence.value, gpfifo_fence.value + 2);

  wait_reporting_each_step(ctrl, submit.record.fence);
  check_surface();
  title_log("failures %u", g_failures);
  return 0;
}
