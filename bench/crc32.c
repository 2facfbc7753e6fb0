/* CRC-32 (the reflected 0xEDB88320 polynomial of zlib), table-driven, one
   byte per step, over one buffer. */
#include "bench.h"

static uint32_t table[256];

static void make_table(void) {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    /* The low bit leaves first, as the reflected form needs. For i = 128, seven plain shifts leave
       1 and the eighth step yields the polynomial itself. */
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
}

static uint32_t crc32(uint32_t crc, const uint8_t* p, size_t n) {
  /* Complementing on entry and exit cancels out between calls, so passing a result back in
     continues the same CRC over the next bytes, as main's rounds do. */
  crc = ~crc;
  for (size_t i = 0; i < n; i++) crc = table[(crc ^ p[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}

static uint8_t buffer[4 << 20];

int main(int argc, char** argv) {
  long rounds = bench_size(argc, argv, 40, 1000);
  size_t n = sizeof buffer;
  uint64_t state = 0xc0ffee;
  for (size_t i = 0; i < n; i++) buffer[i] = (uint8_t)(bench_random(&state) >> 56);
  make_table();
  if (crc32(0, (const uint8_t*)"123456789", 9) != 0xCBF43926u) {
    printf("crc32 check value wrong\n");
    return 1;
  }
  uint32_t crc = 0;
  for (long r = 0; r < rounds; r++) crc = crc32(crc, buffer, n);
  printf("crc32 %ld %08x\n", rounds, crc);
  return 0;
}
