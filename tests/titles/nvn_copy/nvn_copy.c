/* Texture copies and clears under the NVN layer: clear a 64 x 64 RGBA8
 * texture A red, upload a 16 x 16 gradient into A at (8, 8), copy A into B,
 * clear a 640 x 360 target T black, bind T, clear the scissor box
 * (200, 100) 64 x 32 blue, copy B and T into buffers of their own. The
 * title submits the handle to an NVN queue and finishes it; the test
 * service "nvn:t" saves B and T as texture1.png and texture2.png; the
 * title prints a checksum of each buffer. Returns 0. */
#define NVN_KIT_LOADER
#include "nvn.h"
#include "services.h"
#include "title.h"

/* Records one command list that draws into textures and copies the results into plain buffers,
   then submits it, waits for it, has the test service save the textures and checksums the buffers.
   Textures, gradient, copies and command memory share one pool at the fixed offsets below, which
   must not overlap. T is the tightest: 640 * 360 * 4 is 0xE1000 bytes, so its texels alone reach
   0x101000, and the rest up to 0x110000 is room for a tiled layout's padding. Each setup step that
   fails ends the title with its own exit code. */
#define FORMAT_RGBA8 37
#define A_OFFSET 0x0
#define B_OFFSET 0x10000
#define T_OFFSET 0x20000
#define GRADIENT_OFFSET 0x110000
#define B_BUFFER_OFFSET 0x120000
#define T_BUFFER_OFFSET 0x130000
#define COMMAND_OFFSET 0x220000
#define POOL_SIZE 0x240000

/* Pool storage has to be page-aligned and a whole number of pages long, so POOL_SIZE must stay a
   multiple of 4096. */
static char g_storage[POOL_SIZE] __attribute__((aligned(4096)));
static char g_control[4096] __attribute__((aligned(8)));
static NVNdeviceBuilder g_device_builder;
static NVNdevice g_device;
static NVNmemoryPoolBuilder g_pool_builder;
static NVNmemoryPool g_pool;
static NVNtextureBuilder g_builder;
static NVNtexture g_a, g_b, g_t;
static NVNcommandBuffer g_cmd;
static NVNqueueBuilder g_queue_builder;
static NVNqueue g_queue;

/* Returns 0 on failure. One builder serves all three textures, so the defaults are set again each
   time to keep settings from leaking between them. The device and pool must already be
   initialized. */
static int make_texture(NVNtexture* texture, int width, int height, ptrdiff_t offset) {
  p_nvnTextureBuilderSetDevice(&g_builder, &g_device);
  p_nvnTextureBuilderSetDefaults(&g_builder);
  p_nvnTextureBuilderSetSize2D(&g_builder, width, height);
  p_nvnTextureBuilderSetFormat(&g_builder, FORMAT_RGBA8);
  p_nvnTextureBuilderSetStorage(&g_builder, &g_pool, offset);
  return p_nvnTextureInitialize(texture, &g_builder);
}

