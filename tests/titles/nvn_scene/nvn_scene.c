/* A scene through every road of the NVN layer, presented in a window for
 * 63 frames (RT_CAPTURE saves chosen ones). Each frame's commands:
 *   - a compute dispatch (64 groups of 64 threads) writes a 64 x 64 RGBA8
 *     pattern into a storage buffer and fences a sync; after a wait on it
 *     the buffer is copied into a texture;
 *   - the window texture and a depth texture are cleared;
 *   - an indexed quad samples the texture (nearest, two pixels a texel)
 *     tinted by a uniform buffer the title rewrites before every frame;
 *   - two triangles with depth test and additive blending: one drawn
 *     directly in front of the quad, one drawn indirectly (parameters in
 *     memory) behind it, visible only where it leaves the quad.
 * The dispatch and the commands of each of the two window textures are
 * recorded once and submitted again every frame (two submissions a frame,
 * the second waiting on the first's fence); vertex, index and indirect buffers never
 * change. The test computes every captured frame from the same inputs. At
 * the end the title logs a hash of the storage buffer's bytes. */
#define NVN_KIT_LOADER
#include "nvn.h"
#include "nvn_stages.h"
#include "svc.h"
#include "title.h"

#define FORMAT_RGBA8 37
#define FORMAT_RGBA32F 46
#define FORMAT_DEPTH32F 52
#define MODE_TRIANGLES 4
#define INDEX_U16 1
#define STAGE_FRAGMENT 1
#define STAGE_COMPUTE 5
#define STAGES_VERTEX_FRAGMENT 3
#define STAGES_COMPUTE 32
#define FUNC_LESS 2
#define BLEND_ONE 2
#define EQUATION_ADD 1
#define FILTER_NEAREST 0
#define BARRIER_TEXTURES 0x1A /* order fragments, indirect data; invalidate textures */
#define SIZE 256
#define PATTERN 64
#define FRAMES 63
#define TEXTURE_ID 5
#define SAMPLER_ID 3

#define WINDOW_OFFSET(i) ((i) * 0x40000)
#define DEPTH_OFFSET 0x80000
#define PATTERN_OFFSET 0xC0000
#define STORAGE_OFFSET 0xD0000
#define TEXTURE_POOL_OFFSET 0xE0000
#define SAMPLER_POOL_OFFSET 0xE1000
#define TINT_OFFSET 0xE2000
#define COLOUR_OFFSET(i) (0xE2100 + 0x100 * (i))
#define VERTEX_OFFSET 0xE3000
#define INDEX_OFFSET 0xE4000
#define INDIRECT_OFFSET 0xE5000
#define CODE_OFFSET(i) (0xE6000 + 0x1000 * (i))
#define COMMAND_OFFSET(i) (0x100000 + 0x10000 * (i))
#define POOL_SIZE 0x130000

/* The test computes its references from these. Vertices: position x, y,
 * z, w, then texture coordinates u, v (and two unused floats). */
