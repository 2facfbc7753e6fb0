/* LZ4 round trips over generated text in memory: the fast compressor at two
   accelerations and the high-compression one at level 9 (its state static:
   the test C library's heap is small), each expanded and compared. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "generated_text.h"
#include "lz4.h"
#include "lz4hc.h"

static LZ4_streamHC_t high_compression_state;

static int Compress(int mode, const char* in, char* packed, int size, int room) {
    if (mode == 0) return LZ4_compress_default(in, packed, size, room);
    if (mode == 1) return LZ4_compress_fast(in, packed, size, room, 8);
    return LZ4_compress_HC_extStateHC(&high_compression_state, in, packed, size, room, 9);
}

int main(int argc, char** argv) {
    int size = argc > 1 ? atoi(argv[1]) : 1000000, rounds = argc > 2 ? atoi(argv[2]) : 1;
    static const char* words[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dog ",
                                  "and ", "a ", "stream ", "of ", "fast ", "blocks ", "\n", "matching "};
    char* in = generated_text((unsigned)size, words);
    int room = LZ4_compressBound(size);
    char* packed = malloc(room);
    char* out = malloc(size);
    unsigned long total = 0, sum = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int mode = 0; mode < 3; ++mode) {
            int n = Compress(mode, in, packed, size, room);
            if (n <= 0) { printf("compress failed %d\n", mode); return 1; }
            int m = LZ4_decompress_safe(packed, out, n, size);
            if (m != size || memcmp(in, out, size)) { printf("round trip failed %d\n", mode); return 1; }
            total += n;
            for (int i = 0; i < n; i += 61) sum = sum * 31 + (unsigned char)packed[i];
        }
    }
    printf("lz4 %d x %d: %lu bytes, sum %lx\n", size, rounds, total, sum);
    return 0;
}
