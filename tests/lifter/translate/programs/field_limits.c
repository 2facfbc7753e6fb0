/* The bit-field, extract and shift forms at their largest and smallest
   fields, in inline assembly so that the compiler cannot pick other forms:
   each result is printed for values with the top, bottom and middle bits
   set, and the inserts keep the destination's other bits. */
#include <stdio.h>

typedef unsigned long long u64;

#define UNARY(name, text)                                    \
  static u64 name(u64 x) {                                   \
    u64 r;                                                   \
    __asm__(text : "=r"(r) : "r"(x));                        \
    return r;                                                \
  }
#define INSERT(name, text)                                   \
  static u64 name(u64 d, u64 x) {                            \
    __asm__(text : "+r"(d) : "r"(x));                        \
    return d;                                                \
  }
#define BINARY(name, text)                                   \
  static u64 name(u64 x, u64 y) {                            \
    u64 r;                                                   \
    __asm__(text : "=r"(r) : "r"(x), "r"(y));                \
    return r;                                                \
  }

UNARY(ubfx_whole, "ubfx %0, %1, #0, #64")
UNARY(ubfx_top, "ubfx %0, %1, #63, #1")
UNARY(ubfx_bottom, "ubfx %0, %1, #0, #1")
UNARY(ubfx_w_whole, "ubfx %w0, %w1, #0, #32")
UNARY(ubfx_w_top, "ubfx %w0, %w1, #31, #1")
UNARY(ubfiz_top, "ubfiz %0, %1, #63, #1")
UNARY(ubfiz_w_top, "ubfiz %w0, %w1, #31, #1")
UNARY(lsl_63, "lsl %0, %1, #63")
UNARY(lsr_63, "lsr %0, %1, #63")
UNARY(lsl_w_31, "lsl %w0, %w1, #31")
UNARY(lsr_w_31, "lsr %w0, %w1, #31")
UNARY(sbfx_whole, "sbfx %0, %1, #0, #64")
UNARY(sbfx_top, "sbfx %0, %1, #63, #1")
UNARY(sbfx_bottom, "sbfx %0, %1, #0, #1")
UNARY(sbfx_w_whole, "sbfx %w0, %w1, #0, #32")
UNARY(sbfx_w_top, "sbfx %w0, %w1, #31, #1")
UNARY(sbfiz_top, "sbfiz %0, %1, #63, #1")
UNARY(sbfiz_w_top, "sbfiz %w0, %w1, #31, #1")
UNARY(asr_63, "asr %0, %1, #63")
UNARY(asr_w_31, "asr %w0, %w1, #31")
INSERT(bfxil_whole, "bfxil %0, %1, #0, #64")
INSERT(bfxil_top, "bfxil %0, %1, #63, #1")
INSERT(bfxil_w_whole, "bfxil %w0, %w1, #0, #32")
INSERT(bfxil_w_top, "bfxil %w0, %w1, #31, #1")
INSERT(bfi_top, "bfi %0, %1, #63, #1")
INSERT(bfi_bottom, "bfi %0, %1, #0, #1")
INSERT(bfi_w_top, "bfi %w0, %w1, #31, #1")
BINARY(extr_63, "extr %0, %1, %2, #63")
BINARY(extr_w_31, "extr %w0, %w1, %w2, #31")
BINARY(and_lsl_63, "and %0, %1, %2, lsl #63")
BINARY(orr_lsr_63, "orr %0, %1, %2, lsr #63")
BINARY(eor_asr_63, "eor %0, %1, %2, asr #63")
BINARY(bic_ror_63, "bic %0, %1, %2, ror #63")
BINARY(and_w_ror_31, "and %w0, %w1, %w2, ror #31")
BINARY(add_lsl_63, "add %0, %1, %2, lsl #63")
BINARY(sub_asr_63, "sub %0, %1, %2, asr #63")
BINARY(add_w_asr_31, "add %w0, %w1, %w2, asr #31")
BINARY(sub_w_lsr_31, "sub %w0, %w1, %w2, lsr #31")

static u64 (*const unary[])(u64) = {ubfx_whole, ubfx_top,   ubfx_bottom, ubfx_w_whole, ubfx_w_top, ubfiz_top,
                                    ubfiz_w_top, lsl_63,    lsr_63,      lsl_w_31,     lsr_w_31,   sbfx_whole,
                                    sbfx_top,   sbfx_bottom, sbfx_w_whole, sbfx_w_top, sbfiz_top,  sbfiz_w_top,
                                    asr_63,     asr_w_31};
static u64 (*const binary[])(u64, u64) = {bfxil_whole, bfxil_top,  bfxil_w_whole, bfxil_w_top, bfi_top,
                                          bfi_bottom,  bfi_w_top,  extr_63,       extr_w_31,   and_lsl_63,
                                          orr_lsr_63,  eor_asr_63, bic_ror_63,    and_w_ror_31, add_lsl_63,
                                          sub_asr_63,  add_w_asr_31, sub_w_lsr_31};

int main(void) {
  static const u64 values[] = {0, 1, 0x8000000000000000ull, 0x80000000ull, 0xffffffffffffffffull,
                               0x0123456789abcdefull, 0xfedcba9876543210ull};
  const int n = sizeof values / sizeof values[0];
  for (unsigned f = 0; f < sizeof unary / sizeof unary[0]; ++f) {
    printf("u%u:", f);
    for (int i = 0; i < n; ++i) printf(" %llx", unary[f](values[i]));
    printf("\n");
  }
  for (unsigned f = 0; f < sizeof binary / sizeof binary[0]; ++f) {
    printf("b%u:", f);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) printf(" %llx", binary[f](values[i], values[j]));
    printf("\n");
  }
  return 0;
}
