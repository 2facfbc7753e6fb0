/* setjmp and longjmp: values, nesting, and callee-saved state. */
#include <setjmp.h>
#include <stdio.h>

/* Main jumps back to outer twice, leaves six nested dive calls through inner, and finally returns
   4. */
static jmp_buf outer, inner;
static int depth;

static void dive(int n) {
  depth = n;
  if (n == 5) longjmp(inner, n * 10);
  if (n < 100) dive(n + 1);
}

static void zero(void) { longjmp(outer, 0); }

int main(void) {
  /* Volatile keeps the count across longjmp, where a plain local changed since setjmp would be
     indeterminate. */
  volatile int rounds = 0;
  int v = setjmp(outer);
  printf("outer %d\n", v);
  if (++rounds < 3) longjmp(outer, rounds);
  v = setjmp(inner);
  if (v == 0) dive(0);
  printf("inner %d depth %d\n", v, depth);
  if (rounds == 3) {
    ++rounds;
    if (setjmp(outer) == 0) zero();
    printf("zero became 1\n");
  }
  return rounds;
}
