/* A fixed-point 8x8 inverse DCT as an image decoder runs it: coefficient
   blocks dequantised, columns then rows through the even/odd split with
   13-bit cosines, rounded, level-shifted and clamped to bytes, written
   into an image. The image's bytes go into the checksum. */
#include "bench.h"

/* cos(k pi / 16) * 2^13, rounded. */
#define C1 8035
#define C2 7568
#define C3 6811
#define C4 5793
#define C5 4551
#define C6 3135
#define C7 1598

/* The first pass keeps two more bits than its input; the second removes
   them with the cosine scale and the transform's 1/4 (each 8-point sum
   here is twice the normalised one). */
#define PASS1_SHIFT 11
#define PASS2_SHIFT 17

/* One 8-point transform of in[0], in[stride], ... into out (unscaled). */
static void idct8(const int32_t* in, int stride, int32_t out[8]) {
  int32_t x0 = in[0], x1 = in[stride], x2 = in[2 * stride], x3 = in[3 * stride];
  int32_t x4 = in[4 * stride], x5 = in[5 * stride], x6 = in[6 * stride], x7 = in[7 * stride];
  int32_t ee0 = (x0 + x4) * C4, ee1 = (x0 - x4) * C4;
  int32_t eo0 = x2 * C2 + x6 * C6, eo1 = x2 * C6 - x6 * C2;
  int32_t e0 = ee0 + eo0, e3 = ee0 - eo0, e1 = ee1 + eo1, e2 = ee1 - eo1;
  int32_t o0 = x1 * C1 + x3 * C3 + x5 * C5 + x7 * C7;
  int32_t o1 = x1 * C3 - x3 * C7 - x5 * C1 - x7 * C5;
  int32_t o2 = x1 * C5 - x3 * C1 + x5 * C7 + x7 * C3;
  int32_t o3 = x1 * C7 - x3 * C5 + x5 * C3 - x7 * C1;
  out[0] = e0 + o0, out[7] = e0 - o0;
  out[1] = e1 + o1, out[6] = e1 - o1;
  out[2] = e2 + o2, out[5] = e2 - o2;
  out[3] = e3 + o3, out[4] = e3 - o3;
}

static uint8_t clamp_byte(int32_t v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

static void idct_block(const int16_t coefficients[64], const uint16_t quant[64], uint8_t* pixels, int pitch) {
  int32_t dequantised[64], columns[64], row[8];
  for (int i = 0; i < 64; i++) dequantised[i] = coefficients[i] * quant[i];
  for (int x = 0; x < 8; x++) {
    int32_t column[8];
    idct8(dequantised + x, 8, column);
    for (int y = 0; y < 8; y++) columns[8 * y + x] = (column[y] + (1 << (PASS1_SHIFT - 1))) >> PASS1_SHIFT;
  }
  for (int y = 0; y < 8; y++) {
    idct8(columns + 8 * y, 1, row);
    for (int x = 0; x < 8; x++)
      pixels[y * pitch + x] = clamp_byte(((row[x] + (1 << (PASS2_SHIFT - 1))) >> PASS2_SHIFT) + 128);
  }
}

#define WIDTH 512
#define HEIGHT 512
#define BLOCKS (WIDTH / 8 * (HEIGHT / 8))

static int16_t blocks[BLOCKS][64];
static uint8_t image[HEIGHT * WIDTH];

int main(int argc, char** argv) {
  long frames = bench_size(argc, argv, 200, 10000);
  uint16_t quant[64];
  for (int i = 0; i < 64; i++) quant[i] = (uint16_t)(4 + (i / 8 + i % 8) * 3);
  uint64_t state = 0x1dc7;
  /* Blocks as a coder leaves them: a DC term, the low frequencies often
     set, the high ones seldom. */
  for (int b = 0; b < BLOCKS; b++) {
    for (int i = 0; i < 64; i++) {
      uint64_t r = bench_random(&state);
      int limit = i == 0 ? 2 : (int)(8 - (i / 8 + i % 8) / 2);
      blocks[b][i] = (int16_t)((r & 7) < (uint64_t)(limit > 0 ? limit : 0) ? (int)((r >> 8) % 64) - 32 : 0);
    }
  }
  uint64_t sum = 0;
  for (long f = 0; f < frames; f++) {
    for (int b = 0; b < BLOCKS; b++) {
      blocks[b][0] = (int16_t)(blocks[b][0] + (f & 1 ? 1 : -1));
      idct_block(blocks[b], quant, image + (b / (WIDTH / 8)) * 8 * WIDTH + (b % (WIDTH / 8)) * 8, WIDTH);
    }
    for (int i = 0; i < HEIGHT * WIDTH; i += 509) sum = bench_mix(sum, image[i]);
  }
  printf("idct %ld %016llx\n", frames, (unsigned long long)sum);
  return 0;
}
