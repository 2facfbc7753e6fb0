/* The emulated GPU's engines from one channel, as a game's own NVN driver
 * drives them: the push buffer binds the 3D, compute, copy, inline-to-memory
 * and 2D engines to subchannels 0-4, uploads a macro to the 3D engine, binds
 * and calls it (its sends write computed words into a const buffer),
 * releases a 3D report, copies a pitch rectangle into a block-linear surface
 * and back with the copy engine, copies one line out of block-linear pages,
 * fills a line with a constant and releases a semaphore, and uploads a
 * block-linear rectangle through the compute engine. The title waits on the
 * fence and checks each result in guest memory against its own reference:
 * a model of the macro and the GOB layout written out. */
#include "nvdrv_calls.h"

enum { SC_3D, SC_COMPUTE, SC_COPY, SC_INLINE, SC_2D };
static const uint32_t kClasses[5] = {0xB197, 0xB1C0, 0xB0B5, 0xA140, 0x902D};

/* Where things lie in the pitch buffer (byte offsets). */
#define CB_OFFSET 0x000u        /* const buffer, 256 bytes */
#define REPORT_OFFSET 0x100u    /* 3D report: payload, timestamp */
#define SEMAPHORE_OFFSET 0x200u /* copy-engine semaphore */
#define PITCH_SRC 0x400u        /* 64 x 8 bytes */
#define PITCH_BACK 0x800u       /* 64 x 8 bytes, copied back */
#define FILL_OFFSET 0xC00u      /* 8 four-byte components, 64 bytes looked at */
#define BLOCK_SURFACE 0x1000u   /* 64 x 16 bytes, blocks two GOBs high */
#define COMPUTE_SURFACE 0x2000u /* 64 x 8 bytes, one GOB */
#define LINE_OUT 0x3000u        /* single line out of the block-linear pages */
#define TARGET_BYTES 0x4000u

#define PITCH 64u
#define LINES 8u
#define SURFACE_HEIGHT 16u
#define SURFACE_ORIGIN_Y 4u
#define LINE_BYTES 0x80u
#define FILL_VALUE 0x11223344u
#define REPORT_PAYLOAD 0xBEEFu
#define SEMAPHORE_PAYLOAD 0xD00Du
#define MACRO_VALUE 0x1234u
#define MACRO_SECOND 0x40000u
#define MACRO_WORDS 7u
#define UNTOUCHED 0xEEu

static uint8_t g_target[TARGET_BYTES] __attribute__((aligned(0x1000)));
static uint8_t g_tiled[0x1000] __attribute__((aligned(0x1000)));

static void fill_pattern(uint8_t* bytes, uint32_t size, uint32_t seed) {
  for (uint32_t i = 0; i < size; ++i) bytes[i] = (uint8_t)((i * 29u + seed * 13u + (i >> 6)) & 0xFFu);
}

/* ---- The macro: its instructions and the model of what it sends ---- */
enum { R_FETCH_SEND = 3, R_MOVE_SEND = 4, R_MOVE_SET_METHOD = 2 };
enum { OP_ADD = 0, OP_SUB = 2, OP_XOR = 8 };
#define EXIT_BIT (1u << 7)

static uint32_t alu(uint32_t op, uint32_t result, uint32_t dst, uint32_t a, uint32_t b) {
  return 0u | result << 4 | dst << 8 | a << 11 | b << 14 | op << 17;
}
static uint32_t add_imm(uint32_t result, uint32_t dst, uint32_t a, int32_t imm) {
  return 1u | result << 4 | dst << 8 | a << 11 | ((uint32_t)imm & 0x3FFFFu) << 14;
}

