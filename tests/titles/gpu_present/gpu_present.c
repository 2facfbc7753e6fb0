/* Guest frames on the host's screen through the emulated GPU's renderer
 * (RT_GPU=driver RT_GPU_RENDERER=vulkan): like the display title, the title
 * opens a display and a layer through "vi:u", registers two 1280x720
 * graphic buffers (nvmap handles made through "nvdrv:a") and, for 120
 * frames, waits for the vertical sync, dequeues a slot, draws the frame and
 * queues it; the display path composes each queued frame on the renderer.
 *
 * Cases: how a frame is drawn. Each case defines case_setup (once, after the
 * buffers are registered) and case_draw (each frame, into the dequeued
 * slot); the build picks one with a CASE_* define, CASE_FILL by default:
 * the CPU writes the pattern below in block-linear layout. CASE_CLEAR clears
 * the slot through the 3D engine on an nvdrv channel, whole and then red
 * only inside a scissor rectangle; CASE_TRIANGLE draws a triangle over that
 * clear with hand-encoded programs (nvn_stage_writer's header). After the
 * last frame the title keeps the layer on screen for HOLD_SECONDS, so the
 * window can be read back. */
#include "vi_calls.h"

#define FRAMES 120
#define WIDTH 1280
#define HEIGHT 720
#define PITCH (WIDTH * 4)
#define BLOCK_HEIGHT_LOG2 4 /* 16 GOBs: 128 rows per block */
#define BLOCK_ROWS (8 << BLOCK_HEIGHT_LOG2)
#define PADDED_HEIGHT ((HEIGHT + BLOCK_ROWS - 1) / BLOCK_ROWS * BLOCK_ROWS)
#define BUFFER_BYTES (PITCH * PADDED_HEIGHT)
#ifndef HOLD_SECONDS
#define HOLD_SECONDS 3
#endif

static const ViFrame kFrame = {WIDTH, HEIGHT, BLOCK_HEIGHT_LOG2};

static uint8_t g_buffers[2][BUFFER_BYTES] __attribute__((aligned(4096)));
static uint32_t g_handles[2];
static int32_t g_nvmap;

/* The byte offset of pixel (x, y) in the block-linear buffer: blocks one
 * GOB (64 bytes x 8 rows) wide and 2^BLOCK_HEIGHT_LOG2 GOBs tall, in rows
 * of PITCH / 64 blocks; inside a GOB the documented swizzle of 16-byte
 * sectors. */
static uint32_t block_linear_offset(uint32_t x, uint32_t y) {
  const uint32_t xb = x * 4;
  const uint32_t block = (y / BLOCK_ROWS) * (PITCH / 64) + xb / 64;
  const uint32_t gob = (y % BLOCK_ROWS) / 8;
  const uint32_t in_gob = (xb % 64) / 32 * 256 + (y % 8) / 2 * 64 + (xb % 32) / 16 * 32 + (y % 2) * 16 + xb % 16;
  return block * (BLOCK_ROWS * 64) + gob * 512 + in_gob;
}

/* The frame every case shows: RGBA (x mod 256, y mod 256, (x + 2y) / 8 mod
 * 256, 255), the test's reference. */
static uint32_t pattern(uint32_t x, uint32_t y) {
  return 0xFF000000u | ((x + 2 * y) / 8 & 0xFF) << 16 | (y & 0xFF) << 8 | (x & 0xFF);
}

#if !defined(CASE_CLEAR) && !defined(CASE_TRIANGLE)
#define CASE_FILL 1
#endif

#ifdef CASE_FILL
static void case_setup(void) {}

static void case_draw(uint32_t slot, uint32_t frame) {
  (void)frame;
  for (uint32_t y = 0; y < HEIGHT; ++y) {
    for (uint32_t x = 0; x < WIDTH; ++x) {
      *(uint32_t*)(g_buffers[slot] + block_linear_offset(x, y)) = pattern(x, y);
    }
  }
}
#endif

