/* The few general utilities the game module uses (defined in libc.c). */
#ifndef ZR_STDLIB_H
#define ZR_STDLIB_H

#include <stddef.h>

_Noreturn void abort(void);
int abs(int value);
long labs(long value);
long long llabs(long long value);

#endif
