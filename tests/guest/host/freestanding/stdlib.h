/* Freestanding stdlib declarations for lifted C (see string.h here). */
#pragma once
#include <stddef.h>

__attribute__((noreturn)) void abort(void);
__attribute__((noreturn)) void exit(int status);
char* getenv(const char* name);
unsigned long long strtoull(const char* text, char** end, int base);
void* malloc(size_t size);
void free(void* p);
