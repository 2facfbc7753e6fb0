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
 * clear with hand-encoded programs (nvn_stage_writer's header);
 * CASE_QUERY draws two quads with those programs into a depth-tested
 * target with the sample counter on and writes the counter's reports (see
 * there); CASE_TEXTURE clears the frame to (64, 128, 192, 255) / 255 and
 * draws over its left half a point-sampled ASTC 8x8 texture, one texel a
 * pixel, whose guest bytes it rewrites with a second image after the first
 * frame. After the last frame the title keeps the layer on screen for
 * HOLD_SECONDS, so the window can be read back. */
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

/* The byte offset of byte xb of row y in a block-linear surface of rows of
 * pitch bytes: blocks one GOB (64 bytes x 8 rows) wide and
 * 2^BLOCK_HEIGHT_LOG2 GOBs tall, in rows of pitch / 64 blocks; inside a GOB
 * the documented swizzle of 16-byte sectors. */
static uint32_t block_linear_byte(uint32_t xb, uint32_t y, uint32_t pitch) {
  const uint32_t block = (y / BLOCK_ROWS) * (pitch / 64) + xb / 64;
  const uint32_t gob = (y % BLOCK_ROWS) / 8;
  const uint32_t in_gob = (xb % 64) / 32 * 256 + (y % 8) / 2 * 64 + (xb % 32) / 16 * 32 + (y % 2) * 16 + xb % 16;
  return block * (BLOCK_ROWS * 64) + gob * 512 + in_gob;
}

/* The byte offset of pixel (x, y) in a frame. */
static uint32_t block_linear_offset(uint32_t x, uint32_t y) { return block_linear_byte(x * 4, y, PITCH); }

/* The frame every case shows: RGBA (x mod 256, y mod 256, (x + 2y) / 8 mod
 * 256, 255), the test's reference. */
static uint32_t pattern(uint32_t x, uint32_t y) {
  return 0xFF000000u | ((x + 2 * y) / 8 & 0xFF) << 16 | (y & 0xFF) << 8 | (x & 0xFF);
}

#if defined(CASE_TRIANGLE) || defined(CASE_QUERY) || defined(CASE_TEXTURE)
#define USES_PROGRAMS 1
#endif
#if defined(CASE_CLEAR) || defined(USES_PROGRAMS)
#define USES_3D 1
#endif
#ifndef USES_3D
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

#ifdef USES_3D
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

/* The clears: the whole frame to kClearColour, then (but for the texture)
 * red only to 1.0 inside the scissor rectangle [SCISSOR_X0, SCISSOR_X1) x
 * [SCISSOR_Y0, SCISSOR_Y1). */
#ifdef CASE_TEXTURE
static const float kClearColour[4] = {64 / 255.0f, 128 / 255.0f, 192 / 255.0f, 1.0f};
#define CLEARS_RED 0
#else
static const float kClearColour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
#define CLEARS_RED 1
#endif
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
  if (!CLEARS_RED) return;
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
static void before_submit(uint32_t frame);
static void after_fence(uint32_t frame);

/* Each frame: the push buffer for the slot, submitted; the frame is queued
 * once the GPU has reached the submission's fence. */
static void case_draw(uint32_t slot, uint32_t frame) {
  g_words = 0;
  method(1, 1, SC_3D, 0);
  word(THREED_CLASS);
  bind_frame(slot);
  clear_frame();
  draw_scene();
  before_submit(frame);
  const NvFence fence = submit_push_buffer(g_channel, g_commands_gpu);
  wait_for_fence(g_ctrl, fence);
  if (frame == 0) title_log("frame 0: %u words, fence %u/%u reached", g_words, fence.id, fence.value);
  after_fence(frame);
}
#endif

#if !defined(CASE_QUERY) && !defined(CASE_TEXTURE)
static void before_submit(uint32_t frame) { (void)frame; }
#endif
#if !defined(CASE_QUERY)
static void after_fence(uint32_t frame) { (void)frame; }
#endif

#ifdef CASE_CLEAR
static void case_setup(void) { case_channel_setup(); }
static void draw_scene(void) {}
#endif

#ifdef USES_PROGRAMS
#include "nvn_stages.h"

/* The programs (nvn_stage_writer's code memory: the program header at
 * STAGE_HEADER, the code after it on a bundle boundary), the case's
 * vertices (position from generic attribute 3, four floats, and with the
 * texture its coordinates from attribute 4, four floats) and the fragment
 * program's colour (its constant buffer 3; with the texture the tint of
 * the texel). */
