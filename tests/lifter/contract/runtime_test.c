/* The generated dudori_runtime.c against outside oracles and a synthetic
 * host memory bridge: wide multiplies against 128-bit host arithmetic, the
 * AES S-boxes against FIPS-197 (and AES-NI where present), guest memory
 * resolution and its counters, the exclusive monitor, the counter, the
 * unhandled-word report and the FPX1 gate. Built for both interface
 * versions, and once more with ZUNT_HOSTED_DUDORI. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "dudori_runtime.h"
#include "test_bridge.h"

/* Runs each group of checks in turn from main and adds every failed check to this counter, which
   decides the exit status. A failed CHECK prints and carries on, so one run reports problems from
   all groups. Each group that touches guest state sets up its own GuestContext, either zeroed for
   flat memory and the fallbacks or tied to a TestBridge that records callbacks and counters.
   Within a group the steps build on each other: memory contents, the exclusive mark and counts
   carry over until something resets them. */
static int failures;

/* cond is evaluated exactly once, and many checks contain the very call under test, so removing a
   check also removes its effect on later ones. The message arguments are evaluated only on
   failure. */
#define CHECK(cond, ...)                                               \
    do {                                                               \
        if (!(cond)) {                                                 \
            ++failures;                                                \
            fprintf(stderr, "%s:%d: %s: ", __FILE__, __LINE__, #cond); \
            fprintf(stderr, __VA_ARGS__);                              \
            fputc('\n', stderr);                                       \
        }                                                              \
    } while (0)

/* ---- Wide multiplies ---- */

__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 s128;

/* A fixed start makes every run test the same operands, so a failure can be repeated. */
static uint64_t rng = 0x1234567887654321u;
static uint64_t next64(void) {
    uint64_t z = (rng += UINT64_C(0x9e3779b97f4a7c15));
    z = (z ^ (z >> 30)) * UINT64_C(0xbf58476d1ce4e5b9);
    z = (z ^ (z >> 27)) * UINT64_C(0x94d049bb133111eb);
    return z ^ (z >> 31);
}

static void test_multiply_high(void) {
    static const uint64_t edges[] = {0, 1, 2, 0xffffffffu, UINT64_C(0x100000000),
                                     UINT64_C(0x7fffffffffffffff), UINT64_C(0x8000000000000000),
                                     UINT64_C(0x8000000000000001), ~UINT64_C(0)};
    const int n = (int)(sizeof edges / sizeof edges[0]);
    long i;
    /* The first n * n = 81 rounds take every ordered pair of edge values; round 17, for instance,
       uses edges[1] and edges[8]. A million random pairs follow. */
    for (i = 0; i < 1000000 + n * n; ++i) {
        uint64_t a, b;
        if (i < n * n) {
            a = edges[i / n];
            b = edges[i % n];
        } else {
            /* The random shift of 0 to 63 produces operands of all lengths. Unshifted words would
               nearly always have high bits set and seldom give a small product. */
            a = next64() >> (next64() & 63);
            b = next64() >> (next64() & 63);
            /* Negating in odd rounds gives negative numbers of small magnitude, which the shift
               alone cannot produce. */
            if (i & 1) a = 0 - a;
        }
        {
            u128 u = (u128)a * b;
            /* The inner cast makes the value signed before it is widened, so that the sign is
               extended. Widening the unsigned word directly would turn -1 into 2^64 - 1. */
            s128 s = (s128)(int64_t)a * (int64_t)b;
            uint64_t uh = dudori_umulh(a, b), sh = dudori_smulh(a, b);
            if (uh != (uint64_t)(u >> 64) || sh != (uint64_t)((u128)s >> 64)) {
                /* Reports the first bad pair and leaves the loop, since a broken multiply could
                   otherwise print a million lines. */
                CHECK(0, "a %016llx b %016llx", (unsigned long long)a, (unsigned long long)b);
                break;
            }
        }
    }
    CHECK(dudori_smulh(~UINT64_C(0), ~UINT64_C(0)) == 0, "smulh(-1,-1)");
    /* (2^64 - 1) squared is 2^128 - 2^65 + 1, whose upper half is 2^64 - 2. */
    CHECK(dudori_umulh(~UINT64_C(0), ~UINT64_C(0)) == ~UINT64_C(1), "umulh(max,max)");
}

/* ---- AES ---- */

/* FIPS-197, figure 7. */
static const uint8_t fips197_sbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16};

