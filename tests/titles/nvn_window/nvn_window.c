/* Presents through an NVN window: three 64 x 64 RGBA8 textures; for each of
 * 120 frames the title acquires a texture, clears it to the colour of the
 * frame number (nvn_window_colour below) and presents it, then logs the mean
 * time between its last 100 acquires and keeps the last frame shown for 2 s. Returns 0. */
#define NVN_KIT_LOADER
#include "nvn.h"
#include "svc.h"
#include "title.h"

#define FORMAT_RGBA8 37
#define SIZE 64
#define TEXTURES 3
#define FRAMES 120
/* The mean acquire period is taken from this frame on, once the first
 * presents (which build the display's objects) are behind. */
#define SETTLED 20
#define TEXTURE_STRIDE 0x10000
#define COMMAND_OFFSET 0x40000
#define COMMAND_SIZE 0x4000
#define POOL_SIZE 0x50000
#define TICKS_PER_SECOND 19200000ull

static char g_storage[POOL_SIZE] __attribute__((aligned(4096)));
static char g_control[TEXTURES][1024] __attribute__((aligned(8)));
static NVNdeviceBuilder g_device_builder;
static NVNdevice g_device;
static NVNmemoryPoolBuilder g_pool_builder;
static NVNmemoryPool g_pool;
static NVNtextureBuilder g_builder;
static NVNtexture g_textures[TEXTURES];
static NVNcommandBuffer g_cmd;
static NVNqueueBuilder g_queue_builder;
static NVNqueue g_queue;
static NVNwindowBuilder g_window_builder;
static NVNwindow g_window;
static NVNsync g_sync;

/* The colour of frame n (from 1), in 8-bit steps; the test computes the same. */
static void nvn_window_colour(int n, float colour[4]) {
    colour[0] = (float)((n * 2) % 256) / 255.0f;
    colour[1] = (float)((n * 5 + 40) % 256) / 255.0f;
    colour[2] = (float)((255 - n) % 256) / 255.0f;
    colour[3] = 1.0f;
}

static int make_textures(void) {
    p_nvnTextureBuilderSetDevice(&g_builder, &g_device);
    p_nvnTextureBuilderSetDefaults(&g_builder);
    p_nvnTextureBuilderSetSize2D(&g_builder, SIZE, SIZE);
    p_nvnTextureBuilderSetFormat(&g_builder, FORMAT_RGBA8);
    for (int i = 0; i < TEXTURES; ++i) {
        p_nvnTextureBuilderSetStorage(&g_builder, &g_pool, i * TEXTURE_STRIDE);
        if (!p_nvnTextureInitialize(&g_textures[i], &g_builder)) return 0;
    }
    return 1;
}

static int make_window(void) {
    NVNtexture* textures[TEXTURES] = {&g_textures[0], &g_textures[1], &g_textures[2]};
    p_nvnWindowBuilderSetDevice(&g_window_builder, &g_device);
    p_nvnWindowBuilderSetDefaults(&g_window_builder);
    p_nvnWindowBuilderSetTextures(&g_window_builder, TEXTURES, textures);
    p_nvnWindowBuilderSetPresentInterval(&g_window_builder, 1);
    return p_nvnWindowInitialize(&g_window, &g_window_builder);
}

/* Clears texture `index` to frame n's colour and submits it; the texture's
 * own command and control memory is free again once it was acquired. */
static void draw_frame(int index, int n) {
    const NVNcopyRegion whole = {0, 0, 0, SIZE, SIZE, 1};
    float colour[4];
    nvn_window_colour(n, colour);
    p_nvnCommandBufferAddCommandMemory(&g_cmd, &g_pool, COMMAND_OFFSET + index * COMMAND_SIZE, COMMAND_SIZE);
    p_nvnCommandBufferAddControlMemory(&g_cmd, g_control[index], sizeof g_control[index]);
    p_nvnCommandBufferBeginRecording(&g_cmd);
    p_nvnCommandBufferClearTexture(&g_cmd, &g_textures[index], NULL, &whole, colour, 0xf);
    const NVNcommandHandle handle = p_nvnCommandBufferEndRecording(&g_cmd);
    p_nvnQueueSubmitCommands(&g_queue, 1, &handle);
}

int main(void) {
    const int missing = nvn_load_procs();
    if (missing != 0) {
        title_log("nvn_window: %d entry points missing", missing);
        return 1;
    }
    p_nvnDeviceBuilderSetDefaults(&g_device_builder);
    if (!p_nvnDeviceInitialize(&g_device, &g_device_builder)) return 2;
    p_nvnMemoryPoolBuilderSetDevice(&g_pool_builder, &g_device);
    p_nvnMemoryPoolBuilderSetDefaults(&g_pool_builder);
    p_nvnMemoryPoolBuilderSetStorage(&g_pool_builder, g_storage, sizeof g_storage);
    if (!p_nvnMemoryPoolInitialize(&g_pool, &g_pool_builder)) return 3;
    if (!make_textures()) return 4;
    if (!p_nvnCommandBufferInitialize(&g_cmd, &g_device)) return 5;
    p_nvnQueueBuilderSetDevice(&g_queue_builder, &g_device);
    p_nvnQueueBuilderSetDefaults(&g_queue_builder);
    if (!p_nvnQueueInitialize(&g_queue, &g_queue_builder)) return 6;
    if (!p_nvnSyncInitialize(&g_sync, &g_device)) return 7;
    if (!make_window()) return 8;

    uint64_t first = 0, last = 0;
    for (int n = 1; n <= FRAMES; ++n) {
        int index = -1;
        if (p_nvnWindowAcquireTexture(&g_window, &g_sync, &index) != 0 || index < 0 || index >= TEXTURES) return 9;
        last = svc_get_system_tick();
        if (n == SETTLED) first = last;
        draw_frame(index, n);
        p_nvnQueuePresentTexture(&g_queue, &g_window, index);
    }
    p_nvnQueueFinish(&g_queue);
    /* Microseconds between acquires, over the last 100 periods. */
    const uint64_t mean_us = (last - first) * 1000000ull / TICKS_PER_SECOND / (FRAMES - SETTLED);
    title_log("nvn_window: mean acquire period %llu us", (unsigned long long)mean_us);
    /* The last frame stays in the window a while for a screenshot. */
    svc_sleep_thread(2000000000);
    p_nvnWindowFinalize(&g_window);
    p_nvnSyncFinalize(&g_sync);
    p_nvnQueueFinalize(&g_queue);
    p_nvnCommandBufferFinalize(&g_cmd);
    for (int i = 0; i < TEXTURES; ++i) p_nvnTextureFinalize(&g_textures[i]);
    p_nvnMemoryPoolFinalize(&g_pool);
    p_nvnDeviceFinalize(&g_device);
    return 0;
}
