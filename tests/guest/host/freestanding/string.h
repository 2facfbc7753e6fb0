/* Freestanding headers for compiling lifted C the way the game build does
 * (-ffreestanding -nostdlibinc): declarations of the few library functions
 * the generated text calls. A freestanding compile treats a plain call as
 * opaque, so the memory functions go to the compiler's builtins, which
 * inline the small fixed-size copies of the generated code. */
#pragma once
#include <stddef.h>

void* memcpy(void* restrict dst, const void* restrict src, size_t n);
void* memmove(void* dst, const void* src, size_t n);
void* memset(void* dst, int value, size_t n);
int memcmp(const void* a, const void* b, size_t n);
size_t strlen(const char* s);
int strcmp(const char* a, const char* b);

#define memcpy(d, s, n) __builtin_memcpy(d, s, n)
#define memmove(d, s, n) __builtin_memmove(d, s, n)
#define memset(d, v, n) __builtin_memset(d, v, n)
#define memcmp(a, b, n) __builtin_memcmp(a, b, n)
