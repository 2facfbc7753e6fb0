/* Transfers, events and syncs through the NVN layer's own queue: record a
 * ClearBuffer, an UpdateUniformBuffer of 5 bytes, a CopyBufferToBuffer of
 * 256 bytes, a SignalEvent that writes and one that adds, and a FenceSync;
 * submit, wait on the sync, then check every byte around the three ranges
 * and the event word. Prints the sync's answer and "failures N"; returns 0
 * when nothing failed. */
#define NVN_KIT_LOADER
#include "nvn.h"
#include "title.h"

/* Byte offsets into g_storage. The five data areas lie 0x1000 apart and the checks read at most
   0x100 bytes of each, so they cannot overlap; command memory takes the upper half, 0x10000 up to
   POOL_SIZE. */
#define SOURCE_OFFSET 0x1000
#define CLEAR_OFFSET 0x2000
#define UPDATE_OFFSET 0x3000
#define COPY_OFFSET 0x4000
#define EVENT_OFFSET 0x5000
#define COMMAND_OFFSET 0x10000
#define POOL_SIZE 0x20000
#define UNTOUCHED 0x77

static char g_storage[POOL_SIZE] __attribute__((aligned(4096)));
static char g_control[4096] __attribute__((aligned(8)));
static NVNdeviceBuilder g_device_builder;
static NVNdevice g_device;
static NVNmemoryPoolBuilder g_pool_builder;
static NVNmemoryPool g_pool;
static NVNcommandBuffer g_cmd;
static NVNqueueBuilder g_queue_builder;
static NVNqueue g_queue;
static NVNsync g_sync;
static NVNeventBuilder g_event_builder;
static NVNevent g_event;
/* Grows by one for each wrong byte, so a single bad range can add up to 256. */
static int g_failures;

static uint8_t* at(int offset) { return (uint8_t*)g_storage + offset; }

/* Counts each byte of [from, from + size) that is not `want(i)`. */
static void expect(const char* what, int from, int size, int (*want)(int)) {
  for (int i = 0; i < size; ++i) {
    if (at(from)[i] != (uint8_t)want(i)) {
      title_log("nvn_queue: %s byte %d is 0x%02x, not 0x%02x", what, i, at(from)[i], (uint8_t)want(i));
      ++g_failures;
    }
  }
}

/* The factor 7 is odd, so all 256 bytes differ and a shifted or repeated copy shows: i = 0 gives
   3, i = 37 gives 262 & 0xff = 6. */
static int pattern(int i) { return (i * 7 + 3) & 0xff; }
static int cleared(int i) { return i < 64 ? 0xa5 : UNTOUCHED; }
/* Offset 4 plus the five source bytes 0x14 to 0x18: byte 4 is 0x10 + 4 = 0x14, byte 8 is 0x18. */
static int updated(int i) { return i >= 4 && i < 9 ? 0x10 + i : UNTOUCHED; }