#if defined(__x86_64__)
#include <wmmintrin.h>
/* The last AES round with a zero key on a state of sixteen equal bytes is
 * SubBytes alone (ShiftRows and MixColumns do not apply or change nothing). */
__attribute__((target("aes,sse2"))) static void aesni_sboxes(uint8_t* forward, uint8_t* inverse) {
    int i;
    for (i = 0; i < 256; ++i) {
        __m128i state = _mm_set1_epi8((char)i);
        /* All sixteen result bytes are equal, so the lowest one is enough. */
        forward[i] = (uint8_t)_mm_cvtsi128_si32(_mm_aesenclast_si128(state, _mm_setzero_si128()));
        inverse[i] = (uint8_t)_mm_cvtsi128_si32(_mm_aesdeclast_si128(state, _mm_setzero_si128()));
    }
}
#endif

static void test_aes(void) {
    const uint8_t* forward = dudori_aes_sbox(0);
    const uint8_t* inverse = dudori_aes_sbox(1);
    int i;
    /* Asks for the forward table again after the inverse one was fetched, so the second request
       must not have replaced the first. The argument 7 shows that any nonzero value selects the
       inverse. */
    CHECK(dudori_aes_sbox(0) == forward && dudori_aes_sbox(7) == inverse, "tables are kept");
    for (i = 0; i < 256; ++i) {
        CHECK(forward[i] == fips197_sbox[i], "S-box[%02x] = %02x", i, forward[i]);
        /* The forward table is a permutation, so going through it reaches all 256 entries of the
           inverse table. */
        CHECK(inverse[forward[i]] == i, "inverse S-box of %02x", forward[i]);
    }
#if defined(__x86_64__)
    __builtin_cpu_init();
    /* aesni_sboxes is compiled for AES whatever the build flags are, so it may be called only
       after the processor reports support. */
    if (__builtin_cpu_supports("aes")) {
        uint8_t f[256], v[256];
        aesni_sboxes(f, v);
        CHECK(memcmp(f, forward, 256) == 0, "forward S-box differs from AES-NI");
        CHECK(memcmp(v, inverse, 256) == 0, "inverse S-box differs from AES-NI");
    }
#endif
}

/* ---- Guest memory through the bridge ---- */

static uint64_t counter(TestBridge* t, int slot) { return t->counters[slot]; }

