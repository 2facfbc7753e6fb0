/* Recording into memory the title hands over piece by piece: the command
 * buffer starts with no memory, and its out-of-memory callback hands over
 * 1 KiB of command memory (from a pool, every other KiB) or of control
 * memory at a time. The title records ITERATIONS rounds of six commands,
 * walks its own control memory by the layer's format (list mark, segment
 * lists, control records, jumps, end) and prints the ops found, one line
 * per round; they must equal the ops of its calls. Then the test service
 * "nvn:t" translates the handle, and the title prints the word at byte
 * 0x38 of the fragment stage's constant buffer 2: the low half of the
 * handle last bound to texture slot 3. Returns 0. */
#define NVN_KIT_LOADER
#include "nvn.h"
#include "services.h"
#include "title.h"

#define ITERATIONS 40
#define OPS_PER_ROUND 6
#define MAX_OPS (ITERATIONS * OPS_PER_ROUND + 16)
#define PIECE 1024
#define CONTROL_PIECES 16
#define STAGE_FRAGMENT 1
#define STAGE_COMPUTE 5

static char g_storage[0x10000] __attribute__((aligned(4096)));
static char g_control[CONTROL_PIECES][PIECE] __attribute__((aligned(8)));
static char g_texture_pool[64], g_sampler_pool[64];
static NVNdevice g_device; /* never initialised: recording does not look at it */
static NVNmemoryPoolBuilder g_pool_builder;
static NVNmemoryPool g_pool;
static NVNcommandBuffer g_cmd;
static NVNblendState g_blend;

static int g_command_pieces, g_control_pieces, g_failures;
static uint16_t g_calls[MAX_OPS];
static int g_call_count;

static void on_memory(NVNcommandBuffer* cmd, int kind, size_t min_size, void* data) {
  if (data != &g_cmd || min_size > PIECE) ++g_failures;
  if (kind == 0) {
    p_nvnCommandBufferAddCommandMemory(cmd, &g_pool, (ptrdiff_t)(2 * PIECE * g_command_pieces++), PIECE);
  } else if (g_control_pieces < CONTROL_PIECES) {
    p_nvnCommandBufferAddControlMemory(cmd, g_control[g_control_pieces++], PIECE);
  }
}

static void called(uint16_t op) {
  if (g_call_count < MAX_OPS) g_calls[g_call_count++] = op;
}

static uint32_t load32(const uint8_t* at) {
  uint32_t value;
  memcpy(&value, at, sizeof value);
  return value;
}

static uint64_t load64(const uint8_t* at) {
  uint64_t value;
  memcpy(&value, at, sizeof value);
  return value;
}

/* The ops of the records of one stretch of command memory. */
static int walk_records(uint64_t address, uint32_t size, uint16_t* ops, int count) {
  const uint8_t* at = (const uint8_t*)address;
  const uint8_t* end = at + size;
  while (at < end && count < MAX_OPS) {
    const uint32_t header = load32(at);
    if ((header >> 16) < 4) return -1;
    ops[count++] = (uint16_t)header;
    at += header >> 16;
  }
  return count;
}

/* The ops of a recording in order, from its control memory; -1 on an
 * entry the format does not have. */
static int walk(NVNcommandHandle handle, uint16_t* ops) {
  const uint8_t* at = (const uint8_t*)handle;
  int count = 0;
  if (load64(at - 16) != 1 || memcmp(at - 8, "LNVNLIST", 8) != 0) return -1;
  for (;;) {
    switch (at[0]) {
    case 3: {
      const uint32_t entries = load32(at + 4);
      at += 8;
      for (uint32_t i = 0; i < entries && count >= 0; ++i, at += 24) {
        count = walk_records(load64(at), load32(at + 8), ops, count);
      }
      if (count < 0) return -1;
      break;
    }
    case 0x80:
      if (count < MAX_OPS) ops[count++] = (uint16_t)load32(at + 4);
      at += (load32(at + 4) >> 16) + 4;
      break;
    case 4:
      at = (const uint8_t*)load64(at + 8);
      break;
    case 2:
      return count;
    default:
      return -1;
    }
  }
}

