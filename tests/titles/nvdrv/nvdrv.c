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
#include <stddef.h>

#include "services.h"

/* The Linux ioctl encoding (asm-generic/ioctl.h) the driver's commands use:
 * number, group, argument size and direction (1 write, 2 read, 3 both). */
#define NV_IOC(dir, group, nr, size) ((uint32_t)(dir) << 30 | (uint32_t)(size) << 16 | (group) << 8 | (nr))
#define NV_IOW(group, nr, type) NV_IOC(1u, group, nr, sizeof(type))
#define NV_IOWR(group, nr, type) NV_IOC(3u, group, nr, sizeof(type))

typedef struct NvFence {
  uint32_t id, value;
} NvFence;

typedef struct NvMapCreate {
  uint32_t size, handle;
} NvMapCreate;

typedef struct NvMapAlloc {
  uint32_t handle, heap_mask, flags, alignment;
  uint8_t kind, reserved[7];
  uint64_t address;
} NvMapAlloc;

typedef struct CtrlEventWait {
  uint32_t syncpoint, threshold;
  int32_t timeout;
  uint32_t value;
} CtrlEventWait;

typedef struct GpuCharacteristics {
  uint64_t block_size, block_address;
  uint32_t arch, impl, rev, num_gpc;
  uint64_t l2_cache_size, on_board_video_memory_size;
  uint32_t num_tpc_per_gpc, bus_type, big_page_size, compression_page_size;
  uint32_t pde_coverage_bit_count, available_big_page_sizes, gpc_mask, sm_arch_sm_version;
  uint32_t sm_arch_spa_version, sm_arch_warp_count, gpu_va_bit_count, reserved;
  uint64_t flags;
  uint32_t twod_class, threed_class, compute_class, gpfifo_class, inline_to_memory_class, dma_copy_class;
  uint32_t max_fbps_count, fbp_en_mask, max_ltc_per_fbp, max_lts_per_ltc;
  uint32_t max_tex_per_tpc, max_gpc_count, rop_l2_en_mask_0, rop_l2_en_mask_1;
  char chip_name[8];
  uint64_t gr_compbit_store_base_hw;
} GpuCharacteristics;

typedef struct AsAllocAsEx {
  uint32_t reserved;
  int32_t as_fd;
  uint32_t big_page_size, reserved2;
  uint64_t va_start, va_end, va_split;
} AsAllocAsEx;

typedef struct AsBindChannel {
  int32_t channel_fd;
} AsBindChannel;

typedef struct AsMapBufferEx {
  uint32_t flags, kind, handle, reserved;
  uint64_t buffer_offset, mapping_size, gpu_address;
} AsMapBufferEx;

typedef struct GpuSetNvMapFd {
  int32_t nvmap_fd;
} GpuSetNvMapFd;

typedef struct GpuAllocGpfifo {
  uint32_t entries, reserved, flags;
  NvFence fence;
  uint32_t reserved2[3];
} GpuAllocGpfifo;

typedef struct GpuAllocObjCtx {
  uint32_t class_number, flags;
  uint64_t object_id;
} GpuAllocObjCtx;

typedef struct GpuSubmitGpfifo {
  uint64_t entries_address;
  uint32_t entry_count, flags;
  NvFence fence;
} GpuSubmitGpfifo;

/* The records as the console's ABI lays them out, and the command words
 * that carry their sizes. */
_Static_assert(sizeof(NvMapAlloc) == 32 && offsetof(NvMapAlloc, kind) == 0x10 && offsetof(NvMapAlloc, address) == 0x18,
               "nvmap Alloc");
_Static_assert(sizeof(GpuCharacteristics) == 176, "characteristics");
_Static_assert(offsetof(GpuCharacteristics, arch) == 0x10 && offsetof(GpuCharacteristics, l2_cache_size) == 0x20 &&
                   offsetof(GpuCharacteristics, flags) == 0x60 && offsetof(GpuCharacteristics, twod_class) == 0x68 &&
                   offsetof(GpuCharacteristics, dma_copy_class) == 0x7C &&
                   offsetof(GpuCharacteristics, chip_name) == 0xA0,
               "characteristics fields");