static void test_memory_resolution(void) {
    TestBridge t;
    GuestContext c;
    uint64_t lo, hi;
    test_bridge_init(&t, &c);

    /* A plain memory page is read in place and counted once. */
    test_bridge_poke(&t, 0x1010, 0x1122334455667788u, 8);
    /* Values are little-endian: the low word at 0x1010 is 0x55667788, and the byte at 0x1017 is
       the top one, 0x11. */
    CHECK(dudori_load32(&c, 0x1010) == 0x55667788u, "load32");
    CHECK(dudori_load64(&c, 0x1010) == 0x1122334455667788u, "load64");
    CHECK(dudori_load16(&c, 0x1016) == 0x1122u, "load16 zero-extends");
    CHECK(dudori_load8(&c, 0x1017) == 0x11u, "load8");
    /* One hit for each of the four loads above. The counts run on until the next reset, so an
       access added here changes the expected number. */
    CHECK(t.loads == 0 && counter(&t, DUDORI_MEM_FAST_PATH_HITS) == 4, "in-page reads need no callback");

    /* An access that crosses a page goes to the callback and counts OTHER;
     * a single byte never crosses. */
    test_bridge_reset_counts(&t);
    test_bridge_poke(&t, 0x1ffe, 0xa1b2c3d4u, 4);
    /* Four bytes from 0x1ffe end at 0x2001, two of them on the next page. */
    CHECK(dudori_load32(&c, 0x1ffe) == 0xa1b2c3d4u, "crossing load32");
    CHECK(t.loads == 1 && t.last_va == 0x1ffe && t.last_size == 4, "callback (va, size)");
    CHECK(counter(&t, DUDORI_MEM_OTHER) == 1 && counter(&t, DUDORI_MEM_FAST_PATH_HITS) == 0,
          "crossing counts OTHER");
    CHECK(dudori_load8(&c, 0x1fff) == 0xc3u && t.loads == 1, "load8 at a page end is in place");
    /* The last byte of one page and the first of the next, the smallest store that can cross. */
    dudori_store16(&c, 0x2fff, 0xbeef);
    CHECK(t.stores == 1 && t.last_va == 0x2fff && t.last_size == 2 && t.last_value == 0xbeef,
          "crossing store16 goes to the callback");
    CHECK(test_bridge_peek(&t, 0x2fff, 2) == 0xbeef, "the callback stored it");

    /* The top 16 address bits are ignored on the page-table path. */
    test_bridge_reset_counts(&t);
    test_bridge_poke(&t, 0x1020, 0xcafef00du, 4);
    /* Dropping the top 16 bits of this address leaves 0x1020, where the value was placed. */
    CHECK(dudori_load32(&c, UINT64_C(0xab00000000001020)) == 0xcafef00du, "tagged load32");
    CHECK(dudori_load8(&c, UINT64_C(0xffff000000001020)) == 0x0du, "tagged load8");
    dudori_store64(&c, UINT64_C(0x5a00000000001028), 77);
    CHECK(test_bridge_peek(&t, 0x1028, 8) == 77, "tagged store64");
    CHECK(t.loads == 0 && t.stores == 0, "tagged accesses resolve in place");

    /* GPU-tracked and debug pages go to the callbacks even with a pointer. */
    test_bridge_reset_counts(&t);
    /* The loaded values are ignored here; only the route taken and the slot counted matter. */
    dudori_load32(&c, TEST_GPU_PAGE * 0x1000 + 8);
    dudori_store8(&c, TEST_DEBUG_PAGE * 0x1000 + 8, 1);
    dudori_load64(&c, TEST_UNMAPPED_PAGE * 0x1000);
    CHECK(t.loads == 2 && t.stores == 1, "tracked, debug and unmapped pages use callbacks");
    CHECK(counter(&t, DUDORI_MEM_GPU_TRACKED) == 1 && counter(&t, DUDORI_MEM_DEBUG) == 1 &&
              counter(&t, DUDORI_MEM_OTHER) == 1,
          "counted by page type");

    /* Outside the served space: callbacks; a single byte is not counted. */
    test_bridge_reset_counts(&t);
    dudori_load8(&c, TEST_SPACE);
    /* Starts inside the served space but ends two bytes beyond it. This load accounts for the
       single OTHER, and the byte load before it for none. */
    dudori_load32(&c, TEST_SPACE - 2);
    CHECK(t.loads == 2 && counter(&t, DUDORI_MEM_OTHER) == 1, "beyond address_space_max");

    /* A pair inside one page resolves the page once; a pair across pages is
     * two single-word accesses. */
    test_bridge_reset_counts(&t);
    test_bridge_poke(&t, 0x1100, 0x0101010101010101u, 8);
    test_bridge_poke(&t, 0x1108, 0x0202020202020202u, 8);
    dudori_ldp64(&c, 0x1100, &lo, &hi);
    CHECK(lo == 0x0101010101010101u && hi == 0x0202020202020202u, "ldp64");
    CHECK(counter(&t, DUDORI_MEM_FAST_PATH_HITS) == 1, "a pair resolves its page once");
    /* Starting at 0x1104, the first word is the upper half of the earlier value and the second the
       lower half of the next one. */
    dudori_ldp32(&c, 0x1104, &lo, &hi);
    CHECK(lo == 0x01010101u && hi == 0x02020202u, "ldp32 zero-extends");
    /* The upper halves hold junk on purpose, so a store that writes more than 32 bits per register
       would show. */
    dudori_stp32(&c, 0x1200, UINT64_C(0xffffffff11111111), UINT64_C(0xeeeeeeee22222222));
    CHECK(test_bridge_peek(&t, 0x1200, 8) == 0x2222222211111111u, "stp32 stores the low halves");
    dudori_stp64(&c, 0x1210, 5, 6);
    CHECK(test_bridge_peek(&t, 0x1210, 8) == 5 && test_bridge_peek(&t, 0x1218, 8) == 6, "stp64");
    /* Four pairs give four hits; resolving each word separately would give eight. */
    CHECK(counter(&t, DUDORI_MEM_FAST_PATH_HITS) == 4 && t.loads == 0 && t.stores == 0,
          "in-page pairs");
    test_bridge_reset_counts(&t);
    test_bridge_poke(&t, 0x1ff8, 0x3333333333333333u, 8);
    test_bridge_poke(&t, 0x2000, 0x4444444444444444u, 8);
    /* The first word ends exactly at 0x1fff and the second begins at 0x2000. Neither word crosses,
       so both are read in place, but each resolves its own page. */
    dudori_ldp64(&c, 0x1ff8, &lo, &hi);
    CHECK(lo == 0x3333333333333333u && hi == 0x4444444444444444u, "ldp64 across pages");
    CHECK(counter(&t, DUDORI_MEM_FAST_PATH_HITS) == 2 && t.loads == 0, "two resolutions");
    /* Now the first word covers 0x1ffc to 0x2003 and needs the callback, while the second at
       0x2004 lies wholly inside its page. */
    dudori_stp64(&c, 0x1ffc, 1, 2);
    CHECK(t.stores == 1 && counter(&t, DUDORI_MEM_OTHER) == 1, "the crossing word of a pair");
    CHECK(test_bridge_peek(&t, 0x1ffc, 8) == 1 && test_bridge_peek(&t, 0x2004, 8) == 2,
          "stp64 across pages");

    /* Without counters resolution works and nothing is counted. */
    test_bridge_reset_counts(&t);
    /* Only the bridge's pointer is cleared. The array in t stays readable, which lets the check
       below see that it remained zero. */
    t.bridge.counters = NULL;
    CHECK(dudori_load32(&c, 0x1010) == 0x55667788u && t.loads == 0, "no counters");
    dudori_load32(&c, 0x1ffe);
    CHECK(t.loads == 1, "crossing without counters");
    CHECK(counter(&t, 0) + counter(&t, 1) + counter(&t, 2) + counter(&t, 3) == 0, "nothing counted");

    /* Without a page table every access goes to the callbacks. */
    test_bridge_reset_counts(&t);
    /* Removing the table comes last, because the sections above depend on it. */
    t.bridge.page_entries = NULL;
    dudori_load32(&c, 0x1010);
    dudori_store8(&c, 0x1010, 1);
    dudori_ldp64(&c, 0x1100, &lo, &hi);
    /* The pair counts as two loads, one per word, which together with the single load makes three. */
    CHECK(t.loads == 3 && t.stores == 1, "callbacks only");
    test_bridge_free(&t);
}