#if defined(CASE_CLEAR) || defined(CASE_TRIANGLE)
/* The 3D engine on subchannel 0 of a channel of its own. */
#define SC_3D 0
#define THREED_CLASS 0xB197u
#define FORMAT_A8B8G8R8_UNORM 0xD5u
#define FLOAT_BITS(f) ((union { float x; uint32_t u; }){f}.u)

/* The 3D engine's methods used here (register word numbers). */
enum {
  M_RENDER_TARGET_0 = 0x200, /* address high, low, width, height, format, tile mode, depth, layer stride */
  M_CLEAR_COLOUR = 0x360,    /* four floats */
  M_SCISSOR_0 = 0x380,       /* enable, x min | max << 16, y min | max << 16 */
  M_SURFACE_CLIP = 0x3FD,    /* x | width << 16, y | height << 16 */
  M_CLEAR_CONTROL = 0x43E,
  M_RT_CONTROL = 0x487,      /* target count, then the slots' targets */
  M_CLEAR_SURFACE = 0x674,   /* components << 2, target << 6 */
};

/* The clears: the whole frame to kClearColour, then red only to 1.0 inside
 * the scissor rectangle [SCISSOR_X0, SCISSOR_X1) x [SCISSOR_Y0, SCISSOR_Y1). */
static const float kClearColour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
#define SCISSOR_X0 128u
#define SCISSOR_X1 512u
#define SCISSOR_Y0 64u
#define SCISSOR_Y1 320u
#define CLEAR_RGBA (0xFu << 2)
#define CLEAR_RED (1u << 2)
#define CLEAR_IN_SCISSOR (1u << 8)

static int32_t g_ctrl, g_space, g_channel;
static uint64_t g_frame_gpu[2], g_commands_gpu;

static void method_words(uint32_t address, const uint32_t* values, uint32_t count) {
  method(1, count, SC_3D, address);
  for (uint32_t i = 0; i < count; ++i) word(values[i]);
}

static void method_word(uint32_t address, uint32_t value) { method_words(address, &value, 1); }

/* Render target 0: the slot's 1280 x 720 RGBA frame in block-linear
 * layout; the render area is the whole frame. */
static void bind_frame(uint32_t slot) {
  const uint64_t address = g_frame_gpu[slot];
  const uint32_t target[8] = {(uint32_t)(address >> 32), (uint32_t)address, WIDTH, HEIGHT, FORMAT_A8B8G8R8_UNORM,
                              BLOCK_HEIGHT_LOG2 << 4, 1, BUFFER_BYTES / 4};
  method_words(M_RENDER_TARGET_0, target, 8);
  method_words(M_SURFACE_CLIP, (const uint32_t[]){WIDTH << 16, HEIGHT << 16}, 2);
  method_word(M_RT_CONTROL, 1); /* one target, slot 0 */
}

static void clear_frame(void) {
  method_words(M_CLEAR_COLOUR, (const uint32_t[]){FLOAT_BITS(kClearColour[0]), FLOAT_BITS(kClearColour[1]),
                                         FLOAT_BITS(kClearColour[2]), FLOAT_BITS(kClearColour[3])}, 4);
  method_word(M_CLEAR_CONTROL, 0);
  method_word(M_CLEAR_SURFACE, CLEAR_RGBA);
  method_words(M_SCISSOR_0, (const uint32_t[]){1, SCISSOR_X0 | SCISSOR_X1 << 16, SCISSOR_Y0 | SCISSOR_Y1 << 16}, 3);
  method_words(M_CLEAR_COLOUR, (const uint32_t[]){FLOAT_BITS(1.0f), 0, 0, 0}, 4);
  method_word(M_CLEAR_CONTROL, CLEAR_IN_SCISSOR);
  method_word(M_CLEAR_SURFACE, CLEAR_RED);
  method_word(M_SCISSOR_0, 0); /* scissor off again */
}

static void case_channel_setup(void) {
  g_ctrl = nv_open("/dev/nvhost-ctrl");
  g_space = nv_open("/dev/nvhost-as-gpu");
  g_channel = nv_open("/dev/nvhost-gpu");
  open_channel(g_nvmap, g_space, g_channel, THREED_CLASS);
  for (uint32_t slot = 0; slot < 2; ++slot) g_frame_gpu[slot] = map_handle(g_space, g_handles[slot], BUFFER_BYTES, 0xFE);
  g_commands_gpu = map_buffer(g_nvmap, g_space, g_commands, sizeof g_commands);
}