static const float k_vertices[10][8] = {
    {-0.5f, -0.5f, 0.5f, 1, 0, 0, 0, 0},   {0.5f, -0.5f, 0.5f, 1, 1, 0, 0, 0},
    {0.5f, 0.5f, 0.5f, 1, 1, 1, 0, 0},     {-0.5f, 0.5f, 0.5f, 1, 0, 1, 0, 0},
    {-0.75f, -0.25f, 0.0f, 1, 0, 0, 0, 0}, {0.25f, -0.875f, 0.0f, 1, 0, 0, 0, 0},
    {0.625f, 0.75f, 0.0f, 1, 0, 0, 0, 0},  {0.125f, 0.25f, 0.875f, 1, 0, 0, 0, 0},
    {0.875f, 0.375f, 0.875f, 1, 0, 0, 0, 0}, {0.25f, 0.9375f, 0.875f, 1, 0, 0, 0, 0},
};
static const uint16_t k_indices[6] = {0, 1, 2, 0, 2, 3};
static const uint32_t k_indirect[4] = {3, 1, 7, 0}; /* count, instances, first, base instance */
static const float k_colours[2][4] = {{0.25f, 0.125f, 0.0f, 0.0f}, {0.0f, 0.25f, 0.375f, 0.0f}};
static const float k_clear[4] = {0.0f, 0.0f, 0.2f, 1.0f};
static const float k_tints[4][4] = {
    {0.25f, 0.75f, 0.5f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {0.5f, 1.0f, 0.75f, 1.0f}, {0.75f, 0.5f, 1.0f, 1.0f}};

static char g_storage[POOL_SIZE] __attribute__((aligned(4096)));
static char g_control[3][4096] __attribute__((aligned(8)));
static NVNdeviceBuilder g_device_builder;
static NVNdevice g_device;
static NVNmemoryPoolBuilder g_pool_builder;
static NVNmemoryPool g_pool;
static NVNtextureBuilder g_builder;
static NVNtexture g_windows[2];
static NVNtexture g_depth;
static NVNtexture g_pattern;
static NVNtexturePool g_texture_pool;
static NVNsamplerBuilder g_sampler_builder;
static NVNsamplerPool g_sampler_pool;
static NVNwindowBuilder g_window_builder;
static NVNwindow g_window;
static NVNsync g_acquired;
static NVNsync g_computed;
static NVNprogram g_colour_program;
static NVNprogram g_textured_program;
static NVNprogram g_pattern_program;
static NVNcolorState g_opaque;
static NVNcolorState g_blended;
static NVNblendState g_additive;
static NVNdepthStencilState g_depth_test;
static NVNcommandBuffer g_cmd[3];
static NVNqueueBuilder g_queue_builder;
static NVNqueue g_queue;
static NVNbufferAddress g_base;

static int make_texture(NVNtexture* texture, int width, int height, int format, int offset) {
    p_nvnTextureBuilderSetSize2D(&g_builder, width, height);
    p_nvnTextureBuilderSetFormat(&g_builder, format);
    p_nvnTextureBuilderSetStorage(&g_builder, &g_pool, offset);
    return p_nvnTextureInitialize(texture, &g_builder);
}

static int make_program(NVNprogram* program, int count, const uint8_t* const* code, const size_t* sizes,
                        const void* const* controls, int first_slot) {
    NVNshaderData stages[2];
    for (int i = 0; i < count; ++i) {
        memcpy(g_storage + CODE_OFFSET(first_slot + i), code[i], sizes[i]);
        stages[i].data = g_base + CODE_OFFSET(first_slot + i);
        stages[i].control = controls[i];
    }
    return p_nvnProgramInitialize(program, &g_device) && p_nvnProgramSetShaders(program, count, stages);
}

static int make_programs(void) {
    const uint8_t* colour[2] = {nvn_stage_vertex_code, nvn_stage_fragment_code};
    const size_t colour_sizes[2] = {sizeof nvn_stage_vertex_code, sizeof nvn_stage_fragment_code};
    const void* colour_controls[2] = {nvn_stage_vertex_control, nvn_stage_fragment_control};
    const uint8_t* textured[2] = {nvn_stage_textured_vertex_code, nvn_stage_textured_fragment_code};
    const size_t textured_sizes[2] = {sizeof nvn_stage_textured_vertex_code, sizeof nvn_stage_textured_fragment_code};
    const void* textured_controls[2] = {nvn_stage_textured_vertex_control, nvn_stage_textured_fragment_control};
    const uint8_t* pattern[1] = {nvn_stage_pattern_code};
    const size_t pattern_sizes[1] = {sizeof nvn_stage_pattern_code};
    const void* pattern_controls[1] = {nvn_stage_pattern_control};
    return make_program(&g_colour_program, 2, colour, colour_sizes, colour_controls, 0) &&
           make_program(&g_textured_program, 2, textured, textured_sizes, textured_controls, 2) &&
           make_program(&g_pattern_program, 1, pattern, pattern_sizes, pattern_controls, 4);
}

/* Texture and sampler pools: the pattern at TEXTURE_ID, a nearest sampler
 * at SAMPLER_ID. */
static int make_pools(void) {
    if (!p_nvnTexturePoolInitialize(&g_texture_pool, &g_pool, TEXTURE_POOL_OFFSET, 16)) return 0;
    p_nvnTexturePoolRegisterTexture(&g_texture_pool, TEXTURE_ID, &g_pattern, NULL);
    p_nvnSamplerBuilderSetDevice(&g_sampler_builder, &g_device);
    p_nvnSamplerBuilderSetDefaults(&g_sampler_builder);
    p_nvnSamplerBuilderSetMinMagFilter(&g_sampler_builder, FILTER_NEAREST, FILTER_NEAREST);
    if (!p_nvnSamplerPoolInitialize(&g_sampler_pool, &g_pool, SAMPLER_POOL_OFFSET, 16)) return 0;
    p_nvnSamplerPoolRegisterSamplerBuilder(&g_sampler_pool, SAMPLER_ID, &g_sampler_builder);
    return 1;
}

static void make_states(void) {
    p_nvnColorStateSetDefaults(&g_opaque);
    p_nvnColorStateSetDefaults(&g_blended);
    p_nvnColorStateSetBlendEnable(&g_blended, 0, 1);
    p_nvnBlendStateSetDefaults(&g_additive);
    p_nvnBlendStateSetBlendTarget(&g_additive, 0);
    p_nvnBlendStateSetBlendFunc(&g_additive, BLEND_ONE, BLEND_ONE, BLEND_ONE, BLEND_ONE);
    p_nvnBlendStateSetBlendEquation(&g_additive, EQUATION_ADD, EQUATION_ADD);
    p_nvnDepthStencilStateSetDefaults(&g_depth_test);
    p_nvnDepthStencilStateSetDepthTestEnable(&g_depth_test, 1);
    p_nvnDepthStencilStateSetDepthWriteEnable(&g_depth_test, 1);
    p_nvnDepthStencilStateSetDepthFunc(&g_depth_test, FUNC_LESS);
}

/* The pattern, computed into the storage buffer; the fence is signalled
 * when the dispatch is done. */
static void record_pattern(NVNcommandBuffer* cmd) {
    p_nvnCommandBufferBindProgram(cmd, &g_pattern_program, STAGES_COMPUTE);
    p_nvnCommandBufferBindStorageBuffer(cmd, STAGE_COMPUTE, 0, g_base + STORAGE_OFFSET, PATTERN * PATTERN * 4);
    p_nvnCommandBufferDispatchCompute(cmd, 1, PATTERN, 1);
    p_nvnCommandBufferFenceSync(cmd, &g_computed, 0, 0);
}

/* After the wait on the fence, the pattern is copied into its texture. */
static void record_copy(NVNcommandBuffer* cmd) {
    const NVNcopyRegion region = {0, 0, 0, PATTERN, PATTERN, 1};
    p_nvnCommandBufferWaitSync(cmd, &g_computed);
    p_nvnCommandBufferCopyBufferToTexture(cmd, g_base + STORAGE_OFFSET, &g_pattern, NULL, &region, 0);
    p_nvnCommandBufferBarrier(cmd, BARRIER_TEXTURES);
}

static void bind_vertices(NVNcommandBuffer* cmd) {
    NVNvertexAttribState attribs[5];
    for (int i = 0; i < 5; ++i) p_nvnVertexAttribStateSetDefaults(&attribs[i]);
    p_nvnVertexAttribStateSetFormat(&attribs[3], FORMAT_RGBA32F, 0);
    p_nvnVertexAttribStateSetStreamIndex(&attribs[3], 0);
    p_nvnVertexAttribStateSetFormat(&attribs[4], FORMAT_RGBA32F, 16);
    p_nvnVertexAttribStateSetStreamIndex(&attribs[4], 0);
    NVNvertexStreamState stream;
    p_nvnVertexStreamStateSetDefaults(&stream);
    p_nvnVertexStreamStateSetStride(&stream, sizeof k_vertices[0]);
    p_nvnCommandBufferBindVertexAttribState(cmd, 5, attribs);
    p_nvnCommandBufferBindVertexStreamState(cmd, 1, &stream);
    p_nvnCommandBufferBindVertexBuffer(cmd, 0, g_base + VERTEX_OFFSET, sizeof k_vertices);
}

static void record_scene(NVNcommandBuffer* cmd, int window) {
    const NVNtexture* targets[1] = {&g_windows[window]};
    p_nvnCommandBufferSetRenderTargets(cmd, 1, targets, NULL, &g_depth, NULL);
    p_nvnCommandBufferSetViewport(cmd, 0, 0, SIZE, SIZE);
    p_nvnCommandBufferSetScissor(cmd, 0, 0, SIZE, SIZE);
    p_nvnCommandBufferSetDepthRange(cmd, 0.0f, 1.0f);
    p_nvnCommandBufferClearColor(cmd, 0, k_clear, 0xf);
    p_nvnCommandBufferClearDepthStencil(cmd, 1.0f, 1, 0, 0xff);
    p_nvnCommandBufferBindDepthStencilState(cmd, &g_depth_test);
    bind_vertices(cmd);
    /* The quad: the pattern, tinted. */
    p_nvnCommandBufferBindColorState(cmd, &g_opaque);
    p_nvnCommandBufferSetTexturePool(cmd, &g_texture_pool);
    p_nvnCommandBufferSetSamplerPool(cmd, &g_sampler_pool);
    p_nvnCommandBufferBindProgram(cmd, &g_textured_program, STAGES_VERTEX_FRAGMENT);
    /* The kit's SDK marks what a handle names above bit 32; the handle
     * itself is the low word (texture index, sampler index << 20). */
    const uint64_t handle = p_nvnDeviceGetTextureHandle(&g_device, TEXTURE_ID, SAMPLER_ID) & 0xffffffffu;
    p_nvnCommandBufferBindTexture(cmd, STAGE_FRAGMENT, 0, handle);
    p_nvnCommandBufferBindUniformBuffer(cmd, STAGE_FRAGMENT, 0, g_base + TINT_OFFSET, 16);
    p_nvnCommandBufferDrawElements(cmd, MODE_TRIANGLES, INDEX_U16, 6, g_base + INDEX_OFFSET);
    /* The triangles, added: one directly, one from indirect parameters. */
    p_nvnCommandBufferBindColorState(cmd, &g_blended);
    p_nvnCommandBufferBindBlendState(cmd, &g_additive);
    p_nvnCommandBufferBindProgram(cmd, &g_colour_program, STAGES_VERTEX_FRAGMENT);
    p_nvnCommandBufferBindUniformBuffer(cmd, STAGE_FRAGMENT, 0, g_base + COLOUR_OFFSET(0), 16);
    p_nvnCommandBufferDrawArrays(cmd, MODE_TRIANGLES, 4, 3);
    p_nvnCommandBufferBindUniformBuffer(cmd, STAGE_FRAGMENT, 0, g_base + COLOUR_OFFSET(1), 16);
    p_nvnCommandBufferDrawArraysIndirect(cmd, MODE_TRIANGLES, g_base + INDIRECT_OFFSET);
}

/* Command buffer 2 holds the dispatch; 0 and 1 the rest of a frame into
 * window texture 0 or 1. */
static NVNcommandHandle record(int buffer) {
    NVNcommandBuffer* cmd = &g_cmd[buffer];
    if (!p_nvnCommandBufferInitialize(cmd, &g_device)) return 0;
    p_nvnCommandBufferAddCommandMemory(cmd, &g_pool, COMMAND_OFFSET(buffer), 0x10000);
    p_nvnCommandBufferAddControlMemory(cmd, g_control[buffer], sizeof g_control[buffer]);
    p_nvnCommandBufferBeginRecording(cmd);
    if (buffer == 2) {
        record_pattern(cmd);
    } else {
        record_copy(cmd);
        record_scene(cmd, buffer);
    }
    return p_nvnCommandBufferEndRecording(cmd);
}

static int make_textures(void) {
    p_nvnTextureBuilderSetDevice(&g_builder, &g_device);
    p_nvnTextureBuilderSetDefaults(&g_builder);
    return make_texture(&g_windows[0], SIZE, SIZE, FORMAT_RGBA8, WINDOW_OFFSET(0)) &&
           make_texture(&g_windows[1], SIZE, SIZE, FORMAT_RGBA8, WINDOW_OFFSET(1)) &&
           make_texture(&g_depth, SIZE, SIZE, FORMAT_DEPTH32F, DEPTH_OFFSET) &&
           make_texture(&g_pattern, PATTERN, PATTERN, FORMAT_RGBA8, PATTERN_OFFSET);
}

static int make_window(void) {
    NVNtexture* textures[2] = {&g_windows[0], &g_windows[1]};
    p_nvnWindowBuilderSetDevice(&g_window_builder, &g_device);
    p_nvnWindowBuilderSetDefaults(&g_window_builder);
    p_nvnWindowBuilderSetTextures(&g_window_builder, 2, textures);
    return p_nvnWindowInitialize(&g_window, &g_window_builder);
}

static int make_device(void) {
    p_nvnDeviceBuilderSetDefaults(&g_device_builder);
    if (!p_nvnDeviceInitialize(&g_device, &g_device_builder)) return 0;
    p_nvnMemoryPoolBuilderSetDevice(&g_pool_builder, &g_device);
    p_nvnMemoryPoolBuilderSetDefaults(&g_pool_builder);
    p_nvnMemoryPoolBuilderSetStorage(&g_pool_builder, g_storage, sizeof g_storage);
    if (!p_nvnMemoryPoolInitialize(&g_pool, &g_pool_builder)) return 0;
    p_nvnQueueBuilderSetDevice(&g_queue_builder, &g_device);
    p_nvnQueueBuilderSetDefaults(&g_queue_builder);
    return p_nvnQueueInitialize(&g_queue, &g_queue_builder) && p_nvnSyncInitialize(&g_acquired, &g_device) &&
           p_nvnSyncInitialize(&g_computed, &g_device);
}

static void finalize(void) {
    p_nvnWindowFinalize(&g_window);
    p_nvnQueueFinalize(&g_queue);
    for (int i = 0; i < 3; ++i) p_nvnCommandBufferFinalize(&g_cmd[i]);
    p_nvnProgramFinalize(&g_pattern_program);
    p_nvnProgramFinalize(&g_textured_program);
    p_nvnProgramFinalize(&g_colour_program);
    p_nvnSamplerPoolFinalize(&g_sampler_pool);
    p_nvnTexturePoolFinalize(&g_texture_pool);
    p_nvnSyncFinalize(&g_computed);
    p_nvnSyncFinalize(&g_acquired);
    p_nvnTextureFinalize(&g_pattern);
    p_nvnTextureFinalize(&g_depth);
    for (int i = 0; i < 2; ++i) p_nvnTextureFinalize(&g_windows[i]);
    p_nvnMemoryPoolFinalize(&g_pool);
    p_nvnDeviceFinalize(&g_device);
}

int main(void) {
    const int missing = nvn_load_procs();
    if (missing != 0) {
        title_log("nvn_scene: %d entry points missing", missing);
        return 1;
    }
    if (!make_device()) return 2;
    g_base = (NVNbufferAddress)(uintptr_t)g_storage;
    memcpy(g_storage + VERTEX_OFFSET, k_vertices, sizeof k_vertices);
    memcpy(g_storage + INDEX_OFFSET, k_indices, sizeof k_indices);
    memcpy(g_storage + INDIRECT_OFFSET, k_indirect, sizeof k_indirect);
    for (int i = 0; i < 2; ++i) memcpy(g_storage + COLOUR_OFFSET(i), k_colours[i], sizeof k_colours[i]);
    if (!make_textures()) return 3;
    if (!make_programs()) return 4;
    if (!make_pools()) return 5;
    make_states();
    NVNcommandHandle handles[3];
    for (int i = 0; i < 3; ++i) {
        handles[i] = record(i);
        if (handles[i] == 0) return 6;
    }
    if (!make_window()) return 7;
    for (int frame = 1; frame <= FRAMES; ++frame) {
        int index = -1;
        if (p_nvnWindowAcquireTexture(&g_window, &g_acquired, &index) != 0 || index < 0 || index > 1) return 8;
        memcpy(g_storage + TINT_OFFSET, k_tints[frame % 4], sizeof k_tints[0]);
        p_nvnQueueSubmitCommands(&g_queue, 1, &handles[2]);
        p_nvnQueueSubmitCommands(&g_queue, 1, &handles[index]);
        p_nvnQueuePresentTexture(&g_queue, &g_window, index);
        p_nvnQueueFinish(&g_queue);
    }
    title_log("nvn_scene: %d frames drawn", FRAMES);
    /* What the last dispatch left in guest memory (FNV-1a), for runs on
     * different memory paths to compare. */
    unsigned hash = 2166136261u;
    for (int i = 0; i < PATTERN * PATTERN * 4; ++i) {
        hash = (hash ^ (unsigned char)g_storage[STORAGE_OFFSET + i]) * 16777619u;
    }
    title_log("nvn_scene: storage buffer %08x", hash);
    /* The last frame stays in the window a while for a screenshot. */
    svc_sleep_thread(2000000000);
    finalize();
    return 0;
}
