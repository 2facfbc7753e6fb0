/* Freestanding stdio declarations for lifted C (see string.h here). */
#pragma once
#include <stdarg.h>
#include <stddef.h>

typedef struct _IO_FILE FILE;
extern FILE* stderr;
extern FILE* stdout;
int fprintf(FILE* f, const char* format, ...);
int printf(const char* format, ...);
int snprintf(char* dst, size_t n, const char* format, ...);
int fputs(const char* s, FILE* f);
int fflush(FILE* f);
