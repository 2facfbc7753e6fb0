/* A function the runtime overrides (RT_HLE_TRACE) that the title calls
 * directly (bl), through a tail call (b) and through a pointer (blr):
 * lifted with --dispatch, every one of the three runs the override. */
#include "title.h"

__attribute__((noinline)) long twice(long x) {
  __asm__ volatile("");
  return 2 * x;
}

__attribute__((noinline)) long twice_next(long x) { return twice(x + 1); }

long (*volatile through_pointer)(long) = twice;

int main(void) {
  const long called = twice(3);
  const long tail = twice_next(4);
  const long pointer = through_pointer(6);
  title_log("twice %ld %ld %ld", called, tail, pointer);
  return 0;
}
