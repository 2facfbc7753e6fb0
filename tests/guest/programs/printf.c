/* printf and snprintf over the conversions the test library supports; the
 * output must match the host's C library. */
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stddef.h>
#include <string.h>

/* Formats fixed values group by group, integers first, then text, floating point and the buffer
   and stream variants, and prints each result in brackets so that padding shows. No result is
   checked here: the printed text is what gets compared. */
int main(void) {
  printf("[%d] [%i] [%5d] [%-5d|] [%05d] [%+d] [% d] [%.3d] [%8.3d] [%-+6d|]\n", 42, -42, 42, 42, -42, 42, 42, 7, -7, 9);
  printf("[%u] [%x] [%X] [%#x] [%#X] [%o] [%#o] [%#o] [%08x] [%#010x]\n", 4000000000u, 0xbeefu, 0xbeefu, 255u, 255u, 8u,
         8u, 0u, 0xabcu, 0xabcu);
  /* The length modifiers narrow the promoted int: 300 becomes 44 as a char, and 70000 becomes 4464
     as a short. */
  printf("[%hhd] [%hhu] [%hd] [%hu] [%ld] [%lu] [%lld] [%llu] [%zu] [%jd] [%td]\n", 300, 300, 70000, 70000, LONG_MIN,
         ULONG_MAX, LLONG_MIN, ULLONG_MAX, (size_t)12345, (intmax_t)-5, (ptrdiff_t)-6);
  /* A zero with precision 0 has no digits, though a width still pads; %#.0o must still print one
     0. */
  printf("[%.0d] [%.0x] [%5.0d] [%#.0o] [%x]\n", 0, 0u, 0, 0u, 0u);
  printf("[%c] [%-3c|] [%3c] [%s] [%8s] [%-8s|] [%.2s] [%*d] [%-*d|] [%.*s]\n", 'x', 'y', 'z', "text", "right", "left", "cut",
         6, 7, 4, 8, 3, "precision");
  const char* volatile none = 0;
  printf("[%%] [%s]\n", none);
  int n = 0;
  printf("count%n", &n);
  printf(" [%d]\n", n);
  /* Exact ties round to even: 2.5 gives 2, 3.5 gives 4 and 0.125 gives 0.12. */
  printf("[%f] [%.2f] [%.0f] [%.0f] [%.0f] [%.1f] [%10.3f] [%-10.1f|] [%+.2f] [% .2f] [%010.2f]\n", 3.14159265, 0.125,
         2.5, 3.5, 0.5, 0.05, -12.3456, 7.25, 1.005, 2.0, -3.75);
  printf("[%f] [%.3f] [%.15f] [%.20f] [%#.0f] [%F]\n", -0.0, 1e-10, 1.0 / 3.0, 0.1, 4.0, 1e15);
  printf("[%f] [%.0f]\n", 1e20, 123456789012345678901234567890.0);
  printf("[%.3f] [%.40f]\n", 5e-324, 2.2250738585072014e-308);
  printf("[%.0f]\n", 1.7976931348623157e308);
  printf("[%f] [%f] [%F] [%5.1f] [%-6f|]\n", __builtin_inf(), -__builtin_inf(), __builtin_inf(), __builtin_nan(""),
         __builtin_nan(""));
  /* The values straddle the points where %g changes style: 0.0001 stays fixed, 1e-5 takes an
     exponent, and so does 1234567 at the default six digits. */
  static const double values[] = {0.0, -0.0, 1.0, -2.5, 0.1, 1.0 / 3.0, 123456.0, 1234567.0, 999999.4, 9.9999996,
                                  0.0001, 0.00001234, 1e-5, 1e15, 1e16, 1e21, 1.5e300, 5e-324, 2.2250738585072014e-308,
                                  1.7976931348623157e308, 0.5, 2.5e-5, 100.0, 3.14159265358979, 1e100, 9.5, 0.95};
  for (unsigned i = 0; i < sizeof values / sizeof values[0]; ++i) {
    double v = values[i];
    printf("[%e] [%.0e] [%.3E] [%#.0e] [%.17e] [%12.2e] [%-12.1e|] [%+e]\n", v, v, v, v, v, v, v, v);
    printf("[%g] [%.0g] [%.1g] [%.3G] [%#g] [%#.3g] [%.17g] [%.15g] [%10.4g] [%-10g|] [% g] [%010g]\n", v, v, v, v, v,
           v, v, v, v, v, v, v);
  }
  /* Rounding that carries into a new leading digit. (With '#', glibc's g
   * drops the zeros it should keep there: "1.e+06" for 999999.5.) */
  printf("[%g] [%.3g] [%.0e] [%.2e] [%G] [%.1f]\n", 999999.5, 999.5, 9.5, 9.995, 9999995.0, 9.96);
  printf("[%e] [%G] [%g] [%E]\n", __builtin_inf(), -__builtin_inf(), __builtin_nan(""), __builtin_nan(""));
  /* The exact binary value has to be expanded: 0.1 has 55 significant digits, after which %g drops
     the zeros. */
  printf("[%.400e]\n[%.60g]\n", 5e-324, 0.1);
  char buffer[16];
  /* The whole text takes 19 characters, so 15 and the terminator are stored while 19 is returned. */
  int length = snprintf(buffer, sizeof buffer, "%s-%d-%s", "abcdefgh", 12345, "tail");
  printf("[%s] %d\n", buffer, length);
  /* Size 0 stores nothing, but the length 6 is still returned. */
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
