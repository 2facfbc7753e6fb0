/* The written "zr_mem.h" as lifted code sees it through "zr_funcs.h".
 * Built once against the page-table variant (--inline-mem) and once against
 * the direct variant (the default). */
#define _DEFAULT_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include "zr_funcs.h"
#include "test_bridge.h"

/* Checks guest loads, stores and pairs for value, truncation and the route they take. The build
   picks one variant: with ZR_MEM_BASE the accesses go to a real mapping at a fixed host address,
   otherwise through the test bridge, whose callback counts reveal which accesses left the inline
   path. Failed checks add up in this counter and the run goes on; main turns the total into the
   exit code. */
static int failures;

/* Evaluates cond once, which matters because many conditions perform the access under test. The
   message is required, as it serves as the format string. */
#define CHECK(cond, ...)                                               \
    do {                                                               \
        if (!(cond)) {                                                 \
            ++failures;                                                \
            fprintf(stderr, "%s:%d: %s: ", __FILE__, __LINE__, #cond); \
            fprintf(stderr, __VA_ARGS__);                              \
            fputc('\n', stderr);                                       \
        }                                                              \
    } while (0)

#ifdef ZR_MEM_BASE

/* Direct: guest address A is host address ZR_MEM_BASE + (A & ZR_MEM_MASK). */
static int test_direct(void) {
    /* Backs guest addresses 0 to 0x2fff with three host pages. */
    GuestContext c;
    uint8_t* window = (uint8_t*)(uintptr_t)0x400000000000ULL;
    uint64_t lo, hi;
    int evaluated = 0;
    /* NOREPLACE makes the call fail instead of overwriting a mapping already there. Kernels that
       don't know the flag may return another address, so the result is compared with window, not
       with MAP_FAILED. */
    if (mmap(window, 0x3000, PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0) != window) {
        perror("mmap at 0x400000000000");
        return 77; /* skipped */
    }
    memset(&c, 0, sizeof c);
    CHECK(ZR_MEM_AT(UINT64_C(0xAB00000000001000)) == 0x400000001000u, "tagged address");
    memcpy(window + 0x1000, "\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff\x00", 16);
    CHECK(dudori_load32(&c, UINT64_C(0xAB00000000001000)) == 0x44332211u, "tagged load32");
    CHECK(dudori_load16(&c, 0x1001) == 0x3322u, "unaligned load16");
    /* Bytes 0x1003 to 0x100a are 44 55 66 77 88 99 aa bb, read little-endian. */
    CHECK(dudori_load64(&c, 0x1003) == 0xbbaa998877665544u, "unaligned load64");
    CHECK(dudori_load8(&c, 0x100f) == 0, "load8");
    /* Two of the four bytes land on each side of 0x2000: ef cd before it, ab 90 after it. The
       upper half 0x12345678 must not be written. */
    dudori_store32(&c, UINT64_C(0xff00000000001ffe), UINT64_C(0x1234567890abcdef));
    CHECK(memcmp(window + 0x1ffe, "\xef\xcd\xab\x90", 4) == 0, "store32 across pages truncates");
    dudori_ldp32(&c, 0x1000, &lo, &hi);
    CHECK(lo == 0x44332211u && hi == 0x88776655u, "ldp32");
    dudori_stp64(&c, 0x2008, 1, 2);
    dudori_ldp64(&c, 0x2008, &lo, &hi);
    CHECK(lo == 1 && hi == 2, "stp64 and ldp64");
    /* The words go to 0x2010 and 0x2014, so the 64-bit load sees 3 in its low half and 4 in its
       high half; a leaked 0xaaaaaaaa would show up there. */
    dudori_stp32(&c, 0x2010, UINT64_C(0xaaaaaaaa00000003), 4);
    CHECK(dudori_load64(&c, 0x2010) == UINT64_C(0x0000000400000003), "stp32 truncates");
    (void)dudori_load8((++evaluated, &c), 0x1000);
    /* The comma expression would have raised the count to 1 had the access used its first
       argument. */
    CHECK(evaluated == 0, "the context argument is not evaluated");
    munmap(window, 0x3000);
    return 0;
}

#else

/* Page-table variant. The bridge's page_bits is set out of range, which sends
 * the helper functions of dudori_runtime.c straight to the callbacks, while
 * the inline path (4 KiB pages, fixed) resolves on its own: a callback shows
 * that an access was not served inline. */
static void test_page_table(void) {
    TestBridge t;
    GuestContext c;
    uint64_t lo, hi;
    test_bridge_init(&t, &c);
    /* Counters must be off here, since with them even an in-page access goes to the helpers. */
    t.bridge.counters = NULL;
    t.bridge.page_bits = 64;
    test_bridge_poke(&t, 0x1010, 0x1122334455667788u, 8);
    test_bridge_poke(&t, 0x1018, 0x99aabbccddeeff00u, 8);

    CHECK(dudori_load32(&c, 0x1010) == 0x55667788u && t.loads == 0, "in-page load32 inline");
    CHECK(dudori_load64(&c, UINT64_C(0xab00000000001010)) == 0x1122334455667788u && t.loads == 0,
          "a tagged address resolves inline");
    /* One byte at 0x1fff is the last of its page and doesn't cross. */
    CHECK(dudori_load8(&c, 0x1fff) == 0 && t.loads == 0, "load8 at a page end inline");
    dudori_load16(&c, 0x1fff);
    CHECK(t.loads == 1 && t.last_va == 0x1fff && t.last_size == 2, "load16 across 4 KiB");
    dudori_load32(&c, TEST_GPU_PAGE * 0x1000);
    dudori_load32(&c, TEST_DEBUG_PAGE * 0x1000);
    dudori_load32(&c, TEST_UNMAPPED_PAGE * 0x1000);
    /* Starts at 0xfffe inside the last page and ends at 0x10001, past the space. With the load16
       above and the three special pages this makes five callbacks. */
    dudori_load32(&c, TEST_SPACE - 2);
    CHECK(t.loads == 5, "tracked, debug, unmapped and outside pages are not inline");

    test_bridge_reset_counts(&t);
    dudori_store32(&c, 0x1100, UINT64_C(0xffffffff01020304));
    /* Peeks 8 bytes after a 4-byte store, so a spill of the upper half into 0x1104 would be seen. */
    CHECK(test_bridge_peek(&t, 0x1100, 8) == 0x01020304u && t.stores == 0, "store32 inline");
    dudori_stp64(&c, 0x1200, 7, 8);
    dudori_ldp64(&c, 0x1200, &lo, &hi);
    CHECK(lo == 7 && hi == 8 && t.loads == 0 && t.stores == 0, "pairs inline");
    dudori_stp32(&c, 0x1300, UINT64_C(0xffffffff00000005), 6);
    dudori_ldp32(&c, 0x1300, &lo, &hi);
    CHECK(lo == 5 && hi == 6 && t.loads == 0 && t.stores == 0, "32-bit pairs inline");
    /* The first half sits at 0x1ff8 and the second at 0x2000. The helper loads each half through
       the callback, hence two loads since the reset. */
    dudori_ldp64(&c, 0x1ff8, &lo, &hi);
    CHECK(t.loads == 2, "a pair across 4 KiB goes to the pair helper");

    /* With counters every access takes the helpers, which count it. */
    test_bridge_reset_counts(&t);
    t.bridge.counters = t.counters;
    /* Valid page bits let the helpers resolve the table themselves, so the accesses below count as
       fast path hits without a load callback. */
    t.bridge.page_bits = 12;
    CHECK(dudori_load32(&c, 0x1010) == 0x55667788u, "counted load32");
    dudori_ldp64(&c, 0x1010, &lo, &hi);
    dudori_store8(&c, 0x1010, 0x88);
    /* The load, the pair and the store make 3: a pair counts as one hit. */
    CHECK(t.counters[DUDORI_MEM_FAST_PATH_HITS] == 3 && t.loads == 0,
          "every access counted by the helpers");

    /* Without a bridge the helpers use the flat buffer. */
    {
        uint8_t flat[16] = {1, 2, 3, 4};
        c.host_mem = NULL;
        c.mem = flat;
        c.mem_size = sizeof flat;
        /* Guest address 0x500 maps to flat[0], so the load reads 1, 2, 3, 4 as 0x04030201. */
        c.mem_base_vaddr = 0x500;
        CHECK(dudori_load32(&c, 0x500) == 0x04030201u, "flat buffer");
    }
    test_bridge_free(&t);
}

#endif

int main(void) {
#ifdef ZR_MEM_BASE
    int rc = test_direct();
    /* Passes the skip code 77 on before the failure count is looked at. */
    if (rc) return rc;
#else
    test_page_table();
#endif
    if (failures) fprintf(stderr, "%d failures\n", failures);
    return failures ? 1 : 0;
}
