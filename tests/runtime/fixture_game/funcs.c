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

/* Foo (offset 0x0): x0 = x0 + x1. */
void fn_0(GuestContext* c) {
    RT_PC(0x0);
    c->x[0] = c->x[0] + c->x[1];
    c->pc = c->x[30];
}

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
    {0x1000ULL, fn_1000},
    {0x2000ULL, fn_2000},
};
const unsigned long rt_func_count = 3;
const uint64_t rt_image_size = 0x3000ULL;
const uint64_t rt_entry = 0x0ULL;
const uint64_t rt_load_base = 0x0ULL;
const RtSegment rt_segments[] = {
    {0x0ULL, 0x1000ULL, 5},
    {0x1000ULL, 0x1000ULL, 1},
    {0x2000ULL, 0x1000ULL, 3},
};
const unsigned long rt_segment_count = 3;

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
