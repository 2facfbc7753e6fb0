/* Two triangles under the NVN layer: clear a 256 x 256 RGBA8 texture, bind a
 * program of hand-encoded stages (nvn_stages.h: the vertex stage takes its
 * position from attribute 3, the fragment stage its colour from uniform
 * buffer slot 0), draw vertices 0-2 with the first colour of a uniform
 * buffer and vertices 3-5 with the second. The texture is one of an NVN
 * window's two: the title acquires it, submits the handle to an NVN queue
 * and presents it (frame 1, which RT_CAPTURE=1 saves as frame_1.png), then
 * presents three more frames, on which the capture is polled. Returns 0. */
#define NVN_KIT_LOADER
#include "nvn.h"
#include "nvn_stages.h"
#include "title.h"

#define FORMAT_RGBA8 37
#define FORMAT_RGBA32F 46
#define MODE_TRIANGLES 4
#define STAGE_FRAGMENT 1
#define STAGES_VERTEX_FRAGMENT 3
#define SIZE 256
#define TEXTURE_OFFSET 0x0
#define OTHER_OFFSET 0x40000
#define UNIFORM_OFFSET 0x80000
#define VERTEX_OFFSET 0x81000
#define VERTEX_CODE_OFFSET 0x82000
#define FRAGMENT_CODE_OFFSET 0x83000
#define COMMAND_OFFSET 0x90000
#define POOL_SIZE 0xa0000

/* The test computes its reference from these: x, y, z, w per vertex. */
static const float k_vertices[6][4] = {
    {-0.75f, -0.75f, 0, 1}, {0.5f, -0.5f, 0, 1},     {-0.25f, 0.75f, 0, 1},
    {0.0f, -0.25f, 0, 1},   {0.875f, 0.25f, 0, 1},   {0.25f, 0.875f, 0, 1},
};
static const float k_colours[2][4] = {{1.0f, 0.6f, 0.0f, 1.0f}, {0.0f, 0.2f, 1.0f, 1.0f}};
static const float k_clear[4] = {0.0f, 0.0f, 0.4f, 1.0f};

static char g_storage[POOL_SIZE] __attribute__((aligned(4096)));
static char g_control[4096] __attribute__((aligned(8)));
static NVNdeviceBuilder g_device_builder;
static NVNdevice g_device;
static NVNmemoryPoolBuilder g_pool_builder;
static NVNmemoryPool g_pool;
static NVNtextureBuilder g_builder;
static NVNtexture g_target;
static NVNtexture g_other;
static NVNwindowBuilder g_window_builder;
static NVNwindow g_window;
static NVNsync g_sync;
static NVNprogram g_program;
static NVNcommandBuffer g_cmd;
static NVNqueueBuilder g_queue_builder;
static NVNqueue g_queue;

static int make_program(NVNbufferAddress base) {
    memcpy(g_storage + VERTEX_CODE_OFFSET, nvn_stage_vertex_code, sizeof nvn_stage_vertex_code);
    memcpy(g_storage + FRAGMENT_CODE_OFFSET, nvn_stage_fragment_code, sizeof nvn_stage_fragment_code);
    const NVNshaderData stages[2] = {{base + VERTEX_CODE_OFFSET, nvn_stage_vertex_control},
                                     {base + FRAGMENT_CODE_OFFSET, nvn_stage_fragment_control}};
    return p_nvnProgramInitialize(&g_program, &g_device) && p_nvnProgramSetShaders(&g_program, 2, stages);
}

/* A window of the drawn texture and a second one of its size. */
static int make_window(void) {
    NVNtexture* textures[2] = {&g_target, &g_other};
    p_nvnTextureBuilderSetStorage(&g_builder, &g_pool, OTHER_OFFSET);
    if (!p_nvnTextureInitialize(&g_other, &g_builder)) return 0;
    if (!p_nvnSyncInitialize(&g_sync, &g_device)) return 0;
    p_nvnWindowBuilderSetDevice(&g_window_builder, &g_device);
    p_nvnWindowBuilderSetDefaults(&g_window_builder);
    p_nvnWindowBuilderSetTextures(&g_window_builder, 2, textures);
    return p_nvnWindowInitialize(&g_window, &g_window_builder);
}

