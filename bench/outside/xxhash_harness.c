/* xxHash's 32-, 64- and 128-bit hashes over a buffer at sixteen offsets,
   and XXH3 over short keys: the header's inline build, so each build's own
   vector form (NEON, SSE2) hashes the long inputs. */
#include <stdio.h>
#include <stdlib.h>
#define XXH_INLINE_ALL
#include "xxhash.h"

int main(int argc, char** argv) {
    int size = argc > 1 ? atoi(argv[1]) : 100000, rounds = argc > 2 ? atoi(argv[2]) : 1;
    unsigned char* buf = malloc(size + 64);
    unsigned s = 7;
    for (int i = 0; i < size + 64; ++i) {
        s = s * 1664525u + 1013904223u;
        buf[i] = s >> 24;
    }
    unsigned long long acc = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int off = 0; off < 16; ++off) {
            int len = size - off * 997;
            acc ^= XXH64(buf + off, len, acc);
            acc += XXH32(buf + off, len, (unsigned)acc);
            acc ^= XXH3_64bits_withSeed(buf + off, len, acc);
            XXH128_hash_t h = XXH3_128bits(buf + off, len);
            acc += h.low64 ^ h.high64;
            for (int k = 1; k < 240; k += 7) acc ^= XXH3_64bits(buf + k + off, k) + XXH64(buf + k, k, off);
        }
    }
    printf("xxhash %d x %d: %016llx\n", size, rounds, acc);
    return 0;
}
