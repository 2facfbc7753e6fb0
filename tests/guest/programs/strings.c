/* String, memory and number functions of the test library; the output must
 * match the host's C library. */
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Runs the library's functions on fixed inputs and prints what they give. Comparison results pass
   through sign where they may be nonzero, since C fixes only their sign. One buffer serves most of
   the string steps, so their order matters. */
static int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

/* The difference cannot overflow for the values sorted here, -7 to 12. */
static int by_value(const void* a, const void* b) { return *(const int*)a - *(const int*)b; }

int main(void) {
  char buffer[64];
  strcpy(buffer, "hello");
  strcat(buffer, ", world");
  printf("%s %zu %zu\n", buffer, strlen(buffer), strnlen(buffer, 3));
  printf("%d %d %d %d\n", sign(strcmp("abc", "abd")), sign(strcmp("b", "a")), strcmp("same", "same"),
         sign(strncmp("abcx", "abcy", 3)));
  printf("%s|%s|%s|%s\n", strchr(buffer, 'o'), strrchr(buffer, 'o'), strstr(buffer, "wor"), strstr(buffer, ""));
  printf("%p %p\n", (void*)strchr(buffer, 'z'), (void*)strstr(buffer, "xyz"));
  memset(buffer, 'a', 10);
  buffer[10] = 0;
  printf("%s\n", buffer);
  strcpy(buffer, "0123456789");
  /* The ranges overlap, so a plain forward copy would reread bytes it had written; the result is
     0101234789. */
  memmove(buffer + 2, buffer, 5);
  printf("%s\n", buffer);
  /* Overlaps the other way, giving 1234734789. */
  memmove(buffer, buffer + 3, 5);
  printf("%s\n", buffer);
  printf("%d %d\n", sign(memcmp("ab\0c", "ab\0d", 4)), (int)((char*)memchr("abcdef", 'd', 6) - (char*)"abcdef" >= 0));
  /* strncpy fills the rest of its five bytes with zeros, so bytes 2 and 4 print as 0. */
  strncpy(buffer, "xy", 5);
  printf("%d %d %d\n", buffer[1], buffer[2], buffer[4]);
  strcpy(buffer, "ab");
  strncat(buffer, "cdefg", 3);
  printf("%s\n", buffer);
  char* copy = strdup("duplicate");
  printf("%s\n", copy);
  free(copy);
  char* end;
  /* Base 0 goes by the prefix: 0x1f gives 31 and 077 gives 63. Only the first call sets end,
     leaving it at xyz. */
  printf("%ld %ld %ld %ld\n", strtol("  -123xyz", &end, 10), strtol("0x1f", 0, 16), strtol("0x1f", 0, 0), strtol("077", 0, 0));
  printf("[%s] %lu %llu %lld\n", end, strtoul("4294967296", 0, 10), strtoull("18446744073709551615", 0, 10),
         strtoll("-9223372036854775808", 0, 10));
  /* Cleared first because a successful call does not reset errno; the overflow then returns
     LLONG_MAX with ERANGE. */
  errno = 0;
  long long big = strtoll("99999999999999999999", 0, 10);
  printf("%lld %d\n", big, errno == ERANGE);
  printf("%d %d %ld %lld\n", atoi("  42abc"), abs(-7), labs(-8L), llabs(-9LL));
  printf("%d %d %d %d %c %c\n", isdigit('5') != 0, isalpha('5') != 0, isspace('\t') != 0, isxdigit('G') != 0, toupper('q'),
         tolower('Q'));
  int values[] = {5, -1, 9, 3, 3, 0, 12, -7};
  qsort(values, 8, sizeof values[0], by_value);
  for (int i = 0; i < 8; ++i) printf("%d ", values[i]);
  printf("\n");
  return 0;
}