int main(void) {
  const int missing = nvn_load_procs();
  if (missing != 0) {
    title_log("nvn_queue: %d entry points missing", missing);
    return 1;
  }
  p_nvnDeviceBuilderSetDefaults(&g_device_builder);
  /* From here each failing setup step returns its own code, 2 to 7, and leaves at once without
     finalizing what came before. */
  if (!p_nvnDeviceInitialize(&g_device, &g_device_builder)) return 2;
  p_nvnMemoryPoolBuilderSetDevice(&g_pool_builder, &g_device);
  p_nvnMemoryPoolBuilderSetDefaults(&g_pool_builder);
  p_nvnMemoryPoolBuilderSetStorage(&g_pool_builder, g_storage, sizeof g_storage);
  if (!p_nvnMemoryPoolInitialize(&g_pool, &g_pool_builder)) return 3;
  p_nvnQueueBuilderSetDevice(&g_queue_builder, &g_device);
  p_nvnQueueBuilderSetDefaults(&g_queue_builder);
  if (!p_nvnQueueInitialize(&g_queue, &g_queue_builder)) return 4;
  if (!p_nvnSyncInitialize(&g_sync, &g_device)) return 5;
  p_nvnEventBuilderSetDefaults(&g_event_builder);
  p_nvnEventBuilderSetStorage(&g_event_builder, &g_pool, EVENT_OFFSET);
  if (!p_nvnEventInitialize(&g_event, &g_event_builder)) return 6;
  if (!p_nvnCommandBufferInitialize(&g_cmd, &g_device)) return 7;
  p_nvnCommandBufferAddCommandMemory(&g_cmd, &g_pool, COMMAND_OFFSET, 0x10000);
  p_nvnCommandBufferAddControlMemory(&g_cmd, g_control, sizeof g_control);

  for (int i = 0; i < 256; ++i) at(SOURCE_OFFSET)[i] = (uint8_t)pattern(i);
  /* Fills more than the commands write (64 and 5 bytes), so that a write past either range is
     caught. */
  for (int i = 0; i < 0x100; ++i) at(CLEAR_OFFSET)[i] = at(UPDATE_OFFSET)[i] = UNTOUCHED;
  uint8_t update[5];
  for (int i = 0; i < 5; ++i) update[i] = (uint8_t)(0x14 + i);
  *(volatile uint32_t*)at(EVENT_OFFSET) = 7;

  /* The CPU address of the storage serves as its GPU address in the commands below. */
  const NVNbufferAddress base = (NVNbufferAddress)(uintptr_t)g_storage;
  p_nvnCommandBufferBeginRecording(&g_cmd);
  p_nvnCommandBufferClearBuffer(&g_cmd, base + CLEAR_OFFSET, 64, 0xa5a5a5a5u);
  /* Five bytes from offset 4 end inside a word: bytes 9 to 11 must keep UNTOUCHED. */
  p_nvnCommandBufferUpdateUniformBuffer(&g_cmd, base + UPDATE_OFFSET, 64, 4, 5, update);
  p_nvnCommandBufferCopyBufferToBuffer(&g_cmd, base + SOURCE_OFFSET, base + COPY_OFFSET, 256, 0);
  /* Replaces the 7 stored beforehand with 40; the next signal adds 2, giving 42. Adding twice
     would give 49, writing twice 2. */
  p_nvnCommandBufferSignalEvent(&g_cmd, &g_event, 0, 0, 0, 40);
  p_nvnCommandBufferSignalEvent(&g_cmd, &g_event, 1, 0, 0, 2);
  /* Recorded last, so the wait on it covers all the commands above. */
  p_nvnCommandBufferFenceSync(&g_cmd, &g_sync, 0, 0);
  const NVNcommandHandle handle = p_nvnCommandBufferEndRecording(&g_cmd);
  for (int i = 0; i < 5; ++i) update[i] = 0; /* the update was taken at record time */
  p_nvnQueueSubmitCommands(&g_queue, 1, &handle);
  const int answer = p_nvnSyncWait(&g_sync, ~(uint64_t)0);
  /* Either answer is accepted; another one counts as a failure, but the checks still run. */
  if (answer != 0 && answer != 1) ++g_failures;

  expect("clear", CLEAR_OFFSET, 0x100, cleared);
  expect("update", UPDATE_OFFSET, 0x100, updated);
  expect("copy", COPY_OFFSET, 256, pattern);
  const uint32_t event = p_nvnEventGetValue(&g_event);
  if (event != 42) {
    title_log("nvn_queue: event word %u, not 42", event);
    ++g_failures;
  }
  title_log("nvn_queue: sync wait %d, event %u", answer, event);
  title_log("nvn_queue: failures %d", g_failures);
  /* Finalized in the reverse order of initialisation, the device last. */
  p_nvnCommandBufferFinalize(&g_cmd);
  p_nvnEventFinalize(&g_event);
  p_nvnSyncFinalize(&g_sync);
  p_nvnQueueFinalize(&g_queue);
  p_nvnMemoryPoolFinalize(&g_pool);
  p_nvnDeviceFinalize(&g_device);
  /* Missing entry points also return 1; only the log tells the two apart. */
  return g_failures == 0 ? 0 : 1;
}