/* ---- Flat memory (no bridge) and the exclusive monitor ---- */

static void test_flat_memory(void) {
    uint8_t buffer[64];
    GuestContext c;
    memset(&c, 0, sizeof c);
    memset(buffer, 0, sizeof buffer);
    c.mem = buffer;
    c.mem_size = sizeof buffer;
    c.mem_base_vaddr = 0x10000;
    /* Offset 8 of the buffer must hold 0x78, the lowest byte, so the check also fixes the byte
       order. */
    dudori_store32(&c, 0x10008, 0x12345678);
    CHECK(dudori_load32(&c, 0x10008) == 0x12345678 && buffer[8] == 0x78, "flat store and load");
    CHECK(dudori_load64(&c, 0x10000 + 60) == 0, "a read past the end gives 0");
    /* The unsigned offset from the base is 2^64 - 4, and adding the size 8 wraps to 4. A bounds
       test on that sum alone would accept the address. */
    CHECK(dudori_load64(&c, 0x10000 - 4) == 0, "a read below the base gives 0");
    /* Here seven of the eight bytes fall inside the buffer, and in the next store all but the last
       do. Both must be dropped whole, which the zero bytes at either end confirm. */
    dudori_store64(&c, 0x10000 - 1, ~UINT64_C(0));
    dudori_store64(&c, 0x10000 + 57, ~UINT64_C(0));
    CHECK(buffer[0] == 0 && buffer[63] == 0, "stores outside are dropped");
}

