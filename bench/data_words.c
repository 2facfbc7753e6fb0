/* Data that reads as code: a table-driven hash whose 1,024-word table of
   constants lies in .rodata, which the linker places in the executable
   segment right after the code. Each entry is a word that decodes as a
   conditional branch (B.cond) back into the code in front of the table,
   entry i to the word 28 * i + 4 bytes before it, so that the entries'
   targets cover every seventh word of the last 28 KiB of code, the hot
   loop's among them. Nothing runs the table; the loop reads it. */
#include "bench.h"

/* B.cond with imm19 = -(8 i + 1): the branch at table + 4 i goes to
   table - 28 i - 4; the condition runs through EQ to LE. */
#define E(i) (0x54000000u | (((0x80000u - (8u * (i) + 1u)) & 0x7ffffu) << 5) | ((i) % 14u))
#define E4(i) E(i), E((i) + 1), E((i) + 2), E((i) + 3)
#define E16(i) E4(i), E4((i) + 4), E4((i) + 8), E4((i) + 12)
#define E64(i) E16(i), E16((i) + 16), E16((i) + 32), E16((i) + 48)
#define E256(i) E64(i), E64((i) + 64), E64((i) + 128), E64((i) + 192)

static const uint32_t mix[1024] = {E256(0), E256(256), E256(512), E256(768)};

/* Four bytes a pass, each through the table. */
__attribute__((noinline)) static uint64_t table_hash(const uint8_t* p, size_t n, uint64_t h) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t a = mix[(h ^ p[i]) & 1023];
    h = ((h << 7) | (h >> 57)) ^ a;
    uint32_t b = mix[(h ^ p[i + 1]) & 1023];
    h += (uint64_t)b * 0x9E3779B1u;
    uint32_t c = mix[(h ^ p[i + 2]) & 1023];
    h = ((h << 13) | (h >> 51)) ^ (c + p[i + 3]);
    h ^= mix[(h >> 17) & 1023];
  }
  for (; i < n; i++) h = ((h << 5) | (h >> 59)) ^ mix[(h ^ p[i]) & 1023];
  return h;
}

static uint8_t buffer[1 << 20];

int main(int argc, char** argv) {
  long rounds = bench_size(argc, argv, 120, 4000);
  size_t n = sizeof buffer;
  uint64_t state = 0xda7a;
  for (size_t i = 0; i < n; i++) buffer[i] = (uint8_t)(bench_random(&state) >> 56);

  uint64_t sum = 0;
  for (long r = 0; r < rounds; r++) {
    buffer[(size_t)r * 4099 % n] ^= (uint8_t)(r + 1);
    sum = bench_mix(sum, table_hash(buffer, n - (size_t)(r & 3), (uint64_t)r));
  }
  printf("data_words %ld %016llx\n", rounds, (unsigned long long)sum);
  return 0;
}