_Static_assert(sizeof(AsAllocAsEx) == 40 && offsetof(AsAllocAsEx, va_start) == 0x10, "AllocAsEx");
_Static_assert(sizeof(AsMapBufferEx) == 40 && offsetof(AsMapBufferEx, gpu_address) == 0x20, "MapBufferEx");
_Static_assert(sizeof(GpuAllocGpfifo) == 32 && offsetof(GpuAllocGpfifo, fence) == 0x0C, "AllocGpfifo");
_Static_assert(sizeof(GpuSubmitGpfifo) == 24 && offsetof(GpuSubmitGpfifo, fence) == 0x10, "SubmitGpfifo");

enum {
  NVMAP_CREATE = NV_IOWR(0x01, 0x01, NvMapCreate),
  NVMAP_ALLOC = NV_IOWR(0x01, 0x04, NvMapAlloc),
  CTRL_EVENT_WAIT = NV_IOWR(0x00, 0x1D, CtrlEventWait),
  CTRL_GPU_CHARACTERISTICS = NV_IOWR(0x47, 0x05, GpuCharacteristics),
  AS_BIND_CHANNEL = NV_IOW(0x41, 0x01, AsBindChannel),
  AS_MAP_BUFFER_EX = NV_IOWR(0x41, 0x06, AsMapBufferEx),
  AS_ALLOC_AS_EX = NV_IOW(0x41, 0x09, AsAllocAsEx),
  GPU_SET_NVMAP_FD = NV_IOW(0x48, 0x01, GpuSetNvMapFd),
  GPU_SUBMIT_GPFIFO = NV_IOWR(0x48, 0x08, GpuSubmitGpfifo),
  GPU_ALLOC_OBJ_CTX = NV_IOWR(0x48, 0x09, GpuAllocObjCtx),
  GPU_ALLOC_GPFIFO_EX2 = NV_IOWR(0x48, 0x1A, GpuAllocGpfifo),
};
_Static_assert(NVMAP_CREATE == 0xC0080101u && NVMAP_ALLOC == 0xC0200104u, "nvmap commands");
_Static_assert(CTRL_EVENT_WAIT == 0xC010001Du && CTRL_GPU_CHARACTERISTICS == 0xC0B04705u, "ctrl commands");
_Static_assert(AS_BIND_CHANNEL == 0x40044101u && AS_MAP_BUFFER_EX == 0xC0284106u && AS_ALLOC_AS_EX == 0x40284109u,
               "address-space commands");
_Static_assert(GPU_SET_NVMAP_FD == 0x40044801u && GPU_SUBMIT_GPFIFO == 0xC0184808u &&
                   GPU_ALLOC_OBJ_CTX == 0xC0104809u && GPU_ALLOC_GPFIFO_EX2 == 0xC020481Au,
               "channel commands");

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
static uint32_t g_commands[0x400] __attribute__((aligned(0x1000)));
static uint32_t g_nvdrv, g_failures, g_words;

static void fail(const char* what, uint32_t got, uint32_t expected) {
  title_log("%s: 0x%x, expected 0x%x", what, got, expected);
  ++g_failures;
}

static void expect(const char* what, uint32_t got, uint32_t expected) {
  if (got != expected) fail(what, got, expected);
}

static int32_t nv_open(const char* path) {
  IpcRequest request = {.type = 4, .command = 0, .num_a = 1};
  request.a[0] = (IpcBuf){(uint64_t)path, strlen(path)};
  uint32_t status = 0;
  const IpcReply reply = ipc_call(g_nvdrv, &request, &status);
  const int32_t fd = (int32_t)ipc_u32(&reply, 0);
  title_log("open %s: fd %d", path, fd);
  return fd;
}

/* One ioctl on a record that is both its input and its output. */
static uint32_t nv_ioctl(int32_t fd, uint32_t command, void* record, uint32_t in_size, uint32_t out_size) {
  const uint32_t words[2] = {(uint32_t)fd, command};
  IpcRequest request = {.type = 4, .command = 1, .data = words, .size = sizeof words, .num_a = 1, .num_b = 1};
  request.a[0] = (IpcBuf){(uint64_t)record, in_size};
  request.b[0] = (IpcBuf){(uint64_t)record, out_size};
  uint32_t status = 0;
  const IpcReply reply = ipc_call(g_nvdrv, &request, &status);
  if (status != 0 || reply.result != 0) {
    title_log("ioctl 0x%08x: status 0x%x result 0x%x", command, status, reply.result);
    ++g_failures;
  }
  return ipc_u32(&reply, 0);
}

