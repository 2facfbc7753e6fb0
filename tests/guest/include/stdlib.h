/* Test C library for AArch64 guests: process control, memory, numbers. */
#pragma once
#include <stddef.h>

#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1
#define RAND_MAX 0x7fffffff

__attribute__((noreturn)) void exit(int status);
__attribute__((noreturn)) void _Exit(int status);
__attribute__((noreturn)) void abort(void);
int atexit(void (*function)(void));

/* malloc serves from a static arena of 8 MiB; it returns NULL when full. */
void* malloc(size_t size);
void* calloc(size_t count, size_t size);
void* realloc(void* p, size_t size);
void free(void* p);

int abs(int v);
long labs(long v);
long long llabs(long long v);
int atoi(const char* s);
long atol(const char* s);
long strtol(const char* s, char** end, int base);
unsigned long strtoul(const char* s, char** end, int base);
long long strtoll(const char* s, char** end, int base);
unsigned long long strtoull(const char* s, char** end, int base);
void qsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*));
int rand(void);
void srand(unsigned seed);
