/* A synthetic host memory bridge for the tests: a 64 KiB guest space of
 * sixteen 4 KiB pages over one host buffer. Page entries hold the host
 * pointer (biased by guest address 0) with the page type in the low two
 * bits; callbacks count their calls and serve the same buffer. */
#pragma once
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "dudori_runtime.h"

/* Gives tests a fake guest memory whose accesses they can watch. Init fills the page table and the
   callbacks and attaches them to a GuestContext; an access then either follows a page entry
   straight to the buffer or arrives at a callback, and the call counts tell the two apart. Peek
   and poke reach the same buffer uncounted, for setup and inspection. Init must run before the
   exclusives are added, because it zeroes the whole struct. */
#define TEST_SPACE 0x10000u
#define TEST_PAGES 16
#define TEST_DEBUG_PAGE 5
#define TEST_GPU_PAGE 6
#define TEST_UNMAPPED_PAGE 7

typedef struct TestBridge {
    DudoriHostMem bridge;
    uint8_t* backing;
    /* The full guest address is added to an entry, not the offset in the page, so the mapped pages
       share one pointer: 0x2010 lands at backing + 0x2010. */
    uintptr_t entries[TEST_PAGES];
    uint64_t counters[DUDORI_MEM_SLOT_COUNT];
    unsigned loads, stores, exclusive_calls;
    uint64_t last_va, last_value;
    uint32_t last_size;
} TestBridge;

/* Builds the value little-endian from single bytes, so size may be at most 8. Bytes at or past
   TEST_SPACE read as 0: four bytes at 0xfffe give two from the buffer and two zeros. */
static inline uint64_t test_bridge_peek(TestBridge* t, uint64_t va, uint32_t size) {
    uint64_t v = 0;
    uint32_t i;
    va &= UINT64_C(0xffffffffffff);
    for (i = 0; i < size; ++i)
        if (va + i < TEST_SPACE) v |= (uint64_t)t->backing[va + i] << (8 * i);
    return v;
}

static inline void test_bridge_poke(TestBridge* t, uint64_t va, uint64_t v, uint32_t size) {
    uint32_t i;
    /* Drops the top 16 bits, so a tagged 0xab00000000001010 writes at 0x1010. */
    va &= UINT64_C(0xffffffffffff);
    for (i = 0; i < size; ++i)
        if (va + i < TEST_SPACE) t->backing[va + i] = (uint8_t)(v >> (8 * i));
}

static inline uint64_t test_bridge_load(void* user, uint64_t va, uint32_t size) {
    TestBridge* t = (TestBridge*)user;
    t->loads++;
    /* Recorded as passed, tag included; only the peek masks its own copy. */
    t->last_va = va;
    t->last_size = size;
    return test_bridge_peek(t, va, size);
}

static inline void test_bridge_store(void* user, uint64_t va, uint32_t size, uint64_t value) {
    TestBridge* t = (TestBridge*)user;
    t->stores++;
    t->last_va = va;
    t->last_size = size;
    t->last_value = value;
    test_bridge_poke(t, va, value, size);
}

static inline void test_bridge_reset_counts(TestBridge* t) {
    t->loads = t->stores = t->exclusive_calls = 0;
    memset(t->counters, 0, sizeof t->counters);
}

/* The bridge keeps pointers into *t (user, entries, counters), so t must stay at its address while
   the context is in use. */
static inline void test_bridge_init(TestBridge* t, GuestContext* c) {
    int page;
    memset(t, 0, sizeof *t);
    /* The alignment keeps the pointer's low two bits clear for the page type. */
    t->backing = (uint8_t*)aligned_alloc(4096, TEST_SPACE);
    memset(t->backing, 0, TEST_SPACE);
    for (page = 0; page < TEST_PAGES; ++page) t->entries[page] = (uintptr_t)t->backing;
    t->entries[TEST_DEBUG_PAGE] |= 1;
    t->entries[TEST_GPU_PAGE] |= 2;
    /* Only the entry is cleared; the buffer still backs 0x7000, so the callbacks can serve that
       page. */
    t->entries[TEST_UNMAPPED_PAGE] = 0;
    t->bridge.user = t;
    t->bridge.load = test_bridge_load;
    t->bridge.store = test_bridge_store;
    t->bridge.page_entries = t->entries;
    t->bridge.page_entry_stride = sizeof(uintptr_t);
    t->bridge.page_bits = 12;
    t->bridge.pointer_mask = ~(uint64_t)3;
    t->bridge.address_space_max = TEST_SPACE;
    t->bridge.page_type_mask = 3;
    t->bridge.page_type_memory = 0;
    t->bridge.page_type_debug = 1;
    t->bridge.page_type_rasterizer_cached = 2;
    t->bridge.counters = t->counters;
    memset(c, 0, sizeof *c);
    c->host_mem = &t->bridge;
}

static inline void test_bridge_free(TestBridge* t) { free(t->backing); }

/* Exclusive callbacks with fixed answers. */
static inline uint64_t test_excl_load(void* user, uint64_t va, uint32_t size) {
    TestBridge* t = (TestBridge*)user;
    t->exclusive_calls++;
    t->last_va = va;
    t->last_size = size;
    return 0xe1;
}
/* Answers 0 where the pair store answers 1, so a test can tell which result came through. Neither
   writes the buffer. */
static inline uint32_t test_excl_store(void* user, uint64_t va, uint32_t size, uint64_t value) {
    TestBridge* t = (TestBridge*)user;
    t->exclusive_calls++;
    t->last_va = va;
    t->last_size = size;
    t->last_value = value;
    return 0;
}
static inline void test_clear_excl(void* user) { ((TestBridge*)user)->exclusive_calls++; }
static inline uint64_t test_read_cntpct(void* user) {
    (void)user;
    return 19200000;
}
static inline void test_excl_load_pair(void* user, uint64_t va, uint32_t size, uint64_t* lo,
                                       uint64_t* hi) {
    TestBridge* t = (TestBridge*)user;
    t->exclusive_calls++;
    t->last_va = va;
    t->last_size = size;
    *lo = 0xe3;
    *hi = 0xe4;
}
static inline uint32_t test_excl_store_pair(void* user, uint64_t va, uint32_t size, uint64_t lo,
                                            uint64_t hi) {
    TestBridge* t = (TestBridge*)user;
    (void)lo;
    (void)hi;
    t->exclusive_calls++;
    t->last_va = va;
    t->last_size = size;
    return 1;
}

/* Until this runs, these callbacks are null from init's memset. */
static inline void test_bridge_add_exclusives(TestBridge* t) {
    t->bridge.excl_load = test_excl_load;
    t->bridge.excl_store = test_excl_store;
    t->bridge.clear_excl = test_clear_excl;
    t->bridge.read_cntpct = test_read_cntpct;
    t->bridge.excl_load_pair = test_excl_load_pair;
    t->bridge.excl_store_pair = test_excl_store_pair;
}