static void record_round(int round) {
  const uint64_t handle = 0x100000000ull | (uint64_t)(round + 1); /* bit 32: kept by the record */
  p_nvnCommandBufferBindTexture(&g_cmd, STAGE_FRAGMENT, 3, handle);
  called(24);
  p_nvnCommandBufferBindUniformBuffer(&g_cmd, STAGE_FRAGMENT, 0, (NVNbufferAddress)(uintptr_t)g_storage, 256);
  called(25);
  p_nvnBlendStateSetBlendTarget(&g_blend, round % 8);
  p_nvnCommandBufferBindBlendState(&g_cmd, &g_blend);
  called(21);
  p_nvnCommandBufferSetPolygonOffsetClamp(&g_cmd, 1.0f, 2.0f, (float)round);
  called(23);
  p_nvnCommandBufferSetTexturePool(&g_cmd, round % 2 ? g_texture_pool : g_sampler_pool);
  called(4);
  p_nvnCommandBufferBindStorageBuffer(&g_cmd, STAGE_COMPUTE, 1, (NVNbufferAddress)(uintptr_t)g_storage, 64);
  called(25);
}

static uint32_t cbuf_word(uint32_t session, uint32_t stage, uint32_t cbuf, uint32_t offset) {
  const uint32_t request[3] = {stage, cbuf, offset};
  const IpcReply reply = title_call(session, 1, request, sizeof request);
  return ipc_u32(&reply, 0);
}

int main(void) {
  static uint16_t ops[MAX_OPS];
  const int missing = nvn_load_procs();
  if (missing != 0) {
    title_log("nvn_record: %d entry points missing", missing);
    return 1;
  }
  p_nvnMemoryPoolBuilderSetDevice(&g_pool_builder, &g_device);
  p_nvnMemoryPoolBuilderSetDefaults(&g_pool_builder);
  p_nvnMemoryPoolBuilderSetStorage(&g_pool_builder, g_storage, sizeof g_storage);
  if (!p_nvnMemoryPoolInitialize(&g_pool, &g_pool_builder)) return 3;
  if (!p_nvnCommandBufferInitialize(&g_cmd, &g_device)) return 4;
  p_nvnCommandBufferSetMemoryCallback(&g_cmd, on_memory);
  p_nvnCommandBufferSetMemoryCallbackData(&g_cmd, &g_cmd);
  p_nvnBlendStateSetDefaults(&g_blend);

  p_nvnCommandBufferBeginRecording(&g_cmd);
  p_nvnCommandBufferSetSamplerPool(&g_cmd, g_sampler_pool);
  called(5);
  for (int round = 0; round < ITERATIONS; ++round) record_round(round);
  const NVNcommandHandle handle = p_nvnCommandBufferEndRecording(&g_cmd);
  title_log("nvn_record: %d command pieces, %d control pieces", g_command_pieces, g_control_pieces);

  const int count = walk(handle, ops);
  if (count < 0) {
    title_log("nvn_record: the control memory does not walk");
    return 5;
  }
  title_log("nvn_record: ops %u", ops[0]);
  for (int at = 1; at + OPS_PER_ROUND <= count; at += OPS_PER_ROUND) {
    title_log("nvn_record: ops %u %u %u %u %u %u", ops[at], ops[at + 1], ops[at + 2], ops[at + 3], ops[at + 4],
              ops[at + 5]);
  }
  if (count != g_call_count || memcmp(ops, g_calls, sizeof ops[0] * (size_t)count) != 0) {
    title_log("nvn_record: %d ops walked, %d calls: not equal", count, g_call_count);
    return 6;
  }
  title_log("nvn_record: %d ops, equal to the calls", count);

  const uint32_t test = (uint32_t)svc_connect_to_named_port("nvn:t").x1;
  const IpcReply submitted = title_call(test, 0, &handle, sizeof handle);
  if (submitted.result != 0) return 7;
  title_log("nvn_record: fragment c2 word 0x38 = 0x%x, 0x3c = 0x%x", cbuf_word(test, STAGE_FRAGMENT, 2, 0x38),
            cbuf_word(test, STAGE_FRAGMENT, 2, 0x3c));
  title_log("nvn_record: fragment c3 word 0 = 0x%x", cbuf_word(test, STAGE_FRAGMENT, 3, 0));
  p_nvnCommandBufferFinalize(&g_cmd);
  p_nvnMemoryPoolFinalize(&g_pool);
  return g_failures == 0 ? 0 : 8;
}