#ifdef CASE_TEXTURE
#define VERTEX_CODE nvn_stage_textured_vertex_code
#define FRAGMENT_CODE nvn_stage_textured_fragment_code
#define VERTEX_FLOATS 8
#else
#define VERTEX_CODE nvn_stage_vertex_code
#define FRAGMENT_CODE nvn_stage_fragment_code
#define VERTEX_FLOATS 4
#endif
#define STAGE_HEADER 0x30u
#define VERTEX_PROGRAM 0x000u
#define FRAGMENT_PROGRAM 0x200u
#define VERTICES 0x400u
#define VERTICES_BYTES 0x100u
#define COLOUR 0x500u
#define COLOUR_BYTES 0x100u
static uint8_t g_scene[0x1000] __attribute__((aligned(0x1000)));
static uint64_t g_scene_gpu;

/* The case's vertices: clip-space corners (x, y, z, w); the viewport maps
 * x and y in [-1, 1] onto the frame. */
#ifdef CASE_TRIANGLE
static const float kVertices[3][VERTEX_FLOATS] = {{-0.5f, -0.5f, 0.0f, 1.0f}, {0.5f, -0.5f, 0.0f, 1.0f}, {0.0f, 0.5f, 0.0f, 1.0f}};
#endif
#ifdef CASE_QUERY
/* Window x = 640 + 640 cx, y = 360 + 360 cy: the clip coordinates of a
 * pixel edge. */
#define CLIP_X(x) ((float)(x) / (WIDTH / 2) - 1.0f)
#define CLIP_Y(y) ((float)(y) / (HEIGHT / 2) - 1.0f)
#define QUAD(x0, y0, size)                                                                      \
  {CLIP_X(x0), CLIP_Y(y0), 0.0f, 1.0f}, {CLIP_X((x0) + (size)), CLIP_Y(y0), 0.0f, 1.0f},        \
      {CLIP_X(x0), CLIP_Y((y0) + (size)), 0.0f, 1.0f}, {CLIP_X((x0) + (size)), CLIP_Y((y0) + (size)), 0.0f, 1.0f}
/* Two strips of four vertices: pixels [256, 320) x [128, 192), then
 * [640, 672) x [400, 432). */
static const float kVertices[8][VERTEX_FLOATS] = {QUAD(256, 128, 64), QUAD(640, 400, 32)};
#endif
#ifdef CASE_TEXTURE
/* A strip over the left half, texture coordinates (0, 0) at the top left
 * to (1, 1): one texel a pixel. */
static const float kVertices[4][VERTEX_FLOATS] = {{-1.0f, -1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f},
                                                  {0.0f, -1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f},
                                                  {-1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f},
                                                  {0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f}};
static const float kColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
#else
static const float kColour[4] = {1.0f, 0.75f, 0.0f, 1.0f};
#endif
static void texture_setup(void);

