/* Textures as a game makes them: builds the worked-example textures through
 * the builder entry points in one memory pool, prints each one's storage
 * size and alignment and the view offsets of levels 1 to 4, registers them
 * in a texture pool and two samplers in a sampler pool; returns 0. */
#define NVN_KIT_LOADER
#include "nvn.h"
#include "title.h"

#define POOL_BYTES 0x1000000
#define RGBA8 37
#define DEPTH32 51

static char g_storage[POOL_BYTES] __attribute__((aligned(4096)));
static NVNdeviceBuilder g_device_builder;
static NVNdevice g_device;
static NVNmemoryPoolBuilder g_pool_builder;
static NVNmemoryPool g_pool;
static NVNtextureBuilder g_builder;
static NVNtexture g_textures[8];
static NVNtextureView g_view;
static NVNtexturePool g_texture_pool;
static NVNsamplerBuilder g_sampler_builder;
static NVNsampler g_sampler;
static NVNsamplerPool g_sampler_pool;

struct Example {
  const char* name;
  int target, width, height, depth, levels, format, flags;
};

static const struct Example kExamples[] = {
    {"2d-1024", 1, 1024, 1024, 1, 11, RGBA8, 0},
    {"2d-100x60", 1, 100, 60, 1, 1, RGBA8, 0},
    {"array-256x3", 4, 256, 256, 3, 1, RGBA8, 0},
    {"3d-64x64x16", 2, 64, 64, 16, 1, RGBA8, 0},
    {"depth-64-flag8", 1, 64, 64, 1, 1, 50, 0x8},
    {"sparse-200", 1, 200, 200, 1, 2, RGBA8, 0x20},
    {"plain-200", 1, 200, 200, 1, 2, RGBA8, 0},
    {"depth-1280x720", 1, 1280, 720, 1, 1, DEPTH32, 0},
};
#define EXAMPLES (int)(sizeof kExamples / sizeof kExamples[0])

static void set_builder(const struct Example* e, ptrdiff_t offset) {
  p_nvnTextureBuilderSetDevice(&g_builder, &g_device);
  p_nvnTextureBuilderSetDefaults(&g_builder);
  p_nvnTextureBuilderSetTarget(&g_builder, e->target);
  p_nvnTextureBuilderSetSize3D(&g_builder, e->width, e->height, e->depth);
  p_nvnTextureBuilderSetLevels(&g_builder, e->levels);
  p_nvnTextureBuilderSetFormat(&g_builder, e->format);
  p_nvnTextureBuilderSetFlags(&g_builder, e->flags);
  p_nvnTextureBuilderSetStorage(&g_builder, &g_pool, offset);
}

int main(void) {
  ptrdiff_t offset = 0;
  int i, level;
  if (nvn_load_procs() != 0) return 1;
  p_nvnDeviceBuilderSetDefaults(&g_device_builder);
  if (!p_nvnDeviceInitialize(&g_device, &g_device_builder)) return 2;
  p_nvnMemoryPoolBuilderSetDevice(&g_pool_builder, &g_device);
  p_nvnMemoryPoolBuilderSetDefaults(&g_pool_builder);
  p_nvnMemoryPoolBuilderSetStorage(&g_pool_builder, g_storage, sizeof g_storage);
  if (!p_nvnMemoryPoolInitialize(&g_pool, &g_pool_builder)) return 3;

  /* Descriptors first, textures after them, each at its own alignment. */
  if (!p_nvnTexturePoolInitialize(&g_texture_pool, &g_pool, 0, 16)) return 4;
  if (!p_nvnSamplerPoolInitialize(&g_sampler_pool, &g_pool, 0x200, 4)) return 5;
  offset = 0x10000;
  for (i = 0; i < EXAMPLES; ++i) {
    const struct Example* e = &kExamples[i];
    size_t size, alignment;
    set_builder(e, 0);
    size = p_nvnTextureBuilderGetStorageSize(&g_builder);
    alignment = p_nvnTextureBuilderGetStorageAlignment(&g_builder);
    offset = (offset + (ptrdiff_t)alignment - 1) / (ptrdiff_t)alignment * (ptrdiff_t)alignment;
    set_builder(e, offset);
    if (!p_nvnTextureInitialize(&g_textures[i], &g_builder)) return 6;
    if (p_nvnTextureGetStorageSize(&g_textures[i]) != size) return 7;
    title_log("nvn_texture: %s size %llu alignment %llu", e->name, (unsigned long long)size,
              (unsigned long long)alignment);
    for (level = 1; level <= 4 && level <= e->levels; ++level) {
      p_nvnTextureViewSetDefaults(&g_view);
      p_nvnTextureViewSetLevels(&g_view, level, 1);
      title_log("nvn_texture: %s level %d offset %lld", e->name, level,
                (long long)p_nvnTextureGetViewOffset(&g_textures[i], &g_view));
    }
    p_nvnTexturePoolRegisterTexture(&g_texture_pool, i, &g_textures[i], i == 0 ? &g_view : 0);
    offset += (ptrdiff_t)size;
  }
  title_log("nvn_texture: zcull %llu", (unsigned long long)p_nvnTextureGetZCullStorageSize(&g_textures[EXAMPLES - 1]));

  p_nvnSamplerBuilderSetDevice(&g_sampler_builder, &g_device);
  p_nvnSamplerBuilderSetDefaults(&g_sampler_builder);
  if (!p_nvnSamplerInitialize(&g_sampler, &g_sampler_builder)) return 8;
  p_nvnSamplerBuilderSetMinMagFilter(&g_sampler_builder, 5, 1);
  p_nvnSamplerPoolRegisterSampler(&g_sampler_pool, 0, &g_sampler);
  p_nvnSamplerPoolRegisterSamplerBuilder(&g_sampler_pool, 3, &g_sampler_builder);
  title_log("nvn_texture: %d textures, sampler pool of %d", EXAMPLES, p_nvnSamplerPoolGetSize(&g_sampler_pool));

  p_nvnSamplerPoolFinalize(&g_sampler_pool);
  p_nvnSamplerFinalize(&g_sampler);
  p_nvnTexturePoolFinalize(&g_texture_pool);
  for (i = 0; i < EXAMPLES; ++i) p_nvnTextureFinalize(&g_textures[i]);
  p_nvnMemoryPoolFinalize(&g_pool);
  p_nvnDeviceFinalize(&g_device);
  return 0;
}
