/*
 * Declares copy and fill routines that share the signatures of memcpy and memset and return d, so
 * a caller can keep them in tables of function pointers.
 */
#include <stddef.h>
void* copy_bytes(void* restrict d, const void* restrict s, size_t n);
void* fill_bytes(void* d, int c, size_t n);
void* copy_blocks(void* restrict d, const void* restrict s, size_t n);
void* fill_blocks(void* d, int c, size_t n);
void* copy_structures(void* restrict d, const void* restrict s, size_t n);
void* copy_multiple(void* restrict d, const void* restrict s, size_t n);
void* fill_replicate(void* d, int c, size_t n);
