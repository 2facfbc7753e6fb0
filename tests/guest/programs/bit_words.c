/* The bit-scanning and CRC words over edge values: RBIT, CLZ and CLS at
   both widths (through the compiler's builtins and the ACLE's __rbit), the
   lowest set bit as RBIT and CLZ, and the eight CRC32 and CRC32C forms,
   one of each over every value. Prints one line per value. */
#include <arm_acle.h>
#include <stdint.h>
#include <stdio.h>

static const uint64_t kValues[] = {
    0, 1, 2, 3, 0x80, 0xff, 0x8000, 0x10000, 0x7fffffff, 0x80000000, 0xffffffff, 0x100000000ull,
    0x5555555555555555ull, 0xaaaaaaaaaaaaaaaaull, 0x0123456789abcdefull, 0x7fffffffffffffffull,
    0x8000000000000000ull, 0xc000000000000000ull, 0xfffffffffffffffeull, 0xffffffffffffffffull};

/* Each built as one word: kept out of line so that no constant folds. */
__attribute__((noinline)) static unsigned leading64(uint64_t v) { return v ? (unsigned)__builtin_clzll(v) : 64; }
__attribute__((noinline)) static unsigned leading32(uint32_t v) { return v ? (unsigned)__builtin_clz(v) : 32; }
__attribute__((noinline)) static int signs64(int64_t v) { return __builtin_clrsbll(v); }
__attribute__((noinline)) static int signs32(int32_t v) { return __builtin_clrsb(v); }
__attribute__((noinline)) static unsigned lowest64(uint64_t v) { return v ? (unsigned)__builtin_ctzll(v) : 64; }

__attribute__((noinline, target("+crc"))) static uint32_t crcs(uint32_t crc, uint64_t v) {
  crc = __crc32b(crc, (uint8_t)v);
  crc = __crc32h(crc, (uint16_t)v);
  crc = __crc32w(crc, (uint32_t)v);
  return __crc32d(crc, v);
}

__attribute__((noinline, target("+crc"))) static uint32_t castagnoli(uint32_t crc, uint64_t v) {
  crc = __crc32cb(crc, (uint8_t)v);
  crc = __crc32ch(crc, (uint16_t)v);
  crc = __crc32cw(crc, (uint32_t)v);
  return __crc32cd(crc, v);
}

int main(void) {
  uint32_t crc = 0xffffffffu, crc_c = 0xffffffffu;
  for (unsigned i = 0; i < sizeof kValues / sizeof kValues[0]; i++) {
    const uint64_t v = kValues[i];
    crc = crcs(crc, v);
    crc_c = castagnoli(crc_c, v);
    printf("%016llx rbit %016llx %08x clz %u %u cls %d %d ctz %u crc %08x %08x\n", (unsigned long long)v,
           (unsigned long long)__rbitll(v), __rbit((uint32_t)v), leading64(v), leading32((uint32_t)v),
           signs64((int64_t)v), signs32((int32_t)v), lowest64(v), crc, crc_c);
  }
  return 0;
}
