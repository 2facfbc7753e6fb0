/* zstd round trips over generated text in memory at four levels, through
   a custom allocator (the test C library's heap is small). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "generated_text.h"
#define ZSTD_STATIC_LINKING_ONLY
#include "zstd.h"

/* A bump allocator, reset for each level's pair of contexts. */
static char arena[96 << 20] __attribute__((aligned(64)));
static size_t arena_used;
static void* Bump(void* opaque, size_t n) {
    (void)opaque;
    /* Rounds up to 64, the arena's own alignment, so each block starts on such a boundary: 100
       bytes take 128. */
    n = (n + 63) & ~(size_t)63;
    if (arena_used + n > sizeof arena) return NULL;
    void* p = arena + arena_used;
    arena_used += n;
    return p;
}
/* Space comes back only when main zeroes arena_used. The function is still needed, as zstd refuses
   a custom allocator that has only one of its two functions. */
static void Drop(void* opaque, void* p) { (void)opaque; (void)p; }

int main(int argc, char** argv) {
    int size = argc > 1 ? atoi(argv[1]) : 1000000, rounds = argc > 2 ? atoi(argv[2]) : 1;
    static const char* words[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dog ",
                                  "and ", "a ", "stream ", "of ", "entropy ", "blocks ", "\n", "matching "};
    char* in = generated_text((unsigned)size, words);
    size_t room = ZSTD_compressBound(size);
    char* packed = malloc(room);
    char* out = malloc(size);
    ZSTD_customMem mem = {Bump, Drop, NULL};
    static const int levels[] = {1, 3, 9, 15};
    unsigned long total = 0, sum = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int l = 0; l < 4; ++l) {
            /* The contexts are not freed one by one: this reset gives up the previous level's
               pair, so it has to precede both creations, and no older context may be used after
               it. */
            arena_used = 0;
            ZSTD_CCtx* cc = ZSTD_createCCtx_advanced(mem);
            size_t n = ZSTD_compressCCtx(cc, packed, room, in, size, levels[l]);
            if (ZSTD_isError(n)) { printf("compress failed: %s\n", ZSTD_getErrorName(n)); return 1; }
            ZSTD_DCtx* dc = ZSTD_createDCtx_advanced(mem);
            size_t m = ZSTD_decompressDCtx(dc, out, size, packed, n);
            /* zstd returns errors inside the size_t itself, so the error test comes before the
               size is compared. */
            if (ZSTD_isError(m) || m != (size_t)size || memcmp(in, out, size)) {
                printf("round trip failed at %d\n", levels[l]);
                return 1;
            }
            total += n;
            /* Samples every 61st packed byte; multiplying by 31 makes the sum depend on their
               order. */
            for (size_t i = 0; i < n; i += 61) sum = sum * 31 + (unsigned char)packed[i];
        }
    }
    printf("zstd %d x %d: %lu bytes, sum %lx\n", size, rounds, total, sum);
    return 0;
}
