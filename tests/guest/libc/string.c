/* String and memory functions, byte by byte. Built with loop pattern
 * recognition off, so the compiler does not turn them into calls of
 * themselves. */
#include <stdlib.h>
#include <string.h>

/* Copies, fills, compares and searches memory and terminated strings one byte at a time. The
   copying functions return their destination; strcat and strdup build on the simpler ones here,
   and strdup takes its memory from malloc. */
void* memcpy(void* restrict d, const void* restrict s, size_t n) {
  unsigned char* dp = d;
  const unsigned char* sp = s;
  while (n--) *dp++ = *sp++;
  return d;
}

void* memmove(void* d, const void* s, size_t n) {
  unsigned char* dp = d;
  const unsigned char* sp = s;
  /* The direction protects overlapping source bytes: moving down copies from the front, moving up
     from the back, so a byte is read before it is overwritten. */
  if (dp < sp) {
    while (n--) *dp++ = *sp++;
  } else {
    while (n--) dp[n] = sp[n];
  }
  return d;
}

void* memset(void* d, int c, size_t n) {
  unsigned char* dp = d;
  while (n--) *dp++ = (unsigned char)c;
  return d;
}

int memcmp(const void* a, const void* b, size_t n) {
  const unsigned char *ap = a, *bp = b;
  for (; n--; ++ap, ++bp)
    if (*ap != *bp) return *ap - *bp;
  return 0;
}

void* memchr(const void* s, int c, size_t n) {
  const unsigned char* p = s;
  for (; n--; ++p)
    if (*p == (unsigned char)c) return (void*)p;
  return 0;
}

size_t strlen(const char* s) {
  const char* p = s;
  while (*p) ++p;
  return (size_t)(p - s);
}

size_t strnlen(const char* s, size_t n) {
  size_t i = 0;
  while (i < n && s[i]) ++i;
  return i;
}

int strcmp(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  /* Compared as unsigned char, so bytes from 0x80 up sort after ASCII even where char is signed. */
  return (unsigned char)*a - (unsigned char)*b;
}

int strncmp(const char* a, const char* b, size_t n) {
  for (; n; --n, ++a, ++b)
    if (*a != *b || !*a) return (unsigned char)*a - (unsigned char)*b;
  return 0;
}

char* strcpy(char* restrict d, const char* restrict s) {
  char* p = d;
  while ((*p++ = *s++)) {
  }
  return d;
}

/* Fills the rest of the n bytes with zeros, but leaves no terminator when s has n or more
   characters. */
char* strncpy(char* restrict d, const char* restrict s, size_t n) {
  size_t i = 0;
  for (; i < n && s[i]; ++i) d[i] = s[i];
  for (; i < n; ++i) d[i] = 0;
  return d;
}

char* strcat(char* restrict d, const char* restrict s) {
  strcpy(d + strlen(d), s);
  return d;
}

/* Appends at most n characters and then a terminator, so d needs room for its length plus n + 1
   bytes. */
char* strncat(char* restrict d, const char* restrict s, size_t n) {
  char* p = d + strlen(d);
  while (n-- && *s) *p++ = *s++;
  *p = 0;
  return d;
}

char* strchr(const char* s, int c) {
  for (;; ++s) {
    /* Tested before the end check, so searching for 0 finds the terminator. */
    if (*s == (char)c) return (char*)s;
    if (!*s) return 0;
  }
}

char* strrchr(const char* s, int c) {
  const char* found = 0;
  for (;; ++s) {
    if (*s == (char)c) found = s;
    if (!*s) return (char*)found;
  }
}

char* strstr(const char* haystack, const char* needle) {
  size_t n = strlen(needle);
  for (; *haystack; ++haystack)
    if (strncmp(haystack, needle, n) == 0) return (char*)haystack;
  /* An empty needle is found even in an empty haystack, where the loop never runs. */
  return n == 0 ? (char*)haystack : 0;
}

char* strdup(const char* s) {
  size_t n = strlen(s) + 1;
  char* d = malloc(n);
  /* Null when malloc fails; otherwise the caller frees the copy. */
  return d ? memcpy(d, s, n) : 0;
}