/* r1 holds the first parameter v; the second, w, is fetched. */
static const uint32_t* macro_code(uint32_t* count) {
  static uint32_t code[8];
  code[0] = add_imm(R_MOVE_SET_METHOD, 0, 0, 0x8E4);     /* sends go to the const-buffer data */
  code[1] = add_imm(R_MOVE_SEND, 2, 1, 0);               /* v */
  code[2] = alu(OP_ADD, R_MOVE_SEND, 2, 2, 1);           /* 2v */
  code[3] = alu(OP_ADD, R_MOVE_SEND, 2, 2, 1);           /* 3v */
  code[4] = add_imm(R_MOVE_SEND, 3, 2, 0x100);           /* 3v + 0x100 */
  code[5] = alu(OP_XOR, R_MOVE_SEND, 4, 3, 1);           /* (3v + 0x100) ^ v */
  code[6] = add_imm(R_FETCH_SEND, 5, 1, 7);              /* v + 7; r5 = w */
  code[7] = alu(OP_SUB, R_MOVE_SEND, 6, 5, 1) | EXIT_BIT; /* w - v */
  *count = 8;
  return code;
}

static void macro_model(uint32_t v, uint32_t w, uint32_t out[MACRO_WORDS]) {
  out[0] = v;
  out[1] = 2u * v;
  out[2] = 3u * v;
  out[3] = 3u * v + 0x100u;
  out[4] = (3u * v + 0x100u) ^ v;
  out[5] = v + 7u;
  out[6] = w - v;
}

/* ---- The GOB layout ---- */
static uint32_t gob_swizzle(uint32_t x, uint32_t y) {
  const uint32_t gx = x % 64u, gy = y % 8u;
  return (gx / 32u) * 256u + (gy / 2u) * 64u + ((gx % 32u) / 16u) * 32u + (gy % 2u) * 16u + gx % 16u;
}

/* Byte x of row y of a surface width bytes wide, blocks 2^block_height GOBs
 * high. */
static uint32_t block_linear_offset(uint32_t x, uint32_t y, uint32_t width, uint32_t block_height) {
  const uint32_t gobs_high = 1u << block_height;
  const uint32_t blocks_across = (width + 63u) / 64u;
  const uint32_t block = (y / (8u * gobs_high)) * blocks_across + x / 64u;
  const uint32_t gob = (y / 8u) % gobs_high;
  return block * 512u * gobs_high + gob * 512u + gob_swizzle(x, y);
}

/* ---- The push buffer ---- */
static void copy_params(uint32_t first, uint32_t block_height, uint32_t width, uint32_t height, uint32_t origin_y) {
  method(1, 6, SC_COPY, first);
  word(block_height << 4);
  word(width);
  word(height);
  word(1); /* depth */
  word(0); /* layer */
  word(origin_y << 16);
}

static void copy_launch(uint64_t in, uint64_t out, uint32_t pitch_in, uint32_t pitch_out, uint32_t length,
                        uint32_t lines, uint32_t launch) {
  method(1, 8, SC_COPY, 0x100);
  word((uint32_t)(in >> 32));
  word((uint32_t)in);
  word((uint32_t)(out >> 32));
  word((uint32_t)out);
  word(pitch_in);
  word(pitch_out);
  word(length);
  word(lines);
  method(1, 1, SC_COPY, 0xC0);
  word(launch);
}

#define LAUNCH_SEMAPHORE_ONE_WORD (1u << 3)
#define LAUNCH_SRC_PITCH (1u << 7)
#define LAUNCH_DST_PITCH (1u << 8)
#define LAUNCH_MULTI_LINE (1u << 9)
#define LAUNCH_REMAP (1u << 10)

static uint8_t compute_byte(uint32_t line, uint32_t x) { return (uint8_t)((line * 11u + x * 3u + 5u) & 0xFFu); }

