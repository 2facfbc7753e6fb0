/* What Lua's sources need beyond the test C library (guest build only). */
#pragma once
#include <stdio.h>
/* Declares the stream, number, string and character functions for Lua's sources. Their definitions
   are in lua_compat.c, so a signature changed here has to change there too. stdin is a constant
   null pointer there, and the functions that take a stream to read ignore it. */
typedef int sig_atomic_t;
#define BUFSIZ 1024
extern FILE* const stdin;
FILE* fopen(const char* path, const char* mode);
FILE* freopen(const char* path, const char* mode, FILE* f);
int fclose(FILE* f);
int getc(FILE* f);
size_t fread(void* p, size_t size, size_t n, FILE* f);
size_t fwrite(const void* p, size_t size, size_t n, FILE* f);
int ferror(FILE* f);
int feof(FILE* f);
double strtod(const char* s, char** end);
int strcoll(const char* a, const char* b);
char* strpbrk(const char* s, const char* accept);
double floor(double x);
double ceil(double x);
double fmod(double a, double b);
double pow(double a, double b);
double ldexp(double x, int e);
double frexp(double x, int* e);
double log(double x);
double exp(double x);
char* strerror(int e);
size_t strspn(const char* s, const char* accept);
int iscntrl(int c);
int isgraph(int c);
