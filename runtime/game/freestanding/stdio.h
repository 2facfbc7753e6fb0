/* Formatted output of the game module: everything printed goes to the
 * runtime's print hook (standard error of the runtime), whatever the stream. */
#ifndef ZR_STDIO_H
#define ZR_STDIO_H

#include <stdarg.h>
#include <stddef.h>

typedef struct ZrFile FILE;
extern FILE* const stdout;
extern FILE* const stderr;

int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int fprintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
int vfprintf(FILE* stream, const char* format, va_list args);

#endif