static void test_exclusive_monitor(void) {
    uint8_t buffer[64];
    GuestContext c;
    uint64_t lo, hi;
    memset(&c, 0, sizeof c);
    memset(buffer, 0, sizeof buffer);
    c.mem = buffer;
    c.mem_size = sizeof buffer;
    c.mem_base_vaddr = 0x1000;
    buffer[8] = 7;
    CHECK(dudori_ldxr(&c, 0x1008, 4) == 7, "ldxr reads");
    /* A failed exclusive store returns 1 and writes nothing. It also leaves the mark in place,
       since the next store to the marked address still succeeds. */
    CHECK(dudori_stxr(&c, 0x1010, 4, 9) == 1 && buffer[0x10] == 0, "another address fails");
    CHECK(dudori_stxr(&c, 0x1008, 4, 9) == 0 && buffer[8] == 9, "the marked address stores");
    /* The successful store used up the mark, so repeating it without a new ldxr must fail. */
    CHECK(dudori_stxr(&c, 0x1008, 4, 10) == 1 && buffer[8] == 9, "a second store fails");
    dudori_ldxr(&c, 0x1008, 4);
    /* Drops the mark that the line above has just set; without that ldxr the next check would fail
       the store for the wrong reason. */
    dudori_clrex(&c);
    CHECK(dudori_stxr(&c, 0x1008, 4, 11) == 1 && buffer[8] == 9, "clrex drops the mark");
    buffer[0x20] = 1;
    buffer[0x28] = 2;
    dudori_ldxp(&c, 0x1020, 8, &lo, &hi);
    CHECK(lo == 1 && hi == 2, "ldxp");
    CHECK(dudori_stxp(&c, 0x1028, 8, 5, 6) == 1, "stxp to another address fails");
    /* The mark came from a pair of 8-byte words and the store uses 4-byte ones, so what has to
       match is the address and not the size. The second word therefore lands at 0x24, not 0x28. */
    CHECK(dudori_stxp(&c, 0x1020, 4, 5, 6) == 0 && buffer[0x20] == 5 && buffer[0x24] == 6,
          "stxp stores both words");
    CHECK(dudori_stxp(&c, 0x1020, 4, 7, 8) == 1 && buffer[0x20] == 5, "a second stxp fails");
}

static void test_exclusive_callbacks(void) {
    TestBridge t;
    GuestContext c;
    uint64_t lo = 0, hi = 0;
    test_bridge_init(&t, &c);
    test_bridge_add_exclusives(&t);
    /* The expected values here and below are answers from the test bridge's callbacks, not
       contents of guest memory. */
    CHECK(dudori_ldxr(&c, 0x1040, 8) == 0xe1, "excl_load callback");
    CHECK(dudori_stxr(&c, 0x1040, 8, 3) == 0 && t.last_value == 3, "excl_store callback");
    dudori_clrex(&c);
    dudori_ldxp(&c, 0x1050, 4, &lo, &hi);
    CHECK(lo == 0xe3 && hi == 0xe4 && t.last_size == 4, "excl_load_pair callback");
    /* No failure is being simulated by the monitor here: the callback's own return value must come
       through unchanged. */
    CHECK(dudori_stxp(&c, 0x1050, 4, 1, 2) == 1, "excl_store_pair callback result");
    /* ldxr, stxr, clrex, ldxp and stxp make five, so clrex has to reach its callback too. */
    CHECK(t.exclusive_calls == 5, "every exclusive went to its callback");
    CHECK(dudori_cntpct(&c) == 19200000, "read_cntpct callback");
    test_bridge_free(&t);
}

static void test_counter(void) {
    GuestContext c;
    uint64_t first, second;
    /* volatile stops the compiler from removing the delay loop, which would leave no time between
       the two readings. */
    volatile unsigned long spin = 0;
    /* A zeroed context has no host bridge, so both readings come from the runtime's own counter. */
    memset(&c, 0, sizeof c);
    first = dudori_cntpct(&c);
    while (spin < 20000000) ++spin;
    second = dudori_cntpct(&c);
    CHECK(first < 19200 * 100, "the fallback counter starts near 0: %llu", (unsigned long long)first);
    /* Equal readings are allowed, since a coarse clock may not advance between them. */
    CHECK(second >= first, "the fallback counter does not go back");
}

/* ---- Unhandled words ---- */

static void test_unhandled(void) {
    GuestContext c;
    memset(&c, 0, sizeof c);
    /* A value different from the reported address, so the checks can tell whether pc was written. */
    c.pc = 5;
#ifdef ZUNT_HOSTED_DUDORI
    dudori_unhandled(&c, 0xabcd, 0x8000004);
    CHECK(c.pc == 0x8000004 && c.halted == DUDORI_HALT_UNHANDLED, "hosted: halted %d", c.halted);
#else
    {
        /* Zeroed and filled to at most 127 bytes, so the text is always terminated for strcmp. */
        char text[128] = {0};
        FILE* capture = tmpfile();
        /* Keeps a second descriptor for the real stderr, without which it could not be restored
           after the redirection. */
        int saved = dup(2);
        /* Sends out pending text before the switch, or it would end up in the capture and spoil
           the comparison. */
        fflush(stderr);
        dup2(fileno(capture), 2);
        dudori_unhandled(&c, 0xabcd, 0x8000004);
        /* The report must be flushed while descriptor 2 still leads to the capture file; after the
           switch back it would go to the real stderr. */
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
        rewind(capture);
        /* Checks wait until stderr is restored, as their own messages are printed there. */
        CHECK(fread(text, 1, sizeof text - 1, capture) > 0, "nothing printed");
        fclose(capture);
        CHECK(strcmp(text, "[dudori] unhandled insn 0x0000abcd at 0x8000004\n") == 0, "printed %s", text);
        CHECK(c.pc == 5 && c.halted == 0, "nothing else changes");
    }
#endif
}

