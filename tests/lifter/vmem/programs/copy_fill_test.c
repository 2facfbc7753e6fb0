/* Checks every copy and fill routine of copy_fill.c and copy_fill_neon.c
 * for every size from 0 to 300 and the chosen source and destination
 * alignments: the bytes written, the bytes around them left alone, and the
 * returned pointer. Prints one line per routine with its failures and a
 * hash of every destination buffer, which must be the same under qemu and
 * lifted.
 *
 *   copy_fill_test [all]    "all": every alignment 0-15, else a sample */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "copy_fill.h"

#define MAX_SIZE 300
#define SLACK 64
#define BUFFER (MAX_SIZE + 2 * SLACK)

static unsigned char g_src[BUFFER] __attribute__((aligned(64)));
static unsigned char g_dst[BUFFER] __attribute__((aligned(64)));
static unsigned char g_want[BUFFER];

typedef void* (*CopyFn)(void* restrict, const void* restrict, size_t);
typedef void* (*FillFn)(void*, int, size_t);

static const struct {
  const char* name;
  CopyFn fn;
} k_copies[] = {
    {"copy_bytes", copy_bytes},
    {"copy_blocks", copy_blocks},
    {"copy_structures", copy_structures},
    {"copy_multiple", copy_multiple},
};

static const struct {
  const char* name;
  FillFn fn;
} k_fills[] = {
    {"fill_bytes", fill_bytes},
    {"fill_blocks", fill_blocks},
    {"fill_replicate", fill_replicate},
};

static uint32_t g_seed = 1;

static unsigned char NextByte(void) {
  g_seed = g_seed * 1103515245u + 12345u;
  return (unsigned char)(g_seed >> 16);
}

static void Prepare(void) {
  for (int i = 0; i < BUFFER; ++i) {
    g_src[i] = NextByte();
    g_dst[i] = NextByte();
  }
  memcpy(g_want, g_dst, BUFFER);
}

/* FNV-1a over the destination buffer, folded into the running hash. */
static uint64_t Hash(uint64_t h) {
  for (int i = 0; i < BUFFER; ++i) h = (h ^ g_dst[i]) * 0x100000001b3ULL;
  return h;
}

static const int k_sample[] = {0, 1, 3, 8, 15};

int main(int argc, char** argv) {
  int every = argc > 1 && strcmp(argv[1], "all") == 0;
  int aligns[16], count = 0;
  if (every) {
    for (int i = 0; i < 16; ++i) aligns[count++] = i;
  } else {
    for (unsigned i = 0; i < sizeof k_sample / sizeof k_sample[0]; ++i) aligns[count++] = k_sample[i];
  }
  int total_failures = 0;
  for (unsigned f = 0; f < sizeof k_copies / sizeof k_copies[0] + sizeof k_fills / sizeof k_fills[0]; ++f) {
    int is_copy = f < sizeof k_copies / sizeof k_copies[0];
    unsigned k = is_copy ? f : f - (unsigned)(sizeof k_copies / sizeof k_copies[0]);
    uint64_t hash = 0xcbf29ce484222325ULL;
    long cases = 0, failures = 0;
    for (int size = 0; size <= MAX_SIZE; ++size) {
      for (int s = 0; s < count; ++s) {
        for (int d = 0; d < count; ++d) {
          Prepare();
          unsigned char* dst = g_dst + SLACK + aligns[d];
          const unsigned char* src = g_src + SLACK + aligns[s];
          int value = (size * 7 + aligns[d]) & 0xff;
          void* back;
          if (is_copy) {
            memcpy(g_want + SLACK + aligns[d], src, (size_t)size);
            back = k_copies[k].fn(dst, src, (size_t)size);
          } else {
            memset(g_want + SLACK + aligns[d], value, (size_t)size);
            back = k_fills[k].fn(dst, value, (size_t)size);
          }
          ++cases;
          if (back != dst || memcmp(g_dst, g_want, BUFFER) != 0) {
            if (failures < 3) printf("  %s: size %d, source +%d, destination +%d differs\n",
                                     is_copy ? k_copies[k].name : k_fills[k].name, size, aligns[s], aligns[d]);
            ++failures;
          }
          hash = Hash(hash);
        }
      }
    }
    printf("%s: %ld cases, %ld failures, hash %016llx\n", is_copy ? k_copies[k].name : k_fills[k].name, cases,
           failures, (unsigned long long)hash);
    total_failures += failures != 0;
  }
  return total_failures;
}
