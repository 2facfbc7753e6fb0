/* Process control and number conversions. */
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Ends the process, converts text to integers, sorts and supplies pseudo-random numbers. Functions
   registered with atexit wait in a fixed table until exit runs them, newest first; abort and _Exit
   bypass that table. The signed and unsigned conversions share ParseNumber, which yields a
   magnitude and a sign for the callers to combine. */
enum { kMaxAtExit = 32 };
static void (*g_at_exit[kMaxAtExit])(void);
static int g_at_exit_count;

int atexit(void (*function)(void)) {
  /* Registration fails once 32 functions are waiting. */
  if (g_at_exit_count == kMaxAtExit) return -1;
  g_at_exit[g_at_exit_count++] = function;
  return 0;
}

/* The count drops before each call, so a function that itself calls exit is not run twice, and one
   registered during the loop still runs. */
void exit(int status) {
  while (g_at_exit_count > 0) g_at_exit[--g_at_exit_count]();
  _exit(status);
}

void _Exit(int status) { _exit(status); }

int raise(int signal) { return kill(getpid(), signal); }

void abort(void) {
  raise(SIGABRT);
  /* Reached when the signal did not end the process, for example because it is ignored. */
  _exit(127);
}

int abs(int v) { return v < 0 ? -v : v; }
long labs(long v) { return v < 0 ? -v : v; }
long long llabs(long long v) { return v < 0 ? -v : v; }

/* Reads an unsigned number after optional blanks and sign; sets *negative.
 * Saturates at ULLONG_MAX and then sets errno. */
static unsigned long long ParseNumber(const char* s, char** end, int base, int* negative) {
  const char* p = s;
  while (isspace((unsigned char)*p)) ++p;
  *negative = 0;
  if (*p == '+' || *p == '-') *negative = *p++ == '-';
  /* The prefix counts only with a hex digit behind it; otherwise "0x" is read as the number 0 and
     *end points at the 'x'. */
  if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && isxdigit((unsigned char)p[2])) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    base = *p == '0' ? 8 : 10;
  }
  unsigned long long value = 0;
  const char* digits = p;
  int overflow = 0;
  for (;; ++p) {
    int d = isdigit((unsigned char)*p) ? *p - '0' : isalpha((unsigned char)*p) ? tolower(*p) - 'a' + 10 : 99;
    if (d >= base) break;
    /* Tested before multiplying, since the product would wrap unnoticed. The loop goes on after an
       overflow so that *end still lands behind the last digit. */
    if (value > (ULLONG_MAX - (unsigned)d) / (unsigned)base) overflow = 1;
    value = value * (unsigned)base + (unsigned)d;
  }
  /* Without a single digit *end returns to the very start, before blanks and sign. */
  if (end) *end = (char*)(p == digits ? s : p);
  if (overflow) {
    errno = ERANGE;
    return ULLONG_MAX;
  }
  return value;
}

long long strtoll(const char* s, char** end, int base) {
  int negative;
  unsigned long long v = ParseNumber(s, end, base, &negative);
  if (!negative && v > LLONG_MAX) {
    errno = ERANGE;
    return LLONG_MAX;
  }
  /* The negative range reaches one further: a magnitude of 2^63 is still valid and is LLONG_MIN. */
  if (negative && v > (unsigned long long)LLONG_MAX + 1) {
    errno = ERANGE;
    return LLONG_MIN;
  }
  return negative ? (long long)(0 - v) : (long long)v;
}

unsigned long long strtoull(const char* s, char** end, int base) {
  int negative;
  unsigned long long v = ParseNumber(s, end, base, &negative);
  return negative ? 0 - v : v;
}

long strtol(const char* s, char** end, int base) { return strtoll(s, end, base); }
unsigned long strtoul(const char* s, char** end, int base) { return strtoull(s, end, base); }
int atoi(const char* s) { return (int)strtol(s, 0, 10); }
long atol(const char* s) { return strtol(s, 0, 10); }

static void Swap(char* a, char* b, size_t size) {
  while (size--) {
    char t = *a;
    *a++ = *b;
    *b++ = t;
  }
}

/* Insertion sort: stable and small; test data is small. */
void qsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*)) {
  char* items = base;
  for (size_t i = 1; i < count; ++i)
    for (size_t j = i; j > 0 && compare(items + (j - 1) * size, items + j * size) > 0; --j)
      Swap(items + (j - 1) * size, items + j * size, size);
}

static unsigned long long g_seed = 1;

void srand(unsigned seed) { g_seed = seed; }

int rand(void) {
  g_seed = g_seed * 6364136223846793005ULL + 1442695040888963407ULL;
  /* The top 31 bits of the state remain, so the result is never negative. */
  return (int)(g_seed >> 33);
}
