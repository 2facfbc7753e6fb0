/* printf and snprintf over the conversions the test library supports; the
 * output must match the host's C library. */
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stddef.h>
#include <string.h>

int main(void) {
  printf("[%d] [%i] [%5d] [%-5d|] [%05d] [%+d] [% d] [%.3d] [%8.3d] [%-+6d|]\n", 42, -42, 42, 42, -42, 42, 42, 7, -7, 9);
  printf("[%u] [%x] [%X] [%#x] [%#X] [%o] [%#o] [%#o] [%08x] [%#010x]\n", 4000000000u, 0xbeefu, 0xbeefu, 255u, 255u, 8u,
         8u, 0u, 0xabcu, 0xabcu);
  printf("[%hhd] [%hhu] [%hd] [%hu] [%ld] [%lu] [%lld] [%llu] [%zu] [%jd] [%td]\n", 300, 300, 70000, 70000, LONG_MIN,
         ULONG_MAX, LLONG_MIN, ULLONG_MAX, (size_t)12345, (intmax_t)-5, (ptrdiff_t)-6);
  printf("[%.0d] [%.0x] [%5.0d] [%#.0o] [%x]\n", 0, 0u, 0, 0u, 0u);
  printf("[%c] [%-3c|] [%3c] [%s] [%8s] [%-8s|] [%.2s] [%*d] [%-*d|] [%.*s]\n", 'x', 'y', 'z', "text", "right", "left", "cut",
         6, 7, 4, 8, 3, "precision");
  const char* volatile none = 0;
  printf("[%%] [%s]\n", none);
  int n = 0;
  printf("count%n", &n);
  printf(" [%d]\n", n);
  printf("[%f] [%.2f] [%.0f] [%.0f] [%.0f] [%.1f] [%10.3f] [%-10.1f|] [%+.2f] [% .2f] [%010.2f]\n", 3.14159265, 0.125,
         2.5, 3.5, 0.5, 0.05, -12.3456, 7.25, 1.005, 2.0, -3.75);
  printf("[%f] [%.3f] [%.15f] [%.20f] [%#.0f] [%F]\n", -0.0, 1e-10, 1.0 / 3.0, 0.1, 4.0, 1e15);
  printf("[%f] [%.0f]\n", 1e20, 123456789012345678901234567890.0);
  printf("[%.3f] [%.40f]\n", 5e-324, 2.2250738585072014e-308);
  printf("[%.0f]\n", 1.7976931348623157e308);
  printf("[%f] [%f] [%F] [%5.1f] [%-6f|]\n", __builtin_inf(), -__builtin_inf(), __builtin_inf(), __builtin_nan(""),
         __builtin_nan(""));
  char buffer[16];
  int length = snprintf(buffer, sizeof buffer, "%s-%d-%s", "abcdefgh", 12345, "tail");
  printf("[%s] %d\n", buffer, length);
  length = snprintf(buffer, 0, "%d", 123456);
  printf("%d\n", length);
  sprintf(buffer, "%x|%c", 0x1f, 'q');
  puts(buffer);
  fputs("to stderr\n", stderr);
  fprintf(stderr, "%s %d\n", "also", 2);
  putchar('!');
  putchar('\n');
  return 0;
}
