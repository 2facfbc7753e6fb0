/* In-memory bzip2 round trip over generated text, as 401.bzip2 does. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "bzlib.h"
#include "generated_text.h"

/* The library calls this hook on a failed internal check when it is built without stdio. Exit
   status 3 differs from main's 1 and 2. */
void bz_internal_error(int code) { printf("bzip2 internal error %d\n", code); exit(3); }

/* A bump allocator reset each round: the test C library's heap does not
   join freed blocks, and the library's blocks differ in size each call. */
static char arena[6 << 20] __attribute__((aligned(16)));
static unsigned long arena_used;
static void* bump(void* opaque, int n, int m) {
    (void)opaque;
    /* Rounds up to a multiple of 16, so every block stays aligned: 5 items of 4 bytes take 32. */
    unsigned long bytes = ((unsigned long)n * m + 15) & ~15ul;
    /* A null return makes the library report a memory error. */
    if (arena_used + bytes > sizeof arena) return 0;
    void* p = arena + arena_used;
    arena_used += bytes;
    return p;
}
/* Frees nothing: pack and unpack take the whole arena back by zeroing arena_used when they start.
   Only one stream may therefore be live at a time. */
static void drop(void* opaque, void* p) { (void)opaque; (void)p; }

static int pack(char* dest, unsigned* dest_len, char* src, unsigned src_len) {
    bz_stream s; memset(&s, 0, sizeof s); s.bzalloc = bump; s.bzfree = drop; arena_used = 0;
    /* Block size 2 means blocks of 200000 bytes, for which the compressor needs about 2 MB of the
       arena; 0 is silent and 30 is the work factor. */
    int rc = BZ2_bzCompressInit(&s, 2, 0, 30);
    if (rc != BZ_OK) return rc;
    s.next_in = src; s.avail_in = src_len; s.next_out = dest; s.avail_out = *dest_len;
    rc = BZ2_bzCompress(&s, BZ_FINISH);
    /* All input is offered in one call, so BZ_FINISH_OK can only mean that the output space ran
       out before the stream was complete. */
    if (rc != BZ_STREAM_END) return rc == BZ_FINISH_OK ? BZ_OUTBUFF_FULL : rc;
    *dest_len -= s.avail_out;
    BZ2_bzCompressEnd(&s);
    return BZ_OK;
}

static int unpack(char* dest, unsigned* dest_len, char* src, unsigned src_len) {
    bz_stream s; memset(&s, 0, sizeof s); s.bzalloc = bump; s.bzfree = drop; arena_used = 0;
    int rc = BZ2_bzDecompressInit(&s, 0, 0);
    if (rc != BZ_OK) return rc;
    s.next_in = src; s.avail_in = src_len; s.next_out = dest; s.avail_out = *dest_len;
    rc = BZ2_bzDecompress(&s);
    /* BZ_OK means the end of the stream was not reached; it is turned into an error so that main
       does not take a partial result for success. */
    if (rc != BZ_STREAM_END) return rc == BZ_OK ? BZ_OUTBUFF_FULL : rc;
    *dest_len -= s.avail_out;
    BZ2_bzDecompressEnd(&s);
    return BZ_OK;
}

int main(int argc, char** argv) {
    unsigned size = argc > 1 ? (unsigned)atoi(argv[1]) : 1000000;
    int rounds = argc > 2 ? atoi(argv[2]) : 1;
    static const char* words[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dog ",
                                  "and ", "a ", "stream ", "of ", "compressed ", "blocks ", "\n", "sorting "};
    char* input = generated_text(size, words);
    /* The library's documented bound for incompressible data is 1% plus 600 bytes: 1010600 for the
       default size. */
    unsigned cap = size + size / 100 + 600;
    char* packed = malloc(cap);
    char* back = malloc(size);
    unsigned long total = 0;
    for (int r = 0; r < rounds; ++r) {
        /* Both lengths go in as capacities and come back as the bytes written, so they are set
           again each round. */
        unsigned packed_len = cap, back_len = size;
        int rc = pack(packed, &packed_len, input, size);
        if (rc != BZ_OK) { printf("compress %d\n", rc); return 1; }
        rc = unpack(back, &back_len, packed, packed_len);
        if (rc != BZ_OK || back_len != size || memcmp(back, input, size) != 0) { printf("round trip failed %d\n", rc); return 2; }
        unsigned sum = 0;
        /* The cast makes the sum independent of whether char is signed; the arithmetic wraps
           modulo 2^32. */
        for (unsigned i = 0; i < packed_len; ++i) sum = sum * 31 + (unsigned char)packed[i];
        total += packed_len;
        printf("round %d: %u -> %u bytes, sum %08x\n", r, size, packed_len, sum);
    }
    printf("total %lu\n", total);
    return 0;
}