static void build_push_buffer(uint64_t target, uint64_t tiled) {
  g_words = 0;
  for (uint32_t sc = 0; sc < 5; ++sc) {
    method(1, 1, sc, 0x00);
    word(kClasses[sc]);
  }
  /* The macro: uploaded at start 0, bound to slot 3, called with v, w. */
  uint32_t count = 0;
  const uint32_t* code = macro_code(&count);
  method(1, 1, SC_3D, 0x45);
  word(0);
  method(3, count, SC_3D, 0x46);
  for (uint32_t i = 0; i < count; ++i) word(code[i]);
  method(1, 2, SC_3D, 0x47);
  word(3); /* slot */
  word(0); /* start */
  const uint64_t cb = target + CB_OFFSET;
  method(1, 4, SC_3D, 0x8E0); /* const buffer: size, address, offset 0 */
  word(256);
  word((uint32_t)(cb >> 32));
  word((uint32_t)cb);
  word(0);
  method(5, 2, SC_3D, 0xE00 + 2 * 3); /* the call: first word, then the rest */
  word(MACRO_VALUE);
  word(MACRO_SECOND);

  /* A 3D report release: payload and timestamp. */
  const uint64_t report = target + REPORT_OFFSET;
  method(1, 4, SC_3D, 0x6C0);
  word((uint32_t)(report >> 32));
  word((uint32_t)report);
  word(REPORT_PAYLOAD);
  word(0); /* release, four words */

  /* Pitch to block linear (rows 4-11 of a 64 x 16 surface, two-GOB
   * blocks), then back into another pitch rectangle. */
  copy_params(0x1C3, 1, PITCH, SURFACE_HEIGHT, SURFACE_ORIGIN_Y);
  copy_launch(target + PITCH_SRC, target + BLOCK_SURFACE, PITCH, 0, PITCH, LINES,
              LAUNCH_MULTI_LINE | LAUNCH_SRC_PITCH);
  copy_params(0x1CA, 1, PITCH, SURFACE_HEIGHT, SURFACE_ORIGIN_Y);
  copy_launch(target + BLOCK_SURFACE, target + PITCH_BACK, 0, PITCH, PITCH, LINES,
              LAUNCH_MULTI_LINE | LAUNCH_DST_PITCH);
  /* One line out of block-linear pages into pitch ones. */
  copy_launch(tiled, target + LINE_OUT, 0, 0, LINE_BYTES, 1, 0);
  /* A fill of eight four-byte components, releasing the semaphore. */
  const uint64_t semaphore = target + SEMAPHORE_OFFSET;
  method(1, 3, SC_COPY, 0x90);
  word((uint32_t)(semaphore >> 32));
  word((uint32_t)semaphore);
  word(SEMAPHORE_PAYLOAD);
  method(1, 3, SC_COPY, 0x1C0);
  word(FILL_VALUE);
  word(0);
  word(4u | 3u << 16); /* x from constant A, four-byte components */
  copy_launch(0, target + FILL_OFFSET, 0, 0, 8, 1, LAUNCH_REMAP | LAUNCH_SEMAPHORE_ONE_WORD);

  /* The compute engine's own inline upload into a block-linear GOB. */
  const uint64_t surface = target + COMPUTE_SURFACE;
  method(1, 12, SC_COMPUTE, 0x60);
  word(48); /* line length */
  word(4);  /* lines */
  word((uint32_t)(surface >> 32));
  word((uint32_t)surface);
  word(0);  /* pitch */
  word(0);  /* one-GOB blocks */
  word(64); /* width */
  word(8);  /* height */
  word(1);  /* depth */
  word(0);  /* layer */
  word(16); /* x */
  word(2);  /* y */
  method(1, 1, SC_COMPUTE, 0x6C);
  word(0); /* block linear */
  method(3, 48, SC_COMPUTE, 0x6D);
  for (uint32_t i = 0; i < 48; ++i) {
    uint32_t value = 0;
    for (uint32_t b = 0; b < 4; ++b) value |= (uint32_t)compute_byte((4 * i + b) / 48, (4 * i + b) % 48) << (8 * b);
    word(value);
  }
}

/* ---- The checks, one line each ---- */
static void report_bytes(const char* what, const uint8_t* got, const uint8_t* expected, uint32_t size) {
  uint32_t differing = 0, first = 0;
  for (uint32_t i = size; i-- > 0;) {
    if (got[i] != expected[i]) {
      ++differing;
      first = i;
    }
  }
  title_log("%s: %u of %u bytes differ", what, differing, size);
  if (differing != 0) fail(what, got[first], expected[first]);
}

