/* The nvdrv calls of the titles that drive the emulated GPU as a game's own
 * NVN driver does: the ioctl records as the console's ABI lays them out
 * (checked by the compiler), the command words, the service calls, and a
 * push-buffer builder. One translation unit per title includes it. */
#pragma once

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

/* An nvmap handle over guest memory: Create with its size, Alloc with its
 * memory. */
static uint32_t nvmap_handle(int32_t nvmap, void* memory, uint32_t size) {
  NvMapCreate create = {size, 0};
  expect("nvmap Create", IOCTL(nvmap, NVMAP_CREATE, create), 0);
  NvMapAlloc alloc = {.handle = create.handle, .alignment = 0x1000, .address = (uint64_t)memory};
  expect("nvmap Alloc", IOCTL(nvmap, NVMAP_ALLOC, alloc), 0);
  return create.handle;
}

/* A handle mapped into the address space with a page kind (0: pitch); its
 * GPU address. */
static uint64_t map_handle(int32_t space, uint32_t handle, uint32_t size, uint32_t kind) {
  AsMapBufferEx map = {.kind = kind, .handle = handle, .mapping_size = size};
  expect("MapBufferEx", IOCTL(space, AS_MAP_BUFFER_EX, map), 0);
  title_log("nvmap handle %u: 0x%x bytes at gpu 0x%llx", handle, size, (unsigned long long)map.gpu_address);
  return map.gpu_address;
}

static uint64_t map_buffer_kind(int32_t nvmap, int32_t space, void* memory, uint32_t size, uint32_t kind) {
  return map_handle(space, nvmap_handle(nvmap, memory, size), size, kind);
}

static uint64_t map_buffer(int32_t nvmap, int32_t space, void* memory, uint32_t size) {
  return map_buffer_kind(nvmap, space, memory, size, 0);
}

/* A channel ready for push buffers: an address space bound to it, the nvmap
 * file set, a GPFIFO of 128 entries and an object of the class. The
 * GPFIFO's fence comes back. */
static NvFence open_channel(int32_t nvmap, int32_t space, int32_t channel, uint32_t class_number) {
  AsAllocAsEx layout = {0};
  expect("AllocAsEx", nv_ioctl(space, AS_ALLOC_AS_EX, &layout, sizeof layout, 0), 0);
  AsBindChannel bind = {channel};
  expect("BindChannel", nv_ioctl(space, AS_BIND_CHANNEL, &bind, sizeof bind, 0), 0);
  GpuSetNvMapFd nvmap_fd = {nvmap};
  expect("SetNvmapFd", nv_ioctl(channel, GPU_SET_NVMAP_FD, &nvmap_fd, sizeof nvmap_fd, 0), 0);
  GpuAllocGpfifo gpfifo = {.entries = 128};
  expect("AllocGpfifoEx2", IOCTL(channel, GPU_ALLOC_GPFIFO_EX2, gpfifo), 0);
  GpuAllocObjCtx object = {class_number, 0, 0};
  expect("AllocObjCtx", IOCTL(channel, GPU_ALLOC_OBJ_CTX, object), 0);
  return gpfifo.fence;
}

/* One GPFIFO entry of the push buffer at commands (g_words words) submitted
 * with a fence increment; the fence to wait on comes back. */
static NvFence submit_push_buffer(int32_t channel, uint64_t commands) {
  struct {
    GpuSubmitGpfifo record;
    uint64_t entry;
  } submit = {{0, 1, 0x2, {0, 0}}, commands | (uint64_t)g_words << 42};
  expect("SubmitGpfifo", nv_ioctl(channel, GPU_SUBMIT_GPFIFO, &submit, sizeof submit, sizeof submit.record), 0);
  return submit.record.fence;
}

/* EventWait on the fence; when it must wait, a kernel wait on the event it
 * names, then the event's signal reset as a driver does: the slot is armed
 * again for a later fence, and a signal left set would end that wait before
 * the GPU got there. */
static void wait_for_fence(int32_t ctrl, NvFence fence) {
  CtrlEventWait wait = {fence.id, fence.value, -1, 0};
  const uint32_t result = IOCTL(ctrl, CTRL_EVENT_WAIT, wait);
  if (result == 0) return;
  if (result != 5) {
    fail("EventWait", result, 5);
    return;
  }
  const uint32_t event = query_event(ctrl, wait.value);
  /* Two minutes: bounded for a GPU that never gets there, but the first
   * frame brings the GPU up and builds its pipelines, which took over 20 s
   * in the sanitizer build on two loaded cores. */
  const SvcResult waited = svc_wait_synchronization(&event, 1, 120000000000ll);
  expect("kernel wait", (uint32_t)waited.x0, 0);
  svc_reset_signal(event);
}

static void word(uint32_t value) { g_commands[g_words++] = value; }

/* A method header: mode 1 increasing, 3 non-increasing. */
static void method(uint32_t mode, uint32_t count, uint32_t subchannel, uint32_t address) {
  word(mode << 29 | count << 16 | subchannel << 13 | address);
}
