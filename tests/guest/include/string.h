/* Test C library for AArch64 guests: string and memory functions. */
#pragma once
#include <stddef.h>

/* Declares the byte and string routines that the guest programs link against. Memory for memcpy
   and the copying string calls must not overlap, as restrict promises; memmove accepts overlap.
   The block returned by strdup comes from malloc, so the caller releases it with free. */
void* memcpy(void* restrict d, const void* restrict s, size_t n);
void* memmove(void* d, const void* s, size_t n);
void* memset(void* d, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
void* memchr(const void* s, int c, size_t n);
size_t strlen(const char* s);
size_t strnlen(const char* s, size_t n);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t n);
char* strcpy(char* restrict d, const char* restrict s);
char* strncpy(char* restrict d, const char* restrict s, size_t n);
char* strcat(char* restrict d, const char* restrict s);
char* strncat(char* restrict d, const char* restrict s, size_t n);
char* strchr(const char* s, int c);
char* strrchr(const char* s, int c);
char* strstr(const char* haystack, const char* needle);
char* strdup(const char* s);