static void case_setup(void) {
  case_channel_setup();
  _Static_assert(sizeof VERTEX_CODE <= FRAGMENT_PROGRAM - VERTEX_PROGRAM, "vertex program");
  _Static_assert(sizeof FRAGMENT_CODE <= VERTICES - FRAGMENT_PROGRAM, "fragment program");
  _Static_assert(sizeof kVertices <= VERTICES_BYTES, "vertices");
  memcpy(g_scene + VERTEX_PROGRAM, VERTEX_CODE, sizeof VERTEX_CODE);
  memcpy(g_scene + FRAGMENT_PROGRAM, FRAGMENT_CODE, sizeof FRAGMENT_CODE);
  memcpy(g_scene + VERTICES, kVertices, sizeof kVertices);
  memcpy(g_scene + COLOUR, kColour, sizeof kColour);
  g_scene_gpu = map_buffer(g_nvmap, g_space, g_scene, sizeof g_scene);
  texture_setup();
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
#define TRIANGLE_STRIP 5u
#define ATTRIBUTE_RGBA32F (1u << 21 | 7u << 27) /* buffer 0, offset 0 */

/* The programs, the viewport, the vertex stream and the colour. */
static void bind_programs(void) {
  const uint64_t region = g_scene_gpu;
  method_words(M_PROGRAM_REGION, (const uint32_t[]){(uint32_t)(region >> 32), (uint32_t)region}, 2);
  method_words(PROGRAM_SLOT(VERTEX_B), (const uint32_t[]){1u | VERTEX_B << 4, VERTEX_PROGRAM + STAGE_HEADER}, 2);
  method_words(PROGRAM_SLOT(FRAGMENT), (const uint32_t[]){1u | FRAGMENT << 4, FRAGMENT_PROGRAM + STAGE_HEADER}, 2);
  /* Viewport 0: scale and offset of half the frame, depth [0, 1]. */
  method_words(M_VIEWPORT_TRANSFORM_0, (const uint32_t[]){FLOAT_BITS(WIDTH / 2.0f), FLOAT_BITS(HEIGHT / 2.0f), FLOAT_BITS(0.5f),
                                         FLOAT_BITS(WIDTH / 2.0f), FLOAT_BITS(HEIGHT / 2.0f), FLOAT_BITS(0.5f)}, 6);
  method_word(M_VIEWPORT_TRANSFORM_ENABLE, 1);
  /* Attribute 3 (and 4 16 bytes further) from vertex stream 0. */
  method_word(M_VERTEX_ATTRIBUTE_0 + 3, ATTRIBUTE_RGBA32F);
  if (VERTEX_FLOATS == 8) method_word(M_VERTEX_ATTRIBUTE_0 + 4, ATTRIBUTE_RGBA32F | 16u << 7);
  const uint64_t vertices = region + VERTICES, last = vertices + sizeof kVertices - 1;
  method_words(M_VERTEX_STREAM_0, (const uint32_t[]){(uint32_t)sizeof kVertices[0] | 1u << 12, (uint32_t)(vertices >> 32), (uint32_t)vertices, 0}, 4);
  method_words(M_VERTEX_STREAM_LIMIT_0, (const uint32_t[]){(uint32_t)(last >> 32), (uint32_t)last}, 2);
  /* The colour: constant buffer 3 of the fragment program. */
  const uint64_t colour = region + COLOUR;
  method_words(M_CONST_BUFFER, (const uint32_t[]){COLOUR_BYTES, (uint32_t)(colour >> 32), (uint32_t)colour, 0}, 4);
  method_word(M_BIND_GROUP_0 + 8 * FRAGMENT_BIND_GROUP + 4, 1u | 3u << 4);
}

/* count vertices from vertex first. */
static void draw(uint32_t topology, uint32_t first, uint32_t count) {
  method_words(M_VERTEX_FIRST, (const uint32_t[]){first, count}, 2);
  method_word(M_DRAW_BEGIN, topology);
  method_word(M_DRAW_END, 0);
}
#endif

#ifndef CASE_TEXTURE
static void texture_setup(void) {}
#endif

#ifdef CASE_TRIANGLE
static void draw_scene(void) {
  bind_programs();
  draw(TRIANGLES, 0, 3);
}
#endif

#ifdef CASE_QUERY
/* The sample counter: each frame the slot gets a depth buffer (Z32F,
 * cleared to 1, test LESS, writes on), the counter is reset and enabled,
 * the 64 x 64 quad is drawn and a long ZPassPixelCount64 report written
 * (value at +0, GPU ticks at +8); after another reset the 32 x 32 quad and
 * its long report; then a short release of the payload 0x1234 (4 bytes)
 * into a slot the CPU filled with 0xAB. After the fence the title prints
 * frame 0's counts, ticks and payload slot, and of the later frames the
 * number whose reports differ. */
enum {
  M_CLEAR_DEPTH = 0x364,
  M_ZETA = 0x3F8,            /* address high, low, format, tile mode, layer stride */
  M_ZETA_SIZE = 0x48A,       /* width, height, depth */
  M_DEPTH_TEST_ENABLE = 0x4B3,
  M_DEPTH_WRITE_ENABLE = 0x4BA,
  M_DEPTH_FUNC = 0x4C3,
  M_SAMPLE_COUNTER_ENABLE = 0x545,
  M_COUNTER_RESET = 0x54C,
  M_ZETA_ENABLE = 0x54E,
  M_REPORT = 0x6C0,          /* address high, low, payload, query */
};
#define DEPTH_Z32_FLOAT 0x0Au
#define DEPTH_LESS 0x201u
#define CLEAR_DEPTH_SURFACE 1u
#define COUNTER_ZPASS_PIXELS 1u
#define REPORT_RELEASE 0u
#define REPORT_COUNTER 2u
#define REPORT_TYPE(code) ((code) << 23)
#define REPORT_ZPASS_PIXEL_COUNT64 21u
#define REPORT_SHORT (1u << 28)
#define PAYLOAD 0x1234u
#define SENTINEL 0xABu

/* Report slots of 16 bytes: the two counts and the payload. */
enum { REPORT_BIG, REPORT_SMALL, REPORT_PAYLOAD, REPORT_SLOTS };
static uint8_t g_depth[BUFFER_BYTES] __attribute__((aligned(4096)));
static uint8_t g_reports[0x1000] __attribute__((aligned(0x1000)));
static uint64_t g_depth_gpu, g_reports_gpu;
static uint32_t g_differing;

static void bind_depth(void) {
  if (g_depth_gpu == 0) {
    g_depth_gpu = map_buffer_kind(g_nvmap, g_space, g_depth, sizeof g_depth, 0xFE);
    g_reports_gpu = map_buffer(g_nvmap, g_space, g_reports, sizeof g_reports);
  }
  const uint64_t address = g_depth_gpu;
  method_words(M_ZETA, (const uint32_t[]){(uint32_t)(address >> 32), (uint32_t)address, DEPTH_Z32_FLOAT,
                                          BLOCK_HEIGHT_LOG2 << 4, BUFFER_BYTES / 4}, 5);
  method_words(M_ZETA_SIZE, (const uint32_t[]){WIDTH, HEIGHT, 1}, 3);
  method_word(M_ZETA_ENABLE, 1);
  method_word(M_CLEAR_DEPTH, FLOAT_BITS(1.0f));
  method_word(M_CLEAR_SURFACE, CLEAR_DEPTH_SURFACE);
  method_word(M_DEPTH_TEST_ENABLE, 1);
  method_word(M_DEPTH_WRITE_ENABLE, 1);
  method_word(M_DEPTH_FUNC, DEPTH_LESS);
}

static void report(uint32_t slot, uint32_t query, uint32_t payload) {
  const uint64_t address = g_reports_gpu + 16u * slot;
  method_words(M_REPORT, (const uint32_t[]){(uint32_t)(address >> 32), (uint32_t)address, payload, query}, 4);
}

static void draw_scene(void) {
  bind_programs();
  bind_depth();
  method_word(M_COUNTER_RESET, COUNTER_ZPASS_PIXELS);
  method_word(M_SAMPLE_COUNTER_ENABLE, 1);
  draw(TRIANGLE_STRIP, 0, 4);
  report(REPORT_BIG, REPORT_COUNTER | REPORT_TYPE(REPORT_ZPASS_PIXEL_COUNT64), 0);
  method_word(M_COUNTER_RESET, COUNTER_ZPASS_PIXELS);
  draw(TRIANGLE_STRIP, 4, 4);
  report(REPORT_SMALL, REPORT_COUNTER | REPORT_TYPE(REPORT_ZPASS_PIXEL_COUNT64), 0);
  report(REPORT_PAYLOAD, REPORT_RELEASE | REPORT_SHORT, PAYLOAD);
}

/* Zeroed counts and the payload slot filled, so a report not written shows. */
static void before_submit(uint32_t frame) {
  (void)frame;
  memset(g_reports, 0, 16u * REPORT_PAYLOAD);
  memset(g_reports + 16u * REPORT_PAYLOAD, SENTINEL, 16);
}

static uint64_t report_word(uint32_t slot, uint32_t at) {
  uint64_t value;
  memcpy(&value, g_reports + 16u * slot + at, sizeof value);
  return value;
}

static void after_fence(uint32_t frame) {
  const uint64_t big = report_word(REPORT_BIG, 0), small = report_word(REPORT_SMALL, 0);
  const uint64_t ticks = report_word(REPORT_BIG, 8);
  const uint8_t* payload = g_reports + 16u * REPORT_PAYLOAD;
  uint32_t untouched = 0;
  for (uint32_t i = 4; i < 16; ++i) untouched += payload[i] == SENTINEL;
  uint32_t written;
  memcpy(&written, payload, sizeof written);
  if (frame == 0) {
    title_log("samples %llu, ticks %llu", (unsigned long long)big, (unsigned long long)ticks);
    title_log("samples after the reset %llu", (unsigned long long)small);
    title_log("payload 0x%x, %u of the 12 bytes after it untouched", written, untouched);
    return;
  }
  /* Later frames repeat the reports: the ones whose counts differ are
   * counted and named at the end. */
  if (big != 4096 || small != 1024 || ticks == 0 || written != PAYLOAD || untouched != 12) {
    if (g_differing++ == 0) {
      title_log("frame %u: samples %llu, after the reset %llu, ticks %llu, payload 0x%x", frame,
                (unsigned long long)big, (unsigned long long)small, (unsigned long long)ticks, written);
    }
  }
  if (frame == FRAMES - 1) title_log("frames 1 to %u with other reports: %u", FRAMES - 1, g_differing);
}
#endif

#ifdef CASE_TEXTURE
#include "astc_images.h"

/* The texture: ASTC 8x8 blocks of 16 bytes, block-linear with blocks of
 * 2^BLOCK_HEIGHT_LOG2 GOBs; a texture header and a sampler at index 0 of
 * their pools in the scene buffer, and the fragment program's handle
 * (header 0, sampler 0) at byte 32 of constant buffer 2. */
#define TEXTURE_PITCH (ASTC_IMAGE_WIDTH / 8 * 16)
#define TEXTURE_ROWS (ASTC_IMAGE_HEIGHT / 8)
#define TEXTURE_BYTES (TEXTURE_PITCH * ((TEXTURE_ROWS + BLOCK_ROWS - 1) / BLOCK_ROWS * BLOCK_ROWS))
#define HANDLES 0x600u
#define HANDLES_BYTES 0x100u
#define HANDLE_SLOT 2u
#define TEXTURE_HEADERS 0x700u
#define SAMPLERS 0x800u
static uint8_t g_texture[TEXTURE_BYTES] __attribute__((aligned(4096)));
static uint64_t g_texture_gpu;

enum {
  M_SAMPLER_BINDING = 0x48D, /* 0: samplers by their own index */
  M_SAMPLER_POOL = 0x557,    /* address high, low, highest index */
  M_TEXTURE_POOL = 0x55D,    /* address high, low, highest index */
  M_BINDLESS_SLOT = 0x982,   /* the constant buffer of texture handles */
};

/* Texture header words: ASTC 8x8 UNORM (format 0x44) read as RGBA; the
 * address and the block-linear header version 3; the block height; width
 * - 1 and the 2D type; height - 1 with normalised coordinates. */
#define TIC_ASTC_8X8_RGBA (0x44u | 2u << 7 | 2u << 10 | 2u << 13 | 2u << 16 | 2u << 19 | 3u << 22 | 4u << 25 | 5u << 28)
/* Sampler words: clamp to edge in u, v, p; nearest filters, no mipmaps. */
#define TSC_CLAMP (2u | 2u << 3 | 2u << 6)
#define TSC_NEAREST (1u | 1u << 4 | 1u << 6)

static void write_texture(const uint8_t* blocks) {
  for (uint32_t y = 0; y < TEXTURE_ROWS; ++y) {
    for (uint32_t x = 0; x < TEXTURE_PITCH; x += 16) {
      memcpy(g_texture + block_linear_byte(x, y, TEXTURE_PITCH), blocks + y * TEXTURE_PITCH + x, 16);
    }
  }
}

static void texture_setup(void) {
  write_texture(kAstc_first);
  g_texture_gpu = map_buffer_kind(g_nvmap, g_space, g_texture, sizeof g_texture, 0xFE);
  const uint32_t header[8] = {TIC_ASTC_8X8_RGBA, (uint32_t)g_texture_gpu, (uint32_t)(g_texture_gpu >> 32) | 3u << 21,
                              BLOCK_HEIGHT_LOG2 << 3, (ASTC_IMAGE_WIDTH - 1) | 1u << 23,
                              (ASTC_IMAGE_HEIGHT - 1) | 1u << 31, 0, 0};
  const uint32_t sampler[8] = {TSC_CLAMP, TSC_NEAREST, 0, 0, 0, 0, 0, 0};
  memcpy(g_scene + TEXTURE_HEADERS, header, sizeof header);
  memcpy(g_scene + SAMPLERS, sampler, sizeof sampler);
  memset(g_scene + HANDLES, 0, HANDLES_BYTES);
}

static void pool(uint32_t method, uint64_t address) {
  method_words(method, (const uint32_t[]){(uint32_t)(address >> 32), (uint32_t)address, 0}, 3);
}

static void draw_scene(void) {
  bind_programs();
  pool(M_TEXTURE_POOL, g_scene_gpu + TEXTURE_HEADERS);
  pool(M_SAMPLER_POOL, g_scene_gpu + SAMPLERS);
  method_word(M_SAMPLER_BINDING, 0);
  method_word(M_BINDLESS_SLOT, HANDLE_SLOT);
  const uint64_t handles = g_scene_gpu + HANDLES;
  method_words(M_CONST_BUFFER, (const uint32_t[]){HANDLES_BYTES, (uint32_t)(handles >> 32), (uint32_t)handles, 0}, 4);
  method_word(M_BIND_GROUP_0 + 8 * FRAGMENT_BIND_GROUP + 4, 1u | HANDLE_SLOT << 4);
  draw(TRIANGLE_STRIP, 0, 4);
}

/* The second image from the second frame on: only the guest bytes change. */
static void before_submit(uint32_t frame) {
  if (frame == 1) write_texture(kAstc_second);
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