#define IOCTL(fd, command, record) nv_ioctl(fd, command, &(record), sizeof(record), sizeof(record))

static uint32_t query_event(int32_t fd, uint32_t event_id) {
  const uint32_t words[2] = {(uint32_t)fd, event_id};
  const IpcReply reply = title_call(g_nvdrv, 4, words, sizeof words);
  if (reply.num_copy != 1 || ipc_u32(&reply, 0) != 0) fail("QueryEvent handles", reply.num_copy, 1);
  return reply.copy[0];
}

static void characteristics(int32_t ctrl_gpu) {
  static GpuCharacteristics record;
  expect("characteristics", IOCTL(ctrl_gpu, CTRL_GPU_CHARACTERISTICS, record), 0);
  title_log("gpu arch 0x%x impl 0x%x rev 0x%x %s, classes 2d 0x%x 3d 0x%x compute 0x%x gpfifo 0x%x inline 0x%x "
            "dma 0x%x, big pages 0x%x, va bits %u",
            record.arch, record.impl, record.rev, record.chip_name, record.twod_class, record.threed_class,
            record.compute_class, record.gpfifo_class, record.inline_to_memory_class, record.dma_copy_class,
            record.big_page_size, record.gpu_va_bit_count);
}

/* An nvmap handle over guest memory, mapped into the address space. */
static uint64_t map_buffer(int32_t nvmap, int32_t space, void* memory, uint32_t size) {
  NvMapCreate create = {size, 0};
  expect("nvmap Create", IOCTL(nvmap, NVMAP_CREATE, create), 0);
  NvMapAlloc alloc = {.handle = create.handle, .alignment = 0x1000, .address = (uint64_t)memory};
  expect("nvmap Alloc", IOCTL(nvmap, NVMAP_ALLOC, alloc), 0);
  AsMapBufferEx map = {.handle = create.handle, .mapping_size = size};
  expect("MapBufferEx", IOCTL(space, AS_MAP_BUFFER_EX, map), 0);
  title_log("nvmap handle %u: 0x%x bytes at gpu 0x%llx", create.handle, size, (unsigned long long)map.gpu_address);
  return map.gpu_address;
}

static void word(uint32_t value) { g_commands[g_words++] = value; }

/* A method header: mode 1 increasing, 3 non-increasing. */
static void method(uint32_t mode, uint32_t count, uint32_t subchannel, uint32_t address) {
  word(mode << 29 | count << 16 | subchannel << 13 | address);
}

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
static void wait_for_fence(int32_t ctrl, NvFence fence) {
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

  AsAllocAsEx layout = {0};
  expect("AllocAsEx", nv_ioctl(space, AS_ALLOC_AS_EX, &layout, sizeof layout, 0), 0);
  AsBindChannel bind = {channel};
  expect("BindChannel", nv_ioctl(space, AS_BIND_CHANNEL, &bind, sizeof bind, 0), 0);
  GpuSetNvMapFd nvmap_fd = {nvmap};
  expect("SetNvmapFd", nv_ioctl(channel, GPU_SET_NVMAP_FD, &nvmap_fd, sizeof nvmap_fd, 0), 0);
  GpuAllocGpfifo gpfifo = {.entries = 128};
  expect("AllocGpfifoEx2", IOCTL(channel, GPU_ALLOC_GPFIFO_EX2, gpfifo), 0);
  GpuAllocObjCtx object = {KEPLER_MEMORY_CLASS, 0, 0};
  expect("AllocObjCtx", IOCTL(channel, GPU_ALLOC_OBJ_CTX, object), 0);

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
            submit.record.fence.value, gpfifo.fence.id, gpfifo.fence.value, submit.record.flags);
  if (submit.record.fence.id != gpfifo.fence.id) fail("fence syncpoint", submit.record.fence.id, gpfifo.fence.id);
  expect("fence value", submit.record.fence.value, gpfifo.fence.value + 2);

  wait_for_fence(ctrl, submit.record.fence);
  check_surface();
  title_log("failures %u", g_failures);
  return 0;
}