/* FNV-1a over the bytes. */
static uint32_t checksum(const uint8_t* bytes, size_t size) {
  uint32_t hash = 2166136261u;
  /* The product wraps modulo 2^32 as unsigned arithmetic: a single zero byte gives 0x050C5D1F.
     Empty input returns the starting value. */
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

int main(void) {
  const int missing = nvn_load_procs();
  if (missing != 0) {
    title_log("nvn_copy: %d entry points missing", missing);
    return 1;
  }
  p_nvnDeviceBuilderSetDefaults(&g_device_builder);
  if (!p_nvnDeviceInitialize(&g_device, &g_device_builder)) return 2;
  p_nvnMemoryPoolBuilderSetDevice(&g_pool_builder, &g_device);
  p_nvnMemoryPoolBuilderSetDefaults(&g_pool_builder);
  p_nvnMemoryPoolBuilderSetStorage(&g_pool_builder, g_storage, sizeof g_storage);
  if (!p_nvnMemoryPoolInitialize(&g_pool, &g_pool_builder)) return 3;
  if (!make_texture(&g_a, 64, 64, A_OFFSET) || !make_texture(&g_b, 64, 64, B_OFFSET) ||
      !make_texture(&g_t, 640, 360, T_OFFSET)) {
    return 4;
  }
  uint8_t* gradient = (uint8_t*)g_storage + GRADIENT_OFFSET;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      /* Rows are packed without padding. Texel (3, 2) is at byte 4 * (16 * 2 + 3) = 140, holds 48,
         32, 128, 255 and ends up at (11, 10) in A. The largest value, 16 * 15 = 240, fits a byte. */
      uint8_t* texel = gradient + 4 * (16 * y + x);
      texel[0] = (uint8_t)(16 * x);
      texel[1] = (uint8_t)(16 * y);
      texel[2] = 128;
      texel[3] = 255;
    }
  }
  if (!p_nvnCommandBufferInitialize(&g_cmd, &g_device)) return 5;
  /* Both memories must be attached before recording starts. The command memory has to stay
     untouched until the queue has finished, because the recorded handle refers to it. */
  p_nvnCommandBufferAddCommandMemory(&g_cmd, &g_pool, COMMAND_OFFSET, 0x10000);
  p_nvnCommandBufferAddControlMemory(&g_cmd, g_control, sizeof g_control);

  /* Copies address buffers by their CPU address in g_storage, so the checksums can read the
     results at the same offsets. */
  const NVNbufferAddress base = (NVNbufferAddress)(uintptr_t)g_storage;
  const float red[4] = {1, 0, 0, 1}, black[4] = {0, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
  const NVNcopyRegion whole_a = {0, 0, 0, 64, 64, 1}, square = {8, 8, 0, 16, 16, 1}, whole_t = {0, 0, 0, 640, 360, 1};
  const NVNtexture* targets[1] = {&g_t};
  p_nvnCommandBufferBeginRecording(&g_cmd);
  p_nvnCommandBufferClearTexture(&g_cmd, &g_a, NULL, &whole_a, red, 0xf);
  /* Must follow the red clear, which would wipe the gradient, and precede the copy to B, which
     would miss it. */
  p_nvnCommandBufferCopyBufferToTexture(&g_cmd, base + GRADIENT_OFFSET, &g_a, NULL, &square, 0);
  p_nvnCommandBufferCopyTextureToTexture(&g_cmd, &g_a, NULL, &whole_a, &g_b, NULL, &whole_a, 0);
  p_nvnCommandBufferClearTexture(&g_cmd, &g_t, NULL, &whole_t, black, 0xf);
  p_nvnCommandBufferSetRenderTargets(&g_cmd, 1, targets, NULL, NULL, NULL);
  /* Limits the ClearColor below to x 200 to 263 and y 100 to 131, leaving the rest of T black. */
  p_nvnCommandBufferSetScissor(&g_cmd, 200, 100, 64, 32);
  p_nvnCommandBufferClearColor(&g_cmd, 0, blue, 0xf);
  p_nvnCommandBufferCopyTextureToBuffer(&g_cmd, &g_b, NULL, &whole_a, base + B_BUFFER_OFFSET, 0);
  p_nvnCommandBufferCopyTextureToBuffer(&g_cmd, &g_t, NULL, &whole_t, base + T_BUFFER_OFFSET, 0);
  const NVNcommandHandle handle = p_nvnCommandBufferEndRecording(&g_cmd);

  p_nvnQueueBuilderSetDevice(&g_queue_builder, &g_device);
  p_nvnQueueBuilderSetDefaults(&g_queue_builder);
  if (!p_nvnQueueInitialize(&g_queue, &g_queue_builder)) return 6;
  p_nvnQueueSubmitCommands(&g_queue, 1, &handle);
  /* Blocks until the GPU is done; without it the saves and checksums could see unfinished results. */
  p_nvnQueueFinish(&g_queue);

  const uint32_t test = (uint32_t)svc_connect_to_named_port("nvn:t").x1;
  /* Each record is 16 bytes, and the explicit zero fills what follows the number. The service gets
     the address of the texture object, so g_b and g_t must still be initialized here. */
  const struct { uint64_t texture; uint32_t number; uint32_t zero; } saves[2] = {
      {(uint64_t)(uintptr_t)&g_b, 1, 0}, {(uint64_t)(uintptr_t)&g_t, 2, 0}};
  for (int i = 0; i < 2; ++i) {
    if (title_call(test, 3, &saves[i], sizeof saves[i]).result != 0) return 7;
  }
  /* The linear copies are hashed, not the texture storage, so the sums do not depend on how texels
     are tiled. */
  title_log("nvn_copy: B 0x%08x T 0x%08x", checksum((const uint8_t*)g_storage + B_BUFFER_OFFSET, 64 * 64 * 4),
            checksum((const uint8_t*)g_storage + T_BUFFER_OFFSET, 640 * 360 * 4));
  /* Objects are torn down before what they were built on: textures before their pool, and the
     device last. */
  p_nvnQueueFinalize(&g_queue);
  p_nvnCommandBufferFinalize(&g_cmd);
  p_nvnTextureFinalize(&g_a);
  p_nvnTextureFinalize(&g_b);
  p_nvnTextureFinalize(&g_t);
  p_nvnMemoryPoolFinalize(&g_pool);
  p_nvnDeviceFinalize(&g_device);
  return 0;
}
