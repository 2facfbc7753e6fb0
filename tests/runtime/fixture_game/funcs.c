/* Three "lifted" functions over GuestContext, written by hand in the shape
 * the lifter gives them, with their tables as "zr_table.c" has them. Memory
 * goes the way the generated "zr_mem.h" of the module's memory mode says:
 * direct (the window's fixed host address), the page table inline, or the
 * bridge's callbacks. */
#include "zr_funcs.h"

#if defined(ZR_MEM_BASE)
#define LOAD64(c, a) dudori_load64(c, a)
#define STORE64(c, a, v) dudori_store64(c, a, v)
#elif defined(ZR_MEM_LOAD)
#define LOAD64(c, a) zr_load64(c, a)
#define STORE64(c, a, v) zr_store64(c, a, v)
#else
#define LOAD64(c, a) dudori_load64(c, a)
#define STORE64(c, a, v) dudori_store64(c, a, v)
#endif

#ifdef FIXTURE_BRIDGE_PROBE
/* Host-side test code of the bridge probe (tests/runtime/hle). */
uint64_t fixture_bridge_probe(GuestContext* c);
#endif

/* Foo (offset 0x0): x0 = x0 + x1; in the bridge probe, the probe's result. */
void fn_0(GuestContext* c) {
    RT_PC(0x0);
#ifdef FIXTURE_BRIDGE_PROBE
    c->x[0] = fixture_bridge_probe(c);
#else
    c->x[0] = c->x[0] + c->x[1];
#endif
    c->pc = c->x[30];
}

#ifdef FIXTURE_MANY_FUNCTIONS
/* Seventy small functions at 0x100 + 16 k (k = 0 to 69), each x0 = k: more
 * lifted function starts than the three named ones, for tests of limits. */
#define FIXTURE_SMALL(k) \
    void fn_small_##k(GuestContext* c) { \
        c->x[0] = k; \
        c->pc = c->x[30]; \
    }
#define FIXTURE_SMALL_ENTRY(k) {0x100ULL + 16 * k, fn_small_##k},
/* JumpX9 (offset 0x800): br x9, from a site that keeps its last target. */
void fn_800(GuestContext* c) {
    RT_PC(0x800);
    RT_JUMP_CACHED(c, c->x[9]);
}
#define FIXTURE_SMALLS(X) \
    X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) \
    X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30) X(31) X(32) X(33) X(34) X(35) \
    X(36) X(37) X(38) X(39) X(40) X(41) X(42) X(43) X(44) X(45) X(46) X(47) X(48) X(49) X(50) X(51) X(52) \
    X(53) X(54) X(55) X(56) X(57) X(58) X(59) X(60) X(61) X(62) X(63) X(64) X(65) X(66) X(67) X(68) X(69)
FIXTURE_SMALLS(FIXTURE_SMALL)
#endif

#ifdef FIXTURE_NVN_SDK
#include "../nvn/fake_sdk.h"
#endif

#ifdef FIXTURE_GAME_HOOKS
#include "../ui/fake_engine.h"
#define FIXTURE_IMAGE_SIZE FE_IMAGE_SIZE
#endif

/* SumWords (offset 0x1000): x0 = the sum of the x1 words at guest x0. */
void fn_1000(GuestContext* c) {
    uint64_t sum = 0, i;
    RT_PC(0x1000);
    for (i = 0; i < c->x[1]; ++i) sum += LOAD64(c, c->x[0] + 8 * i);
    c->x[0] = sum;
    c->pc = c->x[30];
}

/* FillWords (offset 0x2000): the x1 words at guest x0 become x2. */
void fn_2000(GuestContext* c) {
    uint64_t i;
    RT_PC(0x2000);
    for (i = 0; i < c->x[1]; ++i) STORE64(c, c->x[0] + 8 * i, c->x[2]);
    c->pc = c->x[30];
}

const RtFunc rt_funcs[] = {
    {0x0ULL, fn_0},
#ifdef FIXTURE_MANY_FUNCTIONS
    FIXTURE_SMALLS(FIXTURE_SMALL_ENTRY)
    {0x800ULL, fn_800},
#endif
#ifdef FIXTURE_NVN_SDK
    FIXTURE_NVN_SDK_ENTRIES
#endif
    {0x1000ULL, fn_1000},
    {0x2000ULL, fn_2000},
#ifdef FIXTURE_GAME_HOOKS
    FIXTURE_GAME_HOOKS_ENTRIES
#endif
};
const unsigned long rt_func_count = sizeof rt_funcs / sizeof rt_funcs[0];
#ifndef FIXTURE_IMAGE_SIZE
#define FIXTURE_IMAGE_SIZE 0x3000ULL
#endif
const uint64_t rt_image_size = FIXTURE_IMAGE_SIZE;
const uint64_t rt_entry = 0x0ULL;
const uint64_t rt_load_base = 0x0ULL;
const RtSegment rt_segments[] = {
    {0x0ULL, 0x1000ULL, 5},
    {0x1000ULL, 0x1000ULL, 1},
    {0x2000ULL, 0x1000ULL, 3},
};
const unsigned long rt_segment_count = 3;

/* The jump sites' first slot and the slots' reset, as zr_table.c has them. */
static void rt_jump_none_fn(GuestContext* c) { rt_jump(c, g_module_base + ~0ULL); }
const RtFunc rt_jump_none = {~0ULL, rt_jump_none_fn};
extern const RtFunc* __start_zr_jump_slots[] __attribute__((weak));
extern const RtFunc* __stop_zr_jump_slots[] __attribute__((weak));
void rt_jump_slots_clear(void) {
    for (const RtFunc** s = __start_zr_jump_slots; s < __stop_zr_jump_slots; ++s)
        __atomic_store_n(s, &rt_jump_none, __ATOMIC_SEQ_CST);
}

/* The same loops over plain host memory: the reference of the benchmark. */
uint64_t fixture_host_sum(const uint64_t* words, uint64_t count) {
    uint64_t sum = 0, i;
    for (i = 0; i < count; ++i) sum += words[i];
    return sum;
}

void fixture_host_fill(uint64_t* words, uint64_t count, uint64_t value) {
    uint64_t i;
    for (i = 0; i < count; ++i) words[i] = value;
}
