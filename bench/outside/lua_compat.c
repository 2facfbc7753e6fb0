/* The pieces Lua asks of a C library that the test library lacks: no
   files, the C locale, plain double helpers (both builds use these). */
#include <stdio.h>
#include <string.h>
#include "locale.h"
#include "time.h"
#ifdef GUEST
#include "extra.h"
/* Supplies the library functions Lua links against. In the guest build the stream, locale and
   clock calls give fixed answers and the string helpers are plain loops; the math helpers from
   floor to exp are compiled in both builds, so both run the same code. No stream can be opened or
   read here; fwrite passes its bytes one at a time to fputc. */
FILE* const stdin = 0;
FILE* fopen(const char* path, const char* mode) { (void)path; (void)mode; return 0; }
FILE* freopen(const char* path, const char* mode, FILE* f) { (void)path; (void)mode; (void)f; return 0; }
int fclose(FILE* f) { (void)f; return 0; }
int getc(FILE* f) { (void)f; return EOF; }
size_t fread(void* p, size_t size, size_t n, FILE* f) { (void)p; (void)size; (void)n; (void)f; return 0; }
size_t fwrite(const void* p, size_t size, size_t n, FILE* f) {
    const char* c = p;
    for (size_t i = 0; i < size * n; ++i) fputc(c[i], f);
    return n;
}
int ferror(FILE* f) { (void)f; return 0; }
int feof(FILE* f) { (void)f; return 1; }
int strcoll(const char* a, const char* b) { return strcmp(a, b); }
char* strpbrk(const char* s, const char* accept) {
    for (; *s; ++s) if (strchr(accept, *s)) return (char*)s;
    return 0;
}
static char point[] = ".";
static struct lconv lc = {point};
struct lconv* localeconv(void) { return &lc; }
time_t time(time_t* t) { if (t) *t = 0; return 0; }
clock_t clock(void) { return 0; }
double strtod(const char* s, char** end) {
    /* Decimal only, enough for the script's numbers. */
    const char* p = s; double v = 0, scale = 1; int neg = 0, any = 0;
    while (*p == ' ') ++p;
    if (*p == '-' || *p == '+') neg = *p++ == '-';
    while (*p >= '0' && *p <= '9') { v = v * 10 + (*p++ - '0'); any = 1; }
    /* For "12.5" the loop above leaves v at 12; here scale drops to 0.1 and 5 * 0.1 is added. */
    if (*p == '.') { ++p; while (*p >= '0' && *p <= '9') { scale /= 10; v += (*p++ - '0') * scale; any = 1; } }
    /* Without a digit, as in "-" or ".", end goes back to s, the standard sign that nothing was
       converted. */
    if (end) *end = (char*)(any ? p : s);
    return neg ? -v : v;
}
#endif
double floor(double x) { return __builtin_floor(x); }
double ceil(double x) { return __builtin_ceil(x); }
/* Truncation goes toward zero, so the result takes the sign of a: -7 and 3 give -7 - 3 * -2 = -1. */
double fmod(double a, double b) { return a - b * __builtin_trunc(a / b); }
double pow(double a, double b) {
    double r = 1; long n = (long)b;
    if ((double)n != b) return 0;
    for (long i = 0; i < (n < 0 ? -n : n); ++i) r *= a;
    return n < 0 ? 1 / r : r;
}
double ldexp(double x, int e) { while (e > 0) { x *= 2; --e; } while (e < 0) { x /= 2; ++e; } return x; }
/* Halves or doubles x until its magnitude lies in [0.5, 1), counting in e: 8 becomes 0.5 with e =
   4. Zero returns early, since doubling it would never end. */
double frexp(double x, int* e) { *e = 0; if (x == 0) return 0; while (__builtin_fabs(x) >= 1) { x /= 2; ++*e; } while (__builtin_fabs(x) < 0.5) { x *= 2; --*e; } return x; }
double log(double x) { (void)x; return 0; }
double exp(double x) { (void)x; return 1; }
#ifdef GUEST
int iscntrl(int c) { return (c >= 0 && c < 32) || c == 127; }
int isgraph(int c) { return c > 32 && c < 127; }
char* strerror(int e) { (void)e; static char text[] = "error"; return text; }
/* s[n] is tested first because strchr also finds the terminator, which would carry the scan past
   the end of s. */
size_t strspn(const char* s, const char* accept) { size_t n = 0; while (s[n] && strchr(accept, s[n])) ++n; return n; }
#endif