/* ---- FPX1 gate and exact-arithmetic helpers ---- */

static void test_fpx_gate(void) {
#ifdef DUDORI_FPX_FPCR_MASK
    GuestContext c;
    int bit;
    memset(&c, 0, sizeof c);
    CHECK(!DUDORI_FPX_OPEN(&c), "closed while IXC is clear");
    /* 16 is IXC. The flag is sticky, so once it is set an inexact native result has nothing left
       to record. */
    c.fpsr = 16;
    CHECK(DUDORI_FPX_OPEN(&c), "open with IXC and a default FPCR");
    /* Forty bits reach past the 32 of the architectural register, so that bit 32 of the mask is
       tried as well. */
    for (bit = 0; bit < 40; ++bit) {
        /* The mask is written out instead of using the macro, so a changed macro disagrees with
           this test. Bit 24, FZ, is in it and must close the gate, while bit 3 is not and must
           leave it open. */
        const int masked = (UINT64_C(0x107C8FF07) >> bit) & 1;
        c.fpcr = UINT64_C(1) << bit;
        CHECK((!DUDORI_FPX_OPEN(&c)) == masked, "FPCR bit %d", bit);
    }
#endif
}

/* A plain reference for the sticky bit: tells whether any of bits 0 to cut - 2 is set. Bit cut -
   1, worth one half, is left out. With cut 5 it looks at bits 0 to 3. A cut below 2 gives 0, and
   one beyond the number ends at its last word. */
static unsigned slow_sticky(const uint64_t* p, unsigned count, int cut) {
    int bit;
    for (bit = 0; bit <= cut - 2 && bit < (int)count * 64; ++bit)
        if ((p[bit / 64] >> (bit % 64)) & 1) return 1;
    return 0;
}

static void test_wide_helpers(void) {
    unsigned count;
    for (count = 1; count <= 3; ++count) {
        /* Exactly count words on the heap: reading past them is caught. */
        uint64_t* p = malloc(count * sizeof *p);
        int bit, cut;
        memset(p, 0, count * sizeof *p);
        CHECK(dudori_fp_top_bit(p, count) == -1, "all zero");
        /* Moves a single set bit through every position, including both sides of each word
           boundary, so the top bit expected is simply that position. */
        for (bit = 0; bit < (int)count * 64; ++bit) {
            memset(p, 0, count * sizeof *p);
            p[bit / 64] = UINT64_C(1) << (bit % 64);
            CHECK(dudori_fp_top_bit(p, count) == bit, "top bit %d", bit);
            /* The cuts run past both ends of the number, where a shift by 64 or more or an index
               beyond the last word would be easy to make. */
            for (cut = -2; cut <= (int)count * 64 + 66; ++cut)
                CHECK(dudori_fp_sticky(p, count, cut) == slow_sticky(p, count, cut),
                      "sticky bit %d cut %d", bit, cut);
        }
        free(p);
    }
    /* All ones giving 63 shows that the highest set bit is reported, not the lowest. */
    CHECK(dudori_bit_index64(1) == 0 && dudori_bit_index64(~UINT64_C(0)) == 63, "bit index");
}

int main(void) {
    test_multiply_high();
    test_aes();
    test_memory_resolution();
    test_flat_memory();
    test_exclusive_monitor();
    test_exclusive_callbacks();
    test_counter();
    test_unhandled();
    test_fpx_gate();
    test_wide_helpers();
    if (failures) fprintf(stderr, "%d failures\n", failures);
    /* Reduced to 0 or 1, because an exit status keeps only eight bits and 256 failures would
       otherwise read as success. */
    return failures ? 1 : 0;
}
