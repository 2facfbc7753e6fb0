/* Image offset to lifted function: a page index over the lifter's function
 * table (sorted by offset, no duplicates). For each 4 KiB page of the image
 * it holds the first function at or after the page's start, so a lookup
 * searches only the functions of one page.
 *
 * Plain C, shared by the runtime and the test host that runs lifted Linux
 * programs, so that both look up an indirect branch's target the same way.
 * Include it after the definition of struct RtFunc (the runtime's
 * guest_abi.h or the lifter's zr_funcs.h). */
#ifndef OVIT_FUNC_INDEX_H
#define OVIT_FUNC_INDEX_H

#include <stddef.h>
#include <stdint.h>

#define RT_FUNC_INDEX_PAGE_BITS 12

typedef struct RtFuncIndex {
    const struct RtFunc* funcs;
    uint64_t pages;        /* offsets from pages << RT_FUNC_INDEX_PAGE_BITS on find nothing */
    const uint32_t* first; /* pages + 1 entries, the last one the table's size */
} RtFuncIndex;

/* The pages an index covers: the whole image and every function start
 * (a table may name starts past the image's last byte). */
static inline uint64_t rt_func_index_pages(const struct RtFunc* funcs, uint64_t count, uint64_t image_size) {
    uint64_t span = image_size;
    if (count != 0 && funcs[count - 1].offset >= span) span = funcs[count - 1].offset + 1;
    return (span >> RT_FUNC_INDEX_PAGE_BITS) + 1;
}

/* Fills first[0..pages] (pages + 1 entries) for a table of `count`
 * functions; count must fit in 32 bits. */
static inline void rt_func_index_fill(uint32_t* first, uint64_t pages, const struct RtFunc* funcs, uint64_t count) {
    uint64_t i = 0;
    for (uint64_t page = 0; page <= pages; ++page) {
        while (i < count && funcs[i].offset < (page << RT_FUNC_INDEX_PAGE_BITS)) ++i;
        first[page] = (uint32_t)i;
    }
}

/* The function that starts exactly at the image offset, or null. */
static inline const struct RtFunc* rt_func_index_find(const RtFuncIndex* index, uint64_t offset) {
    const uint64_t page = offset >> RT_FUNC_INDEX_PAGE_BITS;
    if (page >= index->pages) return NULL;
    uint64_t low = index->first[page], high = index->first[page + 1];
    const uint64_t end = high;
    while (low < high) {
        const uint64_t mid = low + (high - low) / 2;
        if (index->funcs[mid].offset < offset) low = mid + 1;
        else high = mid;
    }
    return low < end && index->funcs[low].offset == offset ? &index->funcs[low] : NULL;
}

#endif