static void record_draws(NVNbufferAddress base) {
    const NVNcopyRegion whole = {0, 0, 0, SIZE, SIZE, 1};
    const NVNtexture* targets[1] = {&g_target};
    NVNvertexAttribState attribs[4];
    for (int i = 0; i < 4; ++i) p_nvnVertexAttribStateSetDefaults(&attribs[i]);
    p_nvnVertexAttribStateSetFormat(&attribs[3], FORMAT_RGBA32F, 0);
    p_nvnVertexAttribStateSetStreamIndex(&attribs[3], 0);
    NVNvertexStreamState stream;
    p_nvnVertexStreamStateSetDefaults(&stream);
    p_nvnVertexStreamStateSetStride(&stream, sizeof k_vertices[0]);

    p_nvnCommandBufferBeginRecording(&g_cmd);
    p_nvnCommandBufferClearTexture(&g_cmd, &g_target, NULL, &whole, k_clear, 0xf);
    p_nvnCommandBufferSetRenderTargets(&g_cmd, 1, targets, NULL, NULL, NULL);
    p_nvnCommandBufferSetViewport(&g_cmd, 0, 0, SIZE, SIZE);
    p_nvnCommandBufferSetScissor(&g_cmd, 0, 0, SIZE, SIZE);
    p_nvnCommandBufferSetDepthRange(&g_cmd, 0.0f, 1.0f);
    p_nvnCommandBufferBindProgram(&g_cmd, &g_program, STAGES_VERTEX_FRAGMENT);
    p_nvnCommandBufferBindVertexAttribState(&g_cmd, 4, attribs);
    p_nvnCommandBufferBindVertexStreamState(&g_cmd, 1, &stream);
    p_nvnCommandBufferBindVertexBuffer(&g_cmd, 0, base + VERTEX_OFFSET, sizeof k_vertices);
    for (int i = 0; i < 2; ++i) {
        p_nvnCommandBufferBindUniformBuffer(&g_cmd, STAGE_FRAGMENT, 0, base + UNIFORM_OFFSET + 256 * i,
                                            sizeof k_colours[i]);
        p_nvnCommandBufferDrawArrays(&g_cmd, MODE_TRIANGLES, 3 * i, 3);
    }
}

int main(void) {
    const int missing = nvn_load_procs();
    if (missing != 0) {
        title_log("nvn_triangle: %d entry points missing", missing);
        return 1;
    }
    p_nvnDeviceBuilderSetDefaults(&g_device_builder);
    if (!p_nvnDeviceInitialize(&g_device, &g_device_builder)) return 2;
    p_nvnMemoryPoolBuilderSetDevice(&g_pool_builder, &g_device);
    p_nvnMemoryPoolBuilderSetDefaults(&g_pool_builder);
    p_nvnMemoryPoolBuilderSetStorage(&g_pool_builder, g_storage, sizeof g_storage);
    if (!p_nvnMemoryPoolInitialize(&g_pool, &g_pool_builder)) return 3;
    p_nvnTextureBuilderSetDevice(&g_builder, &g_device);
    p_nvnTextureBuilderSetDefaults(&g_builder);
    p_nvnTextureBuilderSetSize2D(&g_builder, SIZE, SIZE);
    p_nvnTextureBuilderSetFormat(&g_builder, FORMAT_RGBA8);
    p_nvnTextureBuilderSetStorage(&g_builder, &g_pool, TEXTURE_OFFSET);
    if (!p_nvnTextureInitialize(&g_target, &g_builder)) return 4;

    const NVNbufferAddress base = (NVNbufferAddress)(uintptr_t)g_storage;
    memcpy(g_storage + VERTEX_OFFSET, k_vertices, sizeof k_vertices);
    for (int i = 0; i < 2; ++i) memcpy(g_storage + UNIFORM_OFFSET + 256 * i, k_colours[i], sizeof k_colours[i]);
    if (!make_program(base)) return 5;
    if (!p_nvnCommandBufferInitialize(&g_cmd, &g_device)) return 6;
    p_nvnCommandBufferAddCommandMemory(&g_cmd, &g_pool, COMMAND_OFFSET, 0x10000);
    p_nvnCommandBufferAddControlMemory(&g_cmd, g_control, sizeof g_control);
    record_draws(base);
    const NVNcommandHandle handle = p_nvnCommandBufferEndRecording(&g_cmd);

    p_nvnQueueBuilderSetDevice(&g_queue_builder, &g_device);
    p_nvnQueueBuilderSetDefaults(&g_queue_builder);
    if (!p_nvnQueueInitialize(&g_queue, &g_queue_builder)) return 7;
    if (!make_window()) return 8;
    int index = -1;
    if (p_nvnWindowAcquireTexture(&g_window, &g_sync, &index) != 0 || index != 0) return 9;
    p_nvnQueueSubmitCommands(&g_queue, 1, &handle);
    p_nvnQueuePresentTexture(&g_queue, &g_window, 0);
    p_nvnQueueFinish(&g_queue);
    /* Three more frames, each at least one paced frame later: the capture's
     * download has finished by one of their polls. */
    for (int frame = 2; frame <= 4; ++frame) {
        if (p_nvnWindowAcquireTexture(&g_window, &g_sync, &index) != 0 || index != (frame + 1) % 2) return 10;
        p_nvnQueuePresentTexture(&g_queue, &g_window, index);
    }
    title_log("nvn_triangle: drawn");
    p_nvnWindowFinalize(&g_window);
    p_nvnSyncFinalize(&g_sync);
    p_nvnQueueFinalize(&g_queue);
    p_nvnCommandBufferFinalize(&g_cmd);
    p_nvnProgramFinalize(&g_program);
    p_nvnTextureFinalize(&g_other);
    p_nvnTextureFinalize(&g_target);
    p_nvnMemoryPoolFinalize(&g_pool);
    p_nvnDeviceFinalize(&g_device);
    return 0;
}
