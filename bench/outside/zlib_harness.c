/* In-memory deflate and inflate round trips over generated text at three
   levels, with zlib's stream interface. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "zlib.h"
#include "generated_text.h"

/* A bump allocator reset each stream: the test C library's heap does not
   join freed blocks. */
static char arena[2 << 20] __attribute__((aligned(16)));
/* Bytes handed out since the last reset. pack and unpack zero it before their init call, which
   gives up the previous stream's memory, so only one stream can be live at a time. */
static unsigned long arena_used;
static voidpf bump(voidpf opaque, uInt n, uInt m) {
    (void)opaque;
    /* Rounds up to 16 so the next block stays aligned: 5 items of 7 bytes take 48. The cast widens
       n before the multiplication. */
    unsigned long bytes = ((unsigned long)n * m + 15) & ~15ul;
    if (arena_used + bytes > sizeof arena) return Z_NULL;
    void* p = arena + arena_used;
    arena_used += bytes;
    return p;
}
/* Frees nothing, yet has to be set: with a null zfree zlib installs its own, which would pass
   arena pointers to free. */
static void drop(voidpf opaque, voidpf p) { (void)opaque; (void)p; }

/* dest_len brings in the room at dest and takes out the bytes written. The whole input goes
   through a single deflate call. */
static int pack(Bytef* dest, uLong* dest_len, const Bytef* src, uLong src_len, int level) {
    z_stream s; memset(&s, 0, sizeof s); s.zalloc = bump; s.zfree = drop; arena_used = 0;
    int rc = deflateInit(&s, level);
    if (rc != Z_OK) return rc;
    s.next_in = (Bytef*)src; s.avail_in = (uInt)src_len; s.next_out = dest; s.avail_out = (uInt)*dest_len;
    rc = deflate(&s, Z_FINISH);
    *dest_len -= s.avail_out;
    deflateEnd(&s);
    /* Z_OK from a finishing call means the output filled up before the stream ended, so it is
       reported as Z_BUF_ERROR. */
    return rc == Z_STREAM_END ? Z_OK : (rc == Z_OK ? Z_BUF_ERROR : rc);
}

/* Mirrors pack; resetting the arena is fine here because pack has already ended its stream and the
   packed bytes live outside the arena. */
static int unpack(Bytef* dest, uLong* dest_len, const Bytef* src, uLong src_len) {
    z_stream s; memset(&s, 0, sizeof s); s.zalloc = bump; s.zfree = drop; arena_used = 0;
    int rc = inflateInit(&s);
    if (rc != Z_OK) return rc;
    s.next_in = (Bytef*)src; s.avail_in = (uInt)src_len; s.next_out = dest; s.avail_out = (uInt)*dest_len;
    rc = inflate(&s, Z_FINISH);
    *dest_len -= s.avail_out;
    inflateEnd(&s);
    return rc == Z_STREAM_END ? Z_OK : (rc == Z_OK ? Z_BUF_ERROR : rc);
}

int main(int argc, char** argv) {
    unsigned size = argc > 1 ? (unsigned)atoi(argv[1]) : 1000000;
    int rounds = argc > 2 ? atoi(argv[2]) : 1;
    static const char* words[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dog ",
                                  "and ", "a ", "stream ", "of ", "deflated ", "blocks ", "\n", "matching "};
    Bytef* input = (Bytef*)generated_text(size, words);
    uLong room = size + size / 1000 + 64;
    Bytef* packed = malloc(room);
    Bytef* unpacked = malloc(size);
    static const int levels[] = {1, 6, 9};
    unsigned long total = 0;
    uLong check = adler32(0L, Z_NULL, 0);
    for (int r = 0; r < rounds; ++r) {
        for (int l = 0; l < 3; ++l) {
            /* Set anew for each level, since pack and unpack overwrite both lengths. */
            uLong packed_len = room, unpacked_len = size;
            int rc = pack(packed, &packed_len, input, size, levels[l]);
            if (rc != Z_OK) { printf("deflate failed: %d\n", rc); return 1; }
            rc = unpack(unpacked, &unpacked_len, packed, packed_len);
            if (rc != Z_OK || unpacked_len != size || memcmp(input, unpacked, size) != 0) {
                printf("round trip failed: %d\n", rc);
                return 1;
            }
            total += packed_len;
            /* Both checksums continue from the running value, so the printed check depends on the
               order of levels and rounds as well as on the bytes. */
            check = adler32(check, packed, (uInt)packed_len);
            check = crc32(check, unpacked, (uInt)(unpacked_len / 3));
        }
    }
    printf("zlib %u x %d: %lu bytes packed, check %08lx\n", size, rounds, total, (unsigned long)check);
    return 0;
}