static void draw_scene(void);

/* Each frame: the push buffer for the slot, submitted; the frame is queued
 * once the GPU has reached the submission's fence. */
static void case_draw(uint32_t slot, uint32_t frame) {
  g_words = 0;
  method(1, 1, SC_3D, 0);
  word(THREED_CLASS);
  bind_frame(slot);
  clear_frame();
  draw_scene();
  const NvFence fence = submit_push_buffer(g_channel, g_commands_gpu);
  wait_for_fence(g_ctrl, fence);
  if (frame == 0) title_log("frame 0: %u words, fence %u/%u reached", g_words, fence.id, fence.value);
}
#endif

#ifdef CASE_CLEAR
static void case_setup(void) { case_channel_setup(); }
static void draw_scene(void) {}
#endif

#ifdef CASE_TRIANGLE
#include "nvn_stages.h"

/* The programs (nvn_stage_writer's code memory: the program header at
 * STAGE_HEADER, the code after it on a bundle boundary), the triangle's
 * vertices (generic attribute 3, four floats each) and the fragment
 * program's colour (its constant buffer 3). */
#define STAGE_HEADER 0x30u
#define VERTEX_PROGRAM 0x000u
#define FRAGMENT_PROGRAM 0x100u
#define VERTICES 0x200u
#define COLOUR 0x300u
#define COLOUR_BYTES 0x100u
static uint8_t g_scene[0x1000] __attribute__((aligned(0x1000)));
static uint64_t g_scene_gpu;

/* Clip-space corners (x, y, z, w); the viewport maps x and y in [-1, 1]
 * onto the frame. */
static const float kTriangle[3][4] = {{-0.5f, -0.5f, 0.0f, 1.0f}, {0.5f, -0.5f, 0.0f, 1.0f}, {0.0f, 0.5f, 0.0f, 1.0f}};
static const float kTriangleColour[4] = {1.0f, 0.75f, 0.0f, 1.0f};

static void case_setup(void) {
  case_channel_setup();
  _Static_assert(sizeof nvn_stage_vertex_code <= FRAGMENT_PROGRAM - VERTEX_PROGRAM, "vertex program");
  _Static_assert(sizeof nvn_stage_fragment_code <= VERTICES - FRAGMENT_PROGRAM, "fragment program");
  memcpy(g_scene + VERTEX_PROGRAM, nvn_stage_vertex_code, sizeof nvn_stage_vertex_code);
  memcpy(g_scene + FRAGMENT_PROGRAM, nvn_stage_fragment_code, sizeof nvn_stage_fragment_code);
  memcpy(g_scene + VERTICES, kTriangle, sizeof kTriangle);
  memcpy(g_scene + COLOUR, kTriangleColour, sizeof kTriangleColour);
  g_scene_gpu = map_buffer(g_nvmap, g_space, g_scene, sizeof g_scene);
}

/* The draw's methods. */
enum {
  M_VIEWPORT_TRANSFORM_0 = 0x280, /* scale x, y, z, then offset x, y, z */
  M_VERTEX_FIRST = 0x35D,         /* then the count */
  M_VERTEX_ATTRIBUTE_0 = 0x458,   /* one word an attribute */
  M_PROGRAM_REGION = 0x582,       /* address high, low */
  M_DRAW_END = 0x585,
  M_DRAW_BEGIN = 0x586,           /* topology */
  M_VIEWPORT_TRANSFORM_ENABLE = 0x64B,
  M_VERTEX_STREAM_0 = 0x700,      /* stride | enable << 12, address high, low, divisor */
  M_VERTEX_STREAM_LIMIT_0 = 0x7C0, /* last byte's address high, low */
  M_CONST_BUFFER = 0x8E0,         /* size, address high, low, offset */
  M_BIND_GROUP_0 = 0x900,         /* eight words a stage; word 4 binds valid | slot << 4 */
};
#define PROGRAM_SLOT(n) (0x800u + 16u * (n))
#define VERTEX_B 1u
#define FRAGMENT 5u
#define FRAGMENT_BIND_GROUP 4u
#define TRIANGLES 4u
#define ATTRIBUTE_RGBA32F (1u << 21 | 7u << 27) /* buffer 0, offset 0 */

