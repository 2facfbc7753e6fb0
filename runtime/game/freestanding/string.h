/* Memory and string functions of the game module (defined in libc.c). The
 * module is compiled freestanding, where calls are not known to be these
 * functions; the macros let the compiler inline small fixed-size copies. */
#ifndef ZR_STRING_H
#define ZR_STRING_H

#include <stddef.h>

void* memcpy(void* destination, const void* source, size_t size);
void* memmove(void* destination, const void* source, size_t size);
void* memset(void* destination, int value, size_t size);
int memcmp(const void* left, const void* right, size_t size);
size_t strlen(const char* text);

#define memcpy(d, s, n) __builtin_memcpy((d), (s), (n))
#define memmove(d, s, n) __builtin_memmove((d), (s), (n))
#define memset(d, v, n) __builtin_memset((d), (v), (n))
#define memcmp(l, r, n) __builtin_memcmp((l), (r), (n))
#define strlen(t) __builtin_strlen(t)

#endif
