/* A C program for lift-run that keeps to what the translator covers now:
 * integer code, loads and stores, calls through pointers, recursion, the
 * test library's string and memory functions and malloc (no printf: its
 * variable arguments use vector registers). Ends as its first argument
 * says. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void put(const char* text) { write(1, text, strlen(text)); }

static void put_number(long v) {
  char digits[24];
  int n = 0;
  unsigned long u = v < 0 ? 0 - (unsigned long)v : (unsigned long)v;
  do digits[n++] = (char)('0' + u % 10);
  while (u /= 10);
  if (v < 0) digits[n++] = '-';
  while (n) write(1, &digits[--n], 1);
  write(1, "\n", 1);
}

static long fibonacci(long n) { return n < 2 ? n : fibonacci(n - 1) + fibonacci(n - 2); }
static long twice(long v) { return 2 * v; }
static long negate(long v) { return -v; }

int main(int argc, char** argv) {
  long (*const operations[])(long) = {twice, negate, fibonacci};
  for (int i = 0; i < argc; ++i) put(argv[i]), put("\n");
  long total = 0;
  for (int i = 0; i < 3; ++i) total += operations[i](10 + i);
  put_number(total);
  put_number(fibonacci(22));
  char* text = malloc(64);
  strcpy(text, "lifted ");
  strcat(text, argc > 1 ? argv[1] : "none");
  put(text);
  put("\n");
  unsigned long hash = 5381;
  for (int i = 0; i < 100000; ++i) hash = hash * 33 + (unsigned long)(i ^ (int)total);
  put_number((long)(hash % 1000003));
  if (argc > 1 && strcmp(argv[1], "abort") == 0) abort();
  return (int)(total & 0x7f);
}
