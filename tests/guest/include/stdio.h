/* Test C library for AArch64 guests: formatted output (a printf subset). */
#pragma once
#include <stdarg.h>
#include <stddef.h>

typedef struct FILE FILE;
extern FILE* const stdout;
extern FILE* const stderr;
#define EOF (-1)

/* Conversions: d i u x X o c s p % n, f (fixed notation); flags - + space
 * # 0; width and precision (also *); lengths hh h l ll z j t. Output is
 * written at once (no buffering), so stdout and stderr keep their order. */
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int fprintf(FILE* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
int sprintf(char* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
int snprintf(char* s, size_t n, const char* format, ...) __attribute__((format(printf, 3, 4)));
int vprintf(const char* format, va_list ap);
int vfprintf(FILE* f, const char* format, va_list ap);
int vsprintf(char* s, const char* format, va_list ap);
int vsnprintf(char* s, size_t n, const char* format, va_list ap);
int puts(const char* s);
int fputs(const char* s, FILE* f);
int putchar(int ch);
int fputc(int ch, FILE* f);
int putc(int ch, FILE* f);
int fflush(FILE* f);