static void check(const uint8_t* pitch_source, const uint8_t* tiled_source) {
  static uint8_t expected[TARGET_BYTES];
  uint32_t words[MACRO_WORDS];
  macro_model(MACRO_VALUE, MACRO_SECOND, words);
  memset(expected, UNTOUCHED, 256);
  memcpy(expected, words, sizeof words);
  report_bytes("const buffer from the macro", g_target + CB_OFFSET, expected, 256);

  uint64_t report[2];
  memcpy(report, g_target + REPORT_OFFSET, sizeof report);
  title_log("3d report: payload 0x%llx, timestamp %s", (unsigned long long)report[0], report[1] != 0 ? "set" : "zero");
  expect("3d report payload", (uint32_t)report[0], REPORT_PAYLOAD);

  const uint32_t surface_bytes = 1024; /* 64 bytes x 16 rows, one two-GOB block */
  memset(expected, UNTOUCHED, surface_bytes);
  for (uint32_t line = 0; line < LINES; ++line) {
    for (uint32_t x = 0; x < PITCH; ++x) {
      expected[block_linear_offset(x, SURFACE_ORIGIN_Y + line, PITCH, 1)] = pitch_source[line * PITCH + x];
    }
  }
  report_bytes("copy pitch to block linear", g_target + BLOCK_SURFACE, expected, surface_bytes);
  report_bytes("copy block linear to pitch", g_target + PITCH_BACK, pitch_source, PITCH * LINES);

  memset(expected, UNTOUCHED, 0x100);
  for (uint32_t i = 0; i < LINE_BYTES; ++i) expected[i] = tiled_source[gob_swizzle(i % 64u, i / 64u)];
  report_bytes("single line out of block-linear pages", g_target + LINE_OUT, expected, 0x100);

  memset(expected, UNTOUCHED, 64);
  for (uint32_t i = 0; i < 32; i += 4) memcpy(expected + i, &(uint32_t){FILL_VALUE}, 4);
  report_bytes("fill of 8 four-byte components", g_target + FILL_OFFSET, expected, 64);

  uint32_t semaphore;
  memcpy(&semaphore, g_target + SEMAPHORE_OFFSET, 4);
  title_log("copy-engine semaphore 0x%x", semaphore);
  expect("copy-engine semaphore", semaphore, SEMAPHORE_PAYLOAD);

  memset(expected, UNTOUCHED, 512);
  for (uint32_t line = 0; line < 4; ++line) {
    for (uint32_t x = 0; x < 48; ++x) expected[block_linear_offset(16 + x, 2 + line, 64, 0)] = compute_byte(line, x);
  }
  report_bytes("compute inline upload", g_target + COMPUTE_SURFACE, expected, 512);
}

int main(void) {
  const uint32_t sm = (uint32_t)svc_connect_to_named_port("sm:").x1;
  title_call(sm, 0, 0, 0); /* RegisterClient */
  g_nvdrv = title_get_service(sm, "nvdrv:a");

  const int32_t nvmap = nv_open("/dev/nvmap");
  const int32_t ctrl = nv_open("/dev/nvhost-ctrl");
  const int32_t space = nv_open("/dev/nvhost-as-gpu");
  const int32_t channel = nv_open("/dev/nvhost-gpu");

  open_channel(nvmap, space, channel, 0xB197);

  static uint8_t pitch_source[PITCH * LINES], tiled_source[sizeof g_tiled];
  memset(g_target, UNTOUCHED, sizeof g_target);
  fill_pattern(pitch_source, sizeof pitch_source, 1);
  memcpy(g_target + PITCH_SRC, pitch_source, sizeof pitch_source);
  fill_pattern(tiled_source, sizeof tiled_source, 2);
  memcpy(g_tiled, tiled_source, sizeof g_tiled);
  const uint64_t target_gpu = map_buffer(nvmap, space, g_target, sizeof g_target);
  const uint64_t tiled_gpu = map_buffer_kind(nvmap, space, g_tiled, sizeof g_tiled, 0xFE);
  const uint64_t commands_gpu = map_buffer(nvmap, space, g_commands, sizeof g_commands);

  build_push_buffer(target_gpu, tiled_gpu);
  const NvFence fence = submit_push_buffer(channel, commands_gpu);
  title_log("submitted %u words", g_words);
  wait_for_fence(ctrl, fence);
  title_log("fence %u/%u: reached", fence.id, fence.value);
  check(pitch_source, tiled_source);
  title_log("failures %u", g_failures);
  return 0;
}