static void draw_scene(void) {
  const uint64_t region = g_scene_gpu;
  method_words(M_PROGRAM_REGION, (const uint32_t[]){(uint32_t)(region >> 32), (uint32_t)region}, 2);
  method_words(PROGRAM_SLOT(VERTEX_B), (const uint32_t[]){1u | VERTEX_B << 4, VERTEX_PROGRAM + STAGE_HEADER}, 2);
  method_words(PROGRAM_SLOT(FRAGMENT), (const uint32_t[]){1u | FRAGMENT << 4, FRAGMENT_PROGRAM + STAGE_HEADER}, 2);
  /* Viewport 0: scale and offset of half the frame, depth [0, 1]. */
  method_words(M_VIEWPORT_TRANSFORM_0, (const uint32_t[]){FLOAT_BITS(WIDTH / 2.0f), FLOAT_BITS(HEIGHT / 2.0f), FLOAT_BITS(0.5f),
                                         FLOAT_BITS(WIDTH / 2.0f), FLOAT_BITS(HEIGHT / 2.0f), FLOAT_BITS(0.5f)}, 6);
  method_word(M_VIEWPORT_TRANSFORM_ENABLE, 1);
  /* Attribute 3 from vertex stream 0, 16 bytes a vertex. */
  method_word(M_VERTEX_ATTRIBUTE_0 + 3, ATTRIBUTE_RGBA32F);
  const uint64_t vertices = region + VERTICES, last = vertices + sizeof kTriangle - 1;
  method_words(M_VERTEX_STREAM_0, (const uint32_t[]){16u | 1u << 12, (uint32_t)(vertices >> 32), (uint32_t)vertices, 0}, 4);
  method_words(M_VERTEX_STREAM_LIMIT_0, (const uint32_t[]){(uint32_t)(last >> 32), (uint32_t)last}, 2);
  /* The colour: constant buffer 3 of the fragment program. */
  const uint64_t colour = region + COLOUR;
  method_words(M_CONST_BUFFER, (const uint32_t[]){COLOUR_BYTES, (uint32_t)(colour >> 32), (uint32_t)colour, 0}, 4);
  method_word(M_BIND_GROUP_0 + 8 * FRAGMENT_BIND_GROUP + 4, 1u | 3u << 4);
  /* Three vertices from the first. */
  method_words(M_VERTEX_FIRST, (const uint32_t[]){0, 3}, 2);
  method_word(M_DRAW_BEGIN, TRIANGLES);
  method_word(M_DRAW_END, 0);
}
#endif

int main(void) {
  const uint32_t sm = (uint32_t)svc_connect_to_named_port("sm:").x1;
  title_call(sm, 0, 0, 0); /* RegisterClient */
  g_nvdrv = title_get_service(sm, "nvdrv:a");
  g_nvmap = nv_open("/dev/nvmap");
  const ViLayer layer = open_layer();
  for (uint32_t slot = 0; slot < 2; ++slot) g_handles[slot] = nvmap_handle(g_nvmap, g_buffers[slot], BUFFER_BYTES);
  connect_buffers(layer.relay, g_handles, kFrame);

  case_setup();
  svc_reset_signal(layer.vsync);
  for (uint32_t frame = 0; frame < FRAMES; ++frame) {
    svc_wait_synchronization(&layer.vsync, 1, -1);
    svc_reset_signal(layer.vsync);
    const uint32_t slot = dequeue(layer.relay, kFrame, frame);
    if (slot > 1) break;
    case_draw(slot, frame);
    queue(layer.relay, slot, kFrame);
  }

  title_log("frames %u queued", FRAMES);
  /* The last frame stays on screen while the title sleeps. */
  svc_sleep_thread((int64_t)HOLD_SECONDS * 1000000000ll);
  title_log("failures %u", g_failures);
  return 0;
}
