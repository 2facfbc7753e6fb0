/* The NVN layer's first road: loads the entry points, initialises a device,
 * a 64 KiB memory pool and two buffers in it, and prints two device
 * integers (24, fixed by the layer, and 1, answered by the title's own SDK),
 * the texture handle of texture 7 with sampler 3 (the SDK's encoding) and
 * the buffers' GPU addresses; returns 0. */
#define NVN_KIT_LOADER
#include "nvn.h"
#include "title.h"

static char g_storage[0x10000] __attribute__((aligned(4096)));
static NVNdeviceBuilder g_device_builder;
static NVNdevice g_device;
static NVNmemoryPoolBuilder g_pool_builder;
static NVNmemoryPool g_pool;
static NVNbufferBuilder g_buffer_builder;
static NVNbuffer g_buffers[2];

static int make_buffer(int index, ptrdiff_t offset, size_t size) {
  p_nvnBufferBuilderSetDevice(&g_buffer_builder, &g_device);
  p_nvnBufferBuilderSetDefaults(&g_buffer_builder);
  p_nvnBufferBuilderSetStorage(&g_buffer_builder, &g_pool, offset, size);
  return p_nvnBufferInitialize(&g_buffers[index], &g_buffer_builder);
}

int main(void) {
  const int missing = nvn_load_procs();
  int value24 = 0, value1 = 0;
  if (missing != 0) {
    title_log("nvn_device: %d entry points missing", missing);
    return 1;
  }
  p_nvnDeviceBuilderSetDefaults(&g_device_builder);
  p_nvnDeviceBuilderSetFlags(&g_device_builder, 0);
  if (!p_nvnDeviceInitialize(&g_device, &g_device_builder)) return 2;

  p_nvnMemoryPoolBuilderSetDevice(&g_pool_builder, &g_device);
  p_nvnMemoryPoolBuilderSetDefaults(&g_pool_builder);
  p_nvnMemoryPoolBuilderSetFlags(&g_pool_builder, 0x24); /* CPU and GPU cached: mappable */
  p_nvnMemoryPoolBuilderSetStorage(&g_pool_builder, g_storage, sizeof g_storage);
  if (!p_nvnMemoryPoolInitialize(&g_pool, &g_pool_builder)) return 3;
  if (!make_buffer(0, 0, 0x1000) || !make_buffer(1, 0x8000, 0x8000)) return 4;

  p_nvnDeviceGetInteger(&g_device, 24, &value24);
  p_nvnDeviceGetInteger(&g_device, 1, &value1);
  title_log("nvn_device: integer 24 = %d, integer 1 = %d", value24, value1);
  title_log("nvn_device: texture handle (7, 3) 0x%llx",
            (unsigned long long)p_nvnDeviceGetTextureHandle(&g_device, 7, 3));
  title_log("nvn_device: storage 0x%llx pool 0x%llx buffers 0x%llx 0x%llx", (unsigned long long)(uintptr_t)g_storage,
            (unsigned long long)p_nvnMemoryPoolGetBufferAddress(&g_pool),
            (unsigned long long)p_nvnBufferGetAddress(&g_buffers[0]),
            (unsigned long long)p_nvnBufferGetAddress(&g_buffers[1]));
  if (p_nvnBufferMap(&g_buffers[1]) != (void*)(g_storage + 0x8000)) return 5;

  p_nvnBufferFinalize(&g_buffers[1]);
  p_nvnBufferFinalize(&g_buffers[0]);
  p_nvnMemoryPoolFinalize(&g_pool);
  p_nvnDeviceFinalize(&g_device);
  return 0;
}
